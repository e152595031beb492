/*
 * Holds one player's input state, view target and HUD. InputKey, InputMouseMove and InputTouch
 * record events, and the query methods read the result. BeginInputFrame has to run before a
 * frame's key events, because it clears the marks that WasInputKeyJustPressed reads. Both
 * projection methods build an FViewProjection from the target's camera view and the viewport size,
 * and return false when either is absent.
 */
#include "GameFramework/PlayerController.h"

#include "Camera/CameraActor.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/World.h"
#include "GameFramework/HUD.h"
#include "UObject/GarbageCollection.h"

const FKey EKeys::Escape(FName(TEXT("Escape")));
const FKey EKeys::LeftMouseButton(FName(TEXT("LeftMouseButton")));
const FKey EKeys::RightMouseButton(FName(TEXT("RightMouseButton")));
const FKey EKeys::SpaceBar(FName(TEXT("SpaceBar")));

void APlayerController::SetViewTargetWithBlend(AActor* NewViewTarget, float BlendTime)
{
	ViewTarget = NewViewTarget;
}

bool APlayerController::GetViewTargetCameraView(FMinimalViewInfo& OutView) const
{
	const ACameraActor* Camera = dynamic_cast<const ACameraActor*>(ViewTarget.Get());
	// The cast also yields null for a target that is not a camera actor or is not set. OutView is
	// left untouched in these cases.
	if (!Camera || !IsValid(Camera) || !Camera->GetCameraComponent())
		return false;
	Camera->GetCameraComponent()->GetCameraView(0.0f, OutView);
	return true;
}

bool APlayerController::DeprojectScreenPositionToWorld(float ScreenX, float ScreenY, FVector& WorldLocation, FVector& WorldDirection) const
{
	FMinimalViewInfo View;
	if (!GEngine || !GEngine->GameViewport || !GetViewTargetCameraView(View))
		return false;
	// Built anew for each call, so a moved camera or resized viewport takes effect at once.
	const FViewProjection Projection(View, GEngine->GameViewport->GetViewportSizeXY());
	return Projection.DeprojectScreenToWorld(FVector2D(ScreenX, ScreenY), WorldLocation, WorldDirection);
}

bool APlayerController::ProjectWorldLocationToScreen(FVector WorldLocation, FVector2D& ScreenLocation) const
{
	FMinimalViewInfo View;
	if (!GEngine || !GEngine->GameViewport || !GetViewTargetCameraView(View))
		return false;
	const FViewProjection Projection(View, GEngine->GameViewport->GetViewportSizeXY());
	return Projection.ProjectWorldToScreen(WorldLocation, ScreenLocation);
}

// The old HUD is destroyed before the world is looked up, so without a world the controller ends
// up with none. A null class falls back to AHUD.
void APlayerController::ClientSetHUD(TSubclassOf<AHUD> NewHUDClass)
{
	if (MyHUD)
	{
		MyHUD->Destroy();
		MyHUD = nullptr;
	}
	UWorld* World = GetWorld();
	UClass* Class = NewHUDClass.Get() ? NewHUDClass.Get() : StaticClass<AHUD>();
	if (!World)
		return;
	MyHUD = World->SpawnActor<AHUD>(Class);
	if (MyHUD)
		MyHUD->PlayerOwner = this;
}

// A key gets its entry with its first event, so null means that none has arrived yet. The pointer
// refers into Keys and holds only until the array grows.
const APlayerController::FKeyState* APlayerController::FindKey(const FKey& Key) const
{
	for (const FKeyState& State : Keys)
		if (State.Key == Key)
			return &State;
	return nullptr;
}

bool APlayerController::IsInputKeyDown(const FKey& Key) const
{
	const FKeyState* State = FindKey(Key);
	return State && State->bDown;
}

bool APlayerController::WasInputKeyJustPressed(const FKey& Key) const
{
	const FKeyState* State = FindKey(Key);
	// Stays true when the key is released in the same frame, so a quick tap is not lost even
	// though IsInputKeyDown is already false.
	return State && State->bPressedThisFrame;
}

bool APlayerController::GetMousePosition(float& LocationX, float& LocationY) const
{
	// Before the first mouse move there is no position, and the outputs are left as they were.
	if (!bMousePositionKnown)
		return false;
	LocationX = float(MousePosition.X);
	LocationY = float(MousePosition.Y);
	return true;
}

void APlayerController::GetInputTouchState(ETouchIndex::Type FingerIndex, float& LocationX, float& LocationY, bool& bIsCurrentlyPressed) const
{
	// FingerIndex is used as an array index below, so values outside the range report an unpressed
	// touch at zero.
	if (FingerIndex < 0 || FingerIndex >= ETouchIndex::MaxTouches)
	{
		LocationX = LocationY = 0.0f;
		bIsCurrentlyPressed = false;
		return;
	}
	bIsCurrentlyPressed = bTouchDown[FingerIndex];
	// After a release this is still the position given with the last event.
	LocationX = float(TouchPosition[FingerIndex].X);
	LocationY = float(TouchPosition[FingerIndex].Y);
}

void APlayerController::BeginInputFrame()
{
	for (FKeyState& State : Keys)
		State.bPressedThisFrame = false;
}

void APlayerController::InputKey(const FKey& Key, bool bPressed)
{
	// FindKey is const only for the sake of the queries; Keys belongs to this non-const object, so
	// writing through the pointer is allowed.
	FKeyState* State = const_cast<FKeyState*>(FindKey(Key));
	if (!State)
	{
		Keys.Add(FKeyState{Key, false, false});
		// Taken after Add, since adding can move the array's storage.
		State = &Keys.Last();
	}
	// Only the change from up to down counts as a press, so repeated events for a held key do not
	// mark it again.
	if (bPressed && !State->bDown)
		State->bPressedThisFrame = true;
	State->bDown = bPressed;
}

void APlayerController::InputMouseMove(FVector2D Position)
{
	bMousePositionKnown = true;
	MousePosition = Position;
}

void APlayerController::InputTouch(ETouchIndex::Type FingerIndex, bool bPressed, FVector2D Position)
{
	if (FingerIndex < 0 || FingerIndex >= ETouchIndex::MaxTouches)
		return;
	bTouchDown[FingerIndex] = bPressed;
	TouchPosition[FingerIndex] = Position;
}

void APlayerController::AddReferencedObjects(FReferenceCollector& Collector)
{
	AActor::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(MyHUD);
}

void APlayerController::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	MyHUD = nullptr;
	AActor::EndPlay(EndPlayReason);
}
