#include "Camera/CameraComponent.h"

#include "Camera/CameraActor.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

void UCameraComponent::GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView) const
{
	DesiredView.Location = Location;
	DesiredView.Rotation = Rotation;
	DesiredView.FOV = FieldOfView;
	DesiredView.AspectRatio = AspectRatio;
	DesiredView.bConstrainAspectRatio = bConstrainAspectRatio;
	DesiredView.AspectRatioAxisConstraint = bOverrideAspectRatioAxisConstraint ? AspectRatioAxisConstraint : AspectRatio_MaintainXFOV;
}

ACameraActor::ACameraActor()
{
	CameraComponent = NewObject<UCameraComponent>(this, FName(TEXT("CameraComponent")));
}

bool ACameraActor::SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation)
{
	CameraComponent->SetWorldLocationAndRotation(NewLocation, NewRotation);
	return true;
}

void ACameraActor::AddReferencedObjects(FReferenceCollector& Collector)
{
	AActor::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(CameraComponent);
}
