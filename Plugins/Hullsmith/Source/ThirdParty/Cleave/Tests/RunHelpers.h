// The one way the library's tests run the plain-function interface: RunMesh keeps what came back and
// what the callbacks saw (through a CallbackRecorder), so tests can compare whole runs (serial against
// parallel, one schedule against another) and check the callbacks.
#pragma once

#include "TestMeshes.h"

#include "hs_cleave.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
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

    // The pieces as meshes.
    std::vector<TestMesh> Pieces() const
    {
        std::vector<TestMesh> Out(Vertices.size());
        for (size_t P = 0; P < Vertices.size(); ++P) {
            Out[P].Vertices = Vertices[P];
            Out[P].Indices = Indices[P];
        }
        return Out;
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

// Records what the callbacks of a run saw, and answers the cancel callback. Its Callbacks member is the
// record to hand to the library (or to a run context).
struct CallbackRecorder {
    std::vector<std::pair<double, std::string>> Progress;
    std::vector<std::string> Messages;
    // Cancel calls so far. Cancel may be called from work-item threads, so it counts atomically; read
    // it once the run has returned.
    int CancelCalls = 0;
    // "Stop" from this cancel call on (counting from 1); 0: never. bStopOnlyOnce: at that call alone.
    int StopAtCall = 0;
    bool bStopOnlyOnce = false;
    // When set, answers the cancel callback instead (given the number of the call, from 1).
    std::function<bool(int)> Cancel;
    std::function<void(double, const char*)> OnProgress;
    std::function<void(const char*)> OnMessage;
    // Progress and messages belong on the calling thread and carry a text.
    std::thread::id Caller = std::this_thread::get_id();
    bool bOffCaller = false;
    bool bBadText = false;
    hs_cleave_callbacks Callbacks{this, &CallbackRecorder::OnCancelCall, &CallbackRecorder::OnProgressCall,
                                  &CallbackRecorder::OnMessageCall};

    CallbackRecorder() = default;
    CallbackRecorder(const CallbackRecorder&) = delete;
    CallbackRecorder& operator=(const CallbackRecorder&) = delete;

private:
    static int32_t OnCancelCall(void* User)
    {
        CallbackRecorder& R = *static_cast<CallbackRecorder*>(User);
        const int Call = __atomic_add_fetch(&R.CancelCalls, 1, __ATOMIC_RELAXED);
        if (R.Cancel) {
            return R.Cancel(Call) ? 1 : 0;
        }
        return R.StopAtCall > 0 && (R.bStopOnlyOnce ? Call == R.StopAtCall : Call >= R.StopAtCall) ? 1 : 0;
    }
    static void OnProgressCall(void* User, double Fraction, const char* Stage)
    {
        CallbackRecorder& R = *static_cast<CallbackRecorder*>(User);
        R.Check(Stage);
        R.Progress.emplace_back(Fraction, Stage != nullptr ? Stage : "");
        if (R.OnProgress) {
            R.OnProgress(Fraction, Stage);
        }
    }
    static void OnMessageCall(void* User, const char* Text)
    {
        CallbackRecorder& R = *static_cast<CallbackRecorder*>(User);
        R.Check(Text);
        R.Messages.emplace_back(Text != nullptr ? Text : "");
        if (R.OnMessage) {
            R.OnMessage(Text);
        }
    }
    void Check(const char* Text)
    {
        bOffCaller = bOffCaller || std::this_thread::get_id() != Caller;
        bBadText = bBadText || Text == nullptr || Text[0] == '\0';
    }
};

// How RunMesh calls the library.
struct RunSetup {
    const hs_cleave_parallel_options* Options = nullptr;
    CallbackRecorder* Recorder = nullptr; // null: a recorder of the run's own
    bool bNoCallbacks = false;            // hand the library no callback record at all
    bool bPlainEntry = false;             // hs_cleave_run (no parallel options) instead of hs_cleave_run_parallel
    // Sees the library's record after it was copied into the outcome and before it is freed, for checks
    // of the record itself; it may free the record.
    std::function<void(hs_cleave_result&, const RunOutcome&)> Inspect;
};

// Runs the library and copies out what it returned and what the callbacks saw. A piece without its
// arrays is left out rather than read (the record checks in Inspect say so).
inline RunOutcome RunMesh(const TestMesh& Mesh, const hs_cleave_settings& Settings, const RunSetup& Setup)
{
    RunOutcome Out;
    CallbackRecorder Own;
    CallbackRecorder& Recorder = Setup.Recorder != nullptr ? *Setup.Recorder : Own;
    const hs_cleave_callbacks* Callbacks = Setup.bNoCallbacks ? nullptr : &Recorder.Callbacks;
    const hs_cleave_mesh Record = Mesh.View();
    hs_cleave_result Result;
    std::memset(&Result, 0, sizeof(Result));
    Out.Status = Setup.bPlainEntry ? hs_cleave_run(&Record, &Settings, Callbacks, &Result)
                                   : hs_cleave_run_parallel(&Record, &Settings, Callbacks, Setup.Options, &Result);
    Out.Error.assign(Result.error, strnlen(Result.error, sizeof(Result.error)));
    for (uint64_t P = 0; Result.pieces != nullptr && P < Result.piece_count; ++P) {
        const hs_cleave_piece& Piece = Result.pieces[P];
        if (Piece.vertices == nullptr || Piece.indices == nullptr) {
            continue;
        }
        Out.Vertices.emplace_back(Piece.vertices, Piece.vertices + Piece.vertex_count * 3);
        Out.Indices.emplace_back(Piece.indices, Piece.indices + Piece.triangle_count * 3);
    }
    Out.CancelCalls = Recorder.CancelCalls;
    Out.Progress = Recorder.Progress;
    Out.Messages = Recorder.Messages;
    if (Setup.Inspect) {
        Setup.Inspect(Result, Out);
    }
    hs_cleave_free_result(&Result);
    return Out;
}

inline RunOutcome RunMesh(const TestMesh& Mesh, const hs_cleave_settings& Settings,
                          const hs_cleave_parallel_options* Options = nullptr, CallbackRecorder* Recorder = nullptr)
{
    RunSetup Setup;
    Setup.Options = Options;
    Setup.Recorder = Recorder;
    return RunMesh(Mesh, Settings, Setup);
}

} // namespace hs_test
