// Result codes of the geometry framework's mesh edits.
#pragma once

namespace UE::Geometry
{
enum class EMeshResult
{
	Ok = 0,
	Failed_NotAVertex = 1,
	Failed_NotATriangle = 2,
	Failed_NotAnEdge = 3,
	Failed_WouldCreateNonmanifoldEdge = 11,
	Failed_InvalidNeighbourhood = 12,
	Failed_Unsupported = 100,
};
}
