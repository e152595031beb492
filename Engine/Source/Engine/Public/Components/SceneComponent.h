// USceneComponent: a component with a place in the world. The stand-in keeps each component's world transform
// itself: attachment records the parent (for the owner's bookkeeping) without making the child follow it.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

class AActor;

namespace EComponentMobility
{
enum Type : uint8
{
	Static,
	Stationary,
	Movable,
};
}

class ENGINE_API USceneComponent : public UObject
{
public:
	const FTransform& GetComponentTransform() const { return ComponentTransform; }
	FVector GetComponentLocation() const { return ComponentTransform.GetTranslation(); }
	FQuat GetComponentQuat() const { return ComponentTransform.GetRotation(); }
	FVector GetComponentScale() const { return ComponentTransform.GetScale3D(); }
	// Moves the component; subclasses follow (a primitive rebuilds its physics state).
	void SetWorldTransform(const FTransform& NewTransform);
	void SetWorldLocation(const FVector& NewLocation);
	void SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation);
	void SetWorldScale3D(const FVector& NewScale);

	// Takes the parent's world transform (the child stays where it is put afterwards).
	void SetupAttachment(USceneComponent* Parent);
	void AttachToComponent(USceneComponent* Parent) { SetupAttachment(Parent); }
	USceneComponent* GetAttachParent() const { return AttachParent; }

	EComponentMobility::Type Mobility = EComponentMobility::Movable;
	void SetMobility(EComponentMobility::Type NewMobility) { Mobility = NewMobility; }

	// The actor whose component this is (the first actor of the outer chain), or null.
	AActor* GetOwner() const;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

protected:
	// After the transform changed through SetWorldTransform.
	virtual void OnTransformChanged() {}
	// A transform written by the simulation: no rebuild.
	void SetTransformFromSimulation(const FTransform& NewTransform) { ComponentTransform = NewTransform; }

private:
	FTransform ComponentTransform = FTransform::Identity;
	USceneComponent* AttachParent = nullptr;
};
