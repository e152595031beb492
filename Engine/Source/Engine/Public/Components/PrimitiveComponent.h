// UPrimitiveComponent: a component with a world placement and collision. While registered and colliding,
// it has a physics state: a static body made from its body setup's simple collision (each element placed by
// the component's transform), which LineTraceComponent and SweepComponent query, and which joins the physics
// scene of the component's world (when its outer chain reaches one). A component set to simulate physics
// becomes a simulated sphere instead (from its body setup's first physics-enabled sphere element), moved by
// the world's physics step.
#pragma once

#include "CollisionQueryParams.h"
#include "Components/SceneComponent.h"
#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "Engine/HitResult.h"
#include "UObject/Object.h"
#include "UObject/WeakObjectPtrTemplates.h"

class FPhysicsBody;
class UWorld;
class UBodySetup;
class UMaterialInterface;

class ENGINE_API UPrimitiveComponent : public USceneComponent
{
public:
	UPrimitiveComponent();

	ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
	// NoCollision removes the physics state at once; any other setting (re)creates it.
	void SetCollisionEnabled(ECollisionEnabled::Type NewType);
	ECollisionChannel GetCollisionObjectType() const { return ObjectType; }
	void SetCollisionObjectType(ECollisionChannel Channel) { ObjectType = Channel; }
	void SetCollisionResponseToAllChannels(ECollisionResponse Response);
	// The engine's built-in profiles "PhysicsActor" (query and physics, object type physics body, blocking
	// everything), "BlockAll" (query and physics, world static) and "NoCollision". Unknown names change
	// nothing (false).
	bool SetCollisionProfileName(FName ProfileName);
	FName GetCollisionProfileName() const { return CollisionProfileName; }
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
	bool IsPhysicsStateCreated() const { return Body.IsValid() || RigidBodyId != INDEX_NONE; }
	// The current body, or null (ours: the engine keeps a body instance).
	const FPhysicsBody* GetPhysicsBody() const { return Body.Get(); }

	// Simulation. The body is made (or dropped) at once; damping and the continuous-collision flag take effect
	// when the body is next made. Damping is per second; velocities are in cm/s and radians per second.
	void SetSimulatePhysics(bool bSimulate);
	// True while a simulated body exists.
	bool IsSimulatingPhysics() const { return RigidBodyId != INDEX_NONE; }
	bool GetSimulatePhysicsSetting() const { return bSimulatePhysics; }
	void SetUseCCD(bool bInUseCCD) { bUseCCD = bInUseCCD; }
	bool GetUseCCD() const { return bUseCCD; }
	void SetLinearDamping(float InDamping) { LinearDamping = InDamping; }
	void SetAngularDamping(float InDamping) { AngularDamping = InDamping; }
	float GetLinearDamping() const { return LinearDamping; }
	float GetAngularDamping() const { return AngularDamping; }
	void SetPhysicsLinearVelocity(FVector NewVelocity, bool bAddToCurrent = false);
	void SetPhysicsAngularVelocityInRadians(FVector NewVelocity, bool bAddToCurrent = false);
	FVector GetPhysicsLinearVelocity() const;
	FVector GetPhysicsAngularVelocityInRadians() const;
	// The world's physics step: takes the simulated body's placement (ours; the engine syncs internally).
	void SyncFromSimulation();

	// Material slots: an override per slot (null: the mesh's own, here the engine's default).
	virtual int32 GetNumMaterials() const { return FMath::Max(1, OverrideMaterials.Num()); }
	virtual UMaterialInterface* GetMaterial(int32 ElementIndex) const;
	virtual void SetMaterial(int32 ElementIndex, UMaterialInterface* Material);

	void AddReferencedObjects(FReferenceCollector& Collector) override;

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
	void OnTransformChanged() override;

private:
	bool CreateSimulatedBody(UWorld* World);

	ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	ECollisionChannel ObjectType = ECC_WorldStatic;
	ECollisionResponse Responses[ECC_MAX];
	bool bRegistered = false;
	TSharedPtr<const FPhysicsBody> Body;
	// The world whose scene holds Body (or the simulated body).
	TWeakObjectPtr<UWorld> SceneWorld;
	FName CollisionProfileName = FName(TEXT("Custom"));
	bool bSimulatePhysics = false;
	bool bUseCCD = false;
	float LinearDamping = 0.01f;
	float AngularDamping = 0.0f;
	int32 RigidBodyId = INDEX_NONE;
	// The simulated sphere's centre relative to the component, scaled (the body moves the sphere's centre).
	FVector SimulatedCentreOffset = FVector(0, 0, 0);
	TArray<UMaterialInterface*> OverrideMaterials;
};
