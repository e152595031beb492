// A small real thread pool for the library's tests and benchmarks, usable as the parallel_for callback
// of hs_cleave_parallel_options. Its threads can run under a floating-point control register of their
// own (for example flush-to-zero with another rounding mode) to prove that work items get the caller's
// settings and that the pool threads get their own back afterwards.
//
//     hs_test::TestThreadPool Pool({.Threads = 4});
//     hs_cleave_parallel_options Options = Pool.Options(4);
//     hs_cleave_run_parallel(&Mesh, &Settings, nullptr, &Options, &Result);
#pragma once

#include "hs_cleave.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define HS_TEST_HAS_MXCSR 1
#else
#define HS_TEST_HAS_MXCSR 0
#endif

namespace hs_test {

// MXCSR bits: denormals-are-zero, the six exception masks, rounding control, flush-to-zero.
constexpr uint32_t FloatControlMask = 0xFFC0u;
constexpr uint32_t FloatFlushToZero = 0x8000u;
constexpr uint32_t FloatDenormalsAreZero = 0x0040u;
constexpr uint32_t FloatRoundingMask = 0x6000u;
constexpr uint32_t FloatRoundNearest = 0x0000u;
constexpr uint32_t FloatRoundDown = 0x2000u;
constexpr uint32_t FloatRoundUp = 0x4000u;
constexpr uint32_t FloatRoundTowardZero = 0x6000u;
constexpr uint32_t FloatAllExceptionsMasked = 0x1F80u;

inline uint32_t ReadFloatControl()
{
#if HS_TEST_HAS_MXCSR
    return _mm_getcsr();
#else
    return 0u;
#endif
}

inline void WriteFloatControl(uint32_t Value)
{
#if HS_TEST_HAS_MXCSR
    _mm_setcsr(Value);
#else
    (void)Value;
#endif
}

// Flush-to-zero and rounding toward zero, every exception masked: unlike any ordinary caller.
constexpr uint32_t FloatControlForeign = FloatAllExceptionsMasked | FloatFlushToZero | FloatRoundTowardZero;

struct ThreadPoolOptions {
    int Threads = 4;
    // When set, every pool thread loads ThreadFloatControl before it takes any work.
    bool bSetThreadFloatControl = false;
    uint32_t ThreadFloatControl = FloatControlForeign;
    // When set, the calling thread takes items too (as a task system that helps while it waits).
    bool bCallerHelps = false;
};

class TestThreadPool {
public:
    explicit TestThreadPool(ThreadPoolOptions InOptions = {}) : PoolOptions(InOptions)
    {
        const int Count = PoolOptions.Threads > 0 ? PoolOptions.Threads : 1;
        Workers.reserve(static_cast<size_t>(Count));
        for (int I = 0; I < Count; ++I) {
            Workers.emplace_back([this] { WorkerLoop(); });
        }
    }

    ~TestThreadPool()
    {
        {
            std::lock_guard<std::mutex> Lock(Mutex);
            bStopping = true;
        }
        WakeWorkers.notify_all();
        for (std::thread& Worker : Workers) {
            Worker.join();
        }
    }

    TestThreadPool(const TestThreadPool&) = delete;
    TestThreadPool& operator=(const TestThreadPool&) = delete;

    // The hs_cleave_parallel_for_fn; user is the pool. Concurrent calls are served one after another.
    static int32_t ParallelFor(void* User, int32_t Count, hs_cleave_work_item_fn Item, void* Context)
    {
        static_cast<TestThreadPool*>(User)->Run(Count, Item, Context);
        return 0;
    }

    hs_cleave_parallel_options Options(int32_t Concurrency)
    {
        hs_cleave_parallel_options Result{};
        Result.struct_size = sizeof(hs_cleave_parallel_options);
        Result.concurrency = Concurrency;
        Result.user = this;
        Result.parallel_for = &TestThreadPool::ParallelFor;
        return Result;
    }

    int ThreadCount() const { return static_cast<int>(Workers.size()); }

    // Number of parallel_for calls served so far.
    int Calls() const { return CallCount.load(); }
    // Items run on pool threads (not on the calling thread) so far.
    int64_t ItemsOnPoolThreads() const { return PoolItemCount.load(); }
    // False once a pool thread found its control register changed after an item returned.
    bool PoolThreadsKeptTheirFloatControl() const { return !bControlChanged.load(); }

private:
    void Run(int32_t Count, hs_cleave_work_item_fn Item, void* Context)
    {
        CallCount.fetch_add(1);
        if (Count <= 0) {
            return;
        }
        std::lock_guard<std::mutex> Dispatch(DispatchMutex);
        {
            std::lock_guard<std::mutex> Lock(Mutex);
            JobItem = Item;
            JobContext = Context;
            JobCount = Count;
            NextIndex.store(0);
            WorkersFinished = 0;
            ++JobGeneration;
        }
        WakeWorkers.notify_all();
        if (PoolOptions.bCallerHelps) {
            TakeItems(Item, Context, Count, false, 0u);
        }
        std::unique_lock<std::mutex> Lock(Mutex);
        JobFinished.wait(Lock, [this] { return WorkersFinished == static_cast<int>(Workers.size()); });
        JobItem = nullptr;
        JobContext = nullptr;
        JobCount = 0;
    }

    void TakeItems(hs_cleave_work_item_fn Item, void* Context, int32_t Count, bool bPoolThread, uint32_t OwnControl)
    {
        for (;;) {
            const int32_t Index = NextIndex.fetch_add(1);
            if (Index >= Count) {
                return;
            }
            Item(Context, Index);
            if (bPoolThread) {
                PoolItemCount.fetch_add(1);
                if (((ReadFloatControl() ^ OwnControl) & FloatControlMask) != 0u) {
                    bControlChanged.store(true);
                }
            }
        }
    }

    void WorkerLoop()
    {
        if (PoolOptions.bSetThreadFloatControl) {
            WriteFloatControl(PoolOptions.ThreadFloatControl);
        }
        const uint32_t OwnControl = ReadFloatControl();
        uint64_t SeenGeneration = 0;
        for (;;) {
            hs_cleave_work_item_fn Item = nullptr;
            void* Context = nullptr;
            int32_t Count = 0;
            {
                std::unique_lock<std::mutex> Lock(Mutex);
                WakeWorkers.wait(Lock, [&] { return bStopping || JobGeneration != SeenGeneration; });
                if (bStopping) {
                    return;
                }
                SeenGeneration = JobGeneration;
                Item = JobItem;
                Context = JobContext;
                Count = JobCount;
            }
            TakeItems(Item, Context, Count, true, OwnControl);
            {
                std::lock_guard<std::mutex> Lock(Mutex);
                ++WorkersFinished;
            }
            JobFinished.notify_all();
        }
    }

    ThreadPoolOptions PoolOptions;
    std::vector<std::thread> Workers;
    std::mutex DispatchMutex;
    std::mutex Mutex;
    std::condition_variable WakeWorkers;
    std::condition_variable JobFinished;
    bool bStopping = false;
    uint64_t JobGeneration = 0;
    hs_cleave_work_item_fn JobItem = nullptr;
    void* JobContext = nullptr;
    int32_t JobCount = 0;
    int WorkersFinished = 0;
    std::atomic<int32_t> NextIndex{0};
    std::atomic<int> CallCount{0};
    std::atomic<int64_t> PoolItemCount{0};
    std::atomic<bool> bControlChanged{false};
};

} // namespace hs_test
