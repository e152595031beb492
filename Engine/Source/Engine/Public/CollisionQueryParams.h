// Query settings and query shapes.
#pragma once

#include "CoreMinimal.h"

struct ENGINE_API FCollisionQueryParams
{
	FCollisionQueryParams() = default;
	explicit FCollisionQueryParams(FName InTraceTag, bool bInTraceComplex = false) : TraceTag(InTraceTag), bTraceComplex(bInTraceComplex) {}

	FName TraceTag;
	// Ask for triangle collision; the stand-in has simple collision only and ignores it.
	bool bTraceComplex = false;
};

namespace ECollisionShape
{
enum Type
{
	Line,
	Box,
	Sphere,
	Capsule
};
}

struct ENGINE_API FCollisionShape
{
	ECollisionShape::Type ShapeType = ECollisionShape::Line;
	double SphereRadius = 0;

	static FCollisionShape MakeSphere(double Radius)
	{
		FCollisionShape Shape;
		Shape.ShapeType = ECollisionShape::Sphere;
		Shape.SphereRadius = Radius;
		return Shape;
	}
	bool IsLine() const { return ShapeType == ECollisionShape::Line; }
	bool IsSphere() const { return ShapeType == ECollisionShape::Sphere; }
	double GetSphereRadius() const { return SphereRadius; }
};
