#include "TreeSearch.h"

#include "Clip.h"
#include "Concavity.h"
#include "Context.h"
#include "Hull.h"
#include "Random.h"

#include <cmath>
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

double QuickHullConcavity(const WorkMesh& Part, WorkMesh& HullScratch, double Weight)
{
    ComputeHull(Part, HullScratch, SearchHullMode, false);
    return VolumeConcavity(Part, HullScratch, Weight);
}

// Appends the two halves of a cut (positive first) with their concavities; each new part shuffles its
// own candidate planes, positive half first, which fixes the order of the generator's draws.
void AppendHalves(SearchState& State, WorkMesh&& Positive, WorkMesh&& Negative)
{
    WorkMesh HullScratch;
    const double PositiveConcavity = QuickHullConcavity(Positive, HullScratch, State.Params.VolumeWeight);
    const double NegativeConcavity = QuickHullConcavity(Negative, HullScratch, State.Params.VolumeWeight);
    State.Concavities.push_back(PositiveConcavity);
    State.Parts.emplace_back(State.Params, std::move(Positive));
    State.Concavities.push_back(NegativeConcavity);
    State.Parts.emplace_back(State.Params, std::move(Negative));
}

} // namespace

SearchPart::SearchPart(const SolverParams& InParams, WorkMesh InMesh) : Params(InParams), Mesh(std::move(InMesh))
{
    BuildAxisCandidatePlanes(Mesh, Params.PlanesPerAxis, CandidatePlanes, true);
}

SearchState MakeRootState(const SolverParams& Params, WorkMesh Part)
{
    SearchState State;
    State.Params = Params;
    State.Parts.emplace_back(Params, std::move(Part));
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
    AppendHalves(OutSuccessor, std::move(Positive), std::move(Negative));
    OutSuccessor.CurrentPart = 0;
    OutSuccessor.Depth = State.Depth + 1;
    OutSuccessor.AccumulatedCost = State.AccumulatedCost + SelectWorstPart(OutSuccessor);
}

SearchNode* ExpandNode(SearchNode& Node)
{
    SearchState Successor;
    NextSearchState(Node.State, Successor);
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

bool BestCutAmong(const WorkMesh& Mesh, const SolverParams& Params, const std::vector<CutPlane>& Planes,
                  CutPlane& OutBestPlane, double& OutBestCost, WorkMesh* OutPositive, WorkMesh* OutNegative)
{
    if (Planes.empty()) {
        return false;
    }
    const bool bKeepHalves = OutPositive != nullptr && OutNegative != nullptr;
    bool bFound = false;
    double BestCost = DBL_MAX;
    WorkMesh Positive;
    WorkMesh Negative;
    WorkMesh PositiveHull;
    WorkMesh NegativeHull;
    for (const CutPlane& Plane : Planes) {
        PollCancellation();
        MakeEmpty(Positive);
        MakeEmpty(Negative);
        double Cost = DBL_MAX;
        if (ClipByPlane(Mesh, Positive, Negative, Plane)) {
            if (Positive.Points.empty() || Negative.Points.empty()) {
                continue;
            }
            ComputeHull(Positive, PositiveHull, SearchHullMode, false);
            ComputeHull(Negative, NegativeHull, SearchHullMode, false);
            Cost = MaxHalfConcavity(Positive, PositiveHull, Negative, NegativeHull, Params.VolumeWeight);
        }
        if (Cost < BestCost) {
            BestCost = Cost;
            OutBestPlane = Plane;
            bFound = true;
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

double MctsRollout(const SearchNode& Node, const SolverParams& Params, std::vector<CutPlane>& RolloutPlanes)
{
    // A state whose cut failed stays at the largest double: divided by the depth it would look like a
    // finite cost and the failed cut could be chosen.
    if (Node.State.AccumulatedCost >= DBL_MAX) {
        return DBL_MAX;
    }
    SearchState State = Node.State;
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
        // The halves of the best plane come back with it: cutting the part again by the same plane
        // would give the very same halves.
        MakeEmpty(Positive);
        MakeEmpty(Negative);
        if (!BestCutAmong(State.Parts[Current].Mesh, Params, MidPlanes, Best, BestCost, &Positive, &Negative)) {
            break;
        }
        RolloutPlanes.push_back(Best);
        State.Parts.erase(State.Parts.begin() + static_cast<std::ptrdiff_t>(Current));
        State.Concavities.erase(State.Concavities.begin() + static_cast<std::ptrdiff_t>(Current));
        AppendHalves(State, std::move(Positive), std::move(Negative));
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
    std::vector<CutPlane> RolloutPlanes;
    for (int32_t Iteration = 0; Iteration < Params.SearchIterations; ++Iteration) {
        PollCancellation();
        RolloutPlanes.clear();
        SearchNode* Node = &Root;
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
                Node = ExpandNode(*Node);
                break;
            }
            SearchNode* Child = MctsSelectChild(*Node, true, Exploration);
            if (Child == nullptr) {
                // Every cut of this node failed: roll out from the node itself.
                break;
            }
            Node = Child;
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
    WorkMesh HullScratch;
    const double PositiveConcavity = QuickHullConcavity(Positive, HullScratch, Params.VolumeWeight);
    const double NegativeConcavity = QuickHullConcavity(Negative, HullScratch, Params.VolumeWeight);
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
        const double FirstConcavity = QuickHullConcavity(First, HullScratch, Params.VolumeWeight);
        const double SecondConcavity = QuickHullConcavity(Second, HullScratch, Params.VolumeWeight);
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
    for (int Round = 0; Round < 10 && Right > Left + Tolerance; ++Round) {
        PollCancellation();
        const double Third = (Right - Left) / 3.0;
        const double M1 = Left + Third;
        const double M2 = M1 + Third;
        double C1 = DBL_MAX;
        double C2 = DBL_MAX;
        EvaluateCutCost(Part, Params, AxisCandidatePlane(Axis, M1), BestPath, C1);
        EvaluateCutCost(Part, Params, AxisCandidatePlane(Axis, M2), BestPath, C2);
        if (C2 > C1) {
            Right = M2;
            BestPosition = M1;
        } else {
            Left = M1;
            BestPosition = M2;
        }
    }
    const CutPlane Trial = AxisCandidatePlane(Axis, BestPosition);
    double TrialCost = DBL_MAX;
    EvaluateCutCost(Part, Params, Trial, BestPath, TrialCost);
    if (TrialCost < BestCost) {
        Plane = Trial;
    }
}

} // namespace hs_cleave
