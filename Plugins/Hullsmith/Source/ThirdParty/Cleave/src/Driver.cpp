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
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace hs_cleave {

namespace {

constexpr double MergeClosenessBound = 0.01;
constexpr double RefineTolerance = 1e-4;
constexpr int64_t PartLimitFloor = 32;
constexpr int64_t PartLimitPerHull = 4;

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

namespace {

// ProcessPart's two steps. JudgePart measures the part against its hull (the hull into the slot) and
// accepts it, or returns true when it is to be cut; it draws nothing from the thread's generator.
// CutPart reseeds it, searches, refines and cuts (the halves into the slot, or the part accepted when
// the search finds nothing).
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

} // namespace

void ProcessPart(const WorkMesh& Part, const SolverParams& Params, PartSlot& Slot, bool bMayCut)
{
    if (JudgePart(Part, Params, Slot, bMayCut)) {
        CutPart(Part, Params, Slot);
    }
}

namespace {

// The halves a cut part hands to the next level, in the order the next queue takes them.
template <class Fn>
void ForEachHalf(PartSlot& Slot, Fn&& Visit)
{
    if (Slot.bPositive) {
        Visit(Slot.Positive);
        for (WorkMesh& Piece : Slot.PositiveRest) {
            Visit(Piece);
        }
    }
    if (Slot.bNegative) {
        Visit(Slot.Negative);
        for (WorkMesh& Piece : Slot.NegativeRest) {
            Visit(Piece);
        }
    }
}

// A part worked out before its level, as it would be there with cutting allowed.
struct HeadStart {
    PartSlot Slot;
    std::exception_ptr Failure;
    uint8_t bDone = 0;
};

// A level's parts as the jobs of a crew, the largest first (taking a part's work as its triangle count),
// so that the members that finish early take the small ones, and the members left without a part help
// the searches still running. Each slot is its own part's; the failure kept is the first in the parts'
// order, as the parts in turn give, and no part after it is started.
// While the level's last parts run, members with nothing else to do start on the next level's parts (the
// halves of this level's cut parts), as that level would work them out if it may cut: a part's slot
// depends on the part, the settings and whether it may cut alone. The next level takes them when it may
// cut, and works them out again otherwise. Parts already worked out are not run again.
class LevelJobs final : public CrewJobs {
public:
    LevelJobs(const std::vector<WorkMesh>& InQueue, const SolverParams& InParams, std::vector<HeadStart>& InParts,
              bool bInMayCut, int64_t InPiecesBefore, int64_t InLimit)
        : Queue(InQueue), Params(InParams), Parts(InParts), bMayCut(bInMayCut), PiecesBefore(InPiecesBefore),
          Limit(InLimit), FirstFailed(static_cast<int64_t>(InQueue.size())), FirstHalf(InQueue.size(), -1)
    {
        for (size_t I = 0; I < Queue.size(); ++I) {
            if (Parts[I].bDone == 0) {
                Order.push_back(static_cast<int64_t>(I));
                ++Unfinished;
            } else {
                Count(static_cast<int64_t>(I));
            }
        }
        std::stable_sort(Order.begin(), Order.end(), [this](int64_t A, int64_t B) {
            return Queue[static_cast<size_t>(A)].Triangles.size() > Queue[static_cast<size_t>(B)].Triangles.size();
        });
    }

    int64_t Take() override
    {
        while (Next < Order.size()) {
            const int64_t Part = Order[Next++];
            if (Part < FirstFailed) {
                return Part;
            }
        }
        // Ahead only while this level still runs, so it ends about when its own parts do, and only while
        // the next level looks like it may cut (two halves for every part still running).
        if (!bMayCut || FirstFailed < static_cast<int64_t>(Queue.size()) || Unfinished == 0 || Waiting.empty() ||
            PiecesBefore + Outcome + 2 * Unfinished > Limit) {
            return -1;
        }
        size_t Largest = 0;
        for (size_t I = 1; I < Waiting.size(); ++I) {
            if (Halves[Waiting[I]].Mesh->Triangles.size() > Halves[Waiting[Largest]].Mesh->Triangles.size()) {
                Largest = I;
            }
        }
        const size_t Half = Waiting[Largest];
        Waiting.erase(Waiting.begin() + static_cast<std::ptrdiff_t>(Largest));
        return static_cast<int64_t>(Queue.size() + Half);
    }

    void Run(int64_t Job) override
    {
        if (Job < static_cast<int64_t>(Queue.size())) {
            ProcessPart(Queue[static_cast<size_t>(Job)], Params, Parts[static_cast<size_t>(Job)].Slot, bMayCut);
            return;
        }
        NextPart* Half = nullptr;
        {
            // Run alone is outside the crew's lock, and a push elsewhere may move the deque's index.
            std::lock_guard<std::mutex> Lock(HalvesIndex);
            Half = &Halves[static_cast<size_t>(Job) - Queue.size()];
        }
        ProcessPart(*Half->Mesh, Params, Half->Result.Slot, true);
    }

    void Finished(int64_t Job, std::exception_ptr Failure) override
    {
        if (Job >= static_cast<int64_t>(Queue.size())) {
            HeadStart& Result = Halves[static_cast<size_t>(Job) - Queue.size()].Result;
            Result.Failure = std::move(Failure);
            Result.bDone = 1;
            return;
        }
        --Unfinished;
        Parts[static_cast<size_t>(Job)].Failure = std::move(Failure);
        Parts[static_cast<size_t>(Job)].bDone = 1;
        Count(Job);
    }

    void RaiseFirstFailure() const
    {
        if (FirstFailed < static_cast<int64_t>(Queue.size())) {
            std::rethrow_exception(Parts[static_cast<size_t>(FirstFailed)].Failure);
        }
    }

    // The next level's part made as half Index of Part: what was worked out of it, if anything.
    HeadStart TakeHalf(size_t Part, size_t Index)
    {
        if (FirstHalf[Part] < 0) {
            return HeadStart();
        }
        return std::move(Halves[static_cast<size_t>(FirstHalf[Part]) + Index].Result);
    }

private:
    struct NextPart {
        const WorkMesh* Mesh = nullptr; // in its part's slot, left there until the crew is done
        HeadStart Result;
    };

    // A finished part: its failure, or its share of the next level's count and its halves.
    void Count(int64_t Job)
    {
        HeadStart& Part = Parts[static_cast<size_t>(Job)];
        if (Part.Failure) {
            FirstFailed = std::min(FirstFailed, Job);
            return;
        }
        if (Part.Slot.bAccepted) {
            ++Outcome;
        }
        FirstHalf[static_cast<size_t>(Job)] = static_cast<int64_t>(Halves.size());
        ForEachHalf(Part.Slot, [this](WorkMesh& Half) {
            ++Outcome;
            std::lock_guard<std::mutex> Lock(HalvesIndex);
            Waiting.push_back(Halves.size());
            Halves.push_back(NextPart{&Half, HeadStart()});
        });
    }

    const std::vector<WorkMesh>& Queue;
    const SolverParams& Params;
    std::vector<HeadStart>& Parts;
    bool bMayCut;
    int64_t PiecesBefore;
    int64_t Limit;
    std::vector<int64_t> Order; // the parts to run, largest first
    size_t Next = 0;
    int64_t Unfinished = 0;
    int64_t FirstFailed;
    int64_t Outcome = 0; // pieces and halves the finished parts give
    std::deque<NextPart> Halves; // a deque, so a running half's entry stays where it is
    std::mutex HalvesIndex;
    std::vector<size_t> Waiting;  // halves not yet taken
    std::vector<int64_t> FirstHalf; // by part: its first half in Halves, -1 while it has none
};

} // namespace

std::vector<WorkMesh> ComputeDecomposition(const WorkMesh& Mesh, const SolverParams& Params, FirstRound* Ahead)
{
    std::vector<WorkMesh> Queue;
    Queue.push_back(Mesh);
    std::vector<WorkMesh> Pieces;
    std::vector<WorkMesh> AcceptedParts;
    std::vector<WorkMesh> NextQueue;
    // By part of the queue: its slot, and whether it was worked out already (and with what failure).
    std::vector<HeadStart> Parts(1);
    std::vector<HeadStart> NextParts;

    const int64_t Limit = PartLimit(Params);
    ReportProgress(0.15, "Decomposing mesh");
    for (double Iteration = 1.0; !Queue.empty(); Iteration += 1.0) {
        PollCancellation();
        if (Queue.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            throw std::length_error("Cleave decomposition has more parts than a parallel region can hold.");
        }
        // Decided before the region, from counts alone, so the pieces do not depend on the threads.
        const bool bMayCut = static_cast<int64_t>(Pieces.size() + Queue.size()) <= Limit;
        if (!bMayCut) {
            // Whatever was worked out ahead assumed cutting.
            Parts.clear();
        }
        Parts.resize(Queue.size());
        // Either way each part gives the same slot, and the first failure in order is the one raised.
        LevelJobs Jobs(Queue, Params, Parts, bMayCut, static_cast<int64_t>(Pieces.size()), Limit);
        if (Iteration == 1.0 && bMayCut && Ahead != nullptr && Ahead->bReady) {
            // The first round was worked out ahead; its failure is raised where the round would fail.
            if (Ahead->Failure) {
                std::rethrow_exception(Ahead->Failure);
            }
            Parts[0].Slot = std::move(Ahead->Slot);
            Ahead->bReady = false;
        } else {
            RunCrew(Jobs);
            Jobs.RaiseFirstFailure();
        }

        NextQueue.clear();
        NextParts.clear();
        for (size_t I = 0; I < Parts.size(); ++I) {
            PollCancellation();
            PartSlot& Slot = Parts[I].Slot;
            if (Slot.bAccepted) {
                Pieces.push_back(std::move(Slot.Hull));
                AcceptedParts.push_back(std::move(Queue[I]));
            }
            size_t Index = 0;
            ForEachHalf(Slot, [&](WorkMesh& Half) {
                NextQueue.push_back(std::move(Half));
                NextParts.push_back(Jobs.TakeHalf(I, Index++));
            });
        }
        Parts.swap(NextParts);
        NextParts.clear();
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
