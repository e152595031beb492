/*
 * Keeps an async action registered with a game instance until SetReadyToDestroy. The overload
 * taking a context object finds the instance through its world and does nothing if either is
 * absent.
 */
#include "Kismet/BlueprintAsyncActionBase.h"

#include "Engine/GameInstance.h"
#include "Engine/World.h"

void UBlueprintAsyncActionBase::RegisterWithGameInstance(const UObject* WorldContextObject)
{
	UWorld* World = WorldContextObject ? WorldContextObject->GetWorld() : nullptr;
	if (World && World->GetGameInstance())
		RegisterWithGameInstance(World->GetGameInstance());
}

void UBlueprintAsyncActionBase::RegisterWithGameInstance(UGameInstance* GameInstance)
{
	if (GameInstance == nullptr)
		return;
	// Leaves the former instance first, so the action is not registered with two.
	if (UGameInstance* Previous = RegisteredWithGameInstance.Get(); Previous && Previous != GameInstance)
		Previous->UnregisterReferencedObject(this);
	GameInstance->RegisterReferencedObject(this);
	RegisteredWithGameInstance = GameInstance;
}

void UBlueprintAsyncActionBase::SetReadyToDestroy()
{
	if (UGameInstance* GameInstance = RegisteredWithGameInstance.Get())
		GameInstance->UnregisterReferencedObject(this);
	// A second call then finds no instance and does nothing.
	RegisteredWithGameInstance.Reset();
}
