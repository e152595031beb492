// UCameraComponent: a camera's place and lens. It holds its world placement itself (the stand-in has no scene
// components), like UPrimitiveComponent.
#pragma once

#include "Camera/CameraTypes.h"
#include "CoreMinimal.h"
#include "UObject/Object.h"

class UCameraComponent : public UObject
{
public:
	// Horizontal field of view in degrees.
	float FieldOfView = 90.0f;
	float AspectRatio = 1.777778f;
	// Letterboxes the view to AspectRatio when true (the stand-in's renderer never letterboxes).
	bool bConstrainAspectRatio = false;
	bool bOverrideAspectRatioAxisConstraint = false;
	EAspectRatioAxisConstraint AspectRatioAxisConstraint = AspectRatio_MaintainYFOV;

	void SetFieldOfView(float InFieldOfView) { FieldOfView = InFieldOfView; }
	void SetConstraintAspectRatio(bool bInConstrainAspectRatio) { bConstrainAspectRatio = bInConstrainAspectRatio; }

	void SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation)
	{
		Location = NewLocation;
		Rotation = NewRotation;
	}
	FVector GetComponentLocation() const { return Location; }
	FRotator GetComponentRotation() const { return Rotation; }

	// The view this camera gives. Without an override, the axis constraint is the player's default
	// (AspectRatio_MaintainXFOV, as the engine's local player).
	void GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView) const;

private:
	FVector Location = FVector::ZeroVector;
	FRotator Rotation = FRotator::ZeroRotator;
};
