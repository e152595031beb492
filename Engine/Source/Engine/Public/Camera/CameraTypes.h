// FMinimalViewInfo: what a camera hands the view (place, rotation, field of view, aspect handling), and the
// view's projection from world to screen and back, in the engine's convention: X forward, Y right, Z up in
// view space; screen x to the right, y downwards, in pixels from the viewport's top-left corner.
#pragma once

#include "CoreMinimal.h"

enum EAspectRatioAxisConstraint
{
	// The horizontal field of view is kept; the vertical one follows the aspect ratio.
	AspectRatio_MaintainXFOV,
	// The vertical field of view is kept (the horizontal one given by the camera holds at its aspect ratio).
	AspectRatio_MaintainYFOV,
	AspectRatio_MajorAxisFOV,
};

struct FMinimalViewInfo
{
	FVector Location = FVector::ZeroVector;
	FRotator Rotation = FRotator::ZeroRotator;
	// Horizontal field of view in degrees.
	float FOV = 90.0f;
	float AspectRatio = 1.777778f;
	bool bConstrainAspectRatio = false;
	EAspectRatioAxisConstraint AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;
};

// A view over a viewport of ViewportSize pixels (ours; the engine builds a scene view with matrices). Without
// a constrained aspect ratio the whole viewport shows the view.
struct FViewProjection
{
	FViewProjection() = default;
	FViewProjection(const FMinimalViewInfo& View, FIntPoint ViewportSize);

	bool IsValid() const { return ViewportSize.X > 0 && ViewportSize.Y > 0; }
	// The world ray through a screen pixel: origin at the camera, unit direction. False for an empty viewport.
	bool DeprojectScreenToWorld(const FVector2D& ScreenPosition, FVector& OutWorldOrigin, FVector& OutWorldDirection) const;
	// The screen pixel of a world point and its depth along the view axis; false when the point is not in
	// front of the camera.
	bool ProjectWorldToScreen(const FVector& WorldPosition, FVector2D& OutScreenPosition, double* OutDepth = nullptr) const;

	FVector Origin = FVector::ZeroVector;
	FVector Forward = FVector(1, 0, 0);
	FVector Right = FVector(0, 1, 0);
	FVector Up = FVector(0, 0, 1);
	// Half extents of the image plane at distance 1.
	double HalfWidth = 1.0;
	double HalfHeight = 1.0;
	FIntPoint ViewportSize = FIntPoint(0, 0);
};
