// The generation driver's entry point, as the run-time service calls it.
#pragma once

#if __has_include("HSGenerationPipeline.h")
#include "HSGenerationPipeline.h"
#else
#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"

// Builds without the generation driver run the named backend directly: the settings, the token and the
// progress reach it as the driver would hand them on, with the driver's cancelled result and texts.
FHSCollisionResult RunCollisionPipeline(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection,
	const FHSDecompositionSettings& Settings, const FHSCancellationToken& Token, const FHSProgressCallback& Progress);
#endif
