// The demonstration's costs. BM_PhysicsStep40Balls: one frame's physics step (four 1/240 s sub-steps) with 40
// balls resting in the bowl on its Smooth collision (counters: convex pieces, balls still caught).
// BM_GenerateQuality/<q>: one synchronous generation of fixed quality q (Draft, Smooth, Balanced, Precise) on
// the bowl, applied and cooked (counters: shapes, solve seconds as the result reports them).
#include <benchmark/benchmark.h>

#include <cmath>

#include "Components/DynamicMeshComponent.h"
#include "CoreUObject.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "HSDemoBowl.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeSettings.h"
#include "HSRuntimeSmokeDemo.h"
#include "PhysicsEngine/BodySetup.h"

namespace
{
// The component is created in World and registered first, then filled. The mesh is built in a
// local and moved in, so Mesh must not be read after SetMesh.
UDynamicMeshComponent* MakeBowl(UWorld* World)
{
	UDynamicMeshComponent* Bowl = NewObject<UDynamicMeshComponent>(World, FName(TEXT("RuntimeBowl")));
	Bowl->RegisterComponent();
	UE::Geometry::FDynamicMesh3 Mesh;
	HSDemoBowl::BuildBowlMesh(Mesh);
	Bowl->GetDynamicMesh()->SetMesh(MoveTemp(Mesh));
	return Bowl;
}

// Quality indexes the list of fixed qualities without a check, so callers must pass a valid
// position. The physics benchmark passes 1 and the generation benchmark 0 to 3.
FHSRuntimeSettings QualitySettings(int32 Quality)
{
	FHSRuntimeSettings Settings;
	Settings.Decomposition = AHSRuntimeSmokeDemo::MakeFixedQualities()[Quality].Settings;
	// The budget lies outside Decomposition, so copying the quality's settings above does not
	// overwrite it.
	Settings.TimeBudgetSeconds = 600;
	return Settings;
}

void BM_PhysicsStep40Balls(benchmark::State& State)
{
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("DemoBenchWorld")));
	World->BeginPlay();
	UDynamicMeshComponent* Bowl = MakeBowl(World);
	FHSCollisionResult Result;
	if (!UHSRuntimeCollisionLibrary::GenerateForDynamicMesh(Bowl, QualitySettings(1), Result))
	{
		State.SkipWithError("the Smooth generation failed");
		return;
	}
	UStaticMesh* Sphere = LoadObject<UStaticMesh>(nullptr, TEXT("/Engine/BasicShapes/Sphere.Sphere"));
	if (!Sphere)
	{
		State.SkipWithError("the engine's sphere is missing");
		return;
	}
	TArray<AStaticMeshActor*> Balls;
	for (int32 Index = 0; Index < 40; ++Index)
	{
		AStaticMeshActor* Ball = World->SpawnActor<AStaticMeshActor>();
		// The balls start on a widening spiral in four height layers, so they do not all fall on
		// one spot. Index 5 gives 12 rad, radius 32.5 and height 185; the last ball, index 39,
		// starts at radius 117.5.
		const double Angle = 2.4 * Index;
		const double Radius = 20.0 + 2.5 * Index;
		Ball->SetActorLocation(FVector(Radius * std::cos(Angle), Radius * std::sin(Angle), 150.0 + 35.0 * (Index % 4)));
		UStaticMeshComponent* Mesh = Ball->GetStaticMeshComponent();
		Mesh->SetStaticMesh(Sphere);
		Mesh->SetWorldScale3D(FVector(0.32));
		Mesh->SetCollisionProfileName(FName(TEXT("PhysicsActor")));
		Mesh->SetAngularDamping(1.5f);
		Mesh->SetSimulatePhysics(true);
		Balls.Add(Ball);
	}
	// These 360 untimed steps simulate six seconds, so the drop and most of the settling stay out
	// of the measurement.
	for (int32 Frame = 0; Frame < 60 * 6; ++Frame)
		World->StepPhysics(1.0f / 60.0f);
	// The world is not reset between iterations: each one continues from where the last step left
	// the balls.
	for (auto _ : State)
		World->StepPhysics(1.0f / 60.0f);
	int32 Caught = 0;
	for (AStaticMeshActor* Ball : Balls)
	{
		const FVector P = Ball->GetActorLocation();
		// Squared distances spare a square root. The upper height limit is below the lowest
		// starting height of 150, so a ball that never fell does not count as caught.
		Caught += (P.X * P.X + P.Y * P.Y < 158.0 * 158.0 && P.Z > -16 && P.Z < 148) ? 1 : 0;
	}
	// The counters must be read before the world that holds the bowl is destroyed.
	State.counters["pieces"] = double(Bowl->GetBodySetup()->AggGeom.ConvexElems.Num());
	State.counters["caught"] = double(Caught);
	World->DestroyWorld(false);
	CollectGarbage();
}
BENCHMARK(BM_PhysicsStep40Balls)->Unit(benchmark::kMicrosecond);

void BM_GenerateQuality(benchmark::State& State)
{
	const int32 Quality = int32(State.range(0));
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("DemoBenchWorld")));
	UDynamicMeshComponent* Bowl = MakeBowl(World);
	FHSCollisionResult Result;
	// Result is overwritten by each generation, so the counters below describe the last one.
	// SkipWithError does not leave the loop by itself, hence the break.
	for (auto _ : State)
		if (!UHSRuntimeCollisionLibrary::GenerateForDynamicMesh(Bowl, QualitySettings(Quality), Result))
		{
			State.SkipWithError("generation failed");
			break;
		}
	State.SetLabel(*AHSRuntimeSmokeDemo::MakeFixedQualities()[Quality].Label);
	State.counters["shapes"] = double(Result.Shapes.Num());
	State.counters["solve_s"] = Result.SolveSeconds;
	World->DestroyWorld(false);
	CollectGarbage();
}
// DenseRange includes both ends, giving qualities 0, 1, 2 and 3. With one iteration, the time
// shown is that of a single generation.
BENCHMARK(BM_GenerateQuality)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
