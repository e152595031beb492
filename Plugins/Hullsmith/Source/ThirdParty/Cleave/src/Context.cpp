/*
 * Passes cancellation, progress and messages to the caller's callbacks through the context active
 * on this thread; without a context or the matching callback, nothing is called.
 */
#include "Context.h"

namespace hs_cleave {

thread_local CallbackContext* ActiveCallbackContext = nullptr;

void AskCancel(const CallbackContext& Context)
{
    if (Context.Callbacks == nullptr || Context.Callbacks->cancel == nullptr) {
        return;
    }
    if (Context.Callbacks->cancel(Context.Callbacks->user) != 0) {
        throw Cancelled{};
    }
}

void ReportProgress(double Fraction, const char* Stage)
{
    // Forced, so the poll counter is neither consulted nor advanced; work items ask too, though
    // they report nothing below.
    PollCancellation(true);
    CallbackContext* Context = ActiveCallbackContext;
    if (Context != nullptr && !Context->bWorker && Context->Callbacks != nullptr &&
        Context->Callbacks->progress != nullptr) {
        const double Mapped = Context->ProgressBase + Fraction * Context->ProgressSpan;
        // With base 0.5 and span 0.4, fraction 0.25 maps to 0.6; if 0.7 was already reported, 0.7
        // is sent again.
        const double Value = Mapped > 1.0 ? 1.0 : (Context->LastProgress > Mapped ? Context->LastProgress : Mapped);
        Context->LastProgress = Value;
        Context->Callbacks->progress(Context->Callbacks->user, Value, Stage);
    }
    // Asks again because a cancellation may have been requested during the progress callback.
    PollCancellation(true);
}

void ReportMessage(const char* Text)
{
    PollCancellation(true);
    CallbackContext* Context = ActiveCallbackContext;
    if (Context != nullptr && !Context->bWorker && Context->Callbacks != nullptr &&
        Context->Callbacks->message != nullptr) {
        Context->Callbacks->message(Context->Callbacks->user, Text);
    }
}

} // namespace hs_cleave
