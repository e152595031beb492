// The run-time service's cost on the game thread. BM_FrameWhile32Requests: 32 asynchronous requests (the
// run-time defaults, on tori) run to the end while frames are pumped; counters give the longest and the mean
// time of the core ticker's tick (the queue's work: progress, results, applying and cooking), the longest
// tick of a frame in which nothing completed (the queue's own bookkeeping and progress events), and the
// longest whole frame with its collection. BM_CancelToCompletion: a long request is cancelled once its worker is busy;
// the time is from Cancel to the completion event, frames pumped back to back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "Components/DynamicMeshComponent.h"
#include "Containers/Ticker.h"
#include "CoreUObject.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "HSGenerateCollisionAsyncAction.h"
#include "HSRuntimeJobQueue.h"

namespace
{
class UCompletionClock : public UObject
{
public:
	double CompletedAt = 0.0;
	int32 Completions = 0;
	int32 Successes = 0;
	int32 ProgressEvents = 0;
	TArray<UHSGenerateCollisionAsyncAction*> Held;

	void HandleProgress(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage) { ++ProgressEvents; }
	void HandleComplete(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage)
	{
		CompletedAt = FPlatformTime::Seconds();
		++Completions;
		Successes += bSuccess ? 1 : 0;
	}
	void Watch(UHSGenerateCollisionAsyncAction* Action)
	{
		Action->OnProgress.AddDynamic(this, &UCompletionClock::HandleProgress);
		Action->OnComplete.AddDynamic(this, &UCompletionClock::HandleComplete);
		Held.Add(Action);
	}
	void AddReferencedObjects(FReferenceCollector& Collector) override
	{
		UObject::AddReferencedObjects(Collector);
		Collector.AddReferencedObjects(Held);
	}
};

// A torus (ring radius 40, tube 12), in the engine's winding.
UDynamicMeshComponent* MakeTorus(UWorld* World, int32 Rings, int32 Sides, const FVector& Location)
{
	UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(World);
	Component->GetDynamicMesh()->EditMesh([&](UE::Geometry::FDynamicMesh3& Mesh) {
		const double TwoPi = 6.283185307179586;
		for (int32 Ring = 0; Ring < Rings; ++Ring)
			for (int32 Side = 0; Side < Sides; ++Side)
			{
				const double U = TwoPi * Ring / Rings, V = TwoPi * Side / Sides, Radius = 40.0 + 12.0 * std::cos(V);
				Mesh.AppendVertex(FVector(Radius * std::cos(U), Radius * std::sin(U), 12.0 * std::sin(V)));
			}
		auto Index = [&](int32 Ring, int32 Side) { return (Ring % Rings) * Sides + (Side % Sides); };
		for (int32 Ring = 0; Ring < Rings; ++Ring)
			for (int32 Side = 0; Side < Sides; ++Side)
			{
				Mesh.AppendTriangle(Index(Ring, Side), Index(Ring + 1, Side + 1), Index(Ring + 1, Side));
				Mesh.AppendTriangle(Index(Ring, Side), Index(Ring, Side + 1), Index(Ring + 1, Side + 1));
			}
	});
	Component->SetWorldLocation(Location);
	Component->RegisterComponent();
	return Component;
}

struct FGame
{
	UGameInstance* GameInstance = NewObject<UGameInstance>();
	UWorld* World = nullptr;
	UCompletionClock* Clock = NewObject<UCompletionClock>();

	FGame()
	{
		GameInstance->AddToRoot();
		Clock->AddToRoot();
		World = GameInstance->StartGameWorld();
		FHSRuntimeJobQueue::Start();
	}
	~FGame()
	{
		FHSRuntimeJobQueue::Shutdown();
		Clock->RemoveFromRoot();
		World->DestroyWorld(false);
		GameInstance->RemoveFromRoot();
		CollectGarbage();
	}
	// One frame as the loop runs it for the service: the core ticker, then the collection. Returns the
	// ticker's share in seconds; Total gets the whole frame.
	double Frame(double& Total)
	{
		const double Start = FPlatformTime::Seconds();
		double Ticked = 0.0;
		{
			FGCDeferScope NoCollection;
			FTSTicker::GetCoreTicker().Tick(1.0f / 60.0f);
			Ticked = FPlatformTime::Seconds() - Start;
		}
		CollectGarbage();
		Total = FPlatformTime::Seconds() - Start;
		return Ticked;
	}
};

void BM_FrameWhile32Requests(benchmark::State& State)
{
	double LongestTick = 0.0, LongestFrame = 0.0, TickSum = 0.0, RequestSeconds = 0.0, LongestQuietTick = 0.0;
	int64 Frames = 0, Successes = 0, ProgressEvents = 0;
	for (auto _ : State)
	{
		FGame Game;
		TArray<UDynamicMeshComponent*> Targets;
		for (int32 Index = 0; Index < 32; ++Index)
			Targets.Add(MakeTorus(Game.World, 48, 24, FVector(200.0 * Index, 0, 0)));
		const double Start = FPlatformTime::Seconds();
		for (UDynamicMeshComponent* Target : Targets)
		{
			UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(Game.World, Target, FHSRuntimeSettings());
			Game.Clock->Watch(Action);
			Action->Activate();
		}
		while (Game.Clock->Completions < Targets.Num())
		{
			double Total = 0.0;
			const int32 CompletedBefore = Game.Clock->Completions;
			const double Ticked = Game.Frame(Total);
			LongestTick = std::max(LongestTick, Ticked);
			// A frame without completions: progress and bookkeeping only, no applying or cooking.
			if (Game.Clock->Completions == CompletedBefore)
				LongestQuietTick = std::max(LongestQuietTick, Ticked);
			LongestFrame = std::max(LongestFrame, Total);
			TickSum += Ticked;
			++Frames;
			FPlatformProcess::Sleep(1.0f / 120.0f);
		}
		RequestSeconds += FPlatformTime::Seconds() - Start;
		Successes += Game.Clock->Successes;
		ProgressEvents += Game.Clock->ProgressEvents;
		for (UDynamicMeshComponent* Target : Targets)
			Target->UnregisterComponent();
	}
	State.counters["longest_tick_ms"] = LongestTick * 1e3;
	State.counters["longest_tick_without_completion_ms"] = LongestQuietTick * 1e3;
	State.counters["mean_tick_ms"] = Frames ? TickSum / Frames * 1e3 : 0.0;
	State.counters["longest_frame_ms"] = LongestFrame * 1e3;
	State.counters["frames"] = static_cast<double>(Frames) / State.iterations();
	State.counters["all_done_s"] = RequestSeconds / State.iterations();
	State.counters["successes"] = static_cast<double>(Successes) / State.iterations();
	State.counters["progress_events"] = static_cast<double>(ProgressEvents) / State.iterations();
}
BENCHMARK(BM_FrameWhile32Requests)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CancelToCompletion(benchmark::State& State)
{
	FGame Game;
	UDynamicMeshComponent* Target = MakeTorus(Game.World, 64, 32, FVector(0, 0, 0));
	FHSRuntimeSettings Settings;
	// Far more work than the measurement waits for.
	Settings.Decomposition.BackendName = FName(TEXT("Cleave"));
	Settings.Decomposition.MaxHulls = 1024;
	Settings.Decomposition.Threshold = 0.0001;
	Settings.Decomposition.SampleResolution = 1000000;
	Settings.Decomposition.SearchIterations = 10000;
	Settings.Decomposition.SearchDepth = 10;
	Settings.TimeBudgetSeconds = 0.0;
	double Worst = 0.0;
	for (auto _ : State)
	{
		UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(Game.World, Target, Settings);
		Game.Clock->Watch(Action);
		const int32 Before = Game.Clock->Completions;
		Action->Activate();
		const double Busy = FPlatformTime::Seconds() + 0.2;
		double Total = 0.0;
		while (FPlatformTime::Seconds() < Busy)
			Game.Frame(Total);
		const double Cancelled = FPlatformTime::Seconds();
		Action->Cancel();
		while (Game.Clock->Completions == Before)
			Game.Frame(Total);
		const double Delay = Game.Clock->CompletedAt - Cancelled;
		Worst = std::max(Worst, Delay);
		State.SetIterationTime(Delay);
	}
	State.counters["worst_ms"] = Worst * 1e3;
	Target->UnregisterComponent();
}
BENCHMARK(BM_CancelToCompletion)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
