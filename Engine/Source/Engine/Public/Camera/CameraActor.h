// ACameraActor: an actor carrying one camera component, placed through the actor's location and rotation.
#pragma once

#include "Camera/CameraComponent.h"
#include "GameFramework/Actor.h"

class ACameraActor : public AActor
{
public:
	ACameraActor();

	UCameraComponent* GetCameraComponent() const { return CameraComponent; }
	// The stand-in's actors have no transform: a camera actor's placement is its component's.
	bool SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation);
	FVector GetActorLocation() const { return CameraComponent->GetComponentLocation(); }
	FRotator GetActorRotation() const { return CameraComponent->GetComponentRotation(); }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	UCameraComponent* CameraComponent = nullptr;
};
