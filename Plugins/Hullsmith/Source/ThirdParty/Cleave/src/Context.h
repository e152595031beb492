// The run's callback context: cancellation polls, progress and messages without threading arguments
// through every function. One thread-local pointer names the context in force on this thread.
#pragma once

#include "hs_cleave.h"

#include <cstdint>

namespace hs_cleave {

struct CallbackContext {
    const hs_cleave_callbacks* Callbacks = nullptr;
    int32_t PollCounter = 0;
    double LastProgress = 0.0;
    double ProgressBase = 0.0;
    double ProgressSpan = 1.0;
    const hs_cleave_parallel_options* ParallelOptions = nullptr;
    int32_t Concurrency = 1;
    bool bWorker = false;
};

// Raised by a poll that learns of a cancellation. Deliberately not a std::exception, so handlers for
// standard exceptions never swallow it.
struct Cancelled {};

extern thread_local CallbackContext* ActiveCallbackContext;

// Puts back the previously active context when it ends, also during unwinding.
class CallbackContextScope {
public:
    explicit CallbackContextScope(CallbackContext* Context) : Previous(ActiveCallbackContext)
    {
        ActiveCallbackContext = Context;
    }
    ~CallbackContextScope() { ActiveCallbackContext = Previous; }
    CallbackContextScope(const CallbackContextScope&) = delete;
    CallbackContextScope& operator=(const CallbackContextScope&) = delete;

private:
    CallbackContext* Previous;
};

// Asks the caller's cancel callback; raises Cancelled when it answers non-zero.
void AskCancel(const CallbackContext& Context);

// Counter poll (bForce false): every 128th call on a context asks the caller. Forced poll: always asks.
inline void PollCancellation(bool bForce = false)
{
    CallbackContext* Context = ActiveCallbackContext;
    if (Context == nullptr) {
        return;
    }
    if (!bForce) {
        // Wrapping 32-bit counter, kept unsigned so the wrap is defined.
        const uint32_t Next = static_cast<uint32_t>(Context->PollCounter) + 1u;
        Context->PollCounter = static_cast<int32_t>(Next);
        if ((Next & 127u) != 0u) {
            return;
        }
    }
    AskCancel(*Context);
}

// Progress relative to the current window; never decreasing, never above 1; silent in work items.
void ReportProgress(double Fraction, const char* Stage);

// A message for the caller; silent in work items.
void ReportMessage(const char* Text);

} // namespace hs_cleave
