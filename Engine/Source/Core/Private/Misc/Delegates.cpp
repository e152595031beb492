/*
 * Numbers delegate handles from an atomic counter starting at 1 and defines the exit delegates.
 */
#include <atomic>

#include "Delegates/Delegate.h"
#include "Misc/CoreDelegates.h"

FDelegateHandle::FDelegateHandle(EGenerateNewHandleType)
{
	static std::atomic<uint64> NextId{1};
	Id = NextId.fetch_add(1);
}

// Constant initialisation makes these ready before dynamic initialisers run.
constinit FSimpleMulticastDelegate FCoreDelegates::OnPreExit;
constinit FSimpleMulticastDelegate FCoreDelegates::OnExit;
