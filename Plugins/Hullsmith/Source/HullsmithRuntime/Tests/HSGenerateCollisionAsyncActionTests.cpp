// The asynchronous action: failures inside Activate, a completion on a later frame, cancellation in its
// three forms, the progress clamp and the game-thread rule.
#include <cmath>
#include <limits>
#include <thread>

#include "FramePump.h"
#include "GameFramework/Actor.h"
#include "HSBackendRegistry.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeTestSupport.h"

using namespace HSRuntimeTest;

namespace
{
// Takes UHSGenerateCollisionAsyncAction from creation through Activate to its completion, and
// compares the events a recorder collected with the state the action stores. The usual order is
// create, Watch, Activate: a failure found inside Activate fires its completion before that call
// returns, so a recorder bound later would miss it. Queued requests are pumped frame by frame
// until IsComplete, and often one frame more to catch a second completion. Error texts are
// compared word for word, so a change of wording in the service has to be made here too.
const FString CancelledText = TEXT("Collision generation was cancelled or exceeded its time budget.");

class HSAsyncActionTest : public FGameFixture
{
protected:
	static FHSRuntimeSettings CleaveSettings() { return MakeCleaveSettings(4); }

	// One completion, cancelled in the standard way, and no shapes applied.
	static void ExpectOneCancelledCompletion(const UEventRecorder* Recorder, UHSGenerateCollisionAsyncAction* Action)
	{
		// A failed ASSERT leaves this helper before Completions[0] is read, but the calling test
		// carries on after it.
		ASSERT_EQ(Recorder->Completions.Num(), 1);
		const UEventRecorder::FEvent& Done = Recorder->Completions[0];
		EXPECT_FALSE(Done.bSuccess);
		EXPECT_EQ(Done.Stage, FString(TEXT("Cancelled")));
		// The fraction is 1 for a cancelled request as well: it says that the request has ended,
		// not that it succeeded.
		EXPECT_EQ(Done.Fraction, 1.0f);
		EXPECT_TRUE(Done.Result.bCancelled);
		EXPECT_EQ(Done.Result.Error, CancelledText);
		EXPECT_TRUE(Done.Result.Shapes.IsEmpty());
		// A caller that polls GetResult and a listener to the event must see the same result.
		EXPECT_EQ(Action->GetResult(), Done.Result);
		EXPECT_TRUE(Action->IsComplete());
		EXPECT_FALSE(Action->WasSuccessful());
	}
};

TEST_F(HSAsyncActionTest, FailuresBeforeQueueingCompleteInsideActivateWithoutProgress)
{
	UDynamicMeshComponent* Cube = MakeCubeComponent();
	AActor* Actor = World->SpawnActor<AActor>();
	FHSRuntimeSettings Unregistered = CleaveSettings();
	// Hullcast is not among the runtime backends, so it serves as the unavailable one. The
	// synchronous path refuses it with a different text.
	Unregistered.Decomposition.BackendName = FName(TEXT("Hullcast"));
	FHSRuntimeSettings BadBudget = CleaveSettings();
	// A NaN compares false with everything, so a check for a negative budget alone would let it
	// through; the finite check has to catch it.
	BadBudget.TimeBudgetSeconds = std::numeric_limits<double>::quiet_NaN();
	const struct
	{
		const char* Why;
		UObject* Target;
		FHSRuntimeSettings Settings;
		bool bQueueStopped;
		const TCHAR* Error;
	} Cases[] = {
		{"null target", nullptr, CleaveSettings(), false, TEXT("A valid collision target is required.")},
		{"an actor", Actor, CleaveSettings(), false, TEXT("Target must be a Dynamic Mesh Component, a Procedural Mesh Component, or a runtime Static Mesh.")},
		{"a budget that is not a number", Cube, BadBudget, false, TEXT("Time budget must be finite and nonnegative.")},
		{"a backend that is not registered", Cube, Unregistered, false, TEXT("The selected backend is not available for CPU runtime collision generation.")},
		{"a stopped queue", Cube, CleaveSettings(), true, TEXT("Runtime collision service is shutting down.")},
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Why);
		// Nothing in the loop restarts the queue, so this row has to stay last: a row after it
		// that needs a running queue would get the shut-down error instead.
		if (Case.bQueueStopped)
			FHSRuntimeJobQueue::Shutdown();
		// A new recorder for each row keeps the expected count at one; a shared one would add up
		// the completions of earlier rows.
		UEventRecorder* Recorder = MakeRecorder();
		UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Case.Target, Case.Settings);
		Recorder->Watch(Action);
		Action->Activate();
		ASSERT_EQ(Recorder->Completions.Num(), 1);
		EXPECT_TRUE(Recorder->Progress.IsEmpty());
		const UEventRecorder::FEvent& Done = Recorder->Completions[0];
		EXPECT_FALSE(Done.bSuccess);
		EXPECT_EQ(Done.Stage, FString(TEXT("Failed")));
		EXPECT_EQ(Done.Fraction, 1.0f);
		EXPECT_EQ(Done.Result.Error, FString(Case.Error));
		EXPECT_TRUE(Action->IsComplete());
		EXPECT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 0);
		EXPECT_FALSE(Action->IsRegisteredWithGameInstance()) << "a completed action releases itself";

		// The pumped frame matters: an event put off until the next tick would be counted as well.
		Action->Activate();
		FFramePump::PumpFrame(World);
		EXPECT_EQ(Recorder->Completions.Num(), 1) << "a second Activate does nothing";
	}
}

TEST_F(HSAsyncActionTest, ASuccessCompletesOnALaterFrameWithRisingProgressAndTheStoredResult)
{
	UDynamicMeshComponent* Cube = MakeCubeComponent();
	UEventRecorder* Recorder = MakeRecorder();
	UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Cube, CleaveSettings());
	Recorder->Watch(Action);
	// The registration keeps the action alive while its request is queued. It is made on creation,
	// before Activate, and must be gone again after the completion.
	EXPECT_TRUE(Action->IsRegisteredWithGameInstance());
	Action->Activate();
	EXPECT_TRUE(Recorder->Completions.IsEmpty()) << "a queued request completes on a later frame";
	EXPECT_FALSE(Action->IsComplete());

	ASSERT_TRUE(PumpUntil([&] { return Action->IsComplete(); }));
	ASSERT_EQ(Recorder->Completions.Num(), 1);
	const UEventRecorder::FEvent& Done = Recorder->Completions[0];
	EXPECT_TRUE(Done.bOnGameThread);
	ASSERT_TRUE(Done.bSuccess) << *Done.Result.Error;
	EXPECT_EQ(Done.Stage, FString(TEXT("Complete")));
	EXPECT_EQ(Done.Fraction, 1.0f);
	EXPECT_EQ(Action->GetResult(), Done.Result);
	EXPECT_TRUE(Action->WasSuccessful());
	EXPECT_EQ(Action->GetProgressStage(), FString(TEXT("Complete")));
	// Matching counts show that the shapes were applied to the component and not merely returned
	// in the result.
	EXPECT_EQ(Cube->GetSimpleCollisionShapes().GetElementCount(), Done.Result.Shapes.Num());

	ASSERT_FALSE(Recorder->Progress.IsEmpty());
	// Starting from 0 also rules out a negative first fraction. Equal neighbours are allowed: 0.2,
	// 0.2, 1.0 passes, while 0.5 followed by 0.4 fails.
	float Previous = 0.0f;
	for (const UEventRecorder::FEvent& Event : Recorder->Progress)
	{
		EXPECT_TRUE(Event.bOnGameThread);
		EXPECT_FALSE(Event.bSuccess);
		// A progress event carries a default result, so a listener cannot read shapes or an error
		// from it.
		EXPECT_EQ(Event.Result, FHSCollisionResult());
		EXPECT_GE(Event.Fraction, Previous);
		// Progress and completions are recorded in separate arrays; Sequence is what gives their
		// order relative to each other.
		EXPECT_LT(Event.Sequence, Done.Sequence);
		Previous = Event.Fraction;
	}
	EXPECT_EQ(Recorder->Progress.Last().Fraction, 1.0f) << "the driver's final report arrives before the completion";
	EXPECT_FALSE(Action->IsRegisteredWithGameInstance());
}

TEST_F(HSAsyncActionTest, EveryWayOfCancellingGivesOneCancelledCompletionAndKeepsThePreviousCollision)
{
	// These strings also choose the branches below, which search them for "budget", "before" and
	// "after". A reworded entry can skip its cancel step, and the request would then succeed.
	for (const char* Way : {"cancel before Activate", "a 1e-12 s budget", "cancel after the task finished"})
	{
		SCOPED_TRACE(Way);
		UDynamicMeshComponent* Cube = MakeCubeComponent();
		GivePreviousCollision(Cube);
		FHSRuntimeSettings Settings = CleaveSettings();
		// The budget has to be positive to expire, since a budget of 0 sets no limit. A trillionth
		// of a second passes the check for finite and nonnegative values, yet has run out before
		// any work can finish.
		if (FString(Way).Contains(TEXT("budget")))
			Settings.TimeBudgetSeconds = 1e-12;
		UEventRecorder* Recorder = MakeRecorder();
		UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Cube, Settings);
		Recorder->Watch(Action);
		// A cancel before activation does not complete the action by itself: Activate still queues
		// the request, and the completion arrives on a later frame.
		if (FString(Way).Contains(TEXT("before")))
			Action->Cancel();
		Action->Activate();
		EXPECT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 1) << "each of these is queued as usual";
		if (FString(Way).Contains(TEXT("after")))
		{
			// The task has finished but no frame has delivered its result. A cancel in this gap
			// must still win, so the finished shapes are dropped and the previous collision stays.
			ASSERT_TRUE(WaitForTasks());
			Action->Cancel();
		}
		ASSERT_TRUE(PumpUntil([&] { return Action->IsComplete(); }));
		ExpectOneCancelledCompletion(Recorder, Action);
		EXPECT_TRUE(HasOnlyPreviousCollision(Cube));
		FFramePump::PumpFrame(World);
		EXPECT_EQ(Recorder->Completions.Num(), 1);
	}
}

TEST_F(HSAsyncActionTest, ProgressIsClampedAndIgnoredOnceComplete)
{
	// Without a world context the action is not registered with a game instance, so the root set
	// has to protect it from garbage collection during this test.
	UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(nullptr, nullptr, CleaveSettings());
	Action->AddToRoot();
	UEventRecorder* Recorder = MakeRecorder();
	Recorder->Watch(Action);
	// Values outside 0 to 1 go to the nearer bound, infinities included, and a NaN is stored as 1.
	// A stored NaN would fail even a comparison with itself.
	const struct
	{
		float In;
		float Stored;
	} Cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
		{std::numeric_limits<float>::infinity(), 1.0f}, {-std::numeric_limits<float>::infinity(), 0.0f}};
	for (const auto& Case : Cases)
	{
		Action->ReportProgress(Case.In, TEXT("Stage"));
		EXPECT_EQ(Action->GetProgressFraction(), Case.Stored) << Case.In;
		EXPECT_EQ(Recorder->Progress.Last().Fraction, Case.Stored);
	}
	Action->Activate(); // fails at once: no target
	// Counted after Activate, so that the comparison below sees only what the late report adds.
	const int32 ProgressEvents = Recorder->Progress.Num();
	Action->ReportProgress(0.5f, TEXT("Late"));
	// The late result holds a shape, unlike the stored failure, so a Finish that overwrote the
	// stored result would show up in the check for empty Shapes.
	FHSCollisionResult Late;
	Late.Shapes.AddDefaulted();
	Action->Finish(Late);
	EXPECT_EQ(Recorder->Progress.Num(), ProgressEvents);
	EXPECT_EQ(Recorder->Completions.Num(), 1);
	EXPECT_EQ(Action->GetProgressFraction(), 1.0f);
	EXPECT_EQ(Action->GetProgressStage(), FString(TEXT("Failed")));
	EXPECT_TRUE(Action->GetResult().Shapes.IsEmpty());
	Action->Cancel();
	EXPECT_FALSE(Action->GetResult().bCancelled) << "a cancel after completion changes nothing stored";
	// Pairs with AddToRoot above; without it the action would never be collected.
	Action->RemoveFromRoot();
}

TEST_F(HSAsyncActionTest, ActivateOffTheGameThreadIsRefusedAndTheActionStaysUsable)
{
	UDynamicMeshComponent* Cube = MakeCubeComponent();
	UEventRecorder* Recorder = MakeRecorder();
	UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Cube, CleaveSettings());
	Recorder->Watch(Action);
	UHSGenerateCollisionAsyncAction* MadeOffThread = nullptr;
	std::thread Worker([&] {
		Action->Activate();
		MadeOffThread = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(World, Cube, CleaveSettings());
	});
	// The join ends the worker before MadeOffThread and the action are read here, so they need no
	// lock.
	Worker.join();
	EXPECT_FALSE(MadeOffThread->IsRegisteredWithGameInstance()) << "the game instance's registry is the game thread's";
	EXPECT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 0);
	EXPECT_FALSE(Action->IsComplete());
	EXPECT_TRUE(Recorder->Completions.IsEmpty());

	// The refused call must not count as the activation: if it did, this one would be ignored like
	// any second Activate.
	Action->Activate();
	EXPECT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 1);
	ASSERT_TRUE(PumpUntil([&] { return Action->IsComplete(); }));
	ASSERT_EQ(Recorder->Completions.Num(), 1);
	EXPECT_TRUE(Recorder->Completions[0].bSuccess) << *Recorder->Completions[0].Result.Error;
}

TEST_F(HSAsyncActionTest, StartCollisionJobHandsBackAnActiveAction)
{
	UDynamicMeshComponent* Cube = MakeCubeComponent();
	// StartCollisionJob activates the action itself, so a request that fails at once has completed
	// before the caller holds the pointer. Such a caller has to look at IsComplete and GetResult,
	// as binding to the event is then too late.
	UHSGenerateCollisionAsyncAction* Failed = UHSRuntimeCollisionLibrary::StartCollisionJob(World, nullptr, CleaveSettings());
	EXPECT_TRUE(Failed->IsComplete());
	EXPECT_EQ(Failed->GetResult().Error, FString(TEXT("A valid collision target is required.")));

	UHSGenerateCollisionAsyncAction* Queued = UHSRuntimeCollisionLibrary::StartCollisionJob(World, Cube, CleaveSettings());
	EXPECT_FALSE(Queued->IsComplete());
	UEventRecorder* Recorder = MakeRecorder();
	Recorder->Watch(Queued); // bound after the call: still in time
	ASSERT_TRUE(PumpUntil([&] { return Queued->IsComplete(); }));
	ASSERT_EQ(Recorder->Completions.Num(), 1);
	EXPECT_TRUE(Recorder->Completions[0].bSuccess);
}
}
