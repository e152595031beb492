// FHSRuntimeSettings: one run-time request: the generation settings, a time budget and, for a Procedural Mesh
// Component, the section to read. Reflected as HSRuntimeSettings; every member is editable and visible to Blueprint.
#pragma once

#include "CoreMinimal.h"
#include "HSTypes.h"

struct HULLSMITHRUNTIME_API FHSRuntimeSettings
{
	FHSRuntimeSettings() { Decomposition.BackendName = FName(TEXT("PrimitiveFirst")); }

	FHSDecompositionSettings Decomposition;
	// Seconds from the start of the request until it counts as expired; 0 = no deadline. Finite, not negative.
	double TimeBudgetSeconds = 5.0;
	// The section read from a Procedural Mesh Component; ignored for other targets.
	int32 MeshSection = 0;
};
