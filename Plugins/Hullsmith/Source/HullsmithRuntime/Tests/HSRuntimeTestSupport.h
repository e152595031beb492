// Test support for the run-time service: a game with a world, targets built in code, a recorder of the
// action's events, and the engine's exit steps at the end of the test program.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "Components/DynamicMeshComponent.h"
#include "CoreGlobals.h"
#include "CoreUObject.h"
#include "Engine/GameInstance.h"
#include "Engine/World.h"
#include "HSGenerateCollisionAsyncAction.h"
#include "HSRuntimeJobQueue.h"
#include "HSRuntimeSettings.h"
#include "HSTypes.h"
#include "PhysicsEngine/BodySetup.h"

namespace HSRuntimeTest
{
// The half side of the test cube, in cm.
constexpr double CubeHalf = 10.0;

// Records the events of the actions bound to it, in the order they arrive (a sequence number shared by every
// recorder tells the order across actions).
class UEventRecorder : public UObject
{
public:
	struct FEvent
	{
		bool bSuccess = false;
		FHSCollisionResult Result;
		float Fraction = 0.0f;
		FString Stage;
		bool bOnGameThread = false;
		int32 Sequence = 0;
	};

	TArray<FEvent> Progress;
	TArray<FEvent> Completions;
	// Runs inside the completion handler, after the event is recorded.
	TFunction<void()> AfterComplete;

	void HandleProgress(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage)
	{
		Progress.Add(MakeEvent(bSuccess, Result, Fraction, Stage));
	}
	void HandleComplete(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage)
	{
		Completions.Add(MakeEvent(bSuccess, Result, Fraction, Stage));
		if (AfterComplete)
			AfterComplete();
	}

	// Binds both events of Action. A kept action lives as long as the recorder (a completed action is
	// otherwise collected at the end of its frame); an action not kept lives only as the engine keeps it.
	void Watch(UHSGenerateCollisionAsyncAction* Action, bool bKeepAlive = true)
	{
		Action->OnProgress.AddDynamic(this, &UEventRecorder::HandleProgress);
		Action->OnComplete.AddDynamic(this, &UEventRecorder::HandleComplete);
		if (bKeepAlive)
			Kept.Add(Action);
	}

	void AddReferencedObjects(FReferenceCollector& Collector) override
	{
		UObject::AddReferencedObjects(Collector);
		Collector.AddReferencedObjects(Kept);
	}

	static int32 NextSequence()
	{
		static std::atomic<int32> Counter{0};
		return ++Counter;
	}

private:
	TArray<UHSGenerateCollisionAsyncAction*> Kept;

	FEvent MakeEvent(bool bSuccess, const FHSCollisionResult& Result, float Fraction, const FString& Stage)
	{
		return FEvent{bSuccess, Result, Fraction, Stage, IsInGameThread(), NextSequence()};
	}
};

// A closed cube of 12 triangles centred on the origin, as the engine's dynamic mesh winds it.
void AppendCube(UE::Geometry::FDynamicMesh3& Mesh, double Half);
// A closed torus (ring radius Major, tube radius Minor) of Rings x Sides quads: a non-convex solid that keeps
// a decomposition busy.
void AppendTorus(UE::Geometry::FDynamicMesh3& Mesh, double Major, double Minor, int32 Rings, int32 Sides);

// A request with the Cleave backend (in every build), at most MaxHulls pieces and no deadline.
FHSRuntimeSettings MakeCleaveSettings(int32 MaxHulls);
// Settings that make the Cleave backend work on a torus for far longer than any test waits.
FHSRuntimeSettings MakeLongRunningSettings();

// A game instance with its game world and a running job queue; everything is taken down after the test.
class FGameFixture : public ::testing::Test
{
protected:
	UGameInstance* GameInstance = nullptr;
	UWorld* World = nullptr;

	void SetUp() override;
	void TearDown() override;

	// A registered Dynamic Mesh Component in the world holding the test cube (or a torus).
	UDynamicMeshComponent* MakeCubeComponent();
	UDynamicMeshComponent* MakeTorusComponent(int32 Rings = 48, int32 Sides = 24);
	// Gives Component one sphere of simple collision, cooked: the "previous collision" a failed or cancelled
	// request must leave.
	static void GivePreviousCollision(UDynamicMeshComponent* Component);
	static bool HasOnlyPreviousCollision(UDynamicMeshComponent* Component);
	// A rooted recorder, released after the test.
	UEventRecorder* MakeRecorder();

	// Frames until Done holds or Seconds of real time have passed.
	bool PumpUntil(TFunction<bool()> Done, double Seconds = 20.0);
	// Waits without pumping until every queued task has finished.
	static bool WaitForTasks(double Seconds = 20.0);

private:
	TArray<UPrimitiveComponent*> Registered;
	TArray<UObject*> Rooted;
};
}
