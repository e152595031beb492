// FKSphylElem: a capsule along its local Z axis; Length is the segment between the two hemisphere centres.
#pragma once

#include "PhysicsEngine/ShapeElem.h"

struct ENGINE_API FKSphylElem : public FKShapeElem
{
	FKSphylElem() : FKShapeElem(EAggCollisionShape::Sphyl) {}
	FKSphylElem(float InRadius, float InLength) : FKShapeElem(EAggCollisionShape::Sphyl), Radius(InRadius), Length(InLength) {}

	FTransform GetTransform() const { return FTransform(Rotation, Center); }

	FVector Center = FVector(0, 0, 0);
	FRotator Rotation = FRotator(0, 0, 0);
	float Radius = 1;
	float Length = 1;
};
