// The simulated side of a physics scene, on the Open Dynamics Engine. Only this module's private files see
// ODE; the scene hands over world-space shapes and reads back sphere states.
#pragma once

#include "CoreMinimal.h"
#include "PhysScene.h"

#include <map>
#include <memory>
#include <vector>

struct dxWorld;
struct dxSpace;
struct dxGeom;
struct dxBody;
struct dxJointGroup;

class FRigidBodyWorld
{
public:
	FRigidBodyWorld();
	~FRigidBodyWorld();
	FRigidBodyWorld(const FRigidBodyWorld&) = delete;
	FRigidBodyWorld& operator=(const FRigidBodyWorld&) = delete;

	// Fixed geometries for the body's physics-enabled shapes; bad shapes are left out with a line on stderr.
	void AddStaticBody(const FPhysicsBody* Body);
	void RemoveStaticBody(const FPhysicsBody* Body);

	int32 AddSphere(const FRigidSphereParams& Params);
	void RemoveSphere(int32 Id);
	bool GetState(int32 Id, FRigidBodyState& OutState) const;
	bool SetLinearVelocity(int32 Id, const FVector& Velocity);
	bool SetAngularVelocity(int32 Id, const FVector& Velocity);
	int32 NumSpheres() const { return int32(Spheres.size()); }
	int32 Simulate(double DeltaSeconds);

	// Number of fixed geometries now in the world (for tests of what was left out).
	int32 NumStaticGeoms() const;

private:
	// ODE keeps pointers to a convex's arrays, so they live here as long as the geometry.
	struct FConvexData
	{
		std::vector<double> Planes;
		std::vector<double> Points;
		std::vector<unsigned int> Polygons;
	};
	struct FStaticEntry
	{
		std::vector<dxGeom*> Geoms;
		std::vector<std::unique_ptr<FConvexData>> Convexes;
	};
	struct FSphereEntry
	{
		dxBody* Body = nullptr;
		dxGeom* Geom = nullptr;
	};

	void StepOnce();
	static void NearCallback(void* Data, dxGeom* A, dxGeom* B);

	dxWorld* World = nullptr;
	dxSpace* StaticSpace = nullptr;
	dxSpace* DynamicSpace = nullptr;
	dxJointGroup* Contacts = nullptr;
	// Ordered containers: the order of geometries and bodies decides contact order, so runs repeat.
	std::map<const FPhysicsBody*, FStaticEntry> StaticBodies;
	std::map<int32, FSphereEntry> Spheres;
	int32 NextSphereId = 0;
	double PendingSeconds = 0;
};
