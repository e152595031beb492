// Plugin shapes into the engine's simple collision. FHSCollisionResult::ConvertToAggregateGeom converts a whole
// result; the two helpers copy an aggregate so that every element's collision settings survive.
#pragma once

#include "CoreMinimal.h"
#include "HSTypes.h"
#include "PhysicsEngine/AggregateGeom.h"

// Sizes and coordinates of converted elements must fit the physics engine's single-precision floats.
inline constexpr double HSMaxCollisionCoordinate = 3.4028234663852886e38;

// Makes Dest a copy of Source, element collision settings included. Nothing happens when both are one object.
HULLSMITHCORE_API void CopyAggregateGeom(const FKAggregateGeom& Source, FKAggregateGeom& Dest);

// Copies each element's CollisionEnabled and bContributeToMass from Source to Dest, element k to element k of
// the combined order. False, with Dest untouched, when the element counts or any element's kind differ.
HULLSMITHCORE_API bool CopyElementCollisionFlags(const FKAggregateGeom& Source, FKAggregateGeom& Dest);
