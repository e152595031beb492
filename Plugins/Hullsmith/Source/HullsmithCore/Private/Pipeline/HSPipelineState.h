// The working state of one generation request, shared by the driver and the automatic-closing fallback.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"
#include "HSWalkableSamples.h"

struct FHSPipelineState
{
	// The request, as handed to the driver.
	const FHSTriangleMesh& Mesh;
	const TArray<int32>& Selection;
	const FHSDecompositionSettings& Settings;
	const FHSCancellationToken& Token;
	const FHSProgressCallback& Progress;

	// The result being built.
	FHSCollisionResult Result;
	// The selected and cleaned mesh that backends receive.
	FHSTriangleMesh PreparedMesh;
	TArray<FString> PrepWarnings;
	TArray<FString> ClosingNotes;
	// Empty unless walkable clearance is protected.
	FHSWalkableSamples Samples;
	// Protection asks for the Native backend.
	bool bForceNative = false;
	// A painted selection is being preprocessed.
	bool bThinPaint = false;
	// Automatic closing has replaced PreparedMesh once.
	bool bClosingRan = false;
	double StartTime = 0.0;
	FName ChosenName;
	FString BackendNote;

	FHSPipelineState(const FHSTriangleMesh& InMesh, const TArray<int32>& InSelection, const FHSDecompositionSettings& InSettings,
		const FHSCancellationToken& InToken, const FHSProgressCallback& InProgress)
		: Mesh(InMesh), Selection(InSelection), Settings(InSettings), Token(InToken), Progress(InProgress)
	{
	}
};
