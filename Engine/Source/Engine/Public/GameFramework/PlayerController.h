// APlayerController: the local player's controller. Only what the game needs so far: it exists once the game
// mode has logged the player in, and it is the world's first player controller.
#pragma once

#include "GameFramework/Actor.h"

class APlayerController : public AActor
{
public:
	APlayerController() { PrimaryActorTick.bCanEverTick = true; }
	// The player starts as a spectator (no pawn).
	bool bPlayerIsSpectator = false;
};
