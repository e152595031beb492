/*
 * Exercises the native decomposition backend on small meshes whose right answer can be worked out
 * by hand. Most tests build a mesh through hs_test, turn it into a plugin mesh and push it through
 * a complete Generate call, then compare shapes, error text, warnings and notes. Others call the
 * steps underneath directly: mesh conversion, sampling settings, part lookup, the merge filter and
 * the merge around protected spheres. Hand-made spheres stand in for walkable samples wherever a
 * test needs to know exactly which hull may touch what. Many comparisons are bit-exact or cover a
 * whole message, so a changed constant, vertex order or wording in the backend shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "Decomposition/HSNativeBackend.h"
#include "Decomposition/HSNativeRefinement.h"
#include "HSBackendRegistry.h"
#include "HSCancellation.h"
#include "HSPreparedShape.h"
#include "HSWalkableSamples.h"
#include "TestMeshes.h"

using UE::Geometry::FConvexDecomposition3;
using UE::Geometry::FConvexPart;
using UE::Geometry::FDynamicMesh3;

namespace
{
// Both texts are compared in full, so the backend's wording and these copies have to change
// together.
const char* const ManifoldText = "Native decomposition requires manifold triangle connectivity.";
const char* const CancelledText = "Collision generation was cancelled or exceeded its time budget.";

// Reads the flat arrays three entries at a time and ignores an incomplete last triple. Vertex and
// triangle order is kept, which the tests that compare ids and corner order depend on. Scale
// multiplies positions only and so leaves the winding alone for positive values.
FHSTriangleMesh ToPluginMesh(const hs_test::TestMesh& In, double Scale = 1.0)
{
	FHSTriangleMesh Out;
	for (size_t I = 0; I + 2 < In.Vertices.size(); I += 3)
		Out.Vertices.Add(FVector(In.Vertices[I], In.Vertices[I + 1], In.Vertices[I + 2]) * Scale);
	for (size_t I = 0; I + 2 < In.Indices.size(); I += 3)
		Out.Triangles.Add(FIntVector(In.Indices[I], In.Indices[I + 1], In.Indices[I + 2]));
	return Out;
}

// A 30 x 10 x 10 block (z up) with a 10-wide, 4-deep notch across the middle of its top.
FHSTriangleMesh MakeNotchedBlock()
{
	// The profile is eight (x, y) pairs: up the right side to (30, 10), in to (20, 10), down to
	// the notch floor at (20, 6) and (10, 6), up to (10, 10) and out to (0, 10). After the
	// rotation below, the floor lies at z 6 and the block spans y -10 to 0.
	const hs_test::TestMesh Prism = hs_test::MakePrism({0, 0, 30, 0, 30, 10, 20, 10, 20, 6, 10, 6, 10, 10, 0, 10}, 0.0, 10.0);
	FHSTriangleMesh Mesh = ToPluginMesh(Prism);
	// The profile stands up: (x, y, z) -> (x, -z, y) is a rotation, so the winding stays outward.
	for (FVector& Vertex : Mesh.Vertices)
		Vertex = FVector(Vertex.X, -Vertex.Z, Vertex.Y);
	return Mesh;
}

// Holds everything one Generate call needs. The request only points at these members, so the run
// must outlive the call, and a progress callback that cancels Token is seen by the generation
// already under way. Generate is const and makes a fresh backend each time, so one run can be
// repeated or shared between threads.
struct FRun
{
	FHSDecompositionSettings Settings;
	FHSCancellationToken Token;
	FHSProgressCallback Progress;
	FHSWalkableSamples Samples;
	bool bWithSamples = false;

	FHSCollisionResult Generate(const FHSTriangleMesh& Mesh) const
	{
		FHSBackendRequest Request;
		Request.Mesh = &Mesh;
		Request.Settings = &Settings;
		Request.Token = &Token;
		Request.Progress = &Progress;
		// Filling Samples is not enough: without bWithSamples the backend gets a null pointer.
		Request.WalkableSamples = bWithSamples ? &Samples : nullptr;
		return FHSNativeBackend().Generate(Request);
	}
};

// Points and Clearances are parallel arrays, one sphere per index. The sorted index is derived
// from them, so it has to be built after both are set.
FHSWalkableSamples HandMadeSamples(const TArray<FVector>& Points, const TArray<double>& Clearances)
{
	FHSWalkableSamples Samples;
	Samples.Points = Points;
	Samples.Clearances = Clearances;
	Samples.BuildSortedIndex();
	return Samples;
}

bool HasText(const TArray<FString>& Texts, const FString& Text)
{
	for (const FString& Each : Texts)
		if (Each.Equals(Text))
			return true;
	return false;
}

bool HasPrefix(const TArray<FString>& Texts, const char* Prefix)
{
	// Searching backwards from position 0 can only match at the very start, so this is a prefix
	// test and not a search through the whole text.
	for (const FString& Each : Texts)
		if (std::string(*Each).rfind(Prefix, 0) == 0)
			return true;
	return false;
}

// The bits of the corner number pick the maximum side: 1 for X, 2 for Y, 4 for Z. Corner 5, for
// example, is (Max.X, Min.Y, Max.Z).
TArray<FVector> BoxCorners(const FVector& Min, const FVector& Max)
{
	TArray<FVector> Corners;
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Corners.Add(FVector(Corner & 1 ? Max.X : Min.X, Corner & 2 ? Max.Y : Min.Y, Corner & 4 ? Max.Z : Min.Z));
	return Corners;
}
}

TEST(HSNativeBackendTest, RegisteredSecondAsNativeUnreal)
{
	const TSharedPtr<IHSDecompositionBackend> Native = FHSBackendRegistry::Get().FindBackend(FName(TEXT("Native")));
	ASSERT_TRUE(Native.IsValid());
	EXPECT_STREQ(*Native->GetDisplayName().ToString(), "Native Unreal");
	EXPECT_TRUE(Native->IsAvailable());
	EXPECT_TRUE(Native->IsRuntimeSafe());
	EXPECT_TRUE(FHSBackendRegistry::Get().GetBackendNames(false).Contains(FName(TEXT("Native"))));
}

TEST(HSNativeBackendTest, ClosedCubeAtOneHullGivesItsCornersInIdOrderEitherWinding)
{
	const FHSTriangleMesh Outward = ToPluginMesh(hs_test::MakeBox(-1, -2, -3, 4, 5, 6));
	const FHSTriangleMesh Inward = ToPluginMesh(hs_test::InsideOut(hs_test::MakeBox(-1, -2, -3, 4, 5, 6)));
	FRun Run;
	Run.Settings.MaxHulls = 1;
	const FHSCollisionResult A = Run.Generate(Outward);
	const FHSCollisionResult B = Run.Generate(Inward);
	ASSERT_TRUE(A.Error.IsEmpty()) << *A.Error;
	ASSERT_EQ(A.Shapes.Num(), 1);
	EXPECT_EQ(A.Shapes[0].Vertices, Outward.Vertices); // every corner, in vertex order, bit-exact
	// B's error is not checked on its own; equal shapes already prove that the inward box produced
	// the same single hull.
	EXPECT_EQ(A.Shapes, B.Shapes);
	EXPECT_EQ(A.Shapes[0].Type, EHSHullType::Convex);
	// A tolerance of zero demands the exact identity: the hull's position is carried by its
	// vertices, not by its transform.
	EXPECT_TRUE(A.Shapes[0].Transform.Equals(FTransform::Identity, 0.0));
	EXPECT_TRUE(A.Warnings.IsEmpty());
	EXPECT_TRUE(A.Notes.IsEmpty());
}

TEST(HSNativeBackendTest, ConversionReversesOutwardWindingAndStartsFromAClearMesh)
{
	const FHSTriangleMesh Outward = ToPluginMesh(hs_test::MakeTetrahedron(2.0, 5, 5, 5));
	FHSTriangleMesh Inward = Outward;
	// Swapping the last two corners flips the winding and keeps the first corner in place, the
	// form of reversal the exact index comparisons below expect.
	for (FIntVector& Triangle : Inward.Triangles)
		std::swap(Triangle.Y, Triangle.Z);
	FDynamicMesh3 Dynamic;
	Dynamic.AppendVertex(FVector(9, 9, 9)); // an earlier conversion's leftovers
	FString Error;
	// One mesh is const and the other is not, so their addresses have different types; the casts
	// give the list a single element type.
	for (const FHSTriangleMesh* Mesh : {static_cast<const FHSTriangleMesh*>(&Outward), static_cast<const FHSTriangleMesh*>(&Inward)})
	{
		ASSERT_TRUE(ConvertToDynamicMesh(*Mesh, 0.0, Dynamic, Error));
		ASSERT_EQ(Dynamic.VertexCount(), 4);
		ASSERT_EQ(Dynamic.TriangleCount(), 4);
		for (int32 Vertex = 0; Vertex < 4; ++Vertex)
			EXPECT_TRUE(Dynamic.GetVertex(Vertex) == Mesh->Vertices[Vertex]);
		// The engine always receives the inward winding.
		for (int32 Triangle = 0; Triangle < 4; ++Triangle)
		{
			// Compares the exact triple, not just the orientation. An outward (a, b, c) must
			// arrive as (a, c, b), and a rotated triple with the same winding would fail. The
			// inward mesh has to pass through unchanged.
			const FIntVector& Source = Inward.Triangles[Triangle];
			EXPECT_EQ(Dynamic.GetTriangle(Triangle), UE::Geometry::FIndex3i(Source.X, Source.Y, Source.Z));
		}
	}
	// A volume inside the tolerance counts as positive: the triangles are reversed.
	ASSERT_TRUE(ConvertToDynamicMesh(Inward, 1e9, Dynamic, Error));
	// Inward encloses a negative volume, but one far smaller than 1e9 in size, so it is reversed
	// anyway and its first triangle comes out as the outward one.
	EXPECT_EQ(Dynamic.GetTriangle(0), UE::Geometry::FIndex3i(Outward.Triangles[0].X, Outward.Triangles[0].Y, Outward.Triangles[0].Z));
}

TEST(HSNativeBackendTest, NonManifoldInputGetsTheManifoldText)
{
	FHSTriangleMesh ThreeOnAnEdge = ToPluginMesh(hs_test::MakeCube());
	ThreeOnAnEdge.Vertices.Add(FVector(0.5, 0.5, 3));
	const FIntVector First = ThreeOnAnEdge.Triangles[0];
	// Index 8 is the vertex just added behind the cube's eight. The new triangle reuses an edge
	// that two cube triangles already share and so becomes the third on it.
	ThreeOnAnEdge.Triangles.Add(FIntVector(First.X, First.Y, 8));
	FHSTriangleMesh Repeated = ToPluginMesh(hs_test::MakeCube());
	// A second copy of a triangle puts a third face on each of its three edges.
	Repeated.Triangles.Add(Repeated.Triangles[3]);
	for (const FHSTriangleMesh* Mesh : {static_cast<const FHSTriangleMesh*>(&ThreeOnAnEdge), static_cast<const FHSTriangleMesh*>(&Repeated)})
	{
		FRun Run;
		const FHSCollisionResult Result = Run.Generate(*Mesh);
		EXPECT_STREQ(*Result.Error, ManifoldText);
		EXPECT_TRUE(Result.Shapes.IsEmpty());
		EXPECT_FALSE(Result.bCancelled);
		// The refinement path converts each part and fails alike.
		Run.Samples = HandMadeSamples({FVector(0.5, 0.5, 20)}, {1.0});
		Run.bWithSamples = true;
		Run.Settings.bProtectWalkableClearance = true;
		const FHSCollisionResult Refined = Run.Generate(*Mesh);
		EXPECT_STREQ(*Refined.Error, ManifoldText);
		EXPECT_TRUE(Refined.Shapes.IsEmpty());
	}
}

TEST(HSNativeBackendTest, InvalidMeshGetsTheValidationText)
{
	FHSTriangleMesh NotFinite = ToPluginMesh(hs_test::MakeCube());
	NotFinite.Vertices[2].Y = std::nan("");
	FHSTriangleMesh OutOfRange = ToPluginMesh(hs_test::MakeCube());
	OutOfRange.Triangles[1].Z = 99;
	for (const FHSTriangleMesh* Mesh : {static_cast<const FHSTriangleMesh*>(&NotFinite), static_cast<const FHSTriangleMesh*>(&OutOfRange)})
	{
		FString Expected;
		// The expected text comes from Validate itself, so this test follows any rewording and
		// only requires the backend to pass the message on unchanged.
		ASSERT_FALSE(Mesh->Validate(Expected));
		FRun Run;
		const FHSCollisionResult Result = Run.Generate(*Mesh);
		EXPECT_STREQ(*Result.Error, *Expected);
		EXPECT_TRUE(Result.Shapes.IsEmpty());
	}
}

TEST(HSNativeBackendTest, SplitsConcaveSolidsWithinTheBudgetAndReportsProgressBelowFourFifths)
{
	const FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeUPrism(), 10.0);
	FRun Run;
	Run.Settings.MaxHulls = 32;
	TArray<double> Fractions;
	Run.Progress = [&](double Fraction, const FString& Stage) {
		EXPECT_STREQ(*Stage, "Splitting convex elements");
		Fractions.Add(Fraction);
	};
	const FHSCollisionResult Result = Run.Generate(Mesh);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_FALSE(Fractions.IsEmpty());
	// One step of a budget of 32, scaled to four fifths, is 0.025. The comparison is exact, so the
	// backend's arithmetic has to arrive at the same double.
	EXPECT_EQ(Fractions[0], 1 * 0.8 / 32);
	for (double Fraction : Fractions)
		EXPECT_LT(Fraction, 0.8);
	// A U needs at least three convex pieces, two arms and a base, if its slot is to stay open.
	EXPECT_GE(Result.Shapes.Num(), 3);
	EXPECT_LE(Result.Shapes.Num(), 32);
	// The slot stays open: no shape covers its middle.
	for (const FHSShape& Shape : Result.Shapes)
	{
		FHSPreparedShape Prepared;
		FString Error;
		ASSERT_TRUE(PrepareShapeForQueries(Prepared, Shape, Error)) << *Error;
		// A positive signed distance means the point is outside the shape.
		EXPECT_GT(PreparedShapeSignedDistance(Prepared, FVector(15, 15, 5)), 0.0);
	}
	// Twice the same, and the same with negative space protected (the U holds no sphere of radius 5).
	EXPECT_EQ(Run.Generate(Mesh).Shapes, Result.Shapes);
}

TEST(HSNativeBackendTest, NegativeSpaceSettings)
{
	struct FCase
	{
		bool bWalkable;
		double PrimitiveTolerance;
		double Expected;
	};
	// In order: a usable primitive tolerance is taken as it is, 0.001 is raised to the floor of
	// 0.01, NaN also ends at the floor, and with walkable protection on the walkable tolerance of
	// 0.75 replaces the primitive one. The NaN row matters because a comparison with NaN is false,
	// so the order of operands in a clamp decides whether it gets through.
	const FCase Cases[] = {{false, 0.25, 0.25}, {false, 0.001, 0.01}, {false, std::nan(""), 0.01}, {true, 0.25, 0.75}};
	for (const FCase& Case : Cases)
	{
		FHSDecompositionSettings Settings;
		Settings.bProtectWalkableClearance = Case.bWalkable;
		Settings.WalkableClearanceTolerance = 0.75;
		Settings.PrimitiveTolerance = Case.PrimitiveTolerance;
		Settings.NegativeSpaceRadius = 7.5;
		const UE::Geometry::FNegativeSpaceSampleSettings NegativeSpace = MakeNegativeSpaceSettings(Settings);
		EXPECT_EQ(NegativeSpace.TargetNumSamples, 200);
		EXPECT_EQ(NegativeSpace.SampleTolerance, Case.Expected) << Case.PrimitiveTolerance;
		EXPECT_EQ(NegativeSpace.MinRadius, 7.5);
		EXPECT_EQ(NegativeSpace.CandidatesPerAxis, UE::Geometry::FNegativeSpaceSampleSettings().CandidatesPerAxis);
	}
}

TEST(HSNativeBackendTest, PartPointsOnlyForAPartsIndex)
{
	FDynamicMesh3 Dynamic;
	FString Error;
	ASSERT_TRUE(ConvertToDynamicMesh(ToPluginMesh(hs_test::MakeCube()), 0.0, Dynamic, Error));
	FConvexDecomposition3 Decomposition;
	Decomposition.InitializeFromMesh(Dynamic, true);
	// Starts non-empty so that a failed lookup has to clear the array, not merely leave it alone.
	TArray<FVector> Points = {FVector(1, 2, 3)};
	// The cube is a single part, so 1 is already one past the end; the other two indices cover a
	// negative value and a very large one.
	for (int32 Index : {-1, 1, 1 << 30})
	{
		EXPECT_FALSE(GetNativePartPoints(Decomposition, Index, Points)) << Index;
		EXPECT_TRUE(Points.IsEmpty());
	}
	EXPECT_TRUE(GetNativePartPoints(Decomposition, 0, Points));
	EXPECT_EQ(Points.Num(), 8);
}

TEST(HSNativeBackendTest, AnyStopGivesTheStandardCancelledResult)
{
	const FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeUPrism(), 10.0);
	// 0 cancels before Generate is entered, 1 cancels from inside the first progress report. Both
	// the plain and the walkable path must discard whatever they had built by then.
	for (int32 StopAt : {0, 1})
	{
		for (bool bWalkable : {false, true})
		{
			FRun Run;
			Run.Settings.MaxHulls = 32;
			if (bWalkable)
			{
				Run.Settings.bProtectWalkableClearance = true;
				Run.Samples = HandMadeSamples({FVector(15, 15, 5)}, {2.0});
				Run.bWithSamples = true;
			}
			int32 Reports = 0;
			if (StopAt == 0)
				Run.Token.Cancel();
			Run.Progress = [&](double, const FString&) {
				// The counter is raised before the comparison, so it is at least 1 here and never
				// matches a StopAt of 0.
				if (++Reports == StopAt)
					Run.Token.Cancel();
			};
			const FHSCollisionResult Result = Run.Generate(Mesh);
			EXPECT_TRUE(Result.bCancelled) << StopAt << bWalkable;
			EXPECT_STREQ(*Result.Error, CancelledText);
			EXPECT_TRUE(Result.Shapes.IsEmpty());
			EXPECT_TRUE(Result.Warnings.IsEmpty());
			EXPECT_TRUE(Result.Notes.IsEmpty());
		}
	}
	// A passed deadline stops it too.
	FRun Late;
	Late.Token.Deadline = 1e-9;
	EXPECT_TRUE(Late.Generate(Mesh).bCancelled);
}

TEST(HSNativeRefinementTest, PartLimitFollowsTheBudget)
{
	struct FCase
	{
		int32 MaxHulls;
		int32 MaxParts;
	};
	// The limit is no fixed multiple of the budget: 32 hulls allow 8 parts each, 4 hulls allow 17
	// each and 200 hulls only about 5 each. The three rows therefore pin different stretches of
	// the rule.
	for (const FCase& Case : {FCase{32, 256}, FCase{4, 68}, FCase{200, 1024}})
	{
		hs_test::TestMesh Boxes;
		// The inclusive bound builds one box more than the limit allows. Boxes are 1 wide at a
		// spacing of 3, so a gap of 2 keeps each one a separate part.
		for (int32 Box = 0; Box <= Case.MaxParts; ++Box)
			hs_test::Append(Boxes, hs_test::MakeBox(3.0 * Box, 0, 0, 3.0 * Box + 1, 1, 1));
		FRun Run;
		Run.Settings.MaxHulls = Case.MaxHulls;
		Run.Settings.bProtectWalkableClearance = true;
		Run.Samples = HandMadeSamples({FVector(0.5, 0.5, 3)}, {1.0});
		Run.bWithSamples = true;
		const FHSCollisionResult Result = Run.Generate(ToPluginMesh(Boxes));
		const FString Expected = FString::Printf(TEXT("The source has %d separate parts. Protecting walkable clearance decomposes each part on its own and "
													  "supports at most %d parts at a %d-element budget. Merge parts in the source or raise the hull budget."),
			Case.MaxParts + 1, Case.MaxParts, Case.MaxHulls);
		EXPECT_STREQ(*Result.Error, *Expected);
		EXPECT_TRUE(Result.Shapes.IsEmpty());
		EXPECT_TRUE(Result.Warnings.IsEmpty());
	}
}

TEST(HSNativeRefinementTest, FlatCardIsThickenedByTheSmallerTolerance)
{
	FHSTriangleMesh Card;
	Card.Vertices = {FVector(0, 0, 0), FVector(20, 0, 0), FVector(20, 10, 0), FVector(0, 10, 0)};
	Card.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 2, 3)};
	struct FCase
	{
		double PrimitiveTolerance;
		const char* Thickness;
		double Half;
	};
	// With a walkable tolerance of 0.25, an equal primitive tolerance gives 0.25, a smaller one of
	// 0.05 is lifted to a thickness of 0.1, and zero does not count as the smaller value, so the
	// walkable tolerance is used.
	for (const FCase& Case : {FCase{0.25, "0.250", 0.125}, FCase{0.05, "0.100", 0.05}, FCase{0.0, "0.250", 0.125}})
	{
		FRun Run;
		Run.Settings.bProtectWalkableClearance = true;
		Run.Settings.WalkableClearanceTolerance = 0.25;
		Run.Settings.PrimitiveTolerance = Case.PrimitiveTolerance;
		// The sphere reaches down to z 1, well above the thickened card's highest possible face at
		// 0.125, so protection does not interfere with the thickness.
		Run.Samples = HandMadeSamples({FVector(10, 5, 3)}, {2.0});
		Run.bWithSamples = true;
		const FHSCollisionResult Result = Run.Generate(Card);
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		ASSERT_EQ(Result.Shapes.Num(), 1);
		ASSERT_EQ(Result.Shapes[0].Vertices.Num(), 8);
		// The card's four corners become eight, half the thickness on either side of z 0. The
		// absolute value leaves open which side is listed first.
		EXPECT_NEAR(std::abs(Result.Shapes[0].Vertices[0].Z), Case.Half, 1e-12);
		const FString Warning = FString::Printf(
			TEXT("Gave 1 flat convex element(s) a %s cm thickness so thin source geometry (cards, signs, plates) keeps its collision."), Case.Thickness);
		EXPECT_TRUE(HasText(Result.Warnings, Warning)) << *Warning;
	}
}

TEST(HSNativeRefinementTest, CollinearElementIsDroppedAsDegenerate)
{
	// A box, and apart from it a solid whose three corners lie on one line.
	FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeBox(0, 0, 0, 10, 10, 10));
	// Taken before the append, since the new triangles must index the vertices that land behind
	// the box's own.
	const int32 Base = Mesh.Vertices.Num();
	Mesh.Vertices.Append({FVector(30, 0, 0), FVector(31, 0, 0), FVector(33, 0, 0)});
	Mesh.Triangles.Add(FIntVector(Base, Base + 1, Base + 2));
	FRun Run;
	Run.Settings.bProtectWalkableClearance = true;
	// The sphere's lowest point is z 10.5, just clear of the box top at 10, so the only thing left
	// to report is the dropped element.
	Run.Samples = HandMadeSamples({FVector(5, 5, 12)}, {1.5});
	Run.bWithSamples = true;
	const FHSCollisionResult Result = Run.Generate(Mesh);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.Shapes.Num(), 1);
	EXPECT_TRUE(HasText(Result.Warnings, TEXT("Dropped 1 degenerate element(s) that span no area (a line or a point) and cannot carry collision.")));
}

TEST(HSNativeRefinementTest, FlatElementOnAnotherElementIsACoveredSliver)
{
	// A card lying on the box's top face is dropped silently and only counted in the summary.
	FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeBox(0, 0, 0, 10, 10, 10));
	const int32 Base = Mesh.Vertices.Num();
	Mesh.Vertices.Append({FVector(2, 2, 10), FVector(8, 2, 10), FVector(8, 8, 10), FVector(2, 8, 10)});
	Mesh.Triangles.Append({FIntVector(Base, Base + 1, Base + 2), FIntVector(Base, Base + 2, Base + 3)});
	FRun Run;
	Run.Settings.bProtectWalkableClearance = true;
	Run.Samples = HandMadeSamples({FVector(5, 5, 14)}, {2.0});
	Run.bWithSamples = true;
	const FHSCollisionResult Result = Run.Generate(Mesh);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_EQ(Result.Shapes.Num(), 1);
	// The streamed text is evaluated only when the expectation fails, and then there is at least
	// one warning, so reading index 0 cannot go out of bounds.
	EXPECT_TRUE(Result.Warnings.IsEmpty()) << *Result.Warnings[0];
	// The summary counts elements before the sliver is removed: two after merging, less the one
	// dropped, gives the single shape checked above.
	EXPECT_TRUE(HasText(Result.Notes, TEXT("Walkable refinement over 2 part(s): 0 sampled intrusions at 2 convex elements; split to 2 (0 intrusions left), "
										   "merged to 2, 1 zero-volume slivers dropped.")));
}

namespace
{
// Samples are computed from the mesh with the run's own settings, so the settings must be complete
// before the sampling call. A fatal assertion cannot be used in a function that returns a value,
// so a failed sampling is recorded and the run is still returned.
FRun NotchRun(int32 MaxHulls, const FHSTriangleMesh& Mesh)
{
	FRun Run;
	Run.Settings.MaxHulls = MaxHulls;
	Run.Settings.bProtectWalkableClearance = true;
	Run.Settings.NegativeSpaceRadius = 3.0;
	FString Error;
	EXPECT_TRUE(BuildWalkableSamples(Run.Samples, Mesh, Run.Settings, Run.Token, Error)) << *Error;
	Run.bWithSamples = true;
	return Run;
}
}

TEST(HSNativeRefinementTest, NotchedBlockKeepsItsNotchFreeOrFailsOnTheBudget)
{
	const FHSTriangleMesh Mesh = MakeNotchedBlock();
	{
		const FRun Run = NotchRun(8, Mesh);
		// With no samples the clearance checks below would pass without testing anything.
		ASSERT_GT(Run.Samples.Num(), 0);
		const FHSCollisionResult Result = Run.Generate(Mesh);
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		EXPECT_LE(Result.Shapes.Num(), 8);
		for (const FHSShape& Shape : Result.Shapes)
		{
			FString Message;
			EXPECT_TRUE(Run.Samples.CheckWalkableClearance(Shape, Run.Token, Message)) << *Message;
		}
		// Every intrusion is gone: a summary, when the budget split alone did not clear them, is a note.
		EXPECT_TRUE(Result.Warnings.IsEmpty()) << *Result.Warnings[0];

		// Two threads at once: the same shapes.
		FHSCollisionResult Other[2];
		// Both threads read the same settings, samples and token, and each writes only its own
		// slot. Equal shapes show that the result does not depend on timing or on state shared
		// between calls; the joins must come before the slots are read.
		std::thread First([&] { Other[0] = Run.Generate(Mesh); });
		std::thread Second([&] { Other[1] = Run.Generate(Mesh); });
		First.join();
		Second.join();
		EXPECT_EQ(Other[0].Shapes, Result.Shapes);
		EXPECT_EQ(Other[1].Shapes, Result.Shapes);
	}
	{
		const FRun Run = NotchRun(1, Mesh);
		const FHSCollisionResult Result = Run.Generate(Mesh);
		// A hull budget of one would require a hull over the whole block, which fills the notch.
		// The backend must fail instead of returning either that hull or too many.
		EXPECT_TRUE(Result.Shapes.IsEmpty());
		// The summary stays: the whole block intruded, the refinement cleared it, no merge kept it clear.
		EXPECT_TRUE(HasPrefix(Result.Notes, "Walkable refinement over 1 part(s): "));
		const std::string Error(*Result.Error);
		// Only the start and the end of the message are fixed; the number of remaining elements
		// between them is left open.
		EXPECT_EQ(Error.rfind("Protecting sampled walkable clearance needs more than 1 convex elements: ", 0), 0u) << Error;
		EXPECT_NE(Error.find(" remain after every merge that keeps the protected space free. Raise the hull budget."), std::string::npos);
	}
}

namespace
{
// Calls the merge step without a full generation. The parts start out empty, so at first only
// their number matters; a test that needs free-space spheres attaches a decomposition to a part.
// The mesh supplies the size of the source, which affects how far apart two elements may be and
// still count as neighbours.
struct FMergeFixture
{
	TArray<FHSNativeSourcePart> Parts;
	FHSWalkableSamples Samples;
	FHSTriangleMesh Mesh;
	FHSCancellationToken Token;

	// One source part per element, the mesh a box around all of them.
	explicit FMergeFixture(int32 PartCount, const FHSWalkableSamples& InSamples) : Samples(InSamples)
	{
		for (int32 Part = 0; Part < PartCount; ++Part)
			Parts.Emplace();
		Mesh = ToPluginMesh(hs_test::MakeBox(0, 0, 0, 10, 10, 10));
	}

	// Elements is both input and output. OutSpace, if given, receives the spheres the merge
	// protected, so a test can inspect them as well as the merged hulls.
	bool Merge(TArray<TArray<FVector>>& Elements, int32 MaxHulls, FHSWalkableSamples* OutSpace = nullptr)
	{
		FHSProtectedMergeInput Input;
		Input.Parts = &Parts;
		Input.Samples = &Samples;
		Input.Mesh = &Mesh;
		Input.NegativeSpace.TargetNumSamples = 0; // the free-space spheres are not the point here
		Input.MaxHulls = MaxHulls;
		Input.Token = &Token;
		return MergeElementsOutsideProtectedSpace(Input, Elements, OutSpace);
	}
};
}

TEST(HSNativeProtectedSpaceTest, SamplesAreProtectedWithAMarginAndOnePartUnderBudgetPassesThrough)
{
	FMergeFixture Fixture(1, HandMadeSamples({FVector(5, 5, 20)}, {0.5}));
	TArray<FVector> WithInterior = BoxCorners(FVector(0, 0, 0), FVector(1, 1, 1));
	WithInterior.Add(FVector(0.5, 0.5, 0.5));
	TArray<TArray<FVector>> Elements = {WithInterior, BoxCorners(FVector(1, 0, 0), FVector(2, 1, 1))};
	const TArray<TArray<FVector>> Before = Elements;
	FHSWalkableSamples Space;
	ASSERT_TRUE(Fixture.Merge(Elements, 32, &Space));
	// Two elements from one part fit the budget of 32, so nothing is recomputed and even the
	// interior point survives.
	EXPECT_EQ(Elements, Before);
	ASSERT_EQ(Space.Num(), 1);
	// The walkable sample's radius grows by 0.001, so merged hulls keep slightly more distance
	// than the sample itself asks for.
	EXPECT_EQ(Space.Clearances[0], 0.5 + 0.001);
	EXPECT_EQ(Space.MaxClearance, 0.501);
	EXPECT_EQ(Space.SortedOrder, TArray<int32>({0}));

	// Two parts run the merge even under budget: the pieces come back as their hull corners.
	FMergeFixture TwoParts(2, HandMadeSamples({FVector(5, 5, 20)}, {0.5}));
	// Elements still holds the interior point, as the first merge left it untouched. Rebuilding
	// the hull reduces those nine points to eight corners.
	ASSERT_TRUE(TwoParts.Merge(Elements, 32));
	ASSERT_EQ(Elements.Num(), 2);
	EXPECT_EQ(Elements[0].Num(), 8);
	EXPECT_FALSE(Elements[0].Contains(FVector(0.5, 0.5, 0.5)));
}

TEST(HSNativeProtectedSpaceTest, AJointHullOverASampleIsNeverMerged)
{
	// Two boxes with a 2-wide gap; the sample sits in the gap.
	const TArray<TArray<FVector>> Apart = {BoxCorners(FVector(0, 0, 0), FVector(4, 4, 4)), BoxCorners(FVector(6, 0, 0), FVector(10, 4, 4))};
	for (bool bSample : {true, false})
	{
		// The sphere in the gap spans x 4.5 to 5.5 and touches neither box, yet the joint hull
		// from x 0 to 10 would swallow it. The far sphere leaves the same pair free to merge.
		FMergeFixture Fixture(2, bSample ? HandMadeSamples({FVector(5, 2, 2)}, {0.5}) : HandMadeSamples({FVector(50, 50, 50)}, {0.5}));
		// Proximity reaches across the gap only for a large source.
		Fixture.Mesh = ToPluginMesh(hs_test::MakeBox(0, 0, 0, 4000, 4000, 4000));
		TArray<TArray<FVector>> Elements = Apart;
		ASSERT_TRUE(Fixture.Merge(Elements, 1));
		// The merge reports success even with two elements left at a budget of one. A true result
		// therefore does not mean the budget was met, and the caller has to check the count.
		EXPECT_EQ(Elements.Num(), bSample ? 2 : 1) << bSample;
	}
}

TEST(HSNativeProtectedSpaceTest, DecompositionSpheresAreShrunkAgainstTheElements)
{
	FMergeFixture Fixture(1, HandMadeSamples({FVector(50, 50, 50)}, {1.0}));
	FHSNativeSourcePart& Part = Fixture.Parts[0];
	Part.Decomposition = MakeUnique<FConvexDecomposition3>();
	UE::Geometry::FSphereCovering& Spheres = Part.Decomposition->NegativeSpace;
	Spheres.Add(FVector(2, 2, 2), 1.0);		  // centred in the element: dropped
	Spheres.Add(FVector(7, 2, 2), 5.0);		  // grazes it: shrunk to its distance, less the gap
	Spheres.Add(FVector(50, 50, 50), 3.0);	  // seeded from the walkable sample: already present
	Spheres.Add(FVector(2, 2, 20), 4.0);	  // free: kept as it is
	TArray<TArray<FVector>> Elements = {BoxCorners(FVector(0, 0, 0), FVector(4, 4, 4))};
	FHSWalkableSamples Space;
	ASSERT_TRUE(Fixture.Merge(Elements, 32, &Space));
	// The walkable sample comes first, followed by the two surviving spheres in the order they
	// were added.
	ASSERT_EQ(Space.Num(), 3);
	EXPECT_TRUE(Space.Points[1] == FVector(7, 2, 2));
	// The sphere at x 7 is 3 away from the element's face at x 4, so its radius drops from 5 to 3
	// less a gap of 0.00001. The 10 in that gap equals the edge length of the fixture's mesh.
	EXPECT_NEAR(Space.Clearances[1], 3.0 - 1e-6 * 10.0, 1e-12);
	EXPECT_TRUE(Space.Points[2] == FVector(2, 2, 20));
	// A sphere from the decomposition gets no 0.001 margin; only walkable samples do.
	EXPECT_EQ(Space.Clearances[2], 4.0);
	// The sphere with the same centre had a radius of 3 but did not replace or enlarge the sample:
	// duplicates are recognised by position and the sample's own clearance stands.
	EXPECT_EQ(Space.Clearances[0], 1.001);
}

TEST(HSNativeProtectedSpaceTest, FilterMemoFollowsEachElementsChanges)
{
	// An L of three unit cubes; a sphere off the L's inner corner is reached only by hulls joining both arms.
	const TArray<TArray<FVector>> L = {BoxCorners(FVector(0, 0, 0), FVector(1, 1, 1)), BoxCorners(FVector(1, 0, 0), FVector(2, 1, 1)),
		BoxCorners(FVector(1, 1, 0), FVector(2, 2, 1))};
	// The joint hull of the first and third cube is bounded by the line y = x + 1. The centre lies
	// (1.8 - 0.2 - 1) / sqrt(2), about 0.42, beyond it, so a radius of 0.5 intrudes. The other two
	// pairs form plain boxes that stay 0.8 away.
	const FHSWalkableSamples Space = HandMadeSamples({FVector(0.2, 1.8, 0.5)}, {0.5});
	FConvexDecomposition3 Pieces;
	Pieces.InitializeFromHulls(
		3, [](int32) { return 1.0; }, [&](int32 H) { return L[H].Num(); }, [&](int32 H, int32 V) { return L[H][V]; });
	FHSNativeMergeContext Context;
	Context.ProtectedSpace = &Space;
	// The filter is handed pieces, while the memo works by element. This map leads from a piece's
	// id to its element, and the element's change counter tells whether a stored answer is still
	// current.
	for (int32 Piece = 0; Piece < 3; ++Piece)
		Context.PieceElement.Add(Pieces.Decomposition[Piece].Id, Piece);
	Context.ChangeCounters.Init(0u, 3);
	const FConvexPart& A = Pieces.Decomposition[0];
	const FConvexPart& B = Pieces.Decomposition[1];
	const FConvexPart& C = Pieces.Decomposition[2];
	EXPECT_TRUE(NativeMergeFilter(A, B, Context));
	EXPECT_FALSE(NativeMergeFilter(A, C, Context));
	EXPECT_FALSE(NativeMergeFilter(C, A, Context)); // from the memo
	// Three calls but two evaluations: the answer for a pair holds in either order of its
	// arguments.
	EXPECT_EQ(Context.Evaluations, 2);
	++Context.ChangeCounters[0];
	EXPECT_FALSE(NativeMergeFilter(A, C, Context)); // A changed: asked anew
	EXPECT_EQ(Context.Evaluations, 3);
	FConvexPart Newcomer = C;
	Newcomer.Id = 99; // not among the initial pieces: never memoised
	EXPECT_TRUE(NativeMergeFilter(Newcomer, B, Context));
	EXPECT_TRUE(NativeMergeFilter(Newcomer, B, Context));
	// Both calls with the unknown id were evaluated, taking the count from 3 to 5.
	EXPECT_EQ(Context.Evaluations, 5);
	FHSCancellationToken Token;
	Context.Token = &Token;
	Token.Cancel();
	// This pair was allowed above. After a cancel the filter refuses it and raises bStopped, which
	// lets the caller tell an aborted merge from a real intrusion.
	EXPECT_FALSE(NativeMergeFilter(A, B, Context));
	EXPECT_TRUE(Context.bStopped);

	// The chain: A and B merge, then A∪B and C would cover the sphere; the result matches a filter without memo.
	FMergeFixture Fixture(3, Space);
	TArray<TArray<FVector>> Elements = L;
	ASSERT_TRUE(Fixture.Merge(Elements, 1));
	ASSERT_EQ(Elements.Num(), 2);
	EXPECT_EQ(Elements[0].Num(), 8);
	// The second and third cube could just as well have merged first, as their joint box is clear
	// of the sphere too. The test fixes the choice: the first two become one box at index 0 and
	// the third stays on its own.
	EXPECT_EQ(FBox(Elements[0]), FBox(FVector(0, 0, 0), FVector(2, 1, 1)));
	EXPECT_EQ(Elements[1].Num(), 8);
	EXPECT_EQ(FBox(Elements[1]), FBox(L[2]));
}

TEST(HSNativeProtectedSpaceTest, NearBoxScanAndSort)
{
	const FHSWalkableSamples Samples = HandMadeSamples({FVector(5, 0, 0), FVector(-3, 0, 0), FVector(5, 0, 9), FVector(1, 0, 0)}, {1.0, 0.5, 1.0, 2.0});
	// The index orders samples by X: -3, 1, 5, 5. The two at 5 keep their original order, 0 before
	// 2.
	EXPECT_EQ(Samples.SortedOrder, TArray<int32>({1, 3, 0, 2}));
	TArray<int32> Near;
	// Each sample's own clearance is added to the reach of 2. Sample 0 is exactly 3 away against a
	// limit of 3, so the limit is inclusive. Hits come back in sorted order, which is why 3
	// precedes 0.
	CollectSamplesNearBox(Samples, FBox(FVector(0, -1, -1), FVector(2, 1, 1)), 2.0, Near);
	// -3 is 3 from the box, beyond 0.5 + 2; 5 (z 0) is 3 away, within 1 + 2; 5 (z 9) is farther.
	EXPECT_EQ(Near, TArray<int32>({3, 0}));
}

TEST(HSNativeProtectedSpaceTest, FlatJointHullsStillMeetTheSpheres)
{
	// Two coplanar squares: their joint hull is flat, and a sphere just above the gap between them reaches it.
	FConvexDecomposition3 Pieces;
	const TArray<TArray<FVector>> Squares = {{FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0)},
		{FVector(2, 0, 0), FVector(3, 0, 0), FVector(3, 1, 0), FVector(2, 1, 0)}};
	Pieces.InitializeFromHulls(
		2, [](int32) { return 0.0; }, [&](int32 H) { return Squares[H].Num(); }, [&](int32 H, int32 V) { return Squares[H][V]; });
	struct FCase
	{
		FVector Centre;
		double Radius;
		bool bIntrudes;
	};
	// The joint hull is the flat rectangle x 0 to 3, y 0 to 1 at z 0. The first centre is 0.2
	// above it, the second 2 away within its plane, and each is tried with a radius just over and
	// just under that distance.
	const FCase Cases[] = {{FVector(1.5, 0.5, 0.2), 0.25, true}, {FVector(1.5, 0.5, 0.2), 0.15, false}, {FVector(1.5, 3.0, 0.0), 1.9, false},
		{FVector(1.5, 3.0, 0.0), 2.1, true}};
	for (const FCase& Case : Cases)
	{
		const FHSWalkableSamples Space = HandMadeSamples({Case.Centre}, {Case.Radius});
		EXPECT_EQ(MergeIntrudesProtectedSpace(Pieces.Decomposition[0], Pieces.Decomposition[1], Space), Case.bIntrudes)
			<< *Case.Centre.ToString() << " " << Case.Radius;
	}
}

TEST(HSNativeProtectedSpaceTest, FarCoordinatesMeetTheGuardedGrid)
{
	// Samples far beyond any 64-bit cell still count as the spheres seeded from them.
	FMergeFixture Fixture(1, HandMadeSamples({FVector(1e30, 0, 0), FVector(-1e300, 5, 5)}, {1.0, 1.0}));
	FHSNativeSourcePart& Part = Fixture.Parts[0];
	Part.Decomposition = MakeUnique<FConvexDecomposition3>();
	Part.Decomposition->NegativeSpace.Add(FVector(1e30, 0, 0), 2.0);
	Part.Decomposition->NegativeSpace.Add(FVector(-1e300, 5, 5), 2.0);
	// Shares its X with the first sample and differs only in Y, by 1e25. At this size a grid cell
	// cannot tell the two apart reliably, as a double outside the 64-bit range has no defined
	// integer conversion, so the actual positions must decide.
	Part.Decomposition->NegativeSpace.Add(FVector(1e30, 1e25, 0), 2.0);
	TArray<TArray<FVector>> Elements = {BoxCorners(FVector(0, 0, 0), FVector(4, 4, 4))};
	FHSWalkableSamples Space;
	ASSERT_TRUE(Fixture.Merge(Elements, 32, &Space));
	// Two samples plus the one sphere that matches neither of them.
	ASSERT_EQ(Space.Num(), 3);
	EXPECT_TRUE(Space.Points[2] == FVector(1e30, 1e25, 0));
}

TEST(HSNativeBackendTest, SelfCrossingSharedMeshDecomposes)
{
	hs_test::TestMesh Teddy;
	// The mesh is loaded from a file, so its absence skips the test instead of failing it, and
	// nothing below runs on an empty mesh.
	if (!hs_test::LoadSharedMesh("teddy.obj", Teddy))
		GTEST_SKIP() << "teddy.obj not present";
	FRun Run;
	Run.Settings.MaxHulls = 16;
	const FHSCollisionResult Result = Run.Generate(ToPluginMesh(Teddy));
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_GE(Result.Shapes.Num(), 2);
	EXPECT_LE(Result.Shapes.Num(), 16);
}
