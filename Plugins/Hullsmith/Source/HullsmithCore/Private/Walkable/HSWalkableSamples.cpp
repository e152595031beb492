#include "HSWalkableSamples.h"

#include <cmath>

#include "DynamicMesh/DynamicMesh3.h"
#include "HSSourceSolids.h"
#include "HSTriangleTree.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

namespace
{
const TCHAR* const InvalidSettingsText = TEXT("Invalid walkable-clearance settings.");
const TCHAR* const CancelledText = TEXT("Walkable clearance cancelled.");

constexpr int32 MinWalkableSamples = 64;
constexpr int32 MaxWalkableSamples = 262144;
constexpr int32 MaxLoopHeights = 15;
constexpr double DegreesToRadians = 0.017453292519943295;
constexpr int32 TrianglePollStride = 1024;
constexpr int32 SamplePollStride = 64;
// Inside test on the winding number of the closed solids.
constexpr double InsideWinding = 0.5;

struct FBarycentricPattern
{
	double U, V, W;
};
constexpr FBarycentricPattern Patterns[4] = {{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, {0.6, 0.2, 0.2}, {0.2, 0.6, 0.2}, {0.2, 0.2, 0.6}};

bool IsFinite(double Value)
{
	return std::isfinite(Value);
}

bool AreSettingsValid(const FHSDecompositionSettings& Settings)
{
	const double Slope = Settings.WalkableSlopeDegrees;
	const double Tolerance = Settings.WalkableClearanceTolerance;
	const double Height = Settings.WalkableClearanceHeight;
	const double Radius = Settings.NegativeSpaceRadius;
	return IsFinite(Slope) && Slope >= 0.0 && Slope < 90.0 && IsFinite(Tolerance) && Tolerance > 0.0 && IsFinite(Height) && Height > Tolerance &&
		   IsFinite(Radius) && Radius > 0.0 && Settings.WalkableMaxSamples >= MinWalkableSamples && Settings.WalkableMaxSamples <= MaxWalkableSamples;
}

// (V - U) x (W - U) divided by its length; zero below the single-precision 1e-8 squared length.
FVector TriangleUnitNormal(const FHSTriangleMesh& Mesh, int32 Triangle)
{
	const FIntVector& Corners = Mesh.Triangles[Triangle];
	const FVector& U = Mesh.Vertices[Corners.X];
	const FVector Cross = (Mesh.Vertices[Corners.Y] - U).Cross(Mesh.Vertices[Corners.Z] - U);
	return Cross.GetSafeNormal(double(UE_SMALL_NUMBER));
}

using FWindingTree = UE::Geometry::TFastWindingTree<UE::Geometry::FDynamicMesh3>;

// The build proper; Out is the caller's empty set, filled only when every step passed.
enum class EBuildOutcome
{
	Built,
	Failed,
	Cancelled
};

EBuildOutcome BuildSamples(FHSWalkableSamples& Out, const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings,
						   const FHSCancellationToken& Token, FString& OutError)
{
	if (!Mesh.Validate(OutError))
		return EBuildOutcome::Failed;
	if (!AreSettingsValid(Settings))
	{
		OutError = InvalidSettingsText;
		return EBuildOutcome::Failed;
	}
	auto Stopped = [&Token, &OutError]() {
		if (!Token.IsCancelledOrOverBudget())
			return false;
		OutError = CancelledText;
		return true;
	};

	// Inside-out closed solids are turned outward in a copy; every later step reads the copy.
	FHSTriangleMesh Copy = Mesh;
	FHSSourceSolids Solids;
	if (!AnalyzeSourceSolids(Copy, &Solids, &Token) || Stopped())
	{
		OutError = CancelledText;
		return EBuildOutcome::Cancelled;
	}
	FHSTriangleTree Tree;
	if (!Tree.Build(Copy, OutError))
		return EBuildOutcome::Failed;
	if (Stopped())
		return EBuildOutcome::Cancelled;

	// Winding structure over the closed solids, each triangle with vertices of its own.
	UE::Geometry::FDynamicMesh3 ClosedMesh;
	const int32 TriangleCount = Copy.Triangles.Num();
	for (int32 Triangle = 0; Triangle < TriangleCount; ++Triangle)
	{
		const int32 Solid = Solids.TriangleSolid[Triangle];
		if (Solid < 0 || !Solids.Closed[Solid])
			continue;
		const FIntVector& Corners = Copy.Triangles[Triangle];
		const int32 A = ClosedMesh.AppendVertex(Copy.Vertices[Corners.X]);
		const int32 B = ClosedMesh.AppendVertex(Copy.Vertices[Corners.Y]);
		const int32 C = ClosedMesh.AppendVertex(Copy.Vertices[Corners.Z]);
		ClosedMesh.AppendTriangle(A, B, C);
	}
	TUniquePtr<UE::Geometry::FDynamicMeshAABBTree3> ClosedTree;
	TUniquePtr<FWindingTree> Winding;
	if (ClosedMesh.TriangleCount() > 0)
	{
		ClosedTree = MakeUnique<UE::Geometry::FDynamicMeshAABBTree3>(&ClosedMesh);
		Winding = MakeUnique<FWindingTree>(ClosedTree.Get());
	}
	if (Stopped())
		return EBuildOutcome::Cancelled;

	// Upward triangles.
	const double SlopeLimit = std::cos(Settings.WalkableSlopeDegrees * DegreesToRadians);
	TArray<int32> Upward;
	for (int32 Triangle = 0; Triangle < TriangleCount; ++Triangle)
	{
		if (Triangle % TrianglePollStride == 0 && Stopped())
			return EBuildOutcome::Cancelled;
		if (TriangleUnitNormal(Copy, Triangle).Z >= SlopeLimit)
			Upward.Add(Triangle);
	}

	const double Tolerance = Settings.WalkableClearanceTolerance;
	const double Radius = Settings.NegativeSpaceRadius;
	const TArray<double> Heights = ComputeWalkableSampleHeights(Tolerance, Settings.WalkableClearanceHeight, Radius);
	const int64 HeightCount = Heights.Num();
	const int64 CandidateCount = int64(Upward.Num()) * HeightCount * 4;
	const int64 TryCount = FMath::Min<int64>(CandidateCount, int64(Settings.WalkableMaxSamples));
	const double RayLift = FMath::Min(0.25 * Tolerance, 0.001);
	const FVector Up(0, 0, 1);
	for (int64 Try = 0; Try < TryCount; ++Try)
	{
		if (Try % SamplePollStride == 0 && Stopped())
			return EBuildOutcome::Cancelled;
		// Spread evenly over (triangle, pattern, height), height varying fastest.
		const int64 Candidate = CandidateCount * Try / TryCount;
		const double Height = Heights[int32(Candidate % HeightCount)];
		const int64 Rest = Candidate / HeightCount;
		const FBarycentricPattern& Pattern = Patterns[Rest % 4];
		const int32 Triangle = Upward[int32(Rest / 4)];
		const FIntVector& Corners = Copy.Triangles[Triangle];
		const FVector Base = Copy.Vertices[Corners.X] * Pattern.U + Copy.Vertices[Corners.Y] * Pattern.V + Copy.Vertices[Corners.Z] * Pattern.W;
		const FVector Sample = Base + Up * Height;

		FVector Hit;
		int32 HitTriangle = -1;
		if (Tree.RayCast(Base + Up * RayLift, Up, Hit, HitTriangle, Height))
			continue;
		if (Winding && std::abs(Winding->FastWindingNumber(Sample)) > InsideWinding)
			continue;
		FVector Closest;
		int32 Nearest = -1;
		const double Distance = Tree.FindNearestTriangle(Sample, Closest, Nearest);
		if (Nearest < 0 || !(Distance > Tolerance))
			continue;
		const int32 NearestSolid = Solids.TriangleSolid[Nearest];
		if ((NearestSolid < 0 || !Solids.Closed[NearestSolid]) && (Sample - Closest).Dot(TriangleUnitNormal(Copy, Nearest)) < 0.0)
			continue;
		Out.Points.Add(Sample);
		Out.Clearances.Add(FMath::Min(Distance - Tolerance, Radius));
	}

	const int32 Count = Out.Points.Num();
	Out.SortedOrder.SetNumUninitialized(Count);
	for (int32 Index = 0; Index < Count; ++Index)
		Out.SortedOrder[Index] = Index;
	const TArray<FVector>& Points = Out.Points;
	Out.SortedOrder.Sort([&Points](int32 A, int32 B) { return Points[A].X < Points[B].X || (Points[A].X == Points[B].X && A < B); });
	Out.SortedX.SetNumUninitialized(Count);
	for (int32 Index = 0; Index < Count; ++Index)
		Out.SortedX[Index] = Points[Out.SortedOrder[Index]].X;
	Out.MaxClearance = 0.0;
	for (const double Clearance : Out.Clearances)
		Out.MaxClearance = FMath::Max(Out.MaxClearance, Clearance);
	return EBuildOutcome::Built;
}
}

void FHSWalkableSamples::Reset()
{
	Points.Reset();
	Clearances.Reset();
	SortedOrder.Reset();
	SortedX.Reset();
	MaxClearance = 0.0;
}

TArray<double> ComputeWalkableSampleHeights(double Tolerance, double Height, double Radius)
{
	TArray<double> Heights;
	Heights.Add(FMath::Min(2.0 * Tolerance, Height));
	const double Step = FMath::Max(2.0 * Radius, 2.0 * Tolerance);
	for (double Next = FMath::Max(Tolerance + Radius, 4.0 * Tolerance); Next < Height; Next += Step)
	{
		Heights.Add(Next);
		if (Heights.Num() == MaxLoopHeights)
			break;
	}
	if (!Heights.Contains(Height))
		Heights.Add(Height);
	return Heights;
}

bool BuildWalkableSamples(FHSWalkableSamples& Out, const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings,
						  const FHSCancellationToken& Token, FString& OutError, bool* bOutCancelled)
{
	Out.Reset();
	OutError.Reset();
	if (bOutCancelled)
		*bOutCancelled = false;
	if (!Settings.bProtectWalkableClearance)
		return true;
	FHSWalkableSamples Built;
	const EBuildOutcome Outcome = BuildSamples(Built, Mesh, Settings, Token, OutError);
	if (Outcome == EBuildOutcome::Built)
	{
		Out = MoveTemp(Built);
		return true;
	}
	if (bOutCancelled)
		*bOutCancelled = Outcome == EBuildOutcome::Cancelled;
	return false;
}
