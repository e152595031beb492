/*
 * Supplies the world's player controller: Login returns the first existing one, or else spawns one
 * of PlayerControllerClass.
 */
#include "GameFramework/GameModeBase.h"

#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "UObject/UObjectGlobals.h"

AGameModeBase::AGameModeBase()
{
	PlayerControllerClass = StaticClass<APlayerController>();
}

APlayerController* AGameModeBase::Login()
{
	UWorld* World = GetWorld();
	if (World == nullptr)
		return nullptr;
	if (APlayerController* Existing = World->GetFirstPlayerController())
		return Existing;
	APlayerController* Controller = World->SpawnActor<APlayerController>(PlayerControllerClass.Get());
	// Only a newly spawned controller takes the spectator setting.
	if (Controller)
		Controller->bPlayerIsSpectator = bStartPlayersAsSpectators;
	return Controller;
}
