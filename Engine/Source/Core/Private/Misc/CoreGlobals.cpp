/*
 * Tracks which thread is the game thread and whether engine exit was requested. A request only
 * raises a flag; running code has to poll IsEngineExitRequested and stop by itself.
 */
#include "CoreGlobals.h"

#include <atomic>
#include <thread>

#include "Misc/ExitState.h"

namespace
{
std::atomic<std::thread::id>& GameThreadId()
{
	// Built on first use, so static initialisers in other files can call this regardless of their
	// order.
	static std::atomic<std::thread::id> Id{std::this_thread::get_id()};
	return Id;
}

// Captures the thread that runs the static initialisers (the main thread) as the game thread.
[[maybe_unused]] const bool GGameThreadCaptured = (GameThreadId(), true);

std::atomic<bool> GIsRequestingExit{false};
}

std::atomic<uint8>& UE::Core::Private::RequestedExitStatus()
{
	static std::atomic<uint8> Status{0};
	return Status;
}

bool IsInGameThread()
{
	return std::this_thread::get_id() == GameThreadId().load(std::memory_order_relaxed);
}

void SetGameThreadToCurrent()
{
	GameThreadId().store(std::this_thread::get_id());
}

void RequestEngineExit(const TCHAR* ReasonString)
{
	GIsRequestingExit.store(true, std::memory_order_seq_cst);
}

bool IsEngineExitRequested()
{
	return GIsRequestingExit.load(std::memory_order_seq_cst);
}

void ResetEngineExitRequestForTesting()
{
	GIsRequestingExit.store(false);
	UE::Core::Private::RequestedExitStatus().store(0);
}
