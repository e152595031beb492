#include "TreeSearch.h"

#include "Clip.h"
#include "Concavity.h"
#include "Context.h"
#include "Hull.h"
#include "ParallelFor.h"
#include "Random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace hs_cleave {

namespace {

// Every hull inside the search is the cheap single-precision one.
constexpr const char* SearchHullMode = "ch";

// The clip wants empty halves; clearing keeps the buffers' capacity for the next cut.
void MakeEmpty(WorkMesh& Mesh)
{
    Mesh.Box = Box6{};
    Mesh.Points.clear();
    Mesh.Triangles.clear();
}

// Below this many triangles a cut's hulls take less time than handing them to other threads. Only the
// speed depends on it: work done side by side gives the very values it gives in turn.
constexpr size_t SideBySideMinTriangles = 1000;

double QuickHullConcavity(const WorkMesh& Part, WorkMesh& HullScratch, double Weight)
{
    ComputeHull(Part, HullScratch, SearchHullMode, false);
    return VolumeConcavity(Part, HullScratch, Weight);
}

// The two halves' concavities against their quick hulls; large halves side by side.
void HalfConcavities(const WorkMesh& Positive, const WorkMesh& Negative, double Weight, double& OutPositive,
                     double& OutNegative)
{
    if (Positive.Triangles.size() + Negative.Triangles.size() < SideBySideMinTriangles) {
        WorkMesh HullScratch;
        OutPositive = QuickHullConcavity(Positive, HullScratch, Weight);
        OutNegative = QuickHullConcavity(Negative, HullScratch, Weight);
        return;
    }
    const WorkMesh* Halves[2] = {&Positive, &Negative};
    double Concavities[2] = {0.0, 0.0};
    ParallelFor(
        2,
        [&Halves, &Concavities, Weight](int32_t I) {
            WorkMesh HullScratch;
            Concavities[I] = QuickHullConcavity(*Halves[I], HullScratch, Weight);
        },
        ParallelForMode::FirstFailure);
    OutPositive = Concavities[0];
    OutNegative = Concavities[1];
}

} // namespace

// A search meets the same part again: a rollout cuts a part that the next expansion leaves standing, as
// the rollout before it did. A part is named by where it came from (the part it was cut from, the plane
// and the side), and a clip is a function of its part and plane alone, so parts of one name are the
// very same mesh: what was worked out of one holds for all, on any thread, in any order.
struct SearchMemo {
    struct CutKey {
        uint64_t Part;
        uint64_t Plane[4];
        uint8_t Flag;
        auto operator<=>(const CutKey&) const = default;
    };
    struct Step {
        bool bFound = false;
        CutPlane Plane;
        double Cost = DBL_MAX;
        double Concavities[2] = {0.0, 0.0};
    };

    std::mutex Mutex;
    uint64_t NextId = 1;
    std::map<CutKey, uint64_t> Halves; // a cut's positive half; its negative half is the id after
    std::map<uint64_t, Step> Steps;    // a part's greedy rollout step

    static CutKey KeyOf(uint64_t Part, const CutPlane& Plane)
    {
        return {Part,
                {std::bit_cast<uint64_t>(Plane.a), std::bit_cast<uint64_t>(Plane.b), std::bit_cast<uint64_t>(Plane.c),
                 std::bit_cast<uint64_t>(Plane.d)},
                Plane.flag};
    }
};

namespace {

// Appends the two halves of a cut (positive first) with their concavities; each new part shuffles its
// own candidate planes, positive half first, which fixes the order of the generator's draws. With
// Deferred given the shuffles are left to the caller.
// Known, when given, holds the halves' concavities already worked out. Memo (with the cut part's name
// FromId) and Plane, when given, name the halves in the search's memo.
void AppendHalves(SearchState& State, WorkMesh&& Positive, WorkMesh&& Negative, DeferredShuffles* Deferred,
                  const double* Known = nullptr, const std::shared_ptr<SearchMemo>& Memo = nullptr,
                  uint64_t FromId = 0, const CutPlane* Plane = nullptr)
{
    uint64_t PositiveId = 0;
    if (Memo && Plane != nullptr) {
        std::lock_guard<std::mutex> Lock(Memo->Mutex);
        const auto [It, bNew] = Memo->Halves.emplace(SearchMemo::KeyOf(FromId, *Plane), Memo->NextId);
        if (bNew) {
            Memo->NextId += 2;
        }
        PositiveId = It->second;
    }
    double PositiveConcavity = 0.0;
    double NegativeConcavity = 0.0;
    if (Known != nullptr) {
        PositiveConcavity = Known[0];
        NegativeConcavity = Known[1];
    } else {
        HalfConcavities(Positive, Negative, State.Params.VolumeWeight, PositiveConcavity, NegativeConcavity);
    }
    const bool bShuffle = Deferred == nullptr;
    State.Concavities.push_back(PositiveConcavity);
    State.Parts.emplace_back(State.Params, std::move(Positive), bShuffle);
    State.Concavities.push_back(NegativeConcavity);
    State.Parts.emplace_back(State.Params, std::move(Negative), bShuffle);
    if (PositiveId != 0) {
        SearchPart& NewPositive = State.Parts[State.Parts.size() - 2];
        SearchPart& NewNegative = State.Parts.back();
        NewPositive.Memo = Memo;
        NewPositive.Id = PositiveId;
        NewNegative.Memo = Memo;
        NewNegative.Id = PositiveId + 1;
    }
    if (Deferred != nullptr) {
        Deferred->Counts.push_back(State.Parts[State.Parts.size() - 2].CandidatePlanes.size());
        Deferred->Counts.push_back(State.Parts.back().CandidatePlanes.size());
    }
}

// A state at the search depth is never cut again nor rolled out: only its cost and plane are read, so
// its parts' meshes are let go (a long search would otherwise keep a copy of every part in every leaf).
void ReleaseLeafParts(SearchState& State)
{
    if (State.Depth >= State.Params.SearchDepth) {
        State.Parts.clear();
        State.Parts.shrink_to_fit();
    }
}

} // namespace

SearchPart::SearchPart(const SolverParams& InParams, WorkMesh InMesh, bool bShuffle)
    : Params(InParams), Mesh(std::move(InMesh))
{
    BuildAxisCandidatePlanes(Mesh, Params.PlanesPerAxis, CandidatePlanes, bShuffle);
}

SearchState MakeRootState(const SolverParams& Params, WorkMesh Part)
{
    SearchState State;
    State.Params = Params;
    State.Parts.emplace_back(Params, std::move(Part));
    State.Parts.back().Memo = std::make_shared<SearchMemo>();
    State.Parts.back().Id = 0;
    State.Concavities.push_back(DBL_MAX);
    State.CurrentPart = 0;
    State.AccumulatedCost = 0.0;
    State.Depth = 0;
    return State;
}

SearchNode::SearchNode(const SolverParams& InParams, SearchState InState, SearchNode* InParent)
    : State(std::move(InState)), Params(InParams), Parent(InParent)
{
}

SearchNode::~SearchNode()
{
    for (std::unique_ptr<SearchNode>& Child : Children) {
        Child.reset();
    }
}

void FreeSearchNode(std::unique_ptr<SearchNode>& Node) { Node.reset(); }

double SelectWorstPart(SearchState& State)
{
    double Worst = 0.0;
    for (size_t I = 0; I < State.Concavities.size(); ++I) {
        PollCancellation();
        if (State.Concavities[I] > Worst) {
            Worst = State.Concavities[I];
            State.CurrentPart = static_cast<int32_t>(I);
        }
    }
    return Worst;
}

void NextSearchState(SearchState& State, SearchState& OutSuccessor)
{
    if (State.CurrentPart < 0 || static_cast<size_t>(State.CurrentPart) >= State.Parts.size()) {
        throw std::logic_error("Cleave search state has no current part to cut.");
    }
    SearchPart& Current = State.Parts[static_cast<size_t>(State.CurrentPart)];
    if (Current.NextAction < 0 || static_cast<size_t>(Current.NextAction) >= Current.CandidatePlanes.size()) {
        throw std::logic_error("Cleave search part has no candidate plane left to expand.");
    }
    const CutPlane Action = Current.CandidatePlanes[static_cast<size_t>(Current.NextAction)];
    ++Current.NextAction;
    CutSearchState(State, Action, OutSuccessor);
}

void CutSearchState(const SearchState& State, const CutPlane& Action, SearchState& OutSuccessor,
                    DeferredShuffles* Deferred)
{
    const SearchPart& Current = State.Parts[static_cast<size_t>(State.CurrentPart)];
    WorkMesh Positive;
    WorkMesh Negative;
    const bool bCut = ClipByPlane(Current.Mesh, Positive, Negative, Action);

    OutSuccessor.Params = State.Params;
    OutSuccessor.Plane = Action;
    OutSuccessor.Concavities.clear();
    OutSuccessor.Parts.clear();
    if (!bCut) {
        // Terminal: never extended, never rolled out, so it carries no copies of the parts' meshes.
        OutSuccessor.Concavities = State.Concavities;
        OutSuccessor.CurrentPart = State.CurrentPart;
        OutSuccessor.AccumulatedCost = DBL_MAX;
        OutSuccessor.Depth = State.Params.SearchDepth;
        return;
    }

    OutSuccessor.Concavities.reserve(State.Parts.size() + 1);
    OutSuccessor.Parts.reserve(State.Parts.size() + 1);
    for (size_t I = 0; I < State.Parts.size(); ++I) {
        if (I == static_cast<size_t>(State.CurrentPart)) {
            continue;
        }
        PollCancellation();
        OutSuccessor.Concavities.push_back(State.Concavities[I]);
        OutSuccessor.Parts.push_back(State.Parts[I]);
    }
    AppendHalves(OutSuccessor, std::move(Positive), std::move(Negative), Deferred, nullptr, Current.Memo, Current.Id,
                 &Action);
    OutSuccessor.CurrentPart = 0;
    OutSuccessor.Depth = State.Depth + 1;
    OutSuccessor.AccumulatedCost = State.AccumulatedCost + SelectWorstPart(OutSuccessor);
}

SearchNode* ExpandNode(SearchNode& Node)
{
    SearchState Successor;
    NextSearchState(Node.State, Successor);
    ReleaseLeafParts(Successor);
    Node.Children.push_back(std::make_unique<SearchNode>(Node.Params, std::move(Successor), &Node));
    return Node.Children.back().get();
}

SearchNode* MctsSelectChild(const SearchNode& Node, bool bExplore, double Exploration)
{
    const double Weight = bExplore ? Exploration / 1.4142135623730951 : 0.0;
    const double LogVisits = std::log(static_cast<double>(Node.Visits));
    double BestScore = DBL_MAX;
    SearchNode* Best = nullptr;
    for (const std::unique_ptr<SearchNode>& Child : Node.Children) {
        PollCancellation();
        const double Score =
            Child->BestCost - Weight * std::sqrt(2.0 * LogVisits / static_cast<double>(Child->Visits));
        if (Score < BestScore) {
            BestScore = Score;
            Best = Child.get();
        }
    }
    return Best;
}

namespace {

// BestCutAmong with every plane's cut and hulls side by side, then the same choice in the planes' order.
bool BestCutSideBySide(const WorkMesh& Mesh, const SolverParams& Params, const std::vector<CutPlane>& Planes,
                       CutPlane& OutBestPlane, double& OutBestCost, WorkMesh* OutPositive, WorkMesh* OutNegative,
                       double* OutConcavities)
{
    struct Trial {
        WorkMesh Positive;
        WorkMesh Negative;
        double Cost = DBL_MAX;
        double Concavities[2] = {0.0, 0.0};
        bool bEmptyHalf = false;
    };
    std::vector<Trial> Trials(Planes.size());
    ParallelFor(
        static_cast<int32_t>(Planes.size()),
        [&Mesh, &Params, &Planes, &Trials](int32_t I) {
            Trial& T = Trials[static_cast<size_t>(I)];
            if (!ClipByPlane(Mesh, T.Positive, T.Negative, Planes[static_cast<size_t>(I)])) {
                return;
            }
            if (T.Positive.Points.empty() || T.Negative.Points.empty()) {
                T.bEmptyHalf = true;
                return;
            }
            WorkMesh PositiveHull;
            WorkMesh NegativeHull;
            ComputeHull(T.Positive, PositiveHull, SearchHullMode, false);
            ComputeHull(T.Negative, NegativeHull, SearchHullMode, false);
            // The larger of the two, as MaxHalfConcavity gives it, with each kept for the caller.
            T.Concavities[0] = VolumeConcavity(T.Positive, PositiveHull, Params.VolumeWeight);
            T.Concavities[1] = VolumeConcavity(T.Negative, NegativeHull, Params.VolumeWeight);
            T.Cost = T.Concavities[0] > T.Concavities[1] ? T.Concavities[0] : T.Concavities[1];
        },
        ParallelForMode::FirstFailure);
    const bool bKeepHalves = OutPositive != nullptr && OutNegative != nullptr;
    bool bFound = false;
    double BestCost = DBL_MAX;
    size_t Best = 0;
    for (size_t I = 0; I < Trials.size(); ++I) {
        PollCancellation();
        if (!Trials[I].bEmptyHalf && Trials[I].Cost < BestCost) {
            BestCost = Trials[I].Cost;
            Best = I;
            bFound = true;
        }
    }
    if (bFound) {
        OutBestPlane = Planes[Best];
        OutBestCost = BestCost;
        if (bKeepHalves) {
            *OutPositive = std::move(Trials[Best].Positive);
            *OutNegative = std::move(Trials[Best].Negative);
        }
        if (OutConcavities != nullptr) {
            OutConcavities[0] = Trials[Best].Concavities[0];
            OutConcavities[1] = Trials[Best].Concavities[1];
        }
    }
    return bFound;
}

} // namespace

bool BestCutAmong(const WorkMesh& Mesh, const SolverParams& Params, const std::vector<CutPlane>& Planes,
                  CutPlane& OutBestPlane, double& OutBestCost, WorkMesh* OutPositive, WorkMesh* OutNegative,
                  double* OutConcavities)
{
    if (Planes.empty()) {
        return false;
    }
    const bool bKeepHalves = OutPositive != nullptr && OutNegative != nullptr;
    // Side by side only where other threads can take the planes: inside a work item the region would run
    // in turn anyway, and in turn a plane can be given up early (below).
    if (Mesh.Triangles.size() >= SideBySideMinTriangles && Planes.size() > 1 &&
        Planes.size() <= static_cast<size_t>(INT32_MAX) && AvailableConcurrency() > 1) {
        return BestCutSideBySide(Mesh, Params, Planes, OutBestPlane, OutBestCost, OutPositive, OutNegative,
                                 OutConcavities);
    }
    // In turn, the plane likeliest to win goes first, so the others can be given up against its cost:
    // the axis plane across the box's longest side (the first of them), then the rest in their order.
    // The choice is still the first of the lowest costs in the planes' order.
    size_t Lead = 0;
    double LeadExtent = -1.0;
    for (size_t I = 0; I < Planes.size(); ++I) {
        const CutPlane& P = Planes[I];
        const int Axis = P.a == 1.0 ? 0 : (P.b == 1.0 ? 1 : (P.c == 1.0 ? 2 : -1));
        const double Extent = Axis < 0 ? -1.0 : Mesh.Box.Max(Axis) - Mesh.Box.Min(Axis);
        if (Extent > LeadExtent) {
            LeadExtent = Extent;
            Lead = I;
        }
    }
    bool bFound = false;
    double BestCost = DBL_MAX;
    size_t BestIndex = 0;
    WorkMesh Positive;
    WorkMesh Negative;
    WorkMesh PositiveHull;
    WorkMesh NegativeHull;
    double Concavities[2] = {0.0, 0.0};
    // Whether a plane of this index and cost comes before the best so far in the planes' order.
    const auto Wins = [&bFound, &BestCost, &BestIndex](size_t Index, double Cost) {
        return Cost < BestCost || (bFound && Cost == BestCost && Index < BestIndex);
    };
    for (size_t Turn = 0; Turn < Planes.size(); ++Turn) {
        const size_t Index = Turn == 0 ? Lead : (Turn <= Lead ? Turn - 1 : Turn);
        const CutPlane& Plane = Planes[Index];
        PollCancellation();
        MakeEmpty(Positive);
        MakeEmpty(Negative);
        double Cost = DBL_MAX;
        if (ClipByPlane(Mesh, Positive, Negative, Plane)) {
            if (Positive.Points.empty() || Negative.Points.empty()) {
                continue;
            }
            // The larger half first (the likelier to be the more concave): a plane's cost is at least either
            // half's concavity (or a NaN, which never wins), so once one half's concavity would not win
            // against the best plane so far, neither can the plane, and the other hull is not needed. (A NaN
            // concavity of the positive half gives the plane the negative half's, so it proves nothing.)
            const bool bPositiveFirst = Positive.Triangles.size() >= Negative.Triangles.size();
            const WorkMesh& First = bPositiveFirst ? Positive : Negative;
            const WorkMesh& Second = bPositiveFirst ? Negative : Positive;
            ComputeHull(First, PositiveHull, SearchHullMode, false);
            const double FirstConcavity = VolumeConcavity(First, PositiveHull, Params.VolumeWeight);
            if (FirstConcavity >= BestCost && !Wins(Index, FirstConcavity)) {
                continue;
            }
            ComputeHull(Second, NegativeHull, SearchHullMode, false);
            const double SecondConcavity = VolumeConcavity(Second, NegativeHull, Params.VolumeWeight);
            // The larger of the two, as MaxHalfConcavity gives it, with each kept for the caller.
            Concavities[0] = bPositiveFirst ? FirstConcavity : SecondConcavity;
            Concavities[1] = bPositiveFirst ? SecondConcavity : FirstConcavity;
            Cost = Concavities[0] > Concavities[1] ? Concavities[0] : Concavities[1];
        }
        if (Wins(Index, Cost)) {
            BestCost = Cost;
            BestIndex = Index;
            OutBestPlane = Plane;
            bFound = true;
            if (OutConcavities != nullptr) {
                OutConcavities[0] = Concavities[0];
                OutConcavities[1] = Concavities[1];
            }
            if (bKeepHalves) {
                std::swap(*OutPositive, Positive);
                std::swap(*OutNegative, Negative);
            }
        }
    }
    if (bFound) {
        OutBestCost = BestCost;
    }
    return bFound;
}

double MctsRollout(const SearchNode& Node, const SolverParams& Params, std::vector<CutPlane>& RolloutPlanes,
                   DeferredShuffles* Deferred)
{
    return MctsRollout(Node.State, Params, RolloutPlanes, Deferred);
}

double MctsRollout(const SearchState& From, const SolverParams& Params, std::vector<CutPlane>& RolloutPlanes,
                   DeferredShuffles* Deferred)
{
    // A state whose cut failed stays at the largest double: divided by the depth it would look like a
    // finite cost and the failed cut could be chosen.
    if (From.AccumulatedCost >= DBL_MAX) {
        return DBL_MAX;
    }
    // A state at the depth has nothing to roll out (and may have let its parts go).
    if (From.Depth >= Params.SearchDepth) {
        return From.AccumulatedCost / static_cast<double>(Params.SearchDepth);
    }
    SearchState State = From;
    std::vector<CutPlane> MidPlanes;
    WorkMesh Positive;
    WorkMesh Negative;
    while (State.Depth < Params.SearchDepth) {
        if (State.CurrentPart < 0 || static_cast<size_t>(State.CurrentPart) >= State.Parts.size()) {
            break;
        }
        const size_t Current = static_cast<size_t>(State.CurrentPart);
        if (State.Parts[Current].CandidatePlanes.empty()) {
            break;
        }
        PollCancellation();
        MidPlanes.clear();
        BuildAxisCandidatePlanes(State.Parts[Current].Mesh, 1, MidPlanes, false);
        if (MidPlanes.empty()) {
            break;
        }
        CutPlane Best;
        double BestCost = DBL_MAX;
        MakeEmpty(Positive);
        MakeEmpty(Negative);
        double Concavities[2] = {0.0, 0.0};
        const SearchPart& Part = State.Parts[Current];
        bool bKnown = false;
        SearchMemo::Step Step;
        if (Part.Memo) {
            std::lock_guard<std::mutex> Lock(Part.Memo->Mutex);
            const auto Found = Part.Memo->Steps.find(Part.Id);
            if (Found != Part.Memo->Steps.end()) {
                bKnown = true;
                Step = Found->second;
            }
        }
        if (bKnown) {
            // Worked out from another state: the best plane cuts the part into the very halves the
            // choice gave, with the concavities kept.
            if (!Step.bFound) {
                break;
            }
            Best = Step.Plane;
            BestCost = Step.Cost;
            Concavities[0] = Step.Concavities[0];
            Concavities[1] = Step.Concavities[1];
            if (!ClipByPlane(Part.Mesh, Positive, Negative, Best)) {
                throw std::logic_error("Cleave search could not repeat a rollout cut.");
            }
        } else {
            // The halves of the best plane and their concavities come back with it: cutting the part
            // again by the same plane would give the very same halves, and their hulls priced the plane.
            Step.bFound = BestCutAmong(Part.Mesh, Params, MidPlanes, Best, BestCost, &Positive, &Negative, Concavities);
            Step.Plane = Best;
            Step.Cost = BestCost;
            Step.Concavities[0] = Concavities[0];
            Step.Concavities[1] = Concavities[1];
            if (Part.Memo) {
                std::lock_guard<std::mutex> Lock(Part.Memo->Mutex);
                Part.Memo->Steps.emplace(Part.Id, Step);
            }
            if (!Step.bFound) {
                break;
            }
        }
        RolloutPlanes.push_back(Best);
        // The cut part's memo and name go with its halves (the part itself leaves the state now).
        const std::shared_ptr<SearchMemo> Memo = Part.Memo;
        const uint64_t FromId = Part.Id;
        State.Parts.erase(State.Parts.begin() + static_cast<std::ptrdiff_t>(Current));
        State.Concavities.erase(State.Concavities.begin() + static_cast<std::ptrdiff_t>(Current));
        AppendHalves(State, std::move(Positive), std::move(Negative), Deferred, Concavities, Memo, FromId, &Best);
        State.AccumulatedCost += SelectWorstPart(State);
        ++State.Depth;
    }
    return State.AccumulatedCost / static_cast<double>(Params.SearchDepth);
}

void MctsBackup(SearchNode& Node, double Cost, const std::vector<CutPlane>& RolloutPlanes, CutPath& BestPath)
{
    CutPath Sequence(RolloutPlanes.rbegin(), RolloutPlanes.rend());
    for (SearchNode* Current = &Node; Current != nullptr; Current = Current->Parent) {
        PollCancellation();
        if (Current->State.Depth == 0 && Cost < Current->BestCost) {
            BestPath = Sequence;
        }
        if (Current->Parent != nullptr) {
            Sequence.push_back(Current->State.Plane);
        }
        ++Current->Visits;
        if (Cost < Current->BestCost) {
            Current->BestCost = Cost;
        }
    }
}

namespace {

// One expansion of the search worked out ahead of its iteration: the child's state and the rollout from
// it, with every shuffle left undone. It depends on the parent's state and the action alone, so it can
// be worked out on any thread, at any time before its iteration, and gives what the iteration would.
struct Expansion {
    SearchState Successor;
    DeferredShuffles ChildShuffles;   // the child's two new parts (released already when it is a leaf)
    DeferredShuffles RolloutShuffles; // the parts the rollout made
    std::vector<CutPlane> RolloutPlanes;
    double Cost = DBL_MAX;
    // Raised when its iteration comes, as the iteration itself would have: a guess that failed but is
    // never used must not end the run.
    std::exception_ptr Failure;
};

void WorkOutExpansion(const SearchState& State, int32_t Action, const SolverParams& Params, Expansion& Out)
{
    const SearchPart& Current = State.Parts[static_cast<size_t>(State.CurrentPart)];
    CutSearchState(State, Current.CandidatePlanes[static_cast<size_t>(Action)], Out.Successor, &Out.ChildShuffles);
    Out.Cost = MctsRollout(Out.Successor, Params, Out.RolloutPlanes, &Out.RolloutShuffles);
    ReleaseLeafParts(Out.Successor);
}

// The iteration's own part of an expansion, on the generator's thread and in iteration order: the
// shuffles replayed as they would have been drawn (child first, then the rollout's), the child appended,
// the cost backed up. Returns the child.
SearchNode* CommitExpansion(SearchNode& Node, Expansion&& E, CutPath& BestPath)
{
    ++Node.State.Parts[static_cast<size_t>(Node.State.CurrentPart)].NextAction;
    std::vector<SearchPart>& Parts = E.Successor.Parts;
    if (!Parts.empty()) {
        // A cut that succeeded made the successor's last two parts, positive half first.
        ShuffleCandidatePlanes(Parts[Parts.size() - 2].CandidatePlanes);
        ShuffleCandidatePlanes(Parts.back().CandidatePlanes);
    } else {
        for (size_t Shuffled : E.ChildShuffles.Counts) {
            SkipShuffleDraws(Shuffled);
        }
    }
    for (size_t Shuffled : E.RolloutShuffles.Counts) {
        SkipShuffleDraws(Shuffled);
    }
    Node.Children.push_back(std::make_unique<SearchNode>(Node.Params, std::move(E.Successor), &Node));
    SearchNode* Child = Node.Children.back().get();
    MctsBackup(*Child, E.Cost, E.RolloutPlanes, BestPath);
    return Child;
}

// The next action of a node that is expanded next, or -1 when its iteration does not expand it.
int32_t NextExpansion(const SearchNode& Node)
{
    const SearchState& State = Node.State;
    if (State.Depth >= State.Params.SearchDepth || State.CurrentPart < 0 ||
        static_cast<size_t>(State.CurrentPart) >= State.Parts.size()) {
        return -1;
    }
    const SearchPart& Current = State.Parts[static_cast<size_t>(State.CurrentPart)];
    if (Current.NextAction < 0 || static_cast<size_t>(Current.NextAction) >= Current.CandidatePlanes.size()) {
        return -1;
    }
    return Current.NextAction;
}

// Expansions worked out side by side ahead of their iterations. The first iterations each expand the
// root's next plane, with no choice between them; later ones expand whichever node the selection
// reaches, so the node's next few actions and its likeliest siblings' next actions are worked out with
// it. A guess that is never used costs only time: nothing is committed before its iteration.
class ExpansionAhead {
public:
    explicit ExpansionAhead(const SolverParams& InParams) : Params(InParams) {}

    // Works out, side by side, every wanted expansion not yet worked out.
    void WorkOut(const std::vector<std::pair<SearchNode*, int32_t>>& Wanted)
    {
        std::vector<std::pair<SearchNode*, int32_t>> Jobs;
        for (const std::pair<SearchNode*, int32_t>& Job : Wanted) {
            if (Ready.find(Job) == Ready.end() &&
                std::find(Jobs.begin(), Jobs.end(), Job) == Jobs.end()) {
                Jobs.push_back(Job);
            }
        }
        if (Jobs.empty()) {
            return;
        }
        std::vector<Expansion> Results(Jobs.size());
        std::vector<std::exception_ptr> Failures;
        ParallelFor(
            static_cast<int32_t>(Jobs.size()),
            [this, &Jobs, &Results](int32_t I) {
                const std::pair<SearchNode*, int32_t>& Job = Jobs[static_cast<size_t>(I)];
                WorkOutExpansion(Job.first->State, Job.second, Params, Results[static_cast<size_t>(I)]);
            },
            ParallelForMode::CollectAll, &Failures);
        for (size_t I = 0; I < Jobs.size(); ++I) {
            if (Failures[I]) {
                Results[I] = Expansion{};
                Results[I].Failure = Failures[I];
            }
            Ready.emplace(Jobs[I], std::move(Results[I]));
        }
    }

    // The iteration's expansion of Node: worked out now (with guesses beside it) unless it already is.
    // Later: how many iterations follow this one (none of them is guessed beyond the last).
    SearchNode* Expand(SearchNode& Node, int32_t Action, double Exploration, CutPath& BestPath,
                       int32_t Later = INT32_MAX)
    {
        const std::pair<SearchNode*, int32_t> Key{&Node, Action};
        auto Found = Ready.find(Key);
        if (Found == Ready.end()) {
            WorkOut(Guesses(Node, Action, Exploration, Later));
            Found = Ready.find(Key);
        }
        Expansion E = std::move(Found->second);
        Ready.erase(Found);
        if (E.Failure) {
            std::rethrow_exception(E.Failure);
        }
        return CommitExpansion(Node, std::move(E), BestPath);
    }

private:
    // The expansions of the iterations after this one, as the selection would pick them if no cost
    // worked out meanwhile lowered a best cost: the selection replayed from the root with the visits
    // those iterations would add (and the expansions they would make) counted in, the backups' costs
    // left out. As many new ones as the threads at hand (none alone), fewer while many guesses wait
    // unused, and none for an iteration past the search's last.
    std::vector<std::pair<SearchNode*, int32_t>> Guesses(SearchNode& Node, int32_t Action, double Exploration,
                                                         int32_t Later)
    {
        std::vector<std::pair<SearchNode*, int32_t>> Wanted{{&Node, Action}};
        // The threads at hand now: on a crew, the members idle at this moment, so a search beside others
        // guesses nothing it would work out alone, and one left at the end guesses for all.
        const int32_t Width = AvailableConcurrency();
        // With others at hand, one per thread. Twice as many even out a region's loads a little better
        // (about 3% on large parts), but a cancelled search then has twice the guesses in flight and a
        // larger tree to free, and returns several milliseconds later.
        const size_t Room =
            Ready.size() < static_cast<size_t>(4 * Width) && Width > 1 ? static_cast<size_t>(Width) : 1u;
        SearchNode* Root = &Node;
        while (Root->Parent != nullptr) {
            Root = Root->Parent;
        }
        std::map<const SearchNode*, int32_t> AddedVisits;
        std::map<const SearchNode*, int32_t> Pending;
        auto Visit = [&AddedVisits](SearchNode* From) {
            for (SearchNode* N = From; N != nullptr; N = N->Parent) {
                ++AddedVisits[N];
            }
        };
        auto VisitsOf = [&AddedVisits](const SearchNode& N) {
            const auto Found = AddedVisits.find(&N);
            return N.Visits + (Found == AddedVisits.end() ? 0 : Found->second);
        };
        ++Pending[&Node];
        Visit(&Node);
        size_t New = 1;
        const int32_t Steps = std::min(4 * Width, Later);
        for (int32_t Step = 0; New < Room && Step < Steps; ++Step) {
            SearchNode* N = Root;
            SearchNode* Guessed = nullptr;
            while (N != nullptr && N->State.Depth < N->State.Params.SearchDepth) {
                const SearchState& State = N->State;
                if (State.CurrentPart < 0 || static_cast<size_t>(State.CurrentPart) >= State.Parts.size()) {
                    break;
                }
                const SearchPart& Current = State.Parts[static_cast<size_t>(State.CurrentPart)];
                const size_t Expanded = N->Children.size() + static_cast<size_t>(Pending[N]);
                if (Current.CandidatePlanes.empty()) {
                    break;
                }
                if (Expanded < Current.CandidatePlanes.size()) {
                    const std::pair<SearchNode*, int32_t> Job{N, Current.NextAction + Pending[N]};
                    Wanted.push_back(Job);
                    New += Ready.find(Job) == Ready.end() ? 1u : 0u;
                    ++Pending[N];
                    Guessed = N;
                    break;
                }
                // The selection among the children there are, with the visits counted in.
                const double Weight = Exploration / 1.4142135623730951;
                const double LogVisits = std::log(static_cast<double>(VisitsOf(*N)));
                double BestScore = DBL_MAX;
                SearchNode* Best = nullptr;
                for (const std::unique_ptr<SearchNode>& Child : N->Children) {
                    const double Score = Child->BestCost - Weight * std::sqrt(2.0 * LogVisits /
                                                                              static_cast<double>(VisitsOf(*Child)));
                    if (Score < BestScore) {
                        BestScore = Score;
                        Best = Child.get();
                    }
                }
                N = Best;
            }
            if (Guessed == nullptr) {
                break; // the selection ends on a node it would not expand
            }
            Visit(Guessed);
        }
        return Wanted;
    }

    const SolverParams& Params;
    std::map<std::pair<SearchNode*, int32_t>, Expansion> Ready;
};

// The first iterations, each expanding the root's next plane, worked out side by side; returns how
// many were done.
int32_t ExpandRootSideBySide(ExpansionAhead& Ahead, const SolverParams& Params, SearchNode& Root, CutPath& BestPath)
{
    if (!Root.Children.empty() || NextExpansion(Root) != 0) {
        return 0;
    }
    const size_t PlaneCount = Root.State.Parts[static_cast<size_t>(Root.State.CurrentPart)].CandidatePlanes.size();
    const int32_t Count = static_cast<int32_t>(
        std::min<size_t>(PlaneCount, static_cast<size_t>(Params.SearchIterations > 0 ? Params.SearchIterations : 0)));
    std::vector<std::pair<SearchNode*, int32_t>> Wanted;
    for (int32_t Action = 0; Action < Count; ++Action) {
        Wanted.push_back({&Root, Action});
    }
    Ahead.WorkOut(Wanted);
    for (int32_t Action = 0; Action < Count; ++Action) {
        PollCancellation();
        Ahead.Expand(Root, Action, 0.0, BestPath);
    }
    return Count;
}

} // namespace

SearchNode* MctsSearch(const SolverParams& Params, SearchNode& Root, CutPath& BestPath)
{
    if (Root.State.Parts.empty()) {
        return nullptr;
    }
    double Exploration = 0.0;
    {
        WorkMesh Hull;
        const WorkMesh& RootMesh = Root.State.Parts[0].Mesh;
        Exploration = QuickHullConcavity(RootMesh, Hull, Params.VolumeWeight) / static_cast<double>(Params.SearchDepth);
    }
    // With other threads at hand (or some of the time, on a crew), expansions are worked out ahead side
    // by side; alone, one at a time.
    const bool bAhead = MayShareWork();
    ExpansionAhead Ahead(Params);
    std::vector<CutPlane> RolloutPlanes;
    for (int32_t Iteration = bAhead ? ExpandRootSideBySide(Ahead, Params, Root, BestPath) : 0;
         Iteration < Params.SearchIterations; ++Iteration) {
        PollCancellation();
        RolloutPlanes.clear();
        SearchNode* Node = &Root;
        bool bExpanded = false;
        while (Node->State.Depth < Node->State.Params.SearchDepth) {
            const SearchState& State = Node->State;
            if (State.CurrentPart < 0 || static_cast<size_t>(State.CurrentPart) >= State.Parts.size()) {
                break;
            }
            const size_t PlaneCount = State.Parts[static_cast<size_t>(State.CurrentPart)].CandidatePlanes.size();
            if (PlaneCount == 0) {
                break;
            }
            PollCancellation();
            if (Node->Children.size() < PlaneCount) {
                if (bAhead) {
                    Node = Ahead.Expand(*Node, State.Parts[static_cast<size_t>(State.CurrentPart)].NextAction,
                                        Exploration, BestPath, Params.SearchIterations - 1 - Iteration);
                    bExpanded = true;
                } else {
                    Node = ExpandNode(*Node);
                }
                break;
            }
            SearchNode* Child = MctsSelectChild(*Node, true, Exploration);
            if (Child == nullptr) {
                // Every cut of this node failed: roll out from the node itself.
                break;
            }
            Node = Child;
        }
        if (bExpanded) {
            continue; // rolled out and backed up with its expansion
        }
        const double Cost = MctsRollout(*Node, Params, RolloutPlanes);
        MctsBackup(*Node, Cost, RolloutPlanes, BestPath);
    }
    return MctsSelectChild(Root, false, 0.0);
}

bool EvaluateCutCost(const WorkMesh& Part, const SolverParams& Params, const CutPlane& Plane,
                     const CutPath& BestPath, double& OutCost)
{
    WorkMesh Positive;
    WorkMesh Negative;
    if (!ClipByPlane(Part, Positive, Negative, Plane)) {
        OutCost = DBL_MAX;
        return false;
    }
    double PositiveConcavity = 0.0;
    double NegativeConcavity = 0.0;
    HalfConcavities(Positive, Negative, Params.VolumeWeight, PositiveConcavity, NegativeConcavity);
    std::vector<WorkMesh> Parts;
    std::vector<double> Concavities;
    const size_t PathLength = BestPath.size();
    Parts.reserve(PathLength + 1);
    Concavities.reserve(PathLength + 1);
    Parts.push_back(std::move(Positive));
    Parts.push_back(std::move(Negative));
    Concavities.push_back(PositiveConcavity);
    Concavities.push_back(NegativeConcavity);
    double Cost = PositiveConcavity > NegativeConcavity ? PositiveConcavity : NegativeConcavity;
    size_t Worst = PositiveConcavity <= NegativeConcavity ? 1 : 0;

    for (size_t K = 2; K <= PathLength; ++K) {
        PollCancellation();
        const CutPlane& Cut = BestPath[PathLength - K];
        WorkMesh First;
        WorkMesh Second;
        if (!ClipByPlane(Parts[Worst], First, Second, Cut)) {
            OutCost = DBL_MAX;
            return false;
        }
        double FirstConcavity = 0.0;
        double SecondConcavity = 0.0;
        HalfConcavities(First, Second, Params.VolumeWeight, FirstConcavity, SecondConcavity);
        Parts.erase(Parts.begin() + static_cast<std::ptrdiff_t>(Worst));
        Concavities.erase(Concavities.begin() + static_cast<std::ptrdiff_t>(Worst));
        Parts.push_back(std::move(First));
        Parts.push_back(std::move(Second));
        Concavities.push_back(FirstConcavity);
        Concavities.push_back(SecondConcavity);
        Worst = 0;
        for (size_t I = 1; I < Concavities.size(); ++I) {
            if (Concavities[I] > Concavities[Worst]) {
                Worst = I;
            }
        }
        Cost += Concavities[Worst];
    }
    // An empty path prices the plane alone, as a path of one plane would.
    OutCost = Cost / static_cast<double>(PathLength > 0 ? PathLength : 1);
    return true;
}

namespace {

constexpr int RefineRounds = 10;

// The refinement's costs by position. With other threads at hand and a large part, the positions of the
// next rounds of both outcomes are priced side by side ahead of the rounds that ask for them (a cost
// depends on its position alone); otherwise each is priced when asked.
class RefineCosts {
public:
    RefineCosts(const WorkMesh& InPart, const SolverParams& InParams, const CutPath& InPath, int InAxis,
                double InTolerance)
        : Part(InPart), Params(InParams), Path(InPath), Axis(InAxis), Tolerance(InTolerance)
    {
        const int32_t Threads = Part.Triangles.size() >= SideBySideMinTriangles ? AvailableConcurrency() : 1;
        // Rounds ahead: r rounds of both outcomes price 2^(r+1) - 2 positions, one wave of the threads.
        Lookahead = Threads >= 14 ? 3 : (Threads >= 6 ? 2 : (Threads >= 2 ? 1 : 0));
    }

    // The cost at Position, asked in round Round of the interval [Left, Right].
    double At(double Position, double Left, double Right, int Round)
    {
        if (Lookahead == 0) {
            double Cost = DBL_MAX;
            EvaluateCutCost(Part, Params, AxisCandidatePlane(Axis, Position), Path, Cost);
            return Cost;
        }
        auto Found = Known.find(std::bit_cast<uint64_t>(Position));
        if (Found == Known.end()) {
            std::vector<double> Wanted{Position};
            AddRounds(Left, Right, Round, Lookahead, Wanted);
            PriceSideBySide(Wanted);
            Found = Known.find(std::bit_cast<uint64_t>(Position));
        }
        if (Found->second.Failure) {
            std::rethrow_exception(Found->second.Failure);
        }
        return Found->second.Cost;
    }

private:
    struct Priced {
        double Cost = DBL_MAX;
        std::exception_ptr Failure; // raised only when a round asks for it, as pricing it then would
    };

    // The two positions of this round and, for each outcome, of the rounds after it.
    void AddRounds(double Left, double Right, int Round, int Depth, std::vector<double>& Wanted) const
    {
        if (Depth == 0 || !(Round < RefineRounds && Right > Left + Tolerance)) {
            return;
        }
        const double Third = (Right - Left) / 3.0;
        const double M1 = Left + Third;
        const double M2 = M1 + Third;
        Wanted.push_back(M1);
        Wanted.push_back(M2);
        AddRounds(Left, M2, Round + 1, Depth - 1, Wanted);
        AddRounds(M1, Right, Round + 1, Depth - 1, Wanted);
    }

    void PriceSideBySide(const std::vector<double>& Wanted)
    {
        // Positions by their bits: a cost belongs to the exact plane, so -0 and +0 are two positions.
        std::vector<double> Positions;
        for (double Position : Wanted) {
            const uint64_t Key = std::bit_cast<uint64_t>(Position);
            if (Known.find(Key) == Known.end() &&
                std::none_of(Positions.begin(), Positions.end(),
                             [Key](double Other) { return std::bit_cast<uint64_t>(Other) == Key; })) {
                Positions.push_back(Position);
            }
        }
        std::vector<Priced> Results(Positions.size());
        std::vector<std::exception_ptr> Failures;
        ParallelFor(
            static_cast<int32_t>(Positions.size()),
            [this, &Positions, &Results](int32_t I) {
                EvaluateCutCost(Part, Params, AxisCandidatePlane(Axis, Positions[static_cast<size_t>(I)]), Path,
                                Results[static_cast<size_t>(I)].Cost);
            },
            ParallelForMode::CollectAll, &Failures);
        for (size_t I = 0; I < Positions.size(); ++I) {
            Results[I].Failure = Failures[I];
            Known.emplace(std::bit_cast<uint64_t>(Positions[I]), Results[I]);
        }
    }

    const WorkMesh& Part;
    const SolverParams& Params;
    const CutPath& Path;
    int Axis;
    double Tolerance;
    int Lookahead = 0;
    std::map<uint64_t, Priced> Known;
};

} // namespace

void RefineCutPlane(const WorkMesh& Part, const SolverParams& Params, CutPlane& Plane, const CutPath& BestPath,
                    double BestCost, double Tolerance)
{
    int Axis = -1;
    if (std::fabs(Plane.a - 1.0) < 1e-4) {
        Axis = 0;
    } else if (std::fabs(Plane.b - 1.0) < 1e-4) {
        Axis = 1;
    } else if (std::fabs(Plane.c - 1.0) < 1e-4) {
        Axis = 2;
    }
    if (Axis < 0) {
        return; // not an axis plane: nothing to slide along
    }
    const double Lo = Part.Box.Min(Axis);
    const double Hi = Part.Box.Max(Axis);
    const double Position = -Plane.d;
    double Step = std::fabs(Hi - Lo) / (static_cast<double>(Params.PlanesPerAxis) + 1.0);
    // The refinement keeps the candidate planes' minimum step, and its minimum step as the box margin.
    Step = Step > CandidatePlaneMinStep ? Step : CandidatePlaneMinStep;
    const double Margin = CandidatePlaneMinStep;
    double Right = Hi - Margin < Position + Step ? Hi - Margin : Position + Step;
    double Left = Lo + Margin > Position - Step ? Lo + Margin : Position - Step;
    if (Right < Left) {
        return;
    }
    // Should the interval already be narrower than the tolerance, the chosen position is the one
    // tried (kept within the interval, so the trial never leaves the box's margin).
    double BestPosition = Position < Left ? Left : (Position > Right ? Right : Position);
    RefineCosts Costs(Part, Params, BestPath, Axis, Tolerance);
    for (int Round = 0; Round < RefineRounds && Right > Left + Tolerance; ++Round) {
        PollCancellation();
        const double Third = (Right - Left) / 3.0;
        const double M1 = Left + Third;
        const double M2 = M1 + Third;
        const double C1 = Costs.At(M1, Left, Right, Round);
        const double C2 = Costs.At(M2, Left, Right, Round);
        if (C2 > C1) {
            Right = M2;
            BestPosition = M1;
        } else {
            Left = M1;
            BestPosition = M2;
        }
    }
    // The chosen position was priced in its round already; the same plane gives the same cost.
    const double TrialCost = Costs.At(BestPosition, BestPosition, BestPosition, RefineRounds);
    if (TrialCost < BestCost) {
        Plane = AxisCandidatePlane(Axis, BestPosition);
    }
}

} // namespace hs_cleave
