// TIndexMeshArrayAdapter: lets the spatial trees read a mesh held as two plain arrays (positions and index
// triples) without copying it into a dynamic mesh. Every triangle ID from 0 to the count is valid.
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "IndexTypes.h"
#include "Math/Vector.h"

namespace UE::Geometry
{
// VectorType converts to FVector3d; TriangleType has X, Y, Z index members (FIntVector) or is FIndex3i.
template <typename VectorType, typename TriangleType>
struct TIndexMeshArrayAdapter
{
	const TArray<VectorType>* SourceVertices = nullptr;
	const TArray<TriangleType>* SourceTriangles = nullptr;

	TIndexMeshArrayAdapter() = default;
	TIndexMeshArrayAdapter(const TArray<VectorType>* InVertices, const TArray<TriangleType>* InTriangles)
		: SourceVertices(InVertices), SourceTriangles(InTriangles)
	{
	}

	int32 MaxTriangleID() const { return SourceTriangles ? SourceTriangles->Num() : 0; }
	int32 TriangleCount() const { return MaxTriangleID(); }
	int32 MaxVertexID() const { return SourceVertices ? SourceVertices->Num() : 0; }
	int32 VertexCount() const { return MaxVertexID(); }
	bool IsTriangle(int32 TriangleID) const { return TriangleID >= 0 && TriangleID < MaxTriangleID(); }
	bool IsVertex(int32 VertexID) const { return VertexID >= 0 && VertexID < MaxVertexID(); }
	FVector3d GetVertex(int32 VertexID) const
	{
		const VectorType& Position = (*SourceVertices)[VertexID];
		return FVector3d(double(Position.X), double(Position.Y), double(Position.Z));
	}
	FIndex3i GetTriangle(int32 TriangleID) const { return ToIndex3i((*SourceTriangles)[TriangleID]); }

private:
	static FIndex3i ToIndex3i(const FIndex3i& Triangle) { return Triangle; }
	template <typename OtherType>
	static FIndex3i ToIndex3i(const OtherType& Triangle)
	{
		return FIndex3i(int32(Triangle.X), int32(Triangle.Y), int32(Triangle.Z));
	}
};
}
