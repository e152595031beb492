/*
 * Runs an actor's life cycle and forwards its transform to the root component. DispatchBeginPlay
 * starts play, TickActor decides whether a frame reaches Tick, and Destroy ends play, leaves the
 * world and marks the object as garbage. Flags for begun, ended and being destroyed keep these
 * steps from repeating.
 */
#include "GameFramework/Actor.h"

#include "Components/PrimitiveComponent.h"
#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "UObject/GarbageCollection.h"

void AActor::BeginPlay()
{
	// Overrides must call this base version; DispatchBeginPlay checks the flag right after
	// BeginPlay returns.
	bBeginPlayCalledBase = true;
}

void AActor::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	bEndPlayed = true;
}

void AActor::DispatchBeginPlay()
{
	if (bActorHasBegunPlay || bActorIsBeingDestroyed)
		return;
	// Set before BeginPlay runs, so a nested dispatch from inside it returns at once.
	bActorHasBegunPlay = true;
	PrimaryActorTick.bTickEnabled = PrimaryActorTick.bStartWithTickEnabled;
	BeginPlay();
	checkf(bBeginPlayCalledBase, "%s's BeginPlay did not call the base class's", *GetName());
}

void AActor::TickActor(float DeltaSeconds)
{
	if (!PrimaryActorTick.IsTickFunctionEnabled())
		return;
	PrimaryActorTick.TimeSinceLastTick += DeltaSeconds;
	// Time builds up until the interval is reached: with 0.1 s and frames of 0.04 s, the third
	// frame ticks with 0.12 s. The excess is not carried over, as the counter restarts at zero.
	if (PrimaryActorTick.TickInterval > 0.0f && PrimaryActorTick.TimeSinceLastTick < PrimaryActorTick.TickInterval)
		return;
	const float Elapsed = PrimaryActorTick.TimeSinceLastTick;
	PrimaryActorTick.TimeSinceLastTick = 0.0f;
	Tick(PrimaryActorTick.TickInterval > 0.0f ? Elapsed : DeltaSeconds);
}

bool AActor::Destroy()
{
	if (bActorIsBeingDestroyed || IsGarbage())
		return false;
	// Set before EndPlay, so a Destroy called from within it returns false instead of recursing.
	bActorIsBeingDestroyed = true;
	if (bActorHasBegunPlay && !bEndPlayed)
		EndPlay(EEndPlayReason::Destroyed);
	if (UWorld* World = GetWorld())
		World->RemoveActor(this);
	// Its bodies leave the scene now, not at the next collection.
	for (USceneComponent* Component : OwnedComponents)
		if (UPrimitiveComponent* Primitive = dynamic_cast<UPrimitiveComponent*>(Component))
			Primitive->UnregisterComponent();
	MarkAsGarbage();
	return true;
}

// The former root stays among the owned components, and null clears only the root.
void AActor::SetRootComponent(USceneComponent* NewRoot)
{
	RootComponent = NewRoot;
	if (NewRoot)
		AddOwnedComponent(NewRoot);
}

void AActor::AddOwnedComponent(USceneComponent* Component)
{
	// Skipping duplicates lets SetRootComponent pass a component that is already owned.
	if (Component && OwnedComponents.Find(Component) == INDEX_NONE)
		OwnedComponents.Add(Component);
}

FVector AActor::GetActorLocation() const
{
	// Without a root the getters report zero and the setters do nothing.
	return RootComponent ? RootComponent->GetComponentLocation() : FVector(0, 0, 0);
}

FRotator AActor::GetActorRotation() const
{
	return RootComponent ? RootComponent->GetComponentQuat().Rotator() : FRotator(0, 0, 0);
}

void AActor::SetActorLocation(const FVector& NewLocation)
{
	if (RootComponent)
		RootComponent->SetWorldLocation(NewLocation);
}

void AActor::SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation)
{
	if (RootComponent)
		RootComponent->SetWorldLocationAndRotation(NewLocation, NewRotation);
}

void AActor::SetActorScale3D(const FVector& NewScale)
{
	if (RootComponent)
		RootComponent->SetWorldScale3D(NewScale);
}

void AActor::AddReferencedObjects(FReferenceCollector& Collector)
{
	UObject::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(RootComponent);
	for (USceneComponent*& Component : OwnedComponents)
		Collector.AddReferencedObject(Component);
}
