/*
 * Builds collision by splitting a mesh into connected solids, fitting a box, sphere or capsule
 * where one is close enough, and handing each remaining solid to the Cleave backend. All solids
 * share one hull budget: a primitive costs one hull, and the rest is divided among the residual
 * solids as they run. Every solid is classified before the first residual run, because that
 * division needs the number of primitives. Failures and cancellation during generation pass
 * through MakePrimitiveFirstFailure, which clears the shapes so that no partial result gets out.
 */
#include "Decomposition/HSPrimitiveFirstBackend.h"

#include "Mesh/HSUnionFind.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "HSBackendRegistry.h"
#include "HSCollisionQA.h"
#include "HSPreparedShape.h"
#include "HSShapeFitting.h"

namespace
{
const TCHAR* CancelledText = TEXT("PrimitiveFirst generation was cancelled or exceeded its time budget.");
const TCHAR* BudgetTooSmallText = TEXT("PrimitiveFirst requires at least one hull per connected source solid; the total hull budget is too small.");
const TCHAR* NoCleaveText = TEXT("PrimitiveFirst requires CPU Cleave to refine non-primitive source solids.");
const TCHAR* ZeroExtentText = TEXT("A residual source solid has zero extent.");
const TCHAR* NoResidualResultText = TEXT("Cleave did not produce a residual collision result.");
const TCHAR* OverAllocationText = TEXT("Cleave exceeded the residual hull allocation; no partial collision was returned.");
const TCHAR* AllPrimitivesNoteFormat = TEXT("PrimitiveFirst fitted all %d source solids as primitives; Cleave refinement was not needed.");
const TCHAR* MixedNoteFormat = TEXT("PrimitiveFirst kept %d primitive solids and refined %d original residual solids using CPU Cleave.");
const TCHAR* ClassifyingText = TEXT("Classifying primitive source solids");
const TCHAR* ReadyText = TEXT("Primitive and residual collision ready");

// The token is asked before every this many vertices or triangles of the split, and vertices of a trial.
constexpr int32 SplitPollInterval = 1024;
constexpr int32 TrialPollInterval = 256;
// How far outside a primitive a vertex of its solid may lie.
constexpr double MaxVertexOutside = 1e-4;
// Extent below which a residual solid cannot be decomposed.
constexpr double MinResidualExtent = 1e-8;
// A later kind must be smaller than the best so far by more than rounding: a capsule fitted to a sphere comes
// out with a length of a few ulps and a volume an ulp below the sphere's, and must not win that tie.
constexpr double VolumeTieShare = 1e-9;
// Progress ranges: classification up to 0.2, the residual runs from there to 0.9.
constexpr double ClassificationProgressRange = 0.2;
constexpr double ResidualProgressRange = 0.7;
constexpr double FinalProgress = 0.9;

// Set up for one candidate against one solid: surface distance is measured because the verdict
// rests on the largest deviation, and the overlap check is off because there is no second shape.
// The request's token must be set.
FHSQASettings MakeTrialQASettings(const FHSBackendRequest& Request)
{
	FHSQASettings QA;
	QA.SamplesPerShape = 256;
	QA.WalkableAngleDegrees = 45.0;
	QA.Tolerance = 1e-5;
	QA.bCheckOverlaps = false;
	QA.bMeasureSurfaceDistance = true;
	QA.Cancel = MakeCancelCallback(*Request.Token);
	return QA;
}

double LargestExtent(const TArray<FVector>& Points)
{
	return FBox(Points).GetSize().GetMax();
}

}

FName FHSPrimitiveFirstBackend::GetName() const
{
	return FName(TEXT("PrimitiveFirst"));
}

FText FHSPrimitiveFirstBackend::GetDisplayName() const
{
	return NSLOCTEXT("Hullsmith", "PrimitiveFirst", "Primitives First, Cleave Residuals");
}

FHSCollisionResult FHSPrimitiveFirstBackend::Generate(const FHSBackendRequest& Request) const
{
	return GeneratePrimitiveFirst(Request);
}

// Solids are connected through shared vertex indices, so two vertices at the same position with
// different indices do not join their triangles. False means an invalid mesh, too small a budget
// or cancellation; the cancelled paths here write no text, and the caller asks the token to tell
// them apart. OutSolids stays empty unless the split succeeds.
bool SplitConnectedSolids(const FHSBackendRequest& Request, TArray<FHSPrimitiveFirstSolid>& OutSolids, FString& OutError)
{
	OutSolids.Reset();
	const FHSTriangleMesh& Mesh = *Request.Mesh;
	const FHSCancellationToken& Token = *Request.Token;
	if (!Mesh.Validate(OutError))
		return false;
	const int32 NumVertices = Mesh.Vertices.Num();
	const int32 NumTriangles = Mesh.Triangles.Num();

	std::vector<int32> Parent(static_cast<size_t>(NumVertices));
	for (int32 Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		if (Vertex % SplitPollInterval == 0 && Token.IsCancelledOrOverBudget())
			return false;
		// Each vertex starts as the root of its own set, and the triangles then join these sets.
		Parent[static_cast<size_t>(Vertex)] = Vertex;
	}
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		if (TriangleIndex % SplitPollInterval == 0 && Token.IsCancelledOrOverBudget())
			return false;
		const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
		// One lookup is enough for the whole triangle, because the other corners' roots are hung
		// below this one and it stays a root. Triangles (0,1,2) and (2,3,4) first put 1 and 2
		// under 0, then find 0 from vertex 2 and add 3 and 4.
		const int32 Root = HSFindRoot(Parent, Triangle.X);
		for (const int32 Corner : {Triangle.Y, Triangle.Z})
		{
			const int32 Other = HSFindRoot(Parent, Corner);
			if (Other != Root)
				Parent[static_cast<size_t>(Other)] = Root;
		}
	}

	// Solids in order of their first triangle; each vertex belongs to exactly one solid, so one map of
	// vertex to its index in its solid serves them all.
	std::vector<int32> SolidOfRoot(static_cast<size_t>(NumVertices), -1);
	std::vector<int32> SolidOfTriangle(static_cast<size_t>(NumTriangles));
	int32 NumSolids = 0;
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		if (TriangleIndex % SplitPollInterval == 0 && Token.IsCancelledOrOverBudget())
			return false;
		// The reference lets the first triangle of a set store the next free number for all later
		// ones. Vertices that no triangle uses get no solid.
		int32& Solid = SolidOfRoot[static_cast<size_t>(HSFindRoot(Parent, Mesh.Triangles[TriangleIndex].X))];
		if (Solid < 0)
			Solid = NumSolids++;
		SolidOfTriangle[static_cast<size_t>(TriangleIndex)] = Solid;
	}
	if (Request.Settings->MaxHulls < NumSolids)
	{
		// Requiring one hull per solid here is what later keeps every residual's allocation at one
		// or more.
		OutError = BudgetTooSmallText;
		return false;
	}

	// Built locally and moved out at the end, so a cancelled split does not leave half-filled
	// solids with the caller.
	TArray<FHSPrimitiveFirstSolid> Solids;
	Solids.SetNum(NumSolids);
	std::vector<int32> LocalVertex(static_cast<size_t>(NumVertices), -1);
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		FHSTriangleMesh& SubMesh = Solids[SolidOfTriangle[static_cast<size_t>(TriangleIndex)]].Mesh;
		// All solids are built in one pass over the triangles; the token is asked as each one begins.
		if (SubMesh.Triangles.IsEmpty() && Token.IsCancelledOrOverBudget())
			return false;
		const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
		FIntVector Mapped;
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 Source = Triangle[Corner];
			int32& Local = LocalVertex[static_cast<size_t>(Source)];
			if (Local < 0)
			{
				Local = SubMesh.Vertices.Add(Mesh.Vertices[Source]);
				// Without ids in the source, the vertex's index in the full mesh is recorded, so a
				// solid can still be traced back to it.
				SubMesh.SourceVertexIds.Add(Mesh.SourceVertexIds.IsEmpty() ? Source : Mesh.SourceVertexIds[Source]);
			}
			Mapped[Corner] = Local;
		}
		SubMesh.Triangles.Add(Mapped);
		// The per-triangle arrays get a default when the source has none, so in each solid they
		// are as long as Triangles.
		SubMesh.MaterialIds.Add(Mesh.MaterialIds.IsEmpty() ? 0 : Mesh.MaterialIds[TriangleIndex]);
		SubMesh.GroupIds.Add(Mesh.GroupIds.IsEmpty() ? -1 : Mesh.GroupIds[TriangleIndex]);
		SubMesh.UVIslandIds.Add(Mesh.UVIslandIds.IsEmpty() ? -1 : Mesh.UVIslandIds[TriangleIndex]);
		SubMesh.SourceTriangleIds.Add(Mesh.SourceTriangleIds.IsEmpty() ? TriangleIndex : Mesh.SourceTriangleIds[TriangleIndex]);
	}
	OutSolids = MoveTemp(Solids);
	return true;
}

// The kinds are tried in turn and the smallest one that passes every test is kept. A cancelled
// call simply returns, possibly with an earlier kind already stored, so the caller must ask the
// token before using the result.
void ClassifySolidAsPrimitive(const FHSBackendRequest& Request, FHSPrimitiveFirstSolid& Solid)
{
	const FHSCancellationToken& Token = *Request.Token;
	const FHSFitSettings Fit = MakeStandardFitSettings(Request.Settings->MaxVertices);
	const FHSCancelCallback Cancel = MakeCancelCallback(*Request.Token);
	const TArray<FVector>& Points = Solid.Mesh.Vertices;
	// Lowered only when a candidate passes every test, so a small shape that fails later does not
	// keep a larger valid one out.
	double BestVolume = DBL_MAX;
	for (const EHSHullType Kind : {EHSHullType::Box, EHSHullType::Sphere, EHSHullType::Capsule})
	{
		if (Token.IsCancelledOrOverBudget())
			return;
		FHSShape Candidate;
		FString IgnoredError;
		if (!FitShape(Points, Kind, Fit, Candidate, IgnoredError, Cancel))
			continue;
		FHSPreparedShape Prepared;
		if (!PrepareShapeForQueries(Prepared, Candidate, IgnoredError))
			continue;
		// Volume is compared before the vertex and sampling tests, which saves that work for a
		// candidate that could not win anyway. The condition is phrased so that a NaN volume is
		// rejected.
		const double Volume = PreparedShapeVolume(Prepared);
		if (!(Volume > 0.0 && Volume < BestVolume * (1.0 - VolumeTieShare)))
			continue;

		// The loop condition reads this flag, so the first vertex outside ends the scan.
		bool bHoldsEveryVertex = true;
		for (int32 Vertex = 0; Vertex < Points.Num() && bHoldsEveryVertex; ++Vertex)
		{
			if (Vertex % TrialPollInterval == 0 && Token.IsCancelledOrOverBudget())
				return;
			// Written as "not within" so that a non-finite distance rejects the candidate too.
			bHoldsEveryVertex = PreparedShapeSignedDistance(Prepared, Points[Vertex]) <= MaxVertexOutside;
		}
		if (!bHoldsEveryVertex)
			continue;

		// The candidate is measured against this solid's own mesh, so neighbouring solids have no
		// effect on its deviation.
		const FHSQAReport Report = RunCollisionQA(Solid.Mesh, TArray<FHSShape>{Candidate}, MakeTrialQASettings(Request));
		if (Report.bCancelled)
			return;
		if (Report.Error.IsEmpty() && Report.MaxDeviation <= Request.Settings->PrimitiveTolerance)
		{
			Solid.Shape = Candidate;
			Solid.bPrimitive = true;
			BestVolume = Volume;
		}
	}
}

// The token is asked again here, so an error that arrives together with a cancellation is reported
// as the cancellation. Notes, warnings and the non-manifold flag gathered so far are kept.
FHSCollisionResult MakePrimitiveFirstFailure(const FHSCollisionResult& Working, const FHSBackendRequest& Request, const FString& Text)
{
	FHSCollisionResult Failed = Working;
	Failed.Shapes.Reset();
	Failed.bCancelled = Request.Token->IsCancelledOrOverBudget();
	Failed.Error = Failed.bCancelled ? FString(CancelledText) : Text;
	return Failed;
}

// Each residual gets an equal slice of the range: with 4 residuals, 1 finished and the second half
// done, the value is 0.2 + 0.7 × 1.5 / 4 = 0.4625. Clamping keeps a run from reporting outside its
// own slice.
void RelayResidualProgress(const FHSProgressCallback& Progress, int32 Finished, int32 Residuals, double Fraction, const FString& Stage)
{
	if (!Progress || Residuals <= 0)
		return;
	const double Clamped = FMath::Clamp(Fraction, 0.0, 1.0);
	Progress(ClassificationProgressRange + ResidualProgressRange * (Finished + Clamped) / Residuals, Stage);
}

FHSCollisionResult GeneratePrimitiveFirst(const FHSBackendRequest& Request)
{
	const FHSCancellationToken& Token = *Request.Token;
	const FHSDecompositionSettings& Settings = *Request.Settings;
	FHSCollisionResult Working;
	Working.BackendUsed = FName(TEXT("PrimitiveFirst"));
	if (Token.IsCancelledOrOverBudget())
		return MakePrimitiveFirstFailure(Working, Request, FString());

	TArray<FHSPrimitiveFirstSolid> Solids;
	FString SplitError;
	if (!SplitConnectedSolids(Request, Solids, SplitError))
		return MakePrimitiveFirstFailure(Working, Request, SplitError);

	int32 NumPrimitives = 0;
	for (int32 Index = 0; Index < Solids.Num(); ++Index)
	{
		ClassifySolidAsPrimitive(Request, Solids[Index]);
		// Classification has no return value to signal a stop, so the token is checked before its
		// result is counted.
		if (Token.IsCancelledOrOverBudget())
			return MakePrimitiveFirstFailure(Working, Request, FString());
		ReportRequestProgress(Request, (Index + 1) * ClassificationProgressRange / Solids.Num(), ClassifyingText);
		NumPrimitives += Solids[Index].bPrimitive ? 1 : 0;
	}
	const int32 NumResiduals = Solids.Num() - NumPrimitives;

	TSharedPtr<IHSDecompositionBackend> Cleave;
	if (NumResiduals > 0)
	{
		// Looked up only when a residual exists, so a mesh made wholly of primitives does not need
		// Cleave to be available.
		Cleave = FHSBackendRegistry::Get().FindBackend(FName(TEXT("Cleave")));
		if (!Cleave.IsValid() || !Cleave->IsAvailable())
			return MakePrimitiveFirstFailure(Working, Request, NoCleaveText);
	}

	const double MeshExtent = LargestExtent(Request.Mesh->Vertices);
	int32 RemainingBudget = Settings.MaxHulls - NumPrimitives;
	int32 RemainingResiduals = NumResiduals;
	int32 FinishedResiduals = 0;
	// FinishedResiduals is captured by reference so that each report sees the current count. The
	// callback must therefore not outlive this call.
	const FHSProgressCallback Relay = [&Request, &FinishedResiduals, NumResiduals](double Fraction, const FString& Stage) {
		RelayResidualProgress(*Request.Progress, FinishedResiduals, NumResiduals, Fraction, Stage);
	};
	// Shapes are added in the order of the solids, primitives and residual hulls mixed.
	for (FHSPrimitiveFirstSolid& Solid : Solids)
	{
		if (Token.IsCancelledOrOverBudget())
			return MakePrimitiveFirstFailure(Working, Request, FString());
		if (Solid.bPrimitive)
		{
			Working.Shapes.Add(Solid.Shape);
			continue;
		}
		const double SolidExtent = LargestExtent(Solid.Mesh.Vertices);
		if (!(SolidExtent > MinResidualExtent))
			return MakePrimitiveFirstFailure(Working, Request, ZeroExtentText);

		// What one residual leaves unused passes to those after it. With 10 hulls for 3 solids the
		// first may use 3; if it uses 1, the next gets 9 / 2 = 4, and if that uses all 4, the last
		// gets 5. No allocation falls to zero, since the budget starts with at least one hull per
		// residual and no run may exceed its share.
		const int32 Allocation = RemainingBudget / RemainingResiduals;
		FHSDecompositionSettings ResidualSettings = Settings;
		ResidualSettings.BackendName = FName(TEXT("Cleave"));
		ResidualSettings.MaxHulls = Allocation;
		// Rescaled so that threshold times extent stays what it is for the whole mesh: 0.05 on a
		// mesh of 200 means 10 units, which is 0.5 for a solid of 20. A solid of 5 would need 2.0
		// and is held at 1.0.
		ResidualSettings.Threshold = std::min(Settings.Threshold * MeshExtent / SolidExtent, 1.0);
		FHSBackendRequest Residual;
		Residual.Mesh = &Solid.Mesh;
		Residual.Settings = &ResidualSettings;
		Residual.Token = Request.Token;
		Residual.Progress = &Relay;
		// Residual runs get no walkable samples, so clearance plays no part in them.
		Residual.WalkableSamples = nullptr;
		FHSCollisionResult Run = Cleave->Generate(Residual);

		// Messages, thread counts and the non-manifold flag are taken over before the checks
		// below, so that a failure result carries them too.
		Working.Warnings.Append(Run.Warnings);
		Working.Notes.Append(Run.Notes);
		Working.SolverThreads = std::max(Working.SolverThreads, Run.SolverThreads);
		Working.SolverThreadsUsed = std::max(Working.SolverThreadsUsed, Run.SolverThreadsUsed);
		// A residual that is not a 2-manifold must reach the driver, which retries such meshes with Native.
		Working.bNonManifoldFailure = Run.bNonManifoldFailure;
		if (!Run.Error.IsEmpty())
			return MakePrimitiveFirstFailure(Working, Request, Run.Error);
		if (Run.bCancelled || Run.Shapes.IsEmpty())
			return MakePrimitiveFirstFailure(Working, Request, NoResidualResultText);
		// Accepting more than the allocation would take hulls that the remaining residuals are
		// counting on.
		if (Run.Shapes.Num() > Allocation)
			return MakePrimitiveFirstFailure(Working, Request, OverAllocationText);
		RemainingBudget -= Run.Shapes.Num();
		Working.Shapes.Append(MoveTemp(Run.Shapes));
		--RemainingResiduals;
		++FinishedResiduals;
	}

	if (NumResiduals == 0)
		Working.Notes.Add(FString::Printf(AllPrimitivesNoteFormat, NumPrimitives));
	else
		Working.Notes.Add(FString::Printf(MixedNoteFormat, NumPrimitives, NumResiduals));
	ReportRequestProgress(Request, FinalProgress, ReadyText);
	return Working;
}
