// The exit request's status, shared by the exit functions of CoreGlobals and FPlatformMisc.
#pragma once

#include <atomic>

#include "CoreTypes.h"

namespace UE::Core::Private
{
std::atomic<uint8>& RequestedExitStatus();
}
