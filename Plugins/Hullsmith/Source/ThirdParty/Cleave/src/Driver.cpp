#include "Driver.h"

#include "Clip.h"
#include "Concavity.h"
#include "Context.h"
#include "Hull.h"
#include "Merge.h"
#include "ParallelFor.h"
#include "Random.h"
#include "TreeSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace hs_cleave {

namespace {

constexpr double MergeClosenessBound = 0.01;
constexpr double RefineTolerance = 1e-4;
constexpr int64_t PartLimitFloor = 32;
constexpr int64_t PartLimitPerHull = 4;
// A part's search inside uses every thread about this well (the rest waits on its guesses and steps).
constexpr double InsideShare = 0.6;

// Whether a level's parts go one by one, each using every thread inside its own search, rather than
// side by side: when the largest part would hold the others up, taking a part's work as its triangle
// count. Only the time depends on it; each part gives the same slot either way.
// Parts names the parts of Queue to weigh; null weighs them all. (With one part, or one thread, the
// rule needs no special case: one part goes one by one exactly when there are two threads or more.)
bool PartsOneByOne(const std::vector<WorkMesh>& Queue, const std::vector<int32_t>* Parts = nullptr)
{
    double Total = 0.0;
    double Largest = 0.0;
    const size_t Count = Parts != nullptr ? Parts->size() : Queue.size();
    for (size_t I = 0; I < Count; ++I) {
        const size_t Part = Parts != nullptr ? static_cast<size_t>((*Parts)[I]) : I;
        const double Work = static_cast<double>(Queue[Part].Triangles.size());
        Total += Work;
        Largest = Largest > Work ? Largest : Work;
    }
    return Total < InsideShare * static_cast<double>(AvailableConcurrency()) * Largest;
}

int32_t FindRoot(std::vector<int32_t>& Parent, int32_t I)
{
    while (Parent[static_cast<size_t>(I)] != I) {
        const int32_t Up = Parent[static_cast<size_t>(Parent[static_cast<size_t>(I)])];
        Parent[static_cast<size_t>(I)] = Up;
        I = Up;
    }
    return I;
}

bool IsClosedOriented(const WorkMesh& Mesh)
{
    std::vector<uint64_t> Edges;
    Edges.reserve(3 * Mesh.Triangles.size());
    for (const Triangle& T : Mesh.Triangles) {
        for (int K = 0; K < 3; ++K) {
            const uint32_t A = static_cast<uint32_t>(T[K]);
            const uint32_t B = static_cast<uint32_t>(T[(K + 1) % 3]);
            Edges.push_back((uint64_t(A) << 32) | B);
        }
    }
    std::sort(Edges.begin(), Edges.end());
    for (size_t I = 0; I < Edges.size(); ++I) {
        if (I + 1 < Edges.size() && Edges[I + 1] == Edges[I]) {
            return false;
        }
        const uint64_t Reverse = (Edges[I] << 32) | (Edges[I] >> 32);
        if (!std::binary_search(Edges.begin(), Edges.end(), Reverse)) {
            return false;
        }
    }
    return true;
}

// Corners below this distance from a neighbouring triangle's plane (normalised units) count as flat.
constexpr double ConvexEdgeTolerance = 1e-9;

} // namespace

bool IsConvexSurface(const WorkMesh& Mesh, double Tolerance)
{
    struct DirectedEdge {
        uint64_t Key;
        uint32_t Triangle;
        int32_t Opposite;
    };
    const size_t PointCount = Mesh.Points.size();
    if (Mesh.Triangles.size() < 4 || PointCount > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    std::vector<DirectedEdge> Edges;
    Edges.reserve(3 * Mesh.Triangles.size());
    for (size_t T = 0; T < Mesh.Triangles.size(); ++T) {
        const Triangle& Tri = Mesh.Triangles[T];
        for (int K = 0; K < 3; ++K) {
            if (Tri[K] < 0 || static_cast<size_t>(Tri[K]) >= PointCount) {
                return false;
            }
        }
        for (int K = 0; K < 3; ++K) {
            const uint64_t A = static_cast<uint32_t>(Tri[K]);
            const uint64_t B = static_cast<uint32_t>(Tri[(K + 1) % 3]);
            Edges.push_back({(A << 32) | B, static_cast<uint32_t>(T), Tri[(K + 2) % 3]});
        }
    }
    std::sort(Edges.begin(), Edges.end(), [](const DirectedEdge& L, const DirectedEdge& R) { return L.Key < R.Key; });
    std::vector<int32_t> Parent(Mesh.Triangles.size());
    for (size_t T = 0; T < Parent.size(); ++T) {
        Parent[T] = static_cast<int32_t>(T);
    }
    for (size_t I = 0; I < Edges.size(); ++I) {
        const DirectedEdge& E = Edges[I];
        if (I + 1 < Edges.size() && Edges[I + 1].Key == E.Key) {
            return false; // an edge used twice the same way
        }
        const uint64_t Reverse = (E.Key << 32) | (E.Key >> 32);
        const auto Twin = std::lower_bound(Edges.begin(), Edges.end(), Reverse,
                                           [](const DirectedEdge& L, uint64_t Key) { return L.Key < Key; });
        if (Twin == Edges.end() || Twin->Key != Reverse) {
            return false; // open
        }
        // The twin's far corner must not lie above this triangle's plane.
        const Vec3& A = Mesh.Points[static_cast<size_t>(E.Key >> 32)];
        const Vec3& B = Mesh.Points[static_cast<size_t>(E.Key & 0xffffffffu)];
        const Vec3& C = Mesh.Points[static_cast<size_t>(E.Opposite)];
        const Vec3& D = Mesh.Points[static_cast<size_t>(Twin->Opposite)];
        const Vec3 U{B.x - A.x, B.y - A.y, B.z - A.z};
        const Vec3 V{C.x - A.x, C.y - A.y, C.z - A.z};
        const Vec3 N{U.y * V.z - U.z * V.y, U.z * V.x - U.x * V.z, U.x * V.y - U.y * V.x};
        const double Length = std::sqrt(N.x * N.x + N.y * N.y + N.z * N.z);
        if (!(Length > 0.0)) {
            return false; // a degenerate triangle: leave it to the measures
        }
        const double Height = (N.x * (D.x - A.x) + N.y * (D.y - A.y) + N.z * (D.z - A.z)) / Length;
        if (!(Height <= Tolerance)) {
            return false;
        }
        int32_t L = FindRoot(Parent, static_cast<int32_t>(E.Triangle));
        int32_t R = FindRoot(Parent, static_cast<int32_t>(Twin->Triangle));
        if (L != R) {
            Parent[static_cast<size_t>(R)] = L;
        }
    }
    const int32_t Root = FindRoot(Parent, 0);
    for (size_t T = 1; T < Parent.size(); ++T) {
        if (FindRoot(Parent, static_cast<int32_t>(T)) != Root) {
            return false; // several surfaces
        }
    }
    return true;
}

size_t SplitDisjointPieces(WorkMesh& Half, std::vector<WorkMesh>& Rest)
{
    const size_t PointCount = Half.Points.size();
    if (Half.Triangles.size() < 8 || PointCount > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return 0; // fewer triangles than two closed pieces need
    }
    std::vector<int32_t> Parent(PointCount);
    for (size_t I = 0; I < PointCount; ++I) {
        Parent[I] = static_cast<int32_t>(I);
    }
    for (const Triangle& T : Half.Triangles) {
        for (int K = 0; K < 3; ++K) {
            if (T[K] < 0 || static_cast<size_t>(T[K]) >= PointCount) {
                return 0;
            }
        }
        const int32_t A = FindRoot(Parent, T[0]);
        for (int K = 1; K < 3; ++K) {
            const int32_t B = FindRoot(Parent, T[K]);
            if (B != A) {
                Parent[static_cast<size_t>(B)] = A;
            }
        }
    }
    // Pieces numbered by their first triangle.
    std::vector<int32_t> PieceOfRoot(PointCount, -1);
    std::vector<int32_t> PieceOfTriangle(Half.Triangles.size());
    int32_t Pieces = 0;
    for (size_t T = 0; T < Half.Triangles.size(); ++T) {
        const int32_t Root = FindRoot(Parent, Half.Triangles[T][0]);
        if (PieceOfRoot[static_cast<size_t>(Root)] < 0) {
            PieceOfRoot[static_cast<size_t>(Root)] = Pieces++;
        }
        PieceOfTriangle[T] = PieceOfRoot[static_cast<size_t>(Root)];
    }
    if (Pieces < 2 || !IsClosedOriented(Half)) {
        return 0;
    }
    PollCancellation();
    std::vector<WorkMesh> Out(static_cast<size_t>(Pieces));
    std::vector<int32_t> NewIndex(PointCount, -1);
    for (size_t P = 0; P < PointCount; ++P) {
        const int32_t Root = FindRoot(Parent, static_cast<int32_t>(P));
        const int32_t Piece = PieceOfRoot[static_cast<size_t>(Root)];
        if (Piece < 0) {
            continue; // a point no triangle uses
        }
        WorkMesh& M = Out[static_cast<size_t>(Piece)];
        NewIndex[P] = static_cast<int32_t>(M.Points.size());
        M.Points.push_back(Half.Points[P]);
        const Vec3& Q = Half.Points[P];
        for (int Axis = 0; Axis < 3; ++Axis) {
            if (Q[Axis] < M.Box[2 * Axis]) {
                M.Box[2 * Axis] = Q[Axis];
            }
            if (Q[Axis] > M.Box[2 * Axis + 1]) {
                M.Box[2 * Axis + 1] = Q[Axis];
            }
        }
    }
    for (size_t T = 0; T < Half.Triangles.size(); ++T) {
        const Triangle& Old = Half.Triangles[T];
        Triangle New;
        for (int K = 0; K < 3; ++K) {
            New[K] = NewIndex[static_cast<size_t>(Old[K])];
        }
        Out[static_cast<size_t>(PieceOfTriangle[T])].Triangles.push_back(New);
    }
    Half = std::move(Out[0]);
    for (size_t I = 1; I < Out.size(); ++I) {
        Rest.push_back(std::move(Out[I]));
    }
    return Out.size() - 1;
}

int64_t PartLimit(const SolverParams& Params)
{
    const int64_t Budget = Params.MaxHulls > 0 ? static_cast<int64_t>(Params.MaxHulls) : 0;
    return std::max<int64_t>(PartLimitFloor, PartLimitPerHull * Budget);
}

bool JudgePart(const WorkMesh& Part, const SolverParams& Params, PartSlot& Slot, bool bMayCut)
{
    // The piece is the exact hull; the part is measured against the same faces on its own points, since
    // the snapped corners lie up to a grid step inside and would make a convex part read as concave
    // (about the area times the step in volume), so that it and its halves were cut again and again.
    WorkMesh Measure;
    ComputeHull(Part, Slot.Hull, Params.ApproximationMode, true, Measure);
    // A convex part is its own hull: the sampled measures could only add their own noise (a sample
    // near an edge measured against the neighbouring face), enough to cut it at a tight threshold.
    if (!bMayCut || IsConvexSurface(Part, ConvexEdgeTolerance)) {
        Slot.bAccepted = 1;
        return false;
    }
    double Cost = VolumeConcavity(Part, Measure, Params.VolumeWeight);
    // The sampled distance is costly: only parts the volume measure would accept pay for it.
    if (Cost <= Params.Threshold) {
        const double Distance =
            SurfaceDistanceCost(Part, Measure, Params.SampleResolution, Params.Seed, Params.Threshold, nullptr);
        Cost = Cost > Distance ? Cost : Distance;
    }
    if (Cost <= Params.Threshold) {
        Slot.bAccepted = 1;
        return false;
    }
    return true;
}

void CutPart(const WorkMesh& Part, const SolverParams& Params, PartSlot& Slot)
{
    // The search draws from the thread's generator; the judgement before it draws nothing.
    ReseedThreadRandom(Params.Seed);
    CutPlane Plane;
    double PlaneCost = DBL_MAX;
    CutPath BestPath;
    {
        std::unique_ptr<SearchNode> Root =
            std::make_unique<SearchNode>(Params, MakeRootState(Params, Part), nullptr);
        const SearchNode* Chosen = MctsSearch(Params, *Root, BestPath);
        if (Chosen == nullptr) {
            // Nothing worth cutting was found: keep the part as it is.
            FreeSearchNode(Root);
            Slot.bAccepted = 1;
            return;
        }
        Plane = Chosen->State.Plane;
        PlaneCost = Chosen->BestCost;
        // The tree is done with once its choice is read; freeing it now keeps it out of the
        // refinement's and the cut's peak memory (it is freed on unwinding too).
        FreeSearchNode(Root);
    }
    Slot.Hull = WorkMesh();

    RefineCutPlane(Part, Params, Plane, BestPath, PlaneCost, RefineTolerance);

    if (!ClipByPlane(Part, Slot.Positive, Slot.Negative, Plane)) {
        throw std::runtime_error("Wrong clip proposal!");
    }
    Slot.bPositive = Slot.Positive.Triangles.empty() ? 0 : 1;
    Slot.bNegative = Slot.Negative.Triangles.empty() ? 0 : 1;
    if (!Slot.bPositive) {
        Slot.Positive = WorkMesh();
    }
    if (!Slot.bNegative) {
        Slot.Negative = WorkMesh();
    }
    // A half in several pieces goes on as its pieces: its hull would span the gap between them, so the
    // pair would read as concave however finely it was cut again, and a cut across the gap is rarely
    // among the candidates (a groove across the axes is cut into thousands of slivers that way).
    if (Slot.bPositive) {
        SplitDisjointPieces(Slot.Positive, Slot.PositiveRest);
    }
    if (Slot.bNegative) {
        SplitDisjointPieces(Slot.Negative, Slot.NegativeRest);
    }
}

void ProcessPart(const WorkMesh& Part, const SolverParams& Params, PartSlot& Slot, bool bMayCut)
{
    if (JudgePart(Part, Params, Slot, bMayCut)) {
        CutPart(Part, Params, Slot);
    }
}

namespace {

// Runs Item(part) for the given parts side by side, the largest first (taking a part's work as its
// triangle count), so that the threads that finish early take the small ones and none is left with a
// large part at the end. Returns each part's failure by part.
template <class ItemFn>
std::vector<std::exception_ptr> LargestFirst(const std::vector<WorkMesh>& Queue, std::vector<int32_t> Parts,
                                             ItemFn&& Item)
{
    std::stable_sort(Parts.begin(), Parts.end(), [&Queue](int32_t A, int32_t B) {
        return Queue[static_cast<size_t>(A)].Triangles.size() > Queue[static_cast<size_t>(B)].Triangles.size();
    });
    std::vector<std::exception_ptr> Failures;
    ParallelFor(
        static_cast<int32_t>(Parts.size()),
        [&Parts, &Item](int32_t I) { Item(static_cast<size_t>(Parts[static_cast<size_t>(I)])); },
        ParallelForMode::CollectAll, &Failures);
    std::vector<std::exception_ptr> ByPart(Queue.size());
    for (size_t I = 0; I < Parts.size(); ++I) {
        ByPart[static_cast<size_t>(Parts[I])] = Failures[I];
    }
    return ByPart;
}

// A level's parts side by side in two rounds: every part judged (its hull and measures), then the parts
// to cut searched and cut, one by one with every thread inside when a few large ones would hold the
// others up, otherwise side by side. The parts accepted at once are many and cheap, the parts to cut few
// and costly, so judging them together would leave most threads idle beside a search. Each slot is its
// own part's; the failure raised is the first in the parts' order, as the parts in turn give: a cut can
// fail only on a part before the first part whose judgement failed.
void ProcessPartsSideBySide(const std::vector<WorkMesh>& Queue, const SolverParams& Params,
                            std::vector<PartSlot>& Slots, bool bMayCut)
{
    std::vector<int32_t> All(Queue.size());
    for (size_t I = 0; I < All.size(); ++I) {
        All[I] = static_cast<int32_t>(I);
    }
    std::vector<uint8_t> ToCut(Queue.size(), 0);
    const std::vector<std::exception_ptr> Judged =
        LargestFirst(Queue, All, [&Queue, &Params, &Slots, &ToCut, bMayCut](size_t Part) {
            ToCut[Part] = JudgePart(Queue[Part], Params, Slots[Part], bMayCut) ? 1 : 0;
        });
    size_t FirstFailedJudgement = Queue.size();
    for (size_t I = 0; I < Judged.size(); ++I) {
        if (Judged[I]) {
            FirstFailedJudgement = I;
            break;
        }
    }
    std::vector<int32_t> Cut;
    for (size_t I = 0; I < FirstFailedJudgement; ++I) {
        if (ToCut[I] != 0) {
            Cut.push_back(static_cast<int32_t>(I));
        }
    }
    if (!Cut.empty()) {
        if (PartsOneByOne(Queue, &Cut)) {
            for (int32_t Part : Cut) {
                PollCancellation();
                CutPart(Queue[static_cast<size_t>(Part)], Params, Slots[static_cast<size_t>(Part)]);
            }
        } else {
            const std::vector<std::exception_ptr> CutFailures =
                LargestFirst(Queue, Cut, [&Queue, &Params, &Slots](size_t Part) {
                    CutPart(Queue[Part], Params, Slots[Part]);
                });
            for (const std::exception_ptr& Failure : CutFailures) {
                if (Failure) {
                    std::rethrow_exception(Failure);
                }
            }
        }
    }
    if (FirstFailedJudgement < Queue.size()) {
        std::rethrow_exception(Judged[FirstFailedJudgement]);
    }
}

} // namespace

std::vector<WorkMesh> ComputeDecomposition(const WorkMesh& Mesh, const SolverParams& Params, FirstRound* Ahead)
{
    std::vector<WorkMesh> Queue;
    Queue.push_back(Mesh);
    std::vector<WorkMesh> Pieces;
    std::vector<WorkMesh> AcceptedParts;
    std::vector<WorkMesh> NextQueue;
    std::vector<PartSlot> Slots;

    const int64_t Limit = PartLimit(Params);
    ReportProgress(0.15, "Decomposing mesh");
    for (double Iteration = 1.0; !Queue.empty(); Iteration += 1.0) {
        PollCancellation();
        if (Queue.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            throw std::length_error("Cleave decomposition has more parts than a parallel region can hold.");
        }
        const int32_t Count = static_cast<int32_t>(Queue.size());
        Slots.clear();
        Slots.resize(Queue.size());
        // Decided before the region, from counts alone, so the pieces do not depend on the threads.
        const bool bMayCut = static_cast<int64_t>(Pieces.size() + Queue.size()) <= Limit;
        // Either way each part gives the same slot, and the first failure in order is the one raised.
        if (Iteration == 1.0 && bMayCut && Ahead != nullptr && Ahead->bReady) {
            // The first round was worked out ahead; its failure is raised where the round would fail.
            if (Ahead->Failure) {
                std::rethrow_exception(Ahead->Failure);
            }
            Slots[0] = std::move(Ahead->Slot);
            Ahead->bReady = false;
        } else if (PartsOneByOne(Queue)) {
            for (int32_t I = 0; I < Count; ++I) {
                PollCancellation();
                ProcessPart(Queue[I], Params, Slots[I], bMayCut);
            }
        } else {
            ProcessPartsSideBySide(Queue, Params, Slots, bMayCut);
        }

        NextQueue.clear();
        for (size_t I = 0; I < Slots.size(); ++I) {
            PollCancellation();
            PartSlot& Slot = Slots[I];
            if (Slot.bAccepted) {
                Pieces.push_back(std::move(Slot.Hull));
                AcceptedParts.push_back(std::move(Queue[I]));
            }
            if (Slot.bPositive) {
                NextQueue.push_back(std::move(Slot.Positive));
                for (WorkMesh& Piece : Slot.PositiveRest) {
                    NextQueue.push_back(std::move(Piece));
                }
            }
            if (Slot.bNegative) {
                NextQueue.push_back(std::move(Slot.Negative));
                for (WorkMesh& Piece : Slot.NegativeRest) {
                    NextQueue.push_back(std::move(Piece));
                }
            }
        }
        Slots.clear();
        Queue.swap(NextQueue);
        ReportProgress(0.15 + 0.6 * (1.0 - 1.0 / (Iteration + 1.0)), "Decomposing mesh");
    }
    NextQueue.clear();
    NextQueue.shrink_to_fit();

    ReportProgress(0.8, "Merging convex pieces");
    MergeToHullBudget(AcceptedParts, Pieces, Params, MergeClosenessBound);
    return Pieces;
}

} // namespace hs_cleave
