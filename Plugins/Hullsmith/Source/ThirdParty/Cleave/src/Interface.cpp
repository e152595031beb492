// The plain-function entry points: one run's sequence, the packing of the pieces, and the one place
// where every failure becomes a status code and a text.
#include "hs_cleave.h"

#include "Interface.h"

#include "Component.h"
#include "Context.h"
#include "Driver.h"
#include "ParallelFor.h"
#include "Types.h"
#include "Validation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hs_cleave {

namespace {

constexpr uint32_t ParallelOptionsSize = 24u;

// The component's concavity threshold: the run's, relative to the whole input's extent.
double ComponentThreshold(double Extent, double ComponentExtent, double Threshold)
{
    return std::min(Extent / ComponentExtent * Threshold, 1.0);
}

// Components are decomposed one after another (a component's budget waits on the pieces of those before
// it), each using every thread inside. A small one cannot keep the threads busy that way, so the first
// round of every small component (one whose share of the input's triangles is below one thread's) is
// worked out ahead, side by side, before the first component's turn. Returns one entry per component
// (empty when nothing is worked out ahead); a component that fails before its first round is left not
// ready, so its turn fails as it would have.
std::vector<FirstRound> WorkOutSmallComponentsAhead(const std::vector<MeshPiece>& Components,
                                                    const std::vector<int32_t>& Order, double Extent,
                                                    const hs_cleave_settings& Settings)
{
    const int32_t Threads = AvailableConcurrency();
    if (Threads < 2 || Components.size() < 2) {
        return {};
    }
    size_t Total = 0;
    for (const MeshPiece& Component : Components) {
        Total += Component.Triangles.size();
    }
    std::vector<int32_t> Small;
    for (int32_t Number : Order) {
        if (Components[static_cast<size_t>(Number)].Triangles.size() * static_cast<size_t>(Threads) <= Total) {
            Small.push_back(Number);
        }
    }
    if (Small.size() < 2) {
        return {};
    }
    std::vector<FirstRound> Ahead(Components.size());
    std::vector<std::exception_ptr> Failures;
    ParallelFor(
        static_cast<int32_t>(Small.size()),
        [&Components, &Small, &Ahead, Extent, &Settings](int32_t I) {
            const size_t Number = static_cast<size_t>(Small[static_cast<size_t>(I)]);
            const MeshPiece& Component = Components[Number];
            const double Threshold = ComponentThreshold(Extent, ValidateComponent(Component), Settings.threshold);
            WorkOutFirstRound(Component, Threshold, Settings.sample_resolution, Settings.planes_per_axis,
                              Settings.search_iterations, Settings.search_depth, Settings.seed, Ahead[Number]);
        },
        ParallelForMode::CollectAll, &Failures);
    // A component that failed its checks here fails them again at its turn, where it would have.
    return Ahead;
}

// Bounded copy: at most HS_CLEAVE_ERROR_SIZE - 1 characters and a terminating NUL.
void WriteError(hs_cleave_result& Result, const char* Text)
{
    std::snprintf(Result.error, HS_CLEAVE_ERROR_SIZE, "%s", Text != nullptr ? Text : "");
}

template <class T>
T* AllocateArray(size_t Count)
{
    void* Memory = std::calloc(Count, sizeof(T));
    if (Memory == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<T*>(Memory);
}

} // namespace

void PackPieces(const std::vector<MeshPiece>& Pieces, hs_cleave_result& Local)
{
    Local.pieces = AllocateArray<hs_cleave_piece>(Pieces.size());
    Local.piece_count = Pieces.size();
    for (size_t P = 0; P < Pieces.size(); ++P) {
        PollCancellation(true);
        const MeshPiece& Source = Pieces[P];
        if (Source.Points.size() < 4u || Source.Triangles.size() < 4u) {
            throw std::runtime_error("Cleave returned a degenerate piece.");
        }
        hs_cleave_piece& Piece = Local.pieces[P];
        Piece.vertices = AllocateArray<double>(Source.Points.size() * 3u);
        Piece.vertex_count = Source.Points.size();
        Piece.indices = AllocateArray<int32_t>(Source.Triangles.size() * 3u);
        Piece.triangle_count = Source.Triangles.size();
        for (size_t V = 0; V < Source.Points.size(); ++V) {
            for (int Axis = 0; Axis < 3; ++Axis) {
                const double Value = Source.Points[V][Axis];
                if (!std::isfinite(Value)) {
                    throw std::runtime_error("Cleave returned a non-finite coordinate.");
                }
                Piece.vertices[3u * V + static_cast<size_t>(Axis)] = Value;
            }
        }
        for (size_t T = 0; T < Source.Triangles.size(); ++T) {
            for (int Corner = 0; Corner < 3; ++Corner) {
                const int32_t Index = Source.Triangles[T][Corner];
                if (Index < 0 || static_cast<uint64_t>(Index) >= Piece.vertex_count) {
                    throw std::runtime_error("Cleave returned an out-of-range triangle index.");
                }
                Piece.indices[3u * T + static_cast<size_t>(Corner)] = Index;
            }
        }
    }
}

namespace {

// Steps from the re-entry check to the final progress report; every failure is an exception.
void Run(const hs_cleave_mesh* Mesh, const hs_cleave_settings* Settings, const hs_cleave_callbacks* Callbacks,
         const hs_cleave_parallel_options* Options, hs_cleave_result& Local)
{
    if (ActiveCallbackContext != nullptr) {
        // A callback of a running decomposition called in again; its context stays as it is.
        throw std::runtime_error("Reentrant Cleave callbacks are not supported.");
    }

    CallbackContext Context;
    Context.Callbacks = Callbacks;
    if (Options != nullptr) {
        // struct_size is read first: a smaller record may not hold the fields after it.
        if (Options->struct_size < ParallelOptionsSize) {
            throw std::invalid_argument("Unsupported parallel options: the structure is smaller than this library's.");
        }
        if (static_cast<uint32_t>(Options->concurrency) - 1u > HS_CLEAVE_MAX_CONCURRENCY - 1u) {
            throw std::invalid_argument("The declared concurrency must be between 1 and 256.");
        }
        if (Options->concurrency > 1 && Options->parallel_for == nullptr) {
            throw std::invalid_argument("A declared concurrency above 1 needs a parallel-for callback.");
        }
        if (Options->concurrency > 1) {
            Context.ParallelOptions = Options;
            Context.Concurrency = Options->concurrency;
        }
    }

    CallbackContextScope Scope(&Context);
    ReportProgress(0.0, "Validating input");
    if (Mesh == nullptr || Settings == nullptr) {
        throw std::invalid_argument("Input and settings are required.");
    }
    const double Extent = ValidateInput(*Mesh, *Settings);

    std::vector<Vec3> Points(static_cast<size_t>(Mesh->vertex_count));
    for (size_t V = 0; V < Points.size(); ++V) {
        PollCancellation();
        Points[V] = {Mesh->vertices[3u * V], Mesh->vertices[3u * V + 1u], Mesh->vertices[3u * V + 2u]};
    }
    std::vector<Triangle> Triangles(static_cast<size_t>(Mesh->triangle_count));
    for (size_t T = 0; T < Triangles.size(); ++T) {
        PollCancellation();
        Triangles[T] = {{Mesh->indices[3u * T], Mesh->indices[3u * T + 1u], Mesh->indices[3u * T + 2u]}};
    }

    std::vector<MeshPiece> Components = SplitConnectedComponents(Points, Triangles);
    Points = {};
    Triangles = {};
    const size_t ComponentCount = Components.size();
    if (ComponentCount > static_cast<size_t>(Settings->max_hulls)) {
        throw std::invalid_argument("The hull budget is smaller than the number of connected components; increase "
                                    "MaxHulls or combine the source geometry.");
    }
    // From here the component count fits the hull budget, so 32 bits hold it.
    const int32_t N = static_cast<int32_t>(ComponentCount);
    if (N > 1) {
        // The message's own forced poll is the one chance to cancel before it.
        ReportMessage("Disconnected closed components are decomposed independently; intersections between "
                      "separate shells remain part of the collision union.");
    }

    std::vector<int32_t> Order(ComponentCount);
    std::iota(Order.begin(), Order.end(), 0);
    std::stable_sort(Order.begin(), Order.end(), [&Components](int32_t A, int32_t B) {
        return Components[static_cast<size_t>(A)].Triangles.size() <
               Components[static_cast<size_t>(B)].Triangles.size();
    });

    std::vector<FirstRound> Ahead = WorkOutSmallComponentsAhead(Components, Order, Extent, *Settings);

    std::vector<std::vector<MeshPiece>> Slots(ComponentCount);
    int32_t Used = 0;
    for (int32_t K = 0; K < N; ++K) {
        PollCancellation(true);
        const size_t Number = static_cast<size_t>(Order[static_cast<size_t>(K)]);
        const MeshPiece& Component = Components[Number];
        const double ComponentExtent = ValidateComponent(Component);
        const int32_t Budget = (Settings->max_hulls - Used) / (N - K);
        Context.ProgressBase = 0.9 * K / N;
        Context.ProgressSpan = 0.9 / N;
        const double Threshold = ComponentThreshold(Extent, ComponentExtent, Settings->threshold);
        std::vector<MeshPiece> Pieces =
            DecomposeComponent(Component, Threshold, Budget, Settings->sample_resolution, Settings->planes_per_axis,
                               Settings->search_iterations, Settings->search_depth, Settings->seed,
                               Ahead.empty() ? nullptr : &Ahead[Number]);
        if (Pieces.empty()) {
            throw std::runtime_error("Cleave returned no convex pieces for a connected component.");
        }
        if (Pieces.size() > static_cast<size_t>(Budget)) {
            throw std::runtime_error("A connected component exceeded its allocated hull budget.");
        }
        Used += static_cast<int32_t>(Pieces.size());
        Slots[Number] = std::move(Pieces);
        Components[Number] = {};
    }
    Context.ProgressBase = 0.0;
    Context.ProgressSpan = 1.0;

    // Output in the order of the components' first triangles, not in processing order.
    std::vector<MeshPiece> All;
    for (std::vector<MeshPiece>& Slot : Slots) {
        for (MeshPiece& Piece : Slot) {
            All.push_back(std::move(Piece));
        }
    }
    if (All.empty()) {
        throw std::runtime_error("Cleave returned no convex pieces.");
    }
    PackPieces(All, Local);
    // A cancellation here still ends the run as cancelled: the caller's record is written only after.
    ReportProgress(1.0, "Complete");
}

} // namespace

} // namespace hs_cleave

extern "C" {

hs_cleave_status hs_cleave_run_parallel(const hs_cleave_mesh* mesh, const hs_cleave_settings* settings,
                                        const hs_cleave_callbacks* callbacks,
                                        const hs_cleave_parallel_options* options, hs_cleave_result* result)
{
    using namespace hs_cleave;
    if (result == nullptr) {
        return HS_CLEAVE_FAILED;
    }
    if (result->pieces != nullptr || result->piece_count != 0u) {
        // The pieces still belong to the caller; only the text is written.
        WriteError(*result, "Free the previous result before reuse.");
        return HS_CLEAVE_FAILED;
    }
    std::memset(result, 0, sizeof(*result));

    // The one failure handler: no exception leaves this function.
    hs_cleave_result Local;
    std::memset(&Local, 0, sizeof(Local));
    try {
        Run(mesh, settings, callbacks, options, Local);
        std::memcpy(result, &Local, sizeof(Local));
        return HS_CLEAVE_OK;
    } catch (const Cancelled&) {
        hs_cleave_free_result(&Local);
        WriteError(*result, "Collision generation was cancelled.");
        return HS_CLEAVE_CANCELLED;
    } catch (const std::exception& Error) {
        hs_cleave_free_result(&Local);
        WriteError(*result, Error.what());
        return HS_CLEAVE_FAILED;
    } catch (...) {
        hs_cleave_free_result(&Local);
        WriteError(*result, "Unknown Cleave failure.");
        return HS_CLEAVE_FAILED;
    }
}

hs_cleave_status hs_cleave_run(const hs_cleave_mesh* mesh, const hs_cleave_settings* settings,
                               const hs_cleave_callbacks* callbacks, hs_cleave_result* result)
{
    return hs_cleave_run_parallel(mesh, settings, callbacks, nullptr, result);
}

void hs_cleave_free_result(hs_cleave_result* result)
{
    if (result == nullptr) {
        return;
    }
    if (result->pieces != nullptr) {
        for (uint64_t I = 0; I < result->piece_count; ++I) {
            std::free(result->pieces[I].vertices);
            std::free(result->pieces[I].indices);
        }
        std::free(result->pieces);
    }
    std::memset(result, 0, sizeof(*result));
}

} // extern "C"
