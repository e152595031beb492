// The walkable-clearance refinement of the Native backend and its protected-space merge: each separate part of
// the source decomposed on its own with the walkable samples as protected negative space, split where pieces
// intrude, then merged back down by a merge that never lets a joint hull reach into protected space.
#pragma once

#include <map>
#include <utility>

#include "ConvexDecomposition3.h"
#include "CoreMinimal.h"
#include "Decomposition/HSNativeBackend.h"
#include "HSCancellation.h"
#include "HSTriangleMesh.h"
#include "HSWalkableSamples.h"
#include "Templates/UniquePtr.h"

// One separate part of the source (a closed solid with the cavities it owns, or an open piece).
struct FHSNativeSourcePart
{
	// The part's own vertices (in order of first use) and re-indexed triangles.
	FHSTriangleMesh Mesh;
	FBox Bounds;
	// None for a flat or degenerate part.
	TUniquePtr<UE::Geometry::FConvexDecomposition3> Decomposition;
	double SplitTolerance = 0.0;
	bool bCoversProtectedSpace = false;
	bool bSplitExhausted = false;
	bool bRefineExhausted = false;
	double SplitPriority = -std::numeric_limits<double>::max();
	int32 Intrusions = 0;
};

// A plane through three well-spread points: O the first point, A the farthest from O, Q the farthest from the line
// OA. False for fewer than three points, coincident or collinear points, or a normal too short to normalise.
HULLSMITHCORE_API bool FitPlaneToPoints(const TArray<FVector>& Points, FVector& OutOrigin, FVector& OutNormal);
// Each point moved HalfThickness along the fitted normal and then against it. False when no plane fits.
HULLSMITHCORE_API bool ThickenFlatPoints(const TArray<FVector>& Points, double HalfThickness, TArray<FVector>& OutPoints);
// bCoversProtectedSpace and SplitPriority from the part's pieces (pieces overlapping protected space decide).
HULLSMITHCORE_API void UpdateSourcePartPriority(FHSNativeSourcePart& Part);
// Walkable samples the part's pieces intrude on, summed over pieces (pieces that cannot be prepared count 0).
HULLSMITHCORE_API int32 CountSourcePartIntrusions(const FHSWalkableSamples& Samples, const FHSNativeSourcePart& Part);

// The sphere set's x-sorted index and largest radius.
HULLSMITHCORE_API void SortWalkableSamples(FHSWalkableSamples& Samples);
// Indices (in x order) of the spheres whose squared distance to the box is at most (radius + Margin)².
HULLSMITHCORE_API void CollectSamplesNearBox(const FHSWalkableSamples& Samples, const FBox& Box, double Margin, TArray<int32>& OutIndices);
// The hull of the part's live vertices with the engine hull builder: hull triangles, one plane per hull triangle
// and the part's bounds.
HULLSMITHCORE_API void BuildConvexPartHull(UE::Geometry::FConvexPart& Part);
// True when the joint hull of A's and B's vertices reaches into a protected sphere.
HULLSMITHCORE_API bool MergeIntrudesProtectedSpace(
	const UE::Geometry::FConvexPart& A, const UE::Geometry::FConvexPart& B, const FHSWalkableSamples& ProtectedSpace);

// The state NativeMergeFilter reads and writes, on the request's thread only.
struct FHSNativeMergeContext
{
	const FHSCancellationToken* Token = nullptr;
	const FHSWalkableSamples* ProtectedSpace = nullptr;
	// Piece identity → element index of the unmerged list.
	TMap<int32, int32> PieceElement;
	TArray<uint32> ChangeCounters;
	std::map<std::pair<uint64, uint64>, bool> Memo;
	bool bStopped = false;
	// Joint-hull tests actually run (the memo's hits are not counted).
	int32 Evaluations = 0;
};

// True when the merge of A and B is allowed; refuses everything once the request is stopped.
HULLSMITHCORE_API bool NativeMergeFilter(const UE::Geometry::FConvexPart& A, const UE::Geometry::FConvexPart& B, FHSNativeMergeContext& Context);

// What the protected-space merge needs from the refinement.
struct FHSProtectedMergeInput
{
	const TArray<FHSNativeSourcePart>* Parts = nullptr;
	const FHSWalkableSamples* Samples = nullptr;
	// The re-oriented mesh copy.
	const FHSTriangleMesh* Mesh = nullptr;
	UE::Geometry::FNegativeSpaceSampleSettings NegativeSpace;
	int32 MaxHulls = 1;
	const FHSCancellationToken* Token = nullptr;
};

// Builds the protected space and, when the elements exceed MaxHulls or there are several parts, merges them.
// False when the request was stopped (the elements are then unspecified). OutProtectedSpace (when given)
// receives the protected spheres.
HULLSMITHCORE_API bool MergeElementsOutsideProtectedSpace(
	const FHSProtectedMergeInput& Input, TArray<TArray<FVector>>& InOutElements, FHSWalkableSamples* OutProtectedSpace = nullptr);
