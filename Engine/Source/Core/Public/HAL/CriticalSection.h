// Locks. FCriticalSection is recursive (the same thread may lock it again), as the engine's is.
#pragma once

#include <mutex>
#include <shared_mutex>

#include "CoreTypes.h"

class FCriticalSection
{
	std::recursive_mutex Mutex;

public:
	FCriticalSection() = default;
	FCriticalSection(const FCriticalSection&) = delete;
	FCriticalSection& operator=(const FCriticalSection&) = delete;

	void Lock() { Mutex.lock(); }
	bool TryLock() { return Mutex.try_lock(); }
	void Unlock() { Mutex.unlock(); }
	// Spinning before sleeping is a Windows tuning; here it is accepted and ignored.
	void SetSpinCount(uint32 SpinCount) {}
};

// A reader-writer lock (not recursive).
class FRWLock
{
	std::shared_mutex Mutex;

public:
	FRWLock() = default;
	FRWLock(const FRWLock&) = delete;
	FRWLock& operator=(const FRWLock&) = delete;

	void ReadLock() { Mutex.lock_shared(); }
	void ReadUnlock() { Mutex.unlock_shared(); }
	void WriteLock() { Mutex.lock(); }
	void WriteUnlock() { Mutex.unlock(); }
};
