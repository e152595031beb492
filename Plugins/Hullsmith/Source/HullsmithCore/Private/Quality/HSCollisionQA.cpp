// The collision quality check: vertex distances, overlaps, volumes, costs and the exposed collision surface
// measured against the source mesh.
#include "HSCollisionQA.h"

#include <cmath>

#include "HSTriangleTree.h"

namespace
{
constexpr double NearZero = static_cast<double>(1.0e-4f);

// Convex and cylinder shapes pay per vertex on top of the base cost of 1, so a hull with 16
// vertices costs 1 + 0.125 * 16 = 3, while a box, sphere or capsule costs 1.
double ShapeCost(const FHSShape& Shape)
{
	if (Shape.Type == EHSHullType::Convex || Shape.Type == EHSHullType::Cylinder)
		return 1.0 + 0.125 * Shape.Vertices.Num();
	return 1.0;
}
}

// An early return hands back whatever was measured so far with Error set, so callers must test
// Error before they read the numbers.
FHSQAReport RunCollisionQA(const FHSTriangleMesh& Mesh, const TArray<FHSShape>& Shapes, const FHSQASettings& Settings)
{
	FHSQAReport Report;
	auto Poll = [&]()
	{
		if (Settings.Cancel && Settings.Cancel())
		{
			Report.bCancelled = true;
			Report.Error = TEXT("Cancelled");
			return true;
		}
		return false;
	};
	if (Poll())
		return Report;
	FString MeshError;
	if (!Mesh.Validate(MeshError))
	{
		Report.Error = MeshError;
		return Report;
	}
	if (Shapes.Num() == 0 || Settings.SamplesPerShape < 1 || !std::isfinite(Settings.WalkableAngleDegrees) ||
		!std::isfinite(Settings.Tolerance) || Settings.Tolerance < 0.0)
	{
		Report.Error = TEXT("QA requires collision shapes and valid sampling settings.");
		return Report;
	}

	TArray<FHSPreparedShape> Prepared;
	Prepared.SetNum(Shapes.Num());
	// One shape that cannot be prepared fails the whole check, so Prepared, ShapeVolumes and
	// ShapeCosts keep the same indices as Shapes in a completed report.
	for (int32 I = 0; I < Shapes.Num(); ++I)
	{
		if (Poll())
			return Report;
		FString Error;
		if (!PrepareShapeForQueries(Prepared[I], Shapes[I], Error))
		{
			Report.Error = Error;
			return Report;
		}
		const double Cost = ShapeCost(Shapes[I]);
		Report.ShapeVolumes.Add(PreparedShapeVolume(Prepared[I]));
		Report.ShapeCosts.Add(Cost);
		Report.TotalCost += Cost;
	}

	double VertexTotal = 0.0;
	Report.VertexDistances.Reserve(Mesh.Vertices.Num());
	for (const FVector& V : Mesh.Vertices)
	{
		if (Poll())
			return Report;
		double Nearest = std::numeric_limits<double>::max();
		// The distances are signed, so a vertex inside one shape ends up negative however far it
		// lies from the others.
		for (const FHSPreparedShape& Shape : Prepared)
			Nearest = std::fmin(Nearest, PreparedShapeSignedDistance(Shape, V));
		Report.VertexDistances.Add(Nearest);
		Report.MaxAbsVertexDistance = std::fmax(Report.MaxAbsVertexDistance, std::fabs(Nearest));
		Report.MaxVertexDistance = std::fmax(Report.MaxVertexDistance, Nearest);
		VertexTotal += std::fabs(Nearest);
	}

	if (Settings.bCheckOverlaps)
		for (int32 I = 0; I < Prepared.Num(); ++I)
			for (int32 J = I + 1; J < Prepared.Num(); ++J)
			{
				if (Poll())
					return Report;
				if (PreparedShapesOverlap(Prepared[I], Prepared[J], Settings.Tolerance))
					Report.OverlappingPairs.Add(FIntPoint(I, J));
			}

	FHSTriangleTree Tree;
	bool bHaveTree = false;
	if (Settings.bMeasureSurfaceDistance)
	{
		FString TreeError;
		if (!Tree.Build(Mesh, TreeError))
		{
			Report.Error = TreeError;
			return Report;
		}
		bHaveTree = true;
	}

	// A normal counts as walkable when its Z reaches this cosine: a limit of 60 degrees gives 0.5.
	// The clamp keeps the cosine from going negative, which would admit downward-facing surfaces.
	const double CosWalkable = std::cos(FMath::DegreesToRadians(FMath::Clamp(Settings.WalkableAngleDegrees, 0.0, 90.0)));
	double SurfaceTotal = 0.0;
	int64 SurfaceCount = 0;
	TArray<FVector> Points, Normals;
	for (int32 S = 0; S < Prepared.Num(); ++S)
	{
		if (Poll())
			return Report;
		SamplePreparedShapeSurface(Prepared[S], Settings.SamplesPerShape, Points, &Normals);
		const FVector Size = PreparedShapeBounds(Prepared[S]).GetSize();
		// The probe step follows the largest extent of the shape, so 200 units give 2e-5, and
		// stays between 1e-7 and 0.001.
		const double Eps = FMath::Clamp(1e-7 * std::fmax(Size.X, std::fmax(Size.Y, Size.Z)), 1e-7, 0.001);
		for (int32 K = 0; K < Points.Num(); ++K)
		{
			if (Poll())
				return Report;
			const FVector& P = Points[K];
			const FVector& N = Normals[K];
			const FVector Probe = P + N * Eps;
			bool bCovered = false;
			// A sample is hidden when it, or the probe just outside it, lies inside another shape.
			// The probe catches boxes that touch face to face: the sample is at distance 0 from
			// the neighbour, but the probe is Eps deep and passes the quarter-Eps margin.
			for (int32 O = 0; O < Prepared.Num() && !bCovered; ++O)
				bCovered = O != S && (PreparedShapeSignedDistance(Prepared[O], P) < -0.25 * Eps ||
									  PreparedShapeSignedDistance(Prepared[O], Probe) < -0.25 * Eps);
			if (bCovered)
				continue;
			// Hull vertices and box corners are sampled with a zero normal, so they have no slope
			// to judge but still count towards the surface distance.
			const bool bHasNormal = std::fabs(N.X) > NearZero || std::fabs(N.Y) > NearZero || std::fabs(N.Z) > NearZero;
			if (bHasNormal && N.Z >= CosWalkable)
			{
				Report.WalkablePoints.Add(P);
				Report.WalkableNormals.Add(N);
			}
			if (bHaveTree)
			{
				FVector Closest;
				int32 Triangle = -1;
				const double Distance = Tree.FindNearestTriangle(P, Closest, Triangle);
				Report.MaxSurfaceDistance = std::fmax(Report.MaxSurfaceDistance, Distance);
				SurfaceTotal += Distance;
				++SurfaceCount;
			}
		}
	}

	Report.MaxDeviation = std::fmax(Report.MaxSurfaceDistance, Report.MaxAbsVertexDistance);
	const double VertexMean = VertexTotal / Mesh.Vertices.Num();
	// Both means weigh the same however many samples each has: a surface mean of 2 and a vertex
	// mean of 4 give 3.
	Report.MeanDeviation = SurfaceCount > 0 ? (SurfaceTotal / SurfaceCount + VertexMean) / 2.0 : VertexMean;
	return Report;
}
