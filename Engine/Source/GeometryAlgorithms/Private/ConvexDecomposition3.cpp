/*
 * Breaks a triangle mesh into convex hulls by repeated axis-aligned cuts, then joins hulls again
 * where that adds the least volume. Filling the part list from a mesh or from hulls comes first
 * and discards earlier parts, protected spheres and proximity; sampling spheres and setting up
 * proximity are optional steps after it. Splitting tries a set of planes on a part and keeps the
 * one with the fewest sphere overlaps, then the smallest total hull volume. Merging prices pairs
 * of parts and joins the cheapest permitted pair until the target count is reached. Parts are
 * tracked by id, because their indices shift as others are removed.
 */
#include "ConvexDecomposition3.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <array>
#include <utility>

#include "ConvexGeometryHelpers.h"
#include "Containers/Map.h"
#include "MeshAdapter.h"

namespace UE::Geometry
{
namespace
{
// Cut positions tried per axis, as fractions of the part's box.
constexpr int32 CutFractions = 8;
// Protected spheres whose box faces are offered as extra cut positions for an overlapping part.
constexpr int32 MaxSpheresForCuts = 4;
// Samples spread over a hull's surface when measuring a part (about this many).
constexpr double HullSurfaceSamples = 512.0;
// Parts with more triangles than this measure their distances through a tree.
constexpr int32 TreeTriangleCount = 64;

// Puts the smaller id in the high half, so both directions of an edge share one key: (7, 3) and
// (3, 7) both give 3 << 32 | 7. Interpolation therefore starts from the same end whichever
// triangle named the edge, and neighbours get an identical cut point.
uint64 EdgeKey(int32 A, int32 B)
{
	const uint32 Low = static_cast<uint32>(std::min(A, B));
	const uint32 High = static_cast<uint32>(std::max(A, B));
	return (static_cast<uint64>(Low) << 32) | High;
}

// Triangles index into Points. A point set without a solid hull keeps its points but has no
// triangles and zero volume, and HullDistanceSquared uses that to choose its method.
struct FHull
{
	TArray<FVector> Points;
	TArray<FIndex3i> Triangles;
	double Volume = 0.0;
};

FHull MakeHull(TArray<FVector> Points)
{
	FHull Hull;
	Hull.Points = MoveTemp(Points);
	FConvexHull3d Solver;
	if (Hull.Points.Num() >= 4 && Solver.Solve(Hull.Points))
	{
		Hull.Triangles = Solver.GetTriangles();
		Hull.Volume = ConvexGeometry::SolidHullVolume(Hull.Points, Hull.Triangles);
	}
	return Hull;
}

// Returns -1 when there are no points, so callers must test the sign before taking a root or
// comparing with a radius.
double HullDistanceSquared(const FHull& Hull, const FVector& P)
{
	if (Hull.Points.Num() == 0)
		return -1.0;
	if (Hull.Triangles.Num() > 0)
		return ConvexGeometry::SolidHullDistanceSquared(Hull.Points, Hull.Triangles, P);
	return ConvexHullDistanceSquared(Hull.Points, P);
}

// Points where the plane (Axis, Position) crosses an edge; the coordinate on the axis is set exactly.
FVector CutPoint(const FVector& A, const FVector& B, int32 Axis, double Position)
{
	// The ends must lie strictly on opposite sides, which CutEdge checks first; the divisor is
	// then non-zero and T falls between 0 and 1. With A at 1, B at 5 and the plane at 2, DA is -1,
	// DB is 3 and T is 0.25.
	const double DA = A[Axis] - Position;
	const double DB = B[Axis] - Position;
	const double T = DA / (DA - DB);
	FVector Point = A + (B - A) * T;
	// Interpolation can round to slightly off the plane. CapLoopsOnPlane finds cut vertices with
	// an exact comparison and would miss them without this assignment.
	Point[Axis] = Position;
	return Point;
}

// The cut point of the edge Key (vertex ids in its high and low 32 bits) when the plane strictly separates its
// ends; an end on the plane cuts nothing.
bool CutEdge(const TArray<FVector>& Vertices, uint64 Key, int32 Axis, double Position, FVector& OutPoint)
{
	const int32 A = static_cast<int32>(Key >> 32);
	const int32 B = static_cast<int32>(Key & 0xffffffffu);
	const double DA = Vertices[A][Axis] - Position;
	const double DB = Vertices[B][Axis] - Position;
	if (!((DA < 0.0 && DB > 0.0) || (DA > 0.0 && DB < 0.0)))
		return false;
	OutPoint = CutPoint(Vertices[A], Vertices[B], Axis, Position);
	return true;
}

// The split error and concavity of a part: hull surface samples measured against the part's triangles and cuts.
void MeasurePart(FConvexPart& Part)
{
	// These zeros stay as the result for a part with no triangles or no solid hull. With a
	// tolerance of zero or more, SplitWorst then picks such a part only if it overlaps a protected
	// sphere.
	Part.SplitError = 0.0;
	Part.Concavity = 0.0;
	if (Part.Triangles.Num() == 0 || Part.HullTriangles.Num() == 0)
		return;
	double TotalArea = 0.0;
	for (const FIndex3i& HullTriangle : Part.HullTriangles)
		TotalArea += 0.5 * ((Part.Vertices[HullTriangle.B] - Part.Vertices[HullTriangle.A]) ^
								(Part.Vertices[HullTriangle.C] - Part.Vertices[HullTriangle.A])).Size();
	// The negated comparison also returns when the area is NaN, before it is used as a divisor
	// below.
	if (!(TotalArea > 0.0))
		return;
	// Large parts answer nearest-triangle queries from a tree; small ones by visiting every triangle.
	const TIndexMeshArrayAdapter<FVector, FIndex3i> Adapter(&Part.Vertices, &Part.Triangles);
	// The tree refers to the adapter, which points at this part's arrays, so those arrays must not
	// change while samples are being measured.
	TMeshAABBTree3<TIndexMeshArrayAdapter<FVector, FIndex3i>> Spatial;
	const bool bUseTree = Part.Triangles.Num() > TreeTriangleCount;
	if (bUseTree)
		Spatial.SetMesh(&Adapter, true);
	auto DistanceToPart = [&](const FVector& Sample) {
		double Best = std::numeric_limits<double>::max();
		// Cut planes count as surface of the part. A hull sample lying on one gets distance zero,
		// so the opening left by a cut does not read as a concavity.
		for (const FPlane& Cut : Part.Cuts)
			Best = std::min(Best, std::abs(Cut.PlaneDot(Sample)));
		if (bUseTree)
		{
			double NearestSquared = 0.0;
			// The distance to the nearest cut limits the search. A negative result means no
			// triangle was found within it, so Best is already the answer.
			if (Spatial.FindNearestTriangle(Sample, NearestSquared, IMeshSpatial::FQueryOptions(Best)) >= 0)
				return std::min(Best, std::sqrt(NearestSquared));
			return Best;
		}
		// Without cuts Best is the largest double and its square overflows to infinity, which
		// still loses to the first finite triangle distance.
		double BestSquared = Best * Best;
		for (const FIndex3i& Triangle : Part.Triangles)
		{
			BestSquared = std::min(BestSquared, ConvexGeometry::PointTriangleDistanceSquared(
													Sample, Part.Vertices[Triangle.A], Part.Vertices[Triangle.B], Part.Vertices[Triangle.C]));
			if (BestSquared == 0.0)
				break;
		}
		return std::sqrt(BestSquared);
	};
	for (const FIndex3i& HullTriangle : Part.HullTriangles)
	{
		const FVector& A = Part.Vertices[HullTriangle.A];
		const FVector& B = Part.Vertices[HullTriangle.B];
		const FVector& C = Part.Vertices[HullTriangle.C];
		const double Area = 0.5 * ((B - A) ^ (C - A)).Size();
		if (!(Area > 0.0))
			continue;
		// The centroids of a k-by-k subdivision, k growing with the triangle's share of the hull's area.
		const int32 K = std::clamp(static_cast<int32>(std::lround(std::sqrt(HullSurfaceSamples * Area / TotalArea))), 1, 64);
		// The subdivision yields K * K cells of equal area. A face holding half of the hull's area
		// gets K = sqrt(512 * 0.5) = 16, so 256 samples, while a tiny face still gets one.
		const double SampleArea = Area / (static_cast<double>(K) * K);
		auto Measure = [&](double U, double V) {
			const double Distance = DistanceToPart(A + (B - A) * U + (C - A) * V);
			// Concavity is the deepest sample, while SplitError is depth summed over area. A dent
			// of area 100 and depth 1 adds about 100, more than one of area 4 and depth 10 with
			// about 40, so the two can rank parts differently.
			Part.Concavity = std::max(Part.Concavity, Distance);
			Part.SplitError += SampleArea * Distance;
		};
		// The first sample of each step is the centroid of an upright cell, the second that of the
		// inverted cell beside it, which the last cell of a row lacks. K = 2 gives three upright
		// and one inverted cell, four samples in all.
		for (int32 I = 0; I < K; ++I)
			for (int32 J = 0; I + J < K; ++J)
			{
				Measure((I + 1.0 / 3.0) / K, (J + 1.0 / 3.0) / K);
				if (I + J + 1 < K)
					Measure((I + 2.0 / 3.0) / K, (J + 2.0 / 3.0) / K);
			}
	}
}

// Ear clipping of one polygon (vertex ids) projected onto the plane of the other two axes; triangles keep the
// polygon's order. A polygon that has no ear left (folded by rounding) is finished as a fan.
void EarClip(const FConvexPart& Part, TArray<int32> Polygon, int32 Axis, TArray<FIndex3i>& OutTriangles)
{
	// Taking the other two axes in cyclic order keeps the projection's orientation the same for
	// each choice of Axis. The polygon lies in a plane of constant Axis, so dropping that
	// coordinate loses no shape.
	const int32 U = (Axis + 1) % 3;
	const int32 V = (Axis + 2) % 3;
	auto Cross = [&](int32 O, int32 A, int32 B) {
		const FVector& PO = Part.Vertices[O];
		const FVector& PA = Part.Vertices[A];
		const FVector& PB = Part.Vertices[B];
		return (PA[U] - PO[U]) * (PB[V] - PO[V]) - (PA[V] - PO[V]) * (PB[U] - PO[U]);
	};
	// The fan sum is twice the signed area. Only its sign is used, so that the tests below work
	// for either winding.
	double Area = 0.0;
	for (int32 I = 0; I < Polygon.Num(); ++I)
		Area += Cross(Polygon[0], Polygon[I], Polygon[(I + 1) % Polygon.Num()]);
	const double Sign = Area >= 0.0 ? 1.0 : -1.0;
	while (Polygon.Num() > 3)
	{
		const int32 N = Polygon.Num();
		int32 Ear = -1;
		for (int32 I = 0; I < N && Ear < 0; ++I)
		{
			const int32 A = Polygon[(I + N - 1) % N], B = Polygon[I], C = Polygon[(I + 1) % N];
			// A reflex or straight corner cannot be an ear; clipping it would add a triangle that
			// lies outside the polygon or has no area.
			if (!(Cross(A, B, C) * Sign > 0.0))
				continue;
			bool bEmpty = true;
			for (int32 J = 0; J < N && bEmpty; ++J)
			{
				const int32 P = Polygon[J];
				if (P == A || P == B || P == C)
					continue;
				// A vertex on the ear's border blocks it just as one inside does. The ear's own
				// corners are skipped by id, not by position.
				bEmpty = !(Cross(A, B, P) * Sign >= 0.0 && Cross(B, C, P) * Sign >= 0.0 && Cross(C, A, P) * Sign >= 0.0);
			}
			if (bEmpty)
				Ear = I;
		}
		if (Ear < 0)
			break;
		OutTriangles.Add(FIndex3i(Polygon[(Ear + N - 1) % N], Polygon[Ear], Polygon[(Ear + 1) % N]));
		Polygon.RemoveAt(Ear);
	}
	// Normally three vertices are left and this adds the last triangle.
	for (int32 I = 1; I + 1 < Polygon.Num(); ++I)
		OutTriangles.Add(FIndex3i(Polygon[0], Polygon[I], Polygon[I + 1]));
}

// Closes the loops of open edges that lie in the cut plane, so a later cut of the side meets its cap and the
// side's hull keeps the corners the cap holds.
void CapLoopsOnPlane(FConvexPart& Part, int32 Axis, double Position)
{
	// An edge is open when no triangle runs along it in the opposite direction, which is why the
	// edges are stored with their direction.
	std::set<std::pair<int32, int32>> Directed;
	for (const FIndex3i& Triangle : Part.Triangles)
		for (int32 Corner = 0; Corner < 3; ++Corner)
			Directed.insert({Triangle[Corner], Triangle[(Corner + 1) % 3]});
	// Maps a vertex to the ends of the open edges leaving it. It holds a list because several
	// loops can touch at one vertex.
	std::map<int32, TArray<int32>> Next;
	for (const auto& [A, B] : Directed)
		if (!Directed.count({B, A}) && Part.Vertices[A][Axis] == Position && Part.Vertices[B][Axis] == Position)
			Next[A].Add(B);
	// Each walk uses up at least one edge, so this ends even if the edges do not form loops. A
	// chain that runs out before returning to its start is dropped without a cap.
	while (!Next.empty())
	{
		const int32 Start = Next.begin()->first;
		TArray<int32> Loop;
		int32 Current = Start;
		bool bClosed = false;
		while (true)
		{
			Loop.Add(Current);
			auto Found = Next.find(Current);
			if (Found == Next.end())
				break;
			const int32 Following = Found->second.Pop();
			if (Found->second.Num() == 0)
				Next.erase(Found);
			if (Following == Start)
			{
				bClosed = true;
				break;
			}
			Current = Following;
		}
		if (!bClosed || Loop.Num() < 3)
			continue;
		// The cap runs against its loop's edges.
		TArray<int32> Polygon;
		// Reversing the loop gives each open edge a partner in the opposite direction. The surface
		// keeps a consistent winding, and those edges no longer count as open when a child is cut
		// again.
		for (int32 I = Loop.Num() - 1; I >= 0; --I)
			Polygon.Add(Loop[I]);
		// EarClip reads only the part's vertices, so it can append to the triangle list of the
		// same part.
		EarClip(Part, Polygon, Axis, Part.Triangles);
	}
}

struct FCutChoice
{
	int32 Axis = -1;
	double Position = 0.0;
	int32 Overlaps = 0;
	double Volume = 0.0;
};
}

// An id is a position in Vertices, and ids come out ascending. Slots that are not live are skipped
// but keep their place, so triangles can go on using the original ids.
TArray<int32> FConvexPart::GetLiveVertexIDs() const
{
	TArray<int32> IDs;
	for (int32 ID = 0; ID < Vertices.Num(); ++ID)
		if (VertexLive[ID])
			IDs.Add(ID);
	return IDs;
}

TArray<FVector> FConvexPart::GetLivePositions() const
{
	TArray<FVector> Positions;
	for (int32 ID = 0; ID < Vertices.Num(); ++ID)
		if (VertexLive[ID])
			Positions.Add(Vertices[ID]);
	return Positions;
}

// Grows both arrays together, since each vertex id is looked up in both, and returns the new id.
int32 FConvexPart::AppendVertex(const FVector& Position)
{
	Vertices.Add(Position);
	VertexLive.Add(1);
	return Vertices.Num() - 1;
}

// Rebuilds everything derived from the live vertices. It has to run again after vertices change
// and before MeasurePart or the sphere tests, which read the hull and the bounds. When no solid
// hull exists, the triangle and plane lists are empty and the volume is zero, but the bounds are
// still set.
void FConvexPart::ComputeHull()
{
	const TArray<int32> IDs = GetLiveVertexIDs();
	TArray<FVector> Positions;
	Positions.Reserve(IDs.Num());
	for (int32 ID : IDs)
		Positions.Add(Vertices[ID]);
	FHull Hull = MakeHull(Positions);
	HullTriangles.Reset();
	HullPlanes.Reset();
	for (const FIndex3i& Triangle : Hull.Triangles)
	{
		// The solver numbers the packed positions, so its corners are mapped back to vertex ids.
		// With live ids 0, 2, 5 and 6, solver corner 2 becomes vertex 5.
		const FIndex3i Mapped(IDs[Triangle.A], IDs[Triangle.B], IDs[Triangle.C]);
		HullTriangles.Add(Mapped);
		HullPlanes.Add(FPlane(Vertices[Mapped.A], Vertices[Mapped.B], Vertices[Mapped.C]));
	}
	HullVolume = Hull.Volume;
	Bounds = FBox(Positions);
}

double FConvexPart::HullDistanceSquared(const FVector& Point) const
{
	if (HullTriangles.Num() > 0)
		return ConvexGeometry::SolidHullDistanceSquared(Vertices, HullTriangles, Point);
	// Reached when the part has no solid hull, for example with fewer than four live vertices; the
	// distance is then taken from the bare points.
	return ConvexHullDistanceSquared(GetLivePositions(), Point);
}

// A sphere that merely touches the hull does not count, nor does one of radius zero.
// OutDistanceSquared is written only when the result is true.
bool FConvexPart::SphereIntersects(const FVector& Center, double Radius, double* OutDistanceSquared) const
{
	const double DistanceSquared = HullDistanceSquared(Center);
	if (DistanceSquared < 0.0)
		return false;
	if (!(std::sqrt(DistanceSquared) < Radius))
		return false;
	if (OutDistanceSquared)
		*OutDistanceSquared = DistanceSquared;
	return true;
}

void FConvexDecomposition3::InitializeFromMesh(const FDynamicMesh3& Mesh, bool bMergeEdges)
{
	Decomposition.Reset();
	NegativeSpace.Reset();
	bHasProximity = false;
	NextPartId = 0;
	FConvexPart Part;
	// The arrays span the mesh's whole id range, with unused ids left not live. Mesh triangles can
	// then be copied without renumbering.
	Part.Vertices.Init(FVector(0, 0, 0), Mesh.MaxVertexID());
	Part.VertexLive.Init(0, Mesh.MaxVertexID());
	for (int32 VertexID : Mesh.VertexIndicesItr())
	{
		Part.Vertices[VertexID] = Mesh.GetVertex(VertexID);
		Part.VertexLive[VertexID] = 1;
	}
	for (int32 TriangleID : Mesh.TriangleIndicesItr())
		Part.Triangles.Add(Mesh.GetTriangle(TriangleID));
	Part.Id = NextPartId++;
	Part.ComputeHull();
	Part.Volume = Part.HullVolume;
	MeasurePart(Part);
	Decomposition.Add(MoveTemp(Part));
}

void FConvexDecomposition3::InitializeFromHulls(int32 NumHulls, TFunction<double(int32)> GetHullVolume,
	TFunction<int32(int32)> GetHullNumVertices, TFunction<FVector(int32, int32)> GetHullVertex)
{
	Decomposition.Reset();
	NegativeSpace.Reset();
	bHasProximity = false;
	NextPartId = 0;
	for (int32 HullIndex = 0; HullIndex < NumHulls; ++HullIndex)
	{
		FConvexPart Part;
		const int32 Count = std::max(GetHullNumVertices(HullIndex), 0);
		for (int32 Vertex = 0; Vertex < Count; ++Vertex)
			Part.AppendVertex(GetHullVertex(HullIndex, Vertex));
		Part.Id = NextPartId++;
		Part.ComputeHull();
		// The caller's volume is stored apart from the computed HullVolume, and RunMerges
		// subtracts this one when it prices a merge.
		Part.Volume = GetHullVolume(HullIndex);
		// Nothing of the source surface is known: such a part is never split.
		Part.bFailedToSplit = true;
		Decomposition.Add(MoveTemp(Part));
	}
}

// Samples spheres around the current parts, so the part list has to be filled first. The flags of
// existing parts are refreshed here because SplitWorst reads them without recomputing. The result
// tells whether the parts had valid bounds, not whether spheres were found.
bool FConvexDecomposition3::InitializeNegativeSpace(const FNegativeSpaceSampleSettings& Settings, const TArray<FVector>& RequiredPoints)
{
	const FNegativeSpaceSource Source = MakeNegativeSpaceSourceFromParts(Decomposition);
	NegativeSpace = SampleNegativeSpace(Source, Settings, RequiredPoints, false);
	for (FConvexPart& Part : Decomposition)
		UpdateNegativeSpaceOverlap(Part);
	return Source.Bounds.IsValid != 0;
}

void FConvexDecomposition3::UpdateNegativeSpaceOverlap(FConvexPart& Part) const
{
	Part.bOverlapsNegativeSpace = false;
	if (Part.GetLiveVertexIDs().Num() == 0)
		return;
	for (int32 Index = 0; Index < NegativeSpace.Num(); ++Index)
	{
		const double Radius = NegativeSpace.Radii[Index];
		// The box distance is a cheap rejection: the hull lies inside the box, so a sphere that
		// misses the box cannot reach the hull.
		if (!(Radius > 0.0) || !(Part.Bounds.ComputeSquaredDistanceToPoint(NegativeSpace.Centers[Index]) < Radius * Radius))
			continue;
		if (Part.SphereIntersects(NegativeSpace.Centers[Index], Radius))
		{
			Part.bOverlapsNegativeSpace = true;
			return;
		}
	}
}

// Splits candidates in order of need and returns how many parts were added. Without bCanSplitAll
// it goes down the list until one split succeeds. Halves made here are not candidates until the
// next call.
int32 FConvexDecomposition3::SplitWorst(bool bCanSplitAll, double ErrorTolerance, bool bPreferNegativeSpace, double MinSplitSize)
{
	TArray<int32> Candidates;
	for (int32 Index = 0; Index < Decomposition.Num(); ++Index)
	{
		const FConvexPart& Part = Decomposition[Index];
		if (Part.bFailedToSplit)
			continue;
		// An overlap admits a part even when its concavity is within tolerance, but the size limit
		// below still applies.
		const bool bOverlap = bPreferNegativeSpace && Part.bOverlapsNegativeSpace;
		if (!bOverlap && !(Part.Concavity > ErrorTolerance))
			continue;
		if (MinSplitSize > 0.0 && Part.Bounds.GetSize().GetMax() < MinSplitSize)
			continue;
		Candidates.Add(Index);
	}
	std::stable_sort(Candidates.begin(), Candidates.end(), [&](int32 A, int32 B) {
		const bool bOverlapA = bPreferNegativeSpace && Decomposition[A].bOverlapsNegativeSpace;
		const bool bOverlapB = bPreferNegativeSpace && Decomposition[B].bOverlapsNegativeSpace;
		if (bOverlapA != bOverlapB)
			return bOverlapA;
		if (Decomposition[A].SplitError != Decomposition[B].SplitError)
			return Decomposition[A].SplitError > Decomposition[B].SplitError;
		// Equal errors fall back to the index, so the order is the same from run to run.
		return A < B;
	});
	int32 Added = 0;
	for (int32 Index : Candidates)
	{
		// Splitting appends: the indices of earlier candidates stay valid.
		if (TrySplitPart(Index))
		{
			++Added;
			if (!bCanSplitAll)
				break;
		}
		else
		{
			// Remembered so that later calls do not repeat the costly search on a part that has no
			// usable cut.
			Decomposition[Index].bFailedToSplit = true;
		}
	}
	return Added;
}

// Builds both hulls for each candidate plane, then cuts the triangles once with the winner. On
// failure the part is left as it was. On success the half above the plane takes over the part's
// index and the half below is appended. Part refers into Decomposition, so it must not be read
// once that array changes.
bool FConvexDecomposition3::TrySplitPart(int32 PartIndex)
{
	const FConvexPart& Part = Decomposition[PartIndex];
	if (Part.Triangles.Num() < 2 || !Part.Bounds.IsValid)
		return false;

	// Vertices the part's triangles use, ascending.
	TArray<int32> Used;
	{
		// The halves receive only vertices that triangles use, so the trial hulls are built from
		// that same set.
		TArray<uint8> Seen;
		Seen.Init(0, Part.Vertices.Num());
		for (const FIndex3i& Triangle : Part.Triangles)
			for (int32 Corner = 0; Corner < 3; ++Corner)
				Seen[Triangle[Corner]] = 1;
		for (int32 ID = 0; ID < Seen.Num(); ++ID)
			if (Seen[ID])
				Used.Add(ID);
	}
	TArray<uint64> Edges;
	for (const FIndex3i& Triangle : Part.Triangles)
		for (int32 Corner = 0; Corner < 3; ++Corner)
			Edges.Add(EdgeKey(Triangle[Corner], Triangle[(Corner + 1) % 3]));
	// Triangles sharing an edge add its key more than once; sorting and removing repeats leaves
	// one entry, so each edge is cut once.
	std::sort(Edges.begin(), Edges.end());
	Edges.SetNum(static_cast<int32>(std::unique(Edges.begin(), Edges.end()) - Edges.begin()));

	// Candidate cuts: fractions of the box on each axis, and the box faces of spheres reaching into the hull.
	TArray<std::pair<int32, double>> Cuts;
	const FVector Min = Part.Bounds.Min;
	const FVector Size = Part.Bounds.GetSize();
	// Seven inner positions per axis: a box from 0 to 16 is tried at 2, 4 and so on up to 14. An
	// axis without extent has nothing to separate and is skipped.
	for (int32 Axis = 0; Axis < 3; ++Axis)
		for (int32 Step = 1; Step < CutFractions; ++Step)
			if (Size[Axis] > 0.0)
				Cuts.Add({Axis, Min[Axis] + Size[Axis] * (static_cast<double>(Step) / CutFractions)});
	const bool bOverlapping = Part.bOverlapsNegativeSpace && NegativeSpace.Num() > 0;
	if (bOverlapping)
	{
		int32 Taken = 0;
		for (int32 Sphere = 0; Sphere < NegativeSpace.Num() && Taken < MaxSpheresForCuts; ++Sphere)
		{
			const FVector& Center = NegativeSpace.Centers[Sphere];
			const double Radius = NegativeSpace.Radii[Sphere];
			if (!(Radius > 0.0) || !Part.SphereIntersects(Center, Radius))
				continue;
			++Taken;
			// Planes at the near face, centre and far face of the sphere's box are offered if they
			// fall strictly inside the part's bounds. Four spheres add at most 36 candidates.
			for (int32 Axis = 0; Axis < 3; ++Axis)
				for (double Position : {Center[Axis] - Radius, Center[Axis], Center[Axis] + Radius})
					if (Position > Part.Bounds.Min[Axis] && Position < Part.Bounds.Max[Axis])
						Cuts.Add({Axis, Position});
		}
	}

	// Tests against all spheres, not only those that supplied cuts. A sphere reaching into both
	// halves is counted once for each, so a plane that frees a half from it scores better.
	auto CountOverlaps = [&](const FHull& Hull) {
		int32 Count = 0;
		if (Hull.Points.Num() == 0)
			return Count;
		const FBox Box(Hull.Points);
		for (int32 Sphere = 0; Sphere < NegativeSpace.Num(); ++Sphere)
		{
			const double Radius = NegativeSpace.Radii[Sphere];
			if (!(Radius > 0.0) || !(Box.ComputeSquaredDistanceToPoint(NegativeSpace.Centers[Sphere]) < Radius * Radius))
				continue;
			const double DistanceSquared = HullDistanceSquared(Hull, NegativeSpace.Centers[Sphere]);
			if (DistanceSquared >= 0.0 && std::sqrt(DistanceSquared) < Radius)
				++Count;
		}
		return Count;
	};

	FCutChoice Best;
	for (const auto& [Axis, Position] : Cuts)
	{
		TArray<FVector> Above, Below;
		for (int32 ID : Used)
		{
			const double D = Part.Vertices[ID][Axis] - Position;
			if (D >= 0.0)
				Above.Add(Part.Vertices[ID]);
			if (D <= 0.0)
				Below.Add(Part.Vertices[ID]);
		}
		// Vertices on the plane went into both lists, so non-empty lists prove nothing. A useful
		// cut needs a vertex strictly on each side; otherwise one half would be flat.
		bool bAnyAbove = false, bAnyBelow = false;
		for (int32 ID : Used)
		{
			const double D = Part.Vertices[ID][Axis] - Position;
			bAnyAbove |= D > 0.0;
			bAnyBelow |= D < 0.0;
		}
		if (!bAnyAbove || !bAnyBelow)
			continue;
		for (uint64 Key : Edges)
		{
			FVector Point;
			if (CutEdge(Part.Vertices, Key, Axis, Position, Point))
			{
				Above.Add(Point);
				Below.Add(Point);
			}
		}
		const FHull HullAbove = MakeHull(MoveTemp(Above));
		const FHull HullBelow = MakeHull(MoveTemp(Below));
		FCutChoice Choice;
		Choice.Axis = Axis;
		Choice.Position = Position;
		Choice.Volume = HullAbove.Volume + HullBelow.Volume;
		Choice.Overlaps = bOverlapping ? CountOverlaps(HullAbove) + CountOverlaps(HullBelow) : 0;
		// Fewer overlaps win whatever the volume; volume decides between equal counts, and a full
		// tie keeps the earlier candidate. Less hull volume means the halves enclose less empty
		// space.
		if (Best.Axis < 0 || Choice.Overlaps < Best.Overlaps || (Choice.Overlaps == Best.Overlaps && Choice.Volume < Best.Volume))
			Best = Choice;
	}
	if (Best.Axis < 0)
		return false;

	// Cut every triangle by the chosen plane; new vertices on crossing edges are shared by both sides.
	const int32 Axis = Best.Axis;
	const double Position = Best.Position;
	// Positions are stored by edge key, so the triangles on both sides of an edge look up the same
	// cut vertex and no crack opens.
	std::map<uint64, FVector> CutVertices;
	for (uint64 Key : Edges)
	{
		FVector Point;
		if (CutEdge(Part.Vertices, Key, Axis, Position, Point))
			CutVertices.emplace(Key, Point);
	}
	// A side vertex is (parent id, edge key): parent ids for original vertices, keys for cut ones.
	struct FSideCorner
	{
		bool bCut;
		uint64 Key;
	};
	TArray<std::array<FSideCorner, 3>> SideTriangles[2];
	for (const FIndex3i& Triangle : Part.Triangles)
	{
		double D[3];
		for (int32 Corner = 0; Corner < 3; ++Corner)
			D[Corner] = Part.Vertices[Triangle[Corner]][Axis] - Position;
		const bool bHasAbove = D[0] > 0.0 || D[1] > 0.0 || D[2] > 0.0;
		const bool bHasBelow = D[0] < 0.0 || D[1] < 0.0 || D[2] < 0.0;
		if (!bHasBelow || !bHasAbove)
		{
			// Wholly on one side (a triangle in the plane goes above).
			const int32 Side = bHasBelow ? 1 : 0;
			SideTriangles[Side].Add({FSideCorner{false, static_cast<uint64>(Triangle.A)}, FSideCorner{false, static_cast<uint64>(Triangle.B)},
				FSideCorner{false, static_cast<uint64>(Triangle.C)}});
			continue;
		}
		// Clip the triangle into its part above and below, keeping the winding.
		TArray<FSideCorner> Polygons[2];
		// Walks the corners in order, giving each side its own corners plus the crossings. With
		// distances 1, -1 and 2, the upper polygon is corner 0, two crossings and corner 2, while
		// the lower one is crossing, corner 1, crossing. A corner on the plane goes to both.
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 Next = (Corner + 1) % 3;
			const FSideCorner Here{false, static_cast<uint64>(Triangle[Corner])};
			if (D[Corner] >= 0.0)
				Polygons[0].Add(Here);
			if (D[Corner] <= 0.0)
				Polygons[1].Add(Here);
			if ((D[Corner] < 0.0 && D[Next] > 0.0) || (D[Corner] > 0.0 && D[Next] < 0.0))
			{
				const FSideCorner Crossing{true, EdgeKey(Triangle[Corner], Triangle[Next])};
				Polygons[0].Add(Crossing);
				Polygons[1].Add(Crossing);
			}
		}
		// A clipped triangle leaves convex pieces of at most four corners, so a fan from the first
		// corner covers them.
		for (int32 Side = 0; Side < 2; ++Side)
			for (int32 Corner = 1; Corner + 1 < Polygons[Side].Num(); ++Corner)
				SideTriangles[Side].Add({Polygons[Side][0], Polygons[Side][Corner], Polygons[Side][Corner + 1]});
	}
	if (SideTriangles[0].Num() == 0 || SideTriangles[1].Num() == 0)
		return false;

	FConvexPart Sides[2];
	for (int32 Side = 0; Side < 2; ++Side)
	{
		// Original vertices in ascending parent id, then cut vertices in edge order.
		std::map<uint64, int32> OriginalIds, CutIds;
		// The first pass only collects the vertices this side uses, with -1 as a placeholder. The
		// ids are given out afterwards in map order, which does not depend on triangle order.
		for (const auto& Corners : SideTriangles[Side])
			for (const FSideCorner& Corner : Corners)
				(Corner.bCut ? CutIds : OriginalIds).emplace(Corner.Key, -1);
		FConvexPart& Child = Sides[Side];
		for (auto& [ParentId, ChildId] : OriginalIds)
			ChildId = Child.AppendVertex(Part.Vertices[static_cast<int32>(ParentId)]);
		for (auto& [Key, ChildId] : CutIds)
			ChildId = Child.AppendVertex(CutVertices.at(Key));
		for (const auto& Corners : SideTriangles[Side])
		{
			int32 Mapped[3];
			for (int32 Corner = 0; Corner < 3; ++Corner)
				Mapped[Corner] = (Corners[Corner].bCut ? CutIds : OriginalIds).at(Corners[Corner].Key);
			// Different keys have different child ids, so this drops only triangles that already
			// repeated a vertex before the cut.
			if (Mapped[0] != Mapped[1] && Mapped[1] != Mapped[2] && Mapped[0] != Mapped[2])
				Child.Triangles.Add(FIndex3i(Mapped[0], Mapped[1], Mapped[2]));
		}
		CapLoopsOnPlane(Child, Axis, Position);
		// Earlier cuts are inherited because their openings may still bound this half; MeasurePart
		// needs all of them.
		Child.Cuts = Part.Cuts;
		FVector Normal(0, 0, 0);
		Normal[Axis] = Side == 0 ? -1.0 : 1.0; // away from the side
		// For a cut at 3 the upper half gets normal -1 and offset -3, so PlaneDot is zero at 3 and
		// negative further up, inside the half.
		Child.Cuts.Add(FPlane(Normal, Normal[Axis] * Position));
		// Both halves get new ids, so the parent's id no longer finds a part through IndexOfId.
		Child.Id = NextPartId++;
		Child.ComputeHull();
		Child.Volume = Child.HullVolume;
		MeasurePart(Child);
		UpdateNegativeSpaceOverlap(Child);
	}
	// Replacing in place and appending leaves the other indices alone, which SplitWorst depends on
	// while it walks its candidates.
	Decomposition[PartIndex] = MoveTemp(Sides[0]);
	Decomposition.Add(MoveTemp(Sides[1]));
	return true;
}

void FConvexDecomposition3::InitializeProximity(double FaceNormalTolerance, double FaceDistanceTolerance, double InProximityTolerance)
{
	bHasProximity = true;
	// A negative tolerance would shrink the box in AreNeighbours and could hide parts that touch,
	// so it is raised to zero.
	ProximityTolerance = std::max(InProximityTolerance, 0.0);
}

// Without proximity all pairs count as neighbours. Otherwise only the boxes are compared: with a
// tolerance of 2 and A ending at 10 on an axis, a B starting at 11.5 is close enough there and one
// starting at 13 is not.
bool FConvexDecomposition3::AreNeighbours(const FConvexPart& A, const FConvexPart& B) const
{
	if (!bHasProximity)
		return true;
	if (!A.Bounds.IsValid || !B.Bounds.IsValid)
		return false;
	return A.Bounds.ExpandBy(ProximityTolerance).Intersect(B.Bounds);
}

int32 FConvexDecomposition3::IndexOfId(int32 Id) const
{
	for (int32 Index = 0; Index < Decomposition.Num(); ++Index)
		if (Decomposition[Index].Id == Id)
			return Index;
	return -1;
}

// Puts both parts into one vertex list without welding vertices at equal positions. The result
// keeps A's id, so whoever tracks ids sees A grow and B vanish.
FConvexPart FConvexDecomposition3::MergeParts(const FConvexPart& A, const FConvexPart& B) const
{
	FConvexPart Merged;
	// Translate old ids to merged ones. Vertices that are not live keep -1, so the triangles of
	// both parts must use live vertices only.
	TArray<int32> MapA, MapB;
	MapA.Init(-1, A.Vertices.Num());
	MapB.Init(-1, B.Vertices.Num());
	for (int32 ID : A.GetLiveVertexIDs())
		MapA[ID] = Merged.AppendVertex(A.Vertices[ID]);
	for (int32 ID : B.GetLiveVertexIDs())
		MapB[ID] = Merged.AppendVertex(B.Vertices[ID]);
	for (const FIndex3i& Triangle : A.Triangles)
		Merged.Triangles.Add(FIndex3i(MapA[Triangle.A], MapA[Triangle.B], MapA[Triangle.C]));
	for (const FIndex3i& Triangle : B.Triangles)
		Merged.Triangles.Add(FIndex3i(MapB[Triangle.A], MapB[Triangle.B], MapB[Triangle.C]));
	Merged.Id = A.Id;
	Merged.ComputeHull();
	Merged.Volume = Merged.HullVolume;
	// The joint surface no longer has the cut planes of either side to stand for its open boundary.
	MeasurePart(Merged);
	// The merged part may be split again if either source still could be.
	Merged.bFailedToSplit = A.bFailedToSplit && B.bFailedToSplit;
	UpdateNegativeSpaceOverlap(Merged);
	return Merged;
}

// Greedy merging: each round takes the cheapest pair that is not refused. It stops at the target,
// or earlier when no pair is left, so the final count can stay above the target. Returns the
// number of merges.
int32 FConvexDecomposition3::RunMerges(int32 Target, const TFunction<bool(const FConvexPart&, const FConvexPart&)>& Allow,
	const TFunction<void(int32, int32)>& OnChange)
{
	Target = std::max(Target, 1);
	auto JointCost = [](const FConvexPart& A, const FConvexPart& B) {
		TArray<FVector> Points = A.GetLivePositions();
		Points.Append(B.GetLivePositions());
		// The cost is the empty space the joint hull would add. Two unit cubes side by side cost 2
		// - 1 - 1 = 0, and with a gap of one unit between them 3 - 1 - 1 = 1. Overlapping parts
		// can cost less than zero.
		return ComputeConvexHullVolume(Points) - A.Volume - B.Volume;
	};
	// Candidate pairs by identity (lower index first at the time they were priced).
	std::map<std::pair<int32, int32>, double> Costs;
	auto PriceAgainstAll = [&](int32 Index) {
		for (int32 Other = 0; Other < Decomposition.Num(); ++Other)
		{
			if (Other == Index || !AreNeighbours(Decomposition[Index], Decomposition[Other]))
				continue;
			const int32 IdA = Decomposition[std::min(Index, Other)].Id;
			const int32 IdB = Decomposition[std::max(Index, Other)].Id;
			Costs[{IdA, IdB}] = JointCost(Decomposition[std::min(Index, Other)], Decomposition[std::max(Index, Other)]);
		}
	};
	// Computes a joint hull for each neighbouring pair. Without proximity, ten parts already need
	// 45 of them, so InitializeProximity should come before merging when there are many.
	for (int32 Index = 0; Index < Decomposition.Num(); ++Index)
		for (int32 Other = Index + 1; Other < Decomposition.Num(); ++Other)
			if (AreNeighbours(Decomposition[Index], Decomposition[Other]))
				Costs[{Decomposition[Index].Id, Decomposition[Other].Id}] = JointCost(Decomposition[Index], Decomposition[Other]);

	std::set<std::pair<int32, int32>> Refused;
	int32 Merges = 0;
	while (Decomposition.Num() > Target)
	{
		// Rebuilt each round, since a removal shifts the indices behind it. The lookups below can
		// rely on finding every id because pairs naming a removed part are erased after each
		// merge.
		TMap<int32, int32> IndexById;
		for (int32 Index = 0; Index < Decomposition.Num(); ++Index)
			IndexById.Add(Decomposition[Index].Id, Index);
		// The cheapest pair not refused; ties to the lower indices.
		int32 BestA = -1, BestB = -1;
		double BestCost = 0.0;
		for (const auto& [Pair, Cost] : Costs)
		{
			if (Refused.count(Pair))
				continue;
			int32 A = IndexById.FindChecked(Pair.first);
			int32 B = IndexById.FindChecked(Pair.second);
			if (A > B)
				std::swap(A, B);
			if (BestA < 0 || Cost < BestCost || (Cost == BestCost && (A < BestA || (A == BestA && B < BestB))))
			{
				BestA = A;
				BestB = B;
				BestCost = Cost;
			}
		}
		if (BestA < 0)
			break;
		if (Allow && !Allow(Decomposition[BestA], Decomposition[BestB]))
		{
			const int32 IdA = Decomposition[BestA].Id, IdB = Decomposition[BestB].Id;
			// Both orders are stored so that the lookup matches however the pair is keyed in
			// Costs. The next round then considers the next cheapest pair.
			Refused.insert({std::min(IdA, IdB), std::max(IdA, IdB)});
			Refused.insert({std::max(IdA, IdB), std::min(IdA, IdB)});
			continue;
		}
		// The ids are read before the merge, as BestB's slot holds another part or none
		// afterwards.
		const int32 KeeperId = Decomposition[BestA].Id;
		const int32 RemovedId = Decomposition[BestB].Id;
		Decomposition[BestA] = MergeParts(Decomposition[BestA], Decomposition[BestB]);
		// BestA is the lower index, so removing BestB does not move the merged part and BestA can
		// still be used for the new prices.
		Decomposition.RemoveAt(BestB);
		++Merges;
		// Pairs with either side are priced anew (the keeper changed) or gone (the removed part).
		for (auto It = Costs.begin(); It != Costs.end();)
		{
			const bool bTouches = It->first.first == KeeperId || It->first.second == KeeperId || It->first.first == RemovedId ||
								  It->first.second == RemovedId;
			It = bTouches ? Costs.erase(It) : std::next(It);
		}
		// A refusal applied to the old shape. The grown part may be offered to the same neighbours
		// again.
		for (auto It = Refused.begin(); It != Refused.end();)
		{
			const bool bTouches = It->first == KeeperId || It->second == KeeperId || It->first == RemovedId || It->second == RemovedId;
			It = bTouches ? Refused.erase(It) : std::next(It);
		}
		PriceAgainstAll(BestA);
		if (OnChange)
			OnChange(KeeperId, RemovedId);
	}
	return Merges;
}

void FConvexDecomposition3::MergeBest(int32 TargetNumParts, double ErrorTolerance, double MinThicknessTolerance, bool bAllowCompact,
	bool bRequireHullTriangles, int32 MaxOutputHulls, const FTransform* Transform, TFunction<bool(int32, int32)> CanMergePartIndices)
{
	// A MaxOutputHulls of zero or less sets no limit. With a target of 5 and a limit of 3, merging
	// aims for 3.
	const int32 Target = MaxOutputHulls > 0 ? std::min(TargetNumParts, MaxOutputHulls) : TargetNumParts;
	TFunction<bool(const FConvexPart&, const FConvexPart&)> Allow;
	if (CanMergePartIndices)
	{
		// The callback expects current indices, while merging moves parts around, so they are
		// looked up from the ids at each call. Capturing the callback by reference works because
		// Allow is used only within this call.
		Allow = [this, &CanMergePartIndices](const FConvexPart& A, const FConvexPart& B) {
			return CanMergePartIndices(IndexOfId(A.Id), IndexOfId(B.Id));
		};
	}
	RunMerges(Target, Allow, nullptr);
}

int32 FConvexDecomposition3::MergeBest(const FMergeSettings& Settings, TFunction<void(int32, int32)> OnChange)
{
	const int32 Target = Settings.MaxOutputHulls > 0 ? std::min(Settings.TargetNumParts, Settings.MaxOutputHulls) : Settings.TargetNumParts;
	// An empty CustomAllowMergeParts permits all pairs, and an empty OnChange is skipped.
	return RunMerges(Target, Settings.CustomAllowMergeParts, OnChange);
}
}
