#include "HSGenerationPipeline.h"

#include <cmath>

#include "HAL/PlatformTime.h"
#include "HSAutoClosing.h"
#include "HSBackendRegistry.h"
#include "HSDecompositionBackend.h"
#include "HSMeshCleanup.h"
#include "HSPreparedShape.h"
#include "HSSimplification.h"
#include "HSThinPaint.h"
#include "HSWalkableSamples.h"
#include "Pipeline/HSPipelineState.h"

namespace
{
const FName NativeName(TEXT("Native"));
const FName CleaveName(TEXT("Cleave"));
const FName HullcastName(TEXT("Hullcast"));

bool IsUsable(const FHSCollisionResult& Result)
{
	return Result.Error.IsEmpty() && !Result.bCancelled && Result.Shapes.Num() > 0;
}

void ReportProgress(const FHSProgressCallback& Progress, double Fraction, const TCHAR* Stage)
{
	if (Progress)
		Progress(Fraction, FString(Stage));
}

bool IsFiniteAtLeastZero(double Value)
{
	return std::isfinite(Value) && Value >= 0.0;
}

// The cleaning options of the two driver passes: preparation caps simple planar holes; the retry after a
// failed run only looks for open edges, so that automatic closing sees the holes.
FHSMeshCleanupOptions MakeDriverCleanupOptions(bool bCapSimplePlanarHoles)
{
	return MakeMeshCleanupOptions(bCapSimplePlanarHoles, true);
}

TSharedPtr<IHSDecompositionBackend> FindAvailableBackend(FName Name)
{
	TSharedPtr<IHSDecompositionBackend> Backend = FHSBackendRegistry::Get().FindBackend(Name);
	if (Backend.IsValid() && !Backend->IsAvailable())
		Backend.Reset();
	return Backend;
}

FHSBackendRequest MakeRequest(const FHSPipelineState& State, const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings,
	const FHSWalkableSamples* Samples)
{
	FHSBackendRequest Request;
	Request.Mesh = &Mesh;
	Request.Settings = &Settings;
	Request.Token = &State.Token;
	Request.Progress = &State.Progress;
	Request.WalkableSamples = Samples;
	return Request;
}

const FHSWalkableSamples* ProtectedSamples(const FHSPipelineState& State)
{
	return State.Settings.bProtectWalkableClearance ? &State.Samples : nullptr;
}

// Builds the walkable samples into the state. A stop while building is the standard cancelled result, not a
// clearance error, so the caller can never mistake a cancelled request for a failed one.
bool BuildSamplesOrFail(FHSPipelineState& State)
{
	FString SampleError;
	bool bStopped = false;
	if (BuildWalkableSamples(State.Samples, State.PreparedMesh, State.Settings, State.Token, SampleError, &bStopped))
		return true;
	if (bStopped)
	{
		State.Result = MakeCancelledResult();
		return false;
	}
	State.Result.Error = SampleError;
	State.Result.bCancelled = false;
	return false;
}

// Chooses the backend by name, with the protection and Hullcast rules. False with the result's error set
// when nothing can serve the request.
bool ChooseBackend(FHSPipelineState& State, TSharedPtr<IHSDecompositionBackend>& OutBackend)
{
	const FHSDecompositionSettings& Settings = State.Settings;
	State.ChosenName = State.bForceNative ? NativeName : Settings.BackendName;
	if (State.bForceNative && State.ChosenName != Settings.BackendName)
		State.BackendNote = TEXT("Native Unreal was used to protect sampled navigation space.");

	OutBackend = FindAvailableBackend(State.ChosenName);
	if (!OutBackend.IsValid() && State.ChosenName == HullcastName)
	{
		State.ChosenName = CleaveName;
		OutBackend = FindAvailableBackend(State.ChosenName);
		State.BackendNote = TEXT("Hullcast is unavailable. Cleave CPU was used for this request.");
	}
	if (!OutBackend.IsValid())
	{
		State.Result.Error = FString::Printf(TEXT("Decomposition backend '%s' is unavailable."), *State.ChosenName.ToString());
		return false;
	}
	return true;
}

// A decomposition that failed because the mesh is not a 2-manifold is tried once more with Native.
// False when the request must end as cancelled.
bool RetryWithNativeIfNonManifold(FHSPipelineState& State)
{
	FHSCollisionResult& Result = State.Result;
	const bool bWanted = Result.bNonManifoldFailure && !IsUsable(Result) && !Result.bCancelled &&
		!State.Token.IsCancelledOrOverBudget() && State.ChosenName != NativeName;
	if (!bWanted)
		return true;
	TSharedPtr<IHSDecompositionBackend> Native = FindAvailableBackend(NativeName);
	if (!Native.IsValid())
		return true;

	FHSCollisionResult Retry = Native->Generate(MakeRequest(State, State.PreparedMesh, State.Settings, ProtectedSamples(State)));
	if (Retry.bCancelled || State.Token.IsCancelledOrOverBudget())
	{
		Result = MakeCancelledResult();
		return false;
	}
	if (Retry.Error.IsEmpty() && Retry.Shapes.Num() > 0)
	{
		Retry.Warnings.Insert(FString::Printf(TEXT("%s could not decompose this mesh (%s), so Native Unreal was used."),
								  *State.ChosenName.ToString(), *Result.Error),
			0);
		Retry.BackendUsed = NativeName;
		Result = MoveTemp(Retry);
	}
	return true;
}

// Every shape must be usable collision and, when walkable clearance is protected, leave it free.
void CheckShapesAgainstWalkableClearance(FHSPipelineState& State)
{
	FHSCollisionResult& Result = State.Result;
	int32 Degenerate = 0;
	int32 Intruding = 0;
	FString FirstDegenerate;
	FString FirstIntrusion;
	for (const FHSShape& Shape : Result.Shapes)
	{
		if (State.Token.IsCancelledOrOverBudget())
			break;
		FHSPreparedShape Prepared;
		FString ShapeError;
		if (!PrepareShapeForQueries(Prepared, Shape, ShapeError))
		{
			if (Degenerate++ == 0)
				FirstDegenerate = ShapeError;
			continue;
		}
		FString Message;
		if (!State.Samples.CheckWalkableClearance(Shape, State.Token, Message))
		{
			if (Intruding++ == 0)
				FirstIntrusion = Message;
		}
	}
	const int32 Count = Result.Shapes.Num();
	const FString Backend = State.ChosenName.ToString();
	if (Degenerate > 0)
	{
		Result.Error = FString::Printf(TEXT("%d of %d convex elements from %s are degenerate (flat, collinear or non-finite) and cannot be used as collision. "),
						   Degenerate, Count, *Backend) +
			FirstDegenerate;
		Result.Shapes.Empty();
	}
	else if (Intruding > 0)
	{
		Result.Error = FString::Printf(TEXT("%d of %d convex elements from %s intrude into sampled walkable clearance. "), Intruding, Count, *Backend) +
			FirstIntrusion;
		Result.Shapes.Empty();
	}
}

// Automatic closing works on part of the state: the members it may change are moved in and back out.
bool RunClosing(FHSPipelineState& State)
{
	FHSAutoClosingState Closing;
	Closing.Mesh = &State.Mesh;
	Closing.Selection = &State.Selection;
	Closing.Settings = &State.Settings;
	Closing.Token = &State.Token;
	Closing.Progress = State.Progress;
	Closing.bThinPaint = State.bThinPaint;
	Closing.bForceNative = State.bForceNative;
	Closing.StartTime = State.StartTime;
	Closing.Result = MoveTemp(State.Result);
	Closing.PreparedMesh = MoveTemp(State.PreparedMesh);
	Closing.PrepWarnings = MoveTemp(State.PrepWarnings);
	Closing.ClosingNotes = MoveTemp(State.ClosingNotes);
	Closing.bClosingRan = State.bClosingRan;
	const bool bClosed = RunAutoClosing(Closing);
	State.Result = MoveTemp(Closing.Result);
	State.PreparedMesh = MoveTemp(Closing.PreparedMesh);
	State.PrepWarnings = MoveTemp(Closing.PrepWarnings);
	State.ClosingNotes = MoveTemp(Closing.ClosingNotes);
	State.bClosingRan = Closing.bClosingRan;
	// A stop inside closing, its one-convex fallback included, is the standard stopped result whatever
	// closing left behind.
	if (!bClosed && State.Token.IsCancelledOrOverBudget())
		State.Result = MakeCancelledResult();
	return bClosed;
}

// The selection still has open edges after clean-up without capping: the retry that closes it is worth it.
bool HasOpenEdgesWorthClosing(const FHSPipelineState& State)
{
	FHSTriangleMesh Selected;
	FString SelectionError;
	if (!ExtractTriangleSelection(State.Mesh, State.Selection, Selected, SelectionError))
		return false;
	FHSTriangleMesh Cleaned;
	FHSMeshCleanupReport Report;
	if (!CleanupMesh(Selected, Cleaned, Report, MakeDriverCleanupOptions(false)))
		return false;
	return Report.OpenBoundaryEdges > 0;
}

// A run that failed on a mesh with open edges is run once more on the closed surface. False when the
// request ends here with the state's result.
bool RetryAfterClosing(FHSPipelineState& State, const IHSDecompositionBackend& Backend)
{
	const bool bWanted = State.Settings.bPreprocess && !State.bClosingRan && !IsUsable(State.Result) &&
		!State.Token.IsCancelledOrOverBudget();
	if (!bWanted || !HasOpenEdgesWorthClosing(State))
		return true;
	if (!RunClosing(State))
		return false;
	if (!BuildSamplesOrFail(State))
		return false;
	State.Result = Backend.Generate(MakeRequest(State, State.PreparedMesh, State.Settings, ProtectedSamples(State)));
	return true;
}

// Painted triangles that no shape covers get thin collision; when the budget left some out, one rerun with a
// smaller budget is kept if it leaves fewer painted triangles uncovered.
void CoverPaintedSelection(FHSPipelineState& State, const IHSDecompositionBackend& Backend)
{
	FHSCollisionResult& Result = State.Result;
	ReportProgress(State.Progress, 0.95, HSThinPaintStage);
	TArray<FHSShape> Covered = Result.Shapes;
	FHSThinPaintCounts Counts =
		CoverThinPaint(State.Mesh, State.Selection, State.Settings, State.Token, ProtectedSamples(State), Covered);

	const int32 ReducedHulls =
		ComputeThinPaintRerunHulls(Counts, State.Settings.MaxHulls, State.bForceNative, State.Token.IsCancelledOrOverBudget());
	if (ReducedHulls > 0)
	{
		FHSDecompositionSettings Reduced = State.Settings;
		Reduced.MaxHulls = ReducedHulls;
		FHSCollisionResult Rerun = Backend.Generate(MakeRequest(State, State.PreparedMesh, Reduced, nullptr));
		if (IsUsable(Rerun))
			SimplifyShapesToBudget(Rerun, Reduced, State.Token, nullptr);
		if (IsUsable(Rerun))
		{
			TArray<FHSShape> RerunCovered = Rerun.Shapes;
			const FHSThinPaintCounts Counts2 =
				CoverThinPaint(State.Mesh, State.Selection, State.Settings, State.Token, nullptr, RerunCovered);
			if (Counts2.Uncovered < Counts.Uncovered)
			{
				Covered = MoveTemp(RerunCovered);
				Result.SolverOutputHash = Rerun.SolverOutputHash;
				Counts = Counts2;
			}
		}
	}

	Result.Shapes = MoveTemp(Covered);
	AssignDefaultShapeNames(Result.Shapes);
	AppendThinPaintTexts(Counts, Result);
}

FHSCollisionResult RunPipeline(FHSPipelineState& State)
{
	const FHSDecompositionSettings& Settings = State.Settings;
	FHSCollisionResult& Result = State.Result;
	State.StartTime = FPlatformTime::Seconds();

	if (State.Token.IsCancelledOrOverBudget())
		return MakeCancelledResult();
	if (!AreDecompositionSettingsInRange(Settings))
	{
		Result.Error = TEXT("Invalid decomposition settings.");
		return Result;
	}

	State.bForceNative = Settings.bProtectNegativeSpace || Settings.bProtectWalkableClearance;
	State.bThinPaint = State.Selection.Num() > 0 && Settings.bPreprocess;
	State.bClosingRan = false;

	// Texts gathered before an early return are dropped with it: the returned error is the one outcome.
	if (!PrepareMesh(State.Mesh, State.Selection, Settings, State.PreparedMesh, State.PrepWarnings, Result.Error))
	{
		if (!Settings.bPreprocess || !RunClosing(State))
			return Result;
	}
	if (!BuildSamplesOrFail(State))
		return Result;

	TSharedPtr<IHSDecompositionBackend> Backend;
	if (!ChooseBackend(State, Backend))
		return Result;

	ReportProgress(State.Progress, 0.0, TEXT("Preparing collision"));
	Result = Backend->Generate(MakeRequest(State, State.PreparedMesh, Settings, ProtectedSamples(State)));

	if (!RetryAfterClosing(State, *Backend))
		return Result;
	if (!RetryWithNativeIfNonManifold(State))
		return Result;

	if (Result.BackendUsed.IsNone())
		Result.BackendUsed = State.ChosenName;
	Result.Warnings.Append(State.PrepWarnings);
	Result.Notes.Append(State.ClosingNotes);
	if (!State.BackendNote.IsEmpty())
	{
		if (State.bForceNative && State.ChosenName == NativeName)
			Result.Notes.Add(State.BackendNote);
		else
			Result.Warnings.Add(State.BackendNote);
	}

	if (IsUsable(Result) && Settings.bProtectWalkableClearance)
		CheckShapesAgainstWalkableClearance(State);
	if (IsUsable(Result))
		SimplifyShapesToBudget(Result, Settings, State.Token, ProtectedSamples(State));
	if (State.bThinPaint && IsUsable(Result))
		CoverPaintedSelection(State, *Backend);

	if (State.Token.IsCancelledOrOverBudget())
		Result = MakeCancelledResult();
	Result.SolveSeconds = FPlatformTime::Seconds() - State.StartTime;
	ReportProgress(State.Progress, 1.0, IsUsable(Result) ? TEXT("Collision ready") : TEXT("Collision generation stopped"));
	return Result;
}
} // namespace

bool AreDecompositionSettingsInRange(const FHSDecompositionSettings& Settings)
{
	return Settings.MaxHulls >= 1 && Settings.MaxHulls <= 1024 && Settings.MaxVertices >= 4 && Settings.MaxVertices <= 255 &&
		std::isfinite(Settings.Threshold) && Settings.Threshold > 0.0 && Settings.Threshold <= 1.0 &&
		Settings.SampleResolution >= 100 && Settings.SampleResolution <= 1000000 && Settings.SearchIterations >= 1 &&
		Settings.SearchIterations <= 10000 && Settings.SearchDepth >= 1 && Settings.SearchDepth <= 10 &&
		IsFiniteAtLeastZero(Settings.PrimitiveTolerance) && IsFiniteAtLeastZero(Settings.MergeTolerance) &&
		IsFiniteAtLeastZero(Settings.MinVolume) && std::isfinite(Settings.NegativeSpaceRadius) && Settings.NegativeSpaceRadius > 0.0;
}

bool PrepareMesh(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, const FHSDecompositionSettings& Settings,
	FHSTriangleMesh& OutMesh, TArray<FString>& OutWarnings, FString& OutError)
{
	OutWarnings.Empty();
	if (!ExtractTriangleSelection(Mesh, Selection, OutMesh, OutError))
		return false;
	if (!Settings.bPreprocess)
		return true;
	FHSTriangleMesh Cleaned;
	FHSMeshCleanupReport Report;
	if (!CleanupMesh(OutMesh, Cleaned, Report, MakeDriverCleanupOptions(true)))
	{
		OutError = Report.Error;
		return false;
	}
	OutMesh = MoveTemp(Cleaned);
	OutWarnings = Report.Warnings;
	return true;
}

FHSCollisionResult RunCollisionPipeline(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, const FHSDecompositionSettings& Settings,
	const FHSCancellationToken& Token, const FHSProgressCallback& Progress)
{
	FHSPipelineState State(Mesh, Selection, Settings, Token, Progress);
	return RunPipeline(State);
}
