/*
 * Checks that a parallel region, a crew of jobs and a whole mesh run give the outcome of serial
 * execution, whatever thread, order or floating-point state the caller's parallel-for uses.
 * ParallelRun installs a context on the test thread, and ParallelFor reads that context to decide
 * between a plain loop and the callback. The callback is either AdversarialParallelFor, which
 * makes odd schedules repeatable on one thread, or a TestThreadPool, which adds real concurrency.
 * Serial baselines are taken before a context is installed, since the same helper would otherwise
 * go through the callback. Later tests call the recording and item entry functions directly, run
 * meshes through RunMesh, and drive RunCrew with small job classes.
 */
#include "RunHelpers.h"
#include "TestThreadPool.h"

#include "Context.h"
#include "ParallelFor.h"
#include "Random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace hs_cleave;

namespace {

// parallel_for callbacks that keep to the contract in unusual ways, or break it on purpose.
enum class Schedule {
    Forward,    // every item on the calling thread, in index order
    Reverse,    // every item on the calling thread, highest index first
    SkipOne,    // every item but one
    OutOfRange, // every item, plus the indices -1, count, INT32_MIN and INT32_MAX
};

// Passed to the callback as its User pointer, so it has to outlive the region. Tests fill it by
// position, as in {Schedule::SkipOne, 4}, which ties them to the order of the first two fields.
// SkippedIndex matters only for SkipOne.
struct AdversarialRunner {
    Schedule Kind = Schedule::Forward;
    int32_t SkippedIndex = 0;
    int Calls = 0;
};

// Runs its items on whichever thread calls it, so all item calls have ended when it returns. Calls
// goes up before the first item, which lets a test tell "never dispatched" from "dispatched but
// items skipped".
int32_t AdversarialParallelFor(void* User, int32_t Count, hs_cleave_work_item_fn Item, void* Context)
{
    AdversarialRunner& Runner = *static_cast<AdversarialRunner*>(User);
    ++Runner.Calls;
    switch (Runner.Kind) {
    case Schedule::Forward:
        for (int32_t I = 0; I < Count; ++I) {
            Item(Context, I);
        }
        break;
    case Schedule::Reverse:
        for (int32_t I = Count - 1; I >= 0; --I) {
            Item(Context, I);
        }
        break;
    case Schedule::SkipOne:
        for (int32_t I = 0; I < Count; ++I) {
            if (I != Runner.SkippedIndex) {
                Item(Context, I);
            }
        }
        break;
    case Schedule::OutOfRange:
        // Bad indices come both before the first real item and after the last, so they are tried
        // against an untouched region and against a finished one. With Count 37, the index 37 is
        // the first one past the end.
        Item(Context, -1);
        Item(Context, INT32_MIN);
        for (int32_t I = 0; I < Count; ++I) {
            Item(Context, I);
        }
        Item(Context, Count);
        Item(Context, INT32_MAX);
        break;
    }
    return 12345; // ignored by the library
}

// A run's context with the parallel path enabled, installed on the calling thread for one test.
class ParallelRun {
public:
    // Scope receives the address of Context and the body fills Context in afterwards, so the
    // context is usable only once the constructor has ended. Context in turn points at this
    // object's own Callbacks and Options. A copy would still point into the source object, so
    // tests keep each instance in place as a local or behind a unique_ptr.
    ParallelRun(void* User, hs_cleave_parallel_for_fn Fn, int32_t Concurrency = 4) : Scope(&Context)
    {
        Options.struct_size = sizeof(Options);
        Options.concurrency = Concurrency;
        Options.user = User;
        Options.parallel_for = Fn;
        Context.Callbacks = &Callbacks;
        // Concurrency 1 leaves the options pointer null even when a callback is given, which is
        // how tests get an active context with serial regions.
        Context.ParallelOptions = Concurrency > 1 ? &Options : nullptr;
        Context.Concurrency = Concurrency;
    }

    // Reached through a pointer in Context, so a test may set the callbacks after construction and
    // before the region starts.
    hs_cleave_callbacks Callbacks{};
    hs_cleave_parallel_options Options{};
    CallbackContext Context;

private:
    // Declared after Context so that it is destroyed first: the thread stops using the context
    // before the context itself goes away.
    CallbackContextScope Scope;
};

// What one item computes: values that depend on the rounding mode and on flush-to-zero, and on the
// thread's random generator after the item's reseed.
struct ProbeOutput {
    // The vectors get their full size up front, so concurrent items write to separate elements and
    // need no lock.
    std::vector<double> Quotients;
    std::vector<double> Subnormals;
    std::vector<uint32_t> Draws;
    explicit ProbeOutput(int32_t Count) : Quotients(Count), Subnormals(Count), Draws(Count) {}
    // Compares the doubles by their bytes, which also tells 0.0 from -0.0, a difference that ==
    // would hide. The byte count comes from this object, so both sides must be built with the same
    // Count.
    bool operator==(const ProbeOutput& Other) const
    {
        return std::memcmp(Quotients.data(), Other.Quotients.data(), Quotients.size() * sizeof(double)) == 0 &&
               std::memcmp(Subnormals.data(), Other.Subnormals.data(), Subnormals.size() * sizeof(double)) == 0 &&
               Draws == Other.Draws;
    }
};

void Probe(ProbeOutput& Out, int32_t I)
{
    // Without the reseed, a draw would depend on which items this thread ran earlier, and so on
    // the schedule.
    ReseedThreadRandom(77);
    // Makes the kept draw depend on the index: item 7 discards 7 % 5 = 2 values and keeps the
    // third, item 5 keeps the first.
    for (int32_t K = 0; K < I % 5; ++K) {
        NextRandom();
    }
    Out.Draws[I] = NextRandom();
    // The volatile operands keep the division at run time, under the control register then in
    // force, instead of letting it be folded to a constant. 1/3 for item 0 is inexact and so shows
    // the rounding mode, while 3/3 for item 2 is exact and does not.
    volatile double Numerator = 1.0 + I;
    volatile double Denominator = 3.0;
    Out.Quotients[I] = Numerator / Denominator;
    volatile double Smallest = DBL_MIN;
    volatile double Quarter = 0.25;
    Out.Subnormals[I] = Smallest * Quarter; // zero under flush-to-zero
}

// Takes the serial or the parallel path according to the context active on the calling thread. The
// items write into a local by reference, which works because ParallelFor returns only after they
// have ended.
ProbeOutput RunProbe(int32_t Count)
{
    ProbeOutput Out(Count);
    ParallelFor(Count, [&](int32_t I) { Probe(Out, I); }, ParallelForMode::FirstFailure);
    return Out;
}

// Call this before creating a ParallelRun. With a context already installed the baseline could
// come from the very path it is meant to check.
ProbeOutput SerialProbe(int32_t Count)
{
    EXPECT_EQ(ActiveCallbackContext, nullptr);
    return RunProbe(Count);
}

// Leaves the calling thread's control register as it found it.
class FloatControlRestorer {
public:
    // Restoring in the destructor also covers a test that leaves early through an ASSERT or an
    // exception, so a changed rounding mode does not leak into later tests. Declare it before the
    // first write to the register.
    FloatControlRestorer() : Saved(hs_test::ReadFloatControl()) {}
    ~FloatControlRestorer() { hs_test::WriteFloatControl(Saved); }

private:
    uint32_t Saved;
};

// The two exception types are unrelated below std::exception, so a handler for std::runtime_error
// accepts item 3's failure and lets item 7's escape the test body, which fails the test.
void ThrowForItems3And7(int32_t I)
{
    if (I == 3) {
        throw std::runtime_error("item three");
    }
    if (I == 7) {
        throw std::invalid_argument("item seven");
    }
}

// Failure must hold an exception, because rethrowing a null pointer is undefined. Anything not
// derived from std::exception passes through to the caller.
std::string FailureText(const std::exception_ptr& Failure)
{
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception& Error) {
        return Error.what();
    }
}

} // namespace

TEST(ParallelFor, AdversarialSchedulesGiveTheSerialOutcome)
{
    const int32_t Count = 37;
    const ProbeOutput Serial = SerialProbe(Count);
    for (Schedule Kind : {Schedule::Forward, Schedule::Reverse, Schedule::OutOfRange}) {
        AdversarialRunner Runner{Kind};
        ParallelRun Run(&Runner, &AdversarialParallelFor);
        EXPECT_TRUE(RunProbe(Count) == Serial) << "schedule " << static_cast<int>(Kind);
        // One region means one callback call, however many items it has.
        EXPECT_EQ(Runner.Calls, 1);
        // These schedules run the items on the test thread itself, so this shows that the caller's
        // context is put back after items have run there.
        EXPECT_EQ(ActiveCallbackContext, &Run.Context);
    }
}

TEST(ParallelFor, ThreadPoolWithForeignFloatControlGivesTheSerialOutcome)
{
    const int32_t Count = 200;
    const ProbeOutput Serial = SerialProbe(Count);
    // If the baseline were flushed to zero as well, the comparison below could not tell whether
    // items run under the caller's setting or the pool threads' own.
    ASSERT_NE(Serial.Subnormals[0], 0.0); // the test process itself does not flush
    for (bool bCallerHelps : {false, true}) {
        hs_test::TestThreadPool Pool({.Threads = 4, .bSetThreadFloatControl = true, .bCallerHelps = bCallerHelps});
        ParallelRun Run(&Pool, &hs_test::TestThreadPool::ParallelFor);
        for (int Repeat = 0; Repeat < 5; ++Repeat) {
            EXPECT_TRUE(RunProbe(Count) == Serial);
        }
        EXPECT_EQ(Pool.Calls(), 5);
        // Guards against an empty success, in which the caller ran everything and the pool
        // threads' foreign control never mattered.
        EXPECT_GT(Pool.ItemsOnPoolThreads(), 0);
        EXPECT_TRUE(Pool.PoolThreadsKeptTheirFloatControl());
    }
}

TEST(ParallelFor, ItemsRunUnderTheCallersFloatControlAndHelpersGetTheirsBack)
{
#if !HS_TEST_HAS_MXCSR
    GTEST_SKIP() << "no SSE control register on this target";
#endif
    FloatControlRestorer Restore;
    // The caller rounds upward and masks everything; the pool threads flush and round toward zero.
    const uint32_t CallerControl = hs_test::FloatAllExceptionsMasked | hs_test::FloatRoundUp;
    hs_test::WriteFloatControl(CallerControl);
    hs_test::TestThreadPool Pool({.Threads = 3, .bSetThreadFloatControl = true});
    ParallelRun Run(&Pool, &hs_test::TestThreadPool::ParallelFor);

    const int32_t Count = 64;
    std::vector<uint32_t> Seen(Count);
    // Bytes rather than std::vector<bool>, whose packed elements share storage and would race when
    // items on different threads write neighbouring indices.
    std::vector<uint8_t> OnCaller(Count);
    const std::thread::id Caller = std::this_thread::get_id();
    ParallelFor(
        Count,
        [&](int32_t I) {
            Seen[I] = hs_test::ReadFloatControl();
            OnCaller[I] = std::this_thread::get_id() == Caller;
        },
        ParallelForMode::FirstFailure);
    for (int32_t I = 0; I < Count; ++I) {
        // The mask leaves only the control bits for comparison, since status flags may be raised
        // by any arithmetic done on the thread before the read.
        EXPECT_EQ(Seen[I] & hs_test::FloatControlMask, CallerControl) << I;
        // Items on the calling thread are left out: its control already matches, so nothing is
        // loaded and flags raised earlier may still be set.
        if (!OnCaller[I]) {
            // The control was replaced, so the item starts with clear status flags.
            EXPECT_EQ(Seen[I] & 0x3Fu, 0u) << I;
        }
    }
    EXPECT_TRUE(Pool.PoolThreadsKeptTheirFloatControl());
    EXPECT_EQ(hs_test::ReadFloatControl() & hs_test::FloatControlMask, CallerControl);
}

// Uses FloatControlScope on its own, without a region, to pin down three cases: a changed control,
// an exception passing through, and a control that already matches.
TEST(ParallelFor, FloatControlScopeRestoresOnlyWhatItChanged)
{
#if !HS_TEST_HAS_MXCSR
    GTEST_SKIP() << "no SSE control register on this target";
#endif
    FloatControlRestorer Restore;
    const uint32_t Own = hs_test::FloatControlForeign;
    hs_test::WriteFloatControl(Own);
    {
        FloatControlScope Scope(hs_test::FloatAllExceptionsMasked | 0x3Fu); // the caller's flags are not taken
        EXPECT_EQ(hs_test::ReadFloatControl(), hs_test::FloatAllExceptionsMasked);
    }
    // Compared without a mask, so the whole register has to return to its earlier value, status
    // flags included.
    EXPECT_EQ(hs_test::ReadFloatControl(), Own);
    try {
        FloatControlScope Scope(hs_test::FloatAllExceptionsMasked);
        // Leaves the scope by unwinding, as a failing item does, so the restore has to happen in
        // the destructor.
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(hs_test::ReadFloatControl(), Own);
    {
        // Same control bits: nothing is loaded, so the thread's status flags stay.
        hs_test::WriteFloatControl(Own | 0x20u);
        // The register and the argument differ only in a status flag, which does not count as a
        // difference. A scope that always loaded its argument would clear the flag, and the next
        // check would fail.
        FloatControlScope Scope(Own);
        EXPECT_EQ(hs_test::ReadFloatControl(), Own | 0x20u);
    }
}

TEST(ParallelFor, LowestFailingIndexWinsWhateverFailedFirst)
{
    // Reverse order: item 7 fails before item 3 in time.
    for (Schedule Kind : {Schedule::Forward, Schedule::Reverse}) {
        // Forward: item 3 fails first, so 7 is skipped. Reverse: 7 fails first, but 3 is lower and
        // still has to run, and its failure then replaces the one already recorded.
        AdversarialRunner Runner{Kind};
        ParallelRun Run(&Runner, &AdversarialParallelFor);
        std::vector<uint8_t> Ran(10);
        try {
            ParallelFor(
                10,
                [&](int32_t I) {
                    Ran[I] = 1;
                    ThrowForItems3And7(I);
                },
                ParallelForMode::FirstFailure);
            ADD_FAILURE() << "no failure surfaced";
        } catch (const std::runtime_error& Error) {
            EXPECT_STREQ(Error.what(), "item three");
        }
        for (int32_t I = 0; I <= 3; ++I) {
            EXPECT_EQ(Ran[I], 1) << "items at or below the lowest failure always run";
        }
        if (Kind == Schedule::Forward) {
            EXPECT_EQ(Ran[7], 0) << "items above a known failure are skipped";
        }
    }
}

// On real threads either failing item may finish first, so the region is repeated to meet
// different timings. Each time item 3's exception has to surface.
TEST(ParallelFor, LowestFailingIndexWinsOnAThreadPool)
{
    hs_test::TestThreadPool Pool({.Threads = 4});
    ParallelRun Run(&Pool, &hs_test::TestThreadPool::ParallelFor);
    for (int Repeat = 0; Repeat < 20; ++Repeat) {
        try {
            ParallelFor(64, [](int32_t I) { ThrowForItems3And7(I); }, ParallelForMode::FirstFailure);
            ADD_FAILURE() << "no failure surfaced";
        } catch (const std::runtime_error& Error) {
            EXPECT_STREQ(Error.what(), "item three");
        }
    }
}

// With no context installed, the region is a plain loop on this thread. Items 0 to 3 run, 3
// throws, and 4 to 9 are never entered, so item 7 has no chance to fail.
TEST(ParallelFor, SerialFirstFailureStopsAtTheFirstFailure)
{
    std::vector<uint8_t> Ran(10);
    EXPECT_THROW(ParallelFor(
                     10,
                     [&](int32_t I) {
                         Ran[I] = 1;
                         ThrowForItems3And7(I);
                     },
                     ParallelForMode::FirstFailure),
                 std::runtime_error);
    EXPECT_EQ(Ran, (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(ParallelFor, CollectAllRunsEveryItemAndFillsTheSlots)
{
    hs_test::TestThreadPool Pool({.Threads = 3});
    AdversarialRunner Reverse{Schedule::Reverse};
    for (int Variant = 0; Variant < 3; ++Variant) {
        // Stays null for variant 0, which covers the serial path with no context. Declared inside
        // the loop so that one variant's context is gone before the next is installed.
        std::unique_ptr<ParallelRun> Run;
        if (Variant == 1) {
            Run = std::make_unique<ParallelRun>(&Reverse, &AdversarialParallelFor);
        } else if (Variant == 2) {
            Run = std::make_unique<ParallelRun>(&Pool, &hs_test::TestThreadPool::ParallelFor);
        }
        // Counts rather than flags, so an item that runs twice is caught as well as one that never
        // runs. Atomics cannot be moved, so the vector is built at its final size.
        std::vector<std::atomic<int>> Ran(10);
        // Starts with the wrong size and with old failures. The region has to give ten slots and
        // clear the old entries, or slots 0 to 2 would report failures of items that succeeded.
        std::vector<std::exception_ptr> Slots(3, std::make_exception_ptr(std::runtime_error("stale")));
        ParallelFor(
            10,
            [&](int32_t I) {
                Ran[I].fetch_add(1);
                ThrowForItems3And7(I);
            },
            ParallelForMode::CollectAll, &Slots);
        // Has to stop the test on a mismatch, because the checks below index all ten slots.
        ASSERT_EQ(Slots.size(), 10u);
        for (int32_t I = 0; I < 10; ++I) {
            EXPECT_EQ(Ran[I].load(), 1) << I;
            EXPECT_EQ(Slots[I] != nullptr, I == 3 || I == 7) << I;
        }
        EXPECT_EQ(FailureText(Slots[3]), "item three");
        EXPECT_EQ(FailureText(Slots[7]), "item seven");
    }
}

// A zero and a negative count are treated alike: the slots are emptied, no item runs and the
// callback is not called. Leftover slots would make a caller read failures for items that do not
// exist.
TEST(ParallelFor, EmptyRegionsResetTheSlotsAndRunNothing)
{
    AdversarialRunner Runner;
    ParallelRun Run(&Runner, &AdversarialParallelFor);
    std::vector<std::exception_ptr> Slots(4);
    int Ran = 0;
    ParallelFor(0, [&](int32_t) { ++Ran; }, ParallelForMode::CollectAll, &Slots);
    EXPECT_TRUE(Slots.empty());
    // Gives the second call something to clear, as the first has already emptied the vector.
    Slots.resize(2);
    ParallelFor(-5, [&](int32_t) { ++Ran; }, ParallelForMode::CollectAll, &Slots);
    EXPECT_TRUE(Slots.empty());
    EXPECT_EQ(Ran, 0);
    EXPECT_EQ(Runner.Calls, 0);
}

// Collected failures need somewhere to go, so a null slot pointer in this mode is an error in the
// call. The items do nothing, which means the exception can only come from ParallelFor itself.
TEST(ParallelFor, CollectAllWithoutSlotsIsRefused)
{
    EXPECT_THROW(ParallelFor(3, [](int32_t) {}, ParallelForMode::CollectAll), std::logic_error);
}

TEST(ParallelFor, ASkippedItemIsRefusedBeforeAnyOtherOutcome)
{
    // The first, a middle and the last index. For 4 and 9, item 3 has already failed by the time
    // the index is left out. The region must therefore tell an item it skipped itself after a
    // failure, which is fine, from one the callback never passed in.
    for (int32_t Skipped : {0, 4, 9}) {
        AdversarialRunner Runner{Schedule::SkipOne, Skipped};
        ParallelRun Run(&Runner, &AdversarialParallelFor);
        // Even with a failing item the missing one is what the region reports.
        try {
            ParallelFor(10, [](int32_t I) { ThrowForItems3And7(I); }, ParallelForMode::FirstFailure);
            ADD_FAILURE() << "the skipped item went unnoticed";
        } catch (const std::logic_error& Error) {
            // The text matters here: item 7's std::invalid_argument is also a std::logic_error, so
            // the type alone would not prove that the missing item was reported.
            EXPECT_STREQ(Error.what(), "The parallel-for callback returned before running every work item.");
        }
    }
}

TEST(ParallelFor, OnlyParallelRunsOfMoreThanOneItemCallTheCallback)
{
    AdversarialRunner Runner;
    {
        ParallelRun Run(&Runner, &AdversarialParallelFor);
        int Ran = 0;
        ParallelFor(1, [&](int32_t) { ++Ran; }, ParallelForMode::FirstFailure);
        EXPECT_EQ(Ran, 1);
        EXPECT_EQ(Runner.Calls, 0);
    }
    {
        // A callback is supplied, but concurrency 1 keeps it out of the context, so the ten items
        // run as a plain loop.
        ParallelRun Serial(&Runner, &AdversarialParallelFor, 1);
        int Ran = 0;
        ParallelFor(10, [&](int32_t) { ++Ran; }, ParallelForMode::FirstFailure);
        EXPECT_EQ(Ran, 10);
        EXPECT_EQ(Runner.Calls, 0);
    }
    {
        ParallelRun Run(&Runner, &AdversarialParallelFor);
        // Marks the context as one that already belongs to a work item. Regions then run serially
        // even though parallel options are present.
        Run.Context.bWorker = true;
        ParallelFor(10, [&](int32_t) {}, ParallelForMode::FirstFailure);
        EXPECT_EQ(Runner.Calls, 0);
    }
}

TEST(ParallelFor, WorkItemsGetAWorkerContextAndRegionsNeverNest)
{
    hs_test::TestThreadPool Pool({.Threads = 2, .bCallerHelps = true});
    ParallelRun Run(&Pool, &hs_test::TestThreadPool::ParallelFor);
    // Values that differ from a fresh context's, so a worker context that copied them from the
    // caller would fail the checks for 0 and 0.0 below.
    Run.Context.PollCounter = 99;
    Run.Context.ProgressBase = 0.5;
    const int32_t Count = 16;
    std::vector<uint8_t> WorkerContext(Count);
    std::vector<int> InnerItems(Count);
    ParallelFor(
        Count,
        [&](int32_t I) {
            const CallbackContext* Active = ActiveCallbackContext;
            WorkerContext[I] = Active != nullptr && Active != &Run.Context && Active->bWorker &&
                               Active->Callbacks == &Run.Callbacks && Active->ParallelOptions == nullptr &&
                               Active->Concurrency == 1 && Active->PollCounter == 0 &&
                               Active->ProgressBase == 0.0 && Active->ProgressSpan == 1.0 &&
                               Active->LastProgress == 0.0;
            // The plain increment is sound only because the inner region runs serially on the
            // thread that runs item I.
            ParallelFor(5, [&](int32_t) { ++InnerItems[I]; }, ParallelForMode::FirstFailure);
        },
        ParallelForMode::FirstFailure);
    for (int32_t I = 0; I < Count; ++I) {
        EXPECT_EQ(WorkerContext[I], 1) << I;
        EXPECT_EQ(InnerItems[I], 5) << I;
    }
    EXPECT_EQ(Pool.Calls(), 1); // the inner regions ran serially
    EXPECT_EQ(ActiveCallbackContext, &Run.Context);
    // Work items count their polls in their own contexts. The caller's counter is neither advanced
    // nor reset by the region.
    EXPECT_EQ(Run.Context.PollCounter, 99);
}

// A region that runs serially in a non-worker context gives its items the caller's own context,
// not a worker one. The null callback also shows that none is needed at concurrency 1.
TEST(ParallelFor, SerialRegionsKeepTheActiveContext)
{
    ParallelRun Run(nullptr, nullptr, 1);
    const CallbackContext* Seen = nullptr;
    ParallelFor(3, [&](int32_t) { Seen = ActiveCallbackContext; }, ParallelForMode::FirstFailure);
    EXPECT_EQ(Seen, &Run.Context);
}

namespace {

// Atomic because work items on several pool threads reach these through the callbacks at the same
// time.
struct CancelProbe {
    std::atomic<bool> bStop{false};
    std::atomic<int> Calls{0};
    std::atomic<int> ProgressCalls{0};
    std::atomic<int> MessageCalls{0};
};

// A nonzero result asks for cancellation. Each call is counted, including those that answer no, so
// tests can check exactly how often the caller was polled.
int32_t ProbeCancel(void* User)
{
    CancelProbe& Probe = *static_cast<CancelProbe*>(User);
    Probe.Calls.fetch_add(1);
    return Probe.bStop.load() ? 1 : 0;
}

void ProbeProgress(void* User, double, const char*) { static_cast<CancelProbe*>(User)->ProgressCalls.fetch_add(1); }
void ProbeMessage(void* User, const char*) { static_cast<CancelProbe*>(User)->MessageCalls.fetch_add(1); }

} // namespace

TEST(ParallelFor, WorkItemsAreSilentButStillPollTheCaller)
{
    hs_test::TestThreadPool Pool({.Threads = 3});
    ParallelRun Run(&Pool, &hs_test::TestThreadPool::ParallelFor);
    CancelProbe Probe;
    // Positional order: user pointer, cancel, progress, message. The context refers to this
    // struct, so replacing its contents after construction takes effect in the region.
    Run.Callbacks = {&Probe, &ProbeCancel, &ProbeProgress, &ProbeMessage};
    ParallelFor(
        8,
        [](int32_t) {
            ReportProgress(0.5, "Decomposing mesh");
            ReportMessage("from a work item");
        },
        ParallelForMode::FirstFailure);
    EXPECT_EQ(Probe.ProgressCalls.load(), 0);
    EXPECT_EQ(Probe.MessageCalls.load(), 0);
    // One forced poll before dispatch, and per item: entry, before and after the report, before the message.
    EXPECT_EQ(Probe.Calls.load(), 1 + 8 * 4);
}

// Both modes must end in Cancelled, and only after the callback has returned, because items refer
// to locals of this test. Item 50's own error, if it gets to run, must not take the cancellation's
// place.
TEST(ParallelFor, CancellationInAnItemEndsTheRegionAfterTheCallbackReturns)
{
    hs_test::TestThreadPool Pool({.Threads = 4});
    for (ParallelForMode Mode : {ParallelForMode::FirstFailure, ParallelForMode::CollectAll}) {
        for (int Variant = 0; Variant < 2; ++Variant) {
            AdversarialRunner Forward{Schedule::Forward};
            std::unique_ptr<ParallelRun> Run;
            if (Variant == 0) {
                Run = std::make_unique<ParallelRun>(&Forward, &AdversarialParallelFor);
            } else {
                Run = std::make_unique<ParallelRun>(&Pool, &hs_test::TestThreadPool::ParallelFor);
            }
            CancelProbe Probe;
            Run->Callbacks.user = &Probe;
            Run->Callbacks.cancel = &ProbeCancel;
            std::atomic<int> Ran{0};
            std::vector<std::exception_ptr> Slots;
            EXPECT_THROW(ParallelFor(
                             100,
                             [&](int32_t I) {
                                 Ran.fetch_add(1);
                                 if (I == 5) {
                                     // Set before the forced poll, so the cancel callback answers
                                     // yes on this very item and the exception starts here.
                                     Probe.bStop.store(true);
                                     PollCancellation(true);
                                 }
                                 if (I == 50) {
                                     throw std::runtime_error("a failure does not hide the cancellation");
                                 }
                             },
                             Mode, &Slots),
                         Cancelled);
            // On the pool, the number of items already started varies, so only an upper bound
            // holds. The forward schedule is exact: items 0 to 5 run, which makes 6.
            EXPECT_LT(Ran.load(), 100);
            if (Variant == 0) {
                EXPECT_EQ(Ran.load(), 6) << "items not yet started are skipped";
            }
        }
    }
}

// The stop is already set when the region begins, so the poll made before dispatch throws and the
// caller's threads are never involved.
TEST(ParallelFor, CancellationBeforeDispatchNeverCallsTheCallback)
{
    AdversarialRunner Runner;
    ParallelRun Run(&Runner, &AdversarialParallelFor);
    CancelProbe Probe;
    Probe.bStop = true;
    Run.Callbacks.user = &Probe;
    Run.Callbacks.cancel = &ProbeCancel;
    EXPECT_THROW(ParallelFor(4, [](int32_t) {}, ParallelForMode::FirstFailure), Cancelled);
    EXPECT_EQ(Runner.Calls, 0);
}

TEST(ParallelFor, FailureRecordingKeepsTheLowestIndexUnderContention)
{
    ParallelForState State;
    // The slots are sized before the threads start. Each index is recorded by one thread only, so
    // the threads compete for the lowest index but not for a slot.
    State.ItemExceptions.resize(4000);
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T) {
        Threads.emplace_back([&State, T] {
            // The four threads split the indices by remainder and count down, so the lowest value
            // is replaced again and again. Thread 1 goes 3998, 3994, ... 14, 10 and records the
            // final minimum; index 9 is below every loop's end.
            for (int32_t I = 3999 - T; I >= 10; I -= 4) {
                RecordWorkItemFailure(State, I, std::make_exception_ptr(std::runtime_error("x")));
            }
        });
    }
    for (std::thread& Thread : Threads) {
        Thread.join();
    }
    EXPECT_EQ(State.FirstFailedIndex.load(), 10);
    EXPECT_NE(State.ItemExceptions[10], nullptr);
    EXPECT_EQ(State.ItemExceptions[9], nullptr);
}

// Calls the entry point that a callback receives, without a region around it. With two items,
// index 2 is the first invalid one. A bad index or a null state must neither run the item nor mark
// anything as done.
TEST(ParallelFor, WorkItemEntryIgnoresIndicesTheRegionDoesNotHave)
{
    ParallelForState State;
    int Ran = 0;
    State.ItemAdapter = [](void* Context, int32_t) { ++*static_cast<int*>(Context); };
    State.ItemContext = &Ran;
    State.ItemExceptions.resize(2);
    State.ItemDone.assign(2, 0);
    for (int32_t Index : {-1, INT32_MIN, 2, INT32_MAX}) {
        RunWorkItem(&State, Index);
    }
    RunWorkItem(nullptr, 0);
    EXPECT_EQ(Ran, 0);
    EXPECT_EQ(State.ItemDone, (std::vector<uint8_t>{0, 0}));
    RunWorkItem(&State, 1);
    EXPECT_EQ(Ran, 1);
    EXPECT_EQ(State.ItemDone, (std::vector<uint8_t>{0, 1}));
    // After an item ends, the thread gets back the context it had before, here none at all.
    EXPECT_EQ(ActiveCallbackContext, nullptr);
}

// ---- Whole runs through the caller's parallel-for ----------------------------------------------------

namespace {

// Two concave components, so that cutting and merging both run regions of several items.
hs_test::TestMesh ConcaveSolids()
{
    hs_test::TestMesh M = hs_test::MakeUPrism();
    hs_test::Append(M, hs_test::Translated(hs_test::MakeLPrism(), 10, 0, 0));
    return M;
}

// Fills the struct by position, with its own size first. User is stored as a bare pointer, so the
// runner or pool behind it must live until the run ends.
hs_cleave_parallel_options OptionsFor(void* User, hs_cleave_parallel_for_fn Fn, int32_t Concurrency = 4)
{
    return {sizeof(hs_cleave_parallel_options), Concurrency, User, Fn};
}

} // namespace

TEST(ParallelRun, EveryScheduleGivesTheSerialPieces)
{
    const hs_test::TestMesh M = ConcaveSolids();
    const hs_cleave_settings Settings = hs_test::QuickSettings(10, 0.02);
    const hs_test::RunOutcome Serial = hs_test::RunMesh(M, Settings);
    ASSERT_EQ(Serial.Status, HS_CLEAVE_OK) << Serial.Error;
    ASSERT_GT(Serial.Vertices.size(), 2u);

    for (Schedule Kind : {Schedule::Forward, Schedule::Reverse, Schedule::OutOfRange}) {
        AdversarialRunner Runner{Kind};
        const hs_cleave_parallel_options Options = OptionsFor(&Runner, &AdversarialParallelFor);
        const hs_test::RunOutcome Run = hs_test::RunMesh(M, Settings, &Options);
        ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
        EXPECT_TRUE(Run.SamePieces(Serial)) << "schedule " << static_cast<int>(Kind);
        // The pieces alone are not enough: the caller must also see the same progress values and
        // messages as in a serial run.
        EXPECT_EQ(Run.Progress, Serial.Progress);
        EXPECT_EQ(Run.Messages, Serial.Messages);
        EXPECT_GT(Runner.Calls, 0);
    }
    for (bool bCallerHelps : {false, true}) {
        hs_test::TestThreadPool Pool({.Threads = 4, .bSetThreadFloatControl = true, .bCallerHelps = bCallerHelps});
        // 256 is far above the pool's four threads. The number given may change how work is
        // divided, but not the pieces or the progress.
        for (int32_t Concurrency : {2, 4, 256}) {
            const hs_cleave_parallel_options Options = Pool.Options(Concurrency);
            const hs_test::RunOutcome Run = hs_test::RunMesh(M, Settings, &Options);
            ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
            EXPECT_TRUE(Run.SamePieces(Serial)) << "concurrency " << Concurrency;
            EXPECT_EQ(Run.Progress, Serial.Progress);
        }
        EXPECT_GT(Pool.ItemsOnPoolThreads(), 0);
        EXPECT_TRUE(Pool.PoolThreadsKeptTheirFloatControl());
    }
}

TEST(ParallelRun, ConcurrencyOneNeverCallsTheCallback)
{
    AdversarialRunner Runner;
    const hs_cleave_parallel_options Options = OptionsFor(&Runner, &AdversarialParallelFor, 1);
    const hs_test::RunOutcome Run = hs_test::RunMesh(ConcaveSolids(), hs_test::QuickSettings(10, 0.02), &Options);
    EXPECT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    EXPECT_EQ(Runner.Calls, 0);
}

// Leaving out one item makes the whole run fail and return no pieces. The single callback call
// shows that nothing more is dispatched after the faulty one.
TEST(ParallelRun, ASkippedItemEndsTheRun)
{
    AdversarialRunner Runner{Schedule::SkipOne, 0};
    const hs_cleave_parallel_options Options = OptionsFor(&Runner, &AdversarialParallelFor);
    const hs_test::RunOutcome Run = hs_test::RunMesh(ConcaveSolids(), hs_test::QuickSettings(10, 0.02), &Options);
    EXPECT_EQ(Run.Status, HS_CLEAVE_FAILED);
    EXPECT_EQ(Run.Error, "The parallel-for callback returned before running every work item.");
    EXPECT_TRUE(Run.Vertices.empty());
    EXPECT_EQ(Runner.Calls, 1);
}

namespace {

// A thread pool behind a wrapper that knows whether a region is running.
struct WatchedPool {
    hs_test::TestThreadPool Pool{{.Threads = 3}};
    std::atomic<bool> bInRegion{false};
    std::atomic<int> Regions{0};

    // The flag is raised before any item can start and lowered after the pool has returned, so a
    // cancel hook that sees it set was asked while a region was open. One flag is enough only
    // while regions do not overlap.
    static int32_t ParallelFor(void* User, int32_t Count, hs_cleave_work_item_fn Item, void* Context)
    {
        WatchedPool& Self = *static_cast<WatchedPool*>(User);
        Self.Regions.fetch_add(1);
        Self.bInRegion.store(true);
        hs_test::TestThreadPool::ParallelFor(&Self.Pool, Count, Item, Context);
        Self.bInRegion.store(false);
        return 0;
    }
};

} // namespace

TEST(ParallelRun, CancellationInsideARegionEndsTheRunOnceTheRegionReturns)
{
    WatchedPool Watched;
    std::atomic<bool> bAskedInRegion{false};
    hs_test::CallbackRecorder Hooks;
    // Answers no outside a region, so the run is sure to reach its first dispatch and the
    // cancellation comes from a poll during it. The hook can be called on pool threads, hence the
    // atomics.
    Hooks.Cancel = [&](int) {
        if (Watched.bInRegion.load()) {
            bAskedInRegion.store(true);
            return true;
        }
        return false;
    };
    const hs_cleave_parallel_options Options = OptionsFor(&Watched, &WatchedPool::ParallelFor);
    const hs_test::RunOutcome Run = hs_test::RunMesh(ConcaveSolids(), hs_test::QuickSettings(10, 0.02), &Options, &Hooks);
    EXPECT_TRUE(bAskedInRegion.load());
    EXPECT_EQ(Run.Status, HS_CLEAVE_CANCELLED);
    EXPECT_EQ(Run.Error, "Collision generation was cancelled.");
    // One region in total: the cancellation ends the run without opening another.
    EXPECT_EQ(Watched.Regions.load(), 1) << "the run ended after the region it was cancelled in";
    EXPECT_FALSE(Watched.bInRegion.load());
}

namespace {

// Jobs 0..Roots-1 ready at once; each root job's end makes job Roots + j ready. Every job opens a
// region (whose items open regions of their own) and keeps what it saw.
class ChainJobs final : public CrewJobs {
public:
    // With 6 roots there are 12 jobs: 0 to 5 are ready at once, and the end of job 2 makes job 8
    // ready. A sum of -1 marks a job that did not complete, as real sums are positive.
    explicit ChainJobs(int64_t InRoots) : Roots(InRoots), Sums(2 * InRoots, -1), Ran(2 * InRoots)
    {
        for (int64_t J = 0; J < Roots; ++J) {
            Ready.push_back(J);
        }
    }

    // Returns -1 when nothing is ready at the moment, which does not mean the work is over: a
    // running root may still release another job. Ready has no lock, so this class relies on Take
    // and Finished not being called at the same time.
    int64_t Take() override
    {
        if (Ready.empty()) {
            return -1;
        }
        const int64_t Job = Ready.back();
        Ready.pop_back();
        return Job;
    }

    // May run on several threads at once for different jobs, so it touches only atomics and the
    // elements that belong to its own job.
    void Run(int64_t Job) override
    {
        Ran[static_cast<size_t>(Job)].fetch_add(1);
        const int32_t Width = AvailableConcurrency();
        // 8 is the largest concurrency among the cases that use this class.
        if (Width < 1 || Width > 8) {
            bBadWidth.store(true);
        }
        std::vector<int64_t> Items(24, 0);
        ParallelFor(
            24,
            [&](int32_t I) {
                // Inside an item no further sharing is allowed, so the width has to be 1 and the
                // inner region below runs serially on this thread.
                if (AvailableConcurrency() != 1 || MayShareWork()) {
                    bBadWidth.store(true);
                }
                std::vector<int64_t> Inner(3, 0);
                // Each value encodes its origin: job 2, item 3, inner item 1 gives 2031. A lost or
                // misplaced item changes the sum.
                ParallelFor(3, [&](int32_t K) { Inner[K] = Job * 1000 + I * 10 + K; }, ParallelForMode::FirstFailure);
                Items[I] = Inner[0] + Inner[1] + Inner[2];
            },
            ParallelForMode::FirstFailure);
        int64_t Sum = 0;
        for (int64_t Value : Items) {
            Sum += Value;
        }
        // Throws only after the regions have finished, so a failing job exercises them too and
        // leaves its sum at -1.
        if (Job == FailingJob) {
            throw std::runtime_error("job failed");
        }
        Sums[static_cast<size_t>(Job)] = Sum;
    }

    // Called for failed jobs as well, with the exception set. The next job is released in either
    // case, so a failed root would not block the one that depends on it.
    void Finished(int64_t Job, std::exception_ptr Failure) override
    {
        if (Failure) {
            Failures.push_back(FailureText(Failure));
        }
        if (Job < Roots) {
            Ready.push_back(Roots + Job);
        }
    }

    // Recomputes the sum with plain loops. Over 24 * 3 = 72 terms it comes to 72000 * Job + 8352,
    // so job 0 gives 8352 and job 1 gives 80352.
    static int64_t Expected(int64_t Job)
    {
        int64_t Sum = 0;
        for (int64_t I = 0; I < 24; ++I) {
            for (int64_t K = 0; K < 3; ++K) {
                Sum += Job * 1000 + I * 10 + K;
            }
        }
        return Sum;
    }

    int64_t Roots;
    // -1 matches no job, so nothing fails unless a test picks one.
    int64_t FailingJob = -1;
    std::vector<int64_t> Ready;
    std::vector<int64_t> Sums;
    std::vector<std::atomic<int>> Ran;
    std::vector<std::string> Failures;
    std::atomic<bool> bBadWidth{false};
};

} // namespace

TEST(Crew, EveryJobRunsOnceWithItsRegionsWhateverTheSchedule)
{
    hs_test::TestThreadPool Pool({.Threads = 4});
    // Two threads for eight crew members, so some members can start only after others have
    // returned. The one-thread schedules below are stricter still: a member that waited for
    // another to start would never return.
    hs_test::TestThreadPool Small({.Threads = 2, .bCallerHelps = true});
    AdversarialRunner Forward{Schedule::Forward};
    AdversarialRunner Reverse{Schedule::Reverse};
    struct Case {
        const char* Name;
        void* User;
        hs_cleave_parallel_for_fn Fn;
        int32_t Concurrency;
    };
    const Case Cases[] = {
        {"pool", &Pool, &hs_test::TestThreadPool::ParallelFor, 4},
        {"more members than threads", &Small, &hs_test::TestThreadPool::ParallelFor, 8},
        {"members one after another", &Forward, &AdversarialParallelFor, 4},
        {"members in reverse", &Reverse, &AdversarialParallelFor, 4},
        {"no parallel-for", nullptr, nullptr, 1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<ParallelRun> Run;
        // The last case installs no context at all, so the crew has to work on the calling thread
        // alone.
        if (C.Fn != nullptr) {
            Run = std::make_unique<ParallelRun>(C.User, C.Fn, C.Concurrency);
        }
        ChainJobs Jobs(6);
        Jobs.FailingJob = 8; // a second-wave job: the crew goes on without it
        RunCrew(Jobs);
        EXPECT_FALSE(Jobs.bBadWidth.load());
        for (int64_t J = 0; J < 12; ++J) {
            EXPECT_EQ(Jobs.Ran[static_cast<size_t>(J)].load(), 1) << J;
            EXPECT_EQ(Jobs.Sums[static_cast<size_t>(J)], J == 8 ? -1 : ChainJobs::Expected(J)) << J;
        }
        // Exactly one entry: the failure is reported once and the other eleven jobs are
        // unaffected.
        EXPECT_EQ(Jobs.Failures, std::vector<std::string>{"job failed"});
    }
}

// Opens regions from inside crew jobs, where other jobs compete for the same threads. The lowest
// failing index still has to win, and collected failures still have to land in their own slots.
TEST(Crew, RegionsOfAJobKeepTheirFailureRules)
{
    hs_test::TestThreadPool Pool({.Threads = 4});
    ParallelRun Run(&Pool, &hs_test::TestThreadPool::ParallelFor, 4);
    struct Jobs final : CrewJobs {
        int64_t Left = 8;
        std::vector<std::string> FirstFailures;
        std::vector<std::vector<std::string>> Collected;
        std::mutex Mutex;
        // Hands out 7 down to 0 and then -1. There is no lock here, as the mutex covers only the
        // result vectors that overlapping Run calls append to.
        int64_t Take() override { return Left > 0 ? --Left : -1; }
        void Run(int64_t) override
        {
            std::string First;
            // The region's failure is caught within the job, so the job itself succeeds and goes
            // on to the second region. If nothing were thrown, First would stay empty and fail the
            // check.
            try {
                ParallelFor(40, [](int32_t I) { ThrowForItems3And7(I); }, ParallelForMode::FirstFailure);
            } catch (const std::exception& Error) {
                First = Error.what();
            }
            std::vector<std::exception_ptr> Slots;
            ParallelFor(40, [](int32_t I) { ThrowForItems3And7(I); }, ParallelForMode::CollectAll, &Slots);
            std::vector<std::string> Texts;
            for (const std::exception_ptr& Slot : Slots) {
                Texts.push_back(Slot ? FailureText(Slot) : "");
            }
            std::lock_guard<std::mutex> Lock(Mutex);
            FirstFailures.push_back(First);
            Collected.push_back(Texts);
        }
        void Finished(int64_t, std::exception_ptr) override {}
    } J;
    RunCrew(J);
    ASSERT_EQ(J.FirstFailures.size(), 8u);
    std::vector<std::string> Expected(40, "");
    Expected[3] = "item three";
    Expected[7] = "item seven";
    // Jobs append in whatever order they end, but each entry has to be the same, so the order does
    // not matter.
    for (size_t I = 0; I < 8; ++I) {
        EXPECT_EQ(J.FirstFailures[I], "item three");
        EXPECT_EQ(J.Collected[I], Expected);
    }
}

// Covers the pool, members run one after another, and no callback. In each, a cancellation ends
// the crew by an exception from RunCrew and is not handed to Finished as a failure.
TEST(Crew, CancellationInAJobStopsTheCrew)
{
    hs_test::TestThreadPool Pool({.Threads = 4});
    AdversarialRunner Forward{Schedule::Forward};
    for (int Variant = 0; Variant < 3; ++Variant) {
        SCOPED_TRACE(Variant);
        std::unique_ptr<ParallelRun> Run;
        if (Variant == 0) {
            Run = std::make_unique<ParallelRun>(&Pool, &hs_test::TestThreadPool::ParallelFor, 4);
        } else if (Variant == 1) {
            Run = std::make_unique<ParallelRun>(&Forward, &AdversarialParallelFor, 4);
        } else {
            Run = std::make_unique<ParallelRun>(nullptr, nullptr, 1);
        }
        CancelProbe Probe;
        Run->Callbacks.user = &Probe;
        Run->Callbacks.cancel = &ProbeCancel;
        struct Jobs final : CrewJobs {
            // A local class cannot use the test's local variables, so the probe comes in through
            // this pointer. It has to be set before RunCrew starts.
            CancelProbe* Stop = nullptr;
            int64_t Next = 0;
            std::atomic<int> Started{0};
            int Finishes = 0;
            // Offers far more jobs than should run, so that stopping early shows in the count.
            int64_t Take() override { return Next < 1000 ? Next++ : -1; }
            void Run(int64_t Job) override
            {
                Started.fetch_add(1);
                if (Job == 3) {
                    Stop->bStop.store(true);
                }
                // The cancellation surfaces inside a region item, as it does in a search.
                ParallelFor(4, [](int32_t) { PollCancellation(true); }, ParallelForMode::FirstFailure);
            }
            void Finished(int64_t, std::exception_ptr Failure) override
            {
                EXPECT_FALSE(Failure) << "a cancellation is no job's failure";
                ++Finishes;
            }
        } J;
        J.Stop = &Probe;
        EXPECT_THROW(RunCrew(J), Cancelled);
        EXPECT_LT(J.Started.load(), 1000);
        // At least one started job was cancelled and so never finished. If a single member takes
        // the jobs in turn, 0 to 2 finish and 3 is cancelled: 4 started, 3 finished.
        EXPECT_LE(J.Finishes, J.Started.load() - 1);
    }
}
