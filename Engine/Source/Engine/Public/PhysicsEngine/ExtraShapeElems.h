// The element kinds the run-time collision never makes: they exist so that the aggregate keeps the engine's
// nine lists and its combined element order. They carry no geometry here.
#pragma once

#include "PhysicsEngine/ShapeElem.h"

struct ENGINE_API FKTaperedCapsuleElem : public FKShapeElem
{
	FKTaperedCapsuleElem() : FKShapeElem(EAggCollisionShape::TaperedCapsule) {}
	FVector Center = FVector(0, 0, 0);
	FRotator Rotation = FRotator(0, 0, 0);
	float Radius0 = 1;
	float Radius1 = 1;
	float Length = 1;
};

struct ENGINE_API FKLevelSetElem : public FKShapeElem
{
	FKLevelSetElem() : FKShapeElem(EAggCollisionShape::LevelSet) {}
};

struct ENGINE_API FKSkinnedLevelSetElem : public FKShapeElem
{
	FKSkinnedLevelSetElem() : FKShapeElem(EAggCollisionShape::SkinnedLevelSet) {}
};

struct ENGINE_API FKMLLevelSetElem : public FKShapeElem
{
	FKMLLevelSetElem() : FKShapeElem(EAggCollisionShape::MLLevelSet) {}
};

struct ENGINE_API FKSkinnedTriangleMeshElem : public FKShapeElem
{
	FKSkinnedTriangleMeshElem() : FKShapeElem(EAggCollisionShape::SkinnedTriangleMesh) {}
};
