// Root lookup for the plain parent-array union-finds the mesh passes build over vertices or triangles.
#pragma once

#include <vector>

#include "CoreTypes.h"

// Root of Node, halving the path on the way so repeated lookups stay near constant time.
inline int32 HSFindRoot(std::vector<int32>& Parent, int32 Node)
{
	while (Parent[static_cast<size_t>(Node)] != Node)
	{
		Parent[static_cast<size_t>(Node)] = Parent[static_cast<size_t>(Parent[static_cast<size_t>(Node)])];
		Node = Parent[static_cast<size_t>(Node)];
	}
	return Node;
}
