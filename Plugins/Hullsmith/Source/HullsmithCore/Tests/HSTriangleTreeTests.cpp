/*
 * Checks a bounding-box tree over mesh triangles by comparing its build, nearest-triangle query
 * and ray cast with slower, simpler versions and with answers worked out by hand. The helpers come
 * first: mesh makers, an unpruned walk and a brute-force ray cast that read the tree's own arrays,
 * a structural check, and a reference builder that sorts whole ranges.
 * CheckQueriesAgainstBruteForce ties them together by building a tree, checking its shape and then
 * firing seeded random queries at it. Most comparisons are exact, so the references must do the
 * same arithmetic as the tree. The tests share no state; each builds its own meshes and trees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HSTestPrinters.h"
#include "HSTriangleTree.h"
#include "HSTestMeshes.h"
#include "TestMeshes.h"

using hs_core_test::FromTestMesh;

namespace
{

// A row of Count separate small triangles along x.
FHSTriangleMesh MakeTriangleRow(int32 Count)
{
	// Triangle i spans x from 2i to 2i + 1, which leaves a gap of 1 before the next, and no vertex
	// is shared. Eight triangles therefore end at x = 15, a figure the leaf-size test relies on.
	FHSTriangleMesh Mesh;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const double X = Index * 2.0;
		const int32 Base = Mesh.Vertices.Num();
		Mesh.Vertices.Add(FVector(X, 0, 0));
		Mesh.Vertices.Add(FVector(X + 1, 0, 0));
		Mesh.Vertices.Add(FVector(X, 1, 0));
		Mesh.Triangles.Add(FIntVector(Base, Base + 1, Base + 2));
	}
	return Mesh;
}

// Random triangles in a box, some tiny, some long and thin.
FHSTriangleMesh MakeRandomSoup(int32 Count, uint32 Seed)
{
	// The seed makes a soup repeatable within one build. The standard fixes neither the
	// distributions' algorithm nor the order in which constructor arguments are evaluated, so the
	// coordinates may differ between toolchains. Compare a soup with a reference, not with
	// written-down numbers.
	std::mt19937 Random(Seed);
	std::uniform_real_distribution<double> Position(-10.0, 10.0);
	std::uniform_real_distribution<double> Offset(-1.0, 1.0);
	FHSTriangleMesh Mesh;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FVector Centre(Position(Random), Position(Random), Position(Random));
		// Triangles 0, 7, 14 and so on get corners up to 6 from their centre on each axis, the
		// others at most 0.7. The large ones make node boxes overlap, so a query often has to look
		// into both children.
		const double Scale = (Index % 7 == 0) ? 6.0 : 0.7;
		const int32 Base = Mesh.Vertices.Num();
		for (int32 Corner = 0; Corner < 3; ++Corner)
			Mesh.Vertices.Add(Centre + FVector(Offset(Random), Offset(Random), Offset(Random)) * Scale);
		Mesh.Triangles.Add(FIntVector(Base, Base + 1, Base + 2));
	}
	return Mesh;
}

// On each axis at most one of the two differences is positive, and the 0.0 covers a point between
// the faces. With a box from 0 to 4 on x, P.X = 6 gives max(-6, 2, 0) = 2. A point inside the box
// gets distance 0.
double BoxDistanceReference(const FBox& Box, const FVector& P)
{
	const double DX = std::max({Box.Min.X - P.X, P.X - Box.Max.X, 0.0});
	const double DY = std::max({Box.Min.Y - P.Y, P.Y - Box.Max.Y, 0.0});
	const double DZ = std::max({Box.Min.Z - P.Z, P.Z - Box.Max.Z, 0.0});
	return std::sqrt(DX * DX + DY * DY + DZ * DZ);
}

// Both the brute force and the reference walk get their distances here, so equal inputs give
// bit-equal results and ties between them are real ties. The result stays squared; callers take
// the root once at the end.
double TriangleDistanceSquared(const FHSTriangleTree& Tree, int32 Triangle, const FVector& P)
{
	const FIntVector& Corners = Tree.Triangles[Triangle];
	const FVector Q = ClosestPointOnTriangle(P, Tree.Vertices[Corners.X], Tree.Vertices[Corners.Y], Tree.Vertices[Corners.Z]);
	return (Q - P).SizeSquared();
}

// The walk without pruning, in the walk's order: the first triangle of least distance it reaches is the one
// the pruned walk must report.
void ReferenceWalk(const FHSTriangleTree& Tree, int32 NodeIndex, const FVector& P, double& BestSquared, int32& BestTriangle)
{
	// The caller starts with BestSquared = DBL_MAX and BestTriangle = -1, and the recursion
	// carries both through the whole tree. Both children are always visited, so the box distances
	// decide only the order, never what is skipped.
	const FHSTriangleTreeNode& Node = Tree.Nodes[NodeIndex];
	if (Node.Left < 0)
	{
		for (int32 Position = Node.First; Position < Node.First + Node.Count; ++Position)
		{
			const int32 Triangle = Tree.TriangleOrder[Position];
			const double DistanceSquared = TriangleDistanceSquared(Tree, Triangle, P);
			// The strict comparison keeps the first of several equal triangles. With <= the last
			// one reached would win and the tie checks would fail.
			if (DistanceSquared < BestSquared)
			{
				BestSquared = DistanceSquared;
				BestTriangle = Triangle;
			}
		}
		return;
	}
	const double Left = BoxDistanceReference(Tree.Nodes[Node.Left].Bounds, P);
	const double Right = BoxDistanceReference(Tree.Nodes[Node.Right].Bounds, P);
	// Equal distances make this false, so the right child goes first. That is common: a point
	// inside both boxes has distance 0 to each.
	const bool bLeftFirst = Left < Right;
	ReferenceWalk(Tree, bLeftFirst ? Node.Left : Node.Right, P, BestSquared, BestTriangle);
	ReferenceWalk(Tree, bLeftFirst ? Node.Right : Node.Left, P, BestSquared, BestTriangle);
}

// Brute force over every triangle: least hit distance, ties to the lowest index. It checks the tree's
// traversal only; the ray-triangle routine it shares with the tree has its own hand-made cases.
bool BruteRayCast(const FHSTriangleTree& Tree, const FVector& Origin, const FVector& Direction, double MaxDistance, double& OutDistance,
				  int32& OutTriangle)
{
	// The direction must not have zero length, because it is divided by here; the random-query
	// loop skips short directions before calling. After normalising, T is a distance in mesh units
	// and can be compared with MaxDistance.
	const double Length = Direction.Size();
	const FVector Dir(Direction.X / Length, Direction.Y / Length, Direction.Z / Length);
	// OutDistance serves as the current limit and shrinks with each closer hit. On a miss it still
	// holds MaxDistance, so only OutTriangle = -1 and the return value tell a miss.
	OutDistance = MaxDistance;
	OutTriangle = -1;
	for (int32 Triangle = 0; Triangle < Tree.Triangles.Num(); ++Triangle)
	{
		const FIntVector& Corners = Tree.Triangles[Triangle];
		double T;
		if (!RayTriangleDistance(Origin, Dir, Tree.Vertices[Corners.X], Tree.Vertices[Corners.Y], Tree.Vertices[Corners.Z], T) ||
			T > OutDistance)
			continue;
		// The second condition admits a first hit exactly at the limit. With MaxDistance = 2 and T
		// = 2, T < OutDistance is false but no triangle is held yet, so it counts. A later
		// triangle at 2 is then refused, which leaves the lowest index.
		if (T < OutDistance || OutTriangle < 0)
		{
			OutDistance = T;
			OutTriangle = Triangle;
		}
	}
	return OutTriangle >= 0;
}

// Every structural promise of the tree.
void ExpectWellFormed(const FHSTriangleTree& Tree)
{
	// A failed ASSERT leaves only this function, and the calling test carries on. The asserts
	// guard values that are used as indices further down, while the EXPECT checks let the
	// remaining nodes be examined.
	const int32 NumTriangles = Tree.Triangles.Num();
	ASSERT_EQ(Tree.TriangleOrder.Num(), NumTriangles);
	// Sorting a copy and comparing it with 0 to N - 1 proves that the order is a permutation: a
	// duplicate or a missing triangle would shift some entry away from its index.
	std::vector<int32> Sorted(Tree.TriangleOrder.begin(), Tree.TriangleOrder.end());
	std::sort(Sorted.begin(), Sorted.end());
	for (int32 Index = 0; Index < NumTriangles; ++Index)
		ASSERT_EQ(Sorted[static_cast<size_t>(Index)], Index);
	ASSERT_FALSE(Tree.Nodes.IsEmpty());
	EXPECT_EQ(Tree.Nodes[0].First, 0);
	EXPECT_EQ(Tree.Nodes[0].Count, NumTriangles);
	for (int32 NodeIndex = 0; NodeIndex < Tree.Nodes.Num(); ++NodeIndex)
	{
		const FHSTriangleTreeNode& Node = Tree.Nodes[NodeIndex];
		// The box is rebuilt from the triangles in the node's range and compared exactly. A box
		// that is too large fails as well as one that is too small, although a larger one would
		// cost a query only time.
		FBox Expected(ForceInit);
		for (int32 Position = Node.First; Position < Node.First + Node.Count; ++Position)
		{
			const FIntVector& Corners = Tree.Triangles[Tree.TriangleOrder[Position]];
			Expected += Tree.Vertices[Corners.X];
			Expected += Tree.Vertices[Corners.Y];
			Expected += Tree.Vertices[Corners.Z];
		}
		EXPECT_EQ(Node.Bounds, Expected) << NodeIndex;
		if (Node.Left < 0)
		{
			EXPECT_EQ(Node.Right, -1);
			EXPECT_LE(Node.Count, 8);
			continue;
		}
		// Leaves hold at most 8 triangles and inner nodes more than 8, so the count alone decides
		// whether a node is split.
		EXPECT_GT(Node.Count, 8);
		// Children must come after their parent, which also rules out cycles. These two are
		// asserts because both values index Nodes just below.
		ASSERT_GT(Node.Left, NodeIndex);
		ASSERT_GT(Node.Right, Node.Left);
		const FHSTriangleTreeNode& Left = Tree.Nodes[Node.Left];
		const FHSTriangleTreeNode& Right = Tree.Nodes[Node.Right];
		// The left child directly follows its parent and the right child comes after the whole
		// left subtree. The children divide the parent's range without gap or overlap, with the
		// odd triangle on the right: 9 becomes 4 and 5.
		EXPECT_EQ(Node.Left, NodeIndex + 1);
		EXPECT_EQ(Left.First, Node.First);
		EXPECT_EQ(Left.Count, Node.Count / 2);
		EXPECT_EQ(Right.First, Node.First + Left.Count);
		EXPECT_EQ(Left.Count + Right.Count, Node.Count);
	}
}

// The build as first described: a full sort of every range above the leaf size.
class FReferenceBuilder
{
public:
	// Build appends to the given tree, so Vertices, Triangles and a TriangleOrder naming each
	// triangle once must be filled in first, and Nodes must be empty for the root to be node 0.
	explicit FReferenceBuilder(FHSTriangleTree& InTree) : Tree(InTree) {}
	int32 Build(int32 First, int32 Count)
	{
		// Two boxes are needed: the corner box becomes the node's bounds, while the centroid box
		// only chooses the split axis. One long triangle can stretch the first without changing
		// how the centroids are spread.
		FBox Corners(ForceInit), Centroids(ForceInit);
		for (int32 Position = First; Position < First + Count; ++Position)
		{
			const FIntVector& T = Tree.Triangles[Tree.TriangleOrder[Position]];
			const FVector& A = Tree.Vertices[T.X];
			const FVector& B = Tree.Vertices[T.Y];
			const FVector& C = Tree.Vertices[T.Z];
			Corners += A;
			Corners += B;
			Corners += C;
			Centroids += FVector((A.X + B.X + C.X) / 3.0, (A.Y + B.Y + C.Y) / 3.0, (A.Z + B.Z + C.Z) / 3.0);
		}
		FHSTriangleTreeNode Node;
		Node.Bounds = Corners;
		Node.First = First;
		Node.Count = Count;
		// The node is added before its children so that a parent always has the lower index. The
		// index is kept rather than a reference, since the recursive calls add to the same array
		// and may move its storage.
		const int32 Index = Tree.Nodes.Add(Node);
		if (Count > 8)
		{
			const FVector E = Centroids.GetExtent();
			// Equal extents prefer X, then Y. Extents (2, 2, 1) choose X, (1, 2, 2) choose Y, and
			// a range whose centroids all coincide chooses X.
			const int32 Axis = (E.X >= E.Y && E.X >= E.Z) ? 0 : (E.Y >= E.Z ? 1 : 2);
			// Only this node's part of the order is sorted, so the ranges of nodes elsewhere in
			// the tree stay valid. Afterwards the first half holds the smaller centroids on the
			// chosen axis.
			SortTrianglesByCentroid(Tree.TriangleOrder.GetData() + First, Tree.TriangleOrder.GetData() + First + Count, Tree, Axis);
			const int32 Left = Build(First, Count / 2);
			const int32 Right = Build(First + Count / 2, Count - Count / 2);
			// The child indices are known only once both calls return, because the right child's
			// index depends on the size of the left subtree. Leaves skip this and keep the node's
			// default links.
			Tree.Nodes[Index].Left = Left;
			Tree.Nodes[Index].Right = Right;
		}
		return Index;
	}

private:
	FHSTriangleTree& Tree;
};

// Compares the triangle order entry by entry, even inside leaves, and the nodes by index, so two
// trees of equal shape but different numbering count as different. Vertices and triangles are not
// compared; callers give both trees the same mesh.
void ExpectSameTree(const FHSTriangleTree& A, const FHSTriangleTree& B)
{
	ASSERT_EQ(A.TriangleOrder, B.TriangleOrder);
	ASSERT_EQ(A.Nodes.Num(), B.Nodes.Num());
	for (int32 Index = 0; Index < A.Nodes.Num(); ++Index)
	{
		EXPECT_EQ(A.Nodes[Index].Bounds, B.Nodes[Index].Bounds);
		EXPECT_EQ(A.Nodes[Index].First, B.Nodes[Index].First);
		EXPECT_EQ(A.Nodes[Index].Count, B.Nodes[Index].Count);
		EXPECT_EQ(A.Nodes[Index].Left, B.Nodes[Index].Left);
		EXPECT_EQ(A.Nodes[Index].Right, B.Nodes[Index].Right);
	}
}

// Random nearest-triangle and ray queries against the brute force, the tie rules included.
void CheckQueriesAgainstBruteForce(const FHSTriangleMesh& Mesh, uint32 Seed, int32 NumQueries)
{
	FHSTriangleTree Tree;
	FString Error;
	ASSERT_TRUE(Tree.Build(Mesh, Error)) << *Error;
	ExpectWellFormed(Tree);
	const FBox Bounds(Mesh.Vertices);
	const FVector Centre = Bounds.GetCenter();
	// The lower bound keeps the sampling range above zero for a mesh whose points all coincide.
	// Size scales the query points, the ray origins and the reach, so the same loop suits small
	// and large meshes.
	const double Size = std::max(Bounds.GetSize().GetMax(), 1e-6);
	std::mt19937 Random(Seed);
	std::uniform_real_distribution<double> Unit(-1.0, 1.0);
	std::normal_distribution<double> Gauss(0.0, 1.0);

	for (int32 Query = 0; Query < NumQueries; ++Query)
	{
		// Points around the mesh, some on its vertices and edge midpoints (where ties happen).
		FVector P = Centre + FVector(Unit(Random), Unit(Random), Unit(Random)) * Size;
		// Queries 0, 10, 20 and so on land on a mesh vertex, and 5, 15, 25 on the midpoint of an
		// edge. Purely random points would almost never produce an exact tie.
		if (Query % 5 == 0)
		{
			const FIntVector& T = Mesh.Triangles[static_cast<int32>(Random() % static_cast<uint32>(Mesh.Triangles.Num()))];
			P = (Query % 10 == 0) ? Mesh.Vertices[T.X] : (Mesh.Vertices[T.Y] + Mesh.Vertices[T.Z]) * 0.5;
		}
		// The odd starting values show up if a query returns without writing its outputs; -7 also
		// differs from the -1 that stands for no triangle.
		FVector Closest(123, 456, 789);
		int32 Triangle = -7;
		const double Distance = Tree.FindNearestTriangle(P, Closest, Triangle);
		double BruteSquared = DBL_MAX;
		for (int32 Index = 0; Index < Tree.Triangles.Num(); ++Index)
			BruteSquared = std::min(BruteSquared, TriangleDistanceSquared(Tree, Index, P));
		// Two references are needed. The brute force gives the least distance without trusting the
		// nodes at all, but on a tie it can't say which triangle the tree should report; the walk
		// can, since it follows the tree's visiting order.
		double WalkSquared = DBL_MAX;
		int32 WalkTriangle = -1;
		ReferenceWalk(Tree, 0, P, WalkSquared, WalkTriangle);
		// No tolerance is allowed: the tree has to minimise the same squared values and take the
		// root at the end. Pruning that drops the true nearest triangle shows up here even when
		// the error is tiny.
		ASSERT_EQ(Distance, std::sqrt(BruteSquared)) << "query " << Query;
		ASSERT_EQ(Triangle, WalkTriangle) << "query " << Query;
		const FIntVector& Corners = Tree.Triangles[Triangle];
		ASSERT_EQ(Closest, ClosestPointOnTriangle(P, Tree.Vertices[Corners.X], Tree.Vertices[Corners.Y], Tree.Vertices[Corners.Z]));

		// Rays from outside or inside, towards the mesh or anywhere.
		const FVector Origin = Centre + FVector(Unit(Random), Unit(Random), Unit(Random)) * Size * 1.5;
		FVector Direction(Gauss(Random), Gauss(Random), Gauss(Random));
		if (Query % 2 == 0)
			Direction = (Centre + FVector(Unit(Random), Unit(Random), Unit(Random)) * Size * 0.3) - Origin;
		// This overrides the direction for every seventh query. Queries 0, 14, 28 point straight
		// down and 7, 21, 35 up with length 2.5, which covers directions with two zero components
		// and ones that are not of unit length.
		if (Query % 7 == 0)
			Direction = FVector(0, 0, Query % 14 == 0 ? -1.0 : 2.5);
		// The brute force divides by the length, so directions shorter than 0.001 are left out.
		// The random numbers for this query have already been drawn by then, so skipping doesn't
		// alter the later queries.
		if (Direction.SizeSquared() < 1e-6)
			continue;
		// Every third ray gets a short reach, so some triangles on its line lie beyond the limit
		// and must not be reported.
		const double MaxDistance = (Query % 3 == 0) ? Size * 0.8 : Size * 10.0;
		FVector Hit;
		int32 HitTriangle = -7;
		const bool bHit = Tree.RayCast(Origin, Direction, Hit, HitTriangle, MaxDistance);
		double BruteDistance;
		int32 BruteTriangle;
		const bool bBruteHit = BruteRayCast(Tree, Origin, Direction, MaxDistance, BruteDistance, BruteTriangle);
		ASSERT_EQ(bHit, bBruteHit) << "ray " << Query;
		// This holds for misses too: both sides then report -1. For hits it checks that equal
		// distances go to the lowest index, whichever leaf is reached first.
		ASSERT_EQ(HitTriangle, BruteTriangle) << "ray " << Query;
		if (bHit)
		{
			const double Length = Direction.Size();
			const FVector Dir(Direction.X / Length, Direction.Y / Length, Direction.Z / Length);
			ASSERT_EQ(Hit, Origin + Dir * BruteDistance) << "ray " << Query;
		}
	}
}
}

// Builds a good tree first, so that a failing second build has something to clear. The queries
// afterwards use points and rays that would have found triangle 0 of the old row, which means
// leftover data would be noticed.
TEST(HSTriangleTreeTest, FailedBuildLeavesAnEmptyTreeThatAnswersNothing)
{
	FHSTriangleTree Tree;
	FString Error;
	ASSERT_TRUE(Tree.Build(MakeTriangleRow(20), Error));
	FHSTriangleMesh Bad = MakeTriangleRow(3);
	// The corner list repeats vertex 0. All three indices are in range, so it is the repetition
	// that gets the mesh refused.
	Bad.Triangles[1] = FIntVector(0, 0, 1);
	EXPECT_FALSE(Tree.Build(Bad, Error));
	EXPECT_EQ(Error, FString(TEXT("Mesh contains invalid or repeated triangle vertex indices.")));
	EXPECT_TRUE(Tree.Vertices.IsEmpty());
	EXPECT_TRUE(Tree.Triangles.IsEmpty());
	EXPECT_TRUE(Tree.TriangleOrder.IsEmpty());
	EXPECT_TRUE(Tree.Nodes.IsEmpty());

	FVector Closest(1, 2, 3);
	int32 Triangle = 5;
	// The number is the largest finite double, DBL_MAX, which means nothing was found. The
	// triangle index is reset to -1 while the point keeps the caller's value, so callers must look
	// at the index or the distance before using the point.
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(0, 0, 0), Closest, Triangle), 1.7976931348623157e308);
	EXPECT_EQ(Triangle, -1);
	EXPECT_EQ(Closest, FVector(1, 2, 3));
	FVector Hit(4, 5, 6);
	Triangle = 5;
	EXPECT_FALSE(Tree.RayCast(FVector(0.2, 0.2, 1), FVector(0, 0, -1), Hit, Triangle, 10.0));
	EXPECT_EQ(Triangle, -1);
	EXPECT_EQ(Hit, FVector(4, 5, 6));

	EXPECT_FALSE(FHSTriangleTree().Build(FHSTriangleMesh(), Error));
	EXPECT_EQ(Error, FString(TEXT("Mesh has no vertices or triangles.")));
}

// Covers both sides of the leaf limit: 8 triangles stay in one root leaf, and 9 give a root with
// two leaves of 4 and 5. The same tree object is built again each time, so a rebuild must replace
// the old nodes.
TEST(HSTriangleTreeTest, LeafSizeAndSplit)
{
	FHSTriangleTree Tree;
	FString Error;
	ASSERT_TRUE(Tree.Build(MakeTriangleRow(8), Error));
	ASSERT_EQ(Tree.Nodes.Num(), 1);
	EXPECT_EQ(Tree.Nodes[0].Left, -1);
	EXPECT_EQ(Tree.Nodes[0].Count, 8);
	// A root leaf is never sorted.
	EXPECT_EQ(Tree.TriangleOrder, (TArray<int32>{0, 1, 2, 3, 4, 5, 6, 7}));
	EXPECT_EQ(Tree.Nodes[0].Bounds, FBox(FVector(0, 0, 0), FVector(15, 1, 0)));

	ASSERT_TRUE(Tree.Build(MakeTriangleRow(9), Error));
	ASSERT_EQ(Tree.Nodes.Num(), 3);
	EXPECT_EQ(Tree.Nodes[0].Left, 1);
	EXPECT_EQ(Tree.Nodes[0].Right, 2);
	EXPECT_EQ(Tree.Nodes[1].Count, 4);
	EXPECT_EQ(Tree.Nodes[2].Count, 5);
	EXPECT_EQ(Tree.Nodes[2].First, 4);
	ExpectWellFormed(Tree);

	// Reversed along x: the sort by centroid puts them back in x order.
	FHSTriangleMesh Reversed = MakeTriangleRow(9);
	// Triangle 8 now lies at x = 0 and triangle 0 at x = 16, so sorting by x has to list the
	// indices downwards.
	Reversed.Triangles.Reverse();
	ASSERT_TRUE(Tree.Build(Reversed, Error));
	EXPECT_EQ(Tree.TriangleOrder, (TArray<int32>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(HSTriangleTreeTest, SortByCentroidBreaksTiesByIndex)
{
	FHSTriangleMesh Mesh;
	Mesh.Vertices = {FVector(0, 0, 0), FVector(3, 0, 0), FVector(0, 3, 0), FVector(0, 0, 3), FVector(3, 3, 3)};
	// Sums on x: 3, 3, 0, 6, 3.
	Mesh.Triangles = {FIntVector(0, 1, 2), FIntVector(2, 3, 1), FIntVector(0, 2, 3), FIntVector(1, 4, 0), FIntVector(3, 1, 0)};
	FHSTriangleTree Tree;
	FString Error;
	// The sort reads corner positions through the tree, so the tree needs its mesh before the
	// call. The separate Order array leaves the tree's own order untouched.
	ASSERT_TRUE(Tree.Build(Mesh, Error));
	// Starting in descending order puts the tied triangles 0, 1 and 4 the wrong way round. A
	// stable sort on the centroid alone would give 2, 4, 1, 0, 3; only the index rule gives 2, 0,
	// 1, 4, 3.
	TArray<int32> Order{4, 3, 2, 1, 0};
	SortTrianglesByCentroid(Order.GetData(), Order.GetData() + Order.Num(), Tree, 0);
	EXPECT_EQ(Order, (TArray<int32>{2, 0, 1, 4, 3}));
}

TEST(HSTriangleTreeTest, EqualCentroidsGiveTheSameTreeEveryTime)
{
	// Many triangles with the same centroid on every axis but one: only the index orders them.
	FHSTriangleMesh Mesh;
	for (int32 Index = 0; Index < 100; ++Index)
	{
		const int32 Base = Mesh.Vertices.Num();
		// Four layers of 25 triangles each. The first two levels of splits, 100 into 50 and 50
		// into 25, fall between layers; below that the centroids in a range agree up to rounding
		// and the tie rule does the work.
		const double Z = (Index % 4) * 0.5;
		Mesh.Vertices.Add(FVector(0, 0, Z));
		Mesh.Vertices.Add(FVector(1 + Index * 0.001, 0, Z));
		Mesh.Vertices.Add(FVector(-Index * 0.001, 1, Z));
		Mesh.Triangles.Add(FIntVector(Base, Base + 1, Base + 2));
	}
	FHSTriangleTree First, Second;
	FString Error;
	ASSERT_TRUE(First.Build(Mesh, Error));
	ASSERT_TRUE(Second.Build(Mesh, Error));
	ExpectWellFormed(First);
	ExpectSameTree(First, Second);
}

TEST(HSTriangleTreeTest, BuildEqualsTheFullSortBuild)
{
	std::vector<FHSTriangleMesh> Meshes;
	// 1000 triangles give a tree several levels deep. The 37 split into 18 and 19, then 9, 9, 9
	// and 10, so the small soup exercises odd counts and ranges just above the leaf size.
	Meshes.push_back(MakeRandomSoup(1000, 11u));
	Meshes.push_back(MakeRandomSoup(37, 12u));
	Meshes.push_back(FromTestMesh(hs_test::MakeTorus(3.0, 1.0, 40, 20)));
	Meshes.push_back(FromTestMesh(hs_test::MakeSphere(2.0, 16, 24, 0.2)));
	// The shared mesh is an extra: when it can't be loaded, the test still runs on the four
	// generated meshes.
	hs_test::TestMesh Shared;
	if (hs_test::LoadSharedMesh("teapot.obj", Shared))
		Meshes.push_back(FromTestMesh(Shared));
	for (const FHSTriangleMesh& Mesh : Meshes)
	{
		FHSTriangleTree Tree;
		FString Error;
		ASSERT_TRUE(Tree.Build(Mesh, Error)) << *Error;
		FHSTriangleTree Reference;
		// The reference tree is filled by hand instead of through Tree.Build, so that only
		// FReferenceBuilder decides its order and nodes. The order starts as 0, 1, 2 and so on,
		// because the builder only rearranges what it finds.
		Reference.Vertices = Mesh.Vertices;
		Reference.Triangles = Mesh.Triangles;
		for (int32 Index = 0; Index < Mesh.Triangles.Num(); ++Index)
			Reference.TriangleOrder.Add(Index);
		FReferenceBuilder(Reference).Build(0, Mesh.Triangles.Num());
		ExpectSameTree(Tree, Reference);
	}
}

TEST(HSTriangleTreeTest, ClosestPointOnTriangleRegions)
{
	const FVector A(0, 0, 0), B(4, 0, 0), C(0, 4, 0);
	struct FCase
	{
		const char* Name;
		FVector P;
		FVector Expected;
	};
	// The triangle lies in z = 0 with legs of length 4, so the answers follow by hand. For edge
	// BC, the point (3, 3, 5) drops to (3, 3, 0), and the nearest point on the line x + y = 4 is
	// (2, 2, 0). The chosen values allow an exact comparison.
	const FCase Cases[] = {
		{"corner A", FVector(-1, -1, 2), A},
		{"corner B", FVector(6, -1, -3), B},
		{"corner C", FVector(-1, 7, 1), C},
		{"edge AB", FVector(1.5, -2, 1), FVector(1.5, 0, 0)},
		{"edge AC", FVector(-3, 2.5, 0), FVector(0, 2.5, 0)},
		{"edge BC", FVector(3, 3, 5), FVector(2, 2, 0)},
		{"interior", FVector(1, 1, -9), FVector(1, 1, 0)},
		{"on the triangle", FVector(0.5, 0.25, 0), FVector(0.5, 0.25, 0)},
	};
	for (const FCase& Case : Cases)
		EXPECT_EQ(ClosestPointOnTriangle(Case.P, A, B, C), Case.Expected) << Case.Name;
}

// The six orders of a triangle's corners: the geometric answers may not depend on the order.
TArray<TArray<FVector>> EveryCornerOrder(const FVector& A, const FVector& B, const FVector& C)
{
	// The first three are rotations and keep the winding; the last three reverse it. A routine
	// that accepts only front faces would therefore fail on half of them.
	return {{A, B, C}, {B, C, A}, {C, A, B}, {A, C, B}, {C, B, A}, {B, A, C}};
}

TEST(HSTriangleTreeTest, RayTriangleDistanceOnHandMadeCasesUnderEveryCornerOrder)
{
	const FVector A(0, 0, 0), B(4, 0, 0), C(0, 4, 0);
	struct FCase
	{
		const char* Name;
		FVector Origin;
		FVector Dir;
		bool bHit;
		double Distance;
	};
	// The directions have unit length, so the expected values are plain distances. In the slanted
	// case, 5 steps of (0.6, 0, -0.8) from (-2, 1, 4) reach (1, 1, 0). Points on an edge or a
	// corner count as hits; a ray running within the plane doesn't, even where it crosses the
	// triangle.
	const FCase Cases[] = {
		{"interior from above", FVector(1, 1, 3), FVector(0, 0, -1), true, 3.0},
		{"interior from below", FVector(1, 1, -2), FVector(0, 0, 1), true, 2.0},
		{"slanted", FVector(-2, 1, 4), FVector(0.6, 0, -0.8), true, 5.0},
		{"on edge AB", FVector(2, 0, 1), FVector(0, 0, -1), true, 1.0},
		{"on edge BC", FVector(2, 2, 1), FVector(0, 0, -1), true, 1.0},
		{"at corner C", FVector(0, 4, 1), FVector(0, 0, -1), true, 1.0},
		{"origin on the triangle", FVector(1, 1, 0), FVector(0, 0, 1), true, 0.0},
		{"past edge BC", FVector(2.5, 2.5, 1), FVector(0, 0, -1), false, 0.0},
		{"beside edge AB", FVector(2, -0.5, 1), FVector(0, 0, -1), false, 0.0},
		{"behind the origin", FVector(1, 1, 3), FVector(0, 0, 1), false, 0.0},
		{"parallel to the plane", FVector(-1, 1, 0), FVector(1, 0, 0), false, 0.0},
	};
	for (const FCase& Case : Cases)
	{
		for (const TArray<FVector>& Order : EveryCornerOrder(A, B, C))
		{
			double Distance = -1.0;
			const bool bHit = RayTriangleDistance(Case.Origin, Case.Dir, Order[0], Order[1], Order[2], Distance);
			EXPECT_EQ(bHit, Case.bHit) << Case.Name;
			// The distance is compared only when both agree on a hit, so a wrong hit or miss is
			// reported once and not followed by a meaningless distance.
			if (bHit && Case.bHit)
			{
				// Another corner order changes the order of the arithmetic and so the last bits,
				// hence a tolerance here instead of equality.
				EXPECT_NEAR(Distance, Case.Distance, 1e-12) << Case.Name;
			}
		}
	}
}

TEST(HSTriangleTreeTest, ClosestPointOnTriangleIsTheSameUnderEveryCornerOrder)
{
	const FVector A(0, 0, 0), B(4, 0, 0), C(0, 4, 0);
	// One or two cases for each kind of region are enough: reordering the corners turns AB into
	// each of the other edges in turn, and the same goes for the corners.
	const struct
	{
		FVector P;
		FVector Expected;
	} Cases[] = {
		{FVector(-1, -1, 2), A}, {FVector(6, -1, -3), B}, {FVector(1.5, -2, 1), FVector(1.5, 0, 0)},
		{FVector(3, 3, 5), FVector(2, 2, 0)}, {FVector(1, 1, -9), FVector(1, 1, 0)},
	};
	for (const auto& Case : Cases)
	{
		for (const TArray<FVector>& Order : EveryCornerOrder(A, B, C))
		{
			const FVector Q = ClosestPointOnTriangle(Case.P, Order[0], Order[1], Order[2]);
			EXPECT_NEAR((Q - Case.Expected).Size(), 0.0, 1e-12) << Case.P.X << " " << Case.P.Y << " " << Case.P.Z;
		}
	}
}

TEST(HSTriangleTreeTest, ClosestPointOnDegenerateTrianglesAndSegments)
{
	// Collinear corners: the nearest of AB, BC, CA.
	const FVector A(0, 0, 0), B(2, 0, 0), C(5, 0, 0);
	// The point (1, 3, 0) lies above AB, (4, -1, 0) beside BC, and (9, 0, 1) beyond C, where the
	// answer is clamped to the end. A flat triangle has no usable normal, so its edges must give
	// the result.
	EXPECT_EQ(ClosestPointOnTriangle(FVector(1, 3, 0), A, B, C), FVector(1, 0, 0));
	EXPECT_EQ(ClosestPointOnTriangle(FVector(4, -1, 0), A, B, C), FVector(4, 0, 0));
	EXPECT_EQ(ClosestPointOnTriangle(FVector(9, 0, 1), A, B, C), FVector(5, 0, 0));
	// All corners in one point.
	const FVector Q(1, 2, 3);
	EXPECT_EQ(ClosestPointOnTriangle(FVector(7, 7, 7), Q, Q, Q), Q);
	// Tiny but not degenerate: |ab x ac|^2 = 1e-24 > 1e-28.
	EXPECT_EQ(ClosestPointOnTriangle(FVector(0, 0, 1), FVector(0, 0, 0), FVector(1e-6, 0, 0), FVector(0, 1e-6, 0)), FVector(0, 0, 0));

	// The position along the segment is 1/4 for the first point. It would be negative for the
	// second and above 1 for the third, so those two are clamped to the ends.
	EXPECT_EQ(ClosestPointOnSegment(FVector(1, 1, 0), FVector(0, 0, 0), FVector(4, 0, 0)), FVector(1, 0, 0));
	EXPECT_EQ(ClosestPointOnSegment(FVector(-3, 1, 0), FVector(0, 0, 0), FVector(4, 0, 0)), FVector(0, 0, 0));
	EXPECT_EQ(ClosestPointOnSegment(FVector(9, 1, 0), FVector(0, 0, 0), FVector(4, 0, 0)), FVector(4, 0, 0));
	// A segment of zero length has no direction to project on; the answer is its one point and not
	// a division by zero.
	EXPECT_EQ(ClosestPointOnSegment(FVector(9, 1, 0), FVector(2, 2, 2), FVector(2, 2, 2)), FVector(2, 2, 2));
	EXPECT_EQ(ClosestPointOnSegment(FVector(9, 1, 0), FVector(2, 2, 2), FVector(2, 2, 2 + 1e-16)), FVector(2, 2, 2));
}

TEST(HSTriangleTreeTest, NearestTriangleEdgeCases)
{
	// Two triangles sharing the edge x = y: a point on it ties; the root is a leaf, so the first in order wins.
	FHSTriangleMesh Square;
	Square.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0)};
	Square.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 2, 3)};
	FHSTriangleTree Tree;
	FString Error;
	ASSERT_TRUE(Tree.Build(Square, Error));
	FVector Closest;
	int32 Triangle = -7;
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(0.5, 0.5, 2), Closest, Triangle), 2.0);
	EXPECT_EQ(Triangle, 0);
	EXPECT_EQ(Closest, FVector(0.5, 0.5, 0));
	// The same point now ties between the same two triangles under swapped indices. Index 0 still
	// wins, so the order decides and not the shape or position of the triangle.
	Square.Triangles.Swap(0, 1);
	ASSERT_TRUE(Tree.Build(Square, Error));
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(0.5, 0.5, 2), Closest, Triangle), 2.0);
	EXPECT_EQ(Triangle, 0);

	Closest = FVector(9, 9, 9);
	// A non-finite point gives the same answer as an empty tree: DBL_MAX, index -1 and an
	// untouched point. The index held 0 from the query before, so the -1 really is written.
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(std::numeric_limits<double>::quiet_NaN(), 0, 0), Closest, Triangle), DBL_MAX);
	EXPECT_EQ(Triangle, -1);
	EXPECT_EQ(Closest, FVector(9, 9, 9));
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(0, std::numeric_limits<double>::infinity(), 0), Closest, Triangle), DBL_MAX);
	EXPECT_EQ(Triangle, -1);

	// A distance whose square overflows finds nothing: reported as nothing, not as some finite distance.
	FHSTriangleMesh Far = Square;
	// The gap to the query point becomes 2e200, whose square is beyond the range of a double and
	// turns into infinity. Infinity is not below the starting DBL_MAX, so no triangle can be
	// accepted.
	for (FVector& Vertex : Far.Vertices)
		Vertex += FVector(1e200, 0, 0);
	ASSERT_TRUE(Tree.Build(Far, Error));
	Closest = FVector(9, 9, 9);
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(-1e200, 0, 0), Closest, Triangle), DBL_MAX);
	EXPECT_EQ(Triangle, -1);
	EXPECT_EQ(Closest, FVector(9, 9, 9));
	ASSERT_TRUE(Tree.Build(Square, Error));

	// With a split: equal box distances take the right child first. Two identical rows of 9 triangles,
	// mirrored at z = +1 and z = -1: a point at z = 0 is equally far from both halves.
	FHSTriangleMesh Mirror;
	// Indices 0 to 8 lie at z = 1 and 9 to 17 at z = -1. Within a layer the nine triangles
	// coincide, so ties happen at each level of the tree.
	for (const double Z : {1.0, -1.0})
	{
		for (int32 Index = 0; Index < 9; ++Index)
		{
			const int32 Base = Mirror.Vertices.Num();
			Mirror.Vertices.Add(FVector(0, 0, Z));
			Mirror.Vertices.Add(FVector(1, 0, Z));
			Mirror.Vertices.Add(FVector(0, 1, Z));
			Mirror.Triangles.Add(FIntVector(Base, Base + 1, Base + 2));
		}
	}
	ASSERT_TRUE(Tree.Build(Mirror, Error));
	ASSERT_EQ(Tree.Nodes[0].Left, 1);
	// Split on z (the only spread): the left half holds the z = -1 triangles (indices 9 to 17).
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(0.2, 0.2, 0), Closest, Triangle), 1.0);
	double WalkSquared = DBL_MAX;
	int32 WalkTriangle = -1;
	ReferenceWalk(Tree, 0, FVector(0.2, 0.2, 0), WalkSquared, WalkTriangle);
	EXPECT_EQ(Triangle, WalkTriangle);
	// The right half, 0 to 8, is searched first, and the equal distance found later in the left
	// half can't replace it. A walk that went left first on equal boxes would report an index of 9
	// or more.
	EXPECT_LT(Triangle, 9);
}

TEST(HSTriangleTreeTest, RayCastEdgeCases)
{
	FHSTriangleMesh Square;
	Square.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0)};
	// Triangle 0 is the half above the diagonal y = x and triangle 1 the half below. So (0.75,
	// 0.25) must report 1 and (0.25, 0.75) must report 0.
	Square.Triangles = {FIntVector(0, 2, 3), FIntVector(0, 1, 2)};
	FHSTriangleTree Tree;
	FString Error;
	ASSERT_TRUE(Tree.Build(Square, Error));
	FVector Hit;
	int32 Triangle = -7;

	// Straight down (two zero components), from either side of the square.
	ASSERT_TRUE(Tree.RayCast(FVector(0.75, 0.25, 3), FVector(0, 0, -2), Hit, Triangle, 10.0));
	EXPECT_EQ(Triangle, 1);
	EXPECT_EQ(Hit, FVector(0.75, 0.25, 0));
	ASSERT_TRUE(Tree.RayCast(FVector(0.25, 0.75, -3), FVector(0, 0, 1), Hit, Triangle, 10.0));
	EXPECT_EQ(Triangle, 0);
	// On the shared diagonal both triangles are hit at the same distance: the lower index wins.
	ASSERT_TRUE(Tree.RayCast(FVector(0.5, 0.5, 1), FVector(0, 0, -1), Hit, Triangle, 10.0));
	EXPECT_EQ(Triangle, 0);
	// Exactly at the maximum distance counts; just short of it does not.
	ASSERT_TRUE(Tree.RayCast(FVector(0.75, 0.25, 2), FVector(0, 0, -1), Hit, Triangle, 2.0));
	EXPECT_EQ(Triangle, 1);
	// The square is exactly 2 away, so this limit falls just short. The check after it makes sure
	// that a miss clears the index left by the previous hit.
	EXPECT_FALSE(Tree.RayCast(FVector(0.75, 0.25, 2), FVector(0, 0, -1), Hit, Triangle, 1.9999999));
	EXPECT_EQ(Triangle, -1);
	// Pointing away, or passing beside.
	EXPECT_FALSE(Tree.RayCast(FVector(0.75, 0.25, 2), FVector(0, 0, 1), Hit, Triangle, 10.0));
	EXPECT_FALSE(Tree.RayCast(FVector(2, 0.25, 2), FVector(0, 0, -1), Hit, Triangle, 10.0));
	// A ray in the plane of the square (parallel): no hit.
	EXPECT_FALSE(Tree.RayCast(FVector(-1, 0.5, 0), FVector(1, 0, 0), Hit, Triangle, 10.0));
	// A very long direction still points somewhere.
	ASSERT_TRUE(Tree.RayCast(FVector(0.75, 0.25, 3), FVector(0, 0, -1e300), Hit, Triangle, 10.0));
	// The square of 1e300 overflows a double, so a length computed plainly from squares would be
	// infinite and the direction would be lost.
	EXPECT_EQ(Hit, FVector(0.75, 0.25, 0));

	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	struct FCase
	{
		const char* Name;
		FVector Origin;
		FVector Direction;
		double MaxDistance;
	};
	// Each row takes a ray that would hit the square at distance 1 and spoils one argument. A hit
	// would therefore mean that the bad value was ignored, not that the ray happened to meet
	// something.
	const FCase Refused[] = {
		{"zero direction", FVector(0.5, 0.5, 1), FVector(0, 0, 0), 10.0},
		{"direction below the length threshold", FVector(0.5, 0.5, 1), FVector(0, 0, -0.9e-4), 10.0},
		{"negative maximum distance", FVector(0.5, 0.5, 1), FVector(0, 0, -1), -1.0},
		{"non-finite origin", FVector(0.5, NaN, 1), FVector(0, 0, -1), 10.0},
		{"infinite origin", FVector(0.5, 0.5, Inf), FVector(0, 0, -1), 10.0},
		{"non-finite direction", FVector(0.5, 0.5, 1), FVector(0, NaN, -1), 10.0},
		{"infinite direction", FVector(0.5, 0.5, 1), FVector(0, 0, -Inf), 10.0},
		{"non-finite maximum distance", FVector(0.5, 0.5, 1), FVector(0, 0, -1), Inf},
		{"NaN maximum distance", FVector(0.5, 0.5, 1), FVector(0, 0, -1), NaN},
	};
	for (const FCase& Case : Refused)
	{
		// Both outputs are set again for each case. A refused ray must still write -1 to the index
		// but leave the hit point alone, just like an ordinary miss.
		Triangle = 5;
		Hit = FVector(7, 7, 7);
		EXPECT_FALSE(Tree.RayCast(Case.Origin, Case.Direction, Hit, Triangle, Case.MaxDistance)) << Case.Name;
		EXPECT_EQ(Triangle, -1) << Case.Name;
		EXPECT_EQ(Hit, FVector(7, 7, 7)) << Case.Name;
	}
}

TEST(HSTriangleTreeTest, RayStartingInsideABoxIsClippedFromZero)
{
	// A closed box: a ray from its centre hits the wall it points at, at the right distance.
	FHSTriangleMesh Box = FromTestMesh(hs_test::MakeBox(-1, -2, -3, 1, 2, 3));
	FHSTriangleTree Tree;
	FString Error;
	ASSERT_TRUE(Tree.Build(Box, Error));
	FVector Hit;
	int32 Triangle;
	ASSERT_TRUE(Tree.RayCast(FVector(0.1, 0.2, 0.3), FVector(0, 0, 5), Hit, Triangle, 100.0));
	EXPECT_EQ(Hit, FVector(0.1, 0.2, 3));
	ASSERT_TRUE(Tree.RayCast(FVector(0.1, 0.2, 0.3), FVector(-1, 0, 0), Hit, Triangle, 100.0));
	EXPECT_EQ(Hit, FVector(-1, 0.2, 0.3));
	// The whole box is in reach only beyond the wall.
	EXPECT_FALSE(Tree.RayCast(FVector(0.1, 0.2, 0.3), FVector(0, 1, 0), Hit, Triangle, 1.7));
}

TEST(HSTriangleTreeTest, QueriesMatchBruteForceOnCodeMadeMeshes)
{
	CheckQueriesAgainstBruteForce(MakeRandomSoup(600, 5u), 101u, 1500);
	CheckQueriesAgainstBruteForce(FromTestMesh(hs_test::MakeTorus(3.0, 1.0, 32, 16)), 102u, 1500);
	CheckQueriesAgainstBruteForce(FromTestMesh(hs_test::MakeBox(0, 0, 0, 1, 1, 1)), 103u, 500);
	CheckQueriesAgainstBruteForce(FromTestMesh(hs_test::MakeUPrism()), 104u, 500);
	// A flat grid: exact ties everywhere along shared edges and at shared corners.
	FHSTriangleMesh Grid;
	// 13 by 13 vertices and 288 triangles, all in z = 0. The many shared corners and edges make
	// this the hardest mesh for the tie rules.
	constexpr int32 N = 12;
	for (int32 Y = 0; Y <= N; ++Y)
		for (int32 X = 0; X <= N; ++X)
			Grid.Vertices.Add(FVector(X, Y, 0));
	for (int32 Y = 0; Y < N; ++Y)
	{
		for (int32 X = 0; X < N; ++X)
		{
			// A row holds N + 1 = 13 vertices, so V + 13 is the vertex above V and V + 14 the one
			// diagonally across. The first cell gives (0, 1, 14) and (0, 14, 13), which share the
			// diagonal from 0 to 14.
			const int32 V = Y * (N + 1) + X;
			Grid.Triangles.Add(FIntVector(V, V + 1, V + N + 2));
			Grid.Triangles.Add(FIntVector(V, V + N + 2, V + N + 1));
		}
	}
	CheckQueriesAgainstBruteForce(Grid, 105u, 1500);
}

TEST(HSTriangleTreeTest, QueriesMatchBruteForceOnSharedMeshes)
{
	std::vector<std::string> Names = hs_test::SharedClosedMeshes();
	for (const std::string& Name : hs_test::SharedOpenMeshes())
		Names.push_back(Name);
	int32 Checked = 0;
	uint32 Seed = 7u;
	for (const std::string& Name : Names)
	{
		hs_test::TestMesh Source;
		// A mesh that can't be loaded is passed over. It doesn't advance Seed either, so the
		// queries a later mesh gets depend on which ones were present before it.
		if (!hs_test::LoadSharedMesh(Name, Source))
			continue;
		// The assertions sit in a helper used for many meshes; the trace adds the mesh's name to a
		// failure message.
		SCOPED_TRACE(Name);
		CheckQueriesAgainstBruteForce(FromTestMesh(Source), Seed++, 300);
		++Checked;
	}
	// With no mesh loaded the test is reported as skipped, since a pass would suggest that
	// something had been compared.
	if (Checked == 0)
		GTEST_SKIP() << "The shared meshes are not present";
}

TEST(HSTriangleTreeTest, DeepTreesGrowTheQueryStack)
{
	// A hand-made chain 100 levels deep: every inner node has a leaf on the left and the rest on the right,
	// so the nearest query keeps far leaves on its stack well past its 64 inline entries.
	constexpr int32 Depth = 100;
	// The arrays are filled directly because Build halves each range and would need far more
	// triangles to get this deep. This tree breaks the half-and-half and leaf-size rules, so
	// ExpectWellFormed must not be used on it.
	FHSTriangleTree Tree;
	FHSTriangleMesh Mesh = MakeTriangleRow(Depth + 1);
	Tree.Vertices = Mesh.Vertices;
	Tree.Triangles = Mesh.Triangles;
	// The order is reversed: position 0 holds triangle 100 at x = 200, and position 100 holds
	// triangle 0 at x = 0. Going down the chain thus moves towards the query point, and the right
	// child is the nearer one at each level.
	for (int32 Index = 0; Index <= Depth; ++Index)
		Tree.TriangleOrder.Add(Depth - Index);
	// Reads the triangles through TriangleOrder, so the order must be complete before the first
	// call.
	auto BoundsOf = [&Tree](int32 First, int32 Count) {
		FBox Box(ForceInit);
		for (int32 Position = First; Position < First + Count; ++Position)
		{
			const FIntVector& T = Tree.Triangles[Tree.TriangleOrder[Position]];
			Box += Tree.Vertices[T.X];
			Box += Tree.Vertices[T.Y];
			Box += Tree.Vertices[T.Z];
		}
		return Box;
	};
	for (int32 Level = 0; Level < Depth; ++Level)
	{
		// Level L puts its inner node at index 2L and its leaf at 2L + 1; its right link names 2L
		// + 2, which is added in the next round. The inner node covers positions L to 100. After
		// level 99 the single leaf added below the loop becomes node 200, the last right child.
		const int32 Inner = Tree.Nodes.Num();
		Tree.Nodes.Add(FHSTriangleTreeNode{BoundsOf(Level, Depth + 1 - Level), Level, Depth + 1 - Level, Inner + 1, Inner + 2});
		Tree.Nodes.Add(FHSTriangleTreeNode{BoundsOf(Level, 1), Level, 1, -1, -1});
		if (Level == Depth - 1)
			Tree.Nodes[Inner].Right = Inner + 2;
	}
	Tree.Nodes.Add(FHSTriangleTreeNode{BoundsOf(Depth, 1), Depth, 1, -1, -1});
	// The nearest triangle is the last one along the chain (triangle 0, at x = 0).
	FVector Closest;
	int32 Triangle;
	// The point is 3 to the left of the corner at x = 0. Reaching it means going down all 100
	// levels while the leaf passed at each one waits to be examined.
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(-3, 0, 0), Closest, Triangle), 3.0);
	EXPECT_EQ(Triangle, 0);
	FVector Hit;
	ASSERT_TRUE(Tree.RayCast(FVector(0.25, 0.25, 5), FVector(0, 0, -1), Hit, Triangle, 10.0));
	EXPECT_EQ(Triangle, 0);
}

TEST(HSTriangleTreeTest, ConcurrentQueriesAgree)
{
	FHSTriangleTree Tree;
	FString Error;
	ASSERT_TRUE(Tree.Build(FromTestMesh(hs_test::MakeSphere(3.0, 24, 32, 0.3)), Error));
	constexpr int32 NumQueries = 2000;
	std::vector<FVector> Points;
	std::mt19937 Random(99u);
	std::uniform_real_distribution<double> Unit(-5.0, 5.0);
	for (int32 Index = 0; Index < NumQueries; ++Index)
		Points.emplace_back(Unit(Random), Unit(Random), Unit(Random));
	// Slot 2i takes the nearest triangle of point i, and slot 2i + 1 the triangle hit by the ray
	// from that point towards the origin. Threads share the tree and the points only for reading;
	// the output vector belongs to one caller.
	auto Run = [&](std::vector<int32>& Out) {
		Out.resize(NumQueries * 2);
		for (int32 Index = 0; Index < NumQueries; ++Index)
		{
			FVector Closest, Hit;
			Tree.FindNearestTriangle(Points[static_cast<size_t>(Index)], Closest, Out[static_cast<size_t>(2 * Index)]);
			Tree.RayCast(Points[static_cast<size_t>(Index)], -Points[static_cast<size_t>(Index)], Hit, Out[static_cast<size_t>(2 * Index + 1)], 100.0);
		}
	};
	std::vector<int32> Expected;
	// One run on the main thread, before other threads exist, gives the results to compare with.
	Run(Expected);
	// The four vectors exist before any thread starts and the outer vector isn't resized
	// afterwards, so the references held by the threads stay valid.
	std::vector<std::vector<int32>> Results(4);
	std::vector<std::thread> Threads;
	for (std::vector<int32>& Result : Results)
		Threads.emplace_back([&Run, &Result] { Run(Result); });
	// Joining comes before the comparison: until then the threads may still be writing, and
	// destroying a thread that is still joinable would end the program.
	for (std::thread& Thread : Threads)
		Thread.join();
	for (const std::vector<int32>& Result : Results)
		EXPECT_EQ(Result, Expected);
}
