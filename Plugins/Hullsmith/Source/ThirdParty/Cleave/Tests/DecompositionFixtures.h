// Helpers for the search, driver and end-to-end tests: working meshes from the test fixtures,
// parallel_for callbacks of several kinds, and a run context for the internals (the callback recorder
// and the run harness are RunHelpers.h's).
#pragma once

#include "RunHelpers.h"
#include "WorkMeshFixtures.h"

#include "Context.h"
#include "Types.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <xmmintrin.h>

namespace hs_test {

// The fixture centred on its box with its longest side spanning -1 to 1, the frame the driver works in.
inline hs_cleave::WorkMesh ToNormalizedWorkMesh(const TestMesh& M)
{
    hs_cleave::WorkMesh W = ToWorkMesh(M);
    double Side = 0.0;
    double Centre[3];
    for (int Axis = 0; Axis < 3; ++Axis) {
        Side = std::max(Side, W.Box.Max(Axis) - W.Box.Min(Axis));
        Centre[Axis] = (W.Box.Min(Axis) + W.Box.Max(Axis)) * 0.5;
    }
    for (hs_cleave::Vec3& P : W.Points) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            P[Axis] = 2.0 * (P[Axis] - Centre[Axis]) / Side;
        }
    }
    for (int Axis = 0; Axis < 3; ++Axis) {
        const double Half = (W.Box.Max(Axis) - W.Box.Min(Axis)) / Side;
        W.Box[2 * Axis] = -Half;
        W.Box[2 * Axis + 1] = Half;
    }
    return W;
}

inline bool SameMesh(const hs_cleave::WorkMesh& A, const hs_cleave::WorkMesh& B)
{
    return A.Points == B.Points && A.Triangles == B.Triangles;
}

// How a test's parallel_for runs the items.
enum class PoolKind {
    Threads,        // a fresh set of threads pulling indices
    ReverseCalling, // every item on the calling thread, last index first
    OtherRounding,  // threads that run with rounding toward zero and flush-to-zero set
};

struct TestPool {
    PoolKind Kind = PoolKind::Threads;
    int ThreadCount = 4;
    std::atomic<int> Calls{0};
    hs_cleave_parallel_options Options{};

    explicit TestPool(PoolKind InKind, int InThreads = 4) : Kind(InKind), ThreadCount(InThreads)
    {
        Options.struct_size = sizeof(hs_cleave_parallel_options);
        Options.concurrency = InThreads;
        Options.user = this;
        Options.parallel_for = &TestPool::Run;
    }
    TestPool(const TestPool&) = delete;
    TestPool& operator=(const TestPool&) = delete;

    static int32_t Run(void* User, int32_t Count, hs_cleave_work_item_fn Item, void* Context)
    {
        auto* Self = static_cast<TestPool*>(User);
        Self->Calls.fetch_add(1);
        if (Self->Kind == PoolKind::ReverseCalling) {
            for (int32_t I = Count - 1; I >= 0; --I) {
                Item(Context, I);
            }
            return 0;
        }
        std::atomic<int32_t> NextIndex{0};
        const bool bOtherRounding = Self->Kind == PoolKind::OtherRounding;
        auto Worker = [&]() {
            if (bOtherRounding) {
                std::fesetround(FE_TOWARDZERO);
                _mm_setcsr(_mm_getcsr() | 0x8040u); // flush-to-zero and denormals-are-zero
            }
            for (int32_t I = NextIndex.fetch_add(1); I < Count; I = NextIndex.fetch_add(1)) {
                Item(Context, I);
            }
        };
        std::vector<std::thread> Threads;
        for (int T = 0; T < Self->ThreadCount; ++T) {
            Threads.emplace_back(Worker);
        }
        for (std::thread& T : Threads) {
            T.join();
        }
        return 0;
    }
};

// Installs a run-like context on the calling thread for the lifetime of the guard.
struct ScopedRunContext {
    hs_cleave::CallbackContext Context;
    hs_cleave::CallbackContextScope Scope;

    explicit ScopedRunContext(const hs_cleave_callbacks* Callbacks, TestPool* Pool = nullptr)
        : Context(MakeContext(Callbacks, Pool)), Scope(&Context)
    {
    }

    static hs_cleave::CallbackContext MakeContext(const hs_cleave_callbacks* Callbacks, TestPool* Pool)
    {
        hs_cleave::CallbackContext C;
        C.Callbacks = Callbacks;
        if (Pool != nullptr && Pool->Options.concurrency > 1) {
            C.ParallelOptions = &Pool->Options;
            C.Concurrency = Pool->Options.concurrency;
        }
        return C;
    }
};

} // namespace hs_test
