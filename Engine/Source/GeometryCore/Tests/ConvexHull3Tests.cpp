/*
 * Checks the exact orientation predicates first, then the convex hull solver that is judged with
 * them. The helpers build point sets and measure a result independently of the solver: closedness
 * from directed edges, containment from exact signs, orientation and size from the signed volume.
 * Triangles index into the array given to Solve, so each measurement must use that same array.
 * Random inputs come from fixed seeds, which keeps a failure repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "CompGeom/ConvexHull3.h"

using namespace UE::Geometry;

namespace
{
// X varies slowest and Z fastest, so a corner's index is 4x + 2y + z with 0 for the negative side
// and 1 for the positive: (1, -1, 1) is index 5 and (1, 1, 1) is index 7.
TArray<FVector> CubeCorners(double Half)
{
	TArray<FVector> Points;
	for (int32 X = -1; X <= 1; X += 2)
		for (int32 Y = -1; Y <= 1; Y += 2)
			for (int32 Z = -1; Z <= 1; Z += 2)
				Points.Add(FVector(X * Half, Y * Half, Z * Half));
	return Points;
}

TArray<FVector> RandomPoints(int32 Count, uint32 Seed, bool bOnSphere)
{
	std::mt19937 Gen(Seed);
	std::normal_distribution<double> Normal;
	std::uniform_real_distribution<double> Unit(0.0, 1.0);
	TArray<FVector> Points;
	for (int32 I = 0; I < Count; ++I)
	{
		// Three independent normal values have no preferred direction, so dividing by the length
		// spreads the points evenly over the sphere.
		FVector P(Normal(Gen), Normal(Gen), Normal(Gen));
		const double Len = std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z);
		// Volume grows with the cube of the radius, so the cube root fills the ball evenly; a
		// plain uniform radius would crowd the centre.
		const double R = bOnSphere ? 1.0 : std::cbrt(Unit(Gen));
		Points.Add(FVector(P.X / Len * R, P.Y / Len * R, P.Z / Len * R));
	}
	return Points;
}

// A set drops repeats and ignores triangle order, so two hulls can be compared by the corners they
// use.
std::set<int32> Corners(const TArray<FIndex3i>& Triangles)
{
	std::set<int32> Out;
	for (const FIndex3i& T : Triangles)
		for (int32 K = 0; K < 3; ++K)
			Out.insert(T[K]);
	return Out;
}

// A closed, consistently wound surface: every directed edge once, and its reverse once; Euler characteristic 2.
void ExpectClosedSurface(const TArray<FIndex3i>& Triangles)
{
	std::map<std::pair<int32, int32>, int32> Directed;
	for (const FIndex3i& T : Triangles)
		for (int32 K = 0; K < 3; ++K)
			++Directed[{T[K], T[(K + 1) % 3]}];
	for (const auto& [Edge, Count] : Directed)
	{
		EXPECT_EQ(Count, 1) << Edge.first << "-" << Edge.second;
		EXPECT_EQ(Directed.count({Edge.second, Edge.first}), 1u) << Edge.first << "-" << Edge.second;
	}
	const int64 V = static_cast<int64>(Corners(Triangles).size());
	// Each undirected edge was entered once per direction. A triangulated cube has 36 directed
	// edges, so 8 - 18 + 12 = 2. An empty triangle list gives 0 and fails here, so a hull with no
	// faces cannot pass.
	const int64 E = static_cast<int64>(Directed.size()) / 2;
	EXPECT_EQ(V - E + Triangles.Num(), 2);
}

// Exact containment: no point strictly outside any face.
int32 CountOutside(const TArray<FVector>& Points, const TArray<FIndex3i>& Triangles)
{
	// Faces wind outward, so a positive sign is the outer side; 0, a point on the face's plane, is
	// accepted. The break counts a point once however many faces it lies beyond.
	int32 Outside = 0;
	for (const FVector& P : Points)
		for (const FIndex3i& T : Triangles)
			if (ExactPredicates::Orient3DSign(Points[T.A], Points[T.B], Points[T.C], P) > 0)
			{
				++Outside;
				break;
			}
	return Outside;
}

double SignedVolume(const TArray<FVector>& Points, const TArray<FIndex3i>& Triangles)
{
	double V = 0.0;
	for (const FIndex3i& T : Triangles)
	{
		const FVector& A = Points[T.A];
		const FVector& B = Points[T.B];
		const FVector& C = Points[T.C];
		// Six times the signed volume of the tetrahedron from the origin to this face. Over a
		// closed surface the parts outside cancel, so the origin need not be inside; inward
		// winding would make the total negative.
		V += A.X * (B.Y * C.Z - B.Z * C.Y) - A.Y * (B.X * C.Z - B.Z * C.X) + A.Z * (B.X * C.Y - B.Y * C.X);
	}
	return V / 6.0;
}
}

TEST(ExactPredicatesTest, DecidesWhereRoundingCannot)
{
	// D = B + C lies exactly in the plane of the origin, B and C; one ulp above it the sign is that of -n.z.
	const FVector A(0, 0, 0), B(std::ldexp(1.0, -30), 1, 3), C(1, std::ldexp(1.0, -30), 5);
	// The sums are exact in double: X and Y are 1 + 2^-30 and Z is 8. Without that, the expected 0
	// would not hold.
	const FVector D = B + C;
	EXPECT_EQ(ExactPredicates::Orient3DSign(A, B, C, D), 0);
	const FVector Up(D.X, D.Y, std::nextafter(D.Z, 100.0));
	const FVector Down(D.X, D.Y, std::nextafter(D.Z, -100.0));
	// The normal (B - A) x (C - A) has z = 2^-60 - 1, close to -1, so raising D moves it against
	// the normal and gives -1.
	EXPECT_EQ(ExactPredicates::Orient3DSign(A, B, C, Up), -1);
	EXPECT_EQ(ExactPredicates::Orient3DSign(A, B, C, Down), 1);
	EXPECT_TRUE(ExactPredicates::AreCollinear(FVector(0, 0, 0), FVector(1, 2, 3), FVector(2, 4, 6)));
	EXPECT_FALSE(ExactPredicates::AreCollinear(FVector(0, 0, 0), FVector(1, 2, 3), FVector(2, 4, std::nextafter(6.0, 7.0))));
}

TEST(ExactPredicatesTest, SignsAgreeUnderEveryPermutationOnNearCoplanarInput)
{
	// Rounded points of one plane: the filter often cannot decide, so the signs come from the exact path and
	// must obey the determinant's permutation rule.
	std::mt19937 Gen(7);
	std::uniform_real_distribution<double> U(-1.0, 1.0);
	int32 Perm[4] = {0, 1, 2, 3};
	for (int32 Trial = 0; Trial < 300; ++Trial)
	{
		FVector P[4];
		for (FVector& X : P)
		{
			const double S = U(Gen), T = U(Gen);
			X = FVector(0.1 + S * 0.3 + T * 0.7, 0.2 + S * 0.9 - T * 0.1, 0.3 - S * 0.3 + T * 0.55) * 1234.5;
		}
		const int32 Base = ExactPredicates::Orient3DSign(P[0], P[1], P[2], P[3]);
		// next_permutation visits all 24 orders only when it starts from the sorted one.
		std::sort(Perm, Perm + 4);
		do
		{
			int32 Inversions = 0;
			for (int32 I = 0; I < 4; ++I)
				for (int32 J = I + 1; J < 4; ++J)
					Inversions += Perm[I] > Perm[J];
			// The parity of the inversions is the parity of the permutation: (1, 0, 2, 3) has one
			// inversion and must flip the sign. A Base of 0 must stay 0 in every order.
			const int32 Expected = (Inversions % 2 == 0) ? Base : -Base;
			ASSERT_EQ(ExactPredicates::Orient3DSign(P[Perm[0]], P[Perm[1]], P[Perm[2]], P[Perm[3]]), Expected);
		} while (std::next_permutation(Perm, Perm + 4));
	}
}

TEST(ConvexHull3Test, CubeWithInteriorAndDuplicatePointsKeepsItsEightCorners)
{
	TArray<FVector> Points = CubeCorners(1.0);
	Points.Add(FVector(0, 0, 0));
	Points.Add(FVector(0.5, -0.25, 0.1));
	Points.Add(FVector(1, 1, 1));	 // duplicate corner
	Points.Add(FVector(1, 0, 0));	 // on a face
	Points.Add(FVector(1, 1, 0.5)); // on an edge
	FConvexHull3d Hull;
	ASSERT_TRUE(Hull.Solve(Points));
	EXPECT_EQ(Hull.GetDimension(), 3);
	ExpectClosedSurface(Hull.GetTriangles());
	EXPECT_EQ(CountOutside(Points, Hull.GetTriangles()), 0);
	EXPECT_NEAR(SignedVolume(Points, Hull.GetTriangles()), 8.0, 1e-12); // counter-clockwise from outside
	// Corner (1, 1, 1) is present as index 7 and again as index 10; the expected set requires the
	// earlier one, and excludes the points on the face and the edge.
	EXPECT_EQ(Corners(Hull.GetTriangles()), (std::set<int32>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(ConvexHull3Test, RandomCloudsAreClosedOutwardAndContainEveryPoint)
{
	for (const bool bOnSphere : {false, true})
	{
		const TArray<FVector> Points = RandomPoints(1500, bOnSphere ? 11u : 12u, bOnSphere);
		FConvexHull3d Hull;
		ASSERT_TRUE(Hull.Solve(Points));
		ExpectClosedSurface(Hull.GetTriangles());
		EXPECT_EQ(CountOutside(Points, Hull.GetTriangles()), 0);
		EXPECT_GT(SignedVolume(Points, Hull.GetTriangles()), 0.0);
		if (bOnSphere) // every point of a sphere is a corner
		{
			EXPECT_EQ(static_cast<int32>(Corners(Hull.GetTriangles()).size()), Points.Num());
		}
	}
}

TEST(ConvexHull3Test, NearCoplanarGridStaysValid)
{
	// A rounded grid on a tilted plane, far from the origin, with one apex: the grid points' orientations are
	// decided by the last bits.
	TArray<FVector> Points;
	for (int32 I = 0; I < 30; ++I)
		for (int32 J = 0; J < 30; ++J)
		{
			const double S = I / 29.0, T = J / 29.0;
			Points.Add(FVector(1e6 + S * 0.7 + T * 0.3, 2e6 + S * 0.1 - T * 0.9, 3e5 + S * 0.3 + T * 0.7));
		}
	FConvexHull3d Flat;
	// Either outcome is valid, so the test follows the solver's answer: a solid must pass the full
	// checks, and a refusal must report a plane.
	const bool bFlatSolid = Flat.Solve(Points); // rounding may lift some points off the plane
	if (bFlatSolid)
	{
		ExpectClosedSurface(Flat.GetTriangles());
		EXPECT_EQ(CountOutside(Points, Flat.GetTriangles()), 0);
	}
	else
		EXPECT_EQ(Flat.GetDimension(), 2);
	// The first term is the grid's middle (S = T = 0.5); the second lifts the apex about 0.25 off
	// the plane, far more than the rounding, so this solve must succeed.
	Points.Add(FVector(1e6 + 0.5, 2e6 - 0.4, 3e5 + 0.5) + FVector(0.2, 0.3, -0.4));
	FConvexHull3d Hull;
	ASSERT_TRUE(Hull.Solve(Points));
	ExpectClosedSurface(Hull.GetTriangles());
	EXPECT_EQ(CountOutside(Points, Hull.GetTriangles()), 0);
}

TEST(ConvexHull3Test, LowerDimensionsAndBadInputFail)
{
	struct FCase
	{
		const char* Name;
		TArray<FVector> Points;
		int32 MaxCorners;
		int32 Dimension;
	};
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	// The dimension is reported even when Solve fails. A cube with a limit of 3 or -1 still
	// reports 3, because only the limit is refused, while a non-finite coordinate reports 0.
	const FCase Cases[] = {
		{"empty", {}, 0, 0},
		{"one point repeated", {FVector(1, 2, 3), FVector(1, 2, 3), FVector(1, 2, 3), FVector(1, 2, 3)}, 0, 0},
		{"collinear", {FVector(0, 0, 0), FVector(1, 2, 3), FVector(2, 4, 6), FVector(-1, -2, -3)}, 0, 1},
		{"coplanar", {FVector(0, 0, 1), FVector(1, 0, 1), FVector(0, 1, 1), FVector(1, 1, 1), FVector(.5, .5, 1)}, 0, 2},
		{"three points", {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)}, 0, 2},
		{"non-finite", {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, NaN)}, 0, 0},
		{"limit below four", CubeCorners(1.0), 3, 3},
		{"negative limit", CubeCorners(1.0), -1, 3},
	};
	for (const FCase& Case : Cases)
	{
		FConvexHull3d Hull;
		EXPECT_FALSE(Hull.Solve(Case.Points, Case.MaxCorners)) << Case.Name;
		EXPECT_EQ(Hull.GetDimension(), Case.Dimension) << Case.Name;
		EXPECT_EQ(Hull.GetTriangles().Num(), 0) << Case.Name;
	}
}

TEST(ConvexHull3Test, CornerLimitIsNeverExceededAndStaysSolid)
{
	const TArray<FVector> Points = RandomPoints(3000, 5u, true);
	FConvexHull3d Full;
	ASSERT_TRUE(Full.Solve(Points));
	const double FullVolume = SignedVolume(Points, Full.GetTriangles());
	double Previous = 0.0;
	// The limits must ascend, since each volume is compared with the one before it.
	for (const int32 Limit : {4, 5, 6, 8, 13, 32, 100, 400})
	{
		FConvexHull3d Hull;
		ASSERT_TRUE(Hull.Solve(Points, Limit)) << Limit;
		EXPECT_EQ(Hull.GetDimension(), 3);
		ExpectClosedSurface(Hull.GetTriangles());
		const int32 NumCorners = static_cast<int32>(Corners(Hull.GetTriangles()).size());
		EXPECT_LE(NumCorners, Limit);
		EXPECT_GE(NumCorners, 4);
		const double Volume = SignedVolume(Points, Hull.GetTriangles());
		EXPECT_GT(Volume, 0.0);
		// A limited hull uses a subset of the points, so it lies within the full hull; the slack
		// covers rounding in the volume sums.
		EXPECT_LE(Volume, FullVolume * (1 + 1e-12));
		// Extreme points first: more corners never lose volume, and a modest limit already covers most of it.
		EXPECT_GE(Volume, Previous * (1 - 1e-12));
		Previous = Volume;
	}
	EXPECT_GT(Previous, 0.95 * FullVolume);
	// A limit above the hull's own corner count changes nothing.
	const TArray<FVector> Cube = CubeCorners(2.0);
	FConvexHull3d Limited;
	ASSERT_TRUE(Limited.Solve(Cube, 100));
	EXPECT_EQ(Corners(Limited.GetTriangles()).size(), 8u);
}

TEST(ConvexHull3Test, SameInputGivesTheSameTrianglesOnAnyThread)
{
	const TArray<FVector> Points = RandomPoints(4000, 99u, false);
	for (const int32 Limit : {0, 50})
	{
		FConvexHull3d Reference;
		ASSERT_TRUE(Reference.Solve(Points, Limit));
		TArray<FIndex3i> Results[2];
		// Each thread has its own hull and its own result slot and shares only the constant
		// points; the results are read after both joins.
		std::thread A([&] { FConvexHull3d H; H.Solve(Points, Limit); Results[0] = H.GetTriangles(); });
		std::thread B([&] { FConvexHull3d H; H.Solve(Points, Limit); Results[1] = H.GetTriangles(); });
		A.join();
		B.join();
		for (const TArray<FIndex3i>& R : Results)
		{
			// Stops before the loop indexes past a shorter list. The comparison then demands the
			// same triangles in the same order with the same starting corner.
			ASSERT_EQ(R.Num(), Reference.GetTriangles().Num());
			for (int32 I = 0; I < R.Num(); ++I)
				EXPECT_EQ(R[I], Reference.GetTriangles()[I]);
		}
	}
}

TEST(ConvexHull3Test, LatticeWithManyCoplanarAndCollinearPoints)
{
	// Every face of the lattice's hull holds a grid of coplanar points and every edge a row of collinear ones.
	TArray<FVector> Points;
	for (int32 X = 0; X < 12; ++X)
		for (int32 Y = 0; Y < 12; ++Y)
			for (int32 Z = 0; Z < 12; ++Z)
				Points.Add(FVector(X * 0.1, Y * 0.1 + 3.0, Z * 0.1 - 7.0));
	for (const int32 Limit : {0, 8, 30})
	{
		FConvexHull3d Hull;
		ASSERT_TRUE(Hull.Solve(Points, Limit));
		ExpectClosedSurface(Hull.GetTriangles());
		// A limit of 0 means no limit. Containment and the full volume are checked only then,
		// because a limited hull may leave points outside.
		if (Limit == 0)
		{
			EXPECT_EQ(CountOutside(Points, Hull.GetTriangles()), 0);
			// Twelve points at a spacing of 0.1 span 11 steps, so each side is 1.1.
			EXPECT_NEAR(SignedVolume(Points, Hull.GetTriangles()), 1.1 * 1.1 * 1.1, 1e-9);
		}
		else
			EXPECT_LE(static_cast<int32>(Corners(Hull.GetTriangles()).size()), Limit);
	}
}
