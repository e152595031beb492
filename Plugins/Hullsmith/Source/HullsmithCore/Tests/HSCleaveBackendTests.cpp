/*
 * Tests the Cleave decomposition backend through the registry, and tests its callbacks, output
 * hash, helper reservation and parallel item runner directly. Most solve tests set console
 * variables and call Solve, which packs pointers to mesh, settings, token and progress callback
 * into a request for Generate, then compare the result with fixed texts or with another run. Tests
 * share process-wide state: the console variables, the task workers, the test clock, and the
 * counters GCleaveBorrowedHelpers and GCleaveHelperTasksLaunched. The fixture sets up workers and
 * variables before each of its tests and resets them afterwards. Where a test needs threads to
 * overlap in a certain way, it forces this with gates and counters whose waits time out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Decomposition/HSCleaveBackend.h"
#include "Decomposition/HSCleaveThreadBudget.h"
#include "HAL/IConsoleManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "HSBackendRegistry.h"
#include "HSCancellation.h"
#include "Internationalization/Text.h"
#include "Tasks/Task.h"
#include "HSTestMeshes.h"
#include "TestMeshes.h"

namespace
{
// Results are compared with these texts character for character, so a change of wording in the
// library has to be repeated here.
const char* const DisconnectedNote =
	"Disconnected closed components are decomposed independently; intersections between separate shells remain part of "
	"the collision union.";
const char* const HullLimitNote = "The hull count limit required exceeding the requested concavity threshold.";
// No solve in these tests is expected to produce this one; it is passed to the message callback by
// hand as an example of a warning.
const char* const NoMergeWarning = "No further valid merges are available; the hull count limit could not be met.";
const char* const NonManifoldText = "The mesh is not a 2-manifold!";

// Has to return void because ASSERT_NE leaves the function with a plain return. That ends only
// this helper: the calling test is marked as failed but goes on.
void SetCVar(const TCHAR* Name, int32 Value)
{
	IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(Name);
	ASSERT_NE(Variable, nullptr) << Name;
	Variable->Set(Value);
}

FHSTriangleMesh ToPluginMesh(const hs_test::TestMesh& In) { return hs_core_test::FromTestMesh(In); }

// First is copied before the append, so the caller's mesh stays as it was. Its triangles also stay
// in front, which fixes the order in which the components' shapes are expected.
FHSTriangleMesh TwoDisjoint(const hs_test::TestMesh& First, const hs_test::TestMesh& Second)
{
	hs_test::TestMesh Both = First;
	hs_test::Append(Both, Second);
	return ToPluginMesh(Both);
}

// The pointer may be invalid when nothing is registered under the name, so Solve checks it before
// use.
TSharedPtr<IHSDecompositionBackend> CleaveBackend()
{
	return FHSBackendRegistry::Get().FindBackend(FName(TEXT("Cleave")));
}

using hs_core_test::QuickDecompositionSettings;
using FFixtureMaker = hs_test::TestMesh (*)();

// Has to break into several pieces: the hull limit test caps it at 4 hulls and expects that cap to
// bind, and the thread count tests expect at least 2 shapes.
hs_test::TestMesh MakeLumpySphere() { return hs_test::MakeSphere(1.0, 10, 16, 0.2); }

// Keeps its own copy of the stage text, so a recorded event can be read after the callback has
// returned.
struct FProgressEvent
{
	double Fraction;
	std::string Stage;
};

// The request holds only addresses, so all four arguments must live until Generate returns. The
// default token and callback are temporaries, which last until the end of the caller's full
// expression and so cover the call.
FHSCollisionResult Solve(const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings,
						 const FHSCancellationToken& Token = FHSCancellationToken(),
						 const FHSProgressCallback& Progress = FHSProgressCallback())
{
	FHSBackendRequest Request;
	Request.Mesh = &Mesh;
	Request.Settings = &Settings;
	Request.Token = &Token;
	Request.Progress = &Progress;
	TSharedPtr<IHSDecompositionBackend> Backend = CleaveBackend();
	if (!Backend.IsValid())
	{
		// ADD_FAILURE instead of an ASSERT, since an ASSERT cannot return from a function that
		// gives back a value.
		ADD_FAILURE() << "Cleave is not registered";
		return FHSCollisionResult();
	}
	return Backend->Generate(Request);
}

// Equal shapes down to the bytes of every coordinate (== would call -0 and 0 equal).
bool ByteIdenticalShapes(const TArray<FHSShape>& A, const TArray<FHSShape>& B)
{
	// This comparison comes first for two reasons: it covers the fields other than the vertices,
	// and it settles that both sides have the same counts, so the loops can index B with A's
	// bounds.
	if (A.Num() != B.Num() || A != B)
		return false;
	for (int32 S = 0; S < A.Num(); ++S)
		for (int32 V = 0; V < A[S].Vertices.Num(); ++V)
			if (std::memcmp(&A[S].Vertices[V], &B[S].Vertices[V], sizeof(FVector)) != 0)
				return false;
	return true;
}

// The fingerprint written out plainly: FNV-1a over the little-endian bytes of the counts and doubles.
uint64 ReferenceHash(const std::vector<std::vector<double>>& Coordinates)
{
	static_assert(std::endian::native == std::endian::little, "the reference reads the machine's own bytes");
	// Not the usual 64-bit FNV-1a offset basis, so a stock FNV routine gives other values. The
	// empty-list check in the hash test repeats this number.
	uint64 Hash = 0x14650fb0739d0383ull;
	auto Feed = [&Hash](const void* Data, size_t Size) {
		const unsigned char* Bytes = static_cast<const unsigned char*>(Data);
		for (size_t I = 0; I < Size; ++I)
		{
			// XOR before multiply is what makes this FNV-1a; FNV-1 does it the other way round.
			// The unsigned product wraps modulo 2^64, which the hash relies on.
			Hash ^= Bytes[I];
			Hash *= 0x100000001b3ull;
		}
	};
	const int64 ShapeCount = static_cast<int64>(Coordinates.size());
	Feed(&ShapeCount, 8);
	for (const std::vector<double>& Shape : Coordinates)
	{
		const int64 VertexCount = static_cast<int64>(Shape.size() / 3);
		Feed(&VertexCount, 8);
		Feed(Shape.data(), Shape.size() * sizeof(double));
	}
	return Hash;
}

// An empty inner list still yields a shape, one without vertices, which the hash must tell apart
// from no shape at all.
TArray<FHSShape> ShapesOf(const std::vector<std::vector<double>>& Coordinates)
{
	TArray<FHSShape> Shapes;
	for (const std::vector<double>& Points : Coordinates)
	{
		FHSShape& Shape = Shapes.Emplace_GetRef();
		// Written as I + 2 < size because size - 2 would wrap to a huge number for an empty list.
		// One or two coordinates left over at the end are dropped.
		for (size_t I = 0; I + 2 < Points.size(); I += 3)
			Shape.Vertices.Add(FVector(Points[I], Points[I + 1], Points[I + 2]));
	}
	return Shapes;
}

// A latch the test thread opens; tasks and callbacks block on it (never for ever: the tests would hang).
struct FGate
{
	std::atomic<bool> bOpen{false};
	void Open() { bOpen.store(true); }
	// Returns false on timeout, so callers that depend on the gate must check the result. The
	// deadline uses steady_clock, which keeps running when a test stops or advances the
	// FPlatformTime clock.
	bool WaitOpen(double Seconds = 30.0) const
	{
		const auto Until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
		while (!bOpen.load())
		{
			if (std::chrono::steady_clock::now() > Until)
				return false;
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		return true;
	}
};

// The counting version of the gate's wait. It tests for "at least", so a counter that jumps past
// the target between two polls still ends the wait; false means the time ran out.
bool WaitUntil(const std::atomic<int32>& Value, int32 AtLeast, double Seconds = 30.0)
{
	const auto Until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
	while (Value.load() < AtLeast)
	{
		if (std::chrono::steady_clock::now() > Until)
			return false;
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	return true;
}

// Each test starts with 4 foreground and 4 background workers and all three variables at 0. Tests
// may call StartWorkers again with other numbers, or stop the workers themselves; TearDown copes
// with both.
class HSCleaveBackendTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		UE::Tasks::StartWorkers(4, 4);
		ResetCVars();
	}
	void TearDown() override
	{
		// The variables belong to the process, so a value left behind would change the thread
		// counts of whichever test runs next.
		ResetCVars();
		// Runs every queued helper task, so none outlives the test.
		UE::Tasks::StopWorkers();
		// Tests that stop the clock do not restart it themselves. Without this, a later test with
		// a time budget on the running clock would never see its deadline pass.
		FPlatformTime::ClearTestSeconds();
		// Checked after every fixture test, whatever its subject, so a solve that keeps its
		// reservation on a cancelled or failed path shows up in the test that caused it.
		EXPECT_EQ(GCleaveBorrowedHelpers.load(), 0) << "a solve kept its extra threads";
	}
	// 0 means automatic for the two counts and normal priority for the helpers, the same values
	// the variables are expected to start with.
	static void ResetCVars()
	{
		SetCVar(TEXT("hs.Cleave.MaxThreads"), 0);
		SetCVar(TEXT("hs.Cleave.HelperBudget"), 0);
		SetCVar(TEXT("hs.Cleave.BackgroundHelpers"), 0);
	}
};
}

// ---------------------------------------------------------------------------------------------------------
// Registration and console variables

TEST_F(HSCleaveBackendTest, RegisteredAsCleave)
{
	TSharedPtr<IHSDecompositionBackend> Backend = CleaveBackend();
	ASSERT_TRUE(Backend.IsValid());
	// The registry hands out the interface, so the cast is what shows that the concrete backend
	// class stands behind the name.
	EXPECT_NE(dynamic_cast<FHSCleaveBackend*>(Backend.Get()), nullptr);
	EXPECT_STREQ(*Backend->GetName().ToString(), "Cleave");
	const FText Display = Backend->GetDisplayName();
	// The inspector reads source string, namespace and key instead of the displayed text, so the
	// outcome does not depend on the active language.
	EXPECT_STREQ(*FTextInspector::GetSourceString(Display), "Cleave");
	EXPECT_STREQ(*FTextInspector::GetNamespace(Display), "Hullsmith");
	EXPECT_STREQ(*FTextInspector::GetKey(Display), "Cleave");
	EXPECT_TRUE(Backend->IsAvailable());
	EXPECT_TRUE(Backend->IsRuntimeSafe());
	// FName comparison ignores case, so the lower-case spelling must find the same entry.
	EXPECT_TRUE(FHSBackendRegistry::Get().FindBackend(FName(TEXT("cleave"))).IsValid());
}

TEST_F(HSCleaveBackendTest, ConsoleVariablesWithTheirHelpTexts)
{
	struct FCase
	{
		const char* Name;
		const char* Help;
	};
	// Full copies of the registered help texts. They state behaviour that other tests here check,
	// such as the automatic limit of 8 and equal results for every value, so text and behaviour
	// should change together.
	const FCase Cases[] = {
		{"hs.Cleave.MaxThreads",
		 "Threads one Cleave collision solve may use, its own included. 0: automatic (up to 8 on desktop, never more than "
		 "the task workers that may run its extra threads; 2 on Android and iOS). 1: every solve on its own thread. "
		 "Results are the same for every value."},
		{"hs.Cleave.HelperBudget",
		 "Extra threads all Cleave solves running at once may borrow together. 0: one fewer than hs.Cleave.MaxThreads "
		 "allows. A solve that finds none free runs on its own thread, with the same result."},
		{"hs.Cleave.BackgroundHelpers",
		 "Windows, macOS and Linux. 0 (default): a solve's extra threads run as normal-priority tasks, which every task "
		 "worker may take. 1: they run as background-priority tasks, which only the background workers take, so the "
		 "foreground workers stay free for frame work; the automatic hs.Cleave.MaxThreads then counts only the "
		 "background workers. Android and iOS always use background priority. Results are the same for every value."},
	};
	for (const FCase& Case : Cases)
	{
		IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(Case.Name);
		ASSERT_NE(Variable, nullptr) << Case.Name;
		EXPECT_TRUE(Variable->IsVariableInt()) << Case.Name;
		EXPECT_EQ(Variable->GetInt(), 0) << Case.Name;
		// SetUp has already called Set on each variable by now, so the flags must be 0 even after
		// a value was assigned from code.
		EXPECT_EQ(static_cast<uint32>(Variable->GetFlags()), 0u) << Case.Name;
		EXPECT_STREQ(Variable->GetHelp(), Case.Help) << Case.Name;
	}
}

// ---------------------------------------------------------------------------------------------------------
// Shapes

TEST_F(HSCleaveBackendTest, ClosedCubeGivesOneConvexShape)
{
	// A fixed number makes the granted count below predictable: the helper budget of 0 follows
	// MaxThreads, so 3 helpers are borrowed and the solve's own thread makes 4.
	SetCVar(TEXT("hs.Cleave.MaxThreads"), 4);
	const FHSCollisionResult Result = Solve(ToPluginMesh(hs_test::MakeBox(-50, -50, 0, 50, 50, 100)), QuickDecompositionSettings());
	EXPECT_STREQ(*Result.Error, "");
	EXPECT_FALSE(Result.bCancelled);
	EXPECT_FALSE(Result.bNonManifoldFailure);
	ASSERT_EQ(Result.Shapes.Num(), 1);
	const FHSShape& Shape = Result.Shapes[0];
	// A default shape (Convex, identity, no identity or name) apart from its points.
	FHSShape Expected;
	// Copying the points into a default shape turns the comparison into a check that every other
	// compared field still has its default value.
	Expected.Vertices = Shape.Vertices;
	EXPECT_EQ(Shape, Expected);
	// At least 8 and not exactly 8; the loop then requires every point, however many there are, to
	// sit on a corner of the box within 1e-9.
	ASSERT_GE(Shape.Vertices.Num(), 8);
	for (const FVector& Point : Shape.Vertices)
	{
		EXPECT_NEAR(std::abs(Point.X), 50.0, 1e-9);
		EXPECT_NEAR(std::abs(Point.Y), 50.0, 1e-9);
		EXPECT_TRUE(std::abs(Point.Z) < 1e-9 || std::abs(Point.Z - 100.0) < 1e-9) << Point.Z;
	}
	EXPECT_EQ(Result.Warnings.Num(), 0);
	EXPECT_EQ(Result.Notes.Num(), 0);
	EXPECT_EQ(Result.SolverOutputHash, ComputeSolverOutputHash(Result.Shapes));
	EXPECT_NE(Result.SolverOutputHash, 0u);
	EXPECT_EQ(Result.SolverThreads, 4);
	// SolverThreads is the number granted and can be compared exactly. SolverThreadsUsed depends
	// on which helpers got scheduled in time, so only its range is fixed.
	EXPECT_GE(Result.SolverThreadsUsed, 1);
	EXPECT_LE(Result.SolverThreadsUsed, 4);
	// Left for the driver.
	EXPECT_EQ(Result.BackendUsed, NAME_None);
	EXPECT_EQ(Result.SolveSeconds, 0.0);
}

TEST_F(HSCleaveBackendTest, TwoDisjointCubesGiveTwoShapesAndTheNote)
{
	const FHSCollisionResult Result =
		Solve(TwoDisjoint(hs_test::MakeBox(0, 0, 0, 1, 1, 1), hs_test::MakeBox(3, 0, 0, 5, 1, 1)), QuickDecompositionSettings());
	EXPECT_STREQ(*Result.Error, "");
	// An ASSERT, because the loops below index both shapes. The boxes span x from 0 to 1 and from
	// 3 to 5, so a single coordinate is enough to tell whose points a shape holds.
	ASSERT_EQ(Result.Shapes.Num(), 2);
	// In the order of the components' first triangles.
	for (const FVector& Point : Result.Shapes[0].Vertices)
		EXPECT_LE(Point.X, 1.0 + 1e-9);
	for (const FVector& Point : Result.Shapes[1].Vertices)
		EXPECT_GE(Point.X, 3.0 - 1e-9);
	ASSERT_EQ(Result.Notes.Num(), 1);
	EXPECT_STREQ(*Result.Notes[0], DisconnectedNote);
	EXPECT_EQ(Result.Warnings.Num(), 0);
}

// The library had to merge past the threshold to meet the hull budget: it says so, and that is a note.
TEST_F(HSCleaveBackendTest, HullLimitMessageOfASolveIsANote)
{
	struct FCase
	{
		FFixtureMaker Make;
		int32 MaxHulls;
	};
	for (const FCase Case : {FCase{&hs_test::MakeUPrism, 2}, FCase{&MakeLumpySphere, 4}})
	{
		// Only the hull limit differs from the quick settings. The result must have exactly that
		// many shapes, which shows that the limit was met and also that it forced merges.
		FHSDecompositionSettings Few = QuickDecompositionSettings();
		Few.MaxHulls = Case.MaxHulls;
		const FHSCollisionResult Result = Solve(ToPluginMesh(Case.Make()), Few);
		EXPECT_STREQ(*Result.Error, "");
		EXPECT_EQ(Result.Shapes.Num(), Case.MaxHulls);
		ASSERT_EQ(Result.Notes.Num(), 1);
		EXPECT_STREQ(*Result.Notes[0], HullLimitNote);
		EXPECT_EQ(Result.Warnings.Num(), 0);
	}
}

// ---------------------------------------------------------------------------------------------------------
// The same pieces for every thread count

namespace
{
// Name becomes the suffix of the generated test's name, so it must be unique and use only letters,
// digits and underscores. Make is a pointer so that the mesh is built when its test runs, not
// during static initialisation.
struct FFixture
{
	const char* Name;
	hs_test::TestMesh (*Make)();
};

// Wraps the torus parameters in a function without arguments, the only form that fits the Make
// pointer.
hs_test::TestMesh MakeThinTorus() { return hs_test::MakeTorus(1.0, 0.35, 24, 12); }
hs_test::TestMesh MakeTwoLPrisms()
{
	hs_test::TestMesh Both = hs_test::MakeLPrism();
	// Shifted by 5 along x to keep the two prisms apart as separate shells.
	hs_test::Append(Both, hs_test::Translated(hs_test::MakeUPrism(), 5, 0, 0));
	return Both;
}

const FFixture CodeFixtures[] = {
	{"LPrism", &hs_test::MakeLPrism},
	{"UPrism", &hs_test::MakeUPrism},
	{"Torus", &MakeThinTorus},
	{"LumpySphere", &MakeLumpySphere},
	{"LAndUPrisms", &MakeTwoLPrisms},
};

// Solves at MaxThreads 1, 2 and 8 and expects byte-identical shapes and the same hash.
void ExpectSameForEveryThreadCount(const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings, int32 MinShapes)
{
	FHSCollisionResult Serial;
	// 1 must stay first: its result becomes the reference that the runs with 2 and 8 threads are
	// compared with.
	for (const int32 Threads : {1, 2, 8})
	{
		SetCVar(TEXT("hs.Cleave.MaxThreads"), Threads);
		// The counter covers the whole process and is never reset here, so only the difference
		// across one solve means anything.
		const int64 LaunchedBefore = GCleaveHelperTasksLaunched.load();
		FHSCollisionResult Result = Solve(Mesh, Settings);
		ASSERT_STREQ(*Result.Error, "") << Threads;
		EXPECT_GE(Result.Shapes.Num(), MinShapes) << Threads;
		EXPECT_EQ(Result.SolverThreads, Threads);
		EXPECT_GE(Result.SolverThreadsUsed, 1);
		EXPECT_LE(Result.SolverThreadsUsed, Threads);
		EXPECT_EQ(Result.SolverOutputHash, ComputeSolverOutputHash(Result.Shapes));
		if (Threads == 1)
		{
			// The serial entry: no parallel region, so no helper task.
			EXPECT_EQ(Result.SolverThreadsUsed, 1);
			EXPECT_EQ(GCleaveHelperTasksLaunched.load(), LaunchedBefore);
			// Moved only after the checks above have read it; the loop makes a fresh Result for
			// the next count.
			Serial = MoveTemp(Result);
			continue;
		}
		// The hash comparison alone would not say whether the shapes or the hashing differ, so the
		// shapes are compared byte by byte as well.
		EXPECT_EQ(Result.SolverOutputHash, Serial.SolverOutputHash) << Threads;
		EXPECT_TRUE(ByteIdenticalShapes(Result.Shapes, Serial.Shapes)) << Threads;
		EXPECT_TRUE(Result.Notes == Serial.Notes && Result.Warnings == Serial.Warnings) << Threads;
	}
}

// A parameterised suite has one parameter type, so fixtures made in code and meshes loaded by file
// name need a class each. Both inherit the worker and variable setup of the common fixture.
class HSCleaveCodeFixtureTest : public HSCleaveBackendTest, public ::testing::WithParamInterface<FFixture>
{
};

class HSCleaveSharedMeshTest : public HSCleaveBackendTest, public ::testing::WithParamInterface<const char*>
{
};
}

TEST_P(HSCleaveCodeFixtureTest, SameShapesAndHashForEveryThreadCount)
{
	ExpectSameForEveryThreadCount(ToPluginMesh(GetParam().Make()), QuickDecompositionSettings(), 2);
}

INSTANTIATE_TEST_SUITE_P(CodeMade, HSCleaveCodeFixtureTest, ::testing::ValuesIn(CodeFixtures),
						 [](const ::testing::TestParamInfo<FFixture>& Info) { return std::string(Info.param.Name); });

TEST_P(HSCleaveSharedMeshTest, SameShapesAndHashForEveryThreadCount)
{
	hs_test::TestMesh Loaded;
	// The shared files are optional: when one cannot be loaded its test is skipped, not failed.
	if (!hs_test::LoadSharedMesh(GetParam(), Loaded))
		GTEST_SKIP() << "shared mesh " << GetParam() << " is not present";
	const FHSTriangleMesh Mesh = ToPluginMesh(Loaded);
	// Compared as std::string because == on two const char pointers would compare addresses.
	if (std::string(GetParam()) == "teddy.obj")
	{
		// It really crosses itself, so the 2-manifold check refuses it, at every thread count alike.
		for (const int32 Threads : {1, 8})
		{
			SetCVar(TEXT("hs.Cleave.MaxThreads"), Threads);
			const FHSCollisionResult Result = Solve(Mesh, QuickDecompositionSettings());
			EXPECT_STREQ(*Result.Error, NonManifoldText);
			EXPECT_TRUE(Result.bNonManifoldFailure);
			EXPECT_EQ(Result.Shapes.Num(), 0);
		}
		return;
	}
	// The minimum is 1 here, since a file may hold a convex body that comes back whole.
	ExpectSameForEveryThreadCount(Mesh, QuickDecompositionSettings(), 1);
}

INSTANTIATE_TEST_SUITE_P(Shared, HSCleaveSharedMeshTest,
						 ::testing::Values("cube-notch.obj", "cylinder.obj", "torus1.obj", "hose.obj", "teddy.obj",
										   "caterpillar.obj"),
						 [](const ::testing::TestParamInfo<const char*>& Info) {
							 // Test names may hold only letters, digits and underscores, so
							 // "cube-notch.obj" becomes "cube_notch_obj". The cast is needed
							 // because isalnum is undefined for negative char values.
							 std::string Name = Info.param;
							 for (char& C : Name)
								 if (!std::isalnum(static_cast<unsigned char>(C)))
									 C = '_';
							 return Name;
						 });

// ---------------------------------------------------------------------------------------------------------
// Thread counts

TEST_F(HSCleaveBackendTest, ThreadCountFromTheConsoleVariables)
{
	struct FCase
	{
		int32 MaxThreads;
		int32 HelperBudget;
		int32 SolverThreads;
	};
	// MaxThreads is capped at 64, one of those is the solve's own thread, and the rest are
	// borrowed as far as the budget allows. {8, 3} wants 7 helpers, gets 3 and runs on 4 threads;
	// {100, 1000} wants 63, gets them all and runs on 64. The fixture's 8 workers do not limit a
	// count set by hand.
	const FCase Cases[] = {
		{1, 0, 1},    // serial
		{2, 0, 2},    //
		{8, 0, 8},    // the budget follows MaxThreads
		{100, 0, 64}, // capped at 64
		{8, 3, 4},    // the shared budget allows 3 extra threads
		{8, 1000, 8}, // a budget above the want does not add threads
		{100, 1000, 64},
		{3, 1, 2},
	};
	const FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeLPrism());
	for (const FCase& Case : Cases)
	{
		SetCVar(TEXT("hs.Cleave.MaxThreads"), Case.MaxThreads);
		SetCVar(TEXT("hs.Cleave.HelperBudget"), Case.HelperBudget);
		// While the solve runs, its extra threads are counted as borrowed.
		std::atomic<int32> BorrowedDuring{-1};
		// Samples the counter at the first report only. The start value -1 means "never sampled",
		// which stays distinct from the 0 a serial solve must show, so a solve without any report
		// fails the check below.
		const FHSProgressCallback Progress = [&BorrowedDuring](double, const FString&) {
			if (BorrowedDuring.load() < 0)
				BorrowedDuring = GCleaveBorrowedHelpers.load();
		};
		const FHSCollisionResult Result = Solve(Mesh, QuickDecompositionSettings(), FHSCancellationToken(), Progress);
		EXPECT_STREQ(*Result.Error, "");
		EXPECT_EQ(Result.SolverThreads, Case.SolverThreads) << Case.MaxThreads << " " << Case.HelperBudget;
		EXPECT_GE(Result.SolverThreadsUsed, 1);
		EXPECT_LE(Result.SolverThreadsUsed, Case.SolverThreads);
		EXPECT_EQ(BorrowedDuring.load(), Case.SolverThreads - 1);
		EXPECT_EQ(GCleaveBorrowedHelpers.load(), 0);
	}
}

TEST_F(HSCleaveBackendTest, AutomaticThreadCountFollowsTheWorkers)
{
	struct FCase
	{
		int32 Foreground;
		int32 Background;
		int32 MaxThreads;
		int32 BackgroundHelpers;
		int32 Expected;
	};
	// {3, 2} with normal priority gives 3 + 2 = 5, and with background priority just 2. {8, 8}
	// would give 16 and is cut to 8. The cut at 8 applies to the automatic count only; values set
	// by hand go up to 64.
	const FCase Cases[] = {
		{3, 2, 0, 0, 5},  // every worker may take a normal task
		{3, 2, 0, 1, 2},  // background tasks: the background workers only
		{8, 8, 0, 0, 8},  // at most 8 automatically
		{8, 8, 0, 1, 8},  //
		{1, 1, 0, 1, 1},  //
		{3, 2, 3, 0, 3},  // set by hand
		{3, 2, 100, 1, 64}, // set by hand, capped at 64, whatever the workers
		{3, 2, -4, 0, 5}, // not above 0: automatic
	};
	for (const FCase& Case : Cases)
	{
		UE::Tasks::StartWorkers(Case.Foreground, Case.Background);
		SetCVar(TEXT("hs.Cleave.MaxThreads"), Case.MaxThreads);
		SetCVar(TEXT("hs.Cleave.BackgroundHelpers"), Case.BackgroundHelpers);
		EXPECT_EQ(ComputeCleaveThreadCount(), Case.Expected)
			<< Case.Foreground << "+" << Case.Background << " max " << Case.MaxThreads << " bg " << Case.BackgroundHelpers;
	}
	// Without a running task system: the engine's default worker count for this machine, at most 8.
	UE::Tasks::StopWorkers();
	SetCVar(TEXT("hs.Cleave.MaxThreads"), 0);
	SetCVar(TEXT("hs.Cleave.BackgroundHelpers"), 0);
	// The outer max keeps the count at 1 or more even if the platform reports no worker threads,
	// as a solve always has its own.
	EXPECT_EQ(ComputeCleaveThreadCount(), std::max(std::min(FPlatformMisc::NumberOfWorkerThreadsToSpawn(), 8), 1));
}

// Which workers take background helpers is shown with RunParallelItems below; here, the result.
TEST_F(HSCleaveBackendTest, BackgroundHelpersGiveTheSameResult)
{
	SetCVar(TEXT("hs.Cleave.MaxThreads"), 4);
	SetCVar(TEXT("hs.Cleave.BackgroundHelpers"), 1);
	const FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeUPrism());
	const FHSCollisionResult Background = Solve(Mesh, QuickDecompositionSettings());
	// Only the priority changes between the two solves, so any difference in the shapes would come
	// from where the helpers run.
	SetCVar(TEXT("hs.Cleave.BackgroundHelpers"), 0);
	const FHSCollisionResult Normal = Solve(Mesh, QuickDecompositionSettings());
	EXPECT_STREQ(*Background.Error, "");
	EXPECT_EQ(Background.SolverThreads, 4);
	EXPECT_EQ(Background.SolverOutputHash, Normal.SolverOutputHash);
	EXPECT_TRUE(ByteIdenticalShapes(Background.Shapes, Normal.Shapes));
}

// The first solve holds every extra thread and is held inside its progress callback until a second solve,
// started meanwhile, has finished: the second finds the budget used up (or partly), runs with what is left,
// and gives the same shapes.
TEST_F(HSCleaveBackendTest, ConcurrentSolveWithoutFreeHelpersRunsAloneWithTheSameResult)
{
	struct FCase
	{
		int32 MaxThreads;
		int32 HelperBudget;
		int32 SecondThreads;
	};
	// Ten workers: the automatic count is 8, so the budget of 0 means 7 extra threads for all solves.
	UE::Tasks::StartWorkers(6, 4);
	// In the first case the first solve takes all 7 helpers of the budget and the second gets 0,
	// so it runs on 1 thread. In the second case 7 of 10 are taken, 3 remain, and the second solve
	// runs on 3 + 1 = 4.
	for (const FCase Case : {FCase{0, 0, 1}, FCase{8, 10, 4}})
	{
		SetCVar(TEXT("hs.Cleave.MaxThreads"), Case.MaxThreads);
		SetCVar(TEXT("hs.Cleave.HelperBudget"), Case.HelperBudget);
		ASSERT_EQ(ComputeCleaveThreadCount(), 8);
		const FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeUPrism());
		FGate FirstInside;
		FGate SecondDone;
		std::atomic<bool> bHeldLongEnough{true};
		// Only the first report blocks; later ones find the gate open and pass. While the callback
		// is held, the solve cannot finish and therefore keeps its reservation.
		const FHSProgressCallback HoldFirst = [&](double, const FString&) {
			if (!FirstInside.bOpen.load())
			{
				// Must come before the wait: the test thread starts the second solve only after
				// this gate opens, so in the other order both sides would sit out their timeouts.
				FirstInside.Open();
				bHeldLongEnough = SecondDone.WaitOpen();
			}
		};
		FHSCollisionResult First;
		// First is written on the other thread and may be read only after the join.
		std::thread FirstThread([&] { First = Solve(Mesh, QuickDecompositionSettings(), FHSCancellationToken(), HoldFirst); });
		// (Never an ASSERT while the first solve's thread is still joinable.)
		EXPECT_TRUE(FirstInside.WaitOpen());
		// Shows that helpers are reserved before the first progress report. Sampled here because
		// the second solve would change the number while it runs.
		EXPECT_EQ(GCleaveBorrowedHelpers.load(), 7);
		const FHSCollisionResult Second = Solve(Mesh, QuickDecompositionSettings());
		// Has to precede the join, which would otherwise wait for a solve that is itself waiting
		// for this gate.
		SecondDone.Open();
		FirstThread.join();
		// False would mean the first solve stopped waiting before the second one ended, so the two
		// were not overlapping as the case requires.
		EXPECT_TRUE(bHeldLongEnough.load());

		EXPECT_STREQ(*First.Error, "");
		EXPECT_STREQ(*Second.Error, "");
		EXPECT_EQ(First.SolverThreads, 8);
		EXPECT_EQ(Second.SolverThreads, Case.SecondThreads);
		if (Case.SecondThreads == 1)
		{
				EXPECT_EQ(Second.SolverThreadsUsed, 1);
		}
		EXPECT_EQ(First.SolverOutputHash, Second.SolverOutputHash);
		EXPECT_TRUE(ByteIdenticalShapes(First.Shapes, Second.Shapes));
		EXPECT_EQ(GCleaveBorrowedHelpers.load(), 0);
	}
}

// Solves that run as engine tasks and fill every worker still finish: each one's own thread works on its
// items while its helper tasks wait in the queue.
TEST_F(HSCleaveBackendTest, SolvesOnEveryWorkerAtOnceFinish)
{
	// Four workers for four solves, so no worker is left over for helpers. Each solve borrows 7,
	// and 4 * 7 = 28 fits the budget of 64, so all of them are granted helpers that may never get
	// to run.
	UE::Tasks::StartWorkers(2, 2);
	SetCVar(TEXT("hs.Cleave.MaxThreads"), 8);
	SetCVar(TEXT("hs.Cleave.HelperBudget"), 64);
	const FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeLPrism());
	const FHSCollisionResult Reference = Solve(Mesh, QuickDecompositionSettings());
	TArray<UE::Tasks::TTask<FHSCollisionResult>> Tasks;
	for (int32 Index = 0; Index < 4; ++Index)
		Tasks.Add(UE::Tasks::Launch(UE_SOURCE_LOCATION, [&Mesh]() { return Solve(Mesh, QuickDecompositionSettings()); }));
	for (const UE::Tasks::TTask<FHSCollisionResult>& Task : Tasks)
	{
		// Blocks until the task is done. The checks in this loop are EXPECTs because an ASSERT
		// would leave the test, and destroy Mesh, while other solves still read it.
		const FHSCollisionResult& Result = Task.GetResult();
		EXPECT_STREQ(*Result.Error, "");
		EXPECT_EQ(Result.SolverOutputHash, Reference.SolverOutputHash);
		EXPECT_TRUE(ByteIdenticalShapes(Result.Shapes, Reference.Shapes));
	}
}

// ---------------------------------------------------------------------------------------------------------
// Cancellation and time budgets

TEST_F(HSCleaveBackendTest, StoppedTokenBeforeTheCallGivesTheCancelledResult)
{
	SetCVar(TEXT("hs.Cleave.MaxThreads"), 8);
	const FHSTriangleMesh Mesh = ToPluginMesh(hs_test::MakeLPrism());
	int32 ProgressCalls = 0;
	const FHSProgressCallback Progress = [&ProgressCalls](double, const FString&) { ++ProgressCalls; };

	FHSCancellationToken Cancelled;
	Cancelled.Cancel();
	// The comparison includes the thread counts, which must stay as MakeCancelledResult leaves
	// them. A solve cancelled later does report its threads, as the next test shows.
	EXPECT_EQ(Solve(Mesh, QuickDecompositionSettings(), Cancelled, Progress), MakeCancelledResult());

	FPlatformTime::SetTestSeconds(100.0);
	FHSCancellationToken OverBudget;
	OverBudget.SetTimeBudget(1.0);
	// Moves the clock from 100 to 101, exactly the deadline of a 1 second budget: reaching the
	// deadline already counts as over budget.
	FPlatformTime::AdvanceTestSeconds(1.0);
	EXPECT_EQ(Solve(Mesh, QuickDecompositionSettings(), OverBudget, Progress), MakeCancelledResult());

	EXPECT_EQ(ProgressCalls, 0);
	EXPECT_EQ(GCleaveBorrowedHelpers.load(), 0);
}

// A note arrives before the cancel; the cancelled result keeps none of it. Nothing is reported after the
// cancel: the library stops at its next poll.
TEST_F(HSCleaveBackendTest, CancelDuringTheSolveGivesTheCancelledResultWithoutMessages)
{
	for (const int32 Threads : {1, 8})
	{
		SetCVar(TEXT("hs.Cleave.MaxThreads"), Threads);
		// Two separate shells, because those make the library send the note that the cancelled
		// result must then have dropped.
		const FHSTriangleMesh Mesh = TwoDisjoint(hs_test::MakeLPrism(), hs_test::Translated(hs_test::MakeUPrism(), 5, 0, 0));
		FHSCancellationToken Token;
		int32 AfterCancel = 0;
		bool bCancelled = false;
		// Cancels at a stage that comes after the note. The flag separates the report that cancels
		// from any that would follow it.
		const FHSProgressCallback Progress = [&](double, const FString& Stage) {
			if (bCancelled)
				++AfterCancel;
			else if (Stage.Equals(TEXT("Decomposing mesh")))
			{
				Token.Cancel();
				bCancelled = true;
			}
		};
		const FHSCollisionResult Result = Solve(Mesh, QuickDecompositionSettings(), Token, Progress);
		// If the stage text ever changed, nothing would be cancelled and the comparisons below
		// would look at a finished solve.
		ASSERT_TRUE(bCancelled);
		FHSCollisionResult Expected = MakeCancelledResult();
		Expected.SolverThreads = Threads;
		// Taken from the result itself since it varies with scheduling; without this the
		// comparison of whole results would fail at random. Its range is checked separately below.
		Expected.SolverThreadsUsed = Result.SolverThreadsUsed;
		EXPECT_EQ(Result, Expected) << Threads;
		EXPECT_EQ(Result.Notes.Num(), 0);
		EXPECT_GE(Result.SolverThreadsUsed, 1);
		EXPECT_LE(Result.SolverThreadsUsed, Threads);
		EXPECT_EQ(AfterCancel, 0) << Threads;
	}
}

// On a stopped clock: the budget runs out inside a progress report, and the solve stops right there.
TEST_F(HSCleaveBackendTest, TimeBudgetThatRunsOutStopsTheSolveAtOnce)
{
	SetCVar(TEXT("hs.Cleave.MaxThreads"), 8);
	// The clock stands still at 1000, so the deadline is 1005 and only the callback can bring it
	// about.
	FPlatformTime::SetTestSeconds(1000.0);
	FHSCancellationToken Token;
	Token.SetTimeBudget(5.0);
	int32 Reports = 0;
	int32 AfterDeadline = 0;
	const FHSProgressCallback Progress = [&](double, const FString&) {
		// Checked before the clock is advanced, so the third report, which itself uses up the
		// budget, is not counted as late. A fourth report would be.
		if (Token.IsCancelledOrOverBudget())
			++AfterDeadline;
		if (++Reports == 3)
			FPlatformTime::AdvanceTestSeconds(5.0);
	};
	const FHSCollisionResult Result = Solve(ToPluginMesh(hs_test::MakeUPrism()), QuickDecompositionSettings(), Token, Progress);
	EXPECT_EQ(Reports, 3);
	EXPECT_EQ(AfterDeadline, 0);
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_STREQ(*Result.Error, "Collision generation was cancelled or exceeded its time budget.");
	EXPECT_EQ(Result.Shapes.Num(), 0);
	EXPECT_EQ(Result.SolverThreads, 8);
}

// On the running clock, during a solve far longer than its budget: the deadline passes inside work items,
// whose polls stop the run; no report follows the deadline (one at most, when it passes between the
// library's poll and the report itself).
TEST_F(HSCleaveBackendTest, TimeBudgetExpiringDuringALongSolveStopsIt)
{
	for (const int32 Threads : {1, 8})
	{
		SetCVar(TEXT("hs.Cleave.MaxThreads"), Threads);
		// Starts from the default settings, not the quick ones, and raises both values so that the
		// solve takes far longer than 0.2 seconds. If it finished in time, the check for
		// cancellation would fail.
		FHSDecompositionSettings Heavy;
		Heavy.SampleResolution = 4000;
		Heavy.SearchIterations = 2000;
		FHSCancellationToken Token;
		Token.SetTimeBudget(0.2);
		int32 AfterDeadline = 0;
		const FHSProgressCallback Progress = [&](double, const FString&) {
			if (Token.IsCancelledOrOverBudget())
				++AfterDeadline;
		};
		const FHSCollisionResult Result = Solve(ToPluginMesh(hs_test::MakeTorus(1.0, 0.35, 48, 24)), Heavy, Token, Progress);
		EXPECT_TRUE(Result.bCancelled) << Threads;
		EXPECT_STREQ(*Result.Error, "Collision generation was cancelled or exceeded its time budget.");
		EXPECT_EQ(Result.SolverThreads, Threads);
		EXPECT_LE(AfterDeadline, 1) << Threads;
	}
}

// ---------------------------------------------------------------------------------------------------------
// Failures

TEST_F(HSCleaveBackendTest, OpenMeshFailsAsNonManifoldForTheNativeRetry)
{
	hs_test::TestMesh Open = hs_test::MakeBox(0, 0, 0, 10, 10, 10);
	// Drops the last triangle, which leaves a hole; the vertices stay.
	Open.Indices.resize(Open.Indices.size() - 3);
	for (const int32 Threads : {1, 8})
	{
		SetCVar(TEXT("hs.Cleave.MaxThreads"), Threads);
		const FHSCollisionResult Result = Solve(ToPluginMesh(Open), QuickDecompositionSettings());
		EXPECT_STREQ(*Result.Error, NonManifoldText);
		EXPECT_TRUE(Result.bNonManifoldFailure);
		EXPECT_FALSE(Result.bCancelled);
		EXPECT_EQ(Result.Shapes.Num(), 0);
		// 0 stands for "no output was hashed". It differs from the hash of an empty shape list,
		// which is not 0.
		EXPECT_EQ(Result.SolverOutputHash, 0u);
		EXPECT_EQ(Result.SolverThreads, Threads);
		// The mesh is refused before helpers do any work, so 1 thread was used even where 8 were
		// granted.
		EXPECT_EQ(Result.SolverThreadsUsed, 1);
	}
}

TEST_F(HSCleaveBackendTest, FailuresCarryTheLibrarysTextAndKeepTheMessages)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	hs_test::TestMesh WithNaN = hs_test::MakeCube();
	// One bad coordinate is enough for the whole mesh to be refused.
	WithNaN.Vertices[4] = NaN;
	hs_test::TestMesh OpenSecond = hs_test::Translated(hs_test::MakeCube(), 3, 0, 0);
	OpenSecond.Indices.resize(OpenSecond.Indices.size() - 3);
	FHSDecompositionSettings OneHull = QuickDecompositionSettings();
	// Used with two separate cubes: each component needs at least one hull, so 2 are needed where
	// 1 is allowed.
	OneHull.MaxHulls = 1;
	FHSDecompositionSettings BadThreshold = QuickDecompositionSettings();
	BadThreshold.Threshold = 2.0;

	struct FCase
	{
		const char* Label;
		FHSTriangleMesh Mesh;
		FHSDecompositionSettings Settings;
		const char* Error;
		bool bNonManifold;
		int32 Notes;
	};
	// The note counts also fix the order of the library's checks. The "budget" case has two shells
	// but expects no note, so the hull budget is checked before the note is sent. The open second
	// shell is found only after it.
	const FCase Cases[] = {
		{"empty", FHSTriangleMesh(), QuickDecompositionSettings(), "Expected a non-empty closed triangle mesh with 32-bit indices.", false, 0},
		{"nan", ToPluginMesh(WithNaN), QuickDecompositionSettings(), "Mesh contains a non-finite vertex.", false, 0},
		{"settings", ToPluginMesh(hs_test::MakeCube()), BadThreshold, "Invalid decomposition settings.", false, 0},
		{"budget", TwoDisjoint(hs_test::MakeCube(), hs_test::Translated(hs_test::MakeCube(), 3, 0, 0)), OneHull,
		 "The hull budget is smaller than the number of connected components; increase MaxHulls or combine the source "
		 "geometry.",
		 false, 0},
		// The note about the two shells arrives before the open one is refused, and stays.
		{"open second shell", TwoDisjoint(hs_test::MakeCube(), OpenSecond), QuickDecompositionSettings(), NonManifoldText, true, 1},
	};
	for (const FCase& Case : Cases)
	{
		const FHSCollisionResult Result = Solve(Case.Mesh, Case.Settings);
		EXPECT_STREQ(*Result.Error, Case.Error) << Case.Label;
		EXPECT_EQ(Result.bNonManifoldFailure, Case.bNonManifold) << Case.Label;
		EXPECT_FALSE(Result.bCancelled) << Case.Label;
		EXPECT_EQ(Result.Shapes.Num(), 0) << Case.Label;
		EXPECT_EQ(Result.Notes.Num(), Case.Notes) << Case.Label;
		if (Case.Notes > 0)
		{
				EXPECT_STREQ(*Result.Notes[0], DisconnectedNote);
		}
	}
}

TEST_F(HSCleaveBackendTest, ErrorTextIsReadWithinItsBuffer)
{
	// A record whose text has no terminator, followed by more text in memory: the read stops at the buffer.
	struct
	{
		// After lies behind the record, so a read that ran past the record would pick up 'y'
		// characters, which the check below looks for.
		hs_cleave_result Record;
		char After[64];
	} Memory;
	std::memset(&Memory.Record, 0, sizeof(Memory.Record));
	// Fills the array to its last byte, so no terminator is left and only the array's size can end
	// the read.
	std::memset(Memory.Record.error, 'x', HS_CLEAVE_ERROR_SIZE);
	std::memset(Memory.After, 'y', sizeof(Memory.After));
	const FString Unterminated = ReadCleaveErrorText(Memory.Record);
	EXPECT_EQ(Unterminated.Len(), HS_CLEAVE_ERROR_SIZE);
	EXPECT_FALSE(Unterminated.Contains(TEXT("y")));

	std::memset(&Memory.Record, 0, sizeof(Memory.Record));
	// Mixed case on purpose: the text must come back exactly as the library wrote it.
	std::strcpy(Memory.Record.error, "The mesh is NOT A 2-MANIFOLD!");
	EXPECT_STREQ(*ReadCleaveErrorText(Memory.Record), "The mesh is NOT A 2-MANIFOLD!");
	// Only the first byte is cleared and the old text stays behind it, so the read must stop at
	// the first terminator.
	Memory.Record.error[0] = '\0';
	EXPECT_STREQ(*ReadCleaveErrorText(Memory.Record), "");
}

// ---------------------------------------------------------------------------------------------------------
// Callbacks

TEST(HSCleaveCallbackTest, MessagesAreSortedIntoNotesAndWarnings)
{
	struct FCase
	{
		const char* Text;
		bool bNote;
	};
	// Matching ignores case and does not need the whole text: the fourth case lacks the second
	// half of the sentence and is still a note. "The hull count limit" is too short to match.
	// Whatever is not recognised, the empty string included, becomes a warning.
	const FCase Cases[] = {
		{DisconnectedNote, true},
		{HullLimitNote, true},
		{"THE HULL COUNT LIMIT REQUIRED EXCEEDING THE REQUESTED CONCAVITY THRESHOLD.", true},
		{"disconnected closed components are decomposed independently", true},
		{NoMergeWarning, false},
		{"The hull count limit", false},
		{"Some other text", false},
		{"", false},
	};
	FHSBackendRequest Request;
	FHSCollisionResult Result;
	// The callback is called directly, so no solve is needed; the request has neither token nor
	// progress callback set.
	FHSCleaveCallbackContext Context{&Request, &Result};
	int32 Notes = 0;
	int32 Warnings = 0;
	for (const FCase& Case : Cases)
	{
		CleaveMessageCallback(&Context, Case.Text);
		Case.bNote ? ++Notes : ++Warnings;
		// Both counts are checked after every message, so one that landed in the wrong list, or in
		// both, fails at its own case.
		ASSERT_EQ(Result.Notes.Num(), Notes) << Case.Text;
		ASSERT_EQ(Result.Warnings.Num(), Warnings) << Case.Text;
		EXPECT_STREQ(*(Case.bNote ? Result.Notes.Last() : Result.Warnings.Last()), Case.Text);
	}
	// A null text is ignored and adds nothing to either list.
	CleaveMessageCallback(&Context, nullptr);
	EXPECT_EQ(Result.Notes.Num() + Result.Warnings.Num(), Notes + Warnings);
}

TEST(HSCleaveCallbackTest, ProgressIsScaledIntoTheFirstNineTenths)
{
	std::vector<FProgressEvent> Seen;
	const FHSProgressCallback Progress = [&Seen](double Fraction, const FString& Stage) { Seen.push_back({Fraction, *Stage}); };
	FHSCancellationToken Token;
	FHSBackendRequest Request;
	Request.Token = &Token;
	Request.Progress = &Progress;
	FHSCollisionResult Result;
	FHSCleaveCallbackContext Context{&Request, &Result};
	CleaveProgressCallback(&Context, 0.5, "Decomposing mesh");
	CleaveProgressCallback(&Context, 1.0, "Complete");
	ASSERT_EQ(Seen.size(), 2u);
	// Written as a product so that the expected value is rounded in the same way as a computed
	// one; EXPECT_EQ compares doubles exactly.
	EXPECT_EQ(Seen[0].Fraction, 0.5 * 0.9);
	EXPECT_EQ(Seen[0].Stage, "Decomposing mesh");
	EXPECT_EQ(Seen[1].Fraction, 0.9);
	EXPECT_EQ(Seen[1].Stage, "Complete");

	// An empty callable is simply not called.
	const FHSProgressCallback Empty;
	// The context points to the request, so the callback sees the replaced progress function
	// without a new context.
	Request.Progress = &Empty;
	CleaveProgressCallback(&Context, 0.5, "Decomposing mesh");
	EXPECT_EQ(Seen.size(), 2u);

	// The answer is an int, 0 to go on and 1 to stop, and follows the token that the request
	// points to.
	EXPECT_EQ(CleaveCancelCallback(&Context), 0);
	Token.Cancel();
	EXPECT_EQ(CleaveCancelCallback(&Context), 1);
}

TEST_F(HSCleaveBackendTest, ProgressOfASolveRunsFromZeroToNineTenths)
{
	SetCVar(TEXT("hs.Cleave.MaxThreads"), 8);
	std::vector<FProgressEvent> Seen;
	const FHSProgressCallback Progress = [&Seen](double Fraction, const FString& Stage) { Seen.push_back({Fraction, *Stage}); };
	const FHSCollisionResult Result = Solve(ToPluginMesh(hs_test::MakeLPrism()), QuickDecompositionSettings(), FHSCancellationToken(), Progress);
	EXPECT_STREQ(*Result.Error, "");
	// Needs a first and a last report with at least one between them, so that the order check
	// covers more than the two ends.
	ASSERT_GE(Seen.size(), 3u);
	EXPECT_EQ(Seen.front().Fraction, 0.0);
	EXPECT_EQ(Seen.front().Stage, "Validating input");
	EXPECT_EQ(Seen.back().Fraction, 0.9);
	EXPECT_EQ(Seen.back().Stage, "Complete");
	for (size_t I = 1; I < Seen.size(); ++I)
	{
		// Equal neighbours are allowed: the fraction must not go back, but a new stage may start
		// where the last one ended.
		EXPECT_GE(Seen[I].Fraction, Seen[I - 1].Fraction);
		EXPECT_LE(Seen[I].Fraction, 0.9);
	}
}

// ---------------------------------------------------------------------------------------------------------
// Output hash

TEST(HSCleaveHashTest, FnvOverCountsAndCoordinatesFromItsOwnStart)
{
	// The first two cases differ only in their counts: no shapes feeds 8 bytes, while one shape
	// without vertices feeds a count of 1 and a count of 0, 16 bytes.
	const std::vector<std::vector<std::vector<double>>> Cases = {
		{},
		{{}},
		{{0, 0, 0}},
		{{1, 2, 3, -4.5, 1e-300, 6.25}, {7, 8, 9}},
		{{-0.0, 0, 0}},
	};
	for (const auto& Coordinates : Cases)
		EXPECT_EQ(ComputeSolverOutputHash(ShapesOf(Coordinates)), ReferenceHash(Coordinates)) << Coordinates.size();
	// No shapes: the eight zero bytes of the count alone.
	uint64 Empty = 0x14650fb0739d0383ull;
	// XOR with a zero byte changes nothing, so each of the eight steps is just a multiplication by
	// the prime.
	for (int32 Byte = 0; Byte < 8; ++Byte)
		Empty = (Empty ^ 0u) * 0x100000001b3ull;
	EXPECT_EQ(ComputeSolverOutputHash(TArray<FHSShape>()), Empty);
}

TEST(HSCleaveHashTest, DependsOnlyOnVertexCountsAndCoordinates)
{
	// Two shapes with four points each, given as x, y, z in a row.
	const std::vector<std::vector<double>> Base = {{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {5, 5, 5, 6, 5, 5, 5, 6, 5, 5, 5, 6}};
	const uint64 BaseHash = ComputeSolverOutputHash(ShapesOf(Base));

	// Everything else about a shape leaves the hash alone.
	TArray<FHSShape> Decorated = ShapesOf(Base);
	Decorated[0].Name = FName(TEXT("Hull_001"));
	Decorated[0].HullId = FGuid(0, 0, 0, 1);
	Decorated[0].Type = EHSHullType::Cylinder;
	Decorated[0].Transform.SetTranslation(FVector(10, 20, 30));
	Decorated[1].Radius = 3.0;
	Decorated[1].Length = 4.0;
	Decorated[1].Dimensions = FVector(1, 2, 3);
	Decorated[1].bContributeToMass = false;
	EXPECT_EQ(ComputeSolverOutputHash(Decorated), BaseHash);

	// Counts and coordinates change it: one coordinate, the point order, a point moved to the other shape,
	// the shape order, the sign of a zero.
	std::vector<std::vector<double>> Moved = Base;
	// The next double above 5.0, the smallest change possible in that direction, so a hash over
	// rounded values would miss it.
	Moved[1][0] = std::nextafter(5.0, 6.0);
	std::vector<std::vector<double>> Reordered = Base;
	// Swaps the second and third points of the first shape. Their z values are both 0, so
	// exchanging x and y is enough.
	std::swap(Reordered[0][3], Reordered[0][6]);
	std::swap(Reordered[0][4], Reordered[0][7]);
	std::vector<std::vector<double>> Regrouped = Base;
	// Moves the last point of the first shape to the front of the second. The coordinates keep
	// their order in the stream and only the counts change, from 4 and 4 to 3 and 5, so this case
	// fails unless the counts are hashed.
	Regrouped[1].insert(Regrouped[1].begin(), Regrouped[0].end() - 3, Regrouped[0].end());
	// Must follow the insert, which still reads the three coordinates removed here.
	Regrouped[0].resize(9);
	std::vector<std::vector<double>> Swapped = {Base[1], Base[0]};
	std::vector<std::vector<double>> NegativeZero = Base;
	NegativeZero[0][0] = -0.0;
	for (const auto& Changed : {Moved, Reordered, Regrouped, Swapped, NegativeZero})
		EXPECT_NE(ComputeSolverOutputHash(ShapesOf(Changed)), BaseHash);
}

// ---------------------------------------------------------------------------------------------------------
// Helper reservation

TEST_F(HSCleaveBackendTest, ReservationsShareTheBudget)
{
	struct FCase
	{
		int32 Wanted;
		int32 Cap;
		int32 Got;
	};
	{
		// Each reservation in turn, while the earlier ones are still held.
		FHSCleaveHelperReservation A(7, 7);
		EXPECT_EQ(A.Num(), 7);
		FHSCleaveHelperReservation B(7, 7);
		EXPECT_EQ(B.Num(), 0);
		FHSCleaveHelperReservation C(7, 10);
		EXPECT_EQ(C.Num(), 3);
		FHSCleaveHelperReservation D(-2, 100);
		EXPECT_EQ(D.Num(), 0);
		FHSCleaveHelperReservation E(2, 5);
		EXPECT_EQ(E.Num(), 0);
		EXPECT_EQ(GCleaveBorrowedHelpers.load(), 10);
	}
	EXPECT_EQ(GCleaveBorrowedHelpers.load(), 0);

	// A way out by exception gives the helpers back too.
	try
	{
		// The destructor runs while the stack unwinds, so the 5 helpers are back before the
		// handler is entered.
		FHSCleaveHelperReservation Held(5, 8);
		EXPECT_EQ(GCleaveBorrowedHelpers.load(), 5);
		throw std::runtime_error("leaving early");
	}
	catch (const std::runtime_error&)
	{
	}
	EXPECT_EQ(GCleaveBorrowedHelpers.load(), 0);

	// Concurrent reservations never borrow past the cap together.
	std::atomic<int32> Peak{0};
	std::vector<std::thread> Threads;
	for (int32 T = 0; T < 8; ++T)
		Threads.emplace_back([&Peak] {
			for (int32 I = 0; I < 2000; ++I)
			{
				// Eight threads wanting 3 each would make 24, so they compete for the 10 and some
				// get fewer or none.
				FHSCleaveHelperReservation Held(3, 10);
				const int32 Now = GCleaveBorrowedHelpers.load();
				// Raises Peak to Now unless another thread has already stored more. A failed
				// exchange reloads Seen, so the loop ends as soon as Peak is at least Now.
				int32 Seen = Peak.load();
				while (Now > Seen && !Peak.compare_exchange_weak(Seen, Now))
				{
				}
			}
		});
	for (std::thread& Thread : Threads)
		Thread.join();
	EXPECT_LE(Peak.load(), 10);
	EXPECT_EQ(GCleaveBorrowedHelpers.load(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// RunParallelItems

namespace
{
// One counter per item, bumped by whichever thread runs it. Atomics cannot be moved, so the vector
// gets its final size in the constructor. Negative counts are clamped to 0 first, as a cast to
// size_t would turn them into a huge size.
struct FCountingItems
{
	std::vector<std::atomic<int32>> Calls;
	explicit FCountingItems(int32 Count) : Calls(static_cast<size_t>(std::max(Count, 0))) {}
	// Static, with the object passed as a plain pointer, because RunParallelItems takes a function
	// pointer and a context.
	static void Run(void* Context, int32_t Index) { static_cast<FCountingItems*>(Context)->Calls[static_cast<size_t>(Index)]++; }
	// Finds items that were skipped as well as items that ran twice. Meaningful only when no
	// helper can still be inside an item.
	bool EachOnce() const
	{
		for (const std::atomic<int32>& C : Calls)
			if (C.load() != 1)
				return false;
		return true;
	}
};
}

TEST_F(HSCleaveBackendTest, EveryItemRunsExactlyOnce)
{
	for (const int32 Count : {1, 2, 7, 1000})
		for (const int32 Helpers : {0, 1, 7})
			for (const uint8 Priority : {HSCleaveHelperPriorityNormal, HSCleaveHelperPriorityBackground})
			{
				FCountingItems Items(Count);
				const int32 Used = RunParallelItems(Count, &FCountingItems::Run, &Items, Helpers, Priority);
				EXPECT_TRUE(Items.EachOnce()) << Count << " " << Helpers;
				EXPECT_GE(Used, 1);
				// A thread counts only if it ran an item, so both numbers limit the result: 2
				// items with 7 helpers use at most 2 threads, and 1000 items with 1 helper also at
				// most 2.
				EXPECT_LE(Used, std::min(Count, Helpers + 1));
			}
	FCountingItems None(0);
	// With a count of zero or below, the item function must not be called at all: None has no
	// counters for it to touch.
	EXPECT_EQ(RunParallelItems(0, &FCountingItems::Run, &None, 4, HSCleaveHelperPriorityNormal), 0);
	EXPECT_EQ(RunParallelItems(-3, &FCountingItems::Run, &None, 4, HSCleaveHelperPriorityNormal), 0);
}

TEST_F(HSCleaveBackendTest, HelpersLaunchedForAllButTheCallersItem)
{
	struct FCase
	{
		int32 Count;
		int32 Helpers;
		int64 Launched;
	};
	// The launched number is the smaller of Count - 1 and Helpers, and not below 0: {2, 7} gives
	// 1, {100, 3} gives 3 and {5, -2} gives 0. Unlike the number of threads used, it does not
	// depend on scheduling.
	for (const FCase Case : {FCase{1, 7, 0}, FCase{2, 7, 1}, FCase{8, 7, 7}, FCase{100, 3, 3}, FCase{5, 0, 0}, FCase{5, -2, 0},
							 FCase{0, 7, 0}})
	{
		FCountingItems Items(Case.Count);
		const int64 Before = GCleaveHelperTasksLaunched.load();
		const int32 Used = RunParallelItems(Case.Count, &FCountingItems::Run, &Items, Case.Helpers, HSCleaveHelperPriorityNormal);
		EXPECT_EQ(GCleaveHelperTasksLaunched.load() - Before, Case.Launched) << Case.Count << " " << Case.Helpers;
		if (Case.Count == 1)
		{
				EXPECT_EQ(Used, 1);
		}
	}
}

namespace
{
// Items that each wait until every item has started: they can only finish on as many threads as items.
struct FBarrierItems
{
	int32 Count;
	std::atomic<int32> Entered{0};
	std::atomic<int32> OnBackgroundWorkers{0};
	std::atomic<int32> OnForegroundWorkers{0};
	std::atomic<int32> TimedOut{0};
	static void Run(void* Context, int32_t)
	{
		FBarrierItems& Self = *static_cast<FBarrierItems*>(Context);
		// The calling test thread is neither kind of worker, so its item raises neither counter.
		if (UE::Tasks::IsBackgroundWorker())
			Self.OnBackgroundWorkers++;
		if (UE::Tasks::IsForegroundWorker())
			Self.OnForegroundWorkers++;
		Self.Entered++;
		// The timeout turns a missing helper into a recorded failure instead of a hang.
		if (!WaitUntil(Self.Entered, Self.Count))
			Self.TimedOut++;
	}
};
}

TEST_F(HSCleaveBackendTest, HelpersRunItemsBesideTheCaller)
{
	FBarrierItems Normal{4};
	// Every thread is stuck inside its first item until all four have started, so none can take a
	// second one. The result is therefore exactly 4, not just at most 4.
	EXPECT_EQ(RunParallelItems(4, &FBarrierItems::Run, &Normal, 3, HSCleaveHelperPriorityNormal), 4);
	EXPECT_EQ(Normal.TimedOut.load(), 0);

	// Background priority: only background workers take the helpers, even with foreground workers idle.
	UE::Tasks::StartWorkers(4, 2);
	FBarrierItems Background{3};
	EXPECT_EQ(RunParallelItems(3, &FBarrierItems::Run, &Background, 2, HSCleaveHelperPriorityBackground), 3);
	EXPECT_EQ(Background.TimedOut.load(), 0);
	EXPECT_EQ(Background.OnBackgroundWorkers.load(), 2);
	EXPECT_EQ(Background.OnForegroundWorkers.load(), 0);
}

// With every worker busy, the caller runs all the items itself and returns; the helper tasks run later,
// find the region over, and touch nothing.
TEST_F(HSCleaveBackendTest, CallerFinishesAloneWhenNoHelperIsScheduled)
{
	UE::Tasks::StartWorkers(1, 1);
	FGate Release;
	std::atomic<int32> Blocking{0};
	for (int32 Worker = 0; Worker < 2; ++Worker)
		UE::Tasks::Launch(UE_SOURCE_LOCATION, [&] {
			Blocking++;
			Release.WaitOpen();
		});
	// Both blocking tasks must already be running; otherwise a free worker could pick up a helper
	// and the result would not be 1.
	ASSERT_TRUE(WaitUntil(Blocking, 2));
	FCountingItems Items(50);
	const int64 Before = GCleaveHelperTasksLaunched.load();
	// Returns although all 5 helper tasks are still queued: the caller waits for helpers inside an
	// item, not for ones that never started.
	EXPECT_EQ(RunParallelItems(50, &FCountingItems::Run, &Items, 5, HSCleaveHelperPriorityNormal), 1);
	EXPECT_EQ(GCleaveHelperTasksLaunched.load() - Before, 5);
	EXPECT_TRUE(Items.EachOnce());
	// The blocked tasks must be let go first, as stopping the workers waits for them.
	Release.Open();
	UE::Tasks::StopWorkers(); // runs the late helpers
	// A late helper that still ran an item would have raised its counter to 2. The workers are
	// stopped inside the test so that Items is still alive when those helpers run.
	EXPECT_TRUE(Items.EachOnce());
}

namespace
{
// Two items on two threads; the helper's item is slow. The caller must not return before it is done.
struct FSlowHelperItems
{
	std::atomic<int32> Entered{0};
	std::atomic<bool> bHelperFinished{false};
	std::atomic<int32> OnHelper{0};
	static void Run(void* Context, int32_t)
	{
		FSlowHelperItems& Self = *static_cast<FSlowHelperItems*>(Context);
		Self.Entered++;
		// Holds both threads until each has an item, so the caller cannot run both and leave the
		// helper with nothing.
		WaitUntil(Self.Entered, 2);
		if (UE::Tasks::IsWorkerThread())
		{
			Self.OnHelper++;
			// Gives the caller, whose own item is done by now, ample time to return too early. The
			// flag is set only after the pause, so the test would then find it still false.
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			Self.bHelperFinished = true;
		}
	}
};
}

TEST_F(HSCleaveBackendTest, CallerWaitsForAHelperStillInsideAnItem)
{
	FSlowHelperItems Items;
	EXPECT_EQ(RunParallelItems(2, &FSlowHelperItems::Run, &Items, 1, HSCleaveHelperPriorityNormal), 2);
	// Confirms that exactly one item ran on a worker; without that, the flag below would say
	// nothing about waiting.
	EXPECT_EQ(Items.OnHelper.load(), 1);
	EXPECT_TRUE(Items.bHelperFinished.load());
}
