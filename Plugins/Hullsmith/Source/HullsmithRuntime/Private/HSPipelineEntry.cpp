/*
 * Runs the backend named in the settings synchronously when the generation driver's header is
 * absent, and compiles to nothing otherwise. The request only points at the caller's mesh,
 * settings, token and progress callback, so these must outlive the call.
 */
#include "HSPipelineEntry.h"

#if !__has_include("HSGenerationPipeline.h")
#include "HAL/PlatformTime.h"
#include "HSBackendRegistry.h"

FHSCollisionResult RunCollisionPipeline(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection,
	const FHSDecompositionSettings& Settings, const FHSCancellationToken& Token, const FHSProgressCallback& Progress)
{
	const double StartTime = FPlatformTime::Seconds();
	if (Token.IsCancelledOrOverBudget())
		return MakeCancelledResult();
	FHSCollisionResult Result;
	const TSharedPtr<IHSDecompositionBackend> Backend = FHSBackendRegistry::Get().FindBackend(Settings.BackendName);
	if (!Backend || !Backend->IsAvailable())
	{
		Result.Error = FString::Printf(TEXT("Decomposition backend '%s' is unavailable."), *Settings.BackendName.ToString());
		return Result;
	}
	if (Progress)
		Progress(0.0, TEXT("Preparing collision"));
	FHSBackendRequest Request;
	Request.Mesh = &Mesh;
	Request.Settings = &Settings;
	Request.Token = &Token;
	Request.Progress = &Progress;
	Result = Backend->Generate(Request);
	if (Result.BackendUsed.IsNone())
		Result.BackendUsed = Settings.BackendName;
	// Checked again because the token may have run out during Generate. Whatever the backend
	// returned is then dropped, and the time is stamped afterwards so that a cancelled result
	// carries it too.
	if (Token.IsCancelledOrOverBudget())
		Result = MakeCancelledResult();
	Result.SolveSeconds = FPlatformTime::Seconds() - StartTime;
	const bool bUsable = Result.Error.IsEmpty() && !Result.bCancelled && !Result.Shapes.IsEmpty();
	if (Progress)
		Progress(1.0, bUsable ? TEXT("Collision ready") : TEXT("Collision generation stopped"));
	return Result;
}
#endif
