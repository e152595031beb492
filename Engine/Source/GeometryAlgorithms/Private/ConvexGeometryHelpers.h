// Small geometric helpers shared by the decomposition's files.
#pragma once

#include "Containers/Array.h"
#include "IndexTypes.h"
#include "Math/Vector.h"

namespace UE::Geometry::ConvexGeometry
{
double PointTriangleDistanceSquared(const FVector& P, const FVector& A, const FVector& B, const FVector& C);
double PointSegmentDistanceSquared(const FVector& P, const FVector& A, const FVector& B);
// Volume of a solid hull given by its triangles over Points (0 for none).
double SolidHullVolume(const TArray<FVector>& Points, const TArray<FIndex3i>& Triangles);
// Squared distance from P to a solid hull given by its triangles over Points; 0 inside.
double SolidHullDistanceSquared(const TArray<FVector>& Points, const TArray<FIndex3i>& Triangles, const FVector& P);
// Squared distance from P to the hull of points spanning Dimension (0, 1 or 2) dimensions.
double LowDimensionHullDistanceSquared(const TArray<FVector>& Points, int32 Dimension, const FVector& P);
// Dimension spanned by fewer than four points (0, 1 or 2).
int32 PointSetDimension(const TArray<FVector>& Points);
}

namespace UE::Geometry
{
struct FNegativeSpaceSource;
class FConvexPart;
// A sampling source over the surface triangles of the parts.
FNegativeSpaceSource MakeNegativeSpaceSourceFromParts(const TArray<FConvexPart>& Parts);
}
