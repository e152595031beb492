// Merging convex pieces pairwise under the hull budget, cheapest merged hull first.
//
// Every pair of hulls is priced cheaply first (volume concavity, a lower bound of the exact price); a
// pair is priced exactly (sampled surface distance) only once it is the cheapest candidate, or among the
// cheapest few when the run declared a concurrency above 1. Only pairs whose hulls nearly touch are
// candidates. The outcome does not depend on the concurrency.
#pragma once

#include "Concavity.h"
#include "Types.h"

#include <cstdint>
#include <vector>

namespace hs_cleave {

// Merges Hulls in place; AcceptedParts[i] is the part whose hull is Hulls[i]. Pairs whose hulls are
// ClosenessBound or more apart (nearest vertices) are never merged. Fails with a length error
// "Too many convex pieces to merge." when the pair table cannot be indexed (more than 65536 hulls).
void MergeToHullBudget(const std::vector<WorkMesh>& AcceptedParts, std::vector<WorkMesh>& Hulls,
                       const SolverParams& Params, double ClosenessBound);

// Out = the hull of First's and Second's points together (built from CombineMeshes(First, Second) with
// the solver's hull mode, exact). Out's box is left as it was.
void MergeHullPair(const WorkMesh& First, const WorkMesh& Second, WorkMesh& Out, const SolverParams& Params);

// Out = First's points, then Second's points, First's triangles, then Second's triangles with their
// indices raised by First's point count. Out's previous points and triangles are replaced; its box is
// set to the box of its points.
void CombineMeshes(const WorkMesh& First, const WorkMesh& Second, WorkMesh& Out);

// ----- Pair positions: the pair a > b sits at a(a - 1)/2 + b, so N hulls fill 0 to N(N - 1)/2 - 1.

// Largest hull count whose pair table a parallel region can index with 32-bit item numbers.
constexpr int64_t MaxMergeHullCount = 65536;

inline int64_t PairPosition(int32_t A, int32_t B)
{
    return static_cast<int64_t>(A) * (static_cast<int64_t>(A) - 1) / 2 + static_cast<int64_t>(B);
}

// Number of pairs of HullCount hulls, N(N - 1)/2 (exact for every 32-bit count).
inline uint64_t PairCount(uint64_t HullCount) { return HullCount < 2u ? 0u : HullCount * (HullCount - 1u) / 2u; }

// The most memory the pair table may take (cost, exact flag and order flag per pair): beyond it a run
// fails with MergeTableTooLargeText before allocating, instead of growing with the square of the piece
// count (about 21 GB at the largest hull count).
constexpr uint64_t MaxMergeTableBytes = uint64_t(1) << 30;
constexpr uint64_t MergeTableEntryBytes = sizeof(double) + 2u;
inline constexpr const char* MergeTableTooLargeText =
    "Merging the convex pieces would need more than 1 GB of memory for its pair table; raise the concavity "
    "threshold or lower MaxHulls.";
inline bool MergeTableFits(uint64_t HullCount) { return PairCount(HullCount) <= MaxMergeTableBytes / MergeTableEntryBytes; }

struct HullPair {
    int32_t A = 1; // the larger index
    int32_t B = 0;
};

// Inverse of PairPosition for every position of 32-bit indices (0 to PairPosition(2^31 - 1, 2^31 - 2));
// {-1, -1} outside that range.
HullPair PairFromPosition(int64_t Position);

// ----- The pair table and the merge's working state.

constexpr uint8_t ScreenedEstimate = 2;
inline bool IsExactEntry(uint8_t Exact) { return Exact == 1; }

struct MergeCandidate {
    double Cost = 0.0;
    int64_t Position = 0;
};

// By cost, then by position: equal costs go to the lower position.
inline bool operator<(const MergeCandidate& L, const MergeCandidate& R)
{
    return L.Cost < R.Cost || (L.Cost == R.Cost && L.Position < R.Position);
}

// One entry per pair position, column by column.
struct MergePairTable {
    // Price of merging the pair; DBL_MAX marks a pair that is no candidate.
    std::vector<double> Cost;
    // 0: Cost is the cheap estimate (a lower bound of the exact price); 1: exact, or no candidate;
    // ScreenedEstimate: still a lower bound, raised by a screening of the pair (see PriceSelectedPair).
    std::vector<uint8_t> Exact;
    // 1: the pair is priced with the hull of its larger index first; 0: with the smaller index first.
    std::vector<uint8_t> Order;

    size_t Size() const { return Cost.size(); }
    // Resets to Count pairs: cost 0, estimate, larger index first.
    void Reset(size_t Count);
    void Resize(size_t Count);
};

// The position with the lowest selectable cost (below DBL_MAX), ties to the lowest position; -1 when none.
int64_t SelectCheapestPair(const MergePairTable& Table);

// Everything the merge's work items read and write. Items read Hulls, Parts, HullBounds and Params, and
// write only the table entries of their own pair.
// One candidate of the batched exact pricing between its two steps.
struct PreparedRefresh {
    WorkMesh MergedHull;
    WorkMesh MergedPart;
    SurfaceDistancePreparation Surfaces;
};

struct MergeState {
    MergeState(std::vector<WorkMesh>& InHulls, const std::vector<WorkMesh>& InParts, const SolverParams& InParams,
               double InClosenessBound);

    std::vector<WorkMesh>& Hulls;
    std::vector<WorkMesh> Parts;
    // Box of each hull's points, so that pairs far apart skip the vertex-distance search.
    std::vector<Box6> HullBounds;
    const SolverParams& Params;
    double ClosenessBound;
    MergePairTable Table;
    // Reused candidate list of the batched exact pricing.
    std::vector<MergeCandidate> Candidates;
    // A name for each hull that moves with it and is never given again, so that a pair screened before
    // other merges can still find its samples.
    std::vector<uint64_t> HullIds;
    uint64_t NextHullId = 0;
    // The merged meshes and samples of screened pairs not yet priced in full, oldest first, named by their
    // hulls in pricing order; ScreenedBytes is their rough size, kept under MaxScreenedBytes.
    struct ScreenedPair {
        uint64_t FirstId = 0;
        uint64_t SecondId = 0;
        size_t Bytes = 0;
        PreparedRefresh Prepared;
    };
    std::vector<ScreenedPair> Screened;
    size_t ScreenedBytes = 0;
};

constexpr size_t MaxScreenedBytes = size_t(64) << 20;

// The cheap estimate of the pair at Position, the hull of index First first: the volume concavity of the
// merged part against the merged hull when the hulls are nearer than the closeness bound, otherwise
// "no candidate".
void ComputePairMergeCost(MergeState& State, int64_t Position, int32_t First, int32_t Second);

// Work item of the first pricing: reseeds the thread's generator, then the estimate of the pair.
void InitialMergeCost(MergeState& State, int64_t Position);

// Work item of the exact pricing with early-exit Bound: the sampled surface distance of the merged part
// against the merged hull, built in the pair's own order. Writes the entry only when it succeeds.
void RefreshMergeCost(MergeState& State, int64_t Position, double Bound);

// Prices the selected pair in two steps. The first (a screening) raises the entry to a lower bound of
// the exact price from a subset of the samples, which often shows that another pair is cheaper and spares
// the full measure; the second, once the pair is selected again, measures it in full on the screening's
// samples, for exactly the price RefreshMergeCost gives. Merging decides on exact prices only, and every
// entry stays a lower bound of its pair's exact price, so the pieces do not change.
void PriceSelectedPair(MergeState& State, int64_t Position, double Bound);

// Work item of the row update after a merge into MergedIndex: list index I names the hull
// k = I (below MergedIndex) or I + 1 (above it); the merged hull is priced first.
void RowMergeCost(MergeState& State, int32_t ListIndex, int32_t MergedIndex);

} // namespace hs_cleave
