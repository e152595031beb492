/*
 * Turns a triangle mesh into convex point sets with the engine's convex decomposition. Generate
 * checks for cancellation and bad input, then sends requests with walkable samples to the
 * refinement and all others to GenerateNativeDecomposition. That path converts the mesh,
 * optionally samples protected free space, splits until the error or hull limit is met, merges any
 * surplus and reads each part back as a shape. Cancellation is polled between these steps, and a
 * stopped request returns a cancelled result without partial shapes.
 */
#include "Decomposition/HSNativeBackend.h"

#include <algorithm>
#include <cmath>

#include "HSCancellation.h"
#include "HSWalkableSamples.h"

using UE::Geometry::FConvexDecomposition3;
using UE::Geometry::FDynamicMesh3;
using UE::Geometry::FIndex3i;
using UE::Geometry::FNegativeSpaceSampleSettings;

namespace
{
// Free-space spheres sampled for protection.
constexpr int32 NativeNegativeSpaceSamples = 200;
// The smallest sampling tolerance taken from the primitive tolerance.
constexpr double MinNegativeSpaceTolerance = 0.01;
// The split loop's reports fill the first four fifths.
constexpr double NativeSplitProgressScale = 0.8;

const TCHAR* const ManifoldText = TEXT("Native decomposition requires manifold triangle connectivity.");

bool IsStopped(const FHSBackendRequest& Request)
{
	// A request without a token can never be stopped.
	return Request.Token != nullptr && Request.Token->IsCancelledOrOverBudget();
}

}

FName FHSNativeBackend::GetName() const
{
	return FName(TEXT("Native"));
}

FText FHSNativeBackend::GetDisplayName() const
{
	return NSLOCTEXT("Hullsmith", "Native", "Native Unreal");
}

FHSCollisionResult FHSNativeBackend::Generate(const FHSBackendRequest& Request) const
{
	// This comes before the input checks, so a stopped request reports cancellation even when its
	// mesh or settings are missing.
	if (IsStopped(Request))
		return MakeCancelledResult();
	if (Request.Mesh == nullptr || Request.Settings == nullptr)
	{
		FHSCollisionResult Result;
		Result.Error = TEXT("Input and settings are required.");
		return Result;
	}
	// The driver hands over a validated mesh; a direct caller's non-finite or out-of-range data stops here.
	FHSCollisionResult Invalid;
	if (!Request.Mesh->Validate(Invalid.Error))
		return Invalid;
	if (Request.WalkableSamples != nullptr && Request.WalkableSamples->Num() > 0)
		return GenerateNativeWalkableRefinement(Request, *Request.WalkableSamples);
	return GenerateNativeDecomposition(Request);
}

bool ConvertToDynamicMesh(const FHSTriangleMesh& Mesh, double VolumeTolerance, FDynamicMesh3& DynamicMesh, FString& OutError)
{
	// The caller's mesh may hold an earlier conversion: ids must start from 0.
	DynamicMesh.Clear();
	for (const FVector& Vertex : Mesh.Vertices)
		DynamicMesh.AppendVertex(Vertex);
	// A mesh without triangles counts as converted: the result holds its vertices only.
	if (Mesh.Triangles.Num() == 0)
		return true;

	FBox Box(ForceInit);
	for (const FVector& Vertex : Mesh.Vertices)
		Box += Vertex;
	const FVector Centre = Box.GetCenter();
	// Measuring from the box centre keeps the products small for a mesh far from the origin, which
	// limits rounding error. A corner with an invalid index becomes the zero vector, so its
	// triangle adds nothing to the volume.
	auto Corner = [&](int32 Index) { return Index >= 0 && Index < Mesh.Vertices.Num() ? Mesh.Vertices[Index] - Centre : FVector(0, 0, 0); };
	// Each triangle adds the triple product of its corners, six times the signed volume of its
	// tetrahedron with the centre. With a tolerance of 0, a flat mesh whose sum is exactly 0 keeps
	// its winding; with a positive tolerance it is reversed.
	double SixVolume = 0.0;
	for (const FIntVector& Triangle : Mesh.Triangles)
		SixVolume += Corner(Triangle.X) | (Corner(Triangle.Y) ^ Corner(Triangle.Z));

	// The engine takes the winding opposite to the one that encloses positive volume.
	const bool bReverse = SixVolume > -VolumeTolerance;
	for (const FIntVector& Triangle : Mesh.Triangles)
	{
		const int32 Added = bReverse ? DynamicMesh.AppendTriangle(Triangle.X, Triangle.Z, Triangle.Y, 0)
									 : DynamicMesh.AppendTriangle(Triangle.X, Triangle.Y, Triangle.Z, 0);
		// A negative id means the engine refused the triangle, for example because an edge would
		// get a third triangle. DynamicMesh is then left partly filled and must not be used.
		if (Added < 0)
		{
			OutError = ManifoldText;
			return false;
		}
	}
	return true;
}

FNegativeSpaceSampleSettings MakeNegativeSpaceSettings(const FHSDecompositionSettings& Settings)
{
	FNegativeSpaceSampleSettings NegativeSpace;
	NegativeSpace.TargetNumSamples = NativeNegativeSpaceSamples;
	// Walkable clearance takes precedence and its tolerance is used as given. Otherwise a
	// PrimitiveTolerance of 0.002 is raised to 0.01, 0.5 stays 0.5, and NaN is caught first
	// because a maximum with NaN depends on the argument order.
	if (Settings.bProtectWalkableClearance)
		NegativeSpace.SampleTolerance = Settings.WalkableClearanceTolerance;
	else
		NegativeSpace.SampleTolerance = std::isnan(Settings.PrimitiveTolerance) ? MinNegativeSpaceTolerance
																				 : FMath::Max(Settings.PrimitiveTolerance, MinNegativeSpaceTolerance);
	NegativeSpace.MinRadius = Settings.NegativeSpaceRadius;
	return NegativeSpace;
}

bool GetNativePartPoints(const FConvexDecomposition3& Decomposition, int32 PartIndex, TArray<FVector>& OutPoints)
{
	OutPoints.Reset();
	// Any index may come in: one outside the parts has no points.
	if (PartIndex < 0 || PartIndex >= Decomposition.NumHulls())
		return false;
	TArray<int32> Ids;
	for (const FIndex3i& Triangle : Decomposition.GetTriangles(PartIndex))
	{
		Ids.Add(Triangle.A);
		Ids.Add(Triangle.B);
		Ids.Add(Triangle.C);
	}
	if (Ids.Num() > 0)
	{
		// Neighbouring triangles share corners, and std::unique drops only adjacent repeats, so
		// the sort must come first. Triangles (0,1,2) and (0,2,3) give 0,0,1,2,2,3 and then
		// 0,1,2,3.
		std::sort(Ids.begin(), Ids.end());
		Ids.SetNum(static_cast<int32>(std::unique(Ids.begin(), Ids.end()) - Ids.begin()));
	}
	else
	{
		Ids = Decomposition.GetLiveVertexIDs(PartIndex);
	}
	// The decomposition keeps its vertices in a space of its own; this transform takes them back
	// to the source's.
	const FTransform& Transform = Decomposition.ResultTransform;
	for (int32 Id : Ids)
		OutPoints.Add(Transform.TransformPosition(Decomposition.GetVertex(PartIndex, Id)));
	return OutPoints.Num() > 0;
}

FHSCollisionResult GenerateNativeDecomposition(const FHSBackendRequest& Request)
{
	const FHSTriangleMesh& Mesh = *Request.Mesh;
	const FHSDecompositionSettings& Settings = *Request.Settings;
	FHSCollisionResult Result;

	FDynamicMesh3 DynamicMesh;
	if (!ConvertToDynamicMesh(Mesh, 0.0, DynamicMesh, Result.Error))
		return Result;
	if (IsStopped(Request))
		return MakeCancelledResult();

	FConvexDecomposition3 Decomposition;
	Decomposition.InitializeFromMesh(DynamicMesh, true);
	// Either setting turns protection on, and the same flag is passed to every split, so the
	// spheres must be sampled before the loop starts.
	const bool bNegativeSpace = Settings.bProtectNegativeSpace || Settings.bProtectWalkableClearance;
	if (bNegativeSpace)
		Decomposition.InitializeNegativeSpace(MakeNegativeSpaceSettings(Settings), TArray<FVector>());

	FBox Box(ForceInit);
	for (const FVector& Vertex : Mesh.Vertices)
		Box += Vertex;
	// Threshold is a fraction of the longest box side: 0.05 on a mesh 200 units long allows an
	// error of 10.
	const double Tolerance = Box.GetSize().GetMax() * Settings.Threshold;

	while (Decomposition.NumHulls() < Settings.MaxHulls)
	{
		if (IsStopped(Request))
			return MakeCancelledResult();
		// With 4 of 16 hulls this reports 0.2. The loop condition guarantees that MaxHulls is
		// above 0 here, so the division is defined.
		ReportRequestProgress(Request, Decomposition.NumHulls() * NativeSplitProgressScale / Settings.MaxHulls, TEXT("Splitting convex elements"));
		const int32 Added = Decomposition.SplitWorst(false, Tolerance, bNegativeSpace, -1.0);
		// A split that adds nothing must end the loop, since the hull count would otherwise stay
		// below MaxHulls forever.
		if (Added == 0 || Decomposition.NumHulls() >= Settings.MaxHulls)
			break;
	}
	// The loop only stops once the limit is reached, so a split that adds several hulls at once
	// can pass it. This merge brings the count down.
	if (Decomposition.NumHulls() > Settings.MaxHulls)
		Decomposition.MergeBest(Settings.MaxHulls, 0.0, 0.0, true, true, Settings.MaxHulls, nullptr, nullptr);

	int32 EmptyParts = 0;
	for (int32 PartIndex = 0; PartIndex < Decomposition.NumHulls(); ++PartIndex)
	{
		FHSShape Shape;
		if (GetNativePartPoints(Decomposition, PartIndex, Shape.Vertices))
			Result.Shapes.Add(MoveTemp(Shape));
		else
			++EmptyParts;
	}
	// Empty parts are only noted, and the remaining shapes stay valid. The result becomes an error
	// only when no part gave points.
	if (EmptyParts > 0)
		Result.Notes.Add(FString::Printf(TEXT("Native decomposition produced %d empty partitions; they contained no source geometry."), EmptyParts));
	if (Result.Shapes.Num() == 0)
		Result.Error = TEXT("Native decomposition did not produce any convex elements.");
	return Result;
}
