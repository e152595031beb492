// FHSPrimitivesBackend: the "Primitives" backend. Covers the mesh with one shape per region, found by recursive
// splitting: each region gets a convex hull under the vertex budget, replaced by a box, sphere or capsule that
// stays within the primitive tolerance of it, and the worst-fitting region is split in two along the longest
// extent of its triangle centroids while that clearly improves the fit and the hull budget allows.
#pragma once

#include "CoreMinimal.h"
#include "HSDecompositionBackend.h"

class HULLSMITHCORE_API FHSPrimitivesBackend final : public IHSDecompositionBackend
{
public:
	FName GetName() const override;
	FText GetDisplayName() const override;
	bool IsAvailable() const override { return true; }
	bool IsRuntimeSafe() const override { return true; }
	FHSCollisionResult Generate(const FHSBackendRequest& Request) const override;
};

// One region of the request mesh and the shape chosen for it.
struct HULLSMITHCORE_API FHSPrimitiveRegion
{
	// Indices of the request mesh's triangles in the region.
	TArray<int32> TriangleIndices;
	FHSShape Shape;
	// MaxDeviation of the region's quality check.
	double Deviation = 0.0;
	// More than 7 triangles and no split of it refused yet.
	bool bCanSplit = false;
};

// The whole backend: regions split while it pays, one shape per region in region order. Sets no name,
// identifier, warning, note, solve time or backend name (the driver does).
HULLSMITHCORE_API FHSCollisionResult GeneratePrimitiveDecomposition(const FHSBackendRequest& Request);

// Fits one region: its convex, replaced by the smallest box, sphere or capsule within the primitive tolerance
// of that convex, then measured against the region's triangles. False with the reason in OutError (empty when
// the request was stopped between fits).
HULLSMITHCORE_API bool FitPrimitiveRegion(const FHSBackendRequest& Request, FHSPrimitiveRegion& Region, FString& OutError);
