// APlayerController: the local player's controller. It exists once the game mode has logged the player in,
// and it is the world's first player controller. It holds the player's view target, HUD and input state.
#pragma once

#include "GameFramework/Actor.h"
#include "InputCoreTypes.h"
#include "UObject/Class.h"
#include "UObject/WeakObjectPtrTemplates.h"

class AHUD;
struct FMinimalViewInfo;

class APlayerController : public AActor
{
public:
	APlayerController() { PrimaryActorTick.bCanEverTick = true; }
	// The player starts as a spectator (no pawn).
	bool bPlayerIsSpectator = false;

	// View: when true the controller picks its own view target; the stand-in has no pawn to pick, so it only
	// records the choice.
	bool bAutoManageActiveCameraTarget = true;
	bool bShowMouseCursor = false;
	// Blending is not modelled: the new target takes over at once.
	void SetViewTargetWithBlend(AActor* NewViewTarget, float BlendTime = 0.0f);
	AActor* GetViewTarget() const { return ViewTarget.Get(); }
	// The view of the view target's camera (a camera actor); false without one.
	bool GetViewTargetCameraView(FMinimalViewInfo& OutView) const;
	// Mobile on-screen controls do not exist here; null removes them.
	void ActivateTouchInterface(UObject* NewTouchInterface) { bTouchInterfaceActive = NewTouchInterface != nullptr; }
	bool IsTouchInterfaceActive() const { return bTouchInterfaceActive; }

	// The world ray through a pixel of the game viewport, seen by the view target's camera. False without a
	// camera or a viewport.
	bool DeprojectScreenPositionToWorld(float ScreenX, float ScreenY, FVector& WorldLocation, FVector& WorldDirection) const;
	bool ProjectWorldLocationToScreen(FVector WorldLocation, FVector2D& ScreenLocation) const;

	// HUD: spawns one of the class into the world and owns it (the previous one is destroyed).
	void ClientSetHUD(TSubclassOf<AHUD> NewHUDClass);
	AHUD* GetHUD() const { return MyHUD; }

	// Input as the frame's input step left it.
	bool IsInputKeyDown(const FKey& Key) const;
	// Pressed since the previous frame's input step (a press and release inside one frame count).
	bool WasInputKeyJustPressed(const FKey& Key) const;
	bool GetMousePosition(float& LocationX, float& LocationY) const;
	void GetInputTouchState(ETouchIndex::Type FingerIndex, float& LocationX, float& LocationY, bool& bIsCurrentlyPressed) const;

	// Feeding input (ours: the window and scripted input call these in the frame's input step).
	void BeginInputFrame();
	void InputKey(const FKey& Key, bool bPressed);
	void InputMouseMove(FVector2D Position);
	void InputTouch(ETouchIndex::Type FingerIndex, bool bPressed, FVector2D Position);

	void AddReferencedObjects(FReferenceCollector& Collector) override;
	void EndPlay(const EEndPlayReason::Type EndPlayReason) override;

private:
	struct FKeyState
	{
		FKey Key;
		bool bDown = false;
		bool bPressedThisFrame = false;
	};
	const FKeyState* FindKey(const FKey& Key) const;

	TWeakObjectPtr<AActor> ViewTarget;
	bool bTouchInterfaceActive = true;
	AHUD* MyHUD = nullptr;
	TArray<FKeyState> Keys;
	bool bMousePositionKnown = false;
	FVector2D MousePosition = FVector2D(0, 0);
	bool bTouchDown[ETouchIndex::MaxTouches] = {};
	FVector2D TouchPosition[ETouchIndex::MaxTouches];
};
