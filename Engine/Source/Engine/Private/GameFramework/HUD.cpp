/*
 * Lends the canvas to DrawHUD for one PostRender call, then clears it so no pointer outlives the
 * call.
 */
#include "GameFramework/HUD.h"

#include "Engine/Canvas.h"
#include "GameFramework/PlayerController.h"
#include "UObject/GarbageCollection.h"

void AHUD::PostRender(UCanvas* InCanvas)
{
	Canvas = InCanvas;
	if (Canvas)
		DrawHUD();
	Canvas = nullptr;
}

void AHUD::AddReferencedObjects(FReferenceCollector& Collector)
{
	AActor::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(PlayerOwner);
}
