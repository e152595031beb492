// RunCollisionPipeline: the one entry point of collision generation. A triangle mesh, an optional triangle
// selection, the settings and a token become a complete result through any registered backend.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"

// Runs one request on the caller's thread. Selection lists triangle indices of Mesh; empty selects every
// triangle. Never throws: every outcome, failures included, is in the returned result.
HULLSMITHCORE_API FHSCollisionResult RunCollisionPipeline(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection,
	const FHSDecompositionSettings& Settings, const FHSCancellationToken& Token, const FHSProgressCallback& Progress);

// The selected sub-mesh, cleaned when the settings ask for preprocessing. OutWarnings is emptied first and
// then holds the clean-up's warnings; on failure OutError holds the reason.
HULLSMITHCORE_API bool PrepareMesh(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection,
	const FHSDecompositionSettings& Settings, FHSTriangleMesh& OutMesh, TArray<FString>& OutWarnings, FString& OutError);

// The settings lie inside the ranges a request accepts.
HULLSMITHCORE_API bool AreDecompositionSettingsInRange(const FHSDecompositionSettings& Settings);
