// What a frame costs the engine stand-in itself: the loop's frame (hooks empty, no pacing) with N ticking
// actors, and the end-of-frame collection over N live objects held by a rooted holder (nothing to destroy,
// so this is the tracing cost every frame pays). Items per second are objects or actors per second.
#include <benchmark/benchmark.h>

#include "CoreUObject.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "LaunchEngineLoop.h"

namespace
{
class ABenchActor : public AActor
{
public:
	ABenchActor() { PrimaryActorTick.bCanEverTick = true; }
	void Tick(float DeltaSeconds) override { ++Ticks; }
	int64 Ticks = 0;
};

class UHolder : public UObject
{
public:
	TArray<UObject*> Held;
	void AddReferencedObjects(FReferenceCollector& Collector) override
	{
		UObject::AddReferencedObjects(Collector);
		Collector.AddReferencedObjects(Held);
	}
};

void BM_FrameWithActors(benchmark::State& State)
{
	FEngineLoop Loop;
	Loop.bPaceToRealTime = false;
	const char* Args[] = {"frame_bench"};
	Loop.PreInit(1, Args);
	Loop.Init();
	for (int64 Index = 0; Index < State.range(0); ++Index)
		Loop.GetWorld()->SpawnActor<ABenchActor>();
	for (auto _ : State)
		Loop.Tick();
	State.SetItemsProcessed(State.iterations() * State.range(0));
	Loop.Exit();
}
BENCHMARK(BM_FrameWithActors)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_CollectionOverLiveObjects(benchmark::State& State)
{
	UHolder* Holder = NewObject<UHolder>();
	Holder->AddToRoot();
	for (int64 Index = 0; Index < State.range(0); ++Index)
		Holder->Held.Add(NewObject<UHolder>());
	for (auto _ : State)
		CollectGarbage();
	State.SetItemsProcessed(State.iterations() * State.range(0));
	Holder->RemoveFromRoot();
	CollectGarbage();
}
BENCHMARK(BM_CollectionOverLiveObjects)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
