// AHUD: draws the player's on-screen display on the frame's canvas. The frame's HUD step sets Canvas and calls
// PostRender, which calls DrawHUD; Canvas is null outside that call.
#pragma once

#include "GameFramework/Actor.h"

class APlayerController;
class UCanvas;

class AHUD : public AActor
{
public:
	AHUD() { PrimaryActorTick.bCanEverTick = true; }

	UCanvas* Canvas = nullptr;
	APlayerController* PlayerOwner = nullptr;

	APlayerController* GetOwningPlayerController() const { return PlayerOwner; }
	// The frame's draw: DrawHUD on Canvas (nothing without one). Canvas is cleared afterwards.
	void PostRender(UCanvas* InCanvas);
	// Overrides draw after calling the base, which draws nothing here (the engine's draws debug text).
	virtual void DrawHUD() {}

	void AddReferencedObjects(FReferenceCollector& Collector) override;
};
