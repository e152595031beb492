/*
 * Samples the open space above a mesh's upward-facing triangles and tests collision shapes against
 * those samples. BuildWalkableSamples places candidate points at several heights, drops the
 * blocked or enclosed ones, and stores each survivor with the clearance a shape must leave around
 * it. BuildSortedIndex then orders the samples by X, and both shape queries use that order to scan
 * just the slice near a shape's bounds. Points and Clearances are parallel arrays from which
 * SortedOrder, SortedX and MaxClearance are derived, so the index must be rebuilt after they
 * change and before a query.
 */
#include "HSWalkableSamples.h"

#include <algorithm>
#include <cmath>

#include "DynamicMesh/DynamicMesh3.h"
#include "HSPreparedShape.h"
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
// Counts the first height too; the full height may be added after it, so a triangle gets at most
// 16 heights.
constexpr int32 MaxLoopHeights = 15;
// Polling may read the clock, so loops do it once per stride; the strides of 64 suit loops whose
// steps make costlier geometric queries.
constexpr int32 TrianglePollStride = 1024;
constexpr int32 SamplePollStride = 64;
// Inside test on the winding number of the closed solids.
constexpr double InsideWinding = 0.5;
// A shape closer to a sample than its clearance by no more than this does not intrude.
constexpr double IntrusionSlack = 1e-5;
constexpr int32 ScanPollStride = 64;

struct FBarycentricPattern
{
	double U, V, W;
};
// Each row sums to 1, which keeps the point inside the triangle: the centroid, then one point
// towards each corner.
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
	// Both sample limits are inclusive. Height must exceed Tolerance because a sample no farther
	// than Tolerance from a surface is dropped.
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
	// Sets the error text itself, so a caller that sees true just returns Cancelled.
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
		// A false from AnalyzeSourceSolids skips Stopped, so the text has to be set here as well.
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
		// Winding numbers separate inside from outside clearly just for closed surfaces, so open
		// pieces stay out of this mesh.
		if (Solid < 0 || !Solids.Closed[Solid])
			continue;
		const FIntVector& Corners = Copy.Triangles[Triangle];
		// FDynamicMesh3 refuses a third triangle on an edge; unshared vertices mean no edge is
		// shared, so none is refused for that.
		const int32 A = ClosedMesh.AppendVertex(Copy.Vertices[Corners.X]);
		const int32 B = ClosedMesh.AppendVertex(Copy.Vertices[Corners.Y]);
		const int32 C = ClosedMesh.AppendVertex(Copy.Vertices[Corners.Z]);
		ClosedMesh.AppendTriangle(A, B, C);
	}
	// Winding points at ClosedTree, which points at ClosedMesh; this declaration order destroys
	// them in the reverse, users first.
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
	const double SlopeLimit = std::cos(FMath::DegreesToRadians(Settings.WalkableSlopeDegrees));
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
	// Starts the ray just above its own triangle so that it does not hit it: 0.001 for a tolerance
	// of 1, 0.0005 for 0.002.
	const double RayLift = FMath::Min(0.25 * Tolerance, 0.001);
	const FVector Up(0, 0, 1);
	for (int64 Try = 0; Try < TryCount; ++Try)
	{
		if (Try % SamplePollStride == 0 && Stopped())
			return EBuildOutcome::Cancelled;
		// Spread evenly over (triangle, pattern, height), height varying fastest.
		const int64 Candidate = CandidateCount * Try / TryCount;
		// With 10 upward triangles, 5 heights and a budget of 64 there are 200 candidates. Try 10
		// picks candidate 31: height 1, then Rest 6, which is pattern 2 of triangle 1. Tries do
		// not exceed candidates, so no candidate is picked twice.
		const double Height = Heights[int32(Candidate % HeightCount)];
		const int64 Rest = Candidate / HeightCount;
		const FBarycentricPattern& Pattern = Patterns[Rest % 4];
		const int32 Triangle = Upward[int32(Rest / 4)];
		const FIntVector& Corners = Copy.Triangles[Triangle];
		const FVector Base = Copy.Vertices[Corners.X] * Pattern.U + Copy.Vertices[Corners.Y] * Pattern.V + Copy.Vertices[Corners.Z] * Pattern.W;
		const FVector Sample = Base + Up * Height;

		FVector Hit;
		int32 HitTriangle = -1;
		// A hit means another surface lies over the base point, so the sample is not in space open
		// from the floor up.
		if (Tree.RayCast(Base + Up * RayLift, Up, Hit, HitTriangle, Height))
			continue;
		// The absolute value makes the test independent of the sign convention. Winding is null
		// when the mesh has no closed solid.
		if (Winding && std::abs(Winding->FastWindingNumber(Sample)) > InsideWinding)
			continue;
		FVector Closest;
		int32 Nearest = -1;
		const double Distance = Tree.FindNearestTriangle(Sample, Closest, Nearest);
		// Steep floors can fail here too: on a 70 degree slope, a height of 2 tolerances is only
		// about 0.68 tolerances from the triangle's plane. The negated comparison also drops NaN.
		if (Nearest < 0 || !(Distance > Tolerance))
			continue;
		const int32 NearestSolid = Solids.TriangleSolid[Nearest];
		// A surface outside the closed solids has no inside for the winding test to find, so a
		// sample behind its nearest triangle is dropped instead.
		if ((NearestSolid < 0 || !Solids.Closed[NearestSolid]) && (Sample - Closest).Dot(TriangleUnitNormal(Copy, Nearest)) < 0.0)
			continue;
		Out.Points.Add(Sample);
		// With tolerance 1 and radius 10, a distance of 4 stores 3 and a distance of 25 stores 10.
		// The stored value is above 0 because Distance exceeds Tolerance.
		Out.Clearances.Add(FMath::Min(Distance - Tolerance, Radius));
	}

	Out.BuildSortedIndex();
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

void FHSWalkableSamples::BuildSortedIndex()
{
	const int32 Count = Points.Num();
	SortedOrder.SetNumUninitialized(Count);
	for (int32 Index = 0; Index < Count; ++Index)
		SortedOrder[Index] = Index;
	// Breaking ties by index gives one fixed order for equal X, which an unstable sort would not.
	SortedOrder.Sort([this](int32 A, int32 B) { return Points[A].X < Points[B].X || (Points[A].X == Points[B].X && A < B); });
	SortedX.SetNumUninitialized(Count);
	for (int32 Index = 0; Index < Count; ++Index)
		SortedX[Index] = Points[SortedOrder[Index]].X;
	// Must be the true maximum: queries widen their X range by it, and a smaller value would skip
	// samples a shape can reach.
	MaxClearance = 0.0;
	for (const double Clearance : Clearances)
		MaxClearance = FMath::Max(MaxClearance, Clearance);
}

namespace
{
// The slice [First, Last) of the x-sorted index that can reach the box: x within the box widened by the
// largest clearance.
void FindScanRange(const FHSWalkableSamples& Samples, const FBox& Bounds, int32& OutFirst, int32& OutLast)
{
	const double* Begin = Samples.SortedX.GetData();
	const double* End = Begin + Samples.SortedX.Num();
	// For a box from X 0 to 50 and a largest clearance of 10, the slice holds samples from -10 to
	// 60, both ends included.
	OutFirst = int32(std::lower_bound(Begin, End, Bounds.Min.X - Samples.MaxClearance) - Begin);
	OutLast = int32(std::upper_bound(Begin, End, Bounds.Max.X + Samples.MaxClearance) - Begin);
	OutLast = FMath::Max(OutFirst, OutLast);
}

bool IsWithinWidenedBox(const FBox& Bounds, const FVector& Point, double Clearance)
{
	// A cheap rejection using the sample's own clearance. Near the box's corners it lets through
	// points that are too far away, and the signed distance settles those.
	return Point.X >= Bounds.Min.X - Clearance && Point.X <= Bounds.Max.X + Clearance && Point.Y >= Bounds.Min.Y - Clearance &&
		   Point.Y <= Bounds.Max.Y + Clearance && Point.Z >= Bounds.Min.Z - Clearance && Point.Z <= Bounds.Max.Z + Clearance;
}
}

// False covers an intrusion, a shape that cannot be prepared and a stop alike; OutMessage tells
// them apart. With no samples it returns true before looking at the shape.
bool FHSWalkableSamples::CheckWalkableClearance(const FHSShape& Shape, const FHSCancellationToken& Token, FString& OutMessage) const
{
	OutMessage.Reset();
	if (Points.Num() == 0)
		return true;
	FHSPreparedShape Prepared;
	if (!PrepareShapeForQueries(Prepared, Shape, OutMessage))
		return false;
	const FBox Bounds = PreparedShapeBounds(Prepared);
	int32 First = 0, Last = 0;
	FindScanRange(*this, Bounds, First, Last);
	int32 Found = -1;
	double FoundDistance = 0.0;
	for (int32 Position = First; Position < Last; ++Position)
	{
		if ((Position - First) % ScanPollStride == 0 && Token.IsCancelledOrOverBudget())
		{
			OutMessage = CancelledText;
			return false;
		}
		// Positions follow X, not build order, so an earlier-built sample may still come after a
		// found one and the scan runs to the end of the slice.
		const int32 Sample = SortedOrder[Position];
		// The earliest-built intruded sample is the one reported.
		if (Found >= 0 && Sample > Found)
			continue;
		const double Clearance = Clearances[Sample];
		if (!IsWithinWidenedBox(Bounds, Points[Sample], Clearance))
			continue;
		const double Distance = PreparedShapeSignedDistance(Prepared, Points[Sample]);
		// The distance is negative inside the shape: with clearance 3, a distance of 1 intrudes by
		// 2 and a distance of -2 by 5.
		if (Distance + IntrusionSlack < Clearance)
		{
			Found = Sample;
			FoundDistance = Distance;
		}
	}
	if (Found < 0)
		return true;
	OutMessage = FString::Printf(
		TEXT("Collision intrudes %.4f cm into sampled walkable clearance at %s. Increase the hull/vertex budget or reduce decomposition tolerance."),
		Clearances[Found] - FoundDistance, *Points[Found].ToCompactString());
	return false;
}

// Counts every intruded sample instead of reporting one. Returns -1 when the shape cannot be
// prepared, leaving the depth at 0; without a token it runs to the end.
int32 FHSWalkableSamples::MeasureWalkableIntrusion(const FHSShape& Shape, double* OutMaxDepth) const
{
	if (OutMaxDepth)
		*OutMaxDepth = 0.0;
	if (Points.Num() == 0)
		return 0;
	FHSPreparedShape Prepared;
	FString Error;
	if (!PrepareShapeForQueries(Prepared, Shape, Error))
		return -1;
	const FBox Bounds = PreparedShapeBounds(Prepared);
	int32 First = 0, Last = 0;
	FindScanRange(*this, Bounds, First, Last);
	int32 Count = 0;
	double Deepest = 0.0;
	for (int32 Position = First; Position < Last; ++Position)
	{
		const int32 Sample = SortedOrder[Position];
		const double Clearance = Clearances[Sample];
		if (!IsWithinWidenedBox(Bounds, Points[Sample], Clearance))
			continue;
		const double Depth = Clearance - PreparedShapeSignedDistance(Prepared, Points[Sample]);
		if (Depth > IntrusionSlack)
		{
			++Count;
			Deepest = FMath::Max(Deepest, Depth);
		}
	}
	if (OutMaxDepth)
		*OutMaxDepth = Deepest;
	return Count;
}

// Heights rise from near the floor to Height. Tolerance 1, Height 180 and Radius 10 give 2, then
// 11 to 171 in steps of 20, then 180.
TArray<double> ComputeWalkableSampleHeights(double Tolerance, double Height, double Radius)
{
	TArray<double> Heights;
	Heights.Add(FMath::Min(2.0 * Tolerance, Height));
	const double Step = FMath::Max(2.0 * Radius, 2.0 * Tolerance);
	// Tolerance + Radius is the lowest height at which a sample can have the full clearance of
	// Radius. Steps of 2 * Radius then make neighbouring full clearances touch: 1 to 21, then 21
	// to 41.
	for (double Next = FMath::Max(Tolerance + Radius, 4.0 * Tolerance); Next < Height; Next += Step)
	{
		Heights.Add(Next);
		if (Heights.Num() == MaxLoopHeights)
			break;
	}
	// Height is already present when 2 * Tolerance reaches it: tolerance 1 and height 1.5 give the
	// single height 1.5.
	if (!Heights.Contains(Height))
		Heights.Add(Height);
	return Heights;
}

// With protection off, this succeeds with an empty set, which every shape passes, and the mesh is
// not validated.
bool BuildWalkableSamples(FHSWalkableSamples& Out, const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings,
						  const FHSCancellationToken& Token, FString& OutError, bool* bOutCancelled)
{
	Out.Reset();
	OutError.Reset();
	if (bOutCancelled)
		*bOutCancelled = false;
	if (!Settings.bProtectWalkableClearance)
		return true;
	// Building into a separate set leaves Out empty after a failure or a stop, not partly filled.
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
