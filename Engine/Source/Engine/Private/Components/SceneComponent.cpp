/*
 * Holds a component's world transform and its attachment parent. The location, rotation and scale
 * setters change a copy and pass it to SetWorldTransform, so OnTransformChanged is the one place
 * where derived classes react to a move.
 */
#include "Components/SceneComponent.h"

#include "GameFramework/Actor.h"
#include "UObject/GarbageCollection.h"

void USceneComponent::SetWorldTransform(const FTransform& NewTransform)
{
	ComponentTransform = NewTransform;
	OnTransformChanged();
}

void USceneComponent::SetWorldLocation(const FVector& NewLocation)
{
	FTransform Moved = ComponentTransform;
	Moved.SetTranslation(NewLocation);
	SetWorldTransform(Moved);
}

void USceneComponent::SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation)
{
	FTransform Moved = ComponentTransform;
	Moved.SetTranslation(NewLocation);
	Moved.SetRotation(NewRotation.Quaternion());
	SetWorldTransform(Moved);
}

void USceneComponent::SetWorldScale3D(const FVector& NewScale)
{
	FTransform Scaled = ComponentTransform;
	Scaled.SetScale3D(NewScale);
	SetWorldTransform(Scaled);
}

void USceneComponent::SetupAttachment(USceneComponent* Parent)
{
	AttachParent = Parent;
	// Takes over the parent's whole transform, scale included. A null parent clears the attachment
	// and leaves the component where it is.
	if (Parent)
		SetWorldTransform(Parent->GetComponentTransform());
}

AActor* USceneComponent::GetOwner() const
{
	// The nearest actor in the outer chain wins.
	for (UObject* Outer = GetOuter(); Outer; Outer = Outer->GetOuter())
		if (AActor* Actor = dynamic_cast<AActor*>(Outer))
			return Actor;
	return nullptr;
}

void USceneComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	UObject::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(AttachParent);
}
