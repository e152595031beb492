// UBodySetup: the collision of one mesh or component (its simple-collision aggregate and trace setting) and
// its cooking. Cooking is synchronous here: CreatePhysicsMeshes builds every convex element's cooked mesh at
// once from its points.
#pragma once

#include "CoreMinimal.h"
#include "PhysicsEngine/AggregateGeom.h"
#include "PhysicsEngine/BodySetupEnums.h"
#include "UObject/Object.h"

// Test hooks for cooking (not in the engine): make the platform fail, or report no cooked meshes.
enum class EBodySetupCookingTestMode : uint8
{
	Normal,
	// CreatePhysicsMeshes fails: no cooked meshes, the failed flag set.
	Fail,
	// Cooking is unavailable: no cooked meshes, but no failure reported either.
	Unavailable
};

class ENGINE_API UBodySetup : public UObject
{
public:
	FKAggregateGeom AggGeom;
	TEnumAsByte<ECollisionTraceFlag> CollisionTraceFlag = CTF_UseDefault;
	// Set by CreatePhysicsMeshes; cleared by InvalidatePhysicsData.
	uint8 bCreatedPhysicsMeshes : 1 = false;
	uint8 bFailedToCreatePhysicsMeshes : 1 = false;

	// The flag in effect: CollisionTraceFlag, or the project's default when it is CTF_UseDefault.
	ECollisionTraceFlag GetCollisionTraceFlag() const;

	// Drops every cooked mesh and the cooking state, so the next CreatePhysicsMeshes cooks again.
	void InvalidatePhysicsData();
	// Cooks each convex element's VertexData (in the element's own space) into its cooked mesh. A convex whose
	// points span no solid gets none and sets bFailedToCreatePhysicsMeshes. Does nothing when already cooked.
	void CreatePhysicsMeshes();

	// The project setting used for CTF_UseDefault (CTF_UseSimpleAndComplex unless changed).
	static ECollisionTraceFlag GetProjectDefaultCollisionTraceFlag();
	static void SetProjectDefaultCollisionTraceFlag(ECollisionTraceFlag Flag);

	static void SetCookingTestMode(EBodySetupCookingTestMode Mode);
	static EBodySetupCookingTestMode GetCookingTestMode();
};
