// libFuzzer target of the interface's validation paths: null and oversized records, settings at and past
// their limits, NaN, infinite and huge coordinates, indices outside the vertices, unusable parallel
// options, a result still holding pieces. Meshes stay at a dozen vertices and allowed settings stay
// small, so a run that passes validation is quick too. Every run must keep the same promises as the
// interface target: a known status, a terminated text, sound pieces or an empty result, a zeroed record
// once freed.
#include "CleaveFuzzInput.h"

#include <cstddef>
#include <cstdint>

namespace {

struct CancelState {
    bool bCancel = false;
    uint32_t After = 0;
    uint32_t Polls = 0;
};

int32_t Cancel(void* User)
{
    CancelState& C = *static_cast<CancelState*>(User);
    return C.bCancel && ++C.Polls > C.After ? 1 : 0;
}

int32_t SerialParallelFor(void*, int32_t Count, hs_cleave_work_item_fn Item, void* Context)
{
    for (int32_t I = 0; I < Count; ++I) {
        Item(Context, I);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    hs_fuzz::RecordCase Case = hs_fuzz::DecodeRecords(Data, Size);
    const uint16_t Flags = Case.Flags;
    const hs_cleave_mesh Mesh{(Flags & hs_fuzz::NoVertices) ? nullptr : Case.Vertices.data(), Case.VertexCount,
                              (Flags & hs_fuzz::NoIndices) ? nullptr : Case.Indices.data(), Case.TriangleCount};
    if (Case.bParallelFor) {
        Case.Options.parallel_for = &SerialParallelFor;
    }
    CancelState State{(Flags & hs_fuzz::CancelSoon) != 0, Case.CancelPolls, 0};
    const hs_cleave_callbacks Hooks{&State, &Cancel, nullptr, nullptr};
    const hs_cleave_mesh* MeshArg = (Flags & hs_fuzz::NoMesh) ? nullptr : &Mesh;
    const hs_cleave_settings* SettingsArg = (Flags & hs_fuzz::NoSettings) ? nullptr : &Case.Settings;
    const hs_cleave_parallel_options* OptionsArg = (Flags & hs_fuzz::WithOptions) ? &Case.Options : nullptr;

    auto Call = [&](hs_cleave_result* Result) {
        return (Flags & hs_fuzz::PlainRun) ? hs_cleave_run(MeshArg, SettingsArg, &Hooks, Result)
                                           : hs_cleave_run_parallel(MeshArg, SettingsArg, &Hooks, OptionsArg, Result);
    };

    if (Flags & hs_fuzz::NullResult) {
        if (Call(nullptr) != HS_CLEAVE_FAILED) {
            hs_fuzz::Broken("a run without a result record did not fail");
        }
        return 0;
    }

    hs_cleave_result Result;
    std::memset(&Result, 0, sizeof(Result));
    if (Flags & hs_fuzz::UsedResult) {
        // The caller's pieces: refused, and neither freed nor replaced.
        hs_cleave_piece Sentinel{};
        Result.pieces = &Sentinel;
        Result.piece_count = 1;
        const hs_cleave_status Status = Call(&Result);
        if (Status != HS_CLEAVE_FAILED || Result.pieces != &Sentinel || Result.piece_count != 1 ||
            std::memchr(Result.error, 0, HS_CLEAVE_ERROR_SIZE) == nullptr || Result.error[0] == '\0') {
            hs_fuzz::Broken("a result still holding pieces was not refused as it is");
        }
        return 0;
    }

    const hs_cleave_status Status = Call(&Result);
    hs_fuzz::CheckResult(Status, Result, Case.Settings);
    if (Status == HS_CLEAVE_OK && (MeshArg == nullptr || SettingsArg == nullptr || Mesh.vertices == nullptr ||
                                   Mesh.indices == nullptr || Mesh.vertex_count > Case.Vertices.size() / 3 ||
                                   Mesh.triangle_count > Case.Indices.size() / 3)) {
        hs_fuzz::Broken("a malformed record was accepted");
    }
    if (Status == HS_CLEAVE_OK) {
        const hs_cleave_settings& S = Case.Settings;
        auto Within = [](int32_t Value, int32_t Hi) { return Value >= 1 && Value <= Hi; };
        if (!(S.threshold > 0.0 && S.threshold <= 1.0) || !Within(S.max_hulls, 65536) ||
            !Within(S.sample_resolution, 1000000) || !Within(S.planes_per_axis, 512) ||
            !Within(S.search_iterations, 100000) || !Within(S.search_depth, 16)) {
            hs_fuzz::Broken("settings outside their ranges were accepted");
        }
        for (double V : Case.Vertices) {
            if (!std::isfinite(V)) {
                hs_fuzz::Broken("a non-finite coordinate was accepted");
            }
        }
        for (int32_t I : Case.Indices) {
            if (I < 0 || static_cast<uint64_t>(I) >= Case.VertexCount) {
                hs_fuzz::Broken("an index outside the vertices was accepted");
            }
        }
    }
    if (Status == HS_CLEAVE_CANCELLED && !State.bCancel) {
        hs_fuzz::Broken("cancelled without being asked");
    }
    hs_cleave_free_result(&Result);
    if (!hs_fuzz::IsZeroed(Result)) {
        hs_fuzz::Broken("the freed record is not zeroed");
    }
    return 0;
}
