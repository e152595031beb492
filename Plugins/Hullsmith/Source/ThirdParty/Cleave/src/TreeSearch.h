// Monte-Carlo tree search over sequences of axis-aligned cuts. A node is the set of parts left after
// some cuts; an action cuts the worst part with one of its candidate planes; a rollout continues
// greedily with mid-box planes. A sequence costs the sum, over its cuts, of the largest volume
// concavity left after each cut, divided by the search depth; lower is better. Every hull here is a
// single-precision quick hull and every cost a volume concavity.
#pragma once

#include "Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hs_cleave {

struct SearchMemo;

// One part under search, with its own shuffled candidate planes (drawn from the thread's generator
// when the part is made, or later by whoever made it with bShuffle false).
struct SearchPart {
    SolverParams Params;
    WorkMesh Mesh;
    int32_t NextAction = 0; // index of the next candidate plane to expand
    std::vector<CutPlane> CandidatePlanes;
    // What the search has worked out of the parts it made, shared by all of them, and this part's
    // name there (0 with no memo: nothing is remembered of it).
    std::shared_ptr<SearchMemo> Memo;
    uint64_t Id = 0;

    SearchPart(const SolverParams& InParams, WorkMesh InMesh, bool bShuffle = true);
};

// The shuffles a step of the search left undone, so that it can run on another thread than the one
// whose generator they belong to: the candidate counts of the parts it made, in the order it made them.
// Replayed in order on the generator's thread, they leave it where the step itself would have.
struct DeferredShuffles {
    std::vector<size_t> Counts;
};

// The parts left after a sequence of cuts.
struct SearchState {
    CutPlane Plane;              // the cut that produced this state (unset in the root state)
    double AccumulatedCost = 0.0; // the largest double marks a state whose cut failed
    int32_t Depth = 0;
    std::vector<double> Concavities; // one per part, against its quick hull
    std::vector<SearchPart> Parts;   // same order as Concavities; empty in a failed state
    int32_t CurrentPart = 0;         // the part the next cut applies to
    SolverParams Params;
};

// The root state of a part: one part, concavity the largest double, current part 0, no cost, depth 0.
SearchState MakeRootState(const SolverParams& Params, WorkMesh Part);

struct SearchNode {
    std::vector<std::unique_ptr<SearchNode>> Children; // in expansion order
    int32_t Visits = 0;
    double BestCost = DBL_MAX;
    SearchState State;
    SolverParams Params;
    SearchNode* Parent = nullptr;

    SearchNode(const SolverParams& InParams, SearchState InState, SearchNode* InParent);
    // Children go first, in order, so a tree is released the same way whether it is freed explicitly
    // or unwound by an exception.
    ~SearchNode();
    SearchNode(const SearchNode&) = delete;
    SearchNode& operator=(const SearchNode&) = delete;
};

// Best path: the planes of the best cut sequence, deepest cut first (the first cut is the last element).
using CutPath = std::vector<CutPlane>;

// Runs SearchIterations iterations from Root; returns the root's child with the lowest best cost, or
// null when no child has a best cost below the largest double. BestPath must be empty on entry.
SearchNode* MctsSearch(const SolverParams& Params, SearchNode& Root, CutPath& BestPath);

// Lowest score best cost - w sqrt(2 ln(visits) / child visits), w = c / sqrt 2 when exploring, else 0;
// earlier children win ties; null when no score is below the largest double.
SearchNode* MctsSelectChild(const SearchNode& Node, bool bExplore, double Exploration);

// Appends and returns a child made from the next action of the node's current part.
SearchNode* ExpandNode(SearchNode& Node);

// Cuts the current part of State by its next candidate plane (advancing that part's next action)
// and writes the successor.
void NextSearchState(SearchState& State, SearchState& OutSuccessor);

// The successor of State cut by Action, State itself unchanged. With Deferred given, the two new parts
// (the successor's last two) are left unshuffled and Deferred gets their counts.
void CutSearchState(const SearchState& State, const CutPlane& Action, SearchState& OutSuccessor,
                    DeferredShuffles* Deferred = nullptr);

// Greedy mid-box cuts from a copy of the node's state down to SearchDepth; appends the planes used to
// RolloutPlanes and returns the accumulated cost divided by SearchDepth (the largest double, undivided,
// when the node's cut failed).
// With Deferred given, the parts the rollout makes are left unshuffled (a rollout only asks whether a
// part has candidates) and Deferred gets their counts.
double MctsRollout(const SearchNode& Node, const SolverParams& Params, std::vector<CutPlane>& RolloutPlanes,
                   DeferredShuffles* Deferred = nullptr);
double MctsRollout(const SearchState& From, const SolverParams& Params, std::vector<CutPlane>& RolloutPlanes,
                   DeferredShuffles* Deferred = nullptr);

// Backs Cost up from Node to the root; the root's best path is replaced when Cost improves on it.
void MctsBackup(SearchNode& Node, double Cost, const std::vector<CutPlane>& RolloutPlanes, CutPath& BestPath);

// Largest concavity of the state's parts; its (earliest) index becomes the current part.
double SelectWorstPart(SearchState& State);

// The plane among Planes whose halves have the lowest larger concavity; false when none qualifies.
// When OutPositive and OutNegative are given they receive the best plane's halves, saving the caller a
// second identical cut; OutConcavities, when given, receives their two concavities (positive first),
// saving their hulls a second time.
bool BestCutAmong(const WorkMesh& Mesh, const SolverParams& Params, const std::vector<CutPlane>& Planes,
                  CutPlane& OutBestPlane, double& OutBestCost, WorkMesh* OutPositive = nullptr,
                  WorkMesh* OutNegative = nullptr, double* OutConcavities = nullptr);

// Ternary search of the chosen axis plane's position within one step, replaying the best path; the
// plane is replaced only when the refined position's replayed cost is strictly below BestCost.
void RefineCutPlane(const WorkMesh& Part, const SolverParams& Params, CutPlane& Plane, const CutPath& BestPath,
                    double BestCost, double Tolerance);

// Cost of the best sequence with its first cut replaced by Plane; false (cost the largest double)
// when a cut of the replay fails.
bool EvaluateCutCost(const WorkMesh& Part, const SolverParams& Params, const CutPlane& Plane,
                     const CutPath& BestPath, double& OutCost);

// Releases the children in order, then the node and its state.
void FreeSearchNode(std::unique_ptr<SearchNode>& Node);

} // namespace hs_cleave
