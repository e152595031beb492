// FScopeLock: holds a critical section for the life of a scope.
#pragma once

#include "CoreTypes.h"
#include "HAL/CriticalSection.h"

// Ties a lock to a scope: each constructor acquires and each destructor releases, so early returns
// also unlock. The lock object must outlive its guard, and copying is deleted because two guards
// would release one acquisition twice.
class FScopeLock
{
	FCriticalSection* Section;

public:
	explicit FScopeLock(FCriticalSection* InSection) : Section(InSection)
	{
		check(Section);
		Section->Lock();
	}
	~FScopeLock() { Unlock(); }
	FScopeLock(const FScopeLock&) = delete;
	FScopeLock& operator=(const FScopeLock&) = delete;

	// Releases early; the destructor then does nothing.
	void Unlock()
	{
		if (Section)
		{
			// Clearing the pointer after release makes a second Unlock, or the destructor, a
			// no-op.
			Section->Unlock();
			Section = nullptr;
		}
	}
};

// Shared side of an FRWLock, held until the scope ends.
class FReadScopeLock
{
	FRWLock& Lock;

public:
	explicit FReadScopeLock(FRWLock& InLock) : Lock(InLock) { Lock.ReadLock(); }
	~FReadScopeLock() { Lock.ReadUnlock(); }
	FReadScopeLock(const FReadScopeLock&) = delete;
	FReadScopeLock& operator=(const FReadScopeLock&) = delete;
};

class FWriteScopeLock
{
	FRWLock& Lock;

public:
	explicit FWriteScopeLock(FRWLock& InLock) : Lock(InLock) { Lock.WriteLock(); }
	~FWriteScopeLock() { Lock.WriteUnlock(); }
	FWriteScopeLock(const FWriteScopeLock&) = delete;
	FWriteScopeLock& operator=(const FWriteScopeLock&) = delete;
};
