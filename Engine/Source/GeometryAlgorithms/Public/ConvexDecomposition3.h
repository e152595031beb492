// FConvexDecomposition3: the geometry framework's convex decomposition of a triangle mesh, with negative-space
// sampling (protected free-space spheres) that steers splitting and can be read back for merge tests.
//
// Our own simple design, single-threaded and deterministic (stable orders, ties to the lower index, no
// randomness):
// - A part is a piece of the source surface (its own vertices and triangles) and the convex hull of its live
//   vertices. Splitting cuts the part's triangles by a plane (new vertices on the cut), so each side's hull stays
//   on its side; the cut surface itself is not capped.
// - A part's split error is volume-like: the area-weighted distance of its hull's surface to the part's
//   triangles or cut planes (the hull surface's distance × hull area). Its concavity is the largest such
//   distance, a length compared against the split tolerance.
// - Merging joins the pair whose joint hull adds the least volume; with a filter, every merge is offered to the
//   filter first and a refused pair is never merged.
// The transform is the identity: points come back bit-exact in the source's space.
#pragma once

#include <cmath>
#include <limits>

#include "CompGeom/ConvexHull3.h"
#include "Containers/Array.h"
#include "CoreTypes.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "IndexTypes.h"
#include "Math/Box.h"
#include "Math/Plane.h"
#include "Math/Transform.h"
#include "Math/Vector.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"
#include "Templates/Function.h"

namespace UE::Geometry
{
// How free space around a source is sampled.
struct FNegativeSpaceSampleSettings
{
	// The most free-space spheres chosen (required points come on top).
	int32 TargetNumSamples = 30;
	// Taken off a sphere's distance to the surface, in source units.
	double SampleTolerance = 3.0;
	// Free-space spheres smaller than this are not chosen (required points are kept whatever their size).
	double MinRadius = 10.0;
	// Candidate centres per axis of the source's box (the longest axis; the others in proportion). Ours.
	int32 CandidatesPerAxis = 12;
};

// A list of spheres: centres and radii, index for index.
struct FSphereCovering
{
	TArray<FVector> Centers;
	TArray<double> Radii;

	int32 Num() const { return Centers.Num(); }
	void Reset()
	{
		Centers.Reset();
		Radii.Reset();
	}
	void Add(const FVector& Center, double Radius)
	{
		Centers.Add(Center);
		Radii.Add(Radius);
	}
};

// What the sampler asks of a source: its box, its winding number and its surface distance at a point.
struct FNegativeSpaceSource
{
	FBox Bounds;
	TFunction<double(const FVector&)> WindingNumber;
	TFunction<double(const FVector&)> DistanceToSurface;
};

// A source from a triangle mesh, answered by visiting every triangle (no tree). Either winding serves: only the
// winding number's magnitude tells inside from outside.
FNegativeSpaceSource MakeNegativeSpaceSource(const FDynamicMesh3& Mesh);

// Samples protected spheres: each required point becomes a sphere centred exactly on it (radius its distance to
// the surface less the tolerance, at least 0), then up to TargetNumSamples well-spread spheres centred in free
// space (winding number below one half), each of radius distance to the surface − tolerance and at least
// MinRadius, and none centred inside a sphere already chosen. Candidates lie inside the source's box unless
// bAllowSamplesOutsideBounds, which adds a ring of candidates one sphere's reach around it.
FSphereCovering SampleNegativeSpace(const FNegativeSpaceSource& Source, const FNegativeSpaceSampleSettings& Settings,
	const TArray<FVector>& RequiredPoints, bool bAllowSamplesOutsideBounds);

// A source answered by a mesh's trees: the winding tree for inside and outside, the AABB tree (the one the winding
// tree was built over) for distances and the box. Both must outlive the source.
template <typename MeshType>
FNegativeSpaceSource MakeNegativeSpaceSource(const TFastWindingTree<MeshType>& Winding, const TMeshAABBTree3<MeshType>& Spatial)
{
	FNegativeSpaceSource Source;
	if (Spatial.IsBuilt() && !Spatial.GetNodes()[0].Box.IsEmpty())
		Source.Bounds = FBox(Spatial.GetNodes()[0].Box.Min, Spatial.GetNodes()[0].Box.Max);
	Source.WindingNumber = [&Winding](const FVector& P) { return Winding.FastWindingNumber(P); };
	Source.DistanceToSurface = [&Spatial](const FVector& P) {
		double DistanceSquared = 0.0;
		return Spatial.FindNearestTriangle(P, DistanceSquared) >= 0 ? std::sqrt(DistanceSquared) : std::numeric_limits<double>::max();
	};
	return Source;
}

// Samples over a winding tree and its AABB tree (see SampleNegativeSpace below).
template <typename MeshType>
FSphereCovering SampleNegativeSpace(const TFastWindingTree<MeshType>& Winding, const TMeshAABBTree3<MeshType>& Spatial,
	const FNegativeSpaceSampleSettings& Settings, const TArray<FVector>& RequiredPoints, bool bAllowSamplesOutsideBounds);

// Volume of the convex hull of the points; 0 when they span no solid.
double ComputeConvexHullVolume(const TArray<FVector>& Points);

template <typename MeshType>
FSphereCovering SampleNegativeSpace(const TFastWindingTree<MeshType>& Winding, const TMeshAABBTree3<MeshType>& Spatial,
	const FNegativeSpaceSampleSettings& Settings, const TArray<FVector>& RequiredPoints, bool bAllowSamplesOutsideBounds)
{
	return SampleNegativeSpace(MakeNegativeSpaceSource(Winding, Spatial), Settings, RequiredPoints, bAllowSamplesOutsideBounds);
}

// Squared distance from P to the convex hull of the points, exact in any dimension (a solid, a flat polygon, a
// segment, a point); 0 inside. A negative value when there are no points.
double ConvexHullDistanceSquared(const TArray<FVector>& Points, const FVector& P);

// One piece of a decomposition.
class FConvexPart
{
public:
	// Positions by vertex id; ids whose VertexLive entry is 0 are gaps (unused by this part).
	TArray<FVector> Vertices;
	TArray<uint8> VertexLive;
	// The part's piece of the source surface (vertex ids); empty for a part made from a hull.
	TArray<FIndex3i> Triangles;
	// The hull: triangles over vertex ids, counter-clockwise seen from outside; one plane per hull triangle.
	TArray<FIndex3i> HullTriangles;
	TArray<FPlane> HullPlanes;
	FBox Bounds;
	// Planes that cut this part out of the source, oriented away from the part.
	TArray<FPlane> Cuts;

	// Stable identity: kept by the surviving part of a merge, retired with the removed one, new for a split's sides.
	int32 Id = -1;
	// Volume: the hull's, or the one given when the part was made from a hull.
	double Volume = 0.0;
	double HullVolume = 0.0;
	// Area-weighted distance of the hull surface to the part (volume-like), and the largest such distance.
	double SplitError = 0.0;
	double Concavity = 0.0;
	// No plane splits this part; it is passed over by later splits.
	bool bFailedToSplit = false;
	// Some protected sphere reaches into the hull.
	bool bOverlapsNegativeSpace = false;

	// Live vertex ids, ascending.
	TArray<int32> GetLiveVertexIDs() const;
	// Live vertex positions, in id order.
	TArray<FVector> GetLivePositions() const;
	int32 AppendVertex(const FVector& Position);

	// Rebuilds the hull triangles, planes, bounds and hull volume from the live vertices.
	void ComputeHull();

	// True when the sphere reaches into the hull of the live vertices (distance below the radius; the distance is
	// 0 when the centre is inside); OutDistanceSquared then receives the squared distance. Exact for a hull of any
	// dimension. Uses HullTriangles when present, else the live vertices.
	bool SphereIntersects(const FVector& Center, double Radius, double* OutDistanceSquared = nullptr) const;
	double HullDistanceSquared(const FVector& Point) const;
};

class FConvexDecomposition3
{
public:
	// Maps part coordinates into the source's space. Always the identity here.
	FTransform ResultTransform = FTransform::Identity;
	TArray<FConvexPart> Decomposition;
	// The protected spheres, in part coordinates, after InitializeNegativeSpace.
	FSphereCovering NegativeSpace;

	// Part 0 becomes the whole mesh with its vertex ids (gaps stay gaps). bMergeEdges is accepted; the dynamic
	// mesh's shared vertices already join its edges.
	void InitializeFromMesh(const FDynamicMesh3& Mesh, bool bMergeEdges);
	// One part per hull, in order, holding the given points (ids 0, 1, ...) and the given volume.
	void InitializeFromHulls(int32 NumHulls, TFunction<double(int32)> GetHullVolume,
		TFunction<int32(int32)> GetHullNumVertices, TFunction<FVector(int32, int32)> GetHullVertex);
	// Samples the protected spheres around the surface of the current parts (required points first) and marks
	// the parts they reach into. False when there is no surface to sample around (the required spheres are
	// still kept, with radius 0).
	bool InitializeNegativeSpace(const FNegativeSpaceSampleSettings& Settings, const TArray<FVector>& RequiredPoints);

	int32 NumHulls() const { return Decomposition.Num(); }

	// Splits the worst part. Candidates are parts not marked bFailedToSplit whose concavity exceeds
	// ErrorTolerance, or (with bPreferNegativeSpace) that overlap protected space; overlapping ones come first,
	// then the larger split error, ties to the lower index. A part no plane splits is marked and the next tried.
	// Returns the number of parts added: 1, or 0 when nothing splits. With bCanSplitAll every candidate is split
	// once. MinSplitSize (> 0) passes over parts whose box's largest extent is below it.
	int32 SplitWorst(bool bCanSplitAll, double ErrorTolerance, bool bPreferNegativeSpace, double MinSplitSize = -1.0);

	// Merges the cheapest pairs (least added hull volume, ties to the lower indices) until at most
	// min(TargetNumParts, MaxOutputHulls) parts remain. Without a filter it always reaches that count. The error
	// and thickness tolerances, bAllowCompact and bRequireHullTriangles are accepted and not used here. Transform
	// (when given) is accepted too: costs are compared in part coordinates.
	void MergeBest(int32 TargetNumParts, double ErrorTolerance, double MinThicknessTolerance, bool bAllowCompact,
		bool bRequireHullTriangles, int32 MaxOutputHulls = -1, const FTransform* Transform = nullptr,
		TFunction<bool(int32, int32)> CanMergePartIndices = nullptr);

	// From now on only neighbours merge: parts whose boxes, widened by ProximityTolerance, meet. The two
	// distance tolerances are accepted and not used here.
	void InitializeProximity(double FaceNormalTolerance, double FaceDistanceTolerance, double ProximityTolerance);

	struct FMergeSettings
	{
		int32 TargetNumParts = 1;
		double ErrorTolerance = 0.0;
		// Accepted and not used here.
		uint8 ErrorToleranceMode = 0;
		int32 MaxOutputHulls = -1;
		double MinThicknessTolerance = 0.0;
		bool bAllowCompact = true;
		bool bRequireHullTriangles = true;
		// Offered every merge before it happens (part A, part B); false refuses it. Called on the calling thread.
		TFunction<bool(const FConvexPart&, const FConvexPart&)> CustomAllowMergeParts;
	};
	// Merges pairs as above, skipping refused ones, until the target is met or no allowed pair remains. After each
	// merge OnChange (when bound) gets the keeper's id and the removed part's id. Returns the merges made.
	int32 MergeBest(const FMergeSettings& Settings, TFunction<void(int32, int32)> OnChange = nullptr);

	// Per part: hull triangles, live ids ascending, a vertex's position.
	const TArray<FIndex3i>& GetTriangles(int32 PartIndex) const { return Decomposition[PartIndex].HullTriangles; }
	TArray<int32> GetLiveVertexIDs(int32 PartIndex) const { return Decomposition[PartIndex].GetLiveVertexIDs(); }
	FVector GetVertex(int32 PartIndex, int32 VertexID) const { return Decomposition[PartIndex].Vertices[VertexID]; }

private:
	struct FMergeCandidate
	{
		int32 IdA = -1;
		int32 IdB = -1;
		double Cost = 0.0;
	};

	bool TrySplitPart(int32 PartIndex);
	void UpdateNegativeSpaceOverlap(FConvexPart& Part) const;
	bool AreNeighbours(const FConvexPart& A, const FConvexPart& B) const;
	int32 IndexOfId(int32 Id) const;
	FConvexPart MergeParts(const FConvexPart& A, const FConvexPart& B) const;
	int32 RunMerges(int32 Target, const TFunction<bool(const FConvexPart&, const FConvexPart&)>& Allow,
		const TFunction<void(int32, int32)>& OnChange);

	int32 NextPartId = 0;
	bool bHasProximity = false;
	double ProximityTolerance = 0.0;
};
}
