// The stand-in's renderer (ours; the engine renders on the GPU): the scene's triangles flat-shaded with a depth
// buffer, then its lines, then the HUD canvas, into a frame buffer of linear colours. The frame loop runs it
// only when a window shows the frame or a screenshot waits.
#pragma once

#include "Camera/CameraTypes.h"
#include "CoreMinimal.h"
#include "Math/Color.h"

class UCanvas;

struct FRenderTriangle
{
	FVector A;
	FVector B;
	FVector C;
	FLinearColor Color;
};

struct FRenderLine
{
	FVector Start;
	FVector End;
	FLinearColor Color;
	// Pixels; at least one.
	float Thickness = 1.0f;
};

struct FRenderScene
{
	TArray<FRenderTriangle> Triangles;
	TArray<FRenderLine> Lines;
	FLinearColor Background = FLinearColor(0.03f, 0.035f, 0.045f, 1.0f);
	// Towards the light; faces are lit from either side.
	FVector LightDirection = FVector(-0.35, -0.45, 0.82);
};

class FSoftwareFrameBuffer
{
public:
	// A frame of Width x Height (each clamped to 0..16384).
	void Resize(int32 InWidth, int32 InHeight);
	void Clear(const FLinearColor& Background);
	int32 GetWidth() const { return Width; }
	int32 GetHeight() const { return Height; }
	const FLinearColor& GetPixel(int32 X, int32 Y) const { return Colors[Y * Width + X]; }
	// The frame as 8-bit sRGB, RGBA rows from the top.
	TArray<uint8> ToRGBA8() const;

	// Source-over blend of Color (its alpha the coverage) into a pixel; outside pixels are ignored.
	void BlendPixel(int32 X, int32 Y, const FLinearColor& Color, float Coverage = 1.0f);
	// Writes a pixel when Depth is nearer than what is there.
	bool DepthTestAndWrite(int32 X, int32 Y, float Depth, const FLinearColor& Color);

private:
	int32 Width = 0;
	int32 Height = 0;
	TArray<FLinearColor> Colors;
	// View depth of the nearest surface per pixel (infinity: none).
	TArray<float> Depths;
};

namespace UE::SoftwareRenderer
{
// Clears to the scene's background, draws its triangles with depth testing, then its lines (depth tested).
void RenderScene(FSoftwareFrameBuffer& Frame, const FViewProjection& View, const FRenderScene& Scene);
// Draws a canvas's draw list over the frame (no depth).
void RenderCanvas(FSoftwareFrameBuffer& Frame, const UCanvas& Canvas);
// Writes the frame as PNG. False with a reason when the file cannot be written.
bool SavePNG(const FSoftwareFrameBuffer& Frame, const FString& Path, FString& OutError);
}
