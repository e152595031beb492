/*
 * Starts the game's world and keeps it, together with registered objects, reachable for the
 * garbage collector.
 */
#include "Engine/GameInstance.h"

#include "UObject/GarbageCollection.h"

UWorld* UGameInstance::StartGameWorld(EWorldType::Type WorldType, FName WorldName)
{
	World = UWorld::CreateWorld(WorldType, false, WorldName);
	World->SetGameInstance(this);
	return World;
}

void UGameInstance::RegisterReferencedObject(UObject* Object)
{
	// Objects are held once however often they are registered, so a single unregister releases
	// them; there is no count.
	if (Object)
		ReferencedObjects.AddUnique(Object);
}

void UGameInstance::UnregisterReferencedObject(UObject* Object)
{
	ReferencedObjects.Remove(Object);
}

void UGameInstance::AddReferencedObjects(FReferenceCollector& Collector)
{
	UObject::AddReferencedObjects(Collector);
	Collector.AddReferencedObjects(ReferencedObjects);
	Collector.AddReferencedObject(World);
	// Entries of destroyed objects were nulled: drop them.
	ReferencedObjects.Remove(static_cast<UObject*>(nullptr));
}
