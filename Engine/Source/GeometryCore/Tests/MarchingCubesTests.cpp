// The continuation mesher: closed, consistently wound 2-manifolds that converge on the field's surface, and
// only the surfaces the seeds reach.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "Generators/MarchingCubes.h"

using namespace UE::Geometry;

namespace
{
constexpr double Pi = 3.14159265358979323846;

TFunction<double(FVector3d)> SphereField(const FVector3d& Centre, double Radius)
{
	// Positive inside, so iso 0 is the sphere.
	return [Centre, Radius](FVector3d P) { return Radius - (P - Centre).Size(); };
}

// Built by growing a default box, so the two corners may come in any order.
FAxisAlignedBox3d Box(const FVector3d& Min, const FVector3d& Max)
{
	FAxisAlignedBox3d Out;
	Out.Contain(Min);
	Out.Contain(Max);
	return Out;
}

// Sums the signed tetrahedra between the origin and each triangle; a triple product is six times
// such a volume. The triangle (1,0,0), (0,1,0), (0,0,1) adds 1/6. The result is a true volume only
// for a closed mesh, and it is positive when triangles wind counter-clockwise seen from outside.
double SignedVolume(const FMarchingCubes& Mesher)
{
	double Sum = 0.0;
	for (const FIndex3i& T : Mesher.Triangles)
		Sum += Mesher.Vertices[T.A].Dot(Mesher.Vertices[T.B].Cross(Mesher.Vertices[T.C]));
	return Sum / 6.0;
}

// Every directed edge once and its reverse once; Euler characteristic over the vertices the triangles use.
void ExpectClosedManifold(const FMarchingCubes& Mesher, int32 ExpectedEuler)
{
	std::map<std::pair<int32, int32>, int32> Directed;
	std::set<int32> Used;
	for (const FIndex3i& T : Mesher.Triangles)
	{
		const int32 C[3] = {T.A, T.B, T.C};
		for (int32 K = 0; K < 3; ++K)
		{
			// A repeated corner would make a degenerate triangle with an edge from a vertex to
			// itself. A fatal assertion here leaves only this helper, so the calling test goes on.
			ASSERT_NE(C[K], C[(K + 1) % 3]);
			++Directed[{C[K], C[(K + 1) % 3]}];
			Used.insert(C[K]);
		}
	}
	for (const auto& [Edge, Count] : Directed)
	{
		// A count of two means that two triangles run the edge in the same direction, so either
		// their windings disagree or too many triangles meet there.
		ASSERT_EQ(Count, 1) << Edge.first << "-" << Edge.second;
		const auto Back = Directed.find({Edge.second, Edge.first});
		ASSERT_TRUE(Back != Directed.end()) << "open edge " << Edge.first << "-" << Edge.second;
	}
	// Each undirected edge appears twice in the map, once per direction, hence the halving. A
	// tetrahedron gives 4 - 6 + 4 = 2, and separate closed shells add up, so two spheres give 4.
	const int64 V = int64(Used.size()), E = int64(Directed.size()) / 2, F = Mesher.Triangles.Num();
	EXPECT_EQ(V - E + F, ExpectedEuler);
	EXPECT_EQ(int64(Used.size()), Mesher.Vertices.Num()) << "every vertex is used";
}
}

TEST(MarchingCubes, SphereIsClosedOutwardAndConvergesOnItsVolume)
{
	const FVector3d Centre(0.3, -0.2, 0.1);
	const double Radius = 1.0;
	const double Exact = 4.0 / 3.0 * Pi * Radius * Radius * Radius;
	// Large enough that the first and coarsest cell size passes the comparison; after that each
	// halving of the cell must reduce the error.
	double PreviousError = 1e300;
	for (const double Cell : {0.4, 0.2, 0.1, 0.05})
	{
		FMarchingCubes Mesher;
		Mesher.Implicit = SphereField(Centre, Radius);
		Mesher.IsoValue = 0.0;
		Mesher.Bounds = Box(Centre - FVector3d(1.5, 1.5, 1.5), Centre + FVector3d(1.5, 1.5, 1.5));
		Mesher.CubeSize = Cell;
		// A seed on the surface but off the crossed cells' grid alignment, and one at the centre (no crossed cell).
		ASSERT_TRUE(Mesher.GenerateContinuation({Centre + FVector3d(Radius, 0, 0), Centre}));
		ASSERT_GT(Mesher.Triangles.Num(), 0);
		SCOPED_TRACE(Cell);
		ExpectClosedManifold(Mesher, 2);
		const double Volume = SignedVolume(Mesher);
		EXPECT_GT(Volume, 0.0) << "counter-clockwise seen from outside";
		const double Error = std::abs(Volume - Exact) / Exact;
		EXPECT_LT(Error, PreviousError);
		PreviousError = Error;
		// Every vertex lies on the sphere within a bisection bracket of the cell's longest edge.
		for (const FVector3d& P : Mesher.Vertices)
			ASSERT_NEAR((P - Centre).Size(), Radius, Cell * std::sqrt(3.0) / 32.0 + 1e-12);
		// Continuation visits only a shell of cells, far fewer than the whole grid.
		const double GridCells = std::pow(std::ceil(3.0 / Cell), 3.0);
		// Coarse grids are left out because the shell fills much of them: at 0.4 there are only 8
		// cells per axis. At 0.1 the grid has about 27000 cells, so fewer than 6750 may be
		// visited.
		if (Cell <= 0.1)
		{
			EXPECT_LT(double(Mesher.CellsVisited), 0.25 * GridCells);
		}
		EXPECT_LE(Mesher.CachedCorners, Mesher.FieldCalls) << "one field call per corner";
	}
	// The error left over from the finest cell size, 0.05, must be under one percent.
	EXPECT_LT(PreviousError, 0.01);
}

TEST(MarchingCubes, SeedNearButOutsideTheCrossedCellsStillStartsTheSurface)
{
	FMarchingCubes Mesher;
	Mesher.Implicit = SphereField(FVector3d(0, 0, 0), 1.0);
	Mesher.Bounds = Box(FVector3d(-2, -2, -2), FVector3d(2, 2, 2));
	Mesher.CubeSize = 0.25;
	// 0.3 cell outside the surface: its own cell may not be crossed, a neighbour is.
	ASSERT_TRUE(Mesher.GenerateContinuation({FVector3d(0, 0, 1.0 + 0.3 * 0.25)}));
	EXPECT_GT(Mesher.Triangles.Num(), 0);
	ExpectClosedManifold(Mesher, 2);
}

TEST(MarchingCubes, OnlyTheSeededSurfacesComeOut)
{
	struct FCase
	{
		const char* Name;
		TArray<FVector3d> Seeds;
		int32 ExpectedShells;
	};
	// Spheres of radius 0.8 around these centres leave the gap from X = -1.2 to X = 1.2 empty, so
	// the sign of X tells which sphere a vertex belongs to.
	const FVector3d Left(-2, 0, 0), Right(2, 0, 0);
	const FCase Cases[] = {
		{"far from any surface", {FVector3d(0, 0, 0), FVector3d(0, 2.5, 0)}, 0},
		{"left only", {Left + FVector3d(0, 0, 0.8)}, 1},
		{"right only", {Right - FVector3d(0.8, 0, 0)}, 1},
		{"both", {Left + FVector3d(0, 0.8, 0), Right + FVector3d(0, 0, -0.8)}, 2},
		{"outside the bounds", {FVector3d(50, 0, 0)}, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FMarchingCubes Mesher;
		// The larger of two fields that are positive inside is their union. Capturing by reference
		// is fine because the mesher runs within the scope that owns the centres.
		Mesher.Implicit = [&](FVector3d P) {
			return std::max(0.8 - (P - Left).Size(), 0.8 - (P - Right).Size());
		};
		Mesher.Bounds = Box(FVector3d(-3.5, -3, -3), FVector3d(3.5, 3, 3));
		Mesher.CubeSize = 0.2;
		// Seeds that reach no surface are not an error: the call still succeeds and the output is
		// empty.
		ASSERT_TRUE(Mesher.GenerateContinuation(Case.Seeds));
		int32 LeftTriangles = 0, RightTriangles = 0;
		// One vertex per triangle is enough, since a triangle cannot span the gap between the
		// spheres.
		for (const FIndex3i& T : Mesher.Triangles)
			(Mesher.Vertices[T.A].X < 0 ? LeftTriangles : RightTriangles) += 1;
		EXPECT_EQ(int32(LeftTriangles > 0) + int32(RightTriangles > 0), Case.ExpectedShells);
		if (Case.ExpectedShells == 1)
		{
			EXPECT_EQ(std::string(Case.Name) == "left only", LeftTriangles > 0);
		}
		if (Case.ExpectedShells > 0)
			ExpectClosedManifold(Mesher, 2 * Case.ExpectedShells);
		else
			EXPECT_EQ(Mesher.Vertices.Num(), 0);
	}
}

TEST(MarchingCubes, SurfaceCutByTheBoundsStillCloses)
{
	// A half-space field: the grid's outer layer counts as outside, so the slab closes along the bounds.
	FMarchingCubes Mesher;
	// Positive below Z = 0, so the solid part runs down to the lower bound and its sides and
	// bottom must come from the grid's edge.
	Mesher.Implicit = [](FVector3d P) { return -P.Z; };
	Mesher.Bounds = Box(FVector3d(-1, -1, -1), FVector3d(1, 1, 1));
	Mesher.CubeSize = 0.25;
	ASSERT_TRUE(Mesher.GenerateContinuation({FVector3d(0.1, 0.1, 0.0)}));
	ExpectClosedManifold(Mesher, 2);
	EXPECT_GT(SignedVolume(Mesher), 0.0);
}

TEST(MarchingCubes, NonFiniteValuesCountAsOutside)
{
	FMarchingCubes Mesher;
	// NaN wherever the sphere field would be below -0.1: the surface is that of the sphere.
	Mesher.Implicit = [](FVector3d P) {
		// Values turn into NaN beyond radius 1.1, while a crossed cell of size 0.2 can reach about
		// 0.35 past the surface along its diagonal. Some crossed cells therefore have NaN corners.
		const double Value = 1.0 - P.Size();
		return Value < -0.1 ? std::numeric_limits<double>::quiet_NaN() : Value;
	};
	Mesher.Bounds = Box(FVector3d(-2, -2, -2), FVector3d(2, 2, 2));
	Mesher.CubeSize = 0.2;
	ASSERT_TRUE(Mesher.GenerateContinuation({FVector3d(1, 0, 0)}));
	ExpectClosedManifold(Mesher, 2);
}

TEST(MarchingCubes, BadGridsAreRefusedAndAStopEndsTheRun)
{
	struct FCase
	{
		const char* Name;
		double Cell;
		FAxisAlignedBox3d Bounds;
	};
	// NaN compares false with everything, so a plain "not positive" test would let it through. The
	// last case asks for about 20 million cells per axis.
	const FCase Refused[] = {
		{"zero cell", 0.0, Box(FVector3d(-1, -1, -1), FVector3d(1, 1, 1))},
		{"NaN cell", std::numeric_limits<double>::quiet_NaN(), Box(FVector3d(-1, -1, -1), FVector3d(1, 1, 1))},
		{"empty bounds", 0.1, FAxisAlignedBox3d::Empty()},
		{"too many cells on an axis", 1e-7, Box(FVector3d(-1, -1, -1), FVector3d(1, 1, 1))},
	};
	for (const FCase& Case : Refused)
	{
		SCOPED_TRACE(Case.Name);
		FMarchingCubes Mesher;
		Mesher.Implicit = SphereField(FVector3d(0, 0, 0), 0.5);
		Mesher.Bounds = Case.Bounds;
		Mesher.CubeSize = Case.Cell;
		EXPECT_FALSE(Mesher.GenerateContinuation({FVector3d(0.5, 0, 0)}));
		EXPECT_TRUE(Mesher.bGridRejected);
		EXPECT_EQ(Mesher.Triangles.Num(), 0);
		// No field call at all: the grid has to be refused before any sampling starts.
		EXPECT_EQ(Mesher.FieldCalls, 0);
	}
	for (const int32 StopAt : {1, 2, 5})
	{
		FMarchingCubes Mesher;
		Mesher.Implicit = SphereField(FVector3d(0, 0, 0), 1.0);
		Mesher.Bounds = Box(FVector3d(-2, -2, -2), FVector3d(2, 2, 2));
		// The fine cell makes the run long enough to be polled five times: the sphere's area of
		// about 12.6 divided by 0.0025 gives roughly 5000 cells.
		Mesher.CubeSize = 0.05;
		Mesher.CancelPollCells = 64;
		int32 Polls = 0;
		Mesher.CancelF = [&] { return ++Polls >= StopAt; };
		EXPECT_FALSE(Mesher.GenerateContinuation({FVector3d(1, 0, 0)}));
		EXPECT_TRUE(Mesher.bCancelled);
		// Equality also shows that the callback is not asked again once it has returned true.
		EXPECT_EQ(Polls, StopAt);
		// A cancelled run hands back no partial mesh.
		EXPECT_EQ(Mesher.Triangles.Num(), 0);
		EXPECT_EQ(Mesher.Vertices.Num(), 0);
	}
}

TEST(MarchingCubes, EqualInputsGiveEqualBits)
{
	auto Run = [] {
		FMarchingCubes Mesher;
		Mesher.Implicit = [](FVector3d P) { return 1.0 - std::abs(P.X) - 0.5 * std::abs(P.Y) - std::abs(P.Z - 0.1 * P.X); };
		Mesher.IsoValue = 0.1;
		Mesher.Bounds = Box(FVector3d(-2, -3, -2), FVector3d(2, 3, 2));
		Mesher.CubeSize = 0.13;
		// The first seed lies just outside the surface: along X the field is 1 - 1.1 * X, which
		// reaches 0.1 near 0.818, and the gap of 0.082 is less than one cell. The second seed is
		// deep inside.
		Mesher.GenerateContinuation({FVector3d(0.9, 0, 0), FVector3d(0, 0, 0)});
		return Mesher;
	};
	const FMarchingCubes First = Run(), Second = Run();
	// The sizes must match first, because the loops below index both results with one counter. The
	// comparisons are exact, so even a rounding difference fails.
	ASSERT_EQ(First.Vertices.Num(), Second.Vertices.Num());
	ASSERT_EQ(First.Triangles.Num(), Second.Triangles.Num());
	for (int32 I = 0; I < First.Vertices.Num(); ++I)
		ASSERT_TRUE(First.Vertices[I] == Second.Vertices[I]);
	for (int32 I = 0; I < First.Triangles.Num(); ++I)
		ASSERT_TRUE(First.Triangles[I] == Second.Triangles[I]);
	ExpectClosedManifold(First, 2);
}
