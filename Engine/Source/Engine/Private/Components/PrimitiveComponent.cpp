/*
 * Gives a component its presence in the physics scene and answers traces against it. A registered
 * component with collision gets one of two things: a rigid sphere when it simulates, or else a
 * fixed Body of shapes made from its body setup. Changes of transform, collision mode or
 * simulation go through RecreatePhysicsState, which tears down the old state and builds anew.
 * SceneWorld remembers which world's scene holds that state, so that it can be removed there
 * later. After a physics step SyncFromSimulation carries the rigid body's pose back to the
 * component. A registry shared by the process and guarded by a mutex lists the registered
 * components.
 */
#include "Components/PrimitiveComponent.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "Engine/World.h"
#include "Materials/MaterialInterface.h"
#include "UObject/GarbageCollection.h"
#include "PhysScene.h"
#include "PhysicsEngine/BodySetup.h"

namespace
{
// Never freed: the object system destroys the objects left at process exit during static destruction, and
// their destructors still unregister.
std::mutex& RegistryMutex()
{
	static std::mutex* Mutex = new std::mutex();
	return *Mutex;
}
TArray<UPrimitiveComponent*>& Registry()
{
	static TArray<UPrimitiveComponent*>* Components = new TArray<UPrimitiveComponent*>();
	return *Components;
}

// The engine's convention for scaled round shapes: a sphere takes the smallest axis scale, a capsule its
// radius from the larger of X and Y and its segment from Z.
// bReportUncooked: the body takes part in simulation, so a convex with points but no cooked mesh is worth a line.
void AddSimpleShapes(const FKAggregateGeom& Geom, const FTransform& ComponentTransform, TArray<FPhysicsShape>& OutShapes,
					 bool bReportUncooked = false)
{
	// Absolute values keep sizes positive under a mirrored scale. With scale (-2, 1, 3) a sphere
	// of radius 10 stays 10, while a capsule of radius 10 and length 40 gets radius 20 and a half
	// segment of 60.
	const FVector Scale = ComponentTransform.GetScale3D().GetAbs();
	// One count runs through spheres, boxes, capsules and convexes in that order and ends up as
	// the Item of a hit. With two spheres and one box, the first capsule is element 3. Reordering
	// the loops would renumber the elements.
	int32 ElementIndex = 0;
	for (const FKSphereElem& Sphere : Geom.SphereElems)
	{
		FPhysicsShape Shape = FPhysicsShape::MakeSphere(ComponentTransform.TransformPosition(Sphere.Center), Sphere.Radius * Scale.GetMin());
		Shape.ElementIndex = ElementIndex++;
		Shape.CollisionEnabled = Sphere.GetCollisionEnabled();
		OutShapes.Add(MoveTemp(Shape));
	}
	for (const FKBoxElem& Box : Geom.BoxElems)
	{
		// Box.X, Y and Z are full side lengths, so they are halved here. The scale is not applied
		// at this point; it travels with the component transform.
		FPhysicsShape Shape = FPhysicsShape::MakeBox(Box.Center, FQuat(Box.Rotation), FVector(Box.X, Box.Y, Box.Z) * 0.5, ComponentTransform);
		Shape.ElementIndex = ElementIndex++;
		Shape.CollisionEnabled = Box.GetCollisionEnabled();
		OutShapes.Add(MoveTemp(Shape));
	}
	for (const FKSphylElem& Sphyl : Geom.SphylElems)
	{
		const FVector Centre = ComponentTransform.TransformPosition(Sphyl.Center);
		// The element's own rotation is applied first, then the component's, which turns local Z
		// into the world direction of the segment.
		const FVector Axis = ComponentTransform.GetRotation().RotateVector(FQuat(Sphyl.Rotation).RotateVector(FVector(0, 0, 1)));
		const FVector HalfSegment = Axis * (double(Sphyl.Length) * 0.5 * Scale.Z);
		FPhysicsShape Shape = FPhysicsShape::MakeCapsule(Centre - HalfSegment, Centre + HalfSegment, Sphyl.Radius * FMath::Max(Scale.X, Scale.Y));
		Shape.ElementIndex = ElementIndex++;
		Shape.CollisionEnabled = Sphyl.GetCollisionEnabled();
		OutShapes.Add(MoveTemp(Shape));
	}
	for (const FKConvexElem& Convex : Geom.ConvexElems)
	{
		// The number is taken before the element can be skipped, so the convexes after an uncooked
		// one keep their indices.
		const int32 Index = ElementIndex++;
		// An element that was never cooked (or whose cooking failed) has no collision.
		if (!Convex.GetChaosConvexMesh().IsValid())
		{
			if (bReportUncooked && !Convex.VertexData.IsEmpty() && CollisionEnabledHasPhysics(Convex.GetCollisionEnabled()))
				std::fprintf(stderr, "Physics: element %d has no cooked convex; it is left out of the simulation\n", int(Index));
			continue;
		}
		FPhysicsShape Shape = FPhysicsShape::MakeConvex(*Convex.GetChaosConvexMesh(), Convex.GetTransform() * ComponentTransform);
		Shape.ElementIndex = Index;
		Shape.CollisionEnabled = Convex.GetCollisionEnabled();
		OutShapes.Add(MoveTemp(Shape));
	}
	// Tapered capsules and level sets carry no geometry in the stand-in.
}

void FillHitResult(const FPhysicsQueryHit& Hit, const FVector& Start, const FVector& End, UPrimitiveComponent* Component, FHitResult& OutHit)
{
	// Starts from a cleared result, so a miss carries the two trace ends and nothing left over
	// from an earlier query.
	OutHit = FHitResult();
	OutHit.TraceStart = Start;
	OutHit.TraceEnd = End;
	if (!Hit.bBlockingHit)
		return;
	OutHit.bBlockingHit = true;
	OutHit.bStartPenetrating = Hit.bStartPenetrating;
	OutHit.Time = float(Hit.Time);
	OutHit.Distance = Hit.Distance;
	OutHit.Location = Hit.Location;
	OutHit.ImpactPoint = Hit.ImpactPoint;
	OutHit.Normal = Hit.ImpactNormal;
	OutHit.ImpactNormal = Hit.ImpactNormal;
	OutHit.Item = Hit.ElementIndex;
	OutHit.Component = Component;
}
}

UPrimitiveComponent::UPrimitiveComponent()
{
	std::fill(std::begin(Responses), std::end(Responses), ECR_Block);
}

UPrimitiveComponent::~UPrimitiveComponent()
{
	// The registry and the scene do not own the component, so a destructor that left either entry
	// behind would leave it pointing at freed memory.
	DestroyPhysicsState();
	if (bRegistered)
	{
		std::lock_guard<std::mutex> Lock(RegistryMutex());
		Registry().Remove(this);
	}
}

void UPrimitiveComponent::OnTransformChanged()
{
	// A simulated body is teleported (made again at the new place, at rest).
	if (IsPhysicsStateCreated())
		RecreatePhysicsState();
}

bool UPrimitiveComponent::SetCollisionProfileName(FName ProfileName)
{
	// In each profile SetCollisionEnabled comes last because it rebuilds the physics state, which
	// should see the finished settings. An unknown name changes nothing and returns false.
	// NoCollision leaves the object type as it was.
	const FString Name = ProfileName.ToString();
	if (Name.Equals(TEXT("PhysicsActor")))
	{
		SetCollisionObjectType(ECC_PhysicsBody);
		SetCollisionResponseToAllChannels(ECR_Block);
		CollisionProfileName = ProfileName;
		SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
		return true;
	}
	if (Name.Equals(TEXT("BlockAll")))
	{
		SetCollisionObjectType(ECC_WorldStatic);
		SetCollisionResponseToAllChannels(ECR_Block);
		CollisionProfileName = ProfileName;
		SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
		return true;
	}
	if (Name.Equals(TEXT("NoCollision")))
	{
		SetCollisionResponseToAllChannels(ECR_Ignore);
		CollisionProfileName = ProfileName;
		SetCollisionEnabled(ECollisionEnabled::NoCollision);
		return true;
	}
	return false;
}

void UPrimitiveComponent::SetSimulatePhysics(bool bSimulate)
{
	bSimulatePhysics = bSimulate;
	RecreatePhysicsState();
}

void UPrimitiveComponent::SetPhysicsLinearVelocity(FVector NewVelocity, bool bAddToCurrent)
{
	UWorld* World = SceneWorld.Get();
	if (RigidBodyId == INDEX_NONE || !World)
		return;
	// The getter returns zero when the scene has no state for the body, so adding then amounts to
	// setting.
	if (bAddToCurrent)
		NewVelocity += GetPhysicsLinearVelocity();
	World->GetPhysicsScene()->SetRigidBodyLinearVelocity(RigidBodyId, NewVelocity);
}

void UPrimitiveComponent::SetPhysicsAngularVelocityInRadians(FVector NewVelocity, bool bAddToCurrent)
{
	UWorld* World = SceneWorld.Get();
	if (RigidBodyId == INDEX_NONE || !World)
		return;
	if (bAddToCurrent)
		NewVelocity += GetPhysicsAngularVelocityInRadians();
	World->GetPhysicsScene()->SetRigidBodyAngularVelocity(RigidBodyId, NewVelocity);
}

FVector UPrimitiveComponent::GetPhysicsLinearVelocity() const
{
	FRigidBodyState State;
	UWorld* World = SceneWorld.Get();
	if (RigidBodyId == INDEX_NONE || !World || !World->GetPhysicsScene()->GetRigidBodyState(RigidBodyId, State))
		return FVector(0, 0, 0);
	return State.LinearVelocity;
}

FVector UPrimitiveComponent::GetPhysicsAngularVelocityInRadians() const
{
	FRigidBodyState State;
	UWorld* World = SceneWorld.Get();
	if (RigidBodyId == INDEX_NONE || !World || !World->GetPhysicsScene()->GetRigidBodyState(RigidBodyId, State))
		return FVector(0, 0, 0);
	return State.AngularVelocity;
}

void UPrimitiveComponent::SyncFromSimulation()
{
	FRigidBodyState State;
	UWorld* World = SceneWorld.Get();
	if (RigidBodyId == INDEX_NONE || !World || !World->GetPhysicsScene()->GetRigidBodyState(RigidBodyId, State))
		return;
	// Starts from the current transform because the simulation supplies rotation and location but
	// no scale.
	FTransform Placed = GetComponentTransform();
	Placed.SetRotation(State.Rotation);
	// The body's location is the sphere's centre, not the component's origin. With an offset of
	// (10, 0, 0), a body at (100, 0, 0) turned 90 degrees about Z has its offset along Y, so the
	// component lands at (100, -10, 0).
	Placed.SetTranslation(State.Location - State.Rotation.RotateVector(SimulatedCentreOffset));
	// SetWorldTransform would not do here: it ends in OnTransformChanged, which would make the
	// body again at rest and lose its motion.
	SetTransformFromSimulation(Placed);
}

// Adds a rigid sphere built from the first sphere element that takes part in physics; other
// elements do not shape the body. On failure RigidBodyId is INDEX_NONE, and the velocity and sync
// methods then do nothing or return zero.
bool UPrimitiveComponent::CreateSimulatedBody(UWorld* World)
{
	UBodySetup* BodySetup = GetBodySetup();
	const FKSphereElem* Sphere = nullptr;
	if (IsValid(BodySetup))
		for (const FKSphereElem& Element : BodySetup->AggGeom.SphereElems)
			if (CollisionEnabledHasPhysics(Element.GetCollisionEnabled()))
			{
				Sphere = &Element;
				break;
			}
	if (!Sphere)
	{
		std::fprintf(stderr, "Physics: %s simulates only with a sphere element; it has no body\n", *GetName());
		return false;
	}
	const FTransform& Transform = GetComponentTransform();
	FRigidSphereParams Params;
	Params.Location = Transform.TransformPosition(Sphere->Center);
	Params.Rotation = Transform.GetRotation();
	Params.Radius = double(Sphere->Radius) * Transform.GetScale3D().GetAbs().GetMin();
	Params.LinearDamping = LinearDamping;
	Params.AngularDamping = AngularDamping;
	Params.bContinuousCollision = bUseCCD;
	RigidBodyId = World->GetPhysicsScene()->AddRigidSphere(Params);
	if (RigidBodyId == INDEX_NONE)
		return false;
	// Undoing the rotation gives the sphere's centre relative to the component with scale already
	// included: centre (5, 0, 0) at scale 2 gives (10, 0, 0). SyncFromSimulation then needs only
	// the new rotation to apply it.
	SimulatedCentreOffset = Transform.GetRotation().UnrotateVector(Params.Location - Transform.GetTranslation());
	SceneWorld = World;
	return true;
}

UMaterialInterface* UPrimitiveComponent::GetMaterial(int32 ElementIndex) const
{
	// An index without an override, an empty slot and a material that is no longer valid all give
	// null.
	if (ElementIndex < 0 || ElementIndex >= OverrideMaterials.Num())
		return nullptr;
	UMaterialInterface* Material = OverrideMaterials[ElementIndex];
	return IsValid(Material) ? Material : nullptr;
}

void UPrimitiveComponent::SetMaterial(int32 ElementIndex, UMaterialInterface* Material)
{
	if (ElementIndex < 0 || ElementIndex > 255)
		return;
	// Slots below the index are filled with null, so setting element 3 on an empty list makes four
	// entries. The limit above keeps the list to 256.
	while (OverrideMaterials.Num() <= ElementIndex)
		OverrideMaterials.Add(nullptr);
	OverrideMaterials[ElementIndex] = Material;
}

void UPrimitiveComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	USceneComponent::AddReferencedObjects(Collector);
	for (UMaterialInterface*& Material : OverrideMaterials)
		Collector.AddReferencedObject(Material);
}

void UPrimitiveComponent::SetCollisionEnabled(ECollisionEnabled::Type NewType)
{
	CollisionEnabled = NewType;
	RecreatePhysicsState();
}

void UPrimitiveComponent::SetCollisionResponseToAllChannels(ECollisionResponse Response)
{
	std::fill(std::begin(Responses), std::end(Responses), Response);
}

void UPrimitiveComponent::SetCollisionResponseToChannel(ECollisionChannel Channel, ECollisionResponse Response)
{
	if (Channel >= 0 && Channel < ECC_MAX)
		Responses[Channel] = Response;
}

ECollisionResponse UPrimitiveComponent::GetCollisionResponseToChannel(ECollisionChannel Channel) const
{
	// A channel outside the table reads as ignored, and the setter drops writes to such a channel.
	return Channel >= 0 && Channel < ECC_MAX ? Responses[Channel] : ECR_Ignore;
}

void UPrimitiveComponent::RegisterComponent()
{
	// Registering twice adds no second entry, but it still rebuilds the physics state.
	if (!bRegistered)
	{
		bRegistered = true;
		std::lock_guard<std::mutex> Lock(RegistryMutex());
		Registry().Add(this);
	}
	RecreatePhysicsState();
}

void UPrimitiveComponent::UnregisterComponent()
{
	// Physics goes first, while SceneWorld still names the scene to remove it from.
	DestroyPhysicsState();
	if (bRegistered)
	{
		bRegistered = false;
		std::lock_guard<std::mutex> Lock(RegistryMutex());
		Registry().Remove(this);
	}
}

void UPrimitiveComponent::RecreatePhysicsState()
{
	// The old state is removed before any of the early returns, so a component that is
	// unregistered or set to NoCollision ends up with nothing in the scene.
	DestroyPhysicsState();
	if (!bRegistered || CollisionEnabled == ECollisionEnabled::NoCollision)
		return;
	if (bSimulatePhysics && CollisionEnabledHasPhysics(CollisionEnabled))
	{
		if (UWorld* World = GetWorld())
			CreateSimulatedBody(World);
		// A simulating component never falls back to a fixed Body, even if its sphere could not be
		// made. Without a Body, SweepComponent reports no hit for it.
		return;
	}
	UBodySetup* BodySetup = GetBodySetup();
	if (!IsValid(BodySetup))
		return;
	TArray<FPhysicsShape> Shapes;
	AddSimpleShapes(BodySetup->AggGeom, GetComponentTransform(), Shapes, CollisionEnabledHasPhysics(CollisionEnabled));
	// Body is made even without a world, so SweepComponent can still test this component directly;
	// it is just not added to a scene.
	Body = MakeShared<const FPhysicsBody>(MoveTemp(Shapes), CollisionEnabled);
	if (UWorld* World = GetWorld())
	{
		World->GetPhysicsScene()->AddBody(Body);
		SceneWorld = World;
	}
}

void UPrimitiveComponent::DestroyPhysicsState()
{
	// If the world is already gone there is no scene to clean up, and the handles below are simply
	// forgotten.
	if (UWorld* World = SceneWorld.Get())
	{
		World->GetPhysicsScene()->RemoveBody(Body);
		if (RigidBodyId != INDEX_NONE)
			World->GetPhysicsScene()->RemoveRigidBody(RigidBodyId);
	}
	RigidBodyId = INDEX_NONE;
	SceneWorld = nullptr;
	Body.Reset();
}

bool UPrimitiveComponent::LineTraceComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FCollisionQueryParams& Params)
{
	// A default FCollisionShape is a line, so the sweep takes its line branch.
	return SweepComponent(OutHit, Start, End, FQuat::Identity, FCollisionShape(), Params.bTraceComplex);
}

bool UPrimitiveComponent::SweepComponent(FHitResult& OutHit, const FVector Start, const FVector End, const FQuat& ShapeWorldRotation,
										 const FCollisionShape& CollisionShape, bool bTraceComplex)
{
	OutHit = FHitResult();
	OutHit.TraceStart = Start;
	OutHit.TraceEnd = End;
	// Without a Body, with queries disabled or with a non-finite end, the caller gets a cleared
	// result that still holds the trace ends.
	if (!Body.IsValid() || !CollisionEnabledHasQuery(CollisionEnabled) || Start.ContainsNaN() || End.ContainsNaN())
		return false;
	FPhysicsQueryHit Hit;
	bool bHit = false;
	if (CollisionShape.IsLine())
		bHit = Body->LineTrace(Start, End, Hit);
	else if (CollisionShape.IsSphere() && FMath::IsFinite(CollisionShape.GetSphereRadius()) && CollisionShape.GetSphereRadius() >= 0)
		bHit = Body->SweepSphere(Start, End, CollisionShape.GetSphereRadius(), Hit);
	// Shapes other than a line or a valid sphere reach this point with an untouched Hit and are
	// reported as a miss.
	FillHitResult(Hit, Start, End, this, OutHit);
	return bHit;
}

TArray<UPrimitiveComponent*> UPrimitiveComponent::GetRegisteredComponents()
{
	// The list is copied under the lock, so callers can walk it while components register or
	// leave. The copy does not keep the components alive.
	std::lock_guard<std::mutex> Lock(RegistryMutex());
	return Registry();
}
