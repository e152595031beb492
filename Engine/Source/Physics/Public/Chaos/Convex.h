// Chaos::FConvex: a cooked convex mesh. Cooking keeps the corners of the hull of a point cloud and merges
// coplanar hull triangles into polygon faces, one outward plane per face. Immutable once built, so body setups
// and scene bodies may share one.
#pragma once

#include "CoreMinimal.h"

namespace Chaos
{
class FConvex
{
public:
	// Cooks Points (repeated and interior points are fine). Null when they do not span a solid: fewer than
	// four points, all on one plane or line, or a non-finite coordinate.
	static TSharedPtr<FConvex> Build(const TArray<FVector>& Points);

	// The hull's corners (a subset of the cooked points).
	const TArray<FVector>& GetVertices() const { return Vertices; }
	// One outward plane per face: PlaneDot is positive outside.
	const TArray<FPlane>& GetPlanes() const { return Planes; }
	// Each face's corners as indices into GetVertices, counter-clockwise seen from outside.
	const TArray<TArray<int32>>& GetFaces() const { return Faces; }
	int32 NumVertices() const { return Vertices.Num(); }
	int32 NumFaces() const { return Faces.Num(); }
	const FBox& GetBounds() const { return Bounds; }

	// Made by Build only; public for MakeShared.
	FConvex(TArray<FVector>&& InVertices, TArray<FPlane>&& InPlanes, TArray<TArray<int32>>&& InFaces);

private:
	TArray<FVector> Vertices;
	TArray<FPlane> Planes;
	TArray<TArray<int32>> Faces;
	FBox Bounds;
};
}
