#include "HSRuntimeJobQueue.h"

#include <cstdlib>

#include "CoreGlobals.h"
#include "HAL/PlatformTime.h"
#include "HSBackendRegistry.h"
#include "HSGenerateCollisionAsyncAction.h"
#include "HSGenerationPipeline.h"
#include "Misc/CoreDelegates.h"
#include "Misc/ScopeLock.h"

bool FHSRuntimeJobQueue::bRunning = false;
TArray<TUniquePtr<FHSRuntimeJob>> FHSRuntimeJobQueue::Jobs;
FTSTicker::FDelegateHandle FHSRuntimeJobQueue::TickerHandle;
FDelegateHandle FHSRuntimeJobQueue::PreExitHandle;

void FHSRuntimeJobQueue::Start()
{
	check(IsInGameThread());
	if (bRunning)
		return;
	static const bool bExitDrainRegistered = [] {
		// A task reads the backend registry and lives in the scheduler: both must exist before the drain is
		// registered, so that it runs before either is destroyed.
		FHSBackendRegistry::Get();
		UE::Tasks::IsSchedulerRunning();
		return std::atexit(&FHSRuntimeJobQueue::DrainAtProcessExit) == 0;
	}();
	(void)bExitDrainRegistered;

	bRunning = true;
	TickerHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateStatic(&FHSRuntimeJobQueue::Tick), 0.0f);
	PreExitHandle = FCoreDelegates::OnPreExit.AddStatic(&FHSRuntimeJobQueue::Shutdown);
}

bool FHSRuntimeJobQueue::Enqueue(UHSGenerateCollisionAsyncAction* Action, FHSTriangleMesh&& Mesh, const FHSRuntimeSettings& Settings, const FHSCancellationToken& Token)
{
	check(IsInGameThread());
	if (!bRunning)
		return false;
	if (IsEngineExitRequested())
	{
		Shutdown();
		return false;
	}
	TUniquePtr<FHSRuntimeJob> Job = MakeUnique<FHSRuntimeJob>();
	Job->Action = Action;
	Job->Token = Token;

	FHSRuntimeJobInput Input;
	Input.Mesh = MoveTemp(Mesh);
	Input.Settings = Settings;
	Input.Token = Token;
	Input.Progress = Job->Progress;
	Job->Task = UE::Tasks::Launch(TEXT("HSRuntimeCollisionJob"), [Input = MoveTemp(Input)]() mutable { return RunJob(Input); });
	Jobs.Add(MoveTemp(Job));
	return true;
}

FHSCollisionResult FHSRuntimeJobQueue::RunJob(FHSRuntimeJobInput& Input)
{
	// The task releases Input as soon as this returns; the result stays with the task until a tick takes it.
	FHSProgressCallback Progress = [Shared = Input.Progress, Throttle = FHSRuntimeProgressThrottle()](double Fraction, const FString& Stage) mutable {
		PublishProgress(*Shared, Throttle, Fraction, Stage);
	};
	return RunCollisionPipeline(Input.Mesh, TArray<int32>(), Input.Settings.Decomposition, Input.Token, Progress);
}

void FHSRuntimeJobQueue::PublishProgress(FHSRuntimeJobProgress& Progress, FHSRuntimeProgressThrottle& Throttle, double Fraction, const FString& Stage)
{
	const double Now = FPlatformTime::Seconds();
	if (!(Fraction >= 1.0) && Throttle.LastAcceptedSeconds.IsSet() && Now - Throttle.LastAcceptedSeconds.GetValue() < ProgressIntervalSeconds)
		return;
	Throttle.LastAcceptedSeconds = Now;
	FScopeLock ScopeLock(&Progress.Lock);
	Progress.Fraction = Fraction;
	Progress.Stage = Stage;
	++Progress.Revision;
}

bool FHSRuntimeJobQueue::Tick(float DeltaTime)
{
	if (!bRunning)
		return false;
	if (IsEngineExitRequested())
	{
		Shutdown();
		return false;
	}

	// Backwards, so that moving the last job into a finished one's place never skips or revisits a job.
	TArray<FHSRuntimeJobEvent> Events;
	for (int32 Index = Jobs.Num() - 1; Index >= 0; --Index)
	{
		FHSRuntimeJob& Job = *Jobs[Index];
		if (!Job.Action.IsValid())
			Job.Token.Cancel();
		FHSRuntimeJobEvent Event;
		Event.Action = Job.Action;
		{
			FScopeLock ScopeLock(&Job.Progress->Lock);
			if (Job.Progress->Revision != Job.LastRevision)
			{
				Event.bHasProgress = true;
				Event.Fraction = Job.Progress->Fraction;
				Event.Stage = Job.Progress->Stage;
				Job.LastRevision = Job.Progress->Revision;
			}
		}
		if (Job.Task.IsCompleted())
		{
			Event.bDone = true;
			Job.Task.Wait();
			Event.Result = MoveTemp(Job.Task.GetResult());
			Jobs.RemoveAtSwap(Index);
		}
		if (Event.bHasProgress || Event.bDone)
			Events.Add(MoveTemp(Event));
	}

	// No engine event runs while a lock is held or while the jobs change.
	for (FHSRuntimeJobEvent& Event : Events)
	{
		if (!bRunning || IsEngineExitRequested())
			break;
		UHSGenerateCollisionAsyncAction* Action = Event.Action.Get();
		if (!Action)
			continue;
		if (Event.bHasProgress && !Action->IsComplete())
			Action->ReportProgress(static_cast<float>(Event.Fraction), Event.Stage);
		if (Event.bDone && bRunning && !IsEngineExitRequested())
		{
			// A progress handler may have finished with the action: look again.
			Action = Event.Action.Get();
			if (Action && !Action->IsComplete())
				Action->Finish(MoveTemp(Event.Result));
		}
	}
	// A handler stopped the delivery (an exit request, a shut-down). The finished jobs left undelivered are
	// no longer in Jobs, so no shut-down will find them: their actions complete now, as shut-down completes
	// them, without an event.
	for (FHSRuntimeJobEvent& Event : Events)
		if (Event.bDone)
			if (UHSGenerateCollisionAsyncAction* Action = Event.Action.Get(); Action && !Action->IsComplete())
				Action->CompleteSilently();
	return bRunning;
}

void FHSRuntimeJobQueue::Shutdown()
{
	check(IsInGameThread());
	if (!bRunning && Jobs.IsEmpty())
		return;
	bRunning = false;
	FTSTicker::RemoveTicker(TickerHandle);
	TickerHandle.Reset();
	FCoreDelegates::OnPreExit.Remove(PreExitHandle);
	PreExitHandle.Reset();

	for (TUniquePtr<FHSRuntimeJob>& Job : Jobs)
		Job->Token.Cancel();
	for (TUniquePtr<FHSRuntimeJob>& Job : Jobs)
		Job->Task.Wait();
	// Taken out first: nothing an action does while it is completed can reach a half-emptied list.
	TArray<TUniquePtr<FHSRuntimeJob>> Stopped = MoveTemp(Jobs);
	Jobs.Empty();
	for (TUniquePtr<FHSRuntimeJob>& Job : Stopped)
		if (UHSGenerateCollisionAsyncAction* Action = Job->Action.Get())
			Action->CompleteSilently();
	// Finished results are destroyed unread.
	Stopped.Empty();
}

bool FHSRuntimeJobQueue::HaveAllTasksCompleted()
{
	for (const TUniquePtr<FHSRuntimeJob>& Job : Jobs)
		if (!Job->Task.IsCompleted())
			return false;
	return true;
}

void FHSRuntimeJobQueue::DrainAtProcessExit()
{
	for (TUniquePtr<FHSRuntimeJob>& Job : Jobs)
		Job->Token.Cancel();
	for (TUniquePtr<FHSRuntimeJob>& Job : Jobs)
		Job->Task.Wait();
	Jobs.Empty();
}
