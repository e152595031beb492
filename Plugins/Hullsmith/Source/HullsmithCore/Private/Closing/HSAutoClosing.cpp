/*
 * Turns an open triangle selection into a closed mesh ready for decomposition, or falls back to
 * one fitted convex. RunAutoClosing extracts the selection and hands it to CloseSurface, which
 * cleans and orients it, marches closed surfaces at three cell sizes in up to two passes, and
 * scores them by the share of selected area left uncovered. When closing fails without an error or
 * a cancellation, FitOneConvex writes the outcome into the shared state. The token is polled
 * between costly steps, so that a stopped run ends as cancelled.
 */
#include "HSAutoClosing.h"

#include <algorithm>
#include <cmath>

#include "HAL/PlatformTime.h"
#include "HSMeshCleanup.h"
#include "HSShapeFitting.h"
#include "HSSimplification.h"

const TCHAR* const HSClosingStage = TEXT("Closing the painted surface");

namespace
{
constexpr double CellSizeFactors[3] = {1.0, 0.71, 0.53};
constexpr double AcceptedUncovered = 0.02;

double TriangleArea(const FHSTriangleMesh& Mesh, const FIntVector& T)
{
	const FVector& A = Mesh.Vertices[T.X];
	return 0.5 * ((Mesh.Vertices[T.Y] - A) ^ (Mesh.Vertices[T.Z] - A)).Size();
}

double LargestBoxSide(const TArray<FVector>& Points)
{
	if (Points.IsEmpty())
		return 0.0;
	FVector Min = Points[0], Max = Points[0];
	for (const FVector& P : Points)
	{
		Min = FVector(std::min(Min.X, P.X), std::min(Min.Y, P.Y), std::min(Min.Z, P.Z));
		Max = FVector(std::max(Max.X, P.X), std::max(Max.Y, P.Y), std::max(Max.Z, P.Z));
	}
	return std::max({Max.X - Min.X, Max.Y - Min.Y, Max.Z - Min.Z});
}

// The one-convex fallback: Result becomes the fitted convex (with its warning) or the flat-or-no-volume text.
void FitOneConvex(FHSAutoClosingState& State, const FHSTriangleMesh& Selected)
{
	const FHSCancellationToken& Token = *State.Token;
	State.Result = FHSCollisionResult();
	const FHSFitSettings Fit = MakeStandardFitSettings(State.Settings->MaxVertices);
	const FHSCancelCallback Cancel = MakeCancelCallback(Token);
	FHSShape Shape;
	FString FitError;
	bool bFitted = false;
	if (!State.bForceNative)
	{
		bFitted = FitShape(Selected.Vertices, EHSHullType::Convex, Fit, Shape, FitError, Cancel);
		if (!bFitted)
		{
			// A flat selection: a thin slab along its (sign-aligned) summed normal.
			FVector Normal(0, 0, 0);
			for (const FIntVector& T : Selected.Triangles)
			{
				const FVector& A = Selected.Vertices[T.X];
				const FVector C = (Selected.Vertices[T.Y] - A) ^ (Selected.Vertices[T.Z] - A);
				// Flipping each cross product towards the running sum keeps oppositely wound
				// triangles from cancelling: (0, 0, 1) and (0, 0, -1) add up to (0, 0, 2), not
				// zero.
				if ((C | Normal) >= 0.0)
					Normal += C;
				else
					Normal -= C;
			}
			Normal = HSNormalizeOrZero(Normal);
			if (std::abs(Normal.X) > 1e-4 || std::abs(Normal.Y) > 1e-4 || std::abs(Normal.Z) > 1e-4)
			{
				// Half the slab's thickness: 0.5% of the largest side, held between 0.01 and 0.5.
				// A side of 40 gives 0.2; a side of 1000 would give 5 and is cut to 0.5.
				const double T = std::max(std::min(0.005 * LargestBoxSide(Selected.Vertices), 0.5), 0.01);
				TArray<FVector> Points;
				Points.Reserve(2 * Selected.Vertices.Num());
				for (const FVector& P : Selected.Vertices)
				{
					Points.Add(P - Normal * T);
					Points.Add(P + Normal * T);
				}
				bFitted = FitShape(Points, EHSHullType::Convex, Fit, Shape, FitError, Cancel);
			}
		}
	}
	if (bFitted)
	{
		State.Result.Shapes.Add(Shape);
		State.Result.BackendUsed = FName(TEXT("Fit"));
		State.Result.Warnings.Add(State.bThinPaint
									  ? FString(TEXT("The painted patch encloses no volume to split, so Auto fitted one convex. "
													 "Paint around the part, or use Grow, to follow its shape."))
									  : FString(TEXT("The mesh encloses no volume to split, so Auto fitted one convex.")));
		SimplifyShapesToBudget(State.Result, *State.Settings, Token, nullptr);
		State.Result.SolveSeconds = FPlatformTime::Seconds() - State.StartTime;
	}
	else
	{
		State.Result.Error = State.bThinPaint
								 ? FString(TEXT("The painted triangles are flat or enclose no volume, so Auto has nothing to split. "
												"Paint around the part, or use Grow to select all of it."))
								 : FString(TEXT("The mesh is flat or encloses no volume, so Auto has nothing to split."));
	}
	// A stop inside a fit or the simplification must not read as "flat" or as a partial fit.
	if (Token.IsCancelledOrOverBudget())
		State.Result = MakeCancelledResult();
}
}

// Judges each triangle by its centroid and weighs it by area: with areas 3 and 1 and just the
// second missed, the result is 0.25. An empty candidate, an empty mesh or zero total area gives
// 1.0. Indices are appended to OutUncovered, which is not cleared here.
double ComputeUncoveredFraction(const FHSTriangleMesh& Mesh, const FHSTriangleMesh& Candidate, double Distance, TArray<int32>* OutUncovered)
{
	if (Candidate.Triangles.IsEmpty())
	{
		if (OutUncovered)
			for (int32 Index = 0; Index < Mesh.Triangles.Num(); ++Index)
				OutUncovered->Add(Index);
		return 1.0;
	}
	const FHSMeshSpatialTrees Trees(Candidate);
	if (Mesh.Triangles.IsEmpty())
		return 1.0;
	double Total = 0.0, Uncovered = 0.0;
	const double DistanceSquared = Distance * Distance;
	for (int32 Index = 0; Index < Mesh.Triangles.Num(); ++Index)
	{
		const FIntVector& T = Mesh.Triangles[Index];
		const FVector C = (Mesh.Vertices[T.X] + Mesh.Vertices[T.Y] + Mesh.Vertices[T.Z]) / 3.0;
		const double Area = TriangleArea(Mesh, T);
		Total += Area;
		double NearestSquared = 0.0;
		if (Trees.Tree.FindNearestTriangle(C, NearestSquared) < 0)
			NearestSquared = std::numeric_limits<double>::infinity();
		// A centroid deep inside the candidate is far from its surface yet still covered, hence
		// the winding test. The absolute value accepts either orientation, and the negated
		// comparison counts a NaN winding as uncovered.
		if (NearestSquared > DistanceSquared && !(std::abs(Trees.Winding.FastWindingNumber(C)) >= 0.5))
		{
			Uncovered += Area;
			if (OutUncovered)
				OutUncovered->Add(Index);
		}
	}
	return Total > 0.0 ? Uncovered / Total : 1.0;
}

// A failed clean-up returns false with its text in OutError; a cancellation or a surface that
// cannot be closed returns false with OutError empty. OutMesh is written on success alone.
bool CloseSurface(const FHSTriangleMesh& Source, const FHSTriangleMesh& Selected, const FHSCancellationToken& Token,
				  FHSTriangleMesh& OutMesh, FString& OutError, FHSAutoClosingStats* Stats)
{
	OutError.Empty();
	const FHSMeshCleanupOptions Options = MakeMeshCleanupOptions(false, false);
	FHSTriangleMesh R;
	FHSMeshCleanupReport Report;
	if (!CleanupMesh(Selected, R, Report, Options))
	{
		OutError = Report.Error;
		return false;
	}
	const FHSMeshSpatialTrees SourceTrees(Source);
	if (Token.IsCancelledOrOverBudget())
		return false;
	if (!OrientComponentsByWinding(SourceTrees.Winding, R, Token))
		return false;
	double Area = 0.0;
	for (const FIntVector& T : R.Triangles)
		Area += TriangleArea(R, T);
	const double Extent = LargestBoxSide(R.Vertices);
	if (!(Area > 0.0 && Extent > 0.0))
		return false;

	FHSTriangleMesh G;
	G.Vertices = R.Vertices;
	G.Triangles = R.Triangles;
	// The caps go into the copy G, which is what gets marched. R stays uncapped because coverage
	// is measured on the selected surface, not on the caps.
	CapOpenBoundaries(G);
	const FHSMeshSpatialTrees CappedTrees(G);

	// The first term is 2% of the square root of the area; the second bounds the cell count along
	// a long thin patch. Area 10000 with extent 100 gives 2; area 100 with extent 1024 gives 4
	// instead of 0.2.
	const double Base = std::max(std::sqrt(0.0004 * Area), Extent / 256.0);
	FHSTriangleMesh Slots[3];
	bool bHaveBest = false;
	double BestScore = 1.0;
	FHSTriangleMesh Best;
	double BestCell = 0.0;
	FHSClosingStats* MarchStats = Stats ? &Stats->March : nullptr;
	auto Finish = [&](bool bSuccess) {
		if (Stats)
		{
			Stats->AcceptedCellSize = bSuccess ? BestCell : 0.0;
			Stats->UncoveredFraction = bSuccess ? BestScore : 1.0;
		}
		if (bSuccess)
			OutMesh = MoveTemp(Best);
		return bSuccess;
	};
	// The first pass marches without a patch. The second runs if no candidate was good enough, and
	// passes along as a patch the triangles that the first-pass result of the same cell size
	// missed.
	for (int32 Pass = 0; Pass < 2; ++Pass)
	{
		for (int32 I = 0; I < 3; ++I)
		{
			if (Token.IsCancelledOrOverBudget())
				return Finish(false);
			const double U = Base * CellSizeFactors[I];
			FHSTriangleMesh Candidate;
			FHSClosingFieldContext Context;
			Context.CappedWinding = &CappedTrees.Winding;
			Context.SourceWinding = &SourceTrees.Winding;
			if (Pass == 0)
			{
				if (Stats)
					++Stats->CandidatesTried;
				if (!MarchClosedSurface(G, Context, U, Token, Candidate, MarchStats))
					continue;
				Slots[I] = Candidate;
			}
			else
			{
				TArray<int32> List;
				// Half a cell is stricter than the full cell used for scoring, so near misses join
				// the patch too. A slot left empty by a failed march lists every triangle of R.
				ComputeUncoveredFraction(R, Slots[I], U * 0.5, &List);
				FHSTriangleMesh W;
				FString Ignored;
				if (List.IsEmpty() || !ExtractTriangleSelection(R, List, W, Ignored))
					continue;
				const FHSMeshSpatialTrees PatchTrees(W);
				Context.Patch = &W;
				Context.PatchTree = &PatchTrees.Tree;
				if (Stats)
					++Stats->CandidatesTried;
				if (!MarchClosedSurface(G, Context, U, Token, Candidate, MarchStats))
					continue;
			}
			const double Score = ComputeUncoveredFraction(R, Candidate, U, nullptr);
			if (!bHaveBest || Score < BestScore)
			{
				bHaveBest = true;
				BestScore = Score;
				BestCell = U;
				Best = Candidate;
			}
			if (Score <= AcceptedUncovered)
				return Finish(!Token.IsCancelledOrOverBudget());
		}
	}
	// With no candidate under the threshold, the best one is still accepted, whatever its score.
	return Finish(bHaveBest && !Token.IsCancelledOrOverBudget());
}

// True means PreparedMesh holds a closed surface to decompose; false means State.Result holds the
// outcome, be it an error, a cancellation or the fitted convex.
bool RunAutoClosing(FHSAutoClosingState& State)
{
	check(State.Mesh && State.Selection && State.Settings && State.Token);
	const FHSCancellationToken& Token = *State.Token;
	FHSTriangleMesh Selected;
	if (!ExtractTriangleSelection(*State.Mesh, *State.Selection, Selected, State.Result.Error))
		return false;
	if (State.Progress)
		State.Progress(0.0, FString(HSClosingStage));
	FHSTriangleMesh Closed;
	FString CloseError;
	if (CloseSurface(*State.Mesh, Selected, Token, Closed, CloseError))
	{
		State.bClosingRan = true;
		State.PreparedMesh = MoveTemp(Closed);
		State.Result.Error.Empty();
		State.PrepWarnings.Empty();
		State.ClosingNotes.Add(State.bThinPaint ? FString(TEXT("Closed the open edges of the painted selection."))
												: FString(TEXT("Closed the mesh's open edges before decomposing it.")));
		return true;
	}
	// Has to come before the fallback: a cancelled CloseSurface also returns false without an
	// error text and would otherwise start a fit.
	if (Token.IsCancelledOrOverBudget())
	{
		State.Result = MakeCancelledResult();
		return false;
	}
	if (!CloseError.IsEmpty())
	{
		State.Result.Error = CloseError;
		return false;
	}
	FitOneConvex(State, Selected);
	return false;
}
