// AHSRuntimeSmokeHUD: the device-demo display. Every frame, from scratch: the title, the versions, the
// machine, the summary and grid of the game mode's checks and, once the demonstration exists, its buttons,
// a hint and its status lines; the layout it drew the buttons with goes back to the demonstration.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/HUD.h"
#include "HSDemoLayout.h"
#include "HSRuntimeSmokeGameMode.h"
#include "Math/Color.h"

// What one frame of the HUD shows (gathered by DrawHUD from the game mode and the demonstration).
struct FHSHudContent
{
	TArray<FHSRuntimeSmokeCheck> Checks;
	EHSRuntimeSmokeState State = EHSRuntimeSmokeState::Running;
	// The demonstration exists: its buttons (canvas units) and status lines are drawn.
	bool bHasDemo = false;
	TArray<FHSDemoButton> Buttons;
	TArray<FHSDemoStatusLine> StatusLines;
};

class AHSRuntimeSmokeHUD : public AHUD
{
public:
	void DrawHUD() override;

	// One text of the HUD: medium font ("Bold" or "Regular") at max(0.75 Size, 6), cut to Width with an
	// ellipsis when too long, centred in Width when asked, with a shadow.
	void DrawHudText(const FString& Text, float Size, const FLinearColor& Colour, float X, float Y, float Width, bool bBold, bool bCentre);

	// The panel of Content on Canvas. When Content has a demonstration and something was drawn, OutLayout
	// receives the buttons' layout in viewport pixels (hit boxes not yet set) and true is returned.
	bool DrawPanel(const FHSHudContent& Content, FHSDemoLayout& OutLayout);

	static const FLinearColor TextColour;
	static const FLinearColor MutedColour;
	static const FLinearColor GoodColour;
	static const FLinearColor BadColour;
	static const FLinearColor ButtonColour;
};
