// UGameViewportClient: the game's viewport (ours: only its size and DPI scale; the frame's window or the
// headless frame sets the size).
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class UGameViewportClient : public UObject
{
public:
	void GetViewportSize(FVector2D& OutViewportSize) const { OutViewportSize = FVector2D(double(Size.X), double(Size.Y)); }
	FIntPoint GetViewportSizeXY() const { return Size; }
	// The stand-in draws at one pixel per unit.
	float GetDPIScale() const { return 1.0f; }
	// Ours: a resized window or applied settings.
	void SetViewportSize(FIntPoint NewSize) { Size = FIntPoint(FMath::Max(NewSize.X, 0), FMath::Max(NewSize.Y, 0)); }

private:
	FIntPoint Size = FIntPoint(0, 0);
};
