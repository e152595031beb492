// The job queue, driven frame by frame: delivery order, exit requests, collected actions, the progress
// throttle, shut-down and the module's life cycle.
#include "FramePump.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "HSRuntimeTestSupport.h"
#include "HullsmithRuntimeModule.h"
#include "Misc/CoreDelegates.h"
#include "Modules/ModuleManager.h"

using namespace HSRuntimeTest;

namespace
{
// Steps the static job queue by hand, keeping apart the moment a worker finishes and the tick that
// delivers its result. WaitForTasks leaves results finished but undelivered, and a single
// PumpFrame then shows what one tick does with them. StartWatched binds the recorder before it
// activates, because a refused request completes inside Activate. Two endings recur: an action
// pending when the queue stops is completed without an event, while one started afterwards gets a
// failure event. The queue and the exit request outlive a single test body, so code that stops or
// sets them must mind what runs next.
class HSRuntimeJobQueueTest : public FGameFixture
{
protected:
	static FHSRuntimeSettings QuickSettings() { return MakeCleaveSettings(2); }

	// Context decides whether the game instance holds the action, and bKeepAlive is passed on to
	// the recorder. With a null Context and false for bKeepAlive, nothing protects the action from
	// garbage collection.
	UHSGenerateCollisionAsyncAction* StartWatched(UObject* Target, const FHSRuntimeSettings& Settings, UEventRecorder* Recorder, UObject* Context, bool bKeepAlive = true)
	{
		UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(Context, Target, Settings);
		Recorder->Watch(Action, bKeepAlive);
		Action->Activate();
		return Action;
	}
};

TEST_F(HSRuntimeJobQueueTest, JobsFinishedBeforeOneTickAreAllDeliveredInItTheLaterFirst)
{
	UEventRecorder* First = MakeRecorder();
	UEventRecorder* Second = MakeRecorder();
	UHSGenerateCollisionAsyncAction* A = StartWatched(MakeCubeComponent(), QuickSettings(), First, World);
	UHSGenerateCollisionAsyncAction* B = StartWatched(MakeCubeComponent(), QuickSettings(), Second, World);
	ASSERT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 2);
	// Both results have to be ready before the one tick below; otherwise they could arrive on
	// different frames and the order would prove nothing.
	ASSERT_TRUE(WaitForTasks());

	FFramePump::PumpFrame(World);
	EXPECT_TRUE(A->IsComplete());
	EXPECT_TRUE(B->IsComplete());
	EXPECT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 0);
	ASSERT_EQ(First->Completions.Num(), 1);
	ASSERT_EQ(Second->Completions.Num(), 1);
	// A was started before B, yet B completes first. Callers cannot count on completions arriving
	// in the order of their requests.
	EXPECT_LT(Second->Completions[0].Sequence, First->Completions[0].Sequence);
	// Each got only its newest progress of that tick, before its completion.
	ASSERT_EQ(First->Progress.Num(), 1);
	ASSERT_EQ(Second->Progress.Num(), 1);
	EXPECT_EQ(First->Progress[0].Fraction, 1.0f);
	EXPECT_LT(First->Progress[0].Sequence, First->Completions[0].Sequence);
	EXPECT_LT(Second->Progress[0].Sequence, Second->Completions[0].Sequence);
}

TEST_F(HSRuntimeJobQueueTest, AHandlerThatAsksToExitStopsTheRestOfThatTick)
{
	UEventRecorder* First = MakeRecorder();
	UEventRecorder* Second = MakeRecorder();
	UHSGenerateCollisionAsyncAction* A = StartWatched(MakeCubeComponent(), QuickSettings(), First, World);
	UHSGenerateCollisionAsyncAction* B = StartWatched(MakeCubeComponent(), QuickSettings(), Second, World);
	// The hook sits on the second recorder because the later job is delivered first. The exit
	// request therefore comes while the first job's events are still waiting.
	Second->AfterComplete = [] { RequestEngineExit(TEXT("test")); };
	ASSERT_TRUE(WaitForTasks());

	FFramePump::PumpFrame(World);
	EXPECT_EQ(Second->Completions.Num(), 1);
	// The request to exit does not undo what was already delivered: B keeps its success.
	EXPECT_TRUE(B->WasSuccessful());
	EXPECT_TRUE(First->Completions.IsEmpty());
	EXPECT_TRUE(First->Progress.IsEmpty()) << "the exit request stops delivery before the next event";
	// Its result was already taken from its job: it completes now, as at shut-down, without an event.
	EXPECT_TRUE(A->IsComplete());
	EXPECT_FALSE(A->WasSuccessful());
	EXPECT_FALSE(A->IsRegisteredWithGameInstance());
	// The bindings are dropped too, so no listener can be called through this action later.
	EXPECT_EQ(A->OnComplete.Num(), 0);

	// The next tick sees the request and shuts the queue down.
	FFramePump::PumpFrame(World);
	EXPECT_FALSE(FHSRuntimeJobQueue::IsRunning());
	EXPECT_TRUE(First->Completions.IsEmpty());
	EXPECT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 0);

	// And refuses new work without launching anything.
	UEventRecorder* Late = MakeRecorder();
	StartWatched(MakeCubeComponent(), QuickSettings(), Late, World);
	ASSERT_EQ(Late->Completions.Num(), 1);
	EXPECT_EQ(Late->Completions[0].Result.Error, FString(TEXT("Runtime collision service is shutting down.")));
}

TEST_F(HSRuntimeJobQueueTest, AnExitRequestSeenByTheTickOrByEnqueueStopsTheQueueWithoutEvents)
{
	for (const bool bSeenByEnqueue : {false, true})
	{
		SCOPED_TRACE(bSeenByEnqueue ? "seen by Enqueue" : "seen by the tick");
		// The pass before this one left the queue stopped, so it has to be started again here.
		FHSRuntimeJobQueue::Start();
		UEventRecorder* Recorder = MakeRecorder();
		UHSGenerateCollisionAsyncAction* Finished = StartWatched(MakeCubeComponent(), QuickSettings(), Recorder, World);
		// The result is finished before the exit is requested, so there is a ready success for the
		// queue to discard. Without the wait, the job might only be cancelled in mid-work.
		ASSERT_TRUE(WaitForTasks());
		RequestEngineExit(TEXT("test"));
		UEventRecorder* Late = MakeRecorder();
		if (bSeenByEnqueue)
		{
			// Activate itself notices the exit request here, with no frame pumped. The new action
			// is told of the refusal through its event, whereas the one already queued is
			// completed silently.
			StartWatched(MakeCubeComponent(), QuickSettings(), Late, World);
			ASSERT_EQ(Late->Completions.Num(), 1);
			EXPECT_EQ(Late->Completions[0].Result.Error, FString(TEXT("Runtime collision service is shutting down.")));
		}
		else
		{
			FFramePump::PumpFrame(World);
		}
		EXPECT_FALSE(FHSRuntimeJobQueue::IsRunning());
		EXPECT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 0);
		EXPECT_TRUE(Finished->IsComplete()) << "the finished result is discarded, the action completed";
		EXPECT_FALSE(Finished->WasSuccessful());
		EXPECT_TRUE(Recorder->Completions.IsEmpty());
		EXPECT_TRUE(Recorder->Progress.IsEmpty());
		// The exit request stays set until it is reset. Left in place, it would stop the queue in
		// the next pass as well.
		ResetEngineExitRequestForTesting();
	}
}

TEST_F(HSRuntimeJobQueueTest, AnActionCollectedWhileQueuedCancelsItsWorkAndFiresNothing)
{
	// This torus gets no previous collision, so the count of 0 at the end shows that the abandoned
	// request applied nothing.
	UDynamicMeshComponent* Torus = MakeTorusComponent();
	UEventRecorder* Recorder = MakeRecorder();
	// No world context: unregistered, so nothing keeps it alive.
	TWeakObjectPtr<UHSGenerateCollisionAsyncAction> Action = StartWatched(Torus, MakeLongRunningSettings(), Recorder, nullptr, false);
	// The job is queued, but that does not keep the action alive: the weak pointer is expected to
	// be empty after one frame.
	ASSERT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 1);

	FFramePump::PumpFrame(World);
	EXPECT_FALSE(Action.IsValid()) << "collected between frames";
	// The frame just pumped may have delivered progress before the collection, so the count is
	// remembered and not assumed to be 0.
	const int32 ProgressBeforeCollection = Recorder->Progress.Num();
	// Its BeginDestroy cancelled the token: the long request ends within a few frames.
	ASSERT_TRUE(PumpUntil([] { return FHSRuntimeJobQueue::GetNumJobs() == 0; }, 30.0));
	EXPECT_EQ(Recorder->Progress.Num(), ProgressBeforeCollection);
	EXPECT_TRUE(Recorder->Completions.IsEmpty());
	EXPECT_EQ(Torus->GetSimpleCollisionShapes().GetElementCount(), 0);
}

TEST_F(HSRuntimeJobQueueTest, ThrottleKeepsOneReportPerTenthOfASecondAndAlwaysTheLast)
{
	// PublishProgress works on the two structs it is given, so the throttle can be tested with
	// local ones and the test clock, without a worker.
	FHSRuntimeJobProgress Progress;
	FHSRuntimeProgressThrottle Throttle;
	FPlatformTime::SetTestSeconds(1.0); // the clock's earliest reading: the first report passes all the same
	FHSRuntimeJobQueue::PublishProgress(Progress, Throttle, 0.10, TEXT("A"));
	FPlatformTime::AdvanceTestSeconds(0.02);
	FHSRuntimeJobQueue::PublishProgress(Progress, Throttle, 0.12, TEXT("B"));
	FPlatformTime::AdvanceTestSeconds(0.03);
	FHSRuntimeJobQueue::PublishProgress(Progress, Throttle, 0.15, TEXT("C"));
	// A was accepted at 1.00 s. B at 1.02 s and C at 1.05 s fall within a tenth of a second of it
	// and are dropped whole, so the fraction and the stage are both still A's.
	EXPECT_EQ(Progress.Revision, 1u);
	EXPECT_EQ(Progress.Fraction, 0.10);
	EXPECT_EQ(Progress.Stage, FString(TEXT("A")));

	// Still at 1.05 s, too early for an ordinary report; the fraction of 1 is what lets it pass.
	FHSRuntimeJobQueue::PublishProgress(Progress, Throttle, 1.0, TEXT("Collision ready"));
	EXPECT_EQ(Progress.Revision, 2u) << "a report of 1 always passes";
	EXPECT_EQ(Progress.Fraction, 1.0);

	// The interval counts from the last accepted report (the one of fraction 1 included).
	FPlatformTime::AdvanceTestSeconds(0.099);
	FHSRuntimeJobQueue::PublishProgress(Progress, Throttle, 0.3, TEXT("D"));
	EXPECT_EQ(Progress.Revision, 2u);
	FPlatformTime::AdvanceTestSeconds(0.002);
	FHSRuntimeJobQueue::PublishProgress(Progress, Throttle, 0.4, TEXT("E"));
	EXPECT_EQ(Progress.Revision, 3u);
	EXPECT_EQ(Progress.Stage, FString(TEXT("E")));
}

TEST_F(HSRuntimeJobQueueTest, ShutdownWithALongRequestReturnsPromptlyAndFiresNothing)
{
	UEventRecorder* Recorder = MakeRecorder();
	UHSGenerateCollisionAsyncAction* Action = StartWatched(MakeTorusComponent(), MakeLongRunningSettings(), Recorder, World);
	FFramePump::PumpFrame(World);
	FPlatformProcess::Sleep(0.05f); // the worker is inside the decomposition now
	ASSERT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 1);

	// Shutdown waits for the running worker, so the time measured is how long the worker takes to
	// notice the cancel. A worker that ignored it would hold up the whole shut-down.
	const double Start = FPlatformTime::Seconds();
	FHSRuntimeJobQueue::Shutdown();
	const double Seconds = FPlatformTime::Seconds() - Start;
	EXPECT_LT(Seconds, 5.0) << "the cancelled worker stops at its next poll";
	EXPECT_FALSE(FHSRuntimeJobQueue::IsRunning());
	EXPECT_EQ(FHSRuntimeJobQueue::GetNumJobs(), 0);
	EXPECT_TRUE(Action->IsComplete());
	EXPECT_FALSE(Action->WasSuccessful());
	EXPECT_TRUE(Recorder->Completions.IsEmpty());
	EXPECT_EQ(Action->OnComplete.Num(), 0);
	EXPECT_FALSE(Action->IsRegisteredWithGameInstance());
	// Progress may have been delivered by the frame pumped before the shut-down, so the check is
	// that the count stops growing, not that it is 0.
	const int32 ProgressEvents = Recorder->Progress.Num();

	FHSRuntimeJobQueue::Shutdown(); // nothing left to do
	FFramePump::PumpFrame(World);
	EXPECT_EQ(Recorder->Progress.Num(), ProgressEvents);
	EXPECT_TRUE(Recorder->Completions.IsEmpty());

	// Unlike the action that was pending at the shut-down, a request made afterwards does get its
	// completion event, so its caller is not left waiting.
	UEventRecorder* Late = MakeRecorder();
	StartWatched(MakeCubeComponent(), QuickSettings(), Late, World);
	ASSERT_EQ(Late->Completions.Num(), 1);
	EXPECT_EQ(Late->Completions[0].Stage, FString(TEXT("Failed")));
	EXPECT_EQ(Late->Completions[0].Result.Error, FString(TEXT("Runtime collision service is shutting down.")));
}

TEST_F(HSRuntimeJobQueueTest, TheModuleStartsTheQueueAndThePreExitEventStopsIt)
{
	// Stopped first, so that the queue found running below must have been started by loading the
	// module.
	FHSRuntimeJobQueue::Shutdown();
	FModuleManager& Modules = FModuleManager::Get();
	ASSERT_TRUE(Modules.IsModuleRegistered(FName(TEXT("HullsmithRuntime"))));
	IModuleInterface* Module = Modules.LoadModule(FName(TEXT("HullsmithRuntime")));
	ASSERT_NE(Module, nullptr);
	EXPECT_FALSE(Module->SupportsDynamicReloading());
	EXPECT_TRUE(Module->SupportsAutomaticShutdown());
	EXPECT_FALSE(Module->IsGameModule());
	EXPECT_TRUE(FHSRuntimeJobQueue::IsRunning());

	UEventRecorder* Recorder = MakeRecorder();
	UHSGenerateCollisionAsyncAction* Action = StartWatched(MakeTorusComponent(), MakeLongRunningSettings(), Recorder, World);
	// The module is still loaded at this point: the pre-exit event alone has to stop the queue and
	// complete the pending action.
	FCoreDelegates::OnPreExit.Broadcast();
	EXPECT_FALSE(FHSRuntimeJobQueue::IsRunning());
	EXPECT_TRUE(Action->IsComplete());
	EXPECT_TRUE(Recorder->Completions.IsEmpty());
	// This counts every ticker on the core ticker, so one registered by other code in this process
	// would fail the check too.
	EXPECT_EQ(FTSTicker::GetCoreTicker().GetNumTickers(), 0) << "the queue took its ticker away";

	// Unloading shuts the module down after the queue has already stopped, so a second stop has to
	// be harmless.
	EXPECT_TRUE(Modules.UnloadModule(FName(TEXT("HullsmithRuntime")), true));
	EXPECT_FALSE(FHSRuntimeJobQueue::IsRunning());
	FHSRuntimeJobQueue::Start(); // for the fixture's tear-down
}
}

namespace
{
// A suite of its own for the case that ends a process: the exit happens in a child, and this
// process only examines how the child ended.
class HSRuntimeJobQueueExitTest : public FGameFixture
{
};

TEST_F(HSRuntimeJobQueueExitTest, AProcessThatEndsWithoutShutdownStillStopsItsTasksFirst)
{
	// In the threadsafe style GoogleTest runs the test binary anew for the child, up to this
	// statement. A plain fork would copy only the calling thread, and the queue needs its worker
	// threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const double Start = FPlatformTime::Seconds();
	// The child calls std::exit without stopping the queue, so the clean-up at exit has to end the
	// running task. Code 3 means that the job was still pending at that moment; 4 would mean that
	// it had already gone and the test had shown nothing. The empty pattern accepts whatever the
	// child writes to its error output.
	EXPECT_EXIT(
		{
			UHSGenerateCollisionAsyncAction* Action =
				UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(World, MakeTorusComponent(), MakeLongRunningSettings());
			Action->Activate();
			FPlatformProcess::Sleep(0.05f);
			std::exit(FHSRuntimeJobQueue::GetNumJobs() == 1 ? 3 : 4);
		},
		::testing::ExitedWithCode(3), "");
	// The time includes starting the child and setting up its fixture, hence a wider limit than in
	// the shut-down test above.
	EXPECT_LT(FPlatformTime::Seconds() - Start, 20.0) << "the request at exit was cancelled, not run to its end";
}
}
