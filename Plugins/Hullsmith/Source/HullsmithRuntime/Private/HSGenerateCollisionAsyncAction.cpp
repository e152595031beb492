#include "HSGenerateCollisionAsyncAction.h"

#include "CoreGlobals.h"
#include "Engine/World.h"
#include "HSBackendRegistry.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeJobQueue.h"
#include "HSTargetAdapters.h"
#include "UObject/Class.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

UE_CLASS_MODULE(UHSGenerateCollisionAsyncAction, HullsmithRuntime)

namespace
{
const TCHAR* const CancelledText = TEXT("Collision generation was cancelled or exceeded its time budget.");
const TCHAR* const BackendUnavailableText = TEXT("The selected backend is not available for CPU runtime collision generation.");
const TCHAR* const ShuttingDownText = TEXT("Runtime collision service is shutting down.");
}

UHSGenerateCollisionAsyncAction* UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(UObject* WorldContextObject, UObject* Target, FHSRuntimeSettings Settings)
{
	UHSGenerateCollisionAsyncAction* Action = NewObject<UHSGenerateCollisionAsyncAction>(GetTransientPackage());
	Action->Target = Target;
	Action->Settings = MoveTemp(Settings);
	// The game instance's registry belongs to the game thread; an action made elsewhere stays unregistered
	// (and is refused by Activate there).
	if (WorldContextObject && IsInGameThread())
	{
		UWorld* World = WorldContextObject->GetWorld();
		if (World && World->GetGameInstance())
			Action->RegisterWithGameInstance(World);
	}
	return Action;
}

void UHSGenerateCollisionAsyncAction::Activate()
{
	// The queue's jobs, the target and every event belong to the game thread: refused before anything is
	// touched, so the action can still be activated from there.
	if (!ensureMsgf(IsInGameThread(), "Collision generation must start on the game thread."))
		return;
	if (bActivated)
		return;
	bActivated = true;

	FHSTriangleMesh Mesh;
	FHSCollisionResult R;
	if (!ExtractTargetMesh(Target, Settings, Mesh, R.Error))
	{
		Finish(MoveTemp(R));
		return;
	}
	{
		// Released at the end of this block: the driver looks the backend up again on the worker.
		const TSharedPtr<IHSDecompositionBackend> Backend = FHSBackendRegistry::Get().FindBackend(Settings.Decomposition.BackendName);
		if (!Backend || !Backend->IsAvailable() || !Backend->IsRuntimeSafe())
		{
			R.Error = BackendUnavailableText;
			Finish(MoveTemp(R));
			return;
		}
	}
	Token.SetTimeBudget(Settings.TimeBudgetSeconds);
	if (!FHSRuntimeJobQueue::Enqueue(this, MoveTemp(Mesh), Settings, Token))
	{
		R.Error = ShuttingDownText;
		Finish(MoveTemp(R));
	}
}

void UHSGenerateCollisionAsyncAction::Cancel()
{
	Token.Cancel();
}

bool UHSGenerateCollisionAsyncAction::WasSuccessful() const
{
	return bComplete && UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(Result);
}

void UHSGenerateCollisionAsyncAction::ReportProgress(float InFraction, const FString& InStage)
{
	if (bComplete)
		return;
	// The upper clamp first, written so that a fraction that is not a number becomes 1.
	const float Capped = InFraction <= 1.0f ? InFraction : 1.0f;
	Fraction = Capped >= 0.0f ? Capped : 0.0f;
	Stage = InStage;
	OnProgress.Broadcast(false, FHSCollisionResult(), Fraction, Stage);
}

void UHSGenerateCollisionAsyncAction::Finish(FHSCollisionResult R)
{
	if (bComplete)
		return;
	bComplete = true;
	// An explicit cancel wins over whatever the worker returned; an expired budget comes back marked already.
	if (Token.IsCancelRequested())
	{
		R.bCancelled = true;
		R.Error = CancelledText;
		R.Shapes.Empty();
	}
	if (UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(R) && !ApplyShapesToTarget(Target, R, R.Error))
		R.Shapes.Empty();
	const bool bSuccess = UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(R);
	Result = MoveTemp(R);
	Fraction = 1.0f;
	Stage = bSuccess ? TEXT("Complete") : (Result.bCancelled ? TEXT("Cancelled") : TEXT("Failed"));
	OnComplete.Broadcast(bSuccess, Result, Fraction, Stage);
	SetReadyToDestroy();
}

void UHSGenerateCollisionAsyncAction::CompleteSilently()
{
	bComplete = true;
	OnComplete.Clear();
	OnProgress.Clear();
	SetReadyToDestroy();
}

void UHSGenerateCollisionAsyncAction::BeginDestroy()
{
	Token.Cancel();
	UBlueprintAsyncActionBase::BeginDestroy();
}

void UHSGenerateCollisionAsyncAction::AddReferencedObjects(FReferenceCollector& Collector)
{
	UBlueprintAsyncActionBase::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Target);
}
