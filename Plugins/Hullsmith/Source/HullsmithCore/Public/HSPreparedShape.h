// Prepared shapes: a collision shape turned into a query form (scale baked into its sizes, rotation
// normalised, convex hulls with outward faces), and the queries every later step asks of a finished shape:
// signed distance, containment, support, bounds, volume, surface samples, deviation and overlap.
#pragma once

#include "CoreMinimal.h"
#include "HSTypes.h"

struct HULLSMITHCORE_API FHSPreparedShape
{
	// The source shape with unit scale (its scale baked into the size fields) and a unit rotation.
	FHSShape Shape;
	// Convex and Cylinder: the source Vertices in world space, exact duplicates removed (first kept).
	TArray<FVector> Points;
	// Convex and Cylinder: hull triangles over Points, wound so that (P1 - P0) x (P2 - P0) points outward.
	TArray<FIntVector> Triangles;
	// One per triangle: unit outward normal and W = N . P0; N . p - W is the signed distance to the plane.
	TArray<FPlane> Planes;
	bool bValid = false;
};

// Builds the query form. True exactly when Out is valid; otherwise Out is not valid and OutError says why.
HULLSMITHCORE_API bool PrepareShapeForQueries(FHSPreparedShape& Out, const FHSShape& Shape, FString& OutError);

// Negative inside, positive outside; the largest finite double for an invalid shape or a non-finite point.
HULLSMITHCORE_API double PreparedShapeSignedDistance(const FHSPreparedShape& Prepared, const FVector& Point);
HULLSMITHCORE_API bool PreparedShapeContainsPoint(const FHSPreparedShape& Prepared, const FVector& Point, double Tolerance);
// The farthest point of the shape in Direction.
HULLSMITHCORE_API FVector PreparedShapeSupport(const FHSPreparedShape& Prepared, const FVector& Direction);
// Exact world bounds; an invalid (empty) box for an invalid shape.
HULLSMITHCORE_API FBox PreparedShapeBounds(const FHSPreparedShape& Prepared);
HULLSMITHCORE_API double PreparedShapeVolume(const FHSPreparedShape& Prepared);
// Prepares, then the prepared volume; 0 when the shape cannot be prepared.
HULLSMITHCORE_API double ComputeShapeVolume(const FHSShape& Shape);

// Evenly spread surface points (world space) and, when OutNormals is given, their normals (a zero vector
// meaning none). Both outputs are emptied first; nothing for an invalid shape or Count <= 0.
HULLSMITHCORE_API void SamplePreparedShapeSurface(const FHSPreparedShape& Prepared, int32 Count, TArray<FVector>& OutPoints,
												  TArray<FVector>* OutNormals = nullptr);
HULLSMITHCORE_API void SampleShapeSurface(const FHSShape& Shape, int32 Count, TArray<FVector>& OutPoints,
										  TArray<FVector>* OutNormals = nullptr);

// Largest |signed distance to Reference| over SampleCount surface samples of Sampled; the largest finite
// double when either shape cannot be prepared.
HULLSMITHCORE_API double MaxSurfaceDeviation(const FHSShape& Sampled, const FHSShape& Reference, int32 SampleCount);

// True when A and B come within Tolerance of each other (boolean GJK on their Minkowski difference).
HULLSMITHCORE_API bool PreparedShapesOverlap(const FHSPreparedShape& A, const FHSPreparedShape& B, double Tolerance);
