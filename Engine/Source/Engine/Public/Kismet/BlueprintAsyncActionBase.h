// UBlueprintAsyncActionBase: an asynchronous action. Registered with a game instance it stays alive until
// SetReadyToDestroy; unregistered, it lives only while something references it.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/WeakObjectPtrTemplates.h"

class UGameInstance;

class UBlueprintAsyncActionBase : public UObject
{
public:
	// Starts the action (after the caller has bound its events).
	virtual void Activate() {}

	// Registers with the game instance of the world context's world; nothing when there is none.
	virtual void RegisterWithGameInstance(const UObject* WorldContextObject);
	virtual void RegisterWithGameInstance(UGameInstance* GameInstance);
	// The action is done: it leaves the game instance's registry.
	virtual void SetReadyToDestroy();

	bool IsRegisteredWithGameInstance() const { return RegisteredWithGameInstance.IsValid(); }

private:
	TWeakObjectPtr<UGameInstance> RegisteredWithGameInstance;
};
