// UHSGenerateCollisionAsyncAction: one asynchronous collision request for one target. Create it, bind
// OnProgress and OnComplete, then Activate; the job queue runs the work on a worker and brings progress and
// the result back on the game thread. It completes exactly once and then releases itself.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSRuntimeSettings.h"
#include "HSTypes.h"
#include "Kismet/BlueprintAsyncActionBase.h"
#include "UObject/ScriptDelegates.h"

// (bSuccess, Result, Fraction, Stage). Progress: false, an empty result, the clamped fraction, the driver's
// stage text. Completion: whether the stored result is usable after applying, that result, 1.0, and
// "Complete", "Cancelled" or "Failed".
DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(FHSRuntimeCollisionEvent, bool, bSuccess, const FHSCollisionResult&, Result, float, Fraction, FString, Stage);

class HULLSMITHRUNTIME_API UHSGenerateCollisionAsyncAction : public UBlueprintAsyncActionBase
{
public:
	// Broadcast once, when the request completes (not when the service shuts down under it).
	FHSRuntimeCollisionEvent OnComplete;
	// Broadcast at most once per frame while the request runs, with the newest progress.
	FHSRuntimeCollisionEvent OnProgress;

	// A new action (in the transient package) for Target with a copy of Settings, registered with the game
	// instance of the context's world when there is one. Nothing is checked and nothing fires here.
	static UHSGenerateCollisionAsyncAction* GenerateCollisionAsync(UObject* WorldContextObject, UObject* Target, FHSRuntimeSettings Settings);

	// Reads the target and checks the backend here, then queues the work. A failure before queueing
	// completes the action before this returns. Only the first call does anything; off the game thread the
	// call is refused and leaves the action as it was.
	void Activate() override;
	// Stops the request: it completes as cancelled, without shapes, whatever the worker returns. Any thread.
	void Cancel();

	float GetProgressFraction() const { return Fraction; }
	FString GetProgressStage() const { return Stage; }
	FHSCollisionResult GetResult() const { return Result; }
	bool IsComplete() const { return bComplete; }
	// Complete with a usable result.
	bool WasSuccessful() const;

	// For the job queue, on the game thread. Progress after completion is ignored.
	void ReportProgress(float InFraction, const FString& InStage);
	// Final delivery: a set cancel flag turns R into the cancelled result; a usable R is applied to the
	// target. The first call completes the action; later ones discard their result.
	void Finish(FHSCollisionResult R);
	// Shut-down of the service: complete without any broadcast, every binding removed.
	void CompleteSilently();

	// Cancels the request, so an action collected while its job runs stops its worker.
	void BeginDestroy() override;
	// The target is held strongly while the action lives.
	void AddReferencedObjects(FReferenceCollector& Collector) override;

protected:
	~UHSGenerateCollisionAsyncAction() override = default;

private:
	UObject* Target = nullptr;
	FHSRuntimeSettings Settings;
	FHSCancellationToken Token;
	FHSCollisionResult Result;
	float Fraction = 0.0f;
	FString Stage;
	bool bActivated = false;
	bool bComplete = false;
};
