// FMeshDescription: the editable form of a mesh from which a static mesh is built at run time. The stand-in
// keeps vertex positions and triangles only (the engine's has vertex instances, polygon groups and attributes).
#pragma once

#include "CoreMinimal.h"

class ENGINE_API FMeshDescription
{
public:
	int32 CreateVertex(const FVector3f& Position)
	{
		VertexPositions.Add(Position);
		return VertexPositions.Num() - 1;
	}
	// INDEX_NONE when a corner is not a vertex or two corners repeat.
	int32 CreateTriangle(int32 A, int32 B, int32 C)
	{
		const int32 Count = VertexPositions.Num();
		if (A < 0 || B < 0 || C < 0 || A >= Count || B >= Count || C >= Count || A == B || B == C || A == C)
			return INDEX_NONE;
		Triangles.Add(FIntVector(A, B, C));
		return Triangles.Num() - 1;
	}

	int32 NumVertices() const { return VertexPositions.Num(); }
	int32 NumTriangles() const { return Triangles.Num(); }
	const TArray<FVector3f>& GetVertexPositions() const { return VertexPositions; }
	const TArray<FIntVector>& GetTriangles() const { return Triangles; }

private:
	TArray<FVector3f> VertexPositions;
	TArray<FIntVector> Triangles;
};
