// The three kinds of run-time collision target (a Dynamic Mesh Component, one section of a Procedural Mesh
// Component, a run-time Static Mesh in a game world): reading their triangles and writing, cooking and
// checking their collision. Game thread only.
#pragma once

#include "CoreMinimal.h"
#include "HSRuntimeSettings.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"

struct FKConvexElem;
class UBodySetup;
class UObject;

// Reads Target's triangles. On failure OutMesh is unchanged and OutError holds the reason.
HULLSMITHRUNTIME_API bool ExtractTargetMesh(UObject* Target, const FHSRuntimeSettings& Settings, FHSTriangleMesh& OutMesh, FString& OutError);

// Replaces Target's simple collision with Result's shapes, cooks it at once and refreshes the physics state of
// everything using it. A late failure can leave the target partly changed (its simple collision already
// replaced). OutError may be Result's own Error: it is written only after Result has been read.
HULLSMITHRUNTIME_API bool ApplyShapesToTarget(UObject* Target, const FHSCollisionResult& Result, FString& OutError);

// True when BodySetup (may be null) cooked without failure and every convex element has its cooked mesh.
HULLSMITHRUNTIME_API bool ValidateCookedCollision(const UBodySetup* BodySetup, FString& OutError);

// The points of Shape as one convex point cloud, in the target's local space: a convex's vertices, a box's 8
// corners, 13 rings of 24 points around a sphere or capsule (plus one ring for a capsule's lower end).
HULLSMITHRUNTIME_API TArray<FVector> ShapeToConvexPoints(const FHSShape& Shape);

// Element k takes shape k's Name, CollisionEnabled and bContributeToMass. False, copying nothing, when the
// counts differ.
HULLSMITHRUNTIME_API bool CopyConvexElementSettings(const TArray<FHSShape>& Shapes, TArray<FKConvexElem>& Elements);
