// UDynamicMeshComponent: a component that shows (and collides with) a UDynamicMesh. It makes its own mesh
// object, inside itself, when it is made. Its simple collision (AggGeom) becomes its body setup's when
// collision is updated.
#pragma once

#include <utility>

#include "Components/PrimitiveComponent.h"
#include "CoreMinimal.h"
#include "PhysicsEngine/AggregateGeom.h"
#include "UDynamicMesh.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtrTemplates.h"

class UBodySetup;

class ENGINE_API UDynamicMeshComponent : public UPrimitiveComponent
{
public:
	UDynamicMeshComponent() { MeshObject = NewObject<UDynamicMesh>(this, FName(TEXT("DynamicMesh"))); }

	// The mesh object, or null when it was marked as garbage or destroyed.
	UDynamicMesh* GetDynamicMesh() const { return MeshObject.Get(); }
	void SetDynamicMesh(UDynamicMesh* NewMesh) { MeshObject = NewMesh; }

	const UE::Geometry::FDynamicMesh3* GetMesh() const
	{
		const UDynamicMesh* Mesh = GetDynamicMesh();
		return Mesh ? Mesh->GetMeshPtr() : nullptr;
	}
	// Read access to the mesh; nothing is called when the component has no mesh object.
	template <typename FuncType>
	void ProcessMesh(FuncType&& ProcessFunc) const
	{
		if (const UDynamicMesh* Mesh = GetDynamicMesh())
			Mesh->ProcessMesh(std::forward<FuncType>(ProcessFunc));
	}

	// Collision. Cooking is always synchronous in the stand-in; bUseAsyncCooking is kept for callers.
	bool bUseAsyncCooking = false;
	// The simple collision shapes.
	FKAggregateGeom AggGeom;

	void SetComplexAsSimpleCollisionEnabled(bool bEnabled, bool bImmediateUpdate = true);
	bool GetComplexAsSimpleCollisionEnabled() const { return bEnableComplexCollision; }
	void SetSimpleCollisionShapes(const FKAggregateGeom& AggGeomIn, bool bUpdateCollision);
	const FKAggregateGeom& GetSimpleCollisionShapes() const { return AggGeom; }
	void ClearSimpleCollisionShapes(bool bUpdateCollision);
	// Rebuilds the body setup from AggGeom (a new body setup each time, as the engine does), cooks it and
	// recreates the physics state. With bOnlyIfPending, only when a change asked for it.
	void UpdateCollision(bool bOnlyIfPending = true);
	UBodySetup* GetBodySetup() override;
	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	TWeakObjectPtr<UDynamicMesh> MeshObject;
	UBodySetup* MeshBodySetup = nullptr;
	bool bEnableComplexCollision = false;
	bool bCollisionUpdatePending = false;
};
