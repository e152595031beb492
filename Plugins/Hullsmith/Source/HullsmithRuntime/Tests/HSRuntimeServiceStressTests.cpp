// Many asynchronous requests at once, with random cancels, budgets and collections, driven frame by frame:
// every request completes at most once (exactly once while something keeps it), every completion is a full
// result or the standard cancelled one, and nothing is left behind. Run under ThreadSanitizer as well.
#include <random>

#include "FramePump.h"
#include "HAL/PlatformProcess.h"
#include "HSBackendRegistry.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeTestSupport.h"

using namespace HSRuntimeTest;

namespace
{
class HSRuntimeServiceStressTest : public FGameFixture
{
};

enum class ELifetime
{
	// Held by the game instance until it completes.
	Registered,
	// Nothing holds it: it is collected at the end of its first frame.
	Unheld,
	// Registered, then marked as garbage at a random frame.
	MarkedAsGarbage,
};

struct FRequest
{
	TWeakObjectPtr<UHSGenerateCollisionAsyncAction> Action;
	UEventRecorder* Recorder = nullptr;
	ELifetime Lifetime = ELifetime::Registered;
	bool bCancelled = false;
	bool bBudgetExpires = false;
	// Frames after activation at which it is cancelled or marked (-1: never).
	int32 CancelFrame = -1;
	int32 GarbageFrame = -1;
	int32 StartFrame = 0;
};

TEST_F(HSRuntimeServiceStressTest, AThousandRequestsWithRandomCancelsBudgetsAndCollections)
{
	constexpr int32 NumRequests = 1000;
	constexpr int32 StartedPerFrame = 25;
	const FString CancelledText = TEXT("Collision generation was cancelled or exceeded its time budget.");

	TArray<UDynamicMeshComponent*> Targets;
	for (int32 Index = 0; Index < 8; ++Index)
	{
		// With collision already: a request that succeeds replaces it, one for one.
		Targets.Add(MakeCubeComponent());
		GivePreviousCollision(Targets.Last());
	}
	// The quickest backend on a cube; only the service is under test here.
	const FName Backend = FHSBackendRegistry::Get().FindBackend(FName(TEXT("Primitives"))) ? FName(TEXT("Primitives")) : FName(TEXT("Cleave"));
	TArray<FRequest> Requests;
	Requests.SetNum(NumRequests);
	for (FRequest& Request : Requests)
		Request.Recorder = MakeRecorder();
	CollectGarbage();
	const int32 LiveObjectsBefore = GetNumLiveObjects();

	std::mt19937 Random(20261226);
	auto Chance = [&](int32 Percent) { return std::uniform_int_distribution<int32>(0, 99)(Random) < Percent; };
	int32 Frame = 0;
	int32 Started = 0;
	while (Started < NumRequests || FHSRuntimeJobQueue::GetNumJobs() > 0)
	{
		ASSERT_LT(Frame, 20000) << "the requests never drained";
		for (int32 Count = 0; Count < StartedPerFrame && Started < NumRequests; ++Count, ++Started)
		{
			FRequest& Request = Requests[Started];
			FHSRuntimeSettings Settings;
			Settings.Decomposition.BackendName = Backend;
			Settings.Decomposition.MaxHulls = 2;
			const int32 Budget = std::uniform_int_distribution<int32>(0, 2)(Random);
			Settings.TimeBudgetSeconds = Budget == 0 ? 0.0 : (Budget == 1 ? 1e-12 : 30.0);
			Request.bBudgetExpires = Budget == 1;
			const int32 Lifetime = std::uniform_int_distribution<int32>(0, 9)(Random);
			Request.Lifetime = Lifetime < 6 ? ELifetime::Registered : (Lifetime < 8 ? ELifetime::Unheld : ELifetime::MarkedAsGarbage);
			if (Chance(30))
				Request.CancelFrame = std::uniform_int_distribution<int32>(0, 3)(Random);
			if (Request.Lifetime == ELifetime::MarkedAsGarbage)
				Request.GarbageFrame = std::uniform_int_distribution<int32>(0, 3)(Random);
			Request.StartFrame = Frame;

			UObject* Context = Request.Lifetime == ELifetime::Unheld ? nullptr : static_cast<UObject*>(World);
			UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(Context, Targets[Started % Targets.Num()], Settings);
			Request.Recorder->Watch(Action, false);
			Request.Action = Action;
			Action->Activate();
		}
		for (int32 Index = 0; Index < Started; ++Index)
		{
			FRequest& Request = Requests[Index];
			UHSGenerateCollisionAsyncAction* Action = Request.Action.Get();
			if (!Action)
				continue;
			if (Request.CancelFrame == Frame - Request.StartFrame)
			{
				Action->Cancel();
				Request.bCancelled = true;
			}
			if (Request.GarbageFrame == Frame - Request.StartFrame)
				Action->MarkAsGarbage();
		}
		FFramePump::PumpFrame(World);
		FPlatformProcess::Sleep(0.0005f);
		++Frame;
	}

	int32 Successes = 0, Cancellations = 0;
	for (const FRequest& Request : Requests)
	{
		const UEventRecorder& Recorder = *Request.Recorder;
		ASSERT_LE(Recorder.Completions.Num(), 1);
		if (Request.Lifetime == ELifetime::Registered)
		{
			ASSERT_EQ(Recorder.Completions.Num(), 1) << "a request kept alive completes exactly once";
		}
		for (const UEventRecorder::FEvent& Event : Recorder.Progress)
			EXPECT_TRUE(Event.bOnGameThread);
		if (Recorder.Completions.IsEmpty())
			continue;
		const UEventRecorder::FEvent& Done = Recorder.Completions[0];
		EXPECT_TRUE(Done.bOnGameThread);
		EXPECT_EQ(Done.Fraction, 1.0f);
		if (Done.bSuccess)
		{
			++Successes;
			EXPECT_EQ(Done.Stage, FString(TEXT("Complete")));
			EXPECT_TRUE(Done.Result.Error.IsEmpty());
			EXPECT_FALSE(Done.Result.Shapes.IsEmpty());
			EXPECT_FALSE(Request.bBudgetExpires);
		}
		else
		{
			++Cancellations;
			EXPECT_EQ(Done.Stage, FString(TEXT("Cancelled")));
			EXPECT_TRUE(Done.Result.bCancelled);
			EXPECT_EQ(Done.Result.Error, CancelledText);
			EXPECT_TRUE(Done.Result.Shapes.IsEmpty());
			EXPECT_TRUE(Request.bCancelled || Request.bBudgetExpires) << "only a cancel or the budget stops a cube";
		}
		for (const UEventRecorder::FEvent& Event : Recorder.Progress)
			EXPECT_LT(Event.Sequence, Done.Sequence) << "no progress after the completion";
	}
	EXPECT_GT(Successes, 0);
	EXPECT_GT(Cancellations, 0);

	// Every action is gone: completed ones released themselves, the others were collected.
	FFramePump::PumpFrame(World);
	EXPECT_EQ(GameInstance->GetNumReferencedObjects(), 0);
	for (const FRequest& Request : Requests)
		EXPECT_FALSE(Request.Action.IsValid());
	EXPECT_EQ(GetNumLiveObjects(), LiveObjectsBefore);
}
}
