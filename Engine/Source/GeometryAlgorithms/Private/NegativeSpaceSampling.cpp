// Sampling of protected free-space spheres around a source.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ConvexDecomposition3.h"
#include "ConvexGeometryHelpers.h"
#include "MeshAdapter.h"
#include "Templates/SharedPointer.h"

namespace UE::Geometry
{
namespace
{
constexpr double Pi = 3.14159265358979323846;

// Triangles stored as loose corner positions with no shared vertices, which is enough for the
// brute-force queries below.
struct FTriangleSoup
{
	TArray<FVector> Corners; // three per triangle
	FBox Bounds;
};

// A closed surface gives about 1 or -1 inside, depending on its winding, and about 0 outside.
// Callers compare the magnitude. The cost is one visit to each triangle per query.
double SoupWindingNumber(const FTriangleSoup& Soup, const FVector& P)
{
	// Sum of the solid angles the triangles subtend at P.
	double Sum = 0.0;
	for (int32 Corner = 0; Corner + 2 < Soup.Corners.Num(); Corner += 3)
	{
		const FVector A = Soup.Corners[Corner] - P;
		const FVector B = Soup.Corners[Corner + 1] - P;
		const FVector C = Soup.Corners[Corner + 2] - P;
		const double LA = A.Size(), LB = B.Size(), LC = C.Size();
		const double Numerator = A | (B ^ C);
		const double Denominator = LA * LB * LC + (A | B) * LC + (A | C) * LB + (B | C) * LA;
		// The numerator over the denominator is the tangent of half the solid angle. atan2 keeps
		// the right quadrant when the denominator is negative, as happens when P is close to a
		// large triangle.
		Sum += 2.0 * std::atan2(Numerator, Denominator);
	}
	// A full sphere of directions is 4 pi, so dividing by it turns the summed angle into a number
	// of turns around P.
	return Sum / (4.0 * Pi);
}

double SoupDistance(const FTriangleSoup& Soup, const FVector& P)
{
	// Squared distances are compared and one root is taken at the end. An empty soup returns the
	// largest double.
	double Best = std::numeric_limits<double>::max();
	for (int32 Corner = 0; Corner + 2 < Soup.Corners.Num(); Corner += 3)
		Best = std::min(Best, ConvexGeometry::PointTriangleDistanceSquared(
								  P, Soup.Corners[Corner], Soup.Corners[Corner + 1], Soup.Corners[Corner + 2]));
	return Soup.Corners.Num() > 0 ? std::sqrt(Best) : std::numeric_limits<double>::max();
}

FNegativeSpaceSource MakeSoupSource(TSharedPtr<FTriangleSoup> Soup)
{
	FNegativeSpaceSource Source;
	Source.Bounds = Soup->Bounds;
	// Both callables hold the shared pointer, so the soup lives as long as either callable or a
	// copy of it does.
	Source.WindingNumber = [Soup](const FVector& P) { return SoupWindingNumber(*Soup, P); };
	Source.DistanceToSurface = [Soup](const FVector& P) { return SoupDistance(*Soup, P); };
	return Source;
}

// A possible sphere: its radius already has the sample tolerance taken off.
struct FCandidate
{
	FVector Center;
	double Radius;
};

// Lays a regular grid over the box and keeps the cell centres that lie in free space with enough
// clearance. A source without a valid box or with an unbound callable yields no candidates.
TArray<FCandidate> GridCandidates(const FNegativeSpaceSource& Source, const FNegativeSpaceSampleSettings& Settings,
	bool bAllowSamplesOutsideBounds)
{
	TArray<FCandidate> Candidates;
	if (!Source.Bounds.IsValid || !Source.WindingNumber || !Source.DistanceToSurface)
		return Candidates;
	FBox Box = Source.Bounds;
	// A point this far beyond the box is at least MinRadius plus the tolerance away from the
	// surface, so the margin makes room for spheres of the smallest size. Negative settings count
	// as 0.
	if (bAllowSamplesOutsideBounds)
		Box = Box.ExpandBy(std::max(Settings.MinRadius, 0.0) + std::max(Settings.SampleTolerance, 0.0));
	const FVector Size = Box.GetSize();
	const double Longest = std::max({Size.X, Size.Y, Size.Z});
	// The negated comparison also rejects NaN, which a plain test for zero or less would let
	// through.
	if (!(Longest > 0.0) || !std::isfinite(Longest))
		return Candidates;
	// The clamp prevents a division by zero in Cell and limits the grid to 64 × 64 × 64 winding
	// and distance queries.
	const int32 PerAxis = std::clamp(Settings.CandidatesPerAxis, 1, 64);
	// Cells are sized from the longest axis. A 30 × 30 × 10 box with 12 per axis gets cells of 2.5
	// and counts of 12, 12 and 4. An axis of zero size still gets one cell.
	const double Cell = Longest / PerAxis;
	int32 Counts[3];
	for (int32 Axis = 0; Axis < 3; ++Axis)
		Counts[Axis] = std::clamp(static_cast<int32>(std::ceil(Size[Axis] / Cell)), 1, PerAxis);
	for (int32 I = 0; I < Counts[0]; ++I)
		for (int32 J = 0; J < Counts[1]; ++J)
			for (int32 K = 0; K < Counts[2]; ++K)
			{
				const FVector Center(Box.Min.X + Size.X * ((I + 0.5) / Counts[0]), Box.Min.Y + Size.Y * ((J + 0.5) / Counts[1]),
					Box.Min.Z + Size.Z * ((K + 0.5) / Counts[2]));
				// The absolute value lets inward-wound surfaces serve too. This test comes first
				// so that no distance is computed for centres inside the solid.
				if (std::abs(Source.WindingNumber(Center)) >= 0.5)
					continue;
				const double Radius = Source.DistanceToSurface(Center) - Settings.SampleTolerance;
				// A radius must be positive even when MinRadius is zero or negative. The negated
				// comparison also drops NaN.
				if (!(Radius > 0.0) || Radius < Settings.MinRadius || !std::isfinite(Radius))
					continue;
				Candidates.Add({Center, Radius});
			}
	return Candidates;
}
}

// Copies the corner positions out of the mesh, so the source does not depend on the mesh
// afterwards. Vertices that no triangle uses do not widen the box.
FNegativeSpaceSource MakeNegativeSpaceSource(const FDynamicMesh3& Mesh)
{
	TSharedPtr<FTriangleSoup> Soup = MakeShared<FTriangleSoup>();
	for (int32 TriangleID : Mesh.TriangleIndicesItr())
	{
		const FIndex3i Triangle = Mesh.GetTriangle(TriangleID);
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const FVector Position = Mesh.GetVertex(Triangle[Corner]);
			Soup->Corners.Add(Position);
			Soup->Bounds += Position;
		}
	}
	return MakeSoupSource(Soup);
}

namespace
{
// The parts' surface gathered into two arrays with the trees over them; held together so the trees' pointers stay
// valid for as long as the source's callables live.
struct FPartSurface
{
	TArray<FVector> Positions;
	TArray<FIndex3i> Triangles;
	// The adapter points at the two arrays, Spatial at the adapter and Winding at Spatial, so the
	// members must stay together at one address.
	TIndexMeshArrayAdapter<FVector, FIndex3i> Adapter;
	TMeshAABBTree3<TIndexMeshArrayAdapter<FVector, FIndex3i>> Spatial;
	TFastWindingTree<TIndexMeshArrayAdapter<FVector, FIndex3i>> Winding;
};
}

FNegativeSpaceSource MakeNegativeSpaceSourceFromParts(const TArray<FConvexPart>& Parts)
{
	TSharedPtr<FPartSurface> Surface = MakeShared<FPartSurface>();
	for (const FConvexPart& Part : Parts)
	{
		// Triangle ids are local to their part and are shifted by the vertices already gathered.
		// With 8 vertices in place, (0, 1, 2) becomes (8, 9, 10).
		const int32 Base = Surface->Positions.Num();
		Surface->Positions.Append(Part.Vertices);
		for (const FIndex3i& Triangle : Part.Triangles)
			Surface->Triangles.Add(FIndex3i(Base + Triangle.A, Base + Triangle.B, Base + Triangle.C));
	}
	FNegativeSpaceSource Source;
	// Parts made from hulls carry no surface triangles. The source then keeps unbound callables,
	// which the sampler checks for before calling them.
	if (Surface->Triangles.Num() == 0)
		return Source;
	// The arrays are complete before the adapter and trees are set up over them, and each tree is
	// set after the structure it reads.
	Surface->Adapter = TIndexMeshArrayAdapter<FVector, FIndex3i>(&Surface->Positions, &Surface->Triangles);
	Surface->Spatial.SetMesh(&Surface->Adapter, true);
	Surface->Winding.SetTree(&Surface->Spatial, true);
	// The box is grown from triangle corners rather than from all positions, so gap vertices in a
	// part do not enlarge it.
	for (const FIndex3i& Triangle : Surface->Triangles)
		for (int32 Corner = 0; Corner < 3; ++Corner)
			Source.Bounds += Surface->Positions[Triangle[Corner]];
	Source.WindingNumber = [Surface](const FVector& P) { return Surface->Winding.FastWindingNumber(P); };
	Source.DistanceToSurface = [Surface](const FVector& P) {
		double DistanceSquared = 0.0;
		// A negative triangle id means nothing was found, and the largest double is reported in
		// place of a distance.
		return Surface->Spatial.FindNearestTriangle(P, DistanceSquared) >= 0 ? std::sqrt(DistanceSquared) : std::numeric_limits<double>::max();
	};
	return Source;
}

// Required points come first in the result, in the order given, so callers can find them by index.
// The free-space spheres follow in the order they were chosen.
FSphereCovering SampleNegativeSpace(const FNegativeSpaceSource& Source, const FNegativeSpaceSampleSettings& Settings,
	const TArray<FVector>& RequiredPoints, bool bAllowSamplesOutsideBounds)
{
	FSphereCovering Spheres;
	for (const FVector& Point : RequiredPoints)
	{
		// The radius stays 0 when the source cannot measure distance or the point is closer to the
		// surface than the tolerance.
		double Radius = 0.0;
		if (Source.DistanceToSurface)
		{
			const double Distance = Source.DistanceToSurface(Point);
			if (std::isfinite(Distance))
				Radius = std::max(Distance - Settings.SampleTolerance, 0.0);
		}
		Spheres.Add(Point, Radius);
	}

	const TArray<FCandidate> Candidates = GridCandidates(Source, Settings, bAllowSamplesOutsideBounds);
	// Farthest-point choice: the largest sphere first (when nothing is chosen yet), then always the candidate
	// farthest from every chosen centre; a candidate whose centre a chosen sphere covers is never taken.
	TArray<double> NearestSquared;
	TArray<uint8> Covered;
	// NearestSquared holds each candidate's squared distance to the closest chosen centre, updated
	// after each choice, so a round needs one pass over the candidates and no pass over the chosen
	// spheres.
	NearestSquared.Init(std::numeric_limits<double>::max(), Candidates.Num());
	Covered.Init(0, Candidates.Num());
	auto Account = [&](const FVector& Center, double Radius) {
		for (int32 Index = 0; Index < Candidates.Num(); ++Index)
		{
			const double DistanceSquared = (Candidates[Index].Center - Center).SizeSquared();
			NearestSquared[Index] = std::min(NearestSquared[Index], DistanceSquared);
			// The strict comparison leaves a centre exactly on a sphere's boundary available, and
			// a required point of radius 0 covers nothing.
			if (DistanceSquared < Radius * Radius)
				Covered[Index] = 1;
		}
	};
	// Accounting for the required spheres first makes the free ones spread away from them and
	// keeps their centres out of them.
	for (int32 Index = 0; Index < Spheres.Num(); ++Index)
		Account(Spheres.Centers[Index], Spheres.Radii[Index]);

	const int32 Target = std::max(Settings.TargetNumSamples, 0);
	for (int32 Chosen = 0; Chosen < Target; ++Chosen)
	{
		int32 Best = -1;
		for (int32 Index = 0; Index < Candidates.Num(); ++Index)
		{
			if (Covered[Index])
				continue;
			// The first uncovered candidate opens the round. Later ones must be strictly better,
			// so ties go to the lower grid index and repeated runs give the same spheres.
			if (Best < 0)
			{
				Best = Index;
				continue;
			}
			const bool bBetter = Spheres.Num() == 0 ? Candidates[Index].Radius > Candidates[Best].Radius
													: NearestSquared[Index] > NearestSquared[Best];
			if (bBetter)
				Best = Index;
		}
		// Every candidate is covered or taken, so fewer than the target number are returned.
		if (Best < 0)
			break;
		Spheres.Add(Candidates[Best].Center, Candidates[Best].Radius);
		Covered[Best] = 1;
		Account(Candidates[Best].Center, Candidates[Best].Radius);
	}
	return Spheres;
}
}
