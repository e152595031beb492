/*
 * Recomputes a convex element's bounding box from its current vertices.
 */
#include "PhysicsEngine/ConvexElem.h"

void FKConvexElem::UpdateElemBox()
{
	ElemBox = FBox(VertexData);
}
