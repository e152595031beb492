// ACameraActor: an actor whose root is one camera component, placed through the actor's location and rotation.
#pragma once

#include "Camera/CameraComponent.h"
#include "GameFramework/Actor.h"

class ACameraActor : public AActor
{
public:
	ACameraActor();

	UCameraComponent* GetCameraComponent() const { return CameraComponent; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	UCameraComponent* CameraComponent = nullptr;
};
