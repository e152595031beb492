// FHSTriangleTree: a bounding-volume hierarchy over the triangles of one FHSTriangleMesh, answering which
// triangle is nearest to a point and where a ray first hits the surface, deterministically. It copies what it
// needs and is read-only after Build, so any number of threads may query it at once.
#pragma once

#include "CoreMinimal.h"
#include "HSTriangleMesh.h"

struct FHSTriangleTreeNode
{
	// Box around every corner of the node's triangles.
	FBox Bounds;
	// The node's range of TriangleOrder.
	int32 First = 0;
	int32 Count = 0;
	// Children, -1 for a leaf.
	int32 Left = -1;
	int32 Right = -1;
};

class HULLSMITHCORE_API FHSTriangleTree
{
public:
	// Leaves hold at most this many triangles; inner nodes more.
	static constexpr int32 MaxLeafTriangles = 8;

	// Copies of the mesh's vertices and triangles.
	TArray<FVector> Vertices;
	TArray<FIntVector> Triangles;
	// Triangle indices 0 to T-1, reordered so that every node covers one contiguous range.
	TArray<int32> TriangleOrder;
	// Pre-order: the root is node 0, every node comes before its children.
	TArray<FHSTriangleTreeNode> Nodes;

	// Builds the tree over a valid mesh; on failure the tree is empty and OutError holds Validate's text.
	bool Build(const FHSTriangleMesh& Mesh, FString& OutError);
	// Appends the node over TriangleOrder[First, First + Count) and, above the leaf size, its subtrees (the
	// range split at its median centroid on the axis of the widest centroid spread). Returns the node's index.
	int32 BuildNode(int32 First, int32 Count);

	// Distance from Point to the nearest triangle, with the closest point and the triangle's index. Of equally
	// near triangles, the first one the walk reaches wins (nearer child first, the right child first when both
	// are equally near, leaf triangles in TriangleOrder order). On an empty tree or a non-finite point: the
	// largest double, triangle -1, and OutClosestPoint untouched.
	double FindNearestTriangle(const FVector& Point, FVector& OutClosestPoint, int32& OutTriangle) const;

	// The nearest hit (either side of a triangle) within MaxDistance of Origin along Direction (any length),
	// ties going to the lowest triangle index; a hit exactly at MaxDistance counts. False, with triangle -1,
	// when nothing is hit or for a zero or non-finite direction, a non-finite origin or MaxDistance, or a
	// negative MaxDistance.
	bool RayCast(const FVector& Origin, const FVector& Direction, FVector& OutHitPoint, int32& OutTriangle, double MaxDistance) const;
};

// Orders [Begin, End) of a tree's TriangleOrder by the sum of each triangle's three corner coordinates on
// Axis (0, 1, 2), smaller first, equal sums by triangle index: a strict total order, so every build is the
// same.
HULLSMITHCORE_API void SortTrianglesByCentroid(int32* Begin, int32* End, const FHSTriangleTree& Tree, int32 Axis);

// The point of triangle ABC nearest to P; a degenerate triangle uses its nearest edge (AB, BC, CA, earlier
// ones winning ties).
HULLSMITHCORE_API FVector ClosestPointOnTriangle(const FVector& P, const FVector& A, const FVector& B, const FVector& C);

// Distance along the unit direction Dir from Origin to triangle ABC, hit from either side; edges and
// corners count. False when the ray runs parallel to the plane (|determinant| not above 1e-14), passes
// outside the triangle, or meets it behind Origin.
HULLSMITHCORE_API bool RayTriangleDistance(const FVector& Origin, const FVector& Dir, const FVector& A, const FVector& B,
										   const FVector& C, double& OutDistance);

// The point of segment AB nearest to P; a zero-length segment gives A.
HULLSMITHCORE_API FVector ClosestPointOnSegment(const FVector& P, const FVector& A, const FVector& B);
