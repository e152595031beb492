// Thin-paint cover: after a successful generation from a painted selection, painted triangles that no shape
// covers are first taken into the nearest existing convex (refitted in place), then grouped into nearly
// coplanar patches that get a thickness into the solid and one thin convex each while the hull budget allows.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSClosingSurface.h"
#include "HSPreparedShape.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"
#include "HSWalkableSamples.h"

// The stage the driver reports (at 0.95) just before the cover.
HULLSMITHCORE_API extern const TCHAR* const HSThinPaintStage;

struct HULLSMITHCORE_API FHSThinPaintCounts
{
	int32 Grown = 0;
	int32 Added = 0;
	int32 SkippedForBudget = 0;
	int32 Uncovered = 0;

	bool operator==(const FHSThinPaintCounts& Other) const
	{
		return Grown == Other.Grown && Added == Other.Added && SkippedForBudget == Other.SkippedForBudget && Uncovered == Other.Uncovered;
	}
};

// Query forms of a shape list with one containment tolerance. LastHit makes it unsuitable for sharing
// between threads.
struct HULLSMITHCORE_API FHSCoverageShapes
{
	// One per shape, in list order; a shape whose preparation failed is not valid and contains nothing.
	TArray<FHSPreparedShape> Shapes;
	double Tolerance = 0.0;
	int32 LastHit = -1;
};

// One patch of uncovered painted triangles.
struct HULLSMITHCORE_API FHSThinCandidate
{
	// Two points per corner of each member triangle.
	TArray<FVector> Points;
	FBox Bounds;
	double Area = 0.0;
};

// What growing one existing convex carries. The pointers are not owned and outlive the state.
struct HULLSMITHCORE_API FHSShapeGrowState
{
	const FHSTriangleMesh* Painted = nullptr;
	FHSFitSettings Fit;
	const FHSCancellationToken* Token = nullptr;
	const FHSWalkableSamples* Samples = nullptr;
	const FHSPreparedShape* Existing = nullptr;
	const FHSMeshAABBTree* SourceTree = nullptr;
	const FHSFastWindingTree* SourceWinding = nullptr;
	double Tolerance = 0.0;
	double MaxGap = 0.0;
	// The current point set, at first the shape's vertices in world space.
	TArray<FVector> Points;
	// The last accepted fit.
	FHSShape Shape;
	bool bGrown = false;
};

// Changes Shapes in place and returns the four counts. After a stop the counts reached so far come back
// (Uncovered then reads 0, so a caller must look at the token, not at Uncovered, to know the cover finished).
HULLSMITHCORE_API FHSThinPaintCounts CoverThinPaint(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, const FHSDecompositionSettings& Settings,
													const FHSCancellationToken& Token, const FHSWalkableSamples* Samples, TArray<FHSShape>& Shapes);

HULLSMITHCORE_API FHSCoverageShapes PrepareCoverageShapes(const TArray<FHSShape>& Shapes, double Tolerance);
// The shape at LastHit first, then every other in index order; a containing shape becomes LastHit.
HULLSMITHCORE_API bool CoverageContainsPoint(FHSCoverageShapes& Coverage, const FVector& Point);
// The centroid and each corner are each contained by some shape (not necessarily the same one).
HULLSMITHCORE_API bool CoverageCoversTriangle(FHSCoverageShapes& Coverage, const TArray<FVector>& Vertices, const FIntVector& Triangle);
// Refits State's shape over as many of the listed painted triangles as it can keep with the source, halving
// the list where a refit is refused.
HULLSMITHCORE_API void GrowShapeOverTriangles(FHSShapeGrowState& State, const int32* Triangles, int32 Count);
// True when every world vertex of Fitted lies in Existing (within Tolerance), within MaxGap of the source
// mesh, or inside the source.
HULLSMITHCORE_API bool AcceptThinCandidate(const FHSShape& Fitted, const FHSPreparedShape* Existing, const FHSMeshAABBTree& SourceTree,
										   const FHSFastWindingTree& SourceWinding, double Tolerance, double MaxGap);
// Half of (B - A) x (C - A).
HULLSMITHCORE_API FVector TriangleAreaVector(const FHSTriangleMesh& Mesh, const FIntVector& Triangle);
// Larger keys first, equal keys by ascending index; Keys is indexed by the index values.
HULLSMITHCORE_API void SortIndicesByKeyDescending(TArray<int32>& Indices, const TArray<double>& Keys);

// The driver's rerun rule after a cover: the reduced hull budget (MaxHulls lowered by Added + SkippedForBudget)
// when something was skipped for the budget, protection does not force Native, Added + SkippedForBudget is at
// most half of MaxHulls (rounded down) and the token is not stopped; otherwise 0 (no rerun).
HULLSMITHCORE_API int32 ComputeThinPaintRerunHulls(const FHSThinPaintCounts& Counts, int32 MaxHulls, bool bForceNative, bool bTokenStopped);
// The cover's texts: the thin-element note when shapes were added, the uncovered warning (its tail by whether
// the budget skipped patches) when painted triangles stay uncovered. The caller still replaces a result whose
// token stopped by the cancelled result, since a stopped cover's counts are not the cover's.
HULLSMITHCORE_API void AppendThinPaintTexts(const FHSThinPaintCounts& Counts, FHSCollisionResult& Result);
