#include "Engine/World.h"

#include <atomic>

#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

UWorld* UWorld::CreateWorld(EWorldType::Type InWorldType, bool bInformEngineOfWorld, FName WorldName,
	UPackage* InWorldPackage, bool bAddToRoot)
{
	static std::atomic<int32> UntitledCount{0};
	if (WorldName.IsNone())
		WorldName = FName(*FString::Printf(TEXT("Untitled_%d"), UntitledCount.fetch_add(1)));
	UPackage* Package = InWorldPackage;
	const bool bOwnsPackage = Package == nullptr;
	if (bOwnsPackage)
		Package = NewObject<UPackage>(nullptr, FName(*(FString(TEXT("/Temp/")) + WorldName.ToString())), RF_Transient);
	UWorld* World = NewObject<UWorld>(Package, WorldName, InWorldType == EWorldType::Editor ? RF_NoFlags : RF_Transient);
	World->WorldType = InWorldType;
	World->OwnedPackage = bOwnsPackage ? Package : nullptr;
	if (bAddToRoot)
		World->AddToRoot();
	return World;
}

void UWorld::DestroyWorld(bool bInformEngineOfWorld)
{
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
