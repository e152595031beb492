// FKShapeElem: what every simple-collision element of a body setup has (name, collision setting, mass flag).
#pragma once

#include "CoreMinimal.h"
#include "Physics/CollisionEnabled.h"

namespace EAggCollisionShape
{
// Each element struct passes its own value to the FKShapeElem constructor, and Unknown is what a
// default-constructed base carries.
enum Type : uint8
{
	Sphere,
	Box,
	Sphyl,
	Convex,
	TaperedCapsule,
	LevelSet,
	SkinnedLevelSet,
	MLLevelSet,
	SkinnedTriangleMesh,
	Unknown
};
}

// Elements of different kinds can be handled through a pointer to this base, with GetShapeType
// telling which struct is behind it. The virtual destructor lets one be deleted through that
// pointer.
struct ENGINE_API FKShapeElem
{
	FKShapeElem() = default;
	explicit FKShapeElem(EAggCollisionShape::Type InShapeType) : ShapeType(InShapeType) {}
	virtual ~FKShapeElem() = default;
	FKShapeElem(const FKShapeElem&) = default;
	FKShapeElem& operator=(const FKShapeElem&) = default;

	EAggCollisionShape::Type GetShapeType() const { return ShapeType; }

	const FName& GetName() const { return Name; }
	void SetName(const FName& InName) { Name = InName; }
	ECollisionEnabled::Type GetCollisionEnabled() const { return CollisionEnabled; }
	void SetCollisionEnabled(ECollisionEnabled::Type InCollisionEnabled) { CollisionEnabled = InCollisionEnabled; }
	bool GetContributeToMass() const { return bContributeToMass; }
	void SetContributeToMass(bool bInContributeToMass) { bContributeToMass = bInContributeToMass; }

	FName Name;
	uint8 bContributeToMass : 1 = true;
	TEnumAsByte<ECollisionEnabled::Type> CollisionEnabled = ECollisionEnabled::QueryAndPhysics;

private:
	// Private and without a setter, so the constructor fixes the kind; besides that, only
	// assignment from another element replaces it.
	EAggCollisionShape::Type ShapeType = EAggCollisionShape::Unknown;
};
