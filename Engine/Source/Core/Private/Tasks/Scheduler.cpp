#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "HAL/PlatformMisc.h"
#include "Tasks/Task.h"

namespace UE::Tasks
{
namespace
{
thread_local EWorkerKind GCurrentWorkerKind = EWorkerKind::None;

constexpr int32 NumPriorities = static_cast<int32>(ETaskPriority::Count);

bool IsForegroundPriority(ETaskPriority Priority)
{
	return Priority < ETaskPriority::ForegroundCount;
}

// One lock over per-priority FIFO queues. Foreground workers take only foreground priorities; background
// workers take every priority, the foreground ones first.
class FScheduler
{
	std::mutex Mutex;
	std::condition_variable ForegroundWake;
	std::condition_variable BackgroundWake;
	std::deque<std::shared_ptr<Private::FTaskBase>> Queues[NumPriorities];
	std::vector<std::thread> Workers;
	int32 NumForeground = 0;
	int32 NumBackground = 0;
	// Sleeping workers not yet asked to wake, and wake-ups handed out but not yet taken, per kind. A
	// wake-up is counted when it is handed out, so two launches never both count on the same sleeper.
	int32 IdleForeground = 0;
	int32 IdleBackground = 0;
	int32 WakeTokensForeground = 0;
	int32 WakeTokensBackground = 0;
	int32 Running = 0;
	bool bStopping = false;
	bool bStarted = false;
	// Serialises StartWorkers and StopWorkers with each other.
	std::mutex ControlMutex;

public:
	static FScheduler& Get()
	{
		static FScheduler Scheduler;
		return Scheduler;
	}

	~FScheduler() { Stop(); }

	void Schedule(std::shared_ptr<Private::FTaskBase> Task)
	{
		while (true)
		{
			{
				std::unique_lock Lock(Mutex);
				if (bStarted)
				{
					const ETaskPriority Priority = Task->GetPriority();
					Queues[static_cast<int32>(Priority)].push_back(std::move(Task));
					if (IsForegroundPriority(Priority) && IdleForeground > 0)
						WakeOne(EWorkerKind::Foreground);
					else if (IdleBackground > 0)
						WakeOne(EWorkerKind::Background);
					// Otherwise every worker that may take it is busy and will find it when it looks again.
					return;
				}
			}
			std::lock_guard Control(ControlMutex);
			std::lock_guard Lock(Mutex);
			if (!bStarted)
			{
				const int32 Total = FPlatformMisc::NumberOfWorkerThreadsToSpawn();
				SpawnLocked(Total - Total / 2, Total / 2);
			}
		}
	}

	void Start(int32 InForeground, int32 InBackground)
	{
		checkf(GCurrentWorkerKind == EWorkerKind::None, "Workers are started and stopped from outside the task system");
		std::lock_guard Control(ControlMutex);
		StopLocked();
		std::lock_guard Lock(Mutex);
		SpawnLocked(InForeground, InBackground);
	}

	void StartDefault()
	{
		const int32 Total = FPlatformMisc::NumberOfWorkerThreadsToSpawn();
		Start(Total - Total / 2, Total / 2);
	}

	void Stop()
	{
		checkf(GCurrentWorkerKind == EWorkerKind::None, "Workers are started and stopped from outside the task system");
		std::lock_guard Control(ControlMutex);
		StopLocked();
	}

	bool IsRunning()
	{
		std::lock_guard Lock(Mutex);
		return bStarted;
	}
	int32 GetNumForeground()
	{
		std::lock_guard Lock(Mutex);
		return bStarted ? NumForeground : 0;
	}
	int32 GetNumBackground()
	{
		std::lock_guard Lock(Mutex);
		return bStarted ? NumBackground : 0;
	}

private:
	// Mutex is held.
	void SpawnLocked(int32 InForeground, int32 InBackground)
	{
		NumForeground = std::max(InForeground, 1);
		NumBackground = std::max(InBackground, 1);
		bStopping = false;
		for (int32 Index = 0; Index < NumForeground; ++Index)
			Workers.emplace_back([this] { WorkerLoop(EWorkerKind::Foreground); });
		for (int32 Index = 0; Index < NumBackground; ++Index)
			Workers.emplace_back([this] { WorkerLoop(EWorkerKind::Background); });
		bStarted = true;
	}

	// Runs every queued task (and any they launch), then joins the workers. ControlMutex is held.
	void StopLocked()
	{
		std::vector<std::thread> ToJoin;
		{
			std::lock_guard Lock(Mutex);
			if (!bStarted)
				return;
			bStopping = true;
			ForegroundWake.notify_all();
			BackgroundWake.notify_all();
			ToJoin.swap(Workers);
		}
		for (std::thread& Worker : ToJoin)
			Worker.join();
		std::lock_guard Lock(Mutex);
		bStarted = false;
		bStopping = false;
		NumForeground = NumBackground = 0;
		IdleForeground = IdleBackground = 0;
		WakeTokensForeground = WakeTokensBackground = 0;
	}

	void WakeOne(EWorkerKind Kind)
	{
		if (Kind == EWorkerKind::Foreground)
		{
			--IdleForeground;
			++WakeTokensForeground;
			ForegroundWake.notify_one();
		}
		else
		{
			--IdleBackground;
			++WakeTokensBackground;
			BackgroundWake.notify_one();
		}
	}

	bool CanFinish() const { return bStopping && Running == 0 && !AnyQueued(); }

	std::shared_ptr<Private::FTaskBase> Pop(EWorkerKind Kind)
	{
		const int32 Last = Kind == EWorkerKind::Foreground ? static_cast<int32>(ETaskPriority::ForegroundCount) : NumPriorities;
		for (int32 Priority = 0; Priority < Last; ++Priority)
		{
			if (!Queues[Priority].empty())
			{
				std::shared_ptr<Private::FTaskBase> Task = std::move(Queues[Priority].front());
				Queues[Priority].pop_front();
				return Task;
			}
		}
		return nullptr;
	}

	bool AnyQueued() const
	{
		for (const auto& Queue : Queues)
			if (!Queue.empty())
				return true;
		return false;
	}

	void WorkerLoop(EWorkerKind Kind)
	{
		GCurrentWorkerKind = Kind;
		const bool bForeground = Kind == EWorkerKind::Foreground;
		int32& Idle = bForeground ? IdleForeground : IdleBackground;
		int32& Tokens = bForeground ? WakeTokensForeground : WakeTokensBackground;
		std::condition_variable& Wake = bForeground ? ForegroundWake : BackgroundWake;
		std::unique_lock Lock(Mutex);
		while (true)
		{
			if (std::shared_ptr<Private::FTaskBase> Task = Pop(Kind))
			{
				++Running;
				Lock.unlock();
				Task->ExecuteOnWorker();
				Task.reset();
				Lock.lock();
				--Running;
				if (CanFinish())
				{
					ForegroundWake.notify_all();
					BackgroundWake.notify_all();
				}
				continue;
			}
			// Stop only when nothing is queued or running anywhere: a running task may still launch more.
			if (CanFinish())
				break;
			++Idle;
			Wake.wait(Lock, [&] { return Tokens > 0 || CanFinish(); });
			if (Tokens > 0)
				--Tokens; // the waker already took this worker off the idle count
			else
				--Idle;
		}
		ForegroundWake.notify_all();
		BackgroundWake.notify_all();
		GCurrentWorkerKind = EWorkerKind::None;
	}
};
}

void Private::Schedule(std::shared_ptr<FTaskBase> Task)
{
	FScheduler::Get().Schedule(std::move(Task));
}

void StartWorkers(int32 NumForegroundWorkers, int32 NumBackgroundWorkers)
{
	FScheduler::Get().Start(NumForegroundWorkers, NumBackgroundWorkers);
}

void StartWorkers()
{
	FScheduler::Get().StartDefault();
}

void StopWorkers()
{
	FScheduler::Get().Stop();
}

bool IsSchedulerRunning()
{
	return FScheduler::Get().IsRunning();
}

int32 GetNumWorkers()
{
	return GetNumForegroundWorkers() + GetNumBackgroundWorkers();
}

int32 GetNumForegroundWorkers()
{
	return FScheduler::Get().GetNumForeground();
}

int32 GetNumBackgroundWorkers()
{
	return FScheduler::Get().GetNumBackground();
}

EWorkerKind GetCurrentWorkerKind()
{
	return GCurrentWorkerKind;
}
}
