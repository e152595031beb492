// The mesh AABB tree (nearest triangle) and the fast winding-number tree, against brute-force references.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "DynamicMesh/DynamicMesh3.h"
#include "MeshAdapter.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"

using namespace UE::Geometry;

namespace
{
using FArrayMesh = TIndexMeshArrayAdapter<FVector, FIndex3i>;

// Owns the vertex and index arrays that the tests wrap in adapters and measure by brute force.
struct FTestSolid
{
	TArray<FVector> Vertices;
	TArray<FIndex3i> Triangles;

	// The adapter is built from pointers to this solid's arrays, so the solid must stay alive and
	// unchanged while the adapter or a tree over it is in use.
	FArrayMesh Adapter() const { return FArrayMesh(&Vertices, &Triangles); }
	// Swapping two corners flips the winding and so the facing; calling it twice restores the
	// solid.
	void Reverse()
	{
		for (FIndex3i& Triangle : Triangles)
			std::swap(Triangle.B, Triangle.C);
	}
	// Base is read before any vertex is added. With 8 vertices present, the triangle (0, 2, 3)
	// becomes (8, 10, 11). Other must be a different object, because the loops walk its arrays
	// while these grow.
	void Append(const FTestSolid& Other)
	{
		const int32 Base = Vertices.Num();
		for (const FVector& Vertex : Other.Vertices)
			Vertices.Add(Vertex);
		for (const FIndex3i& Triangle : Other.Triangles)
			Triangles.Add(FIndex3i(Triangle.A + Base, Triangle.B + Base, Triangle.C + Base));
	}
};

// Triangles counter-clockwise seen from outside.
FTestSolid MakeBox(const FVector& Min, const FVector& Max)
{
	FTestSolid Solid;
	// The corner number's bits choose the maximum for X, Y and Z in turn: corner 5 is (Max.X,
	// Min.Y, Max.Z).
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Solid.Vertices.Add(FVector((Corner & 1) ? Max.X : Min.X, (Corner & 2) ? Max.Y : Min.Y, (Corner & 4) ? Max.Z : Min.Z));
	// Two triangles per face in the order -Z, +Z, -Y, +Y, -X, +X. Tests below rely on triangles 2
	// and 3 being the top, so the order must not change.
	const int32 Faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
								{2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
	for (const auto& Face : Faces)
		Solid.Triangles.Add(FIndex3i(Face[0], Face[1], Face[2]));
	return Solid;
}

// A torus about Z, counter-clockwise seen from outside.
FTestSolid MakeTorus(double Major, double Minor, int32 Around, int32 Tube)
{
	FTestSolid Solid;
	for (int32 I = 0; I < Around; ++I)
		for (int32 J = 0; J < Tube; ++J)
		{
			const double U = 2.0 * M_PI * I / Around, V = 2.0 * M_PI * J / Tube;
			const double Ring = Major + Minor * std::cos(V);
			Solid.Vertices.Add(FVector(Ring * std::cos(U), Ring * std::sin(U), Minor * std::sin(V)));
		}
	for (int32 I = 0; I < Around; ++I)
		for (int32 J = 0; J < Tube; ++J)
		{
			// The modulo joins the last ring and the last tube step to the first. With 48 by 24
			// steps, I = 47 and J = 23 give A = 1151, B = 23, C = 0 and D = 1128.
			const int32 A = I * Tube + J, B = ((I + 1) % Around) * Tube + J;
			const int32 C = ((I + 1) % Around) * Tube + (J + 1) % Tube, D = I * Tube + (J + 1) % Tube;
			Solid.Triangles.Add(FIndex3i(A, B, C));
			Solid.Triangles.Add(FIndex3i(A, C, D));
		}
	return Solid;
}

// Random triangles in a box, some long and thin, some repeated exactly (ties).
FTestSolid MakeSoup(int32 Count, uint32 Seed)
{
	std::mt19937 Random(Seed);
	std::uniform_real_distribution<double> Position(-10.0, 10.0), Offset(-1.0, 1.0);
	FTestSolid Solid;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const int32 Base = Solid.Vertices.Num();
		// Each index adds exactly one triangle, so Index - 3 is a valid ID: triangle 10 repeats
		// triangle 7. The copy adds no vertices, and since both lie equally far from any point,
		// the nearest-triangle query has to break a tie.
		if (Index % 11 == 10)
		{
			const FIndex3i Repeated = Solid.Triangles[Index - 3];
			Solid.Triangles.Add(Repeated);
			continue;
		}
		const FVector Centre(Position(Random), Position(Random), Position(Random));
		const double Scale = (Index % 7 == 0) ? 6.0 : 0.7;
		for (int32 Corner = 0; Corner < 3; ++Corner)
			Solid.Vertices.Add(Centre + FVector(Offset(Random), Offset(Random), Offset(Random)) * Scale);
		Solid.Triangles.Add(FIndex3i(Base, Base + 1, Base + 2));
	}
	return Solid;
}

// Reads only vertex positions and faces, and adds them to Out, which should start empty because
// face indices are not offset. Returns false when the file cannot be opened or holds no faces.
bool LoadSharedObj(const std::string& Name, FTestSolid& Out)
{
	const std::string Path = std::string(HS_SHARED_MESH_DIR) + "/" + Name;
	struct stat Info;
	std::ifstream File(Path);
	if (stat(Path.c_str(), &Info) != 0 || !File)
		return false;
	std::string Line;
	while (std::getline(File, Line))
	{
		std::istringstream In(Line);
		std::string Tag;
		In >> Tag;
		// The whole word is compared, so lines tagged vn or vt are skipped.
		if (Tag == "v")
		{
			double X = 0, Y = 0, Z = 0;
			In >> X >> Y >> Z;
			Out.Vertices.Add(FVector(X, Y, Z));
		}
		else if (Tag == "f")
		{
			TArray<int32> Face;
			std::string Corner;
			// strtol stops at the first slash, so "7/2/5" yields 7, stored as 6 because OBJ counts
			// from one.
			while (In >> Corner)
				Face.Add(int32(std::strtol(Corner.c_str(), nullptr, 10)) - 1);
			// Fans the polygon from its first corner: a quad gives (0, 1, 2) and (0, 2, 3). Fewer
			// than three corners give nothing.
			for (int32 I = 1; I + 1 < Face.Num(); ++I)
				Out.Triangles.Add(FIndex3i(Face[0], Face[I], Face[I + 1]));
		}
	}
	return Out.Triangles.Num() > 0;
}

// Squared distance to a triangle by dense sampling of its parameter square, refined: a reference that shares
// nothing with the region test it checks.
double SampledTriangleDistanceSquared(const FVector& P, const FVector& A, const FVector& B, const FVector& C)
{
	double BestU = 0.0, BestV = 0.0, Best = std::numeric_limits<double>::max();
	double Step = 1.0 / 64.0;
	double CentreU = 0.5, CentreV = 0.5, Span = 0.5;
	// Each round searches two old steps around the best sample with a step eight times finer,
	// going from 1/64 to 1/2097152 in the last round. Zooming in cannot lose the minimum, because
	// squared distance is convex over the triangle.
	for (int32 Round = 0; Round < 6; ++Round)
	{
		// The small slack keeps rounding in the repeated additions from dropping the last sample.
		for (double U = CentreU - Span; U <= CentreU + Span + 1e-12; U += Step)
			for (double V = CentreV - Span; V <= CentreV + Span + 1e-12; V += Step)
			{
				// Clamping V to 1 - U folds samples outside the triangle onto its edge, so the
				// edges are searched as well.
				const double CU = std::clamp(U, 0.0, 1.0), CV = std::clamp(V, 0.0, 1.0 - std::clamp(U, 0.0, 1.0));
				const double D = (A + (B - A) * CU + (C - A) * CV - P).SizeSquared();
				if (D < Best)
				{
					Best = D;
					BestU = CU;
					BestV = CV;
				}
			}
		CentreU = BestU;
		CentreV = BestV;
		Span = Step * 2.0;
		Step = Span / 16.0;
	}
	return Best;
}

// The exact winding number by L'Huilier's spherical excess, outward-positive: an independent reference for
// the tree's atan2 solid angles and its far-field expansion.
double ReferenceWinding(const FTestSolid& Solid, const FVector& P)
{
	double Sum = 0.0;
	for (const FIndex3i& Triangle : Solid.Triangles)
	{
		// Moving P to the origin turns each corner into a view direction. P must not coincide with
		// a vertex, or the normalization below divides by zero.
		const FVector A = Solid.Vertices[Triangle.A] - P, B = Solid.Vertices[Triangle.B] - P, C = Solid.Vertices[Triangle.C] - P;
		const FVector UA = A / A.Size(), UB = B / B.Size(), UC = C / C.Size();
		// The sides are the angles between the directions. Rounding can push a dot product just
		// past 1, where acos would return NaN, hence the clamp.
		const double SideA = std::acos(std::clamp(UB.Dot(UC), -1.0, 1.0));
		const double SideB = std::acos(std::clamp(UA.Dot(UC), -1.0, 1.0));
		const double SideC = std::acos(std::clamp(UA.Dot(UB), -1.0, 1.0));
		const double S = 0.5 * (SideA + SideB + SideC);
		const double Product = std::tan(S / 2) * std::tan((S - SideA) / 2) * std::tan((S - SideB) / 2) * std::tan((S - SideC) / 2);
		const double Excess = 4.0 * std::atan(std::sqrt(std::max(Product, 0.0)));
		const double Orientation = A.Dot(B.Cross(C));
		// The excess has no sign, so the triple product supplies it: positive when P is behind the
		// triangle, as it is inside an outward-facing solid. A triangle in the same plane as P
		// adds nothing.
		Sum += Orientation > 0 ? Excess : (Orientation < 0 ? -Excess : 0.0);
	}
	// Dividing by the full sphere makes the sum 1 inside a closed outward-facing solid and 0
	// outside.
	return Sum / (4.0 * M_PI);
}
}

TEST(MeshAABBTreeTest, NearestTriangleMatchesBruteForceWithLowestIdOnTies)
{
	const FTestSolid Soup = MakeSoup(400, 7);
	const FArrayMesh Mesh = Soup.Adapter();
	TMeshAABBTree3<FArrayMesh> Tree(&Mesh);
	std::mt19937 Random(3);
	std::uniform_real_distribution<double> Position(-14.0, 14.0);
	for (int32 Query = 0; Query < 300; ++Query)
	{
		const FVector P(Position(Random), Position(Random), Position(Random));
		double BestSquared = std::numeric_limits<double>::max();
		int32 BestID = -1;
		for (int32 T = 0; T < Soup.Triangles.Num(); ++T)
		{
			// The reference uses the tree's own point-on-triangle routine, so IDs and distances
			// can be compared exactly. The sampled distance below then checks that routine
			// independently.
			const double D = (Tree.NearestPointOnTriangle(T, P) - P).SizeSquared();
			// Strictly less keeps the first of equal distances, which is the lowest ID.
			if (D < BestSquared)
			{
				BestSquared = D;
				BestID = T;
			}
		}
		double DistSquared = 0.0;
		const int32 Found = Tree.FindNearestTriangle(P, DistSquared);
		ASSERT_EQ(Found, BestID) << Query;
		EXPECT_EQ(DistSquared, BestSquared);
		const FIndex3i Corners = Soup.Triangles[Found];
		EXPECT_NEAR(DistSquared, SampledTriangleDistanceSquared(P, Soup.Vertices[Corners.A], Soup.Vertices[Corners.B], Soup.Vertices[Corners.C]),
					1e-6 * (1.0 + DistSquared));
	}
}

TEST(MeshAABBTreeTest, DistanceLimitIsInclusiveAndReportsNoneBeyondIt)
{
	const FTestSolid Box = MakeBox(FVector(0, 0, 0), FVector(1, 1, 1));
	const FArrayMesh Mesh = Box.Adapter();
	const TMeshAABBTree3<FArrayMesh> Tree(&Mesh);
	const FVector P(0.5, 0.5, 3.0); // 2 above the top face
	double DistSquared = 0.0;
	EXPECT_EQ(Tree.FindNearestTriangle(P, DistSquared, IMeshSpatial::FQueryOptions(1.999)), IMeshSpatial::InvalidID);
	// The output is overwritten even when nothing is found, so a caller cannot mistake an old
	// distance for a result.
	EXPECT_EQ(DistSquared, std::numeric_limits<double>::max());
	const int32 AtLimit = Tree.FindNearestTriangle(P, DistSquared, IMeshSpatial::FQueryOptions(2.0));
	EXPECT_TRUE(AtLimit == 2 || AtLimit == 3);
	EXPECT_EQ(AtLimit, 2); // both top triangles touch (0.5, 0.5, 1): the lower ID wins
	EXPECT_DOUBLE_EQ(DistSquared, 4.0);
	EXPECT_EQ(Tree.FindNearestTriangle(P, DistSquared), 2);
	// Not finite, or an empty tree: none.
	EXPECT_EQ(Tree.FindNearestTriangle(FVector(NAN, 0, 0), DistSquared), IMeshSpatial::InvalidID);
	const TMeshAABBTree3<FArrayMesh> Empty;
	EXPECT_EQ(Empty.FindNearestTriangle(P, DistSquared), IMeshSpatial::InvalidID);
}

TEST(MeshAABBTreeTest, DynamicMeshSkipsRemovedTriangles)
{
	const FTestSolid Box = MakeBox(FVector(0, 0, 0), FVector(1, 1, 1));
	FDynamicMesh3 Mesh;
	for (const FVector& Vertex : Box.Vertices)
		Mesh.AppendVertex(Vertex);
	for (const FIndex3i& Triangle : Box.Triangles)
		Mesh.AppendTriangle(Triangle);
	// Triangles went in by order, so IDs 2 and 3 are the top face. They must go before the tree is
	// built from the mesh.
	Mesh.RemoveTriangle(2, false);
	Mesh.RemoveTriangle(3, false);
	const FDynamicMeshAABBTree3 Tree(&Mesh);
	double DistSquared = 0.0;
	const int32 Found = Tree.FindNearestTriangle(FVector(0.5, 0.5, 3.0), DistSquared);
	EXPECT_NE(Found, 2);
	EXPECT_NE(Found, 3);
	// The nearest remaining points lie on the top rim, such as (0, 0.5, 1), at squared distance 4
	// + 0.25.
	EXPECT_GT(DistSquared, 4.0);
}

TEST(FastWindingTest, SignFollowsTheEngineConvention)
{
	FTestSolid Outward = MakeBox(FVector(-1, -1, -1), FVector(1, 1, 1));
	FTestSolid Inward = Outward;
	Inward.Reverse();
	struct FCase
	{
		const char* Name;
		const FTestSolid* Solid;
		double Inside;
	} Cases[] = {{"facing outward", &Outward, -1.0}, {"facing inward", &Inward, 1.0}};
	for (const FCase& Case : Cases)
	{
		// Each object is built on a pointer to the one before it, so adapter, tree and winding
		// tree must be declared in this order and live together.
		const FArrayMesh Mesh = Case.Solid->Adapter();
		const TMeshAABBTree3<FArrayMesh> Tree(&Mesh);
		const TFastWindingTree<FArrayMesh> Winding(&Tree);
		EXPECT_NEAR(Winding.FastWindingNumber(FVector(0.2, -0.3, 0.1)), Case.Inside, 1e-9) << Case.Name;
		EXPECT_NEAR(Winding.FastWindingNumber(FVector(3, 0.5, 0)), 0.0, 1e-9) << Case.Name;
		EXPECT_NEAR(Winding.FastWindingNumber(FVector(400, -300, 200)), 0.0, 1e-9) << Case.Name;
		// The inside test looks at the sign: a solid facing outward gives -1 at its centre and is
		// reported as not inside.
		EXPECT_EQ(Winding.IsInside(FVector(0, 0, 0)), Case.Inside > 0) << Case.Name;
	}
}

// The |w| > 0.5 decision of the tree equals the exact sum's at random points in and around each solid, with
// either orientation; points are kept off the surface by a small margin where the decision is a knife edge.
TEST(FastWindingTest, InsideDecisionAgreesWithExactSum)
{
	TArray<std::pair<std::string, FTestSolid>> Solids;
	Solids.Add({"torus", MakeTorus(3.0, 1.0, 48, 24)});
	// The windings add up to 1 in the box wall, 1 - 1 = 0 in the cavity, and 1 again in the small
	// torus, which reaches only 1.3 from the centre and so fits in the cavity.
	FTestSolid Nest = MakeBox(FVector(-4, -4, -4), FVector(4, 4, 4));
	FTestSolid Cavity = MakeBox(FVector(-2, -2, -2), FVector(2, 2, 2));
	Cavity.Reverse();
	Nest.Append(Cavity);
	Nest.Append(MakeTorus(1.0, 0.3, 32, 12));
	Solids.Add({"box with cavity and island", Nest});
	for (const char* Name : {"cube-notch.obj", "cylinder.obj", "torus1.obj", "hose.obj", "teddy.obj", "caterpillar.obj"})
	{
		FTestSolid Shared;
		// A mesh that cannot be loaded is left out, and the test goes on with the solids built
		// above.
		if (LoadSharedObj(Name, Shared))
			Solids.Add({Name, Shared});
	}
	for (int32 Flip = 0; Flip < 2; ++Flip)
		for (auto& [Name, Solid] : Solids)
		{
			// Solid is a reference, so the second pass reverses the stored solids in place.
			if (Flip)
				Solid.Reverse();
			const FArrayMesh Mesh = Solid.Adapter();
			const TMeshAABBTree3<FArrayMesh> Tree(&Mesh);
			const TFastWindingTree<FArrayMesh> Winding(&Tree);
			FAxisAlignedBox3d Bounds;
			for (const FVector& Vertex : Solid.Vertices)
				Bounds.Contain(Vertex);
			const FVector Extent = Bounds.Max - Bounds.Min;
			std::mt19937 Random(11);
			// Samples reach a fifth of the extent beyond the bounds on every side, giving points
			// both inside and outside.
			std::uniform_real_distribution<double> Unit(-0.2, 1.2);
			const double Margin = 1e-3 * Extent.Size();
			int32 Inside = 0, Tested = 0;
			// The reference sum visits every triangle for each point, so large meshes get fewer
			// queries.
			const int32 Queries = Solid.Triangles.Num() > 20000 ? 40 : 200;
			while (Tested < Queries)
			{
				const FVector P = Bounds.Min + FVector(Extent.X * Unit(Random), Extent.Y * Unit(Random), Extent.Z * Unit(Random));
				double DistSquared = 0.0;
				Tree.FindNearestTriangle(P, DistSquared);
				// Points too near the surface are drawn again and not counted, so the full number
				// of queries is still tested.
				if (DistSquared < Margin * Margin)
					continue;
				++Tested;
				const double Exact = ReferenceWinding(Solid, P);
				const double Fast = Winding.FastWindingNumber(P);
				// Absolute values are compared because the two sums have opposite signs; the sign
				// is checked separately below.
				ASSERT_EQ(std::abs(Fast) > 0.5, std::abs(Exact) > 0.5) << Name << " flip " << Flip << " at " << *P.ToString();
				// The engine's sign is the opposite of the outward-positive sum.
				if (std::abs(Exact) > 0.5)
				{
					EXPECT_LT(Fast * Exact, 0.0) << Name;
					++Inside;
				}
			}
			// Without this, a run in which every point fell outside would pass while proving
			// little.
			EXPECT_GT(Inside, 0) << Name;
		}
}

TEST(FastWindingTest, FarFieldIsCloseToExactAndRepeatable)
{
	// The soup is not a closed surface, so its winding number can take fractional values. The
	// values themselves are compared here instead of an inside decision.
	FTestSolid Soup = MakeSoup(600, 5);
	const FArrayMesh Mesh = Soup.Adapter();
	const TMeshAABBTree3<FArrayMesh> Tree(&Mesh);
	const TFastWindingTree<FArrayMesh> Winding(&Tree);
	// A second tree over the same input must give exactly the same numbers, which shows that
	// building it is repeatable too.
	const TFastWindingTree<FArrayMesh> Again(&Tree);
	std::mt19937 Random(9);
	std::uniform_real_distribution<double> Position(-30.0, 30.0);
	for (int32 Query = 0; Query < 100; ++Query)
	{
		const FVector P(Position(Random), Position(Random), Position(Random));
		const double Fast = Winding.FastWindingNumber(P);
		EXPECT_NEAR(Fast, -ReferenceWinding(Soup, P), 0.02) << *P.ToString();
		EXPECT_EQ(Fast, Again.FastWindingNumber(P));
	}
}
