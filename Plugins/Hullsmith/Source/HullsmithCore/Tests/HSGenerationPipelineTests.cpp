/*
 * Drives RunCollisionPipeline from request to result on small meshes and on shared model files
 * where those are present. A request goes through checks of the settings, backend and selection,
 * then through closing, decomposition and naming, and the tests pin down what comes out of each
 * way through. FProgressRecord stores the progress reports and can cancel the run from inside one.
 * Two shared helpers state the main rules: a stopped run returns one fixed result with nothing
 * partial in it, and finished shapes are numbered without gaps. The last test replaces the clock
 * so that deadlines expire at chosen readings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "HAL/PlatformTime.h"
#include "HSCancellation.h"
#include "HSGenerationPipeline.h"
#include "HSTypes.h"
#include "HSTestClock.h"
#include "HSTestMeshes.h"
#include "TestMeshes.h"

namespace
{
// Written out here and not taken from MakeCancelledResult, so a change of the text there is
// noticed.
const char* const CancelledText = "Collision generation was cancelled or exceeded its time budget.";

using hs_core_test::QuickDecompositionSettings;
using hs_core_test::FromTestMesh;
using hs_core_test::WithoutTriangles;

FHSTriangleMesh Cube() { return hs_core_test::MakeBoxMesh(FVector(0, 0, 0), FVector(100, 100, 100)); }

FHSTriangleMesh TwoCubes()
{
	FHSTriangleMesh Both = Cube();
	// The second cube starts at X = 300 and the first ends at 100. With that gap between them, the
	// tests expect at least two shapes.
	hs_core_test::AppendMesh(Both, hs_core_test::MakeBoxMesh(FVector(300, 0, 0), FVector(400, 100, 100)));
	return Both;
}

FHSTriangleMesh LPrism() { return hs_core_test::Scaled(FromTestMesh(hs_test::MakeLPrism()), 100.0); }

// Collects the reports of one run. The callback holds a pointer to this object, so the record must
// stay in place until the run has ended.
struct FProgressRecord
{
	std::vector<std::pair<double, std::string>> Calls;
	std::function<void(int32)> OnCall;

	FHSProgressCallback Callback()
	{
		return [this](double Fraction, const FString& Stage) {
			Calls.emplace_back(Fraction, std::string(*Stage));
			// The report is stored first, so the hook sees a count starting at 1. It runs inside
			// the report, which means that a token cancelled here is already cancelled when the
			// pipeline continues.
			if (OnCall)
				OnCall(static_cast<int32>(Calls.size()));
		};
	}
};

// Runs the whole mesh, with an empty triangle selection. Tests that paint faces call
// RunCollisionPipeline directly.
FHSCollisionResult RunRequest(const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings, FProgressRecord& Progress,
	const FHSCancellationToken& Token = FHSCancellationToken())
{
	return RunCollisionPipeline(Mesh, TArray<int32>(), Settings, Token, Progress.Callback());
}

// The standard stopped result: nothing of a partial run survives (the solve time may be set).
void ExpectStandardCancelled(const FHSCollisionResult& Result)
{
	FHSCollisionResult Expected = MakeCancelledResult();
	// The time differs from run to run, so it is taken over from the result and drops out of the
	// comparison. Tests that care about it check it themselves.
	Expected.SolveSeconds = Result.SolveSeconds;
	EXPECT_TRUE(Result == Expected) << "error: " << *Result.Error << ", shapes: " << Result.Shapes.Num()
									<< ", warnings: " << Result.Warnings.Num() << ", notes: " << Result.Notes.Num();
	EXPECT_STREQ(*Result.Error, CancelledText);
}

void ExpectFinishedNaming(const FHSCollisionResult& Result)
{
	for (int32 Index = 0; Index < Result.Shapes.Num(); ++Index)
	{
		const FHSShape& Shape = Result.Shapes[Index];
		// The id and the name carry the same number, counted from 1: shape 0 has FGuid(0, 0, 0, 1)
		// and Hull_001. Shapes dropped or added on the way must not leave gaps or repeats.
		EXPECT_EQ(Shape.HullId, FGuid(0, 0, 0, Index + 1));
		EXPECT_STREQ(*Shape.Name.ToString(), *FString::Printf(TEXT("Hull_%03d"), Index + 1));
	}
}

TEST(GenerationPipeline, EveryPresetPassesTheRangeCheck)
{
	// A preset outside the range would be refused by the pipeline before any work, so each one has
	// to pass.
	for (EHSQualityPreset Preset : {EHSQualityPreset::Draft, EHSQualityPreset::Balanced, EHSQualityPreset::Precise, EHSQualityPreset::Turbo})
		EXPECT_TRUE(AreDecompositionSettingsInRange(MakeSettingsForPreset(Preset))) << static_cast<int>(Preset);
}

TEST(GenerationPipeline, EachBoundOfTheRangeCheck)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FHSDecompositionSettings&)> Change;
		bool bPasses;
	};
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Inf = std::numeric_limits<double>::infinity();
	// Each case changes one field of settings that otherwise pass, mostly to a limit or the first
	// value beyond it. Threshold excludes 0 but includes 1, while PrimitiveTolerance includes 0.
	// NaN needs its own cases because it compares false with any limit. NegativeSpaceRadius is
	// checked even though its cases do not switch protection on.
	const std::vector<FCase> Cases = {
		{"MaxHulls 1", [](auto& S) { S.MaxHulls = 1; }, true},
		{"MaxHulls 0", [](auto& S) { S.MaxHulls = 0; }, false},
		{"MaxHulls 1024", [](auto& S) { S.MaxHulls = 1024; }, true},
		{"MaxHulls 1025", [](auto& S) { S.MaxHulls = 1025; }, false},
		{"MaxVertices 4", [](auto& S) { S.MaxVertices = 4; }, true},
		{"MaxVertices 3", [](auto& S) { S.MaxVertices = 3; }, false},
		{"MaxVertices 255", [](auto& S) { S.MaxVertices = 255; }, true},
		{"MaxVertices 256", [](auto& S) { S.MaxVertices = 256; }, false},
		{"Threshold 1", [](auto& S) { S.Threshold = 1.0; }, true},
		{"Threshold 0", [](auto& S) { S.Threshold = 0.0; }, false},
		{"Threshold above 1", [](auto& S) { S.Threshold = 1.0000001; }, false},
		{"Threshold NaN", [NaN](auto& S) { S.Threshold = NaN; }, false},
		{"SampleResolution 100", [](auto& S) { S.SampleResolution = 100; }, true},
		{"SampleResolution 99", [](auto& S) { S.SampleResolution = 99; }, false},
		{"SampleResolution 1000001", [](auto& S) { S.SampleResolution = 1000001; }, false},
		{"SearchIterations 0", [](auto& S) { S.SearchIterations = 0; }, false},
		{"SearchIterations 10001", [](auto& S) { S.SearchIterations = 10001; }, false},
		{"SearchDepth 0", [](auto& S) { S.SearchDepth = 0; }, false},
		{"SearchDepth 11", [](auto& S) { S.SearchDepth = 11; }, false},
		{"PrimitiveTolerance 0", [](auto& S) { S.PrimitiveTolerance = 0.0; }, true},
		{"PrimitiveTolerance negative", [](auto& S) { S.PrimitiveTolerance = -1e-9; }, false},
		{"MergeTolerance infinite", [Inf](auto& S) { S.MergeTolerance = Inf; }, false},
		{"MinVolume NaN", [NaN](auto& S) { S.MinVolume = NaN; }, false},
		{"NegativeSpaceRadius 0 without protection", [](auto& S) { S.NegativeSpaceRadius = 0.0; }, false},
		{"NegativeSpaceRadius infinite", [Inf](auto& S) { S.NegativeSpaceRadius = Inf; }, false},
	};
	for (const FCase& Case : Cases)
	{
		FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("Cleave"));
		Case.Change(Settings);
		EXPECT_EQ(AreDecompositionSettingsInRange(Settings), Case.bPasses) << Case.Name;
		// Accepted settings end here. Refused ones go on to the pipeline, which must turn them
		// down before it starts timing or reports progress.
		if (Case.bPasses)
			continue;
		FProgressRecord Progress;
		const FHSCollisionResult Result = RunRequest(Cube(), Settings, Progress);
		EXPECT_STREQ(*Result.Error, "Invalid decomposition settings.") << Case.Name;
		EXPECT_EQ(Result.SolveSeconds, 0.0) << Case.Name;
		EXPECT_TRUE(Progress.Calls.empty()) << Case.Name;
		EXPECT_TRUE(Result.Shapes.IsEmpty()) << Case.Name;
	}
}

TEST(GenerationPipeline, EachBackendServesTheFixtures)
{
	struct FCase
	{
		const TCHAR* Backend;
		const char* MeshName;
		FHSTriangleMesh Mesh;
		int32 MinShapes;
	};
	// MinShapes is a floor, not the exact count. Two separate cubes need two shapes with each
	// backend. The L prism is not convex: Cleave and PrimitiveFirst have to split it, while Native
	// and Primitives may cover it with one shape.
	const std::vector<FCase> Cases = {
		{TEXT("Cleave"), "cube", Cube(), 1},
		{TEXT("Cleave"), "two cubes", TwoCubes(), 2},
		{TEXT("Cleave"), "L prism", LPrism(), 2},
		{TEXT("Native"), "cube", Cube(), 1},
		{TEXT("Native"), "two cubes", TwoCubes(), 2},
		{TEXT("Native"), "L prism", LPrism(), 1},
		{TEXT("Primitives"), "cube", Cube(), 1},
		{TEXT("Primitives"), "two cubes", TwoCubes(), 2},
		{TEXT("Primitives"), "L prism", LPrism(), 1},
		{TEXT("PrimitiveFirst"), "cube", Cube(), 1},
		{TEXT("PrimitiveFirst"), "two cubes", TwoCubes(), 2},
		{TEXT("PrimitiveFirst"), "L prism", LPrism(), 2},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.Backend) + " on " + Case.MeshName);
		FProgressRecord Progress;
		const FHSCollisionResult Result = RunRequest(Case.Mesh, QuickDecompositionSettings(Case.Backend), Progress);
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		EXPECT_FALSE(Result.bCancelled);
		EXPECT_GE(Result.Shapes.Num(), Case.MinShapes);
		EXPECT_LE(Result.Shapes.Num(), 32);
		// The backend that served the request is the one asked for, so none of these fixtures may
		// fall back to another.
		EXPECT_STREQ(*Result.BackendUsed.ToString(), Case.Backend);
		EXPECT_GT(Result.SolveSeconds, 0.0);
		ExpectFinishedNaming(Result);
		// Stops the test before front and back are read from an empty list, and makes sure that
		// they are two different reports.
		ASSERT_GE(Progress.Calls.size(), 2u);
		EXPECT_EQ(Progress.Calls.front(), std::make_pair(0.0, std::string("Preparing collision")));
		EXPECT_EQ(Progress.Calls.back(), std::make_pair(1.0, std::string("Collision ready")));
	}
}

TEST(GenerationPipeline, PrimitiveFirstGivesOneBoxForACubeSplitAtItsEdges)
{
	FProgressRecord Progress;
	// The cube's triangles no longer share corners, yet one box must come back and not a piece for
	// each loose face.
	const FHSCollisionResult Result = RunRequest(hs_core_test::Unshared(Cube()), QuickDecompositionSettings(TEXT("PrimitiveFirst")), Progress);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.Shapes[0].Type, EHSHullType::Box);
	EXPECT_NEAR(Result.Shapes[0].Dimensions.X, 100.0, 1e-6);
	EXPECT_NEAR(Result.Shapes[0].Dimensions.Y, 100.0, 1e-6);
	EXPECT_NEAR(Result.Shapes[0].Dimensions.Z, 100.0, 1e-6);
}

TEST(GenerationPipeline, HullcastIsServedByCleaveWithItsWarningLast)
{
	FProgressRecord Progress;
	// Backend names are matched without regard to case, and the result carries the usual spelling.
	const FHSCollisionResult Result = RunRequest(TwoCubes(), QuickDecompositionSettings(TEXT("hULLCAST")), Progress);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_STREQ(*Result.BackendUsed.ToString(), "Cleave");
	// Last must not be called on an empty array, so the test ends here if there is no warning.
	ASSERT_FALSE(Result.Warnings.IsEmpty());
	EXPECT_STREQ(*Result.Warnings.Last(), "Hullcast is unavailable. Cleave CPU was used for this request.");
	// The substitution belongs among the warnings and must not be repeated as a note.
	for (const FString& Note : Result.Notes)
		EXPECT_STRNE(*Note, "Hullcast is unavailable. Cleave CPU was used for this request.");
}

TEST(GenerationPipeline, AnUnknownBackendIsUnavailable)
{
	FProgressRecord Progress;
	const FHSCollisionResult Result = RunRequest(Cube(), QuickDecompositionSettings(TEXT("Nope")), Progress);
	// The error quotes the name as it was requested.
	EXPECT_STREQ(*Result.Error, "Decomposition backend 'Nope' is unavailable.");
	EXPECT_EQ(Result.SolveSeconds, 0.0);
	EXPECT_TRUE(Progress.Calls.empty());
	EXPECT_TRUE(Result.Shapes.IsEmpty());
}

TEST(GenerationPipeline, ASelectionOutOfRangeFailsBeforeAnyBackend)
{
	FProgressRecord Progress;
	TArray<int32> Selection;
	// A cube has 12 triangles, numbered 0 to 11, so 12 is the first index out of range.
	Selection.Add(12);
	const FHSCollisionResult Result =
		RunCollisionPipeline(Cube(), Selection, QuickDecompositionSettings(TEXT("Cleave")), FHSCancellationToken(), Progress.Callback());
	EXPECT_STREQ(*Result.Error, "Triangle selection contains an invalid index.");
	EXPECT_TRUE(Progress.Calls.empty());
	EXPECT_EQ(Result.SolveSeconds, 0.0);
}

TEST(GenerationPipeline, ACancelledTokenStopsBeforeAnything)
{
	FHSCancellationToken Token;
	Token.Cancel();
	FProgressRecord Progress;
	const FHSCollisionResult Result = RunRequest(Cube(), QuickDecompositionSettings(TEXT("Cleave")), Progress, Token);
	ExpectStandardCancelled(Result);
	// Exactly zero: the run is stopped before timing begins, unlike a run cancelled from a
	// progress report.
	EXPECT_EQ(Result.SolveSeconds, 0.0);
	EXPECT_TRUE(Progress.Calls.empty());
}

// Cancelling from the k-th progress report, for every k a run makes, gives either the full result (the last
// report cannot stop what is done) or exactly the standard stopped result.
TEST(GenerationPipeline, CancellationFromEveryProgressReportGivesTheStandardResult)
{
	for (const TCHAR* Backend : {TEXT("Cleave"), TEXT("Native"), TEXT("Primitives"), TEXT("PrimitiveFirst")})
	{
		FProgressRecord Full;
		// An undisturbed run first, to learn how many reports there are to cancel from.
		const FHSCollisionResult Reference = RunRequest(LPrism(), QuickDecompositionSettings(Backend), Full);
		ASSERT_TRUE(Reference.Error.IsEmpty()) << Backend << ": " << *Reference.Error;
		const int32 Reports = static_cast<int32>(Full.Calls.size());
		// Stops short of the last report. If a full run makes 5 reports, K goes from 1 to 4.
		for (int32 K = 1; K < Reports; ++K)
		{
			SCOPED_TRACE(std::string(Backend) + " cancelled at report " + std::to_string(K));
			FHSCancellationToken Token;
			FProgressRecord Progress;
			Progress.OnCall = [&Token, K](int32 Call) {
				if (Call == K)
					Token.Cancel();
			};
			const FHSCollisionResult Result = RunRequest(LPrism(), QuickDecompositionSettings(Backend), Progress, Token);
			ExpectStandardCancelled(Result);
			// Work had begun by the first report, so the time spent is kept although everything
			// else is reset.
			EXPECT_GT(Result.SolveSeconds, 0.0);
			// A stopped run still closes its progress at 1.0, under a stage text of its own, so a
			// progress display is not left hanging partway.
			EXPECT_EQ(Progress.Calls.back(), std::make_pair(1.0, std::string("Collision generation stopped")));
		}
	}
}

TEST(GenerationPipeline, ATinyTimeBudgetGivesTheStandardResult)
{
	for (const TCHAR* Backend : {TEXT("Cleave"), TEXT("Native"), TEXT("Primitives"), TEXT("PrimitiveFirst")})
	{
		FHSCancellationToken Token;
		// A budget this short is used up before any real work can finish. SolveSeconds is left
		// unchecked because the stop may come before or after timing starts.
		Token.SetTimeBudget(1e-12);
		FProgressRecord Progress;
		const FHSCollisionResult Result = RunRequest(LPrism(), QuickDecompositionSettings(Backend), Progress, Token);
		ExpectStandardCancelled(Result);
	}
}

TEST(GenerationPipeline, ProtectionRunsNativeWithItsNote)
{
	const char* const ProtectionNote = "Native Unreal was used to protect sampled navigation space.";
	const char* const HullcastWarning = "Hullcast is unavailable. Cleave CPU was used for this request.";
	struct FCase
	{
		const TCHAR* Backend;
		bool bWalkable;
		bool bNote;
	};
	// The note reports a change of backend, so it is expected when Cleave or Hullcast was asked
	// for and not when the request already named Native in either spelling.
	for (const FCase& Case : {FCase{TEXT("Cleave"), false, true}, FCase{TEXT("Cleave"), true, true}, FCase{TEXT("Hullcast"), false, true},
			 FCase{TEXT("Native"), false, false}, FCase{TEXT("nATIVE"), true, false}})
	{
		SCOPED_TRACE(std::string(Case.Backend) + (Case.bWalkable ? " protecting walkable clearance" : " protecting negative space"));
		FHSDecompositionSettings Settings = QuickDecompositionSettings(Case.Backend);
		// Exactly one of the two protections is on in each case, which shows that either is enough
		// to bring in Native.
		Settings.bProtectNegativeSpace = !Case.bWalkable;
		Settings.bProtectWalkableClearance = Case.bWalkable;
		FProgressRecord Progress;
		const FHSCollisionResult Result = RunRequest(Cube(), Settings, Progress);
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		EXPECT_STREQ(*Result.BackendUsed.ToString(), "Native");
		EXPECT_EQ(Result.Notes.Contains(FString(ProtectionNote)), Case.bNote);
		EXPECT_FALSE(Result.Warnings.Contains(FString(ProtectionNote)));
		// Hullcast goes straight to Native here. A warning that Cleave was used would be untrue.
		EXPECT_FALSE(Result.Warnings.Contains(FString(HullcastWarning)));
		ExpectFinishedNaming(Result);
	}
}

// A closed cube whose top corner is pushed down through its bottom: every edge still pairs up, but its
// faces cross, which Cleave refuses.
FHSTriangleMesh SelfCrossingCube()
{
	FHSTriangleMesh Mesh = Cube();
	for (FVector& Vertex : Mesh.Vertices)
	{
		// Found by position and not by index, so the change does not depend on the vertex order,
		// and any copies of the corner move together. The cube's bottom is at Z = 0, and -50 lies
		// below it.
		if (Vertex == FVector(100, 100, 100))
			Vertex = FVector(60, 60, -50);
	}
	return Mesh;
}

TEST(GenerationPipeline, ANonManifoldFailureIsRetriedWithNative)
{
	for (const TCHAR* Backend : {TEXT("Cleave"), TEXT("PrimitiveFirst")})
	{
		SCOPED_TRACE(Backend);
		FProgressRecord Progress;
		const FHSCollisionResult Result = RunRequest(SelfCrossingCube(), QuickDecompositionSettings(Backend), Progress);
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		EXPECT_STREQ(*Result.BackendUsed.ToString(), "Native");
		ASSERT_FALSE(Result.Warnings.IsEmpty());
		const std::string First(*Result.Warnings[0]);
		// rfind with start position 0 can match only at the beginning, so this tests for a prefix.
		// The message is checked in parts because the reason in brackets comes from the backend
		// that failed.
		EXPECT_EQ(First.rfind(std::string(TCHAR_TO_UTF8(Backend)) + " could not decompose this mesh (", 0), 0u) << First;
		EXPECT_NE(First.find("not a 2-manifold"), std::string::npos) << First;
		EXPECT_NE(First.find("), so Native Unreal was used."), std::string::npos) << First;
		// The flag describes the first attempt. After a successful retry it must not remain in the
		// result.
		EXPECT_FALSE(Result.bNonManifoldFailure);
		ExpectFinishedNaming(Result);
	}
}

TEST(GenerationPipeline, TeddyComesBackFromNative)
{
	hs_test::TestMesh Teddy;
	// The model file is optional, and without it the test is skipped and not failed.
	if (!hs_test::LoadSharedMesh("teddy.obj", Teddy))
		GTEST_SKIP() << "shared meshes not present";
	FProgressRecord Progress;
	const FHSCollisionResult Result = RunRequest(FromTestMesh(Teddy), QuickDecompositionSettings(TEXT("Cleave")), Progress);
	ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
	EXPECT_STREQ(*Result.BackendUsed.ToString(), "Native");
	ASSERT_FALSE(Result.Warnings.IsEmpty());
	// The whole sentence is compared here, including the reason passed on from Cleave in brackets.
	EXPECT_STREQ(*Result.Warnings[0], "Cleave could not decompose this mesh (The mesh is not a 2-manifold!), so Native Unreal was used.");
}

TEST(GenerationPipeline, SharedClosedMeshesThroughEveryBackend)
{
	int32 Loaded = 0;
	for (const char* Name : {"cube-notch.obj", "torus1.obj"})
	{
		hs_test::TestMesh Mesh;
		// A missing file is passed over on its own. The test counts as skipped only if neither
		// file could be loaded.
		if (!hs_test::LoadSharedMesh(Name, Mesh))
			continue;
		++Loaded;
		for (const TCHAR* Backend : {TEXT("Cleave"), TEXT("Native"), TEXT("Primitives"), TEXT("PrimitiveFirst")})
		{
			SCOPED_TRACE(std::string(Name) + " through " + Backend);
			FProgressRecord Progress;
			const FHSCollisionResult Result = RunRequest(FromTestMesh(Mesh), QuickDecompositionSettings(Backend), Progress);
			ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
			EXPECT_GE(Result.Shapes.Num(), 1);
			EXPECT_LE(Result.Shapes.Num(), 32);
			ExpectFinishedNaming(Result);
			EXPECT_EQ(Progress.Calls.back(), std::make_pair(1.0, std::string("Collision ready")));
		}
	}
	if (Loaded == 0)
		GTEST_SKIP() << "shared meshes not present";
}
} // namespace

namespace
{

// Two adjacent faces of the cube missing: their common hole is not planar, so clean-up cannot cap it.
FHSTriangleMesh CubeMissingTwoAdjacentFaces() { return WithoutTriangles(Cube(), {2, 3, 10, 11}); }

TArray<int32> PaintedTopFace() { return TArray<int32>({2, 3}); }

using FClockScope = hs_core_test::FTestClockScope;

TEST(GenerationPipeline, OpenAndFlatMeshesAreClosedOrFitted)
{
	struct FCase
	{
		const char* Name;
		FHSTriangleMesh Mesh;
		TArray<int32> Selection;
		const char* BackendUsed;
		const char* Note;
		const char* Warning;
	};
	// All three ask for Cleave. The first two differ in whether a volume can be recovered: the
	// open cube is closed and decomposed, while the flat square has none and gets a single fitted
	// convex, reported as Fit. The painted face is open as a selection although the cube itself is
	// closed, and so gets a different note.
	const FCase Cases[] = {
		{"cube missing two adjacent faces", CubeMissingTwoAdjacentFaces(), {}, "Cleave", "Closed the mesh's open edges before decomposing it.", nullptr},
		{"flat square", hs_core_test::MakeSquareMesh(100, 0), {}, "Fit", nullptr, "The mesh encloses no volume to split, so Auto fitted one convex."},
		{"painted top face", Cube(), PaintedTopFace(), "Cleave", "Closed the open edges of the painted selection.", nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FProgressRecord Progress;
		const FHSCollisionResult Result =
			RunCollisionPipeline(Case.Mesh, Case.Selection, QuickDecompositionSettings(TEXT("Cleave")), FHSCancellationToken(), Progress.Callback());
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		ASSERT_GE(Result.Shapes.Num(), 1);
		EXPECT_STREQ(*Result.BackendUsed.ToString(), Case.BackendUsed);
		// A null text means that the case makes no claim about notes, not that there must be none.
		if (Case.Note)
		{
			EXPECT_TRUE(Result.Notes.Contains(FString(Case.Note)));
		}
		if (Case.Warning)
		{
			EXPECT_TRUE(Result.Warnings.Contains(FString(Case.Warning)));
		}
		ExpectFinishedNaming(Result);
	}
}

TEST(GenerationPipeline, TheOpenSharedMeshesComeOutUsable)
{
	int32 Loaded = 0;
	for (const char* Name : {"bunny.obj", "teapot.obj"})
	{
		hs_test::TestMesh Mesh;
		if (!hs_test::LoadSharedMesh(Name, Mesh))
			continue;
		++Loaded;
		SCOPED_TRACE(Name);
		FProgressRecord Progress;
		const FHSCollisionResult Result = RunRequest(FromTestMesh(Mesh), QuickDecompositionSettings(TEXT("PrimitiveFirst")), Progress);
		ASSERT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
		// Only a usable result is required here. Which backend served it, and with what warnings,
		// is left open.
		EXPECT_GE(Result.Shapes.Num(), 1);
	}
	if (Loaded == 0)
		GTEST_SKIP() << "shared meshes not present";
}

// A clock that moves on at every reading lets the deadline pass at the k-th look at it, anywhere in the
// request: closing, decomposition, simplification or the thin-paint cover. Each gives the full result or
// exactly the standard stopped one.
TEST(GenerationPipeline, AStopAtAnyClockReadingGivesTheFullOrTheCancelledResult)
{
	struct FCase
	{
		const char* Name;
		FHSTriangleMesh Mesh;
		TArray<int32> Selection;
	};
	const FCase Cases[] = {{"closing", CubeMissingTwoAdjacentFaces(), {}}, {"painted face", Cube(), PaintedTopFace()}};
	const FHSDecompositionSettings Settings = QuickDecompositionSettings(TEXT("Cleave"));
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		int64 Readings = 0;
		FHSCollisionResult Full;
		{
			// The clock starts at 1000 and moves on by one second at each reading, so time depends
			// on how often it is read and not on the machine. The block ends the scope before the
			// loop below sets up its own clock.
			FClockScope Clock(1000.0, 1.0);
			FHSCancellationToken Token;
			// Too far ahead to be reached, but still a set deadline, as in the runs below, so that
			// the readings counted here match theirs.
			Token.Deadline = 1e12;
			Full = RunCollisionPipeline(Case.Mesh, Case.Selection, Settings, Token, FHSProgressCallback());
			// At one second per reading, the time passed since 1000 is the number of readings.
			Readings = int64(FPlatformTime::Seconds() - 1000.0);
		}
		ASSERT_TRUE(Full.Error.IsEmpty()) << *Full.Error;
		ASSERT_GT(Readings, 3);
		const int64 Tries = 8;
		int32 NumCancelled = 0;
		for (int64 Try = 0; Try <= Tries; ++Try)
		{
			// Spreads nine stops evenly from the first reading to the last. With 81 readings, K is
			// 1, 11, 21 and so on up to 81. Multiplying before dividing keeps the integer steps
			// even.
			const int64 K = 1 + (Readings - 1) * Try / Tries;
			SCOPED_TRACE(K);
			FClockScope Clock(1000.0, 1.0);
			FHSCancellationToken Token;
			// The half second puts the deadline between two readings, so nothing depends on how
			// equal times are treated. For K = 11 it is 1011.5: a reading of 1011 is in time and
			// 1012 is late.
			Token.Deadline = 1000.0 + double(K) + 0.5;
			const FHSCollisionResult Result = RunCollisionPipeline(Case.Mesh, Case.Selection, Settings, Token, FHSProgressCallback());
			if (Result.bCancelled)
			{
				++NumCancelled;
				ExpectStandardCancelled(Result);
			}
			else
			{
				EXPECT_TRUE(Result.Error.IsEmpty()) << *Result.Error;
				// A run that gets through under a tight deadline must match the undisturbed one.
				// It may not return fewer or coarser shapes without saying that it was cancelled.
				EXPECT_EQ(Result.Shapes, Full.Shapes);
				EXPECT_EQ(Result.Warnings, Full.Warnings);
				EXPECT_EQ(Result.Notes, Full.Notes);
			}
		}
		// At least 5 of the 9 tries must have been stopped. Without this the test would also pass
		// if the deadline were never looked at.
		EXPECT_GT(NumCancelled, Tries / 2);
	}
}
} // namespace
