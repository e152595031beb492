// UStaticMeshComponent: places a static mesh; its collision is the mesh's body setup.
#pragma once

#include "Components/PrimitiveComponent.h"
#include "Engine/StaticMesh.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/GarbageCollection.h"

class ENGINE_API UStaticMeshComponent : public UPrimitiveComponent
{
public:
	// Shows NewMesh (null for none) and rebuilds the physics state from its collision. False when it is
	// already the mesh shown.
	bool SetStaticMesh(UStaticMesh* NewMesh)
	{
		if (NewMesh == StaticMesh)
			return false;
		StaticMesh = NewMesh;
		RecreatePhysicsState();
		return true;
	}
	UStaticMesh* GetStaticMesh() const { return IsValid(StaticMesh) ? StaticMesh : nullptr; }

	UBodySetup* GetBodySetup() override
	{
		UStaticMesh* Mesh = GetStaticMesh();
		return Mesh ? Mesh->GetBodySetup() : nullptr;
	}

	// The mesh shown is held strongly: it lives while a component shows it.
	void AddReferencedObjects(FReferenceCollector& Collector) override
	{
		UPrimitiveComponent::AddReferencedObjects(Collector);
		Collector.AddReferencedObject(StaticMesh);
	}

private:
	UStaticMesh* StaticMesh = nullptr;
};
