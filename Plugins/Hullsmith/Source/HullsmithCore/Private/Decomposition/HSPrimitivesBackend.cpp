#include "Decomposition/HSPrimitivesBackend.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "HSCollisionQA.h"
#include "HSMeshCleanup.h"
#include "HSPreparedShape.h"
#include "HSShapeFitting.h"

namespace
{
const TCHAR* CancelledText = TEXT("Primitive generation was cancelled or exceeded its time budget.");
const TCHAR* ProgressText = TEXT("Fitting primitive regions");

// Regions of this many triangles or fewer are never split.
constexpr int32 MaxUnsplittableTriangles = 7;
// A split is kept only when the worse half's deviation falls below this share of its parent's.
constexpr double RequiredSplitImprovement = 0.995;
// Samples of a candidate primitive measured against the region's convex.
constexpr int32 PrimitiveDeviationSamples = 128;
// Share of the progress range the splitting reports.
constexpr double SplitProgressRange = 0.9;
// A later primitive must be smaller than the accepted one by more than rounding, so that a capsule fitted to
// a sphere (a length of a few ulps, a volume an ulp below) does not win what is a tie.
constexpr double VolumeTieShare = 1e-9;

FHSQASettings MakeRegionQASettings(const FHSBackendRequest& Request)
{
	FHSQASettings QA;
	QA.SamplesPerShape = 64;
	QA.WalkableAngleDegrees = 45.0;
	QA.Tolerance = 1e-5;
	QA.bCheckOverlaps = false;
	QA.bMeasureSurfaceDistance = true;
	QA.Cancel = MakeCancelCallback(*Request.Token);
	return QA;
}

// The mean of a triangle's three corners.
FVector TriangleCentroid(const FHSTriangleMesh& Mesh, int32 TriangleIndex)
{
	const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
	return (Mesh.Vertices[Triangle.X] + Mesh.Vertices[Triangle.Y] + Mesh.Vertices[Triangle.Z]) / 3.0;
}

// Axis of the largest centroid extent: X when it is at least the others, else Y when at least Z, else Z.
int32 ChooseSplitAxis(const FHSTriangleMesh& Mesh, const TArray<int32>& TriangleIndices)
{
	FBox Bounds(ForceInit);
	for (const int32 TriangleIndex : TriangleIndices)
		Bounds += TriangleCentroid(Mesh, TriangleIndex);
	const FVector Extent = Bounds.GetSize();
	if (Extent.X >= Extent.Y && Extent.X >= Extent.Z)
		return 0;
	return Extent.Y >= Extent.Z ? 1 : 2;
}

}

FName FHSPrimitivesBackend::GetName() const
{
	return FName(TEXT("Primitives"));
}

FText FHSPrimitivesBackend::GetDisplayName() const
{
	return NSLOCTEXT("Hullsmith", "Primitives", "Primitive Decomposition");
}

FHSCollisionResult FHSPrimitivesBackend::Generate(const FHSBackendRequest& Request) const
{
	return GeneratePrimitiveDecomposition(Request);
}

bool FitPrimitiveRegion(const FHSBackendRequest& Request, FHSPrimitiveRegion& Region, FString& OutError)
{
	OutError.Reset();
	FHSTriangleMesh SubMesh;
	if (!ExtractTriangleSelection(*Request.Mesh, Region.TriangleIndices, SubMesh, OutError))
		return false;

	const FHSFitSettings Fit = MakeStandardFitSettings(Request.Settings->MaxVertices);
	const FHSCancelCallback Cancel = MakeCancelCallback(*Request.Token);
	FHSShape Convex;
	if (!FitShape(SubMesh.Vertices, EHSHullType::Convex, Fit, Convex, OutError, Cancel))
		return false;
	Region.Shape = Convex;

	// The smallest primitive that stays within the tolerance of the convex replaces it; on equal volumes the
	// one tried first stays.
	bool bHasPrimitive = false;
	double PrimitiveVolume = 0.0;
	for (const EHSHullType Kind : {EHSHullType::Box, EHSHullType::Sphere, EHSHullType::Capsule})
	{
		if (Request.Token->IsCancelledOrOverBudget())
		{
			OutError.Reset();
			return false;
		}
		FHSShape Candidate;
		FString IgnoredError;
		if (!FitShape(SubMesh.Vertices, Kind, Fit, Candidate, IgnoredError, Cancel))
			continue;
		const double Volume = ComputeShapeVolume(Candidate);
		const bool bSmaller = bHasPrimitive ? Volume < PrimitiveVolume * (1.0 - VolumeTieShare) : std::isfinite(Volume);
		if (!bSmaller || !(MaxSurfaceDeviation(Candidate, Convex, PrimitiveDeviationSamples) <= Request.Settings->PrimitiveTolerance))
			continue;
		Region.Shape = Candidate;
		PrimitiveVolume = Volume;
		bHasPrimitive = true;
	}

	const FHSQAReport Report = RunCollisionQA(SubMesh, TArray<FHSShape>{Region.Shape}, MakeRegionQASettings(Request));
	if (!Report.Error.IsEmpty())
	{
		OutError = Report.Error;
		return false;
	}
	Region.Deviation = Report.MaxDeviation;
	Region.bCanSplit = Region.TriangleIndices.Num() > MaxUnsplittableTriangles;
	return true;
}

FHSCollisionResult GeneratePrimitiveDecomposition(const FHSBackendRequest& Request)
{
	FHSCollisionResult Out;
	const FHSTriangleMesh& Mesh = *Request.Mesh;
	const FHSDecompositionSettings& Settings = *Request.Settings;
	const FHSCancellationToken& Token = *Request.Token;

	TArray<FHSPrimitiveRegion> Regions;
	FHSPrimitiveRegion& First = Regions.AddDefaulted_GetRef();
	First.TriangleIndices.SetNumUninitialized(Mesh.Triangles.Num());
	std::iota(First.TriangleIndices.begin(), First.TriangleIndices.end(), 0);
	FString FitError;
	if (!FitPrimitiveRegion(Request, First, FitError))
	{
		// A stop noticed between the first region's fits leaves no text of its own: the stop is the reason.
		Out.bCancelled = Token.IsCancelledOrOverBudget();
		Out.Error = Out.bCancelled ? FString(CancelledText) : FitError;
		return Out;
	}

	const double SplitThreshold = std::max(Settings.Threshold * FBox(Mesh.Vertices).GetSize().GetMax(), Settings.PrimitiveTolerance);
	while (Regions.Num() < Settings.MaxHulls)
	{
		if (Token.IsCancelledOrOverBudget())
			break;
		int32 Worst = -1;
		for (int32 Index = 0; Index < Regions.Num(); ++Index)
		{
			const FHSPrimitiveRegion& Region = Regions[Index];
			if (Region.bCanSplit && Region.Deviation > SplitThreshold && (Worst < 0 || Region.Deviation > Regions[Worst].Deviation))
				Worst = Index;
		}
		if (Worst < 0)
			break;

		const TArray<int32>& Indices = Regions[Worst].TriangleIndices;
		const int32 Axis = ChooseSplitAxis(Mesh, Indices);
		TArray<TPair<double, int32>> Keys;
		Keys.Reserve(Indices.Num());
		for (const int32 TriangleIndex : Indices)
			Keys.Add(TPair<double, int32>(TriangleCentroid(Mesh, TriangleIndex)[Axis], TriangleIndex));
		std::sort(Keys.begin(), Keys.end(), [](const TPair<double, int32>& A, const TPair<double, int32>& B) {
			return A.Key != B.Key ? A.Key < B.Key : A.Value < B.Value;
		});
		const int32 FirstCount = Keys.Num() / 2;
		FHSPrimitiveRegion Lower;
		FHSPrimitiveRegion Upper;
		for (int32 Index = 0; Index < Keys.Num(); ++Index)
			(Index < FirstCount ? Lower : Upper).TriangleIndices.Add(Keys[Index].Value);

		FString IgnoredError;
		const bool bLowerFitted = FitPrimitiveRegion(Request, Lower, IgnoredError);
		const bool bUpperFitted = bLowerFitted && FitPrimitiveRegion(Request, Upper, IgnoredError);
		if (bLowerFitted && bUpperFitted && std::max(Lower.Deviation, Upper.Deviation) < RequiredSplitImprovement * Regions[Worst].Deviation)
		{
			Regions[Worst] = MoveTemp(Lower);
			Regions.Add(MoveTemp(Upper));
			ReportRequestProgress(Request, SplitProgressRange / Settings.MaxHulls * Regions.Num(), ProgressText);
		}
		else
		{
			Regions[Worst].bCanSplit = false;
		}
	}

	if (Token.IsCancelledOrOverBudget())
	{
		Out.bCancelled = true;
		Out.Error = CancelledText;
		return Out;
	}
	for (FHSPrimitiveRegion& Region : Regions)
		Out.Shapes.Add(MoveTemp(Region.Shape));
	return Out;
}
