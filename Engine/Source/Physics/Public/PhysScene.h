// The physics scene of static bodies and its exact queries: line traces and sphere sweeps against spheres,
// capsules and convex polytopes (boxes are polytopes here). Shapes are held in world space; a body is the
// world-space collision of one component. Simulated spheres (rigid bodies) fall and roll on the static
// bodies' physics-enabled shapes and on each other; the solver behind them is private to this module.
#pragma once

#include "Chaos/Convex.h"
#include "CoreMinimal.h"
#include "IndexTypes.h"
#include "Physics/CollisionEnabled.h"

enum class EPhysicsShapeKind : uint8
{
	Sphere,	 // Centre, Radius
	Capsule, // the segment SegmentA-SegmentB, Radius
	Convex	 // a polytope: Vertices, Planes, Faces, Edges
};

// One world-space shape of a body.
struct PHYSICS_API FPhysicsShape
{
	EPhysicsShapeKind Kind = EPhysicsShapeKind::Sphere;
	// Index of the element this shape came from (the aggregate's combined index).
	int32 ElementIndex = INDEX_NONE;
	ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;

	FVector Centre = FVector(0, 0, 0);
	FVector SegmentA = FVector(0, 0, 0);
	FVector SegmentB = FVector(0, 0, 0);
	double Radius = 0;

	TArray<FVector> Vertices;
	TArray<FPlane> Planes;			  // outward, one per face
	TArray<TArray<int32>> Faces;	  // counter-clockwise seen from outside
	TArray<UE::Geometry::FIndex2i> Edges; // each undirected edge once (vertex indices)
	FBox Bounds;

	static FPhysicsShape MakeSphere(const FVector& Centre, double Radius);
	static FPhysicsShape MakeCapsule(const FVector& A, const FVector& B, double Radius);
	// An oriented box (half extents along the rotated axes) mapped by Transform.
	static FPhysicsShape MakeBox(const FVector& Centre, const FQuat& Rotation, const FVector& HalfExtents,
								 const FTransform& Transform);
	// A cooked convex mapped by Transform (any invertible affine map: scale, even mirroring, then rotation).
	static FPhysicsShape MakeConvex(const Chaos::FConvex& Convex, const FTransform& Transform);
};

// The answer of a query. Distance runs along the query from its start; for a sweep, Location is the
// sphere's centre at first contact and ImpactPoint the touched point of the shape.
struct PHYSICS_API FPhysicsQueryHit
{
	bool bBlockingHit = false;
	bool bStartPenetrating = false;
	double Time = 1.0; // Distance / query length (0 for a zero-length query that starts inside)
	double Distance = 0;
	FVector Location = FVector(0, 0, 0);
	FVector ImpactPoint = FVector(0, 0, 0);
	FVector ImpactNormal = FVector(0, 0, 0);
	int32 ElementIndex = INDEX_NONE;
};

// True when a query (a trace or a sweep) may hit a shape with this setting.
PHYSICS_API bool CollisionEnabledHasQuery(ECollisionEnabled::Type CollisionEnabled);
// True when simulated bodies collide with a shape with this setting (probes report contacts, never push).
PHYSICS_API bool CollisionEnabledHasPhysics(ECollisionEnabled::Type CollisionEnabled);

// The world-space collision of one component; immutable once made.
class PHYSICS_API FPhysicsBody
{
public:
	// BodyCollision is the owner's own setting; a shape takes part in simulation only when both allow it.
	explicit FPhysicsBody(TArray<FPhysicsShape>&& InShapes,
						  ECollisionEnabled::Type BodyCollision = ECollisionEnabled::QueryAndPhysics);

	const TArray<FPhysicsShape>& GetShapes() const { return Shapes; }
	ECollisionEnabled::Type GetBodyCollisionEnabled() const { return BodyCollision; }
	const FBox& GetBounds() const { return Bounds; }

	// Nearest hit of the segment Start-End among the shapes that take queries.
	bool LineTrace(const FVector& Start, const FVector& End, FPhysicsQueryHit& OutHit) const;
	// Nearest first contact of a sphere of SphereRadius moved from Start to End. A start that touches or
	// overlaps a shape is a hit at distance 0 with bStartPenetrating.
	bool SweepSphere(const FVector& Start, const FVector& End, double SphereRadius, FPhysicsQueryHit& OutHit) const;

private:
	TArray<FPhysicsShape> Shapes;
	FBox Bounds;
	ECollisionEnabled::Type BodyCollision = ECollisionEnabled::QueryAndPhysics;
};

// A simulated sphere as it is made. Damping values are per second (applied per sub-step).
struct PHYSICS_API FRigidSphereParams
{
	FVector Location = FVector(0, 0, 0);
	FQuat Rotation = FQuat::Identity;
	FVector LinearVelocity = FVector(0, 0, 0);
	double Radius = 0;
	double Density = 1.0;
	double LinearDamping = 0.01;
	double AngularDamping = 0.0;
	// Kept for the owner; the fixed sub-step already keeps fast balls out of thin walls.
	bool bContinuousCollision = false;
};

struct PHYSICS_API FRigidBodyState
{
	FVector Location = FVector(0, 0, 0);
	FQuat Rotation = FQuat::Identity;
	FVector LinearVelocity = FVector(0, 0, 0);
	FVector AngularVelocity = FVector(0, 0, 0); // radians per second
};

class FRigidBodyWorld;

// Static bodies of one world. Bodies are shared with the components that own them; the scene only lists them.
class PHYSICS_API FPhysScene
{
public:
	// Gravity along -Z, in cm/s².
	static constexpr double GravityZ = -980.0;
	// Simulation advances in sub-steps of exactly this length, whatever the frame length.
	static constexpr double SubStepSeconds = 1.0 / 240.0;

	FPhysScene();
	~FPhysScene();
	FPhysScene(const FPhysScene&) = delete;
	FPhysScene& operator=(const FPhysScene&) = delete;

	void AddBody(const TSharedPtr<const FPhysicsBody>& Body);
	void RemoveBody(const TSharedPtr<const FPhysicsBody>& Body);
	int32 GetNumBodies() const { return Bodies.Num(); }

	// Nearest hit over every body (the body's index in the scene's list is not reported).
	bool LineTraceSingle(const FVector& Start, const FVector& End, FPhysicsQueryHit& OutHit) const;
	bool SweepSphereSingle(const FVector& Start, const FVector& End, double SphereRadius, FPhysicsQueryHit& OutHit) const;

	// A simulated sphere; its id, or INDEX_NONE when the values are refused (non-finite, radius or density
	// not positive).
	int32 AddRigidSphere(const FRigidSphereParams& Params);
	void RemoveRigidBody(int32 Id);
	bool GetRigidBodyState(int32 Id, FRigidBodyState& OutState) const;
	bool SetRigidBodyLinearVelocity(int32 Id, const FVector& Velocity);
	bool SetRigidBodyAngularVelocity(int32 Id, const FVector& Velocity);
	int32 GetNumRigidBodies() const;
	// Static shapes the simulation collides with (physics-enabled, checked values); 0 before the first
	// simulated body.
	int32 GetNumSimulatedStaticShapes() const;
	// Advances the simulated bodies by whole sub-steps; the remainder carries over to the next call.
	// Returns the number of sub-steps taken.
	int32 Simulate(double DeltaSeconds);

private:
	TArray<TSharedPtr<const FPhysicsBody>> Bodies;
	// Made with the first simulated body, so scenes that only answer queries never start the solver.
	TUniquePtr<FRigidBodyWorld> RigidWorld;
};
