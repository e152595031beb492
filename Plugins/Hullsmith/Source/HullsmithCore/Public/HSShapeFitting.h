// Single-shape fitting: one collision shape of a requested kind around a point cloud, found the same way
// on every call and thread.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTypes.h"

// The fit every backend and fallback asks for: MaxVertices as given, no inflation, tolerance 0.01, oriented
// boxes, 16-sided cylinders.
HULLSMITHCORE_API FHSFitSettings MakeStandardFitSettings(int32 MaxVertices);

// Fits a Box, Sphere, Capsule, Cylinder or Convex around Points[0, NumPoints) (any space; the shape is in
// the same space). On success Out is replaced and OutError is empty; on failure Out is unchanged and
// OutError holds the reason. Cancel may be empty; it is called on the caller's thread.
HULLSMITHCORE_API bool FitShape(const FVector* Points, int32 NumPoints, EHSHullType Kind, const FHSFitSettings& Settings,
								FHSShape& Out, FString& OutError, const FHSCancelCallback& Cancel = FHSCancelCallback());
HULLSMITHCORE_API bool FitShape(const TArray<FVector>& Points, EHSHullType Kind, const FHSFitSettings& Settings,
								FHSShape& Out, FString& OutError, const FHSCancelCallback& Cancel = FHSCancelCallback());

// Volume from the shape's own size fields (its transform ignored): Box, Sphere, Capsule by formula, any
// other kind the volume of the convex hull of Vertices (0 when that hull cannot be built).
HULLSMITHCORE_API double ComputeLocalShapeVolume(const FHSShape& Shape);
