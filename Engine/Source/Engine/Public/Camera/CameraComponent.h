// UCameraComponent: a camera's place (a scene component) and lens.
#pragma once

#include "Camera/CameraTypes.h"
#include "CoreMinimal.h"
#include "Components/SceneComponent.h"

class UCameraComponent : public USceneComponent
{
public:
	// Horizontal field of view in degrees.
	float FieldOfView = 90.0f;
	float AspectRatio = 1.777778f;
	// Letterboxes the view to AspectRatio when true (the stand-in's renderer never letterboxes).
	bool bConstrainAspectRatio = false;
	bool bOverrideAspectRatioAxisConstraint = false;
	EAspectRatioAxisConstraint AspectRatioAxisConstraint = AspectRatio_MaintainXFOV;

	void SetFieldOfView(float InFieldOfView) { FieldOfView = InFieldOfView; }
	void SetConstraintAspectRatio(bool bInConstrainAspectRatio) { bConstrainAspectRatio = bInConstrainAspectRatio; }

	// The view this camera gives. Without an override, the axis constraint is the player's default
	// (AspectRatio_MaintainXFOV, as the engine's local player).
	void GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView) const;
};
