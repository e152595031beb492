// Automatic closing: rebuilding an open or painted selection as a closed surface before decomposition, or,
// when it encloses nothing, fitting one convex around it as the whole result.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSClosingSurface.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"

// The stage reported at the start of automatic closing (for a painted selection and a whole mesh alike).
HULLSMITHCORE_API extern const TCHAR* const HSClosingStage;

// The part of the generation driver's working state that automatic closing reads and changes. The driver
// points the inputs at its own values and moves Result, PreparedMesh, PrepWarnings and ClosingNotes in before
// the call and out after it.
struct HULLSMITHCORE_API FHSAutoClosingState
{
	// Read: the request's whole input mesh, its selection (empty: every triangle), settings and token.
	const FHSTriangleMesh* Mesh = nullptr;
	const TArray<int32>* Selection = nullptr;
	const FHSDecompositionSettings* Settings = nullptr;
	const FHSCancellationToken* Token = nullptr;
	FHSProgressCallback Progress;
	bool bThinPaint = false;
	bool bForceNative = false;
	double StartTime = 0.0;

	// Changed.
	FHSCollisionResult Result;
	FHSTriangleMesh PreparedMesh;
	TArray<FString> PrepWarnings;
	TArray<FString> ClosingNotes;
	bool bClosingRan = false;
};

// What one closing search cost (for benchmarks); filled by CloseSurface when given.
struct HULLSMITHCORE_API FHSAutoClosingStats
{
	FHSClosingStats March;
	int32 CandidatesTried = 0;
	// Cell size and uncovered fraction of the candidate returned (0 and 1 when none).
	double AcceptedCellSize = 0.0;
	double UncoveredFraction = 1.0;
};

// True when a closed mesh replaced PreparedMesh (bClosingRan set, the note added); false with Result holding
// the selection's or clean-up's error, the standard cancelled result, the one-convex result or the flat text.
HULLSMITHCORE_API bool RunAutoClosing(FHSAutoClosingState& State);

// The best closed candidate around Selected (the extracted, uncleaned selection of Source) in OutMesh. False
// with OutError set only when the clean-up failed; false with it empty when nothing closed or the token stopped.
HULLSMITHCORE_API bool CloseSurface(const FHSTriangleMesh& Source, const FHSTriangleMesh& Selected, const FHSCancellationToken& Token,
									FHSTriangleMesh& OutMesh, FString& OutError, FHSAutoClosingStats* Stats = nullptr);

// The share of Mesh's area (0 to 1) whose triangle centroids lie farther than Distance from Candidate and
// outside it; OutUncovered (may be null) gets those triangles' indices appended.
HULLSMITHCORE_API double ComputeUncoveredFraction(const FHSTriangleMesh& Mesh, const FHSTriangleMesh& Candidate, double Distance,
												  TArray<int32>* OutUncovered);
