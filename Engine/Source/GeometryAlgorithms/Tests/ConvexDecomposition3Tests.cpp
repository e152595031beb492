/*
 * Checks the convex decomposition from end to end on small shapes whose volumes and distances can
 * be worked out by hand. Most tests build a part list from a prism mesh or from rows of cubes, run
 * splitting, merging or sphere sampling on it, and then inspect the public part data. The U-shaped
 * prism serves where a concave source with free space inside its box is needed, and the five cubes
 * serve where merge cost and neighbourhood matter. Expected values are compared exactly where
 * stored data, order or identity must be preserved, and with small tolerances where arithmetic
 * takes part.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "ConvexDecomposition3.h"
#include "MeshAdapter.h"

using namespace UE::Geometry;

namespace
{
// A prism over a counter-clockwise polygon, its caps given as counter-clockwise triangles of the polygon's
// corners; outward winding.
FDynamicMesh3 MakePrism(const std::vector<std::pair<double, double>>& Polygon, const std::vector<FIndex3i>& Cap, double Height,
	bool bInward = false)
{
	FDynamicMesh3 Mesh;
	// The bottom ring gets ids 0 to N - 1 and the top ring N to 2N - 1, so adding N to a corner
	// gives the one above it.
	const int32 N = static_cast<int32>(Polygon.size());
	for (const auto& [X, Y] : Polygon)
		Mesh.AppendVertex(FVector(X, Y, 0.0));
	for (const auto& [X, Y] : Polygon)
		Mesh.AppendVertex(FVector(X, Y, Height));
	// Swapping two corners turns the whole surface inward. A negative result from AppendTriangle
	// means the triangle was refused, so a badly described shape fails here and not in a later
	// check.
	auto Add = [&](int32 A, int32 B, int32 C) { EXPECT_GE(bInward ? Mesh.AppendTriangle(A, C, B) : Mesh.AppendTriangle(A, B, C), 0); };
	for (const FIndex3i& T : Cap)
	{
		Add(T.A + N, T.B + N, T.C + N);
		// The bottom cap faces down, so its corners run in the opposite order to those of the top
		// cap.
		Add(T.A, T.C, T.B);
	}
	for (int32 I = 0; I < N; ++I)
	{
		// The modulo closes the ring by joining the last corner to the first. Each side is a quad
		// cut into two triangles, so a four-corner prism has 8 side and 4 cap triangles.
		const int32 J = (I + 1) % N;
		Add(I, J, J + N);
		Add(I, J + N, I + N);
	}
	return Mesh;
}

// A U of three 10-unit columns: arms 30 high, a 20-high gap between them, 10 deep.
FDynamicMesh3 MakeU()
{
	// The outline covers 700 of its 30 × 30 square, so the solid's volume is 7000 and its hull's
	// is 9000. The corners at (10, 0) and (20, 0) lie on a straight edge and are there so that cap
	// and side triangles share the same edges.
	return MakePrism({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}},
		{{0, 1, 7}, {0, 7, 8}, {0, 8, 9}, {1, 2, 6}, {1, 6, 7}, {2, 3, 4}, {2, 4, 6}, {6, 4, 5}}, 10.0);
}

// Sums signed tetrahedra from the coordinate origin. The mesh must be closed and wound outward for
// the result to be its positive volume.
double MeshVolume(const FDynamicMesh3& Mesh)
{
	double Six = 0.0;
	for (int32 T : Mesh.TriangleIndicesItr())
	{
		const FIndex3i Tri = Mesh.GetTriangle(T);
		Six += Mesh.GetVertex(Tri.A) | (Mesh.GetVertex(Tri.B) ^ Mesh.GetVertex(Tri.C));
	}
	return Six / 6.0;
}

// Recomputes each hull from the live positions and does not read the stored HullVolume, so it
// checks the parts' points independently. Overlapping hulls are counted once for each part.
double TotalHullVolume(const FConvexDecomposition3& D)
{
	double Sum = 0.0;
	for (const FConvexPart& Part : D.Decomposition)
		Sum += ComputeConvexHullVolume(Part.GetLivePositions());
	return Sum;
}

// The U's gap is 10 wide, so a sphere between its walls can have a radius of at most 5 less the
// tolerance. The default minimum radius of 10 would leave no free sphere there.
FNegativeSpaceSampleSettings SmallSpheres()
{
	FNegativeSpaceSampleSettings Settings;
	Settings.TargetNumSamples = 20;
	Settings.SampleTolerance = 0.5;
	Settings.MinRadius = 1.0;
	return Settings;
}
}

TEST(ConvexDecomposition3Test, DefaultsAndIdentityTransform)
{
	const FNegativeSpaceSampleSettings Settings;
	EXPECT_EQ(Settings.TargetNumSamples, 30);
	EXPECT_EQ(Settings.SampleTolerance, 3.0);
	EXPECT_EQ(Settings.MinRadius, 10.0);
	FConvexDecomposition3 D;
	EXPECT_TRUE(D.ResultTransform.GetTranslation() == FVector(0, 0, 0));
	EXPECT_TRUE(D.ResultTransform.GetScale3D() == FVector(1, 1, 1));
}

TEST(ConvexDecomposition3Test, MeshBecomesPartZeroWithItsVertexIdsEitherWinding)
{
	for (bool bInward : {false, true})
	{
		// Coordinates such as 0.1 and 7.3 have no exact binary form, so a round trip through
		// scaling or translation would be likely to show up in the exact comparison below.
		FDynamicMesh3 Mesh = MakePrism({{0.1, 0.2}, {7.3, 0.2}, {7.3, 5.9}, {0.1, 5.9}}, {{0, 1, 2}, {0, 2, 3}}, 3.7, bInward);
		FConvexDecomposition3 D;
		D.InitializeFromMesh(Mesh, true);
		ASSERT_EQ(D.NumHulls(), 1);
		TArray<int32> Ids = D.GetLiveVertexIDs(0);
		ASSERT_EQ(Ids.Num(), 8);
		for (int32 I = 0; I < 8; ++I)
		{
			EXPECT_EQ(Ids[I], I);
			EXPECT_TRUE(D.GetVertex(0, I) == Mesh.GetVertex(I)) << I; // bit-exact
		}
		// A box has six faces of two triangles each, whichever way the source was wound.
		EXPECT_EQ(D.GetTriangles(0).Num(), 12);
		EXPECT_NEAR(D.Decomposition[0].HullVolume, 7.2 * 5.7 * 3.7, 1e-9);
		EXPECT_NEAR(D.Decomposition[0].Concavity, 0.0, 1e-12);
		// Nothing to split in a convex block.
		EXPECT_EQ(D.SplitWorst(false, 0.01, false), 0);
	}
}

TEST(ConvexDecomposition3Test, HullDistanceIsExactInEveryDimension)
{
	struct FCase
	{
		const char* Name;
		TArray<FVector> Points;
		FVector Query;
		double Expected; // distance
	};
	const TArray<FVector> Cube = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {2, 2, 2}};
	// The extra point in the middle lies inside the polygon and must not change any distance. With
	// five coplanar points, this case reaches the flat path through a hull solve that finds no
	// solid.
	const TArray<FVector> Square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}};
	const TArray<FVector> Segment = {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}, {2, 0, 0}};
	// Two equal points span dimension 0, which covers duplicates on the path for fewer than four
	// points.
	const TArray<FVector> Point = {{1, 1, 1}, {1, 1, 1}};
	// The expected values can be followed by hand. From (7, 4, 0) the nearest end is (4, 0, 0),
	// giving sides 3 and 4 and a distance of 5. From (4, 4, 0) the triangle's nearest point is (2,
	// 2, 0), giving the root of 8.
	const FCase Cases[] = {
		{"cube inside", Cube, {1, 1, 1}, 0.0},
		{"cube face", Cube, {1, 1, 5}, 3.0},
		{"cube corner", Cube, {3, 3, 3}, std::sqrt(3.0)},
		{"square above", Square, {1, 1, 0.5}, 0.5},
		{"square beside", Square, {5, 1, 0}, 3.0},
		{"square in plane", Square, {0.5, 1.5, 0}, 0.0},
		{"segment side", Segment, {3, 4, 0}, 4.0},
		{"segment past end", Segment, {7, 4, 0}, 5.0},
		{"point", Point, {1, 4, 5}, 5.0},
		{"three points", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {4, 4, 0}, std::sqrt(8.0)},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_NEAR(std::sqrt(ConvexHullDistanceSquared(Case.Points, Case.Query)), Case.Expected, 1e-12) << Case.Name;
		FConvexPart Part;
		for (const FVector& P : Case.Points)
			Part.AppendVertex(P);
		// Without a hull the part answers from its points; with one, from its triangles.
		for (bool bHull : {false, true})
		{
			// The hull stays on the part once computed, so the pass without a hull has to come
			// first.
			if (bHull)
				Part.ComputeHull();
			// The negative start value shows whether SphereIntersects really wrote a distance,
			// since a true squared distance is at least 0.
			double DistanceSquared = -1.0;
			// The added 0.01 makes the sphere reach into the hull even where the expected distance
			// is 0.
			const bool bReach = Part.SphereIntersects(Case.Query, Case.Expected + 0.01, &DistanceSquared);
			EXPECT_TRUE(bReach) << Case.Name;
			EXPECT_NEAR(DistanceSquared, Case.Expected * Case.Expected, 1e-9) << Case.Name;
			EXPECT_EQ(Part.SphereIntersects(Case.Query, Case.Expected), false) << Case.Name; // touching is not reaching in
		}
	}
	EXPECT_LT(ConvexHullDistanceSquared({}, FVector(0, 0, 0)), 0.0);
	// A flat set has no volume however many points it has, and the result is an exact 0.
	EXPECT_EQ(ComputeConvexHullVolume(Square), 0.0);
	EXPECT_NEAR(ComputeConvexHullVolume(Cube), 8.0, 1e-12);
}

TEST(ConvexDecomposition3Test, SplittingCutsTrianglesSoEachSideStaysOnItsSide)
{
	const FDynamicMesh3 Mesh = MakeU();
	FConvexDecomposition3 D;
	D.InitializeFromMesh(Mesh, true);
	// The material itself takes up 7000, which is the floor for the summed hull volumes, since the
	// hulls together contain all of the solid.
	const double SourceVolume = MeshVolume(Mesh);
	EXPECT_NEAR(D.Decomposition[0].HullVolume, 9000.0, 1e-9);
	// The bridge over the gap lies up to 5 from the gap's walls.
	EXPECT_GT(D.Decomposition[0].Concavity, 4.0);
	// Halfway across the gap's open top, the hull's surface is 5 from both walls, and no point of
	// the bridge is farther away.
	EXPECT_LE(D.Decomposition[0].Concavity, 5.0);
	double Previous = TotalHullVolume(D);
	int32 Steps = 0;
	// The limit turns a splitter that never finishes into a failure of the check after the loop,
	// not a hang.
	for (; Steps < 40; ++Steps)
	{
		TArray<FConvexPart> Before = D.Decomposition;
		const int32 Added = D.SplitWorst(false, 0.5, false);
		if (Added == 0)
			break;
		EXPECT_EQ(Added, 1);
		EXPECT_EQ(D.NumHulls(), Before.Num() + 1);
		const double Now = TotalHullVolume(D);
		// Cutting a part replaces its hull by two hulls inside it on opposite sides of the plane,
		// so the sum cannot grow beyond rounding.
		EXPECT_LE(Now, Previous + 1e-9);
		Previous = Now;
		// The newest cut: every vertex of each side lies on its own side of it.
		for (const FConvexPart& Part : D.Decomposition)
		{
			if (Part.Cuts.Num() == 0)
				continue;
			// Cuts are oriented away from their part, so its points have a plane distance of zero
			// or less. No tolerance is given: a new vertex on the cut must not fall on the wrong
			// side even by rounding.
			const FPlane& Cut = Part.Cuts.Last();
			for (const FVector& P : Part.GetLivePositions())
				EXPECT_LE(Cut.PlaneDot(P), 0.0);
		}
	}
	EXPECT_LT(Steps, 40);
	EXPECT_GE(Previous, SourceVolume - 1e-6);
	// The sum starts at 9000 and must end below 7140, so nearly all of the empty gap has to be cut
	// away.
	EXPECT_LT(Previous, SourceVolume * 1.02);
	for (const FConvexPart& Part : D.Decomposition)
		EXPECT_LE(Part.Concavity, 0.5);
	// Distinct identities, and nothing left to split.
	for (int32 A = 0; A < D.NumHulls(); ++A)
		for (int32 B = A + 1; B < D.NumHulls(); ++B)
			EXPECT_NE(D.Decomposition[A].Id, D.Decomposition[B].Id);
	EXPECT_EQ(D.SplitWorst(false, 0.5, false), 0);
}

TEST(ConvexDecomposition3Test, HullPartsAreKeptInOrderAndNeverSplit)
{
	const TArray<TArray<FVector>> Hulls = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}};
	FConvexDecomposition3 D;
	// The given volume of 0.25 differs from the tetrahedron's true 1/6 on purpose, which shows
	// that Volume keeps the caller's number.
	D.InitializeFromHulls(
		Hulls.Num(), [](int32 H) { return H == 0 ? 0.25 : 0.0; }, [&](int32 H) { return Hulls[H].Num(); },
		[&](int32 H, int32 V) { return Hulls[H][V]; });
	ASSERT_EQ(D.NumHulls(), 2);
	EXPECT_EQ(D.Decomposition[0].Volume, 0.25);
	EXPECT_EQ(D.Decomposition[0].Id, 0);
	EXPECT_EQ(D.Decomposition[1].Id, 1);
	EXPECT_EQ(D.GetTriangles(0).Num(), 4);
	EXPECT_EQ(D.GetTriangles(1).Num(), 0); // flat: no hull triangles
	EXPECT_TRUE(D.GetVertex(1, 2) == FVector(5, 6, 5));
	// Even with all candidates allowed, zero tolerance and overlap preferred, parts without source
	// triangles offer nothing to cut.
	EXPECT_EQ(D.SplitWorst(true, 0.0, true), 0);
}

TEST(ConvexDecomposition3Test, NegativeSpaceRequiredPointsAndFreeSpheres)
{
	const FDynamicMesh3 Mesh = MakeU();
	// This point is 5 from both walls of the gap and 10 from its floor, so a tolerance of 0.5
	// leaves a radius of 4.5.
	const FVector InGap(15, 20, 5);
	FConvexDecomposition3 D;
	D.InitializeFromMesh(Mesh, true);
	ASSERT_TRUE(D.InitializeNegativeSpace(SmallSpheres(), {InGap}));
	// One sphere belongs to the required point, so a second one proves that free space was sampled
	// as well.
	ASSERT_GE(D.NegativeSpace.Num(), 2);
	EXPECT_TRUE(D.NegativeSpace.Centers[0] == InGap);
	EXPECT_NEAR(D.NegativeSpace.Radii[0], 5.0 - 0.5, 1e-12);
	const FNegativeSpaceSource Source = MakeNegativeSpaceSource(Mesh);
	// Index 0 is the required point, which is exempt from the winding and minimum radius rules, so
	// the loop starts after it.
	for (int32 I = 1; I < D.NegativeSpace.Num(); ++I)
	{
		const FVector& C = D.NegativeSpace.Centers[I];
		EXPECT_LT(std::abs(Source.WindingNumber(C)), 0.5) << I;
		EXPECT_GE(D.NegativeSpace.Radii[I], 1.0) << I;
		EXPECT_LE(D.NegativeSpace.Radii[I], Source.DistanceToSurface(C) - 0.5 + 1e-12) << I;
		// Each centre is checked against earlier spheres and not later ones, because a later,
		// larger sphere may contain the centre of an earlier one.
		for (int32 J = 0; J < I; ++J)
			EXPECT_GE((C - D.NegativeSpace.Centers[J]).Size(), D.NegativeSpace.Radii[J]) << I << " in " << J;
	}
	// The limit is the target of 20 plus the one required point.
	EXPECT_LE(D.NegativeSpace.Num(), 21);
	EXPECT_TRUE(D.Decomposition[0].bOverlapsNegativeSpace);

	// A required point keeps its sphere whatever the minimum radius.
	FNegativeSpaceSampleSettings Large = SmallSpheres();
	// No free sphere in the U can be this large, so the required point alone is left.
	Large.MinRadius = 1000.0;
	const FSphereCovering OnlyRequired = SampleNegativeSpace(Source, Large, {InGap}, false);
	ASSERT_EQ(OnlyRequired.Num(), 1);
	EXPECT_TRUE(OnlyRequired.Centers[0] == InGap);

	// The same spheres over the mesh's trees, and again on a second run.
	const FDynamicMeshAABBTree3 Spatial(&Mesh);
	// The winding tree refers to the AABB tree, which refers to the mesh, so they are declared in
	// that order and outlive the sampling call.
	const TFastWindingTree<FDynamicMesh3> Winding(&Spatial);
	const FSphereCovering FromTrees = SampleNegativeSpace(Winding, Spatial, SmallSpheres(), {InGap}, false);
	ASSERT_EQ(FromTrees.Num(), D.NegativeSpace.Num());
	for (int32 I = 0; I < FromTrees.Num(); ++I)
	{
		EXPECT_TRUE(FromTrees.Centers[I] == D.NegativeSpace.Centers[I]) << I;
		// Radii get a tolerance because the trees may compute a distance along a different path,
		// while the centres come from the same grid and must match exactly.
		EXPECT_NEAR(FromTrees.Radii[I], D.NegativeSpace.Radii[I], 1e-9) << I;
	}
	FConvexDecomposition3 Again;
	Again.InitializeFromMesh(Mesh, true);
	Again.InitializeNegativeSpace(SmallSpheres(), {InGap});
	// Exact equality is intended: identical input must give the same spheres in the same order.
	EXPECT_EQ(Again.NegativeSpace.Centers, D.NegativeSpace.Centers);
	EXPECT_EQ(Again.NegativeSpace.Radii, D.NegativeSpace.Radii);
}

TEST(ConvexDecomposition3Test, OverlappingPartsSplitFirstEvenBelowTheTolerance)
{
	FConvexDecomposition3 D;
	D.InitializeFromMesh(MakeU(), true);
	D.InitializeNegativeSpace(SmallSpheres(), {FVector(15, 20, 5)});
	// A tolerance no part exceeds: only overlap makes a candidate, and only when asked.
	EXPECT_EQ(D.SplitWorst(false, 1e9, false), 0);
	int32 Splits = 0;
	while (D.SplitWorst(false, 1e9, true) > 0 && Splits < 16)
		++Splits;
	EXPECT_GE(Splits, 1);
	// A part may still overlap protected space at the end, but only if it was marked as impossible
	// to split.
	for (const FConvexPart& Part : D.Decomposition)
		EXPECT_FALSE(Part.bOverlapsNegativeSpace && !Part.bFailedToSplit);
	// The gap's sphere reaches into no piece any more.
	for (const FConvexPart& Part : D.Decomposition)
		EXPECT_FALSE(Part.SphereIntersects(FVector(15, 20, 5), D.NegativeSpace.Radii[0]));
}

namespace
{
// Four unit cubes in a row along X, one apart, and one far away.
FConvexDecomposition3 FiveCubes()
{
	// Each cube is one unit wide, so the first four have gaps of 1 between them, while the last is
	// 93 beyond its nearest neighbour.
	const double Xs[] = {0, 2, 4, 6, 100};
	FConvexDecomposition3 D;
	D.InitializeFromHulls(
		5, [](int32) { return 1.0; }, [](int32) { return 8; },
		[&](int32 H, int32 V) { return FVector(Xs[H] + (V & 1), (V >> 1) & 1, (V >> 2) & 1); });
	return D;
}
}

TEST(ConvexDecomposition3Test, MergeWithoutFilterReachesItsTarget)
{
	for (int32 Target : {4, 2, 1})
	{
		FConvexDecomposition3 D = FiveCubes();
		D.MergeBest(Target, 0.0, 0.0, true, true, Target);
		EXPECT_EQ(D.NumHulls(), Target);
	}
	// The cheapest pair goes first: neighbours, lowest indices on the tie.
	FConvexDecomposition3 D = FiveCubes();
	// Joining two adjacent cubes gives a 3 × 1 × 1 hull, which adds 1 to their combined volume of
	// 2. Three pairs tie at that cost, so cubes 0 and 1 merge and the next part left is cube 2.
	D.MergeBest(4, 0.0, 0.0, true, true, 4);
	EXPECT_EQ(D.Decomposition[0].Id, 0);
	EXPECT_EQ(D.Decomposition[1].Id, 2);
	EXPECT_NEAR(D.Decomposition[0].HullVolume, 3.0, 1e-12);
}

TEST(ConvexDecomposition3Test, FilteredMergeOffersEveryMergeAndNeverMergesARefusedPair)
{
	FConvexDecomposition3 D = FiveCubes();
	// A tolerance of 1.5 bridges the gap of 1 between adjacent cubes but is not expected to bridge
	// the gap of 3 between cubes 0 and 2.
	D.InitializeProximity(0.0, 0.0, 1.5);
	// Refuse any merge that would join cube 1 (by its identity) with anything.
	TArray<std::pair<int32, int32>> Offered;
	TArray<std::pair<int32, int32>> Changes;
	FConvexDecomposition3::FMergeSettings Settings;
	Settings.TargetNumParts = 1;
	Settings.MaxOutputHulls = 1;
	Settings.CustomAllowMergeParts = [&](const FConvexPart& A, const FConvexPart& B) {
		// Each offer is recorded before the decision, so the log holds refused pairs as well as
		// accepted ones.
		Offered.Add({A.Id, B.Id});
		return A.Id != 1 && B.Id != 1;
	};
	const int32 Merges = D.MergeBest(Settings, [&](int32 Keeper, int32 Removed) {
		// The merge was offered just before it happened.
		ASSERT_GT(Offered.Num(), 0);
		// The filter may see the pair in either order, since which part survives is reported only
		// by the change callback.
		EXPECT_TRUE((Offered.Last() == std::pair<int32, int32>(Keeper, Removed)) || (Offered.Last() == std::pair<int32, int32>(Removed, Keeper)));
		Changes.Add({Keeper, Removed});
	});
	// Cubes 2 and 3 merge; 0 and 4 have no allowed neighbour (4 is far away, 0 only touches 1).
	EXPECT_EQ(Merges, 1);
	ASSERT_EQ(Changes.Num(), 1);
	EXPECT_EQ(Changes[0], std::make_pair(2, 3));
	ASSERT_EQ(D.NumHulls(), 4);
	// Cube 3 is missing because its identity was retired, and the remaining parts keep their
	// relative order.
	const int32 Ids[] = {0, 1, 2, 4};
	for (int32 I = 0; I < 4; ++I)
		EXPECT_EQ(D.Decomposition[I].Id, Ids[I]);
	// The merged part keeps all 8 vertices of both cubes live, including those inside the joint
	// hull.
	EXPECT_EQ(D.Decomposition[2].GetLivePositions().Num(), 16);
}

TEST(ConvexDecomposition3Test, ChainOfMergesKeepsTheKeepersIdentity)
{
	FConvexDecomposition3 D = FiveCubes();
	D.InitializeProximity(0.0, 0.0, 1.5);
	FConvexDecomposition3::FMergeSettings Settings;
	// The target of 1 cannot be met because the far cube has no neighbour, so merging stops when
	// no allowed pair remains.
	Settings.TargetNumParts = 1;
	TArray<std::pair<int32, int32>> Changes;
	D.MergeBest(Settings, [&](int32 Keeper, int32 Removed) { Changes.Add({Keeper, Removed}); });
	// The row joins up into cube 0's identity; the far cube is nobody's neighbour.
	ASSERT_EQ(D.NumHulls(), 2);
	EXPECT_EQ(D.Decomposition[0].Id, 0);
	EXPECT_EQ(D.Decomposition[1].Id, 4);
	// Four cubes in a row become one part after three merges, whatever order the pairs are taken
	// in.
	ASSERT_EQ(Changes.Num(), 3);
	TArray<int32> Retired;
	for (const auto& [Keeper, Removed] : Changes)
	{
		// A retired identity must not come back as a keeper, or a caller following the changes
		// would attach parts to one that no longer exists.
		EXPECT_FALSE(Retired.Contains(Keeper));
		Retired.Add(Removed);
	}
	EXPECT_EQ(Changes.Last().first, 0);
}

TEST(ConvexDecomposition3Test, UnsplittablePartIsMarkedAndTheNextTried)
{
	FConvexDecomposition3 D;
	D.InitializeFromMesh(MakeU(), true);
	// A worse part in front that no plane can split: a lone triangle.
	FConvexPart Lone;
	Lone.AppendVertex(FVector(100, 0, 0));
	Lone.AppendVertex(FVector(110, 0, 0));
	Lone.AppendVertex(FVector(100, 10, 0));
	Lone.Triangles.Add(FIndex3i(0, 1, 2));
	Lone.ComputeHull();
	// These hand-set scores put the triangle over the 0.5 tolerance and ahead of the U, so the
	// splitter has to try it first.
	Lone.Concavity = 1000.0;
	Lone.SplitError = 1e9;
	// A distinctive id lets the checks below confirm that the part at index 0 is still this
	// triangle.
	Lone.Id = 77;
	D.Decomposition.Insert(Lone, 0);
	// The result of 1 comes from the U: failing on the triangle must not end the call.
	EXPECT_EQ(D.SplitWorst(false, 0.5, false), 1);
	EXPECT_TRUE(D.Decomposition[0].bFailedToSplit);
	EXPECT_EQ(D.Decomposition[0].Id, 77);
	// The count is the untouched triangle plus the two sides of the U.
	EXPECT_EQ(D.NumHulls(), 3);
}
