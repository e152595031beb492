// AGameModeBase: the rules of a game world. The world spawns it first; when play begins it logs the local
// player in (a player controller of PlayerControllerClass) before any actor begins play.
#pragma once

#include "GameFramework/Actor.h"
#include "UObject/Class.h"

class APlayerController;
class APawn;
class AHUD;

class AGameModeBase : public AActor
{
public:
	AGameModeBase();

	TSubclassOf<APlayerController> PlayerControllerClass;
	// No pawn classes or HUD exist yet: both are none by default, and nothing is spawned for them.
	TSubclassOf<APawn> DefaultPawnClass;
	TSubclassOf<AHUD> HUDClass;
	bool bStartPlayersAsSpectators = false;

	// Spawns the local player's controller (once); called by the world when play begins.
	virtual APlayerController* Login();
};
