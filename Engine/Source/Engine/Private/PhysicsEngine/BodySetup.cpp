/*
 * Builds the convex physics meshes of a body setup and resolves its collision trace flag.
 * CreatePhysicsMeshes does its work once, until InvalidatePhysicsData clears the meshes and both
 * flags. The project default flag and the cooking test mode are shared by all body setups and kept
 * in atomics.
 */
#include "PhysicsEngine/BodySetup.h"

#include <atomic>

namespace
{
std::atomic<ECollisionTraceFlag> ProjectDefaultTraceFlag{CTF_UseSimpleAndComplex};
std::atomic<EBodySetupCookingTestMode> CookingTestMode{EBodySetupCookingTestMode::Normal};
}

ECollisionTraceFlag UBodySetup::GetCollisionTraceFlag() const
{
	const ECollisionTraceFlag Own = CollisionTraceFlag.GetValue();
	return Own == CTF_UseDefault ? GetProjectDefaultCollisionTraceFlag() : Own;
}

void UBodySetup::InvalidatePhysicsData()
{
	for (FKConvexElem& Convex : AggGeom.ConvexElems)
		Convex.ResetChaosConvexMesh();
	bCreatedPhysicsMeshes = false;
	bFailedToCreatePhysicsMeshes = false;
}

void UBodySetup::CreatePhysicsMeshes()
{
	if (bCreatedPhysicsMeshes)
		return;
	// Records the attempt, not its success: a failed build is not tried again before
	// InvalidatePhysicsData.
	bCreatedPhysicsMeshes = true;
	bFailedToCreatePhysicsMeshes = false;
	const EBodySetupCookingTestMode Mode = GetCookingTestMode();
	for (FKConvexElem& Convex : AggGeom.ConvexElems)
	{
		Convex.ResetChaosConvexMesh();
		if (Mode == EBodySetupCookingTestMode::Fail)
		{
			bFailedToCreatePhysicsMeshes = true;
			continue;
		}
		// Leaves the element without a mesh but does not report a failure.
		if (Mode == EBodySetupCookingTestMode::Unavailable)
			continue;
		TSharedPtr<Chaos::FConvex> Cooked = Chaos::FConvex::Build(Convex.VertexData);
		// One failed element marks the whole setup, yet the loop goes on to build the others.
		if (!Cooked.IsValid())
			bFailedToCreatePhysicsMeshes = true;
		Convex.SetChaosConvexMesh(MoveTemp(Cooked));
	}
	// Needed when there are no convex elements, as the loop then never sets the flag.
	if (Mode == EBodySetupCookingTestMode::Fail)
		bFailedToCreatePhysicsMeshes = true;
}

ECollisionTraceFlag UBodySetup::GetProjectDefaultCollisionTraceFlag()
{
	return ProjectDefaultTraceFlag.load();
}

void UBodySetup::SetProjectDefaultCollisionTraceFlag(ECollisionTraceFlag Flag)
{
	// CTF_UseDefault cannot stand for itself, so it is replaced here and GetCollisionTraceFlag
	// gets a concrete flag.
	ProjectDefaultTraceFlag.store(Flag == CTF_UseDefault ? CTF_UseSimpleAndComplex : Flag);
}

void UBodySetup::SetCookingTestMode(EBodySetupCookingTestMode Mode)
{
	CookingTestMode.store(Mode);
}

EBodySetupCookingTestMode UBodySetup::GetCookingTestMode()
{
	return CookingTestMode.load();
}
