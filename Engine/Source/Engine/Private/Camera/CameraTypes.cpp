/*
 * Converts between screen pixels and world space for one view. The constructor reduces the view to
 * an origin, three axes and the half extents of the image plane at distance 1, and both
 * conversions use only those and the viewport size.
 */
#include "Camera/CameraTypes.h"

FViewProjection::FViewProjection(const FMinimalViewInfo& View, FIntPoint InViewportSize)
	: ViewportSize(InViewportSize)
{
	const FQuat Q = View.Rotation.Quaternion();
	Origin = View.Location;
	Forward = Q.GetForwardVector();
	Right = Q.GetRightVector();
	Up = Q.GetUpVector();
	// A viewport without height counts as square, which avoids dividing by zero.
	const double ViewportAspect = InViewportSize.Y > 0 ? double(InViewportSize.X) / double(InViewportSize.Y) : 1.0;
	// The clamp keeps the tangent positive and finite; an FOV of 90 gives 1.
	const double TanHalf = std::tan(FMath::DegreesToRadians(double(FMath::Clamp(View.FOV, 0.001f, 179.0f))) * 0.5);
	switch (View.AspectRatioAxisConstraint)
	{
	case AspectRatio_MaintainYFOV:
		// The camera's FOV is horizontal at its own aspect ratio; the vertical extent it implies is kept.
		HalfHeight = TanHalf / double(View.AspectRatio > 0.0f ? View.AspectRatio : 1.0f);
		// With FOV 90 and a 16:9 camera, HalfHeight is 0.5625; a 4:3 viewport then gets HalfWidth
		// 0.75.
		HalfWidth = HalfHeight * ViewportAspect;
		break;
	case AspectRatio_MajorAxisFOV:
		if (ViewportAspect >= 1.0)
		{
			HalfWidth = TanHalf;
			HalfHeight = TanHalf / ViewportAspect;
		}
		else
		{
			HalfHeight = TanHalf;
			HalfWidth = TanHalf * ViewportAspect;
		}
		break;
	case AspectRatio_MaintainXFOV:
	default:
		HalfWidth = TanHalf;
		HalfHeight = TanHalf / ViewportAspect;
		break;
	}
}

bool FViewProjection::DeprojectScreenToWorld(const FVector2D& ScreenPosition, FVector& OutWorldOrigin, FVector& OutWorldDirection) const
{
	if (!IsValid())
		return false;
	const double NdcX = 2.0 * ScreenPosition.X / double(ViewportSize.X) - 1.0;
	// Screen Y grows downwards, so the top row maps to +1.
	const double NdcY = 1.0 - 2.0 * ScreenPosition.Y / double(ViewportSize.Y);
	const FVector Direction = Forward + Right * (NdcX * HalfWidth) + Up * (NdcY * HalfHeight);
	OutWorldOrigin = Origin;
	OutWorldDirection = Direction / Direction.Size();
	return true;
}

bool FViewProjection::ProjectWorldToScreen(const FVector& WorldPosition, FVector2D& OutScreenPosition, double* OutDepth) const
{
	const FVector D = WorldPosition - Origin;
	const double Depth = D.Dot(Forward);
	if (OutDepth)
		*OutDepth = Depth;
	// Written as a negation so that a NaN depth fails too. OutDepth is already set by then, even
	// on failure.
	if (!IsValid() || !(Depth > 1e-6))
		return false;
	const double NdcX = D.Dot(Right) / Depth / HalfWidth;
	const double NdcY = D.Dot(Up) / Depth / HalfHeight;
	OutScreenPosition = FVector2D((NdcX + 1.0) * 0.5 * double(ViewportSize.X), (1.0 - NdcY) * 0.5 * double(ViewportSize.Y));
	return true;
}
