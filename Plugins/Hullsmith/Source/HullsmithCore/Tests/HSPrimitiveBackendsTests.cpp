/*
 * Runs the two primitive-fitting collision backends on small meshes and checks their shapes, error
 * texts, notes, flags and progress. RunBackend packs a mesh and settings into a request and
 * records the progress calls; ExpectKinds and ExpectRisingWithin judge the outcome. PrimitiveFirst
 * splits the mesh into connected solids, keeps those that fit a box, sphere or capsule and hands
 * the rest to Cleave, with progress reaching 0.2 after classifying and 0.9 at the end. Primitives
 * starts from the whole mesh and splits it into regions within the hull budget. Both return no
 * shapes when cancelled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Decomposition/HSPrimitiveFirstBackend.h"
#include "Decomposition/HSPrimitivesBackend.h"
#include "HSBackendRegistry.h"
#include "HSCollisionQA.h"
#include "HSTestMeshes.h"
#include "HSTestPrinters.h"

using hs_core_test::QuickDecompositionSettings;
using hs_core_test::AppendMesh;
using hs_core_test::Scaled;
using hs_core_test::ToTriangleMesh;

namespace
{
// These texts are compared character by character, so a change of wording in a backend has to be
// made here too.
const TCHAR* PrimitivesCancelled = TEXT("Primitive generation was cancelled or exceeded its time budget.");
const TCHAR* PrimitiveFirstCancelled = TEXT("PrimitiveFirst generation was cancelled or exceeded its time budget.");
const TCHAR* BudgetTooSmall = TEXT("PrimitiveFirst requires at least one hull per connected source solid; the total hull budget is too small.");
const TCHAR* Coplanar = TEXT("Convex fitting requires at least four non-coplanar points.");
const TCHAR* ClassifyingStage = TEXT("Classifying primitive source solids");
const TCHAR* ReadyStage = TEXT("Primitive and residual collision ready");

FHSTriangleMesh MakeBoxMesh(double X0, double Y0, double Z0, double X1, double Y1, double Z1)
{
	return ToTriangleMesh(hs_test::MakeBox(X0, Y0, Z0, X1, Y1, Z1));
}

// A 20 cm cube, a sphere of radius 10 cm and a capsule of radius 5 cm, tessellated finely enough that their
// facets lie well within the default primitive tolerance (0.25 cm) of the true shapes.
FHSTriangleMesh MakeCube20() { return MakeBoxMesh(0, 0, 0, 20, 20, 20); }
// Even with 32 segments round a full circle, the middle of an edge lies only 10 * (1 - cos(pi /
// 32)) = 0.048 cm inside the sphere, well under the tolerance.
FHSTriangleMesh MakeSphere10() { return ToTriangleMesh(hs_test::MakeSphere(10.0, 32, 64)); }
FHSTriangleMesh MakeCapsule5() { return hs_core_test::MakeCapsuleMesh(5.0, 12.0, 16, 48); }
// Scaling by 20 gives radii of 20 and 7 cm. The hole is what keeps a single box, sphere or capsule
// from fitting.
FHSTriangleMesh MakeTorus() { return Scaled(ToTriangleMesh(hs_test::MakeTorus(1.0, 0.35, 24, 12)), 20.0); }
// The L prism (2 x 2 with a quarter cut away, 1 deep) at 10 cm per unit, beside the origin.
FHSTriangleMesh MakeLPrism(const FVector& Offset) { return Scaled(ToTriangleMesh(hs_test::MakeLPrism()), 10.0, Offset); }

struct FRun
{
	FHSCollisionResult Result;
	std::vector<std::pair<double, std::string>> Progress;
};

// The request only holds pointers, so the mesh, settings, token and callback must stay alive until
// Generate returns. The default token is a temporary that lasts to the end of the calling
// expression, which is long enough. The callback appends to the local Run by reference, so it must
// not be called after this function returns.
FRun RunBackend(const IHSDecompositionBackend& Backend, const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings,
				const FHSCancellationToken& Token = FHSCancellationToken())
{
	FRun Run;
	// The string is built straight from the stage text, which compiles only where TCHAR is char.
	const FHSProgressCallback Progress = [&Run](double Fraction, const FString& Stage) { Run.Progress.emplace_back(Fraction, std::string(*Stage)); };
	FHSBackendRequest Request;
	Request.Mesh = &Mesh;
	Request.Settings = &Settings;
	Request.Token = &Token;
	Request.Progress = &Progress;
	Run.Result = Backend.Generate(Request);
	return Run;
}

FHSCancellationToken CancelledToken()
{
	FHSCancellationToken Token;
	Token.Cancel();
	return Token;
}

// Checks number, kinds and order. On a wrong number the ASSERT leaves this helper only, before the
// loop can index past the shapes; the calling test carries on.
void ExpectKinds(const FHSCollisionResult& Result, const TArray<EHSHullType>& Kinds)
{
	ASSERT_EQ(Result.Shapes.Num(), Kinds.Num()) << *Result.Error;
	for (int32 Index = 0; Index < Kinds.Num(); ++Index)
		EXPECT_EQ(Result.Shapes[Index].Type, Kinds[Index]) << Index;
}

// Both ends of the range are allowed, and so are equal neighbours, since progress may repeat a
// value but not fall. An empty record passes, so a test that needs progress has to check for it
// separately.
void ExpectRisingWithin(const std::vector<std::pair<double, std::string>>& Progress, double Low, double High)
{
	for (size_t Index = 0; Index < Progress.size(); ++Index)
	{
		EXPECT_GE(Progress[Index].first, Low) << Index;
		EXPECT_LE(Progress[Index].first, High) << Index;
		if (Index > 0)
		{
			EXPECT_GE(Progress[Index].first, Progress[Index - 1].first) << Index << " " << Progress[Index].second;
		}
	}
}
}

TEST(HSPrimitiveFirstBackendTest, RegisteredAfterCleaveAndListedInNameOrder)
{
	FHSBackendRegistry& Registry = FHSBackendRegistry::Get();
	for (const TCHAR* Name : {TEXT("Primitives"), TEXT("PrimitiveFirst")})
	{
		TSharedPtr<IHSDecompositionBackend> Backend = Registry.FindBackend(FName(Name));
		ASSERT_TRUE(Backend.IsValid()) << Name;
		EXPECT_TRUE(Backend->IsAvailable());
		EXPECT_TRUE(Backend->IsRuntimeSafe());
		EXPECT_STREQ(*Backend->GetName().ToString(), Name);
		EXPECT_STREQ(*FTextInspector::GetKey(Backend->GetDisplayName()), Name);
		EXPECT_STREQ(*FTextInspector::GetNamespace(Backend->GetDisplayName()), "Hullsmith");
	}
	EXPECT_STREQ(*Registry.FindBackend(FName("Primitives"))->GetDisplayName().ToString(), "Primitive Decomposition");
	EXPECT_STREQ(*Registry.FindBackend(FName("PrimitiveFirst"))->GetDisplayName().ToString(), "Primitives First, Cleave Residuals");
	// Native is not built yet: it slots in between without changing the order of the others.
	TArray<FString> Names;
	for (const FName& Name : Registry.GetBackendNames(true))
		Names.Add(Name.ToString());
	const int32 PrimitiveFirst = Names.IndexOfByKey(FString(TEXT("PrimitiveFirst")));
	const int32 Primitives = Names.IndexOfByKey(FString(TEXT("Primitives")));
	// IndexOfByKey gives -1 for a missing name, so this rejects both a missing PrimitiveFirst and
	// one in first place, which belongs to Cleave. The next check needs Primitives directly behind
	// it, as F sorts before s.
	ASSERT_GT(PrimitiveFirst, 0);
	EXPECT_EQ(Primitives, PrimitiveFirst + 1);
	EXPECT_STREQ(*Names[0], "Cleave");
}

TEST(HSPrimitiveFirstBackendTest, SingleSolidsBecomeTheirPrimitive)
{
	const FHSPrimitiveFirstBackend Backend;
	struct FCase
	{
		const char* Name;
		FHSTriangleMesh Mesh;
		EHSHullType Kind;
	};
	const FCase Cases[] = {{"cube", MakeCube20(), EHSHullType::Box}, {"UV sphere", MakeSphere10(), EHSHullType::Sphere},
						   {"capsule", MakeCapsule5(), EHSHullType::Capsule}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FRun Run = RunBackend(Backend, Case.Mesh, QuickDecompositionSettings(TEXT("PrimitiveFirst")));
		EXPECT_TRUE(Run.Result.Error.IsEmpty()) << *Run.Result.Error;
		EXPECT_FALSE(Run.Result.bCancelled);
		ExpectKinds(Run.Result, {Case.Kind});
		EXPECT_EQ(Run.Result.BackendUsed, FName("PrimitiveFirst"));
		EXPECT_EQ(Run.Result.Notes,
				  TArray<FString>{TEXT("PrimitiveFirst fitted all 1 source solids as primitives; Cleave refinement was not needed.")});
		EXPECT_EQ(Run.Result.SolverThreads, 0) << "no Cleave run";
		// One solid uses up the classifying share in a single report, 0.2, and with nothing left
		// for Cleave the next report is the final 0.9.
		ASSERT_EQ(Run.Progress.size(), 2u);
		EXPECT_EQ(Run.Progress[0], std::make_pair(0.2, std::string(ClassifyingStage)));
		EXPECT_EQ(Run.Progress[1], std::make_pair(0.9, std::string(ReadyStage)));
	}
}

TEST(HSPrimitiveFirstBackendTest, ATorusGoesToCleave)
{
	const FHSPrimitiveFirstBackend Backend;
	const FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("PrimitiveFirst"));
	const FRun Run = RunBackend(Backend, MakeTorus(), Settings);
	ASSERT_TRUE(Run.Result.Error.IsEmpty()) << *Run.Result.Error;
	// A single convex hull would fill the hole, and it takes at least three convex pieces to go
	// round one.
	ASSERT_GE(Run.Result.Shapes.Num(), 3);
	EXPECT_LE(Run.Result.Shapes.Num(), Settings.MaxHulls);
	for (const FHSShape& Shape : Run.Result.Shapes)
		EXPECT_EQ(Shape.Type, EHSHullType::Convex);
	EXPECT_GE(Run.Result.SolverThreads, 1);
	EXPECT_EQ(Run.Result.Notes.Last(), FString(TEXT("PrimitiveFirst kept 0 primitive solids and refined 1 original residual solids using CPU Cleave.")));
	ASSERT_FALSE(Run.Progress.empty());
	EXPECT_EQ(Run.Progress.back(), std::make_pair(0.9, std::string(ReadyStage)));
	ExpectRisingWithin(Run.Progress, 0.2, 0.9);
}

TEST(HSPrimitiveFirstBackendTest, ABoxFirstThenTheResidualWithinTheBudget)
{
	const FHSPrimitiveFirstBackend Backend;
	FHSTriangleMesh Mesh = MakeBoxMesh(0, 0, 0, 10, 10, 10);
	// The L starts at X = 20, 10 beyond the box, which makes the two meshes separate solids and
	// lets the vertex check below tell the L's pieces from the box.
	AppendMesh(Mesh, MakeLPrism(FVector(20, 0, 0)));
	FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("PrimitiveFirst"));
	Settings.MaxHulls = 8;
	const FRun Run = RunBackend(Backend, Mesh, Settings);
	ASSERT_TRUE(Run.Result.Error.IsEmpty()) << *Run.Result.Error;
	ASSERT_GE(Run.Result.Shapes.Num(), 3) << "a box and at least two pieces of the L";
	EXPECT_LE(Run.Result.Shapes.Num(), 8);
	EXPECT_EQ(Run.Result.Shapes[0].Type, EHSHullType::Box);
	for (int32 Index = 1; Index < Run.Result.Shapes.Num(); ++Index)
	{
		EXPECT_EQ(Run.Result.Shapes[Index].Type, EHSHullType::Convex);
		for (const FVector& Vertex : Run.Result.Shapes[Index].Vertices)
			EXPECT_GE(Vertex.X, 20.0 - 1e-6) << "the pieces are the L's, in its own place";
	}
	EXPECT_EQ(Run.Result.Notes.Last(), FString(TEXT("PrimitiveFirst kept 1 primitive solids and refined 1 original residual solids using CPU Cleave.")));
	// Two solids give two classifying reports, half of 0.2 and then all of it; the third required
	// report is the final one, and Cleave may add more in between.
	ASSERT_GE(Run.Progress.size(), 3u);
	EXPECT_EQ(Run.Progress[0], std::make_pair(0.1, std::string(ClassifyingStage)));
	EXPECT_EQ(Run.Progress[1], std::make_pair(0.2, std::string(ClassifyingStage)));
	EXPECT_EQ(Run.Progress.back(), std::make_pair(0.9, std::string(ReadyStage)));
	ExpectRisingWithin(Run.Progress, 0.1, 0.9);
}

TEST(HSPrimitiveFirstBackendTest, SeparateBoxesNeedOneHullEach)
{
	const FHSPrimitiveFirstBackend Backend;
	FHSTriangleMesh Mesh;
	for (int32 Index = 0; Index < 3; ++Index)
		AppendMesh(Mesh, MakeBoxMesh(30 * Index, 0, 0, 30 * Index + 10, 10, 10));
	FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("PrimitiveFirst"));
	// Two hulls cannot hold three solids. The request fails as a whole, with no shapes and the
	// backend still named, and it doesn't count as cancelled.
	Settings.MaxHulls = 2;
	FRun Run = RunBackend(Backend, Mesh, Settings);
	EXPECT_STREQ(*Run.Result.Error, BudgetTooSmall);
	EXPECT_TRUE(Run.Result.Shapes.IsEmpty());
	EXPECT_FALSE(Run.Result.bCancelled);
	EXPECT_EQ(Run.Result.BackendUsed, FName("PrimitiveFirst"));

	// Three hulls for three solids is just enough. The centres, at X = 5, 35 and 65, show that the
	// shapes keep the order of the solids in the mesh.
	Settings.MaxHulls = 3;
	Run = RunBackend(Backend, Mesh, Settings);
	ExpectKinds(Run.Result, {EHSHullType::Box, EHSHullType::Box, EHSHullType::Box});
	for (int32 Index = 0; Index < 3; ++Index)
		EXPECT_NEAR(Run.Result.Shapes[Index].Transform.GetTranslation().X, 30 * Index + 5, 1e-6) << "solid order";
	EXPECT_EQ(Run.Result.Notes,
			  TArray<FString>{TEXT("PrimitiveFirst fitted all 3 source solids as primitives; Cleave refinement was not needed.")});
}

TEST(HSPrimitiveFirstBackendTest, ResidualNonManifoldFailureReachesTheDriver)
{
	// An L prism without its top: no primitive holds it, and Cleave refuses it as not a 2-manifold. The flag
	// is what lets the driver retry the request with Native.
	const FHSTriangleMesh Closed = MakeLPrism(FVector(0, 0, 0));
	FHSTriangleMesh Open;
	Open.Vertices = Closed.Vertices;
	for (const FIntVector& Triangle : Closed.Triangles)
	{
		// The top lies at Z = 10. A triangle is kept if at least one corner lies below it, so the
		// walls stay and only triangles with all three corners at the top go.
		if (Closed.Vertices[Triangle.X].Z < 10.0 || Closed.Vertices[Triangle.Y].Z < 10.0 || Closed.Vertices[Triangle.Z].Z < 10.0)
			Open.Triangles.Add(Triangle);
	}
	const FHSPrimitiveFirstBackend Backend;
	const FRun Run = RunBackend(Backend, Open, QuickDecompositionSettings(TEXT("PrimitiveFirst")));
	EXPECT_TRUE(Run.Result.Error.Contains(TEXT("not a 2-manifold"))) << *Run.Result.Error;
	EXPECT_TRUE(Run.Result.bNonManifoldFailure);
	EXPECT_TRUE(Run.Result.Shapes.IsEmpty());
	EXPECT_FALSE(Run.Result.bCancelled);
}

TEST(HSPrimitiveFirstBackendTest, AStoppedTokenGivesTheCancelledResult)
{
	const FHSPrimitiveFirstBackend Backend;
	const FRun Run = RunBackend(Backend, MakeCube20(), QuickDecompositionSettings(TEXT("PrimitiveFirst")), CancelledToken());
	EXPECT_TRUE(Run.Result.bCancelled);
	EXPECT_STREQ(*Run.Result.Error, PrimitiveFirstCancelled);
	EXPECT_TRUE(Run.Result.Shapes.IsEmpty());
	EXPECT_EQ(Run.Result.BackendUsed, FName("PrimitiveFirst"));

	// Cancelled while the residual runs: no partial collision, the cancellation text replaces Cleave's.
	FHSCancellationToken Token;
	FHSTriangleMesh Mesh = MakeCube20();
	AppendMesh(Mesh, MakeTorus());
	FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("PrimitiveFirst"));
	FRun Stopped;
	const FHSProgressCallback Progress = [&Token, &Stopped](double Fraction, const FString& Stage) {
		Stopped.Progress.emplace_back(Fraction, std::string(*Stage));
		// The callback cancels the same token that the request points to. Classifying ends at
		// exactly 0.2, so the strict comparison waits for the first higher report, from the
		// residual run, when the cube has already been classified.
		if (Fraction > 0.2)
			Token.Cancel();
	};
	FHSBackendRequest Request;
	Request.Mesh = &Mesh;
	Request.Settings = &Settings;
	Request.Token = &Token;
	Request.Progress = &Progress;
	Stopped.Result = Backend.Generate(Request);
	EXPECT_TRUE(Stopped.Result.bCancelled);
	EXPECT_STREQ(*Stopped.Result.Error, PrimitiveFirstCancelled);
	// The cube's box is dropped as well, so a cancelled run can't pass for a finished one.
	EXPECT_TRUE(Stopped.Result.Shapes.IsEmpty());
}

TEST(HSPrimitiveFirstBackendTest, ResidualProgressIsRelayedIntoItsRange)
{
	TArray<TPair<double, FString>> Seen;
	const FHSProgressCallback Progress = [&Seen](double Fraction, const FString& Stage) { Seen.Add(TPair<double, FString>(Fraction, Stage)); };
	// The value is 0.2 + 0.7 * (index + fraction) / count, with the fraction held between 0 and 1.
	// Here (0 + 0.5) / 2 = 0.25 gives 0.375; the next two calls clamp 2.0 to 1 and -1.0 to 0, for
	// 0.9 and 0.55.
	RelayResidualProgress(Progress, 0, 2, 0.5, TEXT("a"));
	RelayResidualProgress(Progress, 1, 2, 2.0, TEXT("b"));
	RelayResidualProgress(Progress, 1, 2, -1.0, TEXT("c"));
	RelayResidualProgress(FHSProgressCallback(), 0, 1, 0.5, TEXT("unbound"));
	ASSERT_EQ(Seen.Num(), 3);
	EXPECT_DOUBLE_EQ(Seen[0].Key, 0.2 + 0.7 * 0.25);
	EXPECT_DOUBLE_EQ(Seen[1].Key, 0.9);
	EXPECT_DOUBLE_EQ(Seen[2].Key, 0.2 + 0.35);
	EXPECT_STREQ(*Seen[1].Value, "b");
}

TEST(HSPrimitiveFirstBackendTest, SolidsKeepTheirSourceMaps)
{
	FHSTriangleMesh Mesh = MakeBoxMesh(0, 0, 0, 1, 1, 1);
	AppendMesh(Mesh, MakeBoxMesh(5, 0, 0, 6, 1, 1));
	// Interleave the two boxes' triangles so that solid order and triangle order differ from mesh order.
	TArray<FIntVector> Interleaved;
	// Even triangles now belong to the second box and odd ones to the first, so a solid's
	// triangles are no longer neighbours in the source.
	for (int32 Index = 0; Index < 12; ++Index)
	{
		Interleaved.Add(Mesh.Triangles[12 + Index]);
		Interleaved.Add(Mesh.Triangles[Index]);
	}
	Mesh.Triangles = Interleaved;
	// Triangle n gets material 100 + n after the shuffle, so solid 1, whose first triangle is
	// number 1, must start with 101.
	for (int32 Index = 0; Index < 24; ++Index)
		Mesh.MaterialIds.Add(100 + Index);
	const FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("PrimitiveFirst"));
	const FHSCancellationToken Token;
	const FHSProgressCallback Progress;
	FHSBackendRequest Request;
	Request.Mesh = &Mesh;
	Request.Settings = &Settings;
	Request.Token = &Token;
	Request.Progress = &Progress;
	TArray<FHSPrimitiveFirstSolid> Solids;
	FString Error;
	ASSERT_TRUE(SplitConnectedSolids(Request, Solids, Error)) << *Error;
	ASSERT_EQ(Solids.Num(), 2);
	// The second box's triangle comes first in the mesh, so it is solid 0.
	EXPECT_EQ(Solids[0].Mesh.SourceTriangleIds, (TArray<int32>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}));
	EXPECT_EQ(Solids[1].Mesh.MaterialIds[0], 101);
	// A solid holds only its own eight vertices out of the sixteen, and its vertex 0 maps back to
	// the first corner of its first source triangle.
	EXPECT_EQ(Solids[0].Mesh.Vertices.Num(), 8);
	EXPECT_EQ(Solids[0].Mesh.SourceVertexIds[0], Mesh.Triangles[0].X);
	EXPECT_EQ(Solids[0].Mesh.GroupIds, TArray<int32>(std::vector<int32>(12, -1).data(), 12)) << "defaults where the source has none";
	FString ValidateError;
	EXPECT_TRUE(Solids[0].Mesh.Validate(ValidateError));
	// A volume of +1 shows that the winding survived as well, since reversed triangles would give
	// -1.
	EXPECT_NEAR(hs_core_test::SignedVolume(Solids[1].Mesh), 1.0, 1e-12);
}

TEST(HSPrimitivesBackendTest, AClosedCubeIsExactlyOneBox)
{
	const FHSPrimitivesBackend Backend;
	const FRun Run = RunBackend(Backend, MakeCube20(), QuickDecompositionSettings(TEXT("Primitives")));
	EXPECT_TRUE(Run.Result.Error.IsEmpty()) << *Run.Result.Error;
	ExpectKinds(Run.Result, {EHSHullType::Box});
	// The edges multiply to 20 * 20 * 20 = 8000, and the product doesn't depend on which edge ends
	// up on which axis.
	EXPECT_NEAR(Run.Result.Shapes[0].Dimensions.X * Run.Result.Shapes[0].Dimensions.Y * Run.Result.Shapes[0].Dimensions.Z, 8000.0, 1e-6);
	EXPECT_TRUE(Run.Result.Notes.IsEmpty());
	EXPECT_TRUE(Run.Result.BackendUsed.IsNone()) << "the driver names the backend";
	EXPECT_TRUE(Run.Progress.empty()) << "no split, no progress";
}

TEST(HSPrimitivesBackendTest, SplitsFarApartBoxesIntoOneBoxEach)
{
	FHSTriangleMesh Mesh = MakeBoxMesh(0, 0, 0, 10, 10, 10);
	AppendMesh(Mesh, MakeBoxMesh(40, 0, 0, 50, 10, 10));
	const FHSPrimitivesBackend Backend;
	FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("Primitives"));
	FRun Run = RunBackend(Backend, Mesh, Settings);
	EXPECT_TRUE(Run.Result.Error.IsEmpty()) << *Run.Result.Error;
	ExpectKinds(Run.Result, {EHSHullType::Box, EHSHullType::Box});
	EXPECT_NEAR(Run.Result.Shapes[0].Transform.GetTranslation().X, 5.0, 1e-6);
	EXPECT_NEAR(Run.Result.Shapes[1].Transform.GetTranslation().X, 45.0, 1e-6);
	ASSERT_EQ(Run.Progress.size(), 1u);
	// One split gives one report. The factors 32 and 2 are powers of two, so 0.9 / 32 * 2 =
	// 0.05625 suffers no further rounding and can be compared exactly.
	EXPECT_EQ(Run.Progress[0], std::make_pair(0.9 / 32 * 2, std::string("Fitting primitive regions")));

	// With a budget of one hull the whole mesh stays one shape.
	Settings.MaxHulls = 1;
	Run = RunBackend(Backend, Mesh, Settings);
	ASSERT_EQ(Run.Result.Shapes.Num(), 1) << *Run.Result.Error;
	EXPECT_TRUE(Run.Progress.empty());
}

TEST(HSPrimitivesBackendTest, FailuresAndCancellation)
{
	const FHSPrimitivesBackend Backend;
	// Four coplanar triangles.
	FHSTriangleMesh Flat;
	// A square with its centre, in the plane Z = 0. Five points satisfy the count of four, so the
	// error comes from their being coplanar.
	Flat.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0), FVector(0.5, 0.5, 0)};
	Flat.Triangles = {FIntVector(0, 1, 4), FIntVector(1, 2, 4), FIntVector(2, 3, 4), FIntVector(3, 0, 4)};
	FRun Run = RunBackend(Backend, Flat, QuickDecompositionSettings(TEXT("Primitives")));
	EXPECT_STREQ(*Run.Result.Error, Coplanar);
	EXPECT_FALSE(Run.Result.bCancelled);
	EXPECT_TRUE(Run.Result.Shapes.IsEmpty());

	// A token stopped before the first region is fitted still says why the request stopped.
	Run = RunBackend(Backend, MakeCube20(), QuickDecompositionSettings(TEXT("Primitives")), CancelledToken());
	EXPECT_TRUE(Run.Result.bCancelled);
	EXPECT_STREQ(*Run.Result.Error, PrimitivesCancelled);
	EXPECT_TRUE(Run.Result.Shapes.IsEmpty());

	// Stopped during the splitting (the first split reports progress): no shapes.
	FHSTriangleMesh Mesh = MakeBoxMesh(0, 0, 0, 10, 10, 10);
	AppendMesh(Mesh, MakeBoxMesh(40, 0, 0, 50, 10, 10));
	FHSCancellationToken Token;
	FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("Primitives"));
	// Any report cancels the token. Two distant boxes make the backend split once and report, so
	// the stop falls after the work has begun.
	const FHSProgressCallback Progress = [&Token](double, const FString&) { Token.Cancel(); };
	FHSBackendRequest Request;
	Request.Mesh = &Mesh;
	Request.Settings = &Settings;
	Request.Token = &Token;
	Request.Progress = &Progress;
	const FHSCollisionResult Stopped = Backend.Generate(Request);
	EXPECT_TRUE(Stopped.bCancelled);
	EXPECT_STREQ(*Stopped.Error, PrimitivesCancelled);
	EXPECT_TRUE(Stopped.Shapes.IsEmpty());
}

TEST(HSPrimitivesBackendTest, SharedClosedMeshesStayWithinTheBudget)
{
	const FHSPrimitivesBackend Backend;
	for (const char* File : {"cube-notch.obj", "cylinder.obj", "torus1.obj", "hose.obj"})
	{
		SCOPED_TRACE(File);
		FHSTriangleMesh Mesh;
		// GTEST_SKIP returns from the whole test, so the first file that cannot be loaded also
		// skips the files after it.
		if (!hs_core_test::LoadSharedTriangleMesh(File, Mesh))
			GTEST_SKIP() << "shared meshes not present";
		FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("Primitives"));
		Settings.MaxHulls = 8;
		const FRun Run = RunBackend(Backend, Mesh, Settings);
		ASSERT_TRUE(Run.Result.Error.IsEmpty()) << *Run.Result.Error;
		ASSERT_GE(Run.Result.Shapes.Num(), 1);
		EXPECT_LE(Run.Result.Shapes.Num(), 8);
		ExpectRisingWithin(Run.Progress, 0.0, 0.9);
		// How well the shapes cover the mesh, for the record.
		FHSQASettings QA;
		QA.SamplesPerShape = 64;
		const FHSQAReport Report = RunCollisionQA(Mesh, Run.Result.Shapes, QA);
		ASSERT_TRUE(Report.Error.IsEmpty()) << *Report.Error;
		// The deviation only has to be a finite number; how large it is goes into the test record
		// and the console but doesn't fail the test.
		EXPECT_TRUE(std::isfinite(Report.MaxDeviation));
		::testing::Test::RecordProperty(std::string(File) + " shapes", Run.Result.Shapes.Num());
		::testing::Test::RecordProperty(std::string(File) + " deviation", std::to_string(Report.MaxDeviation));
		std::printf("%s: %d shapes, max deviation %.4f\n", File, Run.Result.Shapes.Num(), Report.MaxDeviation);
	}
}
