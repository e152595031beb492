/*
 * Blocking entry points for generating collision, plus a starter for the asynchronous action. The
 * per-type functions go through GenerateWithTexts to GenerateForTarget, which extracts the mesh,
 * checks the backend, runs the pipeline under a time budget and applies the shapes to the target.
 * One predicate decides success throughout, so the returned flag and the result agree.
 */
#include "HSRuntimeCollisionLibrary.h"

#include "Components/DynamicMeshComponent.h"
#include "Components/PrimitiveComponent.h"
#include "CoreGlobals.h"
#include "Engine/StaticMesh.h"
#include "HSBackendRegistry.h"
#include "HSGenerateCollisionAsyncAction.h"
#include "HSGenerationPipeline.h"
#include "HSTargetAdapters.h"

bool UHSRuntimeCollisionLibrary::GenerateForTarget(UObject* Target, const FHSRuntimeSettings& Settings, FHSCollisionResult& OutResult)
{
	OutResult = FHSCollisionResult();
	if (!IsInGameThread())
	{
		OutResult.Error = TEXT("Collision generation must start on the game thread.");
		return false;
	}
	FHSTriangleMesh Mesh;
	if (!ExtractTargetMesh(Target, Settings, Mesh, OutResult.Error))
		return false;
	{
		// Held only within this block, so this reference is gone before the pipeline runs; the
		// pipeline gets the backend's name, not the pointer.
		const TSharedPtr<IHSDecompositionBackend> Backend = FHSBackendRegistry::Get().FindBackend(Settings.Decomposition.BackendName);
		if (!Backend || !Backend->IsAvailable() || !Backend->IsRuntimeSafe())
		{
			OutResult.Error = TEXT("The selected backend is not runtime-safe or is unavailable.");
			return false;
		}
	}
	// Only the deadline can stop this request: nobody else holds the token.
	FHSCancellationToken Token;
	Token.SetTimeBudget(Settings.TimeBudgetSeconds);
	OutResult = RunCollisionPipeline(Mesh, TArray<int32>(), Settings.Decomposition, Token, FHSProgressCallback());
	// Shapes that could not be applied are removed, so the result fails the success test below
	// even if no error text was written.
	if (IsCollisionResultSuccessful(OutResult) && !ApplyShapesToTarget(Target, OutResult, OutResult.Error))
		OutResult.Shapes.Empty();
	return IsCollisionResultSuccessful(OutResult);
}

bool UHSRuntimeCollisionLibrary::GenerateWithTexts(UObject* Target, const FHSRuntimeSettings& Settings, FHSCollisionResult& Result)
{
	const bool bSuccess = GenerateForTarget(Target, Settings, Result);
	// A failure can arrive without a text, since a cancelled flag or an empty shape list is enough
	// to fail. A run that ends with zero shapes and no error gets the second text.
	if (!bSuccess && Result.Error.IsEmpty())
		Result.Error = Result.bCancelled ? TEXT("Collision generation was cancelled or exceeded its time budget.") : TEXT("Collision generation produced no collision.");
	return bSuccess;
}

FHSCollisionResult UHSRuntimeCollisionLibrary::GenerateCollision(UObject* Target, const FHSRuntimeSettings& Settings)
{
	FHSCollisionResult Result;
	// The flag can be dropped because a failed result now has a non-empty Error.
	GenerateWithTexts(Target, Settings, Result);
	return Result;
}

bool UHSRuntimeCollisionLibrary::GenerateForDynamicMesh(UDynamicMeshComponent* Component, const FHSRuntimeSettings& Settings, FHSCollisionResult& Result)
{
	return GenerateWithTexts(Component, Settings, Result);
}

bool UHSRuntimeCollisionLibrary::GenerateForProceduralMesh(UPrimitiveComponent* Component, int32 Section, const FHSRuntimeSettings& Settings, FHSCollisionResult& Result)
{
	// The settings are copied because the caller's are const; the Section argument replaces
	// whatever MeshSection they held.
	FHSRuntimeSettings SectionSettings = Settings;
	SectionSettings.MeshSection = Section;
	return GenerateWithTexts(Component, SectionSettings, Result);
}

bool UHSRuntimeCollisionLibrary::GenerateForStaticMesh(UStaticMesh* Mesh, const FHSRuntimeSettings& Settings, FHSCollisionResult& Result)
{
	return GenerateWithTexts(Mesh, Settings, Result);
}

FHSDecompositionSettings UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset Preset)
{
	return MakeSettingsForPreset(Preset);
}

TArray<FName> UHSRuntimeCollisionLibrary::GetRuntimeBackends()
{
	return FHSBackendRegistry::Get().GetBackendNames(true);
}

bool UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(const FHSCollisionResult& Result)
{
	return Result.Error.IsEmpty() && !Result.bCancelled && !Result.Shapes.IsEmpty();
}

UHSGenerateCollisionAsyncAction* UHSRuntimeCollisionLibrary::StartCollisionJob(UObject* WorldContextObject, UObject* Target, const FHSRuntimeSettings& Settings)
{
	UHSGenerateCollisionAsyncAction* Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(WorldContextObject, Target, Settings);
	// Activation may finish the action at once, for instance when no mesh can be extracted, so the
	// returned action can already be complete.
	Action->Activate();
	return Action;
}
