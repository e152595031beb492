// Engine-wide events.
#pragma once

#include "Delegates/Delegate.h"

class FCoreDelegates
{
public:
	// Raised once on the game thread when the engine begins to exit, before modules shut down.
	static FSimpleMulticastDelegate OnPreExit;
	// Raised once on the game thread after the modules have shut down.
	static FSimpleMulticastDelegate OnExit;

	static FSimpleMulticastDelegate& GetPreExitDelegate() { return OnPreExit; }
};
