// UGameInstance: the game's long-lived object. It owns the game world and keeps alive the objects registered
// with it (asynchronous actions, until they are ready to be destroyed).
#pragma once

#include "CoreMinimal.h"
#include "Engine/World.h"
#include "UObject/Object.h"

class UGameInstance : public UObject
{
public:
	virtual void Init() {}
	virtual void Shutdown() {}

	// Makes the game's world (the engine loads a map; here the world starts empty) and owns it.
	UWorld* StartGameWorld(EWorldType::Type WorldType = EWorldType::Game, FName WorldName = NAME_None);
	UWorld* GetWorld() const override { return World; }

	// Keeps an object alive until it is unregistered (each registration counts once; registering twice is one).
	void RegisterReferencedObject(UObject* Object);
	void UnregisterReferencedObject(UObject* Object);
	bool IsObjectReferenced(const UObject* Object) const { return ReferencedObjects.Contains(const_cast<UObject*>(Object)); }
	int32 GetNumReferencedObjects() const { return ReferencedObjects.Num(); }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	UWorld* World = nullptr;
	TArray<UObject*> ReferencedObjects;
};
