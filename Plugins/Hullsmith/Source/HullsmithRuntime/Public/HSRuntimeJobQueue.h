// FHSRuntimeJobQueue: the process-wide queue of asynchronous collision requests. One engine task per job runs
// the generation driver; once per frame, on the game thread, the queue hands throttled progress and finished
// results to the requesting actions. It also owns the orderly stop: at module shut-down, at the engine's
// pre-exit event, or on an exit request it cancels every job, waits for every task and completes every living
// action without an event.
#pragma once

#include "Containers/Ticker.h"
#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "HAL/CriticalSection.h"
#include "HSCancellation.h"
#include "HSRuntimeSettings.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"
#include "Misc/Optional.h"
#include "Tasks/Task.h"
#include "Templates/SharedPointer.h"
#include "Templates/UniquePtr.h"
#include "UObject/WeakObjectPtrTemplates.h"

class UHSGenerateCollisionAsyncAction;

// The newest accepted progress of one job: written by its worker, read by the game thread.
struct HULLSMITHRUNTIME_API FHSRuntimeJobProgress
{
	// Held only while the three values are copied in or out.
	FCriticalSection Lock;
	double Fraction = 0.0;
	FString Stage;
	// Counts the accepted reports.
	uint64 Revision = 0;
};

// The worker's side of the progress throttle: when it last accepted a report ("none yet" at first, so the
// first report passes whatever the clock reads).
struct HULLSMITHRUNTIME_API FHSRuntimeProgressThrottle
{
	TOptional<double> LastAcceptedSeconds;
};

// One request in flight. Game thread only.
struct HULLSMITHRUNTIME_API FHSRuntimeJob
{
	// The requester; the queue never keeps it alive.
	TWeakObjectPtr<UHSGenerateCollisionAsyncAction> Action;
	// Shares the action's cancel flag; same deadline.
	FHSCancellationToken Token;
	TSharedRef<FHSRuntimeJobProgress, ESPMode::ThreadSafe> Progress = MakeShared<FHSRuntimeJobProgress, ESPMode::ThreadSafe>();
	// The Revision of Progress that the last tick took.
	uint64 LastRevision = 0;
	UE::Tasks::TTask<FHSCollisionResult> Task;
};

// What one tick took from one job, delivered after the walk.
struct HULLSMITHRUNTIME_API FHSRuntimeJobEvent
{
	TWeakObjectPtr<UHSGenerateCollisionAsyncAction> Action;
	bool bHasProgress = false;
	bool bDone = false;
	double Fraction = 0.0;
	FString Stage;
	FHSCollisionResult Result;
};

// What a job's task owns while it runs.
struct HULLSMITHRUNTIME_API FHSRuntimeJobInput
{
	FHSTriangleMesh Mesh;
	FHSRuntimeSettings Settings;
	FHSCancellationToken Token;
	TSharedPtr<FHSRuntimeJobProgress, ESPMode::ThreadSafe> Progress;
};

class HULLSMITHRUNTIME_API FHSRuntimeJobQueue
{
public:
	// Accepts work and ticks every frame from now on. Game thread; a running queue is left as it is.
	static void Start();
	// Queues one request (Mesh is moved from). False, launching nothing, when the queue is stopped or the
	// engine is exiting (which also stops the queue). Game thread.
	static bool Enqueue(UHSGenerateCollisionAsyncAction* Action, FHSTriangleMesh&& Mesh, const FHSRuntimeSettings& Settings, const FHSCancellationToken& Token);
	// The per-frame delivery, from the core ticker. Returns whether the queue still runs.
	static bool Tick(float DeltaTime);
	// Stops the queue: cancels every job, waits for every task, completes every living action without an
	// event. Idempotent. Game thread.
	static void Shutdown();

	// The task body: runs the driver over what the task captured. Worker thread.
	static FHSCollisionResult RunJob(FHSRuntimeJobInput& Input);
	// One progress report of a worker: at most one accepted per 0.1 s (fraction 1 or more always passes);
	// an accepted report replaces the job's progress values. Worker thread.
	static void PublishProgress(FHSRuntimeJobProgress& Progress, FHSRuntimeProgressThrottle& Throttle, double Fraction, const FString& Stage);

	static bool IsRunning() { return bRunning; }
	static int32 GetNumJobs() { return Jobs.Num(); }
	// Every queued job's task has finished (its result waits for the next tick). Game thread.
	static bool HaveAllTasksCompleted();

	// Reports closer together than this are dropped.
	static constexpr double ProgressIntervalSeconds = 0.1;

private:
	// Cancels and waits for every task left when the process ends without Shutdown.
	static void DrainAtProcessExit();

	static bool bRunning;
	static TArray<TUniquePtr<FHSRuntimeJob>> Jobs;
	static FTSTicker::FDelegateHandle TickerHandle;
	static FDelegateHandle PreExitHandle;
};
