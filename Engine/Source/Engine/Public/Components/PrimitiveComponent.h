// UPrimitiveComponent: a component with a world placement and collision. While registered and colliding,
// it has a physics state: a static body made from its body setup's simple collision (each element placed by
// the component's transform), which LineTraceComponent and SweepComponent query, and which joins the physics
// scene of the component's world (when its outer chain reaches one).
#pragma once

#include "CollisionQueryParams.h"
#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "Engine/HitResult.h"
#include "UObject/Object.h"
#include "UObject/WeakObjectPtrTemplates.h"

class FPhysicsBody;
class UWorld;
class UBodySetup;

class ENGINE_API UPrimitiveComponent : public UObject
{
public:
	UPrimitiveComponent();

	const FTransform& GetComponentTransform() const { return ComponentTransform; }
	FVector GetComponentLocation() const { return ComponentTransform.GetTranslation(); }
	// Moves the component; its physics state follows at once.
	void SetWorldTransform(const FTransform& NewTransform);
	void SetWorldLocation(const FVector& NewLocation);

	ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
	// NoCollision removes the physics state at once; any other setting (re)creates it.
	void SetCollisionEnabled(ECollisionEnabled::Type NewType);
	ECollisionChannel GetCollisionObjectType() const { return ObjectType; }
	void SetCollisionObjectType(ECollisionChannel Channel) { ObjectType = Channel; }
	void SetCollisionResponseToAllChannels(ECollisionResponse Response);
	void SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse Response);
	ECollisionResponse GetCollisionResponseToChannel(ECollisionChannel Channel) const;

	// The collision this component uses (its own, or its mesh's); null when it has none.
	virtual UBodySetup* GetBodySetup() { return nullptr; }

	// Registration: a registered component takes part in the world (and has a physics state).
	void RegisterComponent();
	void UnregisterComponent();
	bool IsRegistered() const { return bRegistered; }

	// Rebuilds the physics body from the body setup as it is now (its cooked convexes included).
	void RecreatePhysicsState();
	void DestroyPhysicsState();
	bool IsPhysicsStateCreated() const { return Body.IsValid(); }
	// The current body, or null (ours: the engine keeps a body instance).
	const FPhysicsBody* GetPhysicsBody() const { return Body.Get(); }

	// The component's nearest simple-collision hit of the segment Start-End. Traces complex collision never
	// (the stand-in has none). False when the component takes no queries or has no physics state.
	bool LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FCollisionQueryParams& Params);
	// A line or a sphere swept from Start to End (rotation unused for both). Boxes and capsules are not
	// swept here: false.
	bool SweepComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FQuat& ShapeWorldRotation,
						const FCollisionShape& CollisionShape, bool bTraceComplex = false);

	// Every registered primitive component of the process, in registration order (ours: the engine iterates
	// objects of a class).
	static TArray<UPrimitiveComponent*> GetRegisteredComponents();

protected:
	~UPrimitiveComponent() override;

private:
	FTransform ComponentTransform = FTransform::Identity;
	ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	ECollisionChannel ObjectType = ECC_WorldStatic;
	ECollisionResponse Responses[ECC_MAX];
	bool bRegistered = false;
	TSharedPtr<const FPhysicsBody> Body;
	// The world whose scene holds Body.
	TWeakObjectPtr<UWorld> SceneWorld;
};
