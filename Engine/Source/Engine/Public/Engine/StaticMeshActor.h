// AStaticMeshActor: an actor whose root is one static mesh component ("StaticMeshComponent0"), registered at
// once, so it can be placed, given a mesh and set simulating straight after spawning.
#pragma once

#include "Components/StaticMeshComponent.h"
#include "GameFramework/Actor.h"

class ENGINE_API AStaticMeshActor : public AActor
{
public:
	AStaticMeshActor();
	UStaticMeshComponent* GetStaticMeshComponent() const { return StaticMeshComponent; }
	// The engine's actor mobility switch: here the root's mobility.
	void SetMobility(EComponentMobility::Type NewMobility);

private:
	UStaticMeshComponent* StaticMeshComponent = nullptr;
};
