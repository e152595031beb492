// AActor: an object placed in a world that begins play, ticks every frame while it wants to, and is destroyed
// on request. Actors live inside their world (their outer); the world holds them until Destroy.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"

class UWorld;
class USceneComponent;
class UActorComponentList;

namespace EEndPlayReason
{
enum Type
{
	Destroyed,
	LevelTransition,
	EndPlayInEditor,
	RemovedFromWorld,
	Quit,
};
}

// How an actor ticks. Only these members of the engine's tick function exist.
struct FActorTickFunction
{
	bool bCanEverTick = false;
	bool bStartWithTickEnabled = true;
	// Seconds of game time between ticks; 0 = every frame.
	float TickInterval = 0.0f;
	bool IsTickFunctionEnabled() const { return bCanEverTick && bTickEnabled; }
	void SetTickFunctionEnable(bool bEnabled) { bTickEnabled = bEnabled; }

	bool bTickEnabled = true;
	float TimeSinceLastTick = 0.0f;
};

class AActor : public UObject
{
public:
	FActorTickFunction PrimaryActorTick;

	// Called once when play begins for the actor (at spawn when the world is already playing). Overrides
	// must call the base.
	virtual void BeginPlay();
	// Called once before the actor leaves play. Overrides must call the base.
	virtual void EndPlay(const EEndPlayReason::Type EndPlayReason);
	// Called every frame (or every TickInterval) of game time while ticking is enabled.
	virtual void Tick(float DeltaSeconds) {}

	// Takes the actor out of its world: EndPlay, then it is marked as garbage and goes at the next
	// collection. False when it was already being destroyed.
	bool Destroy();
	bool IsActorBeingDestroyed() const { return bActorIsBeingDestroyed; }
	bool HasActorBegunPlay() const { return bActorHasBegunPlay; }

	void SetActorTickEnabled(bool bEnabled) { PrimaryActorTick.SetTickFunctionEnable(bEnabled); }
	bool IsActorTickEnabled() const { return PrimaryActorTick.IsTickFunctionEnabled(); }

	// The world's tick step for this actor (interval, enable state), then Tick.
	void TickActor(float DeltaSeconds);
	// The world's begin-play step: runs BeginPlay once.
	void DispatchBeginPlay();

	// Components (ours, in place of the engine's construction scripts): the actor holds the components it
	// is given, unregisters them when it is destroyed, and places itself by its root.
	USceneComponent* GetRootComponent() const { return RootComponent; }
	void SetRootComponent(USceneComponent* NewRoot);
	void AddOwnedComponent(USceneComponent* Component);
	const TArray<USceneComponent*>& GetComponents() const { return OwnedComponents; }
	template <typename T>
	T* CreateComponent(FName Name)
	{
		T* Component = NewObject<T>(this, Name);
		AddOwnedComponent(Component);
		return Component;
	}
	// The root's place; the origin when there is no root.
	FVector GetActorLocation() const;
	FRotator GetActorRotation() const;
	void SetActorLocation(const FVector& NewLocation);
	void SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation);
	void SetActorScale3D(const FVector& NewScale);

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	USceneComponent* RootComponent = nullptr;
	TArray<USceneComponent*> OwnedComponents;

	bool bActorHasBegunPlay = false;
	bool bActorIsBeingDestroyed = false;
	bool bBeginPlayCalledBase = false;
	bool bEndPlayed = false;
};
