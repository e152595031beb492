// FKAggregateGeom: the simple collision of a body: one list per element kind. The combined element index k
// runs through the lists in the order they are declared here.
#pragma once

#include "PhysicsEngine/BoxElem.h"
#include "PhysicsEngine/ConvexElem.h"
#include "PhysicsEngine/ExtraShapeElems.h"
#include "PhysicsEngine/SphereElem.h"
#include "PhysicsEngine/SphylElem.h"

struct ENGINE_API FKAggregateGeom
{
	TArray<FKSphereElem> SphereElems;
	TArray<FKBoxElem> BoxElems;
	TArray<FKSphylElem> SphylElems;
	TArray<FKConvexElem> ConvexElems;
	TArray<FKTaperedCapsuleElem> TaperedCapsuleElems;
	TArray<FKLevelSetElem> LevelSetElems;
	TArray<FKSkinnedLevelSetElem> SkinnedLevelSetElems;
	TArray<FKMLLevelSetElem> MLLevelSetElems;
	TArray<FKSkinnedTriangleMeshElem> SkinnedTriangleMeshElems;

	int32 GetElementCount() const;
	int32 GetElementCount(EAggCollisionShape::Type Type) const;
	// Element k of the combined order, or null when k is out of range.
	FKShapeElem* GetElement(int32 InIndex);
	const FKShapeElem* GetElement(int32 InIndex) const;

	void EmptyElements();
	// Frees the render data drawn for the elements (the stand-in draws none, so nothing is held).
	void FreeRenderInfo() {}
};
