/*
 * Builds the demonstration's bowl as a closed triangle mesh and measures how far points lie from
 * the ideal curve of its inner surface. Both jobs share one profile: radius and height as
 * functions of an angle from the floor's centre to the top of the inner wall. BuildBowlMesh stacks
 * the rings given by RingRadiusAndHeight; MeasureInnerFacets sends each triangle's centroid
 * through BowlProfileDistance, which picks the nearest sample of a cached table and refines around
 * it.
 */
#include "HSDemoBowl.h"

#include <array>
#include <cmath>

namespace HSDemoBowl
{
namespace
{
// One step serves both around the axis and up the walls; a full turn closes evenly only with 360 /
// 7.5 = 48 directions.
constexpr double AngleStepDegrees = 7.5;
constexpr int32 OuterRings = 12; // rings 0 to 11
// The flat rim's two rings.
constexpr double RimOuterRadius = 154.5;
constexpr double RimInnerRadius = 147.5;
constexpr double RimTop = 104.0;
constexpr double OuterDepth = 100.0;

// The profile, sampled once: 513 points over t in [0, π/2], in single precision as the demonstration
// always measured with.
constexpr int32 ProfileSamples = 513;
constexpr int32 RefineSteps = 40;

FVector2D ProfilePoint(double T)
{
	return FVector2D(InnerRadius * std::sin(T), InnerFloor + InnerDepth * (1.0 - std::cos(T)));
}

const std::array<FVector2D, ProfileSamples>& ProfileTable()
{
	// Built once, thread-safely (a function-local static).
	static const std::array<FVector2D, ProfileSamples> Table = []
	{
		std::array<FVector2D, ProfileSamples> Made;
		// 512 steps of π/1024 reach π/2. BowlProfileDistance repeats this single-precision
		// product, so the ends of its search bracket fall exactly on samples.
		const float Step = float(UE_PI / 1024.0);
		for (int32 Index = 0; Index < ProfileSamples; ++Index)
			Made[Index] = ProfilePoint(double(float(Index) * Step));
		return Made;
	}();
	return Table;
}

double SquaredDistance(const FVector2D& A, const FVector2D& B)
{
	const double DX = A.X - B.X;
	const double DY = A.Y - B.Y;
	return DX * DX + DY * DY;
}

// The inner surface's height at a radial distance (the rim's height beyond the inner wall).
double SurfaceHeightAt(double Radial)
{
	// This keeps the root's argument above zero. Inside, r = R sin t gives cos t = sqrt(1 -
	// (r/R)²), so a ratio of 0.6 yields InnerFloor + 0.2 InnerDepth.
	if (Radial >= InnerRadius)
		return RimHeight;
	const double Ratio = Radial / InnerRadius;
	return InnerFloor + InnerDepth * (1.0 - std::sqrt(1.0 - Ratio * Ratio));
}
}

// Rings climb the outer wall, cross the flat rim and descend the inner wall. Ring 3 sits at 30°,
// so it has half of OuterRadius and a height of 13.4; the last ring stops 7.5° short of the inner
// centre.
FVector2D RingRadiusAndHeight(int32 Ring)
{
	if (Ring < OuterRings)
	{
		const double Theta = FMath::DegreesToRadians(AngleStepDegrees * (Ring + 1));
		return FVector2D(OuterRadius * std::sin(Theta), OuterDepth * (1.0 - std::cos(Theta)));
	}
	if (Ring == OuterRings)
		return FVector2D(RimOuterRadius, RimTop);
	if (Ring == OuterRings + 1)
		return FVector2D(RimInnerRadius, RimTop);
	const double Theta = FMath::DegreesToRadians(AngleStepDegrees * (NumRings - Ring));
	return FVector2D(InnerRadius * std::sin(Theta), InnerFloor + InnerDepth * (1.0 - std::cos(Theta)));
}

void BuildBowlMesh(UE::Geometry::FDynamicMesh3& OutMesh)
{
	using UE::Geometry::FIndex3i;
	UE::Geometry::FDynamicMesh3 Mesh;
	// The triangle arithmetic below depends on this order: vertex 0 is the outer bottom, ring r at
	// direction d is 1 + NumDirections * r + d, and the inner centre comes last.
	Mesh.AppendVertex(FVector3d(0, 0, 0));
	for (int32 Ring = 0; Ring < NumRings; ++Ring)
	{
		const FVector2D RadiusHeight = RingRadiusAndHeight(Ring);
		for (int32 Direction = 0; Direction < NumDirections; ++Direction)
		{
			const double Angle = FMath::DegreesToRadians(AngleStepDegrees * Direction);
			Mesh.AppendVertex(FVector3d(RadiusHeight.X * std::cos(Angle), RadiusHeight.X * std::sin(Angle), RadiusHeight.Y));
		}
	}
	const int32 InnerCentre = Mesh.AppendVertex(FVector3d(0, 0, InnerFloor));
	const int32 LastRingStart = 1 + NumDirections * (NumRings - 1);
	for (int32 D = 0; D < NumDirections; ++D)
	{
		const int32 E = (D + 1) % NumDirections;
		Mesh.AppendTriangle(FIndex3i(0, 1 + E, 1 + D));
		Mesh.AppendTriangle(FIndex3i(InnerCentre, LastRingStart + D, LastRingStart + E));
		for (int32 Ring = 0; Ring < NumRings - 1; ++Ring)
		{
			const int32 A = 1 + NumDirections * Ring + D;
			const int32 B = 1 + NumDirections * Ring + E;
			Mesh.AppendTriangle(FIndex3i(A, B, B + NumDirections));
			Mesh.AppendTriangle(FIndex3i(A, B + NumDirections, A + NumDirections));
		}
	}
	// The first triangle faces down out of the solid; had the winding come out inward, turn the whole mesh.
	const FIndex3i First = Mesh.GetTriangle(0);
	const FVector3d Normal = (Mesh.GetVertex(First.B) - Mesh.GetVertex(First.A)) ^ (Mesh.GetVertex(First.C) - Mesh.GetVertex(First.A));
	if (Normal.Z > 0)
	{
		// Vertices are copied in id order, so the old triangle indices stay valid while swapping
		// two corners flips each facing.
		UE::Geometry::FDynamicMesh3 Reversed;
		for (int32 Vertex = 0; Vertex < Mesh.VertexCount(); ++Vertex)
			Reversed.AppendVertex(Mesh.GetVertex(Vertex));
		for (int32 Triangle = 0; Triangle < Mesh.TriangleCount(); ++Triangle)
		{
			const FIndex3i T = Mesh.GetTriangle(Triangle);
			Reversed.AppendTriangle(FIndex3i(T.A, T.C, T.B));
		}
		Mesh = MoveTemp(Reversed);
	}
	OutMesh = MoveTemp(Mesh);
}

// The sign tells the side: zero or positive at or above the inner surface, negative below it.
double BowlProfileDistance(double Radial, double Height)
{
	const std::array<FVector2D, ProfileSamples>& Table = ProfileTable();
	const FVector2D Point(Radial, Height);
	int32 Nearest = 0;
	double NearestSquared = SquaredDistance(Table[0], Point);
	for (int32 Index = 1; Index < ProfileSamples; ++Index)
	{
		const double Squared = SquaredDistance(Table[Index], Point);
		if (Squared < NearestSquared)
		{
			NearestSquared = Squared;
			Nearest = Index;
		}
	}
	const float Step = float(UE_PI / 1024.0);
	// The search runs between the nearest sample's neighbours, clamped at the table's ends. Each
	// round drops a third, so 40 rounds shrink about 0.006 rad to under 1e-9.
	double Low = double(float(FMath::Max(Nearest - 1, 0)) * Step);
	double High = double(float(FMath::Min(Nearest + 1, ProfileSamples - 1)) * Step);
	for (int32 Step3 = 0; Step3 < RefineSteps; ++Step3)
	{
		const double M1 = Low + (High - Low) / 3.0;
		const double M2 = High - (High - Low) / 3.0;
		if (SquaredDistance(ProfilePoint(M1), Point) < SquaredDistance(ProfilePoint(M2), Point))
			High = M2;
		else
			Low = M1;
	}
	const double Distance = std::sqrt(SquaredDistance(ProfilePoint((Low + High) * 0.5), Point));
	return Height >= SurfaceHeightAt(Radial) ? Distance : -Distance;
}

FSurfaceStats MeasureInnerFacets(const UE::Geometry::FDynamicMesh3& Mesh)
{
	FSurfaceStats Stats;
	double Sum = 0;
	for (int32 Triangle = 0; Triangle < Mesh.MaxTriangleID(); ++Triangle)
	{
		if (!Mesh.IsTriangle(Triangle))
			continue;
		const UE::Geometry::FIndex3i T = Mesh.GetTriangle(Triangle);
		const FVector3d Centroid = (Mesh.GetVertex(T.A) + Mesh.GetVertex(T.B) + Mesh.GetVertex(T.C)) / 3.0;
		const double Distance = std::abs(BowlProfileDistance(std::sqrt(Centroid.X * Centroid.X + Centroid.Y * Centroid.Y), Centroid.Z));
		// Distance alone decides what counts as an inner facet; outer and rim triangles drop out
		// when their centroids lie too far from the curve.
		if (Distance < InnerFacetDistance)
		{
			++Stats.InnerFacets;
			Sum += Distance;
			Stats.MaxDistance = FMath::Max(Stats.MaxDistance, Distance);
		}
	}
	Stats.MeanDistance = Stats.InnerFacets > 0 ? Sum / Stats.InnerFacets : 0.0;
	return Stats;
}
}
