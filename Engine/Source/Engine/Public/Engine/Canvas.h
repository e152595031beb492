// UCanvas: the HUD's drawing surface for one frame. It keeps each frame's draw list (ours), which the software
// renderer draws after the scene and tests read or dump. No DPI scale (1), no transform, no safe zone.
#pragma once

#include "CanvasItem.h"
#include "CoreMinimal.h"
#include "UObject/Object.h"

class FCanvas;

// One drawn item, in canvas pixels.
struct FCanvasDrawCommand
{
	enum class EKind : uint8
	{
		Text,
		Tile,
		Box,
	};
	EKind Kind = EKind::Tile;
	FVector2D Position;
	FVector2D Size;
	FLinearColor Color;
	bool bTranslucent = true;
	float LineThickness = 1.0f;
	// Text only.
	FString Text;
	FName Typeface;
	float FontSize = 0.0f;
	const FFontFace* Face = nullptr;
	FVector2D ShadowOffset;
	FLinearColor ShadowColor;
};

class UCanvas : public UObject
{
public:
	// Starts a frame of the given size: clears the draw list.
	void Init(int32 InSizeX, int32 InSizeY);
	void DrawItem(FCanvasItem& Item);
	void DrawItem(FCanvasItem& Item, const FVector2D& InPosition);

	float GetDPIScale() const { return 1.0f; }
	const TArray<FCanvasDrawCommand>& GetDrawList() const { return DrawList; }
	// One line per item, for tests: "text x y size face colour 'text'", "tile x y w h colour", "box ...".
	FString DumpDrawList() const;

	float ClipX = 0.0f;
	float ClipY = 0.0f;
	int32 SizeX = 0;
	int32 SizeY = 0;
	int32 UnsafeSizeX = 0;
	int32 UnsafeSizeY = 0;
	int32 SafeZonePadX = 0;
	int32 SafeZonePadY = 0;
	int32 SafeZonePadEX = 0;
	int32 SafeZonePadEY = 0;
	int32 CachedDisplayWidth = 0;
	int32 CachedDisplayHeight = 0;
	// The engine's low-level canvas with its transform stack: none here (no transform).
	FCanvas* Canvas = nullptr;

private:
	TArray<FCanvasDrawCommand> DrawList;
};
