/*
 * Runs a world's life: creation, spawning actors, beginning play, ticking, ending play and
 * destruction. Actors holds what has been spawned, while PlayerControllers and AuthorityGameMode
 * are shortcuts into it that SpawnActor and RemoveActor keep in step. The bBegunPlay flag decides
 * whether a new actor begins play at once or waits for BeginPlay, and whether Tick reaches the
 * actors. Walks over actors use a copy of the list, because an actor's code may spawn or remove
 * others. StepPhysics is separate from Tick and copies simulated poses back to the components.
 */
#include "Engine/World.h"

#include "Components/PrimitiveComponent.h"

#include <atomic>

#include "CoreGlobals.h"
#include "Engine/GameInstance.h"
#include "GameFramework/Actor.h"
#include "GameFramework/GameModeBase.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformTime.h"
#include "UObject/GarbageCollection.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

UWorld* UWorld::CreateWorld(EWorldType::Type InWorldType, bool bInformEngineOfWorld, FName WorldName,
	UPackage* InWorldPackage, bool bAddToRoot)
{
	// Shared by all worlds in the process, so unnamed ones get distinct names: the first is
	// Untitled_0, in package /Temp/Untitled_0.
	static std::atomic<int32> UntitledCount{0};
	if (WorldName.IsNone())
		WorldName = FName(*FString::Printf(TEXT("Untitled_%d"), UntitledCount.fetch_add(1)));
	UPackage* Package = InWorldPackage;
	const bool bOwnsPackage = Package == nullptr;
	if (bOwnsPackage)
		Package = NewObject<UPackage>(nullptr, FName(*(FString(TEXT("/Temp/")) + WorldName.ToString())), RF_Transient);
	UWorld* World = NewObject<UWorld>(Package, WorldName, InWorldType == EWorldType::Editor ? RF_NoFlags : RF_Transient);
	World->WorldType = InWorldType;
	// Remembered only when the package was made here, so DestroyWorld leaves a caller's package
	// alone.
	World->OwnedPackage = bOwnsPackage ? Package : nullptr;
	if (bAddToRoot)
		World->AddToRoot();
	return World;
}

void UWorld::DestroyWorld(bool bInformEngineOfWorld)
{
	// Play ends first, so the actors receive EndPlay before the world is unrooted and marked as
	// garbage.
	EndPlay();
	RemoveFromRoot();
	MarkAsGarbage();
	if (OwnedPackage && !OwnedPackage->IsRooted())
		OwnedPackage->MarkAsGarbage();
}

bool UWorld::IsGameWorld() const
{
	return WorldType == EWorldType::Game || WorldType == EWorldType::PIE || WorldType == EWorldType::GamePreview
		|| WorldType == EWorldType::GameRPC;
}

bool UWorld::IsEditorWorld() const
{
	return WorldType == EWorldType::Editor || WorldType == EWorldType::EditorPreview || WorldType == EWorldType::PIE;
}

AActor* UWorld::SpawnActor(UClass* Class, const FActorSpawnParameters& SpawnParameters)
{
	checkf(IsInGameThread(), "SpawnActor runs on the game thread");
	if (Class == nullptr || !Class->CanConstruct() || IsGarbage())
		return nullptr;
	UObject* Made = Class->Construct(this, SpawnParameters.Name, SpawnParameters.ObjectFlags);
	// A class that can be constructed need not be an actor. Such an object is marked as garbage
	// and the caller gets null.
	AActor* Actor = dynamic_cast<AActor*>(Made);
	if (Actor == nullptr)
	{
		if (Made)
			Made->MarkAsGarbage();
		return nullptr;
	}
	Actors.Add(Actor);
	// The first game mode spawned keeps the role; later ones are ordinary actors until RemoveActor
	// clears the slot.
	if (AGameModeBase* GameMode = dynamic_cast<AGameModeBase*>(Actor); GameMode && AuthorityGameMode == nullptr)
		AuthorityGameMode = GameMode;
	if (APlayerController* Controller = dynamic_cast<APlayerController*>(Actor))
		PlayerControllers.Add(Controller);
	if (bBegunPlay)
		Actor->DispatchBeginPlay();
	return Actor;
}

void UWorld::RemoveActor(AActor* Actor)
{
	Actors.Remove(Actor);
	// Walks backwards so that RemoveAt does not shift an entry that is still to be checked.
	for (int32 Index = PlayerControllers.Num() - 1; Index >= 0; --Index)
		if (static_cast<AActor*>(PlayerControllers[Index]) == Actor)
			PlayerControllers.RemoveAt(Index);
	if (static_cast<AActor*>(AuthorityGameMode) == Actor)
		AuthorityGameMode = nullptr;
}

void UWorld::BeginPlay()
{
	if (bBegunPlay)
		return;
	// Set before any actor code runs, so a nested BeginPlay returns at once and SpawnActor starts
	// newly spawned actors itself.
	bBegunPlay = true;
	RealTimeStart = FPlatformTime::Seconds();
	if (AuthorityGameMode)
		AuthorityGameMode->Login();
	// Over a copy: actors spawned by a BeginPlay begin play as they are spawned.
	const TArray<AActor*> Present = Actors;
	for (AActor* Actor : Present)
		if (IsValid(Actor) && !Actor->IsActorBeingDestroyed())
			Actor->DispatchBeginPlay();
}

void UWorld::Tick(float DeltaSeconds)
{
	checkf(IsInGameThread(), "The world ticks on the game thread");
	DeltaTimeSeconds = DeltaSeconds;
	// World time also advances before play has begun; only the actor ticks wait for it.
	TimeSeconds += DeltaSeconds;
	if (!bBegunPlay)
		return;
	// The collector does not know about the copied list below, so collection is held off while its
	// pointers are in use.
	FGCDeferScope NoCollection;
	const TArray<AActor*> Present = Actors;
	for (AActor* Actor : Present)
	{
		// Destroyed during this walk (by an earlier actor): no more ticks.
		if (!IsValid(Actor) || Actor->IsActorBeingDestroyed() || !Actor->HasActorBegunPlay())
			continue;
		Actor->TickActor(DeltaSeconds);
	}
}

void UWorld::EndPlay()
{
	if (!bBegunPlay)
		return;
	const TArray<AActor*> Present = Actors;
	// Actors that never began play get no EndPlay.
	for (AActor* Actor : Present)
		if (Actor && Actor->HasActorBegunPlay())
			Actor->EndPlay(EEndPlayReason::Quit);
	bBegunPlay = false;
}

APlayerController* UWorld::GetFirstPlayerController() const
{
	for (APlayerController* Controller : PlayerControllers)
		if (IsValid(Controller) && !Controller->IsActorBeingDestroyed())
			return Controller;
	return nullptr;
}

double UWorld::GetRealTimeSeconds() const
{
	// Measures wall-clock time since BeginPlay, unlike TimeSeconds, which adds up the deltas
	// passed to Tick.
	return bBegunPlay ? FPlatformTime::Seconds() - RealTimeStart : 0.0;
}

void UWorld::AddReferencedObjects(FReferenceCollector& Collector)
{
	UObject::AddReferencedObjects(Collector);
	// The world's actors are its roots of play; the game instance outlives it.
	Collector.AddReferencedObjects(Actors);
	Collector.AddReferencedObjects(PlayerControllers);
	Collector.AddReferencedObject(AuthorityGameMode);
	Collector.AddReferencedObject(OwningGameInstance);
	// Actors marked as garbage without Destroy were nulled: drop them.
	Actors.Remove(static_cast<AActor*>(nullptr));
	// Removing the nulls here keeps them from piling up in the list; GetFirstPlayerController also
	// skips any it meets.
	PlayerControllers.Remove(static_cast<APlayerController*>(nullptr));
}

void UWorld::StepPhysics(float DeltaSeconds)
{
	// A result of zero leaves the components as they are, which spares the walk below.
	if (PhysicsScene->Simulate(DeltaSeconds) == 0)
		return;
	// The registry covers every world, so components of other worlds are filtered out.
	for (UPrimitiveComponent* Component : UPrimitiveComponent::GetRegisteredComponents())
		if (Component->IsSimulatingPhysics() && Component->GetWorld() == this)
			Component->SyncFromSimulation();
}
