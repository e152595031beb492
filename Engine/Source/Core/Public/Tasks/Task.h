// Tasks: UE::Tasks::Launch runs a callable on a worker thread and returns a handle to it.
//
// The scheduler has foreground and background workers. Tasks of the foreground priorities (High, Normal)
// run on any worker; tasks of the background priorities run only on background workers. A task never
// runs inline: not in Launch, not in Wait. Handles are shared: IsCompleted never blocks, Wait blocks until
// the task has run, GetResult waits and gives the result (which may be moved out), and destroying a
// handle never blocks (the scheduler keeps the task until it has run).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Containers/Array.h"
#include "CoreTypes.h"

namespace LowLevelTasks
{
enum class ETaskPriority : int8
{
	High,
	Normal,
	Default = Normal,
	ForegroundCount,
	BackgroundHigh = ForegroundCount,
	BackgroundNormal,
	BackgroundLow,
	Count,
	Inherit,
};
}

namespace UE::Tasks
{
using LowLevelTasks::ETaskPriority;

enum class EExtendedTaskPriority : int8
{
	None,
};

// Which kind of worker the calling thread is.
enum class EWorkerKind : uint8
{
	None,
	Foreground,
	Background,
};

namespace Private
{
class FTaskBase
{
	std::atomic<bool> bCompleted{false};
	const TCHAR* DebugName;
	ETaskPriority Priority;

public:
	FTaskBase(const TCHAR* InDebugName, ETaskPriority InPriority) : DebugName(InDebugName), Priority(InPriority) {}
	virtual ~FTaskBase() = default;
	FTaskBase(const FTaskBase&) = delete;
	FTaskBase& operator=(const FTaskBase&) = delete;

	bool IsCompleted() const { return bCompleted.load(std::memory_order_acquire); }
	void Wait() const
	{
		while (!bCompleted.load(std::memory_order_acquire))
			bCompleted.wait(false, std::memory_order_acquire);
	}
	const TCHAR* GetDebugName() const { return DebugName; }
	ETaskPriority GetPriority() const { return Priority; }

	// Runs the body on a worker, releases what the body captured, then marks the task completed.
	void ExecuteOnWorker()
	{
		Execute();
		bCompleted.store(true, std::memory_order_release);
		bCompleted.notify_all();
	}

protected:
	virtual void Execute() = 0;
};

template <typename ResultType>
class TTaskWithResult : public FTaskBase
{
protected:
	std::optional<ResultType> Result;

public:
	using FTaskBase::FTaskBase;
	ResultType& GetResult()
	{
		Wait();
		return *Result;
	}
};

template <>
class TTaskWithResult<void> : public FTaskBase
{
public:
	using FTaskBase::FTaskBase;
};

template <typename ResultType, typename BodyType>
class TExecutableTask final : public TTaskWithResult<ResultType>
{
	std::optional<BodyType> Body;

public:
	template <typename F>
	TExecutableTask(const TCHAR* InDebugName, ETaskPriority InPriority, F&& InBody)
		: TTaskWithResult<ResultType>(InDebugName, InPriority), Body(std::in_place, std::forward<F>(InBody))
	{
	}

protected:
	void Execute() override
	{
		if constexpr (std::is_void_v<ResultType>)
			(*Body)();
		else
			this->Result.emplace((*Body)());
		// The captures go as soon as the body returns; the result stays with the task.
		Body.reset();
	}
};

// Queues a task for the workers (starting them with the default counts when they are not running).
void Schedule(std::shared_ptr<FTaskBase> Task);
}

template <typename ResultType>
class TTask;

// A handle to a task without a result, or to any task (a TTask<T> is also an FTask).
template <>
class TTask<void>
{
	template <typename>
	friend class TTask;

protected:
	std::shared_ptr<Private::FTaskBase> Pimpl;

public:
	TTask() = default;
	explicit TTask(std::shared_ptr<Private::FTaskBase> InPimpl) : Pimpl(std::move(InPimpl)) {}

	bool IsValid() const { return Pimpl != nullptr; }
	// True for an empty handle, or once the task has run. Never blocks.
	bool IsCompleted() const { return !Pimpl || Pimpl->IsCompleted(); }
	// Blocks until the task has run (never runs it here); true at once for an empty handle.
	bool Wait() const
	{
		if (Pimpl)
			Pimpl->Wait();
		return true;
	}
	void Reset() { Pimpl.reset(); }
	const TCHAR* GetDebugName() const { return Pimpl ? Pimpl->GetDebugName() : TEXT(""); }
	bool operator==(const TTask& Other) const { return Pimpl == Other.Pimpl; }
};

using FTask = TTask<void>;

template <typename ResultType>
class TTask : public TTask<void>
{
public:
	TTask() = default;
	explicit TTask(std::shared_ptr<Private::FTaskBase> InPimpl) : TTask<void>(std::move(InPimpl)) {}

	// Waits for the task, then gives its result; move from it to take it out.
	ResultType& GetResult() const
	{
		check(Pimpl);
		return static_cast<Private::TTaskWithResult<ResultType>*>(Pimpl.get())->GetResult();
	}
};

// Launches Body on a worker at the given priority. DebugName must outlive the task (a literal).
template <typename BodyType>
auto Launch(const TCHAR* DebugName, BodyType&& Body, ETaskPriority Priority = ETaskPriority::Normal,
			EExtendedTaskPriority ExtendedPriority = EExtendedTaskPriority::None)
{
	using FBody = std::decay_t<BodyType>;
	using FResult = std::invoke_result_t<FBody&>;
	checkf(Priority < ETaskPriority::Count, "Launch needs a concrete task priority");
	auto Task = std::make_shared<Private::TExecutableTask<FResult, FBody>>(DebugName, Priority, std::forward<BodyType>(Body));
	TTask<FResult> Handle(Task);
	Private::Schedule(std::move(Task));
	return Handle;
}

// Waits for every task of the list.
template <typename TaskType>
bool Wait(const TArray<TaskType>& Tasks)
{
	for (const TaskType& Task : Tasks)
		Task.Wait();
	return true;
}

// Scheduler control. StartWorkers (re)starts the workers with the given counts (at least one of each);
// StopWorkers lets every queued task run, then joins the workers. Launch starts them on demand with
// the default counts: NumberOfWorkerThreadsToSpawn() workers in all, half of them (rounded down)
// background workers.
void StartWorkers(int32 NumForegroundWorkers, int32 NumBackgroundWorkers);
void StartWorkers();
void StopWorkers();
bool IsSchedulerRunning();
// Workers that may run a normal-priority task (all of them), and of each kind; 0 while stopped.
int32 GetNumWorkers();
int32 GetNumForegroundWorkers();
int32 GetNumBackgroundWorkers();
EWorkerKind GetCurrentWorkerKind();
inline bool IsWorkerThread() { return GetCurrentWorkerKind() != EWorkerKind::None; }
inline bool IsForegroundWorker() { return GetCurrentWorkerKind() == EWorkerKind::Foreground; }
inline bool IsBackgroundWorker() { return GetCurrentWorkerKind() == EWorkerKind::Background; }
}
