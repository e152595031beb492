// UHSRuntimeCollisionLibrary: the run-time service's static functions. Synchronous generation for a target on
// the game thread, the start of an asynchronous request, quality presets, the backends a game may use, and
// the test of a result.
#pragma once

#include "CoreMinimal.h"
#include "HSRuntimeSettings.h"
#include "HSTypes.h"
#include "Kismet/BlueprintFunctionLibrary.h"

class UDynamicMeshComponent;
class UHSGenerateCollisionAsyncAction;
class UPrimitiveComponent;
class UStaticMesh;

class HULLSMITHRUNTIME_API UHSRuntimeCollisionLibrary : public UBlueprintFunctionLibrary
{
public:
	// Generates collision for Target on the calling (game) thread, applies a usable result to it and returns
	// the result. A failure without its own text says whether the time budget ran out or nothing was made.
	static FHSCollisionResult GenerateCollision(UObject* Target, const FHSRuntimeSettings& Settings);
	// As GenerateCollision, into Result; true when the result is usable and was applied.
	static bool GenerateForDynamicMesh(UDynamicMeshComponent* Component, const FHSRuntimeSettings& Settings, FHSCollisionResult& Result);
	// As GenerateForDynamicMesh, for section Section of a Procedural Mesh Component.
	static bool GenerateForProceduralMesh(UPrimitiveComponent* Component, int32 Section, const FHSRuntimeSettings& Settings, FHSCollisionResult& Result);
	// As GenerateForDynamicMesh, for a run-time (transient, game-world) Static Mesh.
	static bool GenerateForStaticMesh(UStaticMesh* Mesh, const FHSRuntimeSettings& Settings, FHSCollisionResult& Result);

	static FHSDecompositionSettings GetPreset(EHSQualityPreset Preset);
	// The available, run-time safe backends, in the engine's name order.
	static TArray<FName> GetRuntimeBackends();
	// Error empty, not cancelled and at least one shape.
	static bool IsCollisionResultSuccessful(const FHSCollisionResult& Result);

	// Makes an asynchronous request and activates it. A request that fails before it is queued has already
	// completed (and broadcast) when this returns; a queued one completes on a later frame.
	static UHSGenerateCollisionAsyncAction* StartCollisionJob(UObject* WorldContextObject, UObject* Target, const FHSRuntimeSettings& Settings);

private:
	// The synchronous path: read the target, check the backend, run the driver under the time budget on
	// this thread, apply a usable result. True when the result is usable after applying.
	static bool GenerateForTarget(UObject* Target, const FHSRuntimeSettings& Settings, FHSCollisionResult& OutResult);
	// GenerateForTarget, then the library's texts for a failure that has none.
	static bool GenerateWithTexts(UObject* Target, const FHSRuntimeSettings& Settings, FHSCollisionResult& Result);
};
