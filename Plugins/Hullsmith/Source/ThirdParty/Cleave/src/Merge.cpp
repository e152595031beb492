#include "Merge.h"

#include "Concavity.h"
#include "Context.h"
#include "Hull.h"
#include "ParallelFor.h"
#include "Random.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace hs_cleave {

namespace {

constexpr double NoCandidateCost = DBL_MAX;
// The allowance at exactly the hull budget: a little beyond the threshold before the budget is called
// unreachable without exceeding it.
constexpr double BudgetAllowanceSlack = 0.005;
// Entries scanned between two counter polls in the table scans.
constexpr size_t ScanPollStride = 1024;
// Every how many-th hull sample the screening of a pair measures.
constexpr size_t ScreenSampleStride = 8;

Box6 PointBounds(const std::vector<Vec3>& Points)
{
    Box6 Bounds;
    for (const Vec3& P : Points) {
        PollCancellation();
        for (int Axis = 0; Axis < 3; ++Axis) {
            if (P[Axis] < Bounds[2 * Axis]) {
                Bounds[2 * Axis] = P[Axis];
            }
            if (P[Axis] > Bounds[2 * Axis + 1]) {
                Bounds[2 * Axis + 1] = P[Axis];
            }
        }
    }
    return Bounds;
}

// False only when every point of one box is provably at least Bound from every point of the other, so
// the vertex distance of the two hulls cannot be below Bound. The margin absorbs the rounding of the
// distance computation; a pair it lets through is decided by the vertex distance itself.
bool BoxesMayBeWithin(const Box6& A, const Box6& B, double Bound)
{
    double GapSquared = 0.0;
    for (int Axis = 0; Axis < 3; ++Axis) {
        const double Gap = std::max(B.Min(Axis) - A.Max(Axis), A.Min(Axis) - B.Max(Axis));
        if (Gap > 0.0) {
            GapSquared += Gap * Gap;
        }
    }
    return !(GapSquared > Bound * Bound * (1.0 + 1e-6));
}

HullPair ValidPair(int64_t Position, size_t HullCount)
{
    const HullPair Pair = PairFromPosition(Position);
    if (Pair.B < 0 || Pair.A <= Pair.B || static_cast<size_t>(Pair.A) >= HullCount) {
        throw std::logic_error("Cleave merge addressed a pair it does not have.");
    }
    return Pair;
}

// The lowest exact entry (ties to the lowest position); DBL_MAX at no position when there is none.
MergeCandidate LowestExactEntry(const MergePairTable& Table)
{
    MergeCandidate Lowest{NoCandidateCost, INT64_MAX};
    const size_t Count = Table.Size();
    for (size_t Start = 0; Start < Count; Start += ScanPollStride) {
        PollCancellation();
        const size_t End = std::min(Count, Start + ScanPollStride);
        for (size_t P = Start; P < End; ++P) {
            if (IsExactEntry(Table.Exact[P]) && Table.Cost[P] < Lowest.Cost) {
                Lowest = {Table.Cost[P], static_cast<int64_t>(P)};
            }
        }
    }
    return Lowest;
}

// RefreshMergeCost in two steps: the merged meshes with their samples, then the measuring.
void PrepareRefresh(MergeState& State, int64_t Position, PreparedRefresh& Out)
{
    const HullPair Pair = ValidPair(Position, State.Hulls.size());
    const size_t P = static_cast<size_t>(Position);
    const bool bLargerFirst = State.Table.Order[P] != 0;
    const size_t First = static_cast<size_t>(bLargerFirst ? Pair.A : Pair.B);
    const size_t Second = static_cast<size_t>(bLargerFirst ? Pair.B : Pair.A);
    MergeHullPair(State.Hulls[First], State.Hulls[Second], Out.MergedHull, State.Params);
    CombineMeshes(State.Parts[First], State.Parts[Second], Out.MergedPart);
    PrepareSurfaceDistance(Out.MergedPart, Out.MergedHull, State.Params.SampleResolution, State.Params.Seed,
                           Out.Surfaces);
}

void FinishRefresh(MergeState& State, int64_t Position, double Bound, const PreparedRefresh& Prepared)
{
    const size_t P = static_cast<size_t>(Position);
    ReseedThreadRandom(State.Params.Seed);
    bool bExceeded = false;
    const double Distance =
        MeasurePreparedSurfaceDistance(Prepared.MergedPart, Prepared.MergedHull, Prepared.Surfaces, Bound, &bExceeded);
    State.Table.Cost[P] = std::max(Distance, State.Table.Cost[P]);
    State.Table.Exact[P] = bExceeded ? 0 : 1;
}

// The first step of PriceSelectedPair without touching the table: the pair's merged meshes, samples and
// trees into Out, and the screening's lower bound of its exact price. A pure function of the pair, so it
// may run in a work item.
double ScreenPair(MergeState& State, int64_t Position, PreparedRefresh& Out)
{
    PrepareRefresh(State, Position, Out);
    const SurfaceDistancePreparation& Surfaces = Out.Surfaces;
    if (Surfaces.PartSamples.empty() || Surfaces.HullSamples.empty()) {
        return 0.0;
    }
    ReseedThreadRandom(State.Params.Seed);
    return PreparedDistanceLowerBound(Out.MergedPart, Out.MergedHull, Surfaces, ScreenSampleStride);
}

// Names of the pair's hulls in its pricing order, so that its kept samples are found after other merges.
std::pair<uint64_t, uint64_t> PricingIds(const MergeState& State, int64_t Position)
{
    const HullPair Pair = ValidPair(Position, State.Hulls.size());
    const bool bLargerFirst = State.Table.Order[static_cast<size_t>(Position)] != 0;
    return {State.HullIds[static_cast<size_t>(bLargerFirst ? Pair.A : Pair.B)],
            State.HullIds[static_cast<size_t>(bLargerFirst ? Pair.B : Pair.A)]};
}

// Keeps a screened pair's samples for its later measures, the oldest dropped to make room; samples larger
// than the whole room are not kept (the pair is then priced again from the start).
void KeepSamples(MergeState& State, MergeState::ScreenedPair&& Entry)
{
    if (Entry.Bytes > MaxScreenedBytes) {
        return;
    }
    std::vector<MergeState::ScreenedPair>& Cache = State.Screened;
    while (!Cache.empty() && State.ScreenedBytes + Entry.Bytes > MaxScreenedBytes) {
        State.ScreenedBytes -= Cache.front().Bytes;
        Cache.erase(Cache.begin());
    }
    State.ScreenedBytes += Entry.Bytes;
    Cache.push_back(std::move(Entry));
}

// The second half of a screening, on the calling thread: the entry raised to the lower bound and marked
// screened, and the samples kept for the full measure while they fit. A pair with nothing to sample is
// priced at once.
void KeepScreening(MergeState& State, int64_t Position, double Bound, double Lower, PreparedRefresh&& Prepared)
{
    const size_t P = static_cast<size_t>(Position);
    const SurfaceDistancePreparation& Surfaces = Prepared.Surfaces;
    if (Surfaces.PartSamples.empty() || Surfaces.HullSamples.empty()) {
        FinishRefresh(State, Position, Bound, Prepared); // nothing to sample: no candidate, at once
        return;
    }
    State.Table.Cost[P] = std::max(Lower, State.Table.Cost[P]);
    State.Table.Exact[P] = ScreenedEstimate;

    // Samples, triangle indices and the trees' index arrays, and the merged meshes.
    constexpr size_t PerSample = sizeof(Vec3) + sizeof(int32_t) + 2 * sizeof(uint32_t);
    const size_t Bytes = (Surfaces.PartSamples.size() + Surfaces.HullSamples.size()) * PerSample +
                         (Prepared.MergedPart.Points.size() + Prepared.MergedHull.Points.size()) * sizeof(Vec3) +
                         (Prepared.MergedPart.Triangles.size() + Prepared.MergedHull.Triangles.size()) * sizeof(Triangle);
    const std::pair<uint64_t, uint64_t> Ids = PricingIds(State, Position);
    KeepSamples(State, {Ids.first, Ids.second, Bytes, std::move(Prepared)});
}

// With other threads at hand: a selected pair that was screened is measured in full (its distances are
// spread over the threads); otherwise the cheapest estimated candidates that were not screened yet, at
// most K of them, are screened together, one per work item, when the selected pair is the first of
// them. Screening never changes which pair is merged: it only raises estimates towards their exact
// values, and a merge still needs the exact price.
void RefineBatch(MergeState& State, int64_t Selected, double Allowance, int32_t K)
{
    const MergePairTable& Table = State.Table;
    if (Table.Exact[static_cast<size_t>(Selected)] == ScreenedEstimate) {
        PriceSelectedPair(State, Selected, Allowance);
        return;
    }
    const MergeCandidate Lowest = LowestExactEntry(Table);
    std::vector<MergeCandidate>& Candidates = State.Candidates;
    Candidates.clear();
    const size_t Count = Table.Size();
    for (size_t Start = 0; Start < Count; Start += ScanPollStride) {
        PollCancellation();
        const size_t End = std::min(Count, Start + ScanPollStride);
        for (size_t P = Start; P < End; ++P) {
            const double Cost = Table.Cost[P];
            if (Table.Exact[P] == 0 && Cost <= Allowance && Cost < NoCandidateCost) {
                const MergeCandidate Candidate{Cost, static_cast<int64_t>(P)};
                if (Candidate < Lowest) {
                    Candidates.push_back(Candidate);
                }
            }
        }
    }
    const size_t Take = std::min(static_cast<size_t>(K), Candidates.size());
    std::partial_sort(Candidates.begin(), Candidates.begin() + static_cast<std::ptrdiff_t>(Take), Candidates.end());
    if (Take < 2 || Candidates.front().Position != Selected) {
        PriceSelectedPair(State, Selected, Allowance);
        return;
    }
    std::vector<PreparedRefresh> Prepared(Take);
    std::vector<double> Lower(Take, 0.0);
    std::vector<std::exception_ptr> Failures;
    ParallelFor(
        static_cast<int32_t>(Take),
        [&State, &Candidates, &Prepared, &Lower](int32_t I) {
            const size_t C = static_cast<size_t>(I);
            Lower[C] = ScreenPair(State, Candidates[C].Position, Prepared[C]);
        },
        ParallelForMode::CollectAll, &Failures);
    // Only the selected pair's screening matters now; a failed extra keeps its estimate and is priced again
    // (and fails for good) only if it is ever selected.
    if (!Failures.empty() && Failures.front() != nullptr) {
        std::rethrow_exception(Failures.front());
    }
    for (size_t I = 0; I < Take; ++I) {
        if (Failures[I] == nullptr) {
            KeepScreening(State, Candidates[I].Position, Allowance, Lower[I], std::move(Prepared[I]));
        }
    }
}

} // namespace

void MergePairTable::Reset(size_t Count)
{
    Cost.assign(Count, 0.0);
    Exact.assign(Count, 0);
    Order.assign(Count, 1);
}

void MergePairTable::Resize(size_t Count)
{
    Cost.resize(Count);
    Exact.resize(Count);
    Order.resize(Count);
}

HullPair PairFromPosition(int64_t Position)
{
    if (Position < 0 || Position > PairPosition(INT32_MAX, INT32_MAX - 1)) {
        return {-1, -1};
    }
    // The square root gives the row to within one for every 32-bit index; integer checks make it exact.
    int64_t U = (static_cast<int64_t>(std::sqrt(8.0 * static_cast<double>(Position) + 1.0)) - 1) / 2;
    while (U > 0 && U * (U + 1) / 2 > Position) {
        --U;
    }
    while ((U + 1) * (U + 2) / 2 <= Position) {
        ++U;
    }
    return {static_cast<int32_t>(U + 1), static_cast<int32_t>(Position - U * (U + 1) / 2)};
}

int64_t SelectCheapestPair(const MergePairTable& Table)
{
    int64_t Selected = -1;
    double SelectedCost = NoCandidateCost;
    const size_t Count = Table.Size();
    for (size_t Start = 0; Start < Count; Start += ScanPollStride) {
        PollCancellation();
        const size_t End = std::min(Count, Start + ScanPollStride);
        for (size_t P = Start; P < End; ++P) {
            if (Table.Cost[P] < SelectedCost) {
                SelectedCost = Table.Cost[P];
                Selected = static_cast<int64_t>(P);
            }
        }
    }
    return Selected;
}

void CombineMeshes(const WorkMesh& First, const WorkMesh& Second, WorkMesh& Out)
{
    if (First.Points.size() > static_cast<size_t>(INT32_MAX) - Second.Points.size()) {
        throw std::length_error("Too many points in a merged convex piece.");
    }
    Out.Points.clear();
    Out.Triangles.clear();
    Out.Points.reserve(First.Points.size() + Second.Points.size());
    Out.Triangles.reserve(First.Triangles.size() + Second.Triangles.size());
    Out.Points.insert(Out.Points.end(), First.Points.begin(), First.Points.end());
    Out.Points.insert(Out.Points.end(), Second.Points.begin(), Second.Points.end());
    Out.Triangles.insert(Out.Triangles.end(), First.Triangles.begin(), First.Triangles.end());
    const int32_t Offset = static_cast<int32_t>(First.Points.size());
    for (const Triangle& T : Second.Triangles) {
        PollCancellation();
        Out.Triangles.push_back({{T[0] + Offset, T[1] + Offset, T[2] + Offset}});
    }
    // A box hull of the combined mesh reads its stored box, so it must describe the combined points.
    Out.Box = PointBounds(Out.Points);
}

void MergeHullPair(const WorkMesh& First, const WorkMesh& Second, WorkMesh& Out, const SolverParams& Params)
{
    WorkMesh Combined;
    CombineMeshes(First, Second, Combined);
    ComputeHull(Combined, Out, Params.ApproximationMode, true);
}

MergeState::MergeState(std::vector<WorkMesh>& InHulls, const std::vector<WorkMesh>& InParts,
                       const SolverParams& InParams, double InClosenessBound)
    : Hulls(InHulls), Parts(InParts), Params(InParams), ClosenessBound(InClosenessBound)
{
    HullBounds.reserve(Hulls.size());
    for (const WorkMesh& Hull : Hulls) {
        HullBounds.push_back(PointBounds(Hull.Points));
        HullIds.push_back(NextHullId++);
    }
}

void ComputePairMergeCost(MergeState& State, int64_t Position, int32_t First, int32_t Second)
{
    const size_t P = static_cast<size_t>(Position);
    const size_t I = static_cast<size_t>(First);
    const size_t J = static_cast<size_t>(Second);
    if (BoxesMayBeWithin(State.HullBounds[I], State.HullBounds[J], State.ClosenessBound) &&
        HullDistance(State.Hulls[I], State.Hulls[J]) < State.ClosenessBound) {
        WorkMesh MergedHull;
        MergeHullPair(State.Hulls[I], State.Hulls[J], MergedHull, State.Params);
        WorkMesh MergedPart;
        CombineMeshes(State.Parts[I], State.Parts[J], MergedPart);
        State.Table.Cost[P] = VolumeConcavity(MergedPart, MergedHull, State.Params.VolumeWeight);
        State.Table.Exact[P] = 0;
    } else {
        State.Table.Cost[P] = NoCandidateCost;
        State.Table.Exact[P] = 1;
    }
}

void InitialMergeCost(MergeState& State, int64_t Position)
{
    ReseedThreadRandom(State.Params.Seed);
    const HullPair Pair = ValidPair(Position, State.Hulls.size());
    ComputePairMergeCost(State, Position, Pair.A, Pair.B);
}

void RefreshMergeCost(MergeState& State, int64_t Position, double Bound)
{
    const HullPair Pair = ValidPair(Position, State.Hulls.size());
    const size_t P = static_cast<size_t>(Position);
    const bool bLargerFirst = State.Table.Order[P] != 0;
    const size_t First = static_cast<size_t>(bLargerFirst ? Pair.A : Pair.B);
    const size_t Second = static_cast<size_t>(bLargerFirst ? Pair.B : Pair.A);
    WorkMesh MergedHull;
    MergeHullPair(State.Hulls[First], State.Hulls[Second], MergedHull, State.Params);
    WorkMesh MergedPart;
    CombineMeshes(State.Parts[First], State.Parts[Second], MergedPart);
    ReseedThreadRandom(State.Params.Seed);
    bool bExceeded = false;
    const double Distance = SurfaceDistanceCost(MergedPart, MergedHull, State.Params.SampleResolution,
                                                State.Params.Seed, Bound, &bExceeded);
    State.Table.Cost[P] = std::max(Distance, State.Table.Cost[P]);
    State.Table.Exact[P] = bExceeded ? 0 : 1;
}

void PriceSelectedPair(MergeState& State, int64_t Position, double Bound)
{
    if (State.Table.Exact[static_cast<size_t>(Position)] == ScreenedEstimate) {
        const std::pair<uint64_t, uint64_t> Ids = PricingIds(State, Position);
        std::vector<MergeState::ScreenedPair>& Cache = State.Screened;
        auto Found = std::find_if(Cache.begin(), Cache.end(), [&](const MergeState::ScreenedPair& Entry) {
            return Entry.FirstId == Ids.first && Entry.SecondId == Ids.second;
        });
        if (Found == Cache.end()) {
            RefreshMergeCost(State, Position, Bound); // its samples did not fit beside newer ones
            return;
        }
        MergeState::ScreenedPair Entry = std::move(*Found);
        State.ScreenedBytes -= Entry.Bytes;
        Cache.erase(Found);
        FinishRefresh(State, Position, Bound, Entry.Prepared);
        return;
    }
    PreparedRefresh Prepared;
    const double Lower = ScreenPair(State, Position, Prepared);
    KeepScreening(State, Position, Bound, Lower, std::move(Prepared));
}

void RowMergeCost(MergeState& State, int32_t ListIndex, int32_t MergedIndex)
{
    const int32_t K = ListIndex < MergedIndex ? ListIndex : ListIndex + 1;
    const int64_t Position = K < MergedIndex ? PairPosition(MergedIndex, K) : PairPosition(K, MergedIndex);
    ComputePairMergeCost(State, Position, MergedIndex, K);
    State.Table.Order[static_cast<size_t>(Position)] = K < MergedIndex ? 1 : 0;
}

void MergeToHullBudget(const std::vector<WorkMesh>& AcceptedParts, std::vector<WorkMesh>& Hulls,
                       const SolverParams& Params, double ClosenessBound)
{
    if (Hulls.size() < 2) {
        return;
    }
    if (AcceptedParts.size() != Hulls.size()) {
        throw std::logic_error("Cleave merge needs one accepted part per hull.");
    }
    // The pair count N(N - 1)/2 must be a 32-bit item count of the first pricing region.
    if (static_cast<uint64_t>(Hulls.size()) > static_cast<uint64_t>(MaxMergeHullCount)) {
        throw std::length_error("Too many convex pieces to merge.");
    }

    if (!MergeTableFits(Hulls.size())) {
        throw std::runtime_error(MergeTableTooLargeText);
    }

    MergeState State(Hulls, AcceptedParts, Params, ClosenessBound);
    State.Table.Reset(PairCount(Hulls.size()));
    ParallelFor(
        static_cast<int32_t>(State.Table.Size()),
        [&State](int32_t Position) { InitialMergeCost(State, Position); }, ParallelForMode::FirstFailure);

    const int32_t K = AvailableConcurrency();
    const int32_t Limit = Params.MaxHulls;
    const double Threshold = Params.Threshold;
    MergePairTable& Table = State.Table;

    for (;;) {
        PollCancellation();
        const int32_t N = static_cast<int32_t>(Hulls.size());
        const double Allowance = (Limit <= 0 || N < Limit) ? Threshold
                                 : N == Limit                 ? Threshold + BudgetAllowanceSlack
                                                              : NoCandidateCost;

        int64_t Selected = SelectCheapestPair(Table);
        while (Selected >= 0 && !IsExactEntry(Table.Exact[static_cast<size_t>(Selected)]) &&
               Table.Cost[static_cast<size_t>(Selected)] <= Allowance) {
            PollCancellation();
            if (K <= 1) {
                PriceSelectedPair(State, Selected, Allowance);
            } else {
                RefineBatch(State, Selected, Allowance, K);
            }
            Selected = SelectCheapestPair(Table);
        }
        if (Selected < 0) {
            if (Limit > 0 && N > Limit) {
                ReportMessage("No further valid merges are available; the hull count limit could not be met.");
            }
            return;
        }

        const size_t S = static_cast<size_t>(Selected);
        const double Cost = Table.Cost[S];
        if (Limit <= 0) {
            if (Cost > Threshold) {
                return;
            }
        } else if (N <= Limit && Cost > Threshold) {
            if (N == Limit && Cost > Threshold + BudgetAllowanceSlack) {
                ReportMessage("The hull count limit required exceeding the requested concavity threshold.");
            }
            return;
        }
        if (!IsExactEntry(Table.Exact[S])) {
            throw std::logic_error("Cleave merge reached an inexact cost.");
        }

        // Merge the pair into the smaller index; the last hull moves into the larger index's place.
        const HullPair Pair = ValidPair(Selected, Hulls.size());
        const size_t A = static_cast<size_t>(Pair.A);
        const size_t B = static_cast<size_t>(Pair.B);
        WorkMesh MergedHull;
        MergeHullPair(Hulls[A], Hulls[B], MergedHull, Params);
        WorkMesh MergedPart;
        CombineMeshes(State.Parts[A], State.Parts[B], MergedPart);
        Hulls[B] = std::move(MergedHull);
        State.Parts[B] = std::move(MergedPart);
        State.HullBounds[B] = PointBounds(Hulls[B].Points);
        // Hulls A and B end here (B's place takes the merged one): their screened pairs can never come back.
        const uint64_t EndedA = State.HullIds[A];
        const uint64_t EndedB = State.HullIds[B];
        for (size_t E = State.Screened.size(); E-- > 0;) {
            const MergeState::ScreenedPair& Entry = State.Screened[E];
            if (Entry.FirstId == EndedA || Entry.FirstId == EndedB || Entry.SecondId == EndedA ||
                Entry.SecondId == EndedB) {
                State.ScreenedBytes -= Entry.Bytes;
                State.Screened.erase(State.Screened.begin() + static_cast<std::ptrdiff_t>(E));
            }
        }
        State.HullIds[B] = State.NextHullId++;
        const size_t Last = Hulls.size() - 1;
        if (A != Last) {
            Hulls[A] = std::move(Hulls[Last]);
            State.Parts[A] = std::move(State.Parts[Last]);
            State.HullBounds[A] = State.HullBounds[Last];
            State.HullIds[A] = State.HullIds[Last];
        }
        Hulls.pop_back();
        State.Parts.pop_back();
        State.HullBounds.pop_back();
        State.HullIds.pop_back();
        const int32_t NewCount = N - 1;

        // The merged hull's row is priced again.
        ParallelFor(
            NewCount - 1, [&State, Pair](int32_t I) { RowMergeCost(State, I, Pair.B); },
            ParallelForMode::FirstFailure);

        // The hull that moved from the last index into A takes its pairs along. Its old entries lie beyond
        // the shrunken table, so the row update above never overwrote them.
        const int32_t Moved = NewCount;
        if (static_cast<int32_t>(A) != Moved) {
            auto CopyEntry = [&Table](int64_t From, int64_t To, bool bInvertOrder) {
                const size_t F = static_cast<size_t>(From);
                const size_t T = static_cast<size_t>(To);
                Table.Cost[T] = Table.Cost[F];
                Table.Exact[T] = Table.Exact[F];
                Table.Order[T] = bInvertOrder ? static_cast<uint8_t>(Table.Order[F] == 0 ? 1 : 0) : Table.Order[F];
            };
            for (int32_t Kk = 0; Kk < Pair.A; ++Kk) {
                PollCancellation();
                if (Kk != Pair.B) {
                    CopyEntry(PairPosition(Moved, Kk), PairPosition(Pair.A, Kk), false);
                }
            }
            for (int32_t Kk = Pair.A + 1; Kk < NewCount; ++Kk) {
                PollCancellation();
                CopyEntry(PairPosition(Moved, Kk), PairPosition(Kk, Pair.A), true);
            }
        }
        Table.Resize(PairCount(static_cast<uint64_t>(NewCount)));
    }
}

} // namespace hs_cleave
