// FKBoxElem: an oriented box; X, Y, Z are its full side lengths.
#pragma once

#include "PhysicsEngine/ShapeElem.h"

struct ENGINE_API FKBoxElem : public FKShapeElem
{
	FKBoxElem() : FKShapeElem(EAggCollisionShape::Box) {}
	FKBoxElem(float InX, float InY, float InZ) : FKShapeElem(EAggCollisionShape::Box), X(InX), Y(InY), Z(InZ) {}

	FTransform GetTransform() const { return FTransform(Rotation, Center); }

	FVector Center = FVector(0, 0, 0);
	FRotator Rotation = FRotator(0, 0, 0);
	float X = 1;
	float Y = 1;
	float Z = 1;
};
