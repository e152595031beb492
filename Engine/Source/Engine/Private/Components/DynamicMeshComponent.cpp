/*
 * Keeps a set of simple collision shapes that can change at run time and turns it into a body
 * setup. The setters store their input and mark it pending; UpdateCollision does the rebuild, so
 * several edits made with updating turned off can share one rebuild.
 */
#include "Components/DynamicMeshComponent.h"

#include "PhysicsEngine/BodySetup.h"
#include "UObject/GarbageCollection.h"

void UDynamicMeshComponent::SetComplexAsSimpleCollisionEnabled(bool bEnabled, bool bImmediateUpdate)
{
	if (bEnableComplexCollision != bEnabled)
	{
		bEnableComplexCollision = bEnabled;
		bCollisionUpdatePending = true;
	}
	// Passing true skips the rebuild when nothing is pending, but it also flushes an edit that an
	// earlier call left waiting.
	if (bImmediateUpdate)
		UpdateCollision(true);
}

void UDynamicMeshComponent::SetSimpleCollisionShapes(const FKAggregateGeom& AggGeomIn, bool bUpdateCollision)
{
	AggGeom = AggGeomIn;
	bCollisionUpdatePending = true;
	if (bUpdateCollision)
		UpdateCollision(false);
}

void UDynamicMeshComponent::ClearSimpleCollisionShapes(bool bUpdateCollision)
{
	AggGeom.EmptyElements();
	bCollisionUpdatePending = true;
	if (bUpdateCollision)
		UpdateCollision(false);
}

void UDynamicMeshComponent::UpdateCollision(bool bOnlyIfPending)
{
	if (bOnlyIfPending && !bCollisionUpdatePending)
		return;
	bCollisionUpdatePending = false;
	UBodySetup* NewBodySetup = NewObject<UBodySetup>(this);
	NewBodySetup->AggGeom = AggGeom;
	NewBodySetup->CollisionTraceFlag = bEnableComplexCollision ? CTF_UseComplexAsSimple : CTF_UseDefault;
	NewBodySetup->CreatePhysicsMeshes();
	if (MeshBodySetup)
		MeshBodySetup->MarkAsGarbage();
	MeshBodySetup = NewBodySetup;
	// The base class builds its body from GetBodySetup, so the new setup has to be stored before
	// this call.
	RecreatePhysicsState();
}

UBodySetup* UDynamicMeshComponent::GetBodySetup()
{
	return IsValid(MeshBodySetup) ? MeshBodySetup : nullptr;
}

void UDynamicMeshComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	UPrimitiveComponent::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(MeshBodySetup);
}
