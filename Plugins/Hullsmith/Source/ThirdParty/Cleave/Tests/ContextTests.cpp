/*
 * Exercises the per-thread callback context through which the library polls for cancellation,
 * reports progress and passes messages on. The usual path is to build a context, install it with a
 * CallbackContextScope, call the free functions, then compare what the recorder collected with the
 * context's own counter and last progress. The scope keeps a pointer to its context, so the
 * context is declared first and outlives it. Expected ask counts rest on one rule: unforced polls
 * advance a counter and ask at multiples of 128, while forced polls ask at once.
 */
#include "Context.h"
#include "RunHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace hs_cleave;

namespace {

// A run's context with every callback recording into one recorder.
struct RecordedRun {
    hs_test::CallbackRecorder Record;
    CallbackContext Context;
    // The context points into this same object, so a RecordedRun must stay where it is while a
    // scope uses it.
    RecordedRun() { Context.Callbacks = &Record.Callbacks; }
};

} // namespace

TEST(CallbackContext, WithoutAnActiveContextEverythingIsSilent)
{
    // A scope left installed by earlier code on this thread would make the silence below
    // meaningless, so the test stops here in that case.
    ASSERT_EQ(ActiveCallbackContext, nullptr);
    for (int I = 0; I < 1000; ++I) {
        PollCancellation();
    }
    PollCancellation(true);
    ReportProgress(0.5, "Decomposing mesh");
    ReportMessage("nobody listens");
    SUCCEED();
}

TEST(CallbackContext, NullRecordsAndNullFunctionsAreNotCalled)
{
    CallbackContext Context;
    CallbackContextScope Scope(&Context);
    // 300 polls pass the counter values 128 and 256, so the null record is also met on polls that
    // would ask, not just on skipped ones.
    for (int I = 0; I < 300; ++I) {
        PollCancellation();
    }
    ReportProgress(0.5, "Decomposing mesh");
    ReportMessage("nobody listens");
    EXPECT_EQ(Context.LastProgress, 0.0) << "with no progress callback nothing is reported";

    hs_cleave_callbacks Empty{};
    Context.Callbacks = &Empty;
    for (int I = 0; I < 300; ++I) {
        PollCancellation();
    }
    PollCancellation(true);
    ReportProgress(0.5, "Decomposing mesh");
    ReportMessage("nobody listens");
    // The counter advances even with nobody to ask: 300 polls with no record plus 300 with an
    // empty one. The forced poll and those inside the reports add nothing.
    EXPECT_EQ(Context.PollCounter, 600);
}

TEST(CallbackContext, CounterPollsAskEvery128thCallAndForcedPollsAlways)
{
    RecordedRun Run;
    CallbackContextScope Scope(&Run.Context);
    // The counter ends at 127 here, one short of the first multiple of 128; the next poll reaches
    // it and asks.
    for (int I = 0; I < 127; ++I) {
        PollCancellation();
    }
    EXPECT_EQ(Run.Record.CancelCalls, 0);
    PollCancellation();
    EXPECT_EQ(Run.Record.CancelCalls, 1);
    PollCancellation(true);
    PollCancellation(true);
    EXPECT_EQ(Run.Record.CancelCalls, 3);
    EXPECT_EQ(Run.Context.PollCounter, 128) << "forced polls leave the counter alone";
    // These 1280 polls take the counter from 128 to 1408 across ten multiples of 128, so the asks
    // go from 3 to 13.
    for (int I = 0; I < 128 * 10; ++I) {
        PollCancellation();
    }
    EXPECT_EQ(Run.Record.CancelCalls, 13);
}

TEST(CallbackContext, PollCounterWrapsWithoutOverflow)
{
    RecordedRun Run;
    CallbackContextScope Scope(&Run.Context);
    // Plain signed addition past INT32_MAX is undefined behaviour, so the increment has to wrap
    // explicitly.
    Run.Context.PollCounter = INT32_MAX;
    PollCancellation(); // wraps to INT32_MIN, whose low seven bits are zero
    EXPECT_EQ(Run.Context.PollCounter, INT32_MIN);
    EXPECT_EQ(Run.Record.CancelCalls, 1);
    Run.Context.PollCounter = -1;
    PollCancellation(); // to 0
    EXPECT_EQ(Run.Context.PollCounter, 0);
    EXPECT_EQ(Run.Record.CancelCalls, 2);
}

TEST(CallbackContext, CancelStopsAtTheThirdAskWhateverKindOfPoll)
{
    RecordedRun Run;
    Run.Record.StopAtCall = 3;
    CallbackContextScope Scope(&Run.Context);
    PollCancellation(true);
    // The forced poll was the first ask; these 128 polls bring the counter to 128 and make the
    // second.
    for (int I = 0; I < 128; ++I) {
        PollCancellation();
    }
    EXPECT_EQ(Run.Record.CancelCalls, 2);
    int Polls = 0;
    try {
        // Polls grows only after a poll returns. The counter runs from 128 to 256, so the 128th
        // poll throws while Polls is still 127.
        for (;; ++Polls) {
            PollCancellation();
        }
    } catch (const Cancelled&) {
    }
    EXPECT_EQ(Polls, 127);
    EXPECT_EQ(Run.Record.CancelCalls, 3);
}

TEST(CallbackContext, CancelledIsNotAStandardException)
{
    static_assert(!std::is_base_of_v<std::exception, Cancelled>);
    RecordedRun Run;
    Run.Record.StopAtCall = 1;
    CallbackContextScope Scope(&Run.Context);
    bool bTakenAsStandard = false;
    bool bTakenAsCancelled = false;
    // The inner handler gets the first chance, so a Cancelled derived from std::exception would be
    // swallowed there and never reach the outer one.
    try {
        try {
            PollCancellation(true);
        } catch (const std::exception&) {
            bTakenAsStandard = true;
        }
    } catch (const Cancelled&) {
        bTakenAsCancelled = true;
    }
    EXPECT_FALSE(bTakenAsStandard);
    EXPECT_TRUE(bTakenAsCancelled);
}

TEST(CallbackContext, ProgressMapsIntoTheWindowNeverDecreasesAndNeverExceedsOne)
{
    RecordedRun Run;
    CallbackContextScope Scope(&Run.Context);
    // A report becomes base plus fraction times span: 0.3 + 0.5 * 0.3 = 0.45. The next would be
    // 0.39 and is held at 0.45, the third gives 0.585.
    Run.Context.ProgressBase = 0.3;
    Run.Context.ProgressSpan = 0.3;
    ReportProgress(0.5, "Decomposing mesh");
    ReportProgress(0.3, "Decomposing mesh");
    ReportProgress(0.95, "Preparing convex pieces");
    // This window would give 0.9 + 0.5 * 1.0 = 1.4, which is capped at 1.0.
    Run.Context.ProgressBase = 0.9;
    Run.Context.ProgressSpan = 1.0;
    ReportProgress(0.5, "Overshoot");
    ASSERT_EQ(Run.Record.Progress.size(), 4u);
    EXPECT_DOUBLE_EQ(Run.Record.Progress[0].first, 0.45);
    EXPECT_EQ(Run.Record.Progress[1].first, Run.Record.Progress[0].first) << "the earlier, larger value";
    EXPECT_EQ(Run.Record.Progress[1].second, "Decomposing mesh");
    EXPECT_DOUBLE_EQ(Run.Record.Progress[2].first, 0.3 + 0.95 * 0.3);
    EXPECT_EQ(Run.Record.Progress[3].first, 1.0);
    EXPECT_EQ(Run.Context.LastProgress, 1.0);
    // Every report is preceded and followed by a forced poll.
    EXPECT_EQ(Run.Record.CancelCalls, 8);
}

TEST(CallbackContext, ComponentWindowsOfOneComponent)
{
    RecordedRun Run;
    CallbackContextScope Scope(&Run.Context);
    // Window of component 0 out of 1, so fractions are simply scaled by 0.9: 0.05 becomes 0.045
    // and 0.95 becomes 0.855.
    Run.Context.ProgressBase = 0.9 * 0 / 1;
    Run.Context.ProgressSpan = 0.9 / 1;
    ReportProgress(0.05, "Validating manifold mesh");
    ReportProgress(0.95, "Preparing convex pieces");
    ASSERT_EQ(Run.Record.Progress.size(), 2u);
    EXPECT_DOUBLE_EQ(Run.Record.Progress[0].first, 0.045);
    EXPECT_DOUBLE_EQ(Run.Record.Progress[1].first, 0.855);
}

TEST(CallbackContext, CancellationBeforeAReportSuppressesIt)
{
    RecordedRun Run;
    Run.Record.StopAtCall = 1;
    CallbackContextScope Scope(&Run.Context);
    EXPECT_THROW(ReportProgress(0.5, "Decomposing mesh"), Cancelled);
    EXPECT_THROW(ReportMessage("text"), Cancelled);
    EXPECT_TRUE(Run.Record.Progress.empty());
    EXPECT_TRUE(Run.Record.Messages.empty());
}

TEST(CallbackContext, CancellationAfterAReportComesFromTheSecondPoll)
{
    RecordedRun Run;
    // The poll before the callback passes and the one after it stops the run, so a delivered
    // report can still end in Cancelled.
    Run.Record.StopAtCall = 2;
    CallbackContextScope Scope(&Run.Context);
    EXPECT_THROW(ReportProgress(0.5, "Decomposing mesh"), Cancelled);
    EXPECT_EQ(Run.Record.Progress.size(), 1u);
}

TEST(CallbackContext, MessagesPollOnceThenReachTheCaller)
{
    RecordedRun Run;
    CallbackContextScope Scope(&Run.Context);
    ReportMessage("first");
    ReportMessage("second");
    EXPECT_EQ(Run.Record.Messages, (std::vector<std::string>{"first", "second"}));
    // One ask per message: unlike a progress report, a message has no second poll after it.
    EXPECT_EQ(Run.Record.CancelCalls, 2);
}

TEST(CallbackContext, WorkerContextsAreSilentButStillPoll)
{
    RecordedRun Run;
    Run.Context.bWorker = true;
    CallbackContextScope Scope(&Run.Context);
    ReportProgress(0.5, "Decomposing mesh");
    ReportMessage("from a work item");
    EXPECT_TRUE(Run.Record.Progress.empty());
    EXPECT_TRUE(Run.Record.Messages.empty());
    // Two asks from the progress report and one from the message, although neither reached the
    // caller.
    EXPECT_EQ(Run.Record.CancelCalls, 3);
}

TEST(CallbackContext, ScopePutsThePreviousContextBackAlsoWhenUnwinding)
{
    CallbackContext Outer;
    CallbackContext Inner;
    {
        CallbackContextScope OuterScope(&Outer);
        try {
            // Unwinding destroys this scope before the handler runs, so the outer context is
            // already back when it is checked.
            CallbackContextScope InnerScope(&Inner);
            EXPECT_EQ(ActiveCallbackContext, &Inner);
            throw std::runtime_error("unwinding");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(ActiveCallbackContext, &Outer);
    }
    EXPECT_EQ(ActiveCallbackContext, nullptr);
}

TEST(CallbackContext, EachThreadHasItsOwnSlot)
{
    CallbackContext Context;
    CallbackContextScope Scope(&Context);
    // Starts non-null so that only the other thread's write can make it null; join() finishes that
    // write before the check reads it.
    const CallbackContext* SeenElsewhere = &Context;
    std::thread([&] { SeenElsewhere = ActiveCallbackContext; }).join();
    EXPECT_EQ(SeenElsewhere, nullptr);
}
