/*
 * Fills a view description from a camera component's world transform and lens settings, and gives
 * the camera actor such a component as its root.
 */
#include "Camera/CameraComponent.h"

#include "Camera/CameraActor.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

void UCameraComponent::GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView) const
{
	DesiredView.Location = GetComponentLocation();
	DesiredView.Rotation = FRotator(GetComponentQuat());
	DesiredView.FOV = FieldOfView;
	DesiredView.AspectRatio = AspectRatio;
	DesiredView.bConstrainAspectRatio = bConstrainAspectRatio;
	// The component's own constraint counts only with the override on; otherwise the horizontal
	// FOV is kept.
	DesiredView.AspectRatioAxisConstraint = bOverrideAspectRatioAxisConstraint ? AspectRatioAxisConstraint : AspectRatio_MaintainXFOV;
}

ACameraActor::ACameraActor()
{
	CameraComponent = CreateComponent<UCameraComponent>(FName(TEXT("CameraComponent")));
	SetRootComponent(CameraComponent);
}

void ACameraActor::AddReferencedObjects(FReferenceCollector& Collector)
{
	AActor::AddReferencedObjects(Collector);
	// Reported so that the collector sees this member as a reference.
	Collector.AddReferencedObject(CameraComponent);
}
