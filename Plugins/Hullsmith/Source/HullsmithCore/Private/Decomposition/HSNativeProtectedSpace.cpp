/*
 * Merges convex elements down towards a hull limit without letting a merged hull reach into
 * protected space, which is a set of balls. MergeElementsOutsideProtectedSpace first gathers the
 * balls from the walkable samples and from free-space spheres, then loads the elements into an
 * engine decomposition and merges them. For each pair it considers, the engine calls
 * NativeMergeFilter, which builds the joint hull and refuses the pair if a nearby ball touches it.
 * The balls must be sorted before the first such query. A stop makes the merge return false and
 * leaves the caller's elements untouched.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "CompGeom/ConvexHull3.h"
#include "Decomposition/HSNativeRefinement.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

using UE::Geometry::FConvexDecomposition3;
using UE::Geometry::FConvexHull3d;
using UE::Geometry::FConvexPart;
using UE::Geometry::FDynamicMesh3;
using UE::Geometry::FIndex3i;
using UE::Geometry::FSphereCovering;

namespace
{
// Added to every walkable clearance so a hull that merely touches a sample's ball still counts as reaching in.
constexpr double ProtectedSampleMargin = 0.001;
// Relative to the source's size: where a decomposition sphere is taken for the walkable sample it came from,
// how far a shrunk sphere stays from a hull, the merge's proximity and its thickness tolerance.
constexpr double CoincidenceCellScale = 1e-6;
constexpr double ShrinkGapScale = 1e-6;
constexpr double ProximityScale = 0.001;
constexpr double ThicknessScale = 1e-5;
// Grid cells farther than this from the origin are not representable as 64-bit integers.
constexpr double MaxGridCell = 9e18;
// Shrinking one sphere may build several hulls, so the token is polled at spheres 0, 16, 32 and so
// on.
constexpr int32 SpherePollInterval = 16;

bool IsStopped(const FHSCancellationToken* Token)
{
	return Token != nullptr && Token->IsCancelledOrOverBudget();
}

// The walkable sample points in cells of one size, for finding a sample near a point. Points whose cell cannot
// be represented go to a list that every query scans.
class FSampleGrid
{
public:
	// The grid keeps a reference to the points, so the array must outlive it and stay unchanged.
	FSampleGrid(const TArray<FVector>& InPoints, double InCell) : Points(InPoints), Cell(InCell)
	{
		// Without a positive, finite cell size no point gets a cell. All of them then go to
		// Outside, and queries still answer correctly, only more slowly. This and Origin must be
		// set before the loop, because CellOf reads both.
		bUsable = Cell > 0.0 && std::isfinite(Cell) && Points.Num() > 0;
		if (bUsable)
			Origin = Points[0];
		for (int32 Index = 0; Index < Points.Num(); ++Index)
		{
			int64 Key[3];
			if (CellOf(Points[Index], Key))
				Cells[Hash(Key)].Add(Index);
			else
				Outside.Add(Index);
		}
	}

	// A sample within sqrt(MaxDistanceSquared) of P (the search covers the 27 cells around P's cell).
	bool HasSampleNear(const FVector& P, double MaxDistanceSquared) const
	{
		for (int32 Index : Outside)
			if ((Points[Index] - P).SizeSquared() <= MaxDistanceSquared)
				return true;
		int64 Key[3];
		if (!CellOf(P, Key))
		{
			// Far beyond the grid: every sample is compared directly.
			for (const FVector& Point : Points)
				if ((Point - P).SizeSquared() <= MaxDistanceSquared)
					return true;
			return false;
		}
		// One cell in each direction is enough only while the search distance is no longer than a
		// cell. A caller with a larger distance would miss samples.
		for (int64 DX = -1; DX <= 1; ++DX)
			for (int64 DY = -1; DY <= 1; ++DY)
				for (int64 DZ = -1; DZ <= 1; ++DZ)
				{
					// MaxGridCell lies below 2^63, about 9.22e18, so stepping one cell either way
					// cannot overflow.
					const int64 Near[3] = {Key[0] + DX, Key[1] + DY, Key[2] + DZ};
					const auto Found = Cells.find(Hash(Near));
					if (Found == Cells.end())
						continue;
					for (int32 Index : Found->second)
						if ((Points[Index] - P).SizeSquared() <= MaxDistanceSquared)
							return true;
				}
		return false;
	}

private:
	bool CellOf(const FVector& P, int64 OutKey[3]) const
	{
		if (!bUsable)
			return false;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			const double Scaled = (P[Axis] - Origin[Axis]) / Cell;
			// NaN fails every comparison, so the size test alone would let it through to the
			// integer cast.
			if (!std::isfinite(Scaled) || std::abs(Scaled) > MaxGridCell)
				return false;
			// Flooring puts -0.5 in cell -1 and 0.5 in cell 0. A plain cast would put both in cell
			// 0 and make that cell twice as wide as the others.
			OutKey[Axis] = static_cast<int64>(std::floor(Scaled));
		}
		return true;
	}
	static uint64 Hash(const int64 Key[3])
	{
		// Hash collisions only put more samples in one bucket; the distance test decides.
		uint64 H = 1469598103934665603ull;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			H ^= static_cast<uint64>(Key[Axis]);
			H *= 1099511628211ull;
			H ^= H >> 29;
		}
		return H;
	}

	const TArray<FVector>& Points;
	double Cell;
	FVector Origin = FVector(0, 0, 0);
	bool bUsable = false;
	std::unordered_map<uint64, TArray<int32>> Cells;
	TArray<int32> Outside;
};

// Convex parts of the elements, built on first need.
class FElementParts
{
public:
	// Boxes and Parts run parallel to Elements by index. The elements are held by reference and
	// must not change while this object is in use.
	explicit FElementParts(const TArray<TArray<FVector>>& InElements) : Elements(InElements)
	{
		Boxes.Reserve(Elements.Num());
		for (const TArray<FVector>& Points : Elements)
			Boxes.Add(Points.Num() > 0 ? FBox(Points) : FBox());
		for (int32 Element = 0; Element < Elements.Num(); ++Element)
			Parts.Emplace();
	}

	// The radius left to a sphere once every element has pushed it out: the distance to a hull it reaches
	// into less a small gap, or 0 when its centre lies in one.
	double Shrink(const FVector& Centre, double Radius, double Gap)
	{
		// The radius only ever falls, so later elements are tested against the smaller ball. With
		// radius 10 and gap 0.0002, a hull at distance 6 leaves 5.9998, and a hull at distance 8
		// is then out of reach. A hull closer than the gap gives a negative radius, which ends the
		// loop and which callers must treat as nothing left.
		for (int32 Element = 0; Element < Elements.Num() && Radius > 0.0; ++Element)
		{
			// The box encloses the hull, so a ball that misses the box misses the hull too, and
			// the hull need not be built.
			if (!Boxes[Element].IsValid || !(Boxes[Element].ComputeSquaredDistanceToPoint(Centre) < Radius * Radius))
				continue;
			double DistanceSquared = 0.0;
			if (Part(Element).SphereIntersects(Centre, Radius, &DistanceSquared))
				Radius = DistanceSquared > 0.0 ? std::sqrt(DistanceSquared) - Gap : 0.0;
		}
		return Radius;
	}

private:
	const FConvexPart& Part(int32 Element)
	{
		if (!Parts[Element].IsValid())
		{
			Parts[Element] = MakeUnique<FConvexPart>();
			for (const FVector& Point : Elements[Element])
				Parts[Element]->AppendVertex(Point);
			BuildConvexPartHull(*Parts[Element]);
		}
		return *Parts[Element];
	}

	const TArray<TArray<FVector>>& Elements;
	TArray<FBox> Boxes;
	TArray<TUniquePtr<FConvexPart>> Parts;
};

// The distinct corner positions of a merged piece's hull triangles in order of first appearance, or its live
// vertices when it has none.
TArray<FVector> MergedPiecePoints(const FConvexPart& Piece)
{
	TArray<FVector> Points;
	if (Piece.HullTriangles.Num() == 0)
		return Piece.GetLivePositions();
	for (const FIndex3i& Triangle : Piece.HullTriangles)
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const FVector& Point = Piece.Vertices[Triangle[Corner]];
			// Positions are compared, not ids, so vertices with different ids at the same place
			// are added once.
			if (!Points.Contains(Point))
				Points.Add(Point);
		}
	return Points;
}

// A single part with a decomposition reuses the spheres it was split with. Several parts have no
// common set, so the whole source is sampled afresh. In all other cases only the walkable samples
// are protected. Returns false only when stopped, and ProtectedSpace is then incomplete.
bool BuildProtectedSpace(const FHSProtectedMergeInput& Input, const TArray<TArray<FVector>>& Elements, double SizeScale,
	FHSWalkableSamples& ProtectedSpace)
{
	const FHSWalkableSamples& Samples = *Input.Samples;
	const TArray<FHSNativeSourcePart>& Parts = *Input.Parts;
	ProtectedSpace.Reset();
	for (int32 Index = 0; Index < Samples.Num(); ++Index)
	{
		ProtectedSpace.Points.Add(Samples.Points[Index]);
		ProtectedSpace.Clearances.Add(Samples.Clearances[Index] + ProtectedSampleMargin);
	}
	FElementParts ElementParts(Elements);
	const double Gap = ShrinkGapScale * SizeScale;

	if (Parts.Num() == 1 && Parts[0].Decomposition.IsValid())
	{
		const FConvexDecomposition3& Decomposition = *Parts[0].Decomposition;
		// Radii are in the decomposition's space, so they need its scale: 0.2 at a scale of 150
		// becomes 30. Under uneven scaling the largest axis is taken, which protects too much
		// rather than too little.
		const double Scale = Decomposition.ResultTransform.GetScale3D().GetAbsMax();
		const double Cell = CoincidenceCellScale * SizeScale;
		const FSampleGrid Grid(Samples.Points, Cell);
		// The square root of this equals the cell size, 1e-6 of SizeScale, which is the longest
		// distance the grid's search can cover.
		const double CoincidentSquared = 1e-12 * SizeScale * SizeScale;
		const FSphereCovering& Spheres = Decomposition.NegativeSpace;
		for (int32 Sphere = 0; Sphere < Spheres.Num(); ++Sphere)
		{
			if (Sphere % SpherePollInterval == 0 && IsStopped(Input.Token))
				return false;
			const FVector Centre = Decomposition.ResultTransform.TransformPosition(Spheres.Centers[Sphere]);
			// Spheres seeded from a walkable sample are already in with the sample's own clearance.
			if (Grid.HasSampleNear(Centre, CoincidentSquared))
				continue;
			// A free-space sphere one element already reaches into would refuse every merge of that element:
			// it is shrunk against the elements like the spheres of several parts.
			const double Radius = ElementParts.Shrink(Centre, Scale * Spheres.Radii[Sphere], Gap);
			// Nothing is left of a sphere whose centre lies in an element or closer to one than
			// the gap, so it is dropped.
			if (Radius > 0.0)
			{
				ProtectedSpace.Points.Add(Centre);
				ProtectedSpace.Clearances.Add(Radius);
			}
		}
	}
	else if (Parts.Num() > 1)
	{
		// The whole source, every triangle with corners of its own and in the engine's winding.
		FDynamicMesh3 Whole;
		const FHSTriangleMesh& Mesh = *Input.Mesh;
		const int32 VertexCount = Mesh.Vertices.Num();
		for (const FIntVector& Triangle : Mesh.Triangles)
		{
			if (Triangle.X < 0 || Triangle.Y < 0 || Triangle.Z < 0 || Triangle.X >= VertexCount || Triangle.Y >= VertexCount ||
				Triangle.Z >= VertexCount)
				continue;
			// Corners of its own mean that no triangle shares an edge with another, so a
			// non-manifold source cannot make AppendTriangle refuse one.
			const int32 A = Whole.AppendVertex(Mesh.Vertices[Triangle.X]);
			const int32 B = Whole.AppendVertex(Mesh.Vertices[Triangle.Y]);
			const int32 C = Whole.AppendVertex(Mesh.Vertices[Triangle.Z]);
			// Swapping B and C reverses the triangle. Unlike ConvertToDynamicMesh there is no
			// volume test here, so the engine's winding results only when the source encloses
			// positive volume.
			Whole.AppendTriangle(A, C, B, 0);
		}
		if (IsStopped(Input.Token))
			return false;
		// The tree points to Whole and the winding tree points to the tree, so all three must live
		// until sampling ends. None of these steps takes the token, hence the polls between them.
		const UE::Geometry::FDynamicMeshAABBTree3 Spatial(&Whole);
		const UE::Geometry::TFastWindingTree<FDynamicMesh3> Winding(&Spatial);
		if (IsStopped(Input.Token))
			return false;
		const FSphereCovering Spheres = UE::Geometry::SampleNegativeSpace(Winding, Spatial, Input.NegativeSpace, TArray<FVector>(), false);
		if (IsStopped(Input.Token))
			return false;
		for (int32 Sphere = 0; Sphere < Spheres.Num(); ++Sphere)
		{
			if (Sphere % SpherePollInterval == 0 && IsStopped(Input.Token))
				return false;
			const double Radius = ElementParts.Shrink(Spheres.Centers[Sphere], Spheres.Radii[Sphere], Gap);
			if (Radius > 0.0)
			{
				ProtectedSpace.Points.Add(Spheres.Centers[Sphere]);
				ProtectedSpace.Clearances.Add(Radius);
			}
		}
	}
	// The sorted index must be built after the last ball is added, or queries would not see the
	// later ones.
	SortWalkableSamples(ProtectedSpace);
	return true;
}
}

// Call this again after changing points or clearances, because CollectSamplesNearBox relies on the
// sorted arrays and on MaxClearance.
void SortWalkableSamples(FHSWalkableSamples& Samples)
{
	Samples.BuildSortedIndex();
}

// Finds the balls that come within Margin of the box and returns their indices in order of X, not
// ascending. A set that was never sorted yields nothing, as if no space were protected.
void CollectSamplesNearBox(const FHSWalkableSamples& Samples, const FBox& Box, double Margin, TArray<int32>& OutIndices)
{
	OutIndices.Reset();
	if (!Box.IsValid || Samples.SortedX.Num() == 0)
		return;
	// The X range is widened by the largest clearance so that no ball is missed. For a box from 0
	// to 100, Margin 20 and MaxClearance 30, it runs from -50 to 150. A sample 45 away with
	// clearance 10 passes this range but fails the exact test below, since its reach is 30.
	const double Low = Box.Min.X - Margin - Samples.MaxClearance;
	const double High = Box.Max.X + Margin + Samples.MaxClearance;
	int32 Position = static_cast<int32>(std::lower_bound(Samples.SortedX.begin(), Samples.SortedX.end(), Low) - Samples.SortedX.begin());
	for (; Position < Samples.SortedX.Num() && Samples.SortedX[Position] <= High; ++Position)
	{
		const int32 Index = Samples.SortedOrder[Position];
		const double Reach = Samples.Clearances[Index] + Margin;
		if (Box.ComputeSquaredDistanceToPoint(Samples.Points[Index]) <= Reach * Reach)
			OutIndices.Add(Index);
	}
}

// Rebuilds triangles, planes and bounds from the live vertices. With fewer than four points, or
// when the solver fails, the part keeps its bounds but has no triangles or planes.
void BuildConvexPartHull(FConvexPart& Part)
{
	const TArray<int32> Ids = Part.GetLiveVertexIDs();
	TArray<FVector> Points;
	Points.Reserve(Ids.Num());
	for (int32 Id : Ids)
		Points.Add(Part.Vertices[Id]);
	Part.HullTriangles.Reset();
	Part.HullPlanes.Reset();
	FConvexHull3d Hull;
	if (Points.Num() >= 4 && Hull.Solve(Points))
	{
		for (const FIndex3i& Triangle : Hull.GetTriangles())
		{
			// The solver numbers the points it was given from 0, while the part's ids can have
			// gaps. With live ids 0, 2, 5 and 7, solver index 2 means vertex 5.
			const FIndex3i Mapped(Ids[Triangle.A], Ids[Triangle.B], Ids[Triangle.C]);
			Part.HullTriangles.Add(Mapped);
			const FVector& U = Part.Vertices[Mapped.A];
			const FVector& V = Part.Vertices[Mapped.B];
			const FVector& W = Part.Vertices[Mapped.C];
			const FVector Cross = (W - U) ^ (V - U);
			const double Length = Cross.Size();
			// A triangle with almost no area has no reliable normal. It still gets a zero plane,
			// so that HullPlanes and HullTriangles match index by index.
			if (0.5 * Length < 1e-8)
				Part.HullPlanes.Add(FPlane(FVector(0, 0, 0), 0.0));
			else
			{
				const FVector Normal = Cross / Length;
				Part.HullPlanes.Add(FPlane(Normal, Normal | U));
			}
		}
	}
	Part.Bounds = Points.Num() > 0 ? FBox(Points) : FBox();
}

bool MergeIntrudesProtectedSpace(const FConvexPart& A, const FConvexPart& B, const FHSWalkableSamples& ProtectedSpace)
{
	const FBox Joint = A.Bounds + B.Bounds;
	if (!Joint.IsValid)
		return false;
	// The joint hull lies inside the joint box, so this margin, the box's diagonal, only lets
	// extra candidates through; the sphere test on the hull decides.
	const double Margin = Joint.GetSize().Size();
	TArray<int32> Candidates;
	CollectSamplesNearBox(ProtectedSpace, Joint, Margin, Candidates);
	if (Candidates.Num() == 0)
		return false;
	// The hull around both parts' live vertices is the shape the merge would produce. It is built
	// only once a candidate exists, because this is the costly step.
	FConvexPart JointPart;
	for (const FVector& Point : A.GetLivePositions())
		JointPart.AppendVertex(Point);
	for (const FVector& Point : B.GetLivePositions())
		JointPart.AppendVertex(Point);
	BuildConvexPartHull(JointPart);
	for (int32 Index : Candidates)
		if (JointPart.SphereIntersects(ProtectedSpace.Points[Index], ProtectedSpace.Clearances[Index]))
			return true;
	return false;
}

bool NativeMergeFilter(const FConvexPart& A, const FConvexPart& B, FHSNativeMergeContext& Context)
{
	// The engine's merge does not see the token, so a stop is latched here and every later pair is
	// refused at once. The caller reads bStopped afterwards to tell this from real refusals.
	if (Context.bStopped || IsStopped(Context.Token))
	{
		Context.bStopped = true;
		return false;
	}
	const int32* ElementA = Context.PieceElement.Find(A.Id);
	const int32* ElementB = Context.PieceElement.Find(B.Id);
	// A piece without a known element has no key to remember it by, so its pair is tested every
	// time.
	if (ElementA == nullptr || ElementB == nullptr)
	{
		++Context.Evaluations;
		return !MergeIntrudesProtectedSpace(A, B, *Context.ProtectedSpace);
	}
	// The element sits in the high 32 bits and its change count in the low ones: element 3 after
	// two changes gives 3 * 2^32 + 2 = 12884901890. When an element grows its key changes, so
	// answers for its old shape are no longer found.
	const uint64 KeyA = (static_cast<uint64>(*ElementA) << 32) + Context.ChangeCounters[*ElementA];
	const uint64 KeyB = (static_cast<uint64>(*ElementB) << 32) + Context.ChangeCounters[*ElementB];
	// Ordering the keys lets (A, B) and (B, A) share one answer.
	const std::pair<uint64, uint64> Pair(std::min(KeyA, KeyB), std::max(KeyA, KeyB));
	const auto Found = Context.Memo.find(Pair);
	if (Found != Context.Memo.end())
		return Found->second;
	++Context.Evaluations;
	const bool bAllowed = !MergeIntrudesProtectedSpace(A, B, *Context.ProtectedSpace);
	Context.Memo.emplace(Pair, bAllowed);
	return bAllowed;
}

bool MergeElementsOutsideProtectedSpace(
	const FHSProtectedMergeInput& Input, TArray<TArray<FVector>>& InOutElements, FHSWalkableSamples* OutProtectedSpace)
{
	FBox SourceBox(ForceInit);
	for (const FVector& Vertex : Input.Mesh->Vertices)
		SourceBox += Vertex;
	// The lower bound of 1 keeps the derived tolerances above zero for an empty or tiny source. At
	// a size of 200 the gap is 0.0002, the proximity 0.2 and the thickness 0.002.
	const double SizeScale = FMath::Max(SourceBox.IsValid ? SourceBox.GetSize().GetMax() : 0.0, 1.0);

	FHSWalkableSamples ProtectedSpace;
	if (!BuildProtectedSpace(Input, InOutElements, SizeScale, ProtectedSpace))
		return false;

	// A single part already within MaxHulls keeps its elements as they are. Elements from two or
	// more parts go through the merge even when they are few enough.
	const bool bMerge = InOutElements.Num() > Input.MaxHulls || Input.Parts->Num() >= 2;
	if (bMerge)
	{
		if (IsStopped(Input.Token))
			return false;
		const int32 Count = InOutElements.Num();
		TArray<double> Volumes;
		Volumes.Reserve(Count);
		// A hull volume below zero is raised to 0 before the merge receives it.
		for (const TArray<FVector>& Points : InOutElements)
			Volumes.Add(FMath::Max(UE::Geometry::ComputeConvexHullVolume(Points), 0.0));

		FConvexDecomposition3 Merge;
		const TArray<TArray<FVector>>& Elements = InOutElements;
		Merge.InitializeFromHulls(
			Count, [&Volumes](int32 Hull) { return Volumes[Hull]; }, [&Elements](int32 Hull) { return Elements[Hull].Num(); },
			[&Elements](int32 Hull, int32 Vertex) { return Elements[Hull][Vertex]; });
		Merge.InitializeProximity(0.0, 0.0, ProximityScale * SizeScale);
		if (IsStopped(Input.Token))
			return false;

		FHSNativeMergeContext Context;
		Context.Token = Input.Token;
		Context.ProtectedSpace = &ProtectedSpace;
		// This must run before merging, while a piece's index is still the index of the element it
		// was loaded from.
		for (int32 Piece = 0; Piece < Merge.NumHulls(); ++Piece)
			Context.PieceElement.Add(Merge.Decomposition[Piece].Id, Piece);
		Context.ChangeCounters.Init(0u, Count);

		FConvexDecomposition3::FMergeSettings Settings;
		Settings.TargetNumParts = Input.MaxHulls;
		Settings.ErrorTolerance = 0.0;
		Settings.ErrorToleranceMode = 1;
		Settings.MaxOutputHulls = Input.MaxHulls;
		Settings.MinThicknessTolerance = ThicknessScale * SizeScale;
		Settings.bAllowCompact = true;
		Settings.bRequireHullTriangles = true;
		Settings.CustomAllowMergeParts = [&Context](const FConvexPart& A, const FConvexPart& B) { return NativeMergeFilter(A, B, Context); };
		// The keeper now has a new shape, so its counter must rise, or the filter would reuse
		// answers given for the smaller one.
		Merge.MergeBest(Settings, [&Context, Count](int32 KeeperElement, int32 RemovedElement) {
			if (KeeperElement >= 0 && KeeperElement < Count)
				++Context.ChangeCounters[KeeperElement];
		});
		// After a stop the refusals no longer reflect protected space, so the half-merged pieces
		// are discarded.
		if (Context.bStopped || IsStopped(Input.Token))
			return false;

		TArray<TArray<FVector>> Merged;
		for (const FConvexPart& Piece : Merge.Decomposition)
		{
			TArray<FVector> Points = MergedPiecePoints(Piece);
			if (Points.Num() > 0)
				Merged.Add(MoveTemp(Points));
		}
		// The elements are replaced only here, since the loading callbacks and the element parts
		// refer to the array itself.
		InOutElements = MoveTemp(Merged);
	}
	// Moved out last, because the merge filter reads the balls through a pointer to this local.
	if (OutProtectedSpace != nullptr)
		*OutProtectedSpace = MoveTemp(ProtectedSpace);
	return true;
}
