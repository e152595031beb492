// Process-wide state of the engine: the game thread and the exit request.
#pragma once

#include "CoreTypes.h"

// True only on the game thread: the thread that started the process (it runs the static initialisers
// and main), unless the engine's start-up names another one with SetGameThreadToCurrent.
bool IsInGameThread();
void SetGameThreadToCurrent();

// Asks the engine to leave its frame loop. Seen at once by every thread; never withdrawn.
void RequestEngineExit(const TCHAR* ReasonString);
bool IsEngineExitRequested();
// Tests only: forget an exit request.
void ResetEngineExitRequestForTesting();
