// Runs the library on a test mesh and keeps what came back and what the callbacks saw, so tests can
// compare whole runs (serial against parallel, one schedule against another).
#pragma once

#include "TestMeshes.h"

#include "hs_cleave.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hs_test {

struct RunOutcome {
    hs_cleave_status Status = -1;
    std::string Error;
    std::vector<std::vector<double>> Vertices; // per piece, x y z per vertex
    std::vector<std::vector<int32_t>> Indices; // per piece, three per triangle
    int CancelCalls = 0;
    std::vector<std::pair<double, std::string>> Progress;
    std::vector<std::string> Messages;

    bool SamePieces(const RunOutcome& Other) const
    {
        if (Vertices.size() != Other.Vertices.size() || Indices != Other.Indices) {
            return false;
        }
        for (size_t P = 0; P < Vertices.size(); ++P) {
            if (Vertices[P].size() != Other.Vertices[P].size() ||
                std::memcmp(Vertices[P].data(), Other.Vertices[P].data(), Vertices[P].size() * sizeof(double)) != 0) {
                return false;
            }
        }
        return true;
    }

    // Box of one piece: min x, max x, min y, max y, min z, max z.
    std::vector<double> PieceBox(size_t P) const
    {
        std::vector<double> Box = {1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
        for (size_t I = 0; I < Vertices[P].size(); ++I) {
            const size_t Axis = I % 3;
            Box[2 * Axis] = std::min(Box[2 * Axis], Vertices[P][I]);
            Box[2 * Axis + 1] = std::max(Box[2 * Axis + 1], Vertices[P][I]);
        }
        return Box;
    }
};

struct RunHooks {
    // Answers the cancel callback; called with the number of calls so far (from 1). Null: never stop.
    std::function<bool(int)> Cancel;
    std::function<void(double, const char*)> OnProgress;
};

namespace detail {

struct RunState {
    RunOutcome* Out;
    const RunHooks* Hooks;
};

inline int32_t Cancel(void* User)
{
    RunState& S = *static_cast<RunState*>(User);
    // Cancel may be called from work-item threads; the counter is only a diagnostic there.
    const int Call = __atomic_add_fetch(&S.Out->CancelCalls, 1, __ATOMIC_RELAXED);
    return S.Hooks->Cancel && S.Hooks->Cancel(Call) ? 1 : 0;
}

inline void Progress(void* User, double Fraction, const char* Stage)
{
    RunState& S = *static_cast<RunState*>(User);
    S.Out->Progress.emplace_back(Fraction, Stage);
    if (S.Hooks->OnProgress) {
        S.Hooks->OnProgress(Fraction, Stage);
    }
}

inline void Message(void* User, const char* Text) { static_cast<RunState*>(User)->Out->Messages.emplace_back(Text); }

} // namespace detail

inline RunOutcome RunMesh(const TestMesh& Mesh, const hs_cleave_settings& Settings,
                          const hs_cleave_parallel_options* Options = nullptr, const RunHooks& Hooks = {})
{
    RunOutcome Out;
    detail::RunState State{&Out, &Hooks};
    const hs_cleave_callbacks Callbacks{&State, &detail::Cancel, &detail::Progress, &detail::Message};
    const hs_cleave_mesh Record = Mesh.View();
    hs_cleave_result Result;
    std::memset(&Result, 0, sizeof(Result));
    Out.Status = hs_cleave_run_parallel(&Record, &Settings, &Callbacks, Options, &Result);
    Out.Error = Result.error;
    for (uint64_t P = 0; P < Result.piece_count; ++P) {
        const hs_cleave_piece& Piece = Result.pieces[P];
        Out.Vertices.emplace_back(Piece.vertices, Piece.vertices + Piece.vertex_count * 3);
        Out.Indices.emplace_back(Piece.indices, Piece.indices + Piece.triangle_count * 3);
    }
    hs_cleave_free_result(&Result);
    return Out;
}

} // namespace hs_test
