// libFuzzer target of the plain-function interface: any bytes become a mesh, settings and a way of
// running (serial or behind a parallel-for callback, with or without callbacks, cancelled after some
// polls), and every run must keep the interface's promises (CleaveFuzzInput.h), whatever it returns.
// Built twice: with the full budget, and with HS_FUZZ_QUICK for the quick one (small allowed settings,
// small raw meshes), which reaches far more inputs in the same time.
#include "CleaveFuzzInput.h"
#include "Hull.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Callbacks {
    uint32_t CancelPolls = 0;
    uint32_t Polls = 0;
    bool bCancel = false;
    double LastProgress = 0.0;
};

int32_t Cancel(void* User)
{
    Callbacks& C = *static_cast<Callbacks*>(User);
    // Polled from item threads too in a real pool; here the parallel-for runs on the calling thread.
    return C.bCancel && ++C.Polls > C.CancelPolls ? 1 : 0;
}

void Progress(void* User, double Fraction, const char* Stage)
{
    Callbacks& C = *static_cast<Callbacks*>(User);
    if (!(Fraction >= C.LastProgress) || Stage == nullptr) {
        hs_fuzz::Broken("progress went back or came without a stage");
    }
    C.LastProgress = Fraction;
}

void Message(void*, const char* Text)
{
    if (Text == nullptr || Text[0] == '\0') {
        hs_fuzz::Broken("an empty message");
    }
}

// Every item exactly once, last to first, so that no result can lean on the order of a serial loop.
int32_t ReverseParallelFor(void*, int32_t Count, hs_cleave_work_item_fn Item, void* Context)
{
    for (int32_t I = Count - 1; I >= 0; --I) {
        Item(Context, I);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

// The library keeps per-thread scratch (triangulation buffers and the like) from one run to the next.
// Made during a fuzz input, it would leave that input with more allocations than frees, and libFuzzer
// then runs the input a second time in search of a leak: twice the time for the first input of every
// process, a replayed slow input included. Two small runs, serial and behind the parallel-for callback,
// make it before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (const uint8_t Mode : {uint8_t{1}, uint8_t{1 | hs_fuzz::Parallel}}) {
        hs_fuzz::ByteWriter W;
        W.U8(Mode);
        W.U16(16000); // threshold about 0.1
        W.U8(3);      // at most 4 pieces
        W.U16(99);    // sample resolution 100
        W.U8(2);      // 3 planes an axis
        W.U8(1);      // 2 search iterations
        W.U8(1);      // depth 2
        W.U32(7);     // seed
        if (Mode & hs_fuzz::Parallel) {
            W.U8(0); // concurrency 2
        }
        uint32_t Noise = 12345;
        for (int I = 0; I < 24; ++I) { // the box's corners, perturbed
            Noise = Noise * 1664525u + 1013904223u;
            W.U8(static_cast<uint8_t>(Noise >> 24));
        }
        LLVMFuzzerTestOneInput(W.Bytes.data(), W.Bytes.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
#ifdef HS_FUZZ_QUICK
    const hs_fuzz::FuzzCase Case = hs_fuzz::Decode(Data, Size, hs_fuzz::Budget::Quick);
#else
    const hs_fuzz::FuzzCase Case = hs_fuzz::Decode(Data, Size);
#endif
    const hs_cleave_mesh Mesh{Case.Vertices.data(), Case.Vertices.size() / 3, Case.Indices.data(),
                              Case.Indices.size() / 3};

    Callbacks State;
    State.bCancel = (Case.Mode & hs_fuzz::CancelAfter) != 0;
    State.CancelPolls = Case.CancelPolls;
    hs_cleave_callbacks Hooks{};
    Hooks.user = &State;
    Hooks.cancel = &Cancel;
    if (Case.Mode & hs_fuzz::Callbacks) {
        Hooks.progress = &Progress;
        Hooks.message = &Message;
    }
    hs_cleave_parallel_options Options{};
    Options.struct_size = sizeof(Options);
    Options.concurrency = Case.Concurrency;
    Options.parallel_for = &ReverseParallelFor;

    hs_cleave_result Result;
    std::memset(&Result, 0, sizeof(Result));
    const hs_cleave_status Status =
        hs_cleave_run_parallel(&Mesh, &Case.Settings, &Hooks, (Case.Mode & hs_fuzz::Parallel) ? &Options : nullptr,
                               &Result);
    hs_fuzz::CheckResult(Status, Result, Case.Settings);
    if (Status == HS_CLEAVE_CANCELLED && !State.bCancel) {
        hs_fuzz::Broken("cancelled without being asked");
    }
    hs_cleave_free_result(&Result);
    if (!hs_fuzz::IsZeroed(Result)) {
        hs_fuzz::Broken("the freed record is not zeroed");
    }
    hs_cleave_free_result(&Result); // a zeroed record is harmless
    // The calling thread's recent quick hulls would otherwise stay from one input to the next (see
    // LLVMFuzzerInitialize): an input that fills the cache further would look like a leak.
    hs_cleave::ForgetRecentQuickHulls();
    return 0;
}
