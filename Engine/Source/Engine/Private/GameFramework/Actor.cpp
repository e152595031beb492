#include "GameFramework/Actor.h"

#include "Engine/World.h"

void AActor::BeginPlay()
{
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
	bActorIsBeingDestroyed = true;
	if (bActorHasBegunPlay && !bEndPlayed)
		EndPlay(EEndPlayReason::Destroyed);
	if (UWorld* World = GetWorld())
		World->RemoveActor(this);
	MarkAsGarbage();
	return true;
}
