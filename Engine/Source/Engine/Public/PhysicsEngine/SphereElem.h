// FKSphereElem: a sphere.
#pragma once

#include "PhysicsEngine/ShapeElem.h"

struct ENGINE_API FKSphereElem : public FKShapeElem
{
	FKSphereElem() : FKShapeElem(EAggCollisionShape::Sphere) {}
	// Explicit, so a bare float never turns into a sphere silently; Center stays at the origin.
	explicit FKSphereElem(float InRadius) : FKShapeElem(EAggCollisionShape::Sphere), Radius(InRadius) {}

	FVector Center = FVector(0, 0, 0);
	float Radius = 1;
};
