#include "DecompositionFixtures.h"
#include "TestThreadPool.h"

#include "Concavity.h"
#include "Context.h"
#include "Hull.h"
#include "Merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace hs_cleave;

using hs_test::ToWorkMesh;

namespace {


WorkMesh BoxPart(double X0, double Y0, double Z0, double X1, double Y1, double Z1)
{
    return ToWorkMesh(hs_test::MakeBox(X0, Y0, Z0, X1, Y1, Z1));
}

WorkMesh ExactHullOf(const WorkMesh& Part)
{
    WorkMesh Hull;
    ComputeHull(Part, Hull, "ch", true);
    return Hull;
}

// Accepted parts and their hulls, as the driver hands them to the merge.
struct PieceSet {
    std::vector<WorkMesh> Parts;
    std::vector<WorkMesh> Hulls;

    void Add(const WorkMesh& Part)
    {
        Parts.push_back(Part);
        Hulls.push_back(ExactHullOf(Part));
    }
};

// A run's context for the calling thread, serial or with a pool behind the parallel_for callback.
struct RunContext {
    hs_test::CallbackRecorder Record;
    hs_cleave_parallel_options Options{};
    CallbackContext Context;

    explicit RunContext(hs_test::TestThreadPool* Pool = nullptr, int32_t Concurrency = 1)
    {
        Context.Callbacks = &Record.Callbacks;
        if (Pool != nullptr && Concurrency > 1) {
            Options = Pool->Options(Concurrency);
            Context.ParallelOptions = &Options;
            Context.Concurrency = Concurrency;
        }
    }
};

SolverParams MergeParams(int32_t MaxHulls, double Threshold = 0.05)
{
    SolverParams Params;
    Params.MaxHulls = MaxHulls;
    Params.Threshold = Threshold;
    Params.SampleResolution = 500;
    return Params;
}

void RunMerge(RunContext& Run, PieceSet& Set, const SolverParams& Params)
{
    CallbackContextScope Scope(&Run.Context);
    MergeToHullBudget(Set.Parts, Set.Hulls, Params, 0.01);
}

Box6 BoundsOf(const WorkMesh& M)
{
    Box6 B;
    for (const Vec3& P : M.Points) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            B[2 * Axis] = std::min(B[2 * Axis], P[Axis]);
            B[2 * Axis + 1] = std::max(B[2 * Axis + 1], P[Axis]);
        }
    }
    return B;
}

// Exact hulls are built on a grid of about 1e4 steps across the points' box, so they may lie inside the
// true hull by one step.
constexpr double HullGridTolerance = 1e-3;

void ExpectBounds(const WorkMesh& M, const Box6& Expected)
{
    const Box6 B = BoundsOf(M);
    for (int I = 0; I < 6; ++I) {
        EXPECT_NEAR(B[I], Expected[I], HullGridTolerance) << "box entry " << I;
    }
}

bool SameMeshes(const std::vector<WorkMesh>& L, const std::vector<WorkMesh>& R)
{
    if (L.size() != R.size()) {
        return false;
    }
    for (size_t I = 0; I < L.size(); ++I) {
        if (L[I].Points.size() != R[I].Points.size() || L[I].Triangles.size() != R[I].Triangles.size() ||
            !(L[I].Points.empty() || std::memcmp(L[I].Points.data(), R[I].Points.data(),
                                                 L[I].Points.size() * sizeof(Vec3)) == 0) ||
            !(L[I].Triangles == R[I].Triangles)) {
            return false;
        }
    }
    return true;
}

const char* const NoFurtherMerges = "No further valid merges are available; the hull count limit could not be met.";
const char* const LimitExceededThreshold =
    "The hull count limit required exceeding the requested concavity threshold.";

} // namespace

// ----- Pair positions and the table, no geometry needed.

TEST(MergePairPosition, RoundTripsSmallAndLargePositions)
{
    const std::vector<int32_t> Rows = {1,        2,        3,         7,         1000,      65535,     65536,
                                       94906265, 94906266, 94906267,  134217728, 134217729, 1073741824,
                                       2147483646, INT32_MAX};
    for (int32_t A : Rows) {
        for (int32_t B : {0, A / 2, A - 1}) {
            const int64_t P = PairPosition(A, B);
            const HullPair Pair = PairFromPosition(P);
            EXPECT_EQ(Pair.A, A) << "position " << P;
            EXPECT_EQ(Pair.B, B) << "position " << P;
        }
    }
    // Every position of the first rows, in order.
    int64_t Expected = 0;
    for (int32_t A = 1; A < 300; ++A) {
        for (int32_t B = 0; B < A; ++B, ++Expected) {
            ASSERT_EQ(PairPosition(A, B), Expected);
            const HullPair Pair = PairFromPosition(Expected);
            ASSERT_EQ(Pair.A, A);
            ASSERT_EQ(Pair.B, B);
        }
    }
    EXPECT_EQ(PairFromPosition(-1).A, -1);
    EXPECT_EQ(PairFromPosition(PairPosition(INT32_MAX, INT32_MAX - 1) + 1).A, -1);
}

TEST(MergePairPosition, PairCountsUseSixtyFourBits)
{
    EXPECT_EQ(PairCount(0), 0u);
    EXPECT_EQ(PairCount(1), 0u);
    EXPECT_EQ(PairCount(2), 1u);
    EXPECT_EQ(PairCount(65536), 2147450880u);
    EXPECT_EQ(PairCount(65537), 2147516416u); // above INT32_MAX: no 32-bit wrap
    EXPECT_EQ(PairCount(3000000000u), 4499999998500000000u);
}

TEST(MergeSelection, EqualCostsGoToTheLowerPositionAndNoCandidateIsNeverSelected)
{
    MergePairTable Table;
    Table.Reset(6);
    Table.Cost = {0.5, 0.25, DBL_MAX, 0.25, 0.25, 0.75};
    EXPECT_EQ(SelectCheapestPair(Table), 1);
    Table.Cost = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
    EXPECT_EQ(SelectCheapestPair(Table), -1);
    Table.Reset(0);
    EXPECT_EQ(SelectCheapestPair(Table), -1);

    EXPECT_TRUE((MergeCandidate{0.1, 9} < MergeCandidate{0.2, 1}));
    EXPECT_TRUE((MergeCandidate{0.1, 1} < MergeCandidate{0.1, 2}));
    EXPECT_FALSE((MergeCandidate{0.1, 2} < MergeCandidate{0.1, 2}));
}

TEST(MergeMeshes, CombineAppendsPointsAndRaisesTheSecondsIndices)
{
    const WorkMesh First = ToWorkMesh(hs_test::MakeTetrahedron());
    const WorkMesh Second = ToWorkMesh(hs_test::MakeTetrahedron(1.0, 5.0, 0.0, 0.0));
    WorkMesh Out = BoxPart(0, 0, 0, 1, 1, 1); // replaced, not appended to
    CombineMeshes(First, Second, Out);
    ASSERT_EQ(Out.Points.size(), 8u);
    ASSERT_EQ(Out.Triangles.size(), 8u);
    for (size_t I = 0; I < 4; ++I) {
        EXPECT_EQ(Out.Points[I], First.Points[I]);
        EXPECT_EQ(Out.Points[I + 4], Second.Points[I]);
        EXPECT_EQ(Out.Triangles[I], First.Triangles[I]);
        for (int C = 0; C < 3; ++C) {
            EXPECT_EQ(Out.Triangles[I + 4][C], Second.Triangles[I][C] + 4);
        }
    }
    EXPECT_EQ(Out.Box.Min(0), 0.0);
    EXPECT_EQ(Out.Box.Max(0), 6.0);
    EXPECT_EQ(Out.Box.Max(2), 1.0);
}

// ----- Edge cases of the merge that need no hull: one hull, hulls far apart, bad input.

TEST(Merge, OneHullIsLeftAloneWithoutMessage)
{
    PieceSet Set;
    Set.Parts.push_back(BoxPart(-1, -1, -1, 1, 1, 1));
    Set.Hulls.push_back(Set.Parts.back());
    const std::vector<WorkMesh> Before = Set.Hulls;
    RunContext Run;
    RunMerge(Run, Set, MergeParams(1));
    EXPECT_TRUE(SameMeshes(Set.Hulls, Before));
    EXPECT_TRUE(Run.Record.Messages.empty());
}

TEST(Merge, FarApartHullsOverTheBudgetSendTheNoMergeMessage)
{
    PieceSet Set;
    for (double X : {-1.0, 0.5}) {
        Set.Parts.push_back(BoxPart(X, -0.25, -0.25, X + 0.5, 0.25, 0.25));
        Set.Hulls.push_back(Set.Parts.back()); // a box is its own hull
    }
    const std::vector<WorkMesh> Before = Set.Hulls;
    RunContext Run;
    RunMerge(Run, Set, MergeParams(1));
    EXPECT_TRUE(SameMeshes(Set.Hulls, Before));
    ASSERT_EQ(Run.Record.Messages.size(), 1u);
    EXPECT_EQ(Run.Record.Messages[0], NoFurtherMerges);

    // Within the budget the same end is silent.
    RunContext Quiet;
    RunMerge(Quiet, Set, MergeParams(2));
    EXPECT_EQ(Set.Hulls.size(), 2u);
    EXPECT_TRUE(Quiet.Record.Messages.empty());
}

TEST(Merge, TooManyPiecesFailWithAClearTextInsteadOfOverflowing)
{
    std::vector<WorkMesh> Parts(static_cast<size_t>(MaxMergeHullCount) + 1);
    std::vector<WorkMesh> Hulls(Parts.size());
    try {
        MergeToHullBudget(Parts, Hulls, MergeParams(1), 0.01);
        FAIL() << "expected a length error";
    } catch (const std::length_error& Error) {
        EXPECT_STREQ(Error.what(), "Too many convex pieces to merge.");
    }
    EXPECT_EQ(Hulls.size(), Parts.size());
}

TEST(Merge, PartsAndHullsOutOfStepAreRefused)
{
    std::vector<WorkMesh> Parts(2);
    std::vector<WorkMesh> Hulls(3);
    EXPECT_THROW(MergeToHullBudget(Parts, Hulls, MergeParams(1), 0.01), std::logic_error);
}

TEST(Merge, CancellationPassesThrough)
{
    PieceSet Set;
    for (int I = 0; I < 40; ++I) {
        const double X = -1.0 + 0.05 * I;
        Set.Parts.push_back(BoxPart(X, 0.0, 0.0, X + 0.02, 0.02, 0.02)); // 0.03 apart: never candidates
        Set.Hulls.push_back(Set.Parts.back());
    }
    RunContext Run;
    Run.Record.StopAtCall = 1;
    EXPECT_THROW(RunMerge(Run, Set, MergeParams(1)), Cancelled);
    EXPECT_GE(Run.Record.CancelCalls, 1);
}

// ----- Merges of real hulls.

TEST(Merge, HullsExactlyAtTheClosenessBoundAreNoCandidates)
{
    PieceSet Set;
    Set.Add(BoxPart(-1.0, -0.25, -0.25, -0.005, 0.25, 0.25));
    Set.Add(BoxPart(0.005, -0.25, -0.25, 1.0, 0.25, 0.25));
    ASSERT_GE(HullDistance(Set.Hulls[0], Set.Hulls[1]), 0.01);
    RunContext Run;
    RunMerge(Run, Set, MergeParams(1));
    EXPECT_EQ(Set.Hulls.size(), 2u);
    ASSERT_EQ(Run.Record.Messages.size(), 1u);
    EXPECT_EQ(Run.Record.Messages[0], NoFurtherMerges);
}

TEST(Merge, TouchingHullsThatMergeCheaplyBecomeOne)
{
    // Two halves of a thin bar: the merged part keeps the shared end faces inside, so the bar must be thin
    // for them to lie within the threshold of the merged hull's surface.
    PieceSet Set;
    Set.Add(BoxPart(-1.0, -0.02, -0.02, 0.0, 0.02, 0.02));
    Set.Add(BoxPart(0.0, -0.02, -0.02, 1.0, 0.02, 0.02));
    RunContext Run;
    RunMerge(Run, Set, MergeParams(5));
    ASSERT_EQ(Set.Hulls.size(), 1u);
    ExpectBounds(Set.Hulls[0], Box6{{-1.0, 1.0, -0.02, 0.02, -0.02, 0.02}});
    EXPECT_NEAR(EnclosedVolume(Set.Hulls[0]), 2.0 * 0.04 * 0.04, 1e-4);
    EXPECT_TRUE(Run.Record.Messages.empty());
}

TEST(Merge, TouchingHullsTooConcaveToMergeStayApartWithinTheBudget)
{
    // Two slabs meeting at one edge: their merged hull is far from their union.
    PieceSet Set;
    Set.Add(BoxPart(-1.0, -1.0, -0.1, 0.0, 0.0, 0.1));
    Set.Add(BoxPart(0.0, 0.0, -0.1, 1.0, 1.0, 0.1));
    RunContext Run;
    RunMerge(Run, Set, MergeParams(5));
    EXPECT_EQ(Set.Hulls.size(), 2u);
    EXPECT_TRUE(Run.Record.Messages.empty());
}

TEST(Merge, ThreeHullsUnderABudgetOfTwoMergeTheCheapestAndNoteTheExcess)
{
    // An L of three squares: either straight pair merges for free; the L that would follow does not.
    PieceSet Set;
    Set.Add(BoxPart(-1.0, -1.0, -0.25, 0.0, 0.0, 0.25));
    Set.Add(BoxPart(0.0, -1.0, -0.25, 1.0, 0.0, 0.25));
    Set.Add(BoxPart(-1.0, 0.0, -0.25, 0.0, 1.0, 0.25));
    RunContext Run;
    RunMerge(Run, Set, MergeParams(2));
    ASSERT_EQ(Set.Hulls.size(), 2u);
    const double Volumes[2] = {EnclosedVolume(Set.Hulls[0]), EnclosedVolume(Set.Hulls[1])};
    EXPECT_NEAR(Volumes[0], 1.0, HullGridTolerance); // a 2 x 1 slab
    EXPECT_NEAR(Volumes[1], 0.5, HullGridTolerance); // one square left
    ASSERT_EQ(Run.Record.Messages.size(), 1u);
    EXPECT_EQ(Run.Record.Messages[0], LimitExceededThreshold);
}

TEST(Merge, OverTheBudgetEvenAConcaveMergeHappens)
{
    PieceSet Set;
    Set.Add(BoxPart(-1.0, -1.0, -0.1, 0.0, 0.0, 0.1));
    Set.Add(BoxPart(0.0, 0.0, -0.1, 1.0, 1.0, 0.1));
    RunContext Run;
    RunMerge(Run, Set, MergeParams(1));
    ASSERT_EQ(Set.Hulls.size(), 1u);
    ExpectBounds(Set.Hulls[0], Box6{{-1.0, 1.0, -1.0, 1.0, -0.1, 0.1}});
    EXPECT_TRUE(Run.Record.Messages.empty());
}

TEST(Merge, EqualCostsMergeThePairAtTheLowerPositionFirst)
{
    // Three copies of one box, each hull tagged by a distinct interior point: every pair is priced from
    // the same merged meshes, so all costs are equal, and the tags tell which hull was left over.
    PieceSet Set;
    for (int I = 0; I < 3; ++I) {
        WorkMesh Part = BoxPart(-0.5, -0.5, -0.5, 0.5, 0.5, 0.5);
        WorkMesh Hull = ExactHullOf(Part);
        Hull.Points.push_back({0.1 * I, 0.0, 0.0}); // unused by the triangles
        Set.Parts.push_back(Part);
        Set.Hulls.push_back(Hull);
    }
    const SolverParams Params = MergeParams(2);
    {
        MergeState State(Set.Hulls, Set.Parts, Params, 0.01);
        State.Table.Reset(3);
        for (int64_t P = 0; P < 3; ++P) {
            InitialMergeCost(State, P);
        }
        ASSERT_EQ(State.Table.Cost[0], State.Table.Cost[1]);
        ASSERT_EQ(State.Table.Cost[0], State.Table.Cost[2]);
        for (int64_t P = 0; P < 3; ++P) {
            RefreshMergeCost(State, P, DBL_MAX);
        }
        ASSERT_EQ(State.Table.Cost[0], State.Table.Cost[1]);
        ASSERT_EQ(State.Table.Cost[0], State.Table.Cost[2]);
        EXPECT_EQ(SelectCheapestPair(State.Table), 0);
    }
    RunContext Run;
    RunMerge(Run, Set, Params);
    // Pair (1, 0) merged into index 0; hull 2 moved into index 1 with its tag.
    ASSERT_EQ(Set.Hulls.size(), 2u);
    ASSERT_FALSE(Set.Hulls[1].Points.empty());
    EXPECT_EQ(Set.Hulls[1].Points.back(), (Vec3{0.2, 0.0, 0.0}));
}

namespace {

// A 5 x 4 grid of touching columns of different heights, with two cells left out: many candidate pairs
// of varied costs, merges that move hulls around, and more pieces than the budget.
PieceSet ColumnGrid()
{
    PieceSet Set;
    const double Step = 0.4;
    for (int J = 0; J < 4; ++J) {
        for (int I = 0; I < 5; ++I) {
            if ((I == 2 && J == 1) || (I == 4 && J == 3)) {
                continue;
            }
            const double X = -1.0 + Step * I;
            const double Y = -0.8 + Step * J;
            const double Height = 0.2 + 0.1 * ((I * 7 + J * 3) % 5);
            Set.Add(BoxPart(X, Y, -0.5, X + Step, Y + Step, -0.5 + Height));
        }
    }
    return Set;
}

} // namespace

TEST(Merge, MergesAChainDownToOneHull)
{
    PieceSet Set;
    for (int I = 0; I < 6; ++I) {
        const double X = -1.0 + I / 3.0;
        Set.Add(BoxPart(X, -0.2, -0.2, X + 1.0 / 3.0, 0.2, 0.2));
    }
    RunContext Run;
    RunMerge(Run, Set, MergeParams(1));
    ASSERT_EQ(Set.Hulls.size(), 1u);
    const Box6 B = BoundsOf(Set.Hulls[0]);
    EXPECT_NEAR(B.Min(0), -1.0, HullGridTolerance);
    EXPECT_NEAR(B.Max(0), 1.0, HullGridTolerance);
    EXPECT_TRUE(Run.Record.Messages.empty());
}

TEST(Merge, ConcurrencyOneAndEightGiveTheSamePiecesInTheSameOrder)
{
    for (int32_t MaxHulls : {1, 4, 7, 64}) {
        PieceSet Serial = ColumnGrid();
        RunContext SerialRun;
        RunMerge(SerialRun, Serial, MergeParams(MaxHulls));

        hs_test::TestThreadPool Pool({.Threads = 8});
        PieceSet Parallel = ColumnGrid();
        RunContext ParallelRun(&Pool, 8);
        RunMerge(ParallelRun, Parallel, MergeParams(MaxHulls));

        EXPECT_GT(Pool.Calls(), 0) << "the parallel path was not taken";
        EXPECT_TRUE(SameMeshes(Serial.Hulls, Parallel.Hulls)) << "MaxHulls " << MaxHulls;
        EXPECT_EQ(SerialRun.Record.Messages, ParallelRun.Record.Messages) << "MaxHulls " << MaxHulls;
        EXPECT_LE(Serial.Hulls.size(), std::min<size_t>(static_cast<size_t>(MaxHulls), 18u));
    }
}

TEST(Merge, ScreeningRaisesAnEntryToALowerBoundAndThenToTheExactPrice)
{
    // Every candidate pair of the grid, priced three ways from the same first pricing: in one step, in
    // two steps on the screening's kept samples, and in two steps after those samples were dropped.
    struct Way {
        const char* Name;
        bool bDropKept;
    };
    const Way Ways[] = {{"kept samples", false}, {"dropped samples", true}};
    for (double Bound : {DBL_MAX, 0.03}) {
        PieceSet Reference = ColumnGrid();
        const SolverParams Params = MergeParams(4);
        MergeState OneStep(Reference.Hulls, Reference.Parts, Params, 0.01);
        OneStep.Table.Reset(PairCount(Reference.Hulls.size()));
        for (int64_t P = 0; P < static_cast<int64_t>(OneStep.Table.Size()); ++P) {
            InitialMergeCost(OneStep, P);
        }
        const MergePairTable Estimates = OneStep.Table;
        int32_t Candidates = 0;
        for (int64_t P = 0; P < static_cast<int64_t>(Estimates.Size()); ++P) {
            if (IsExactEntry(Estimates.Exact[static_cast<size_t>(P)])) {
                continue;
            }
            ++Candidates;
            RefreshMergeCost(OneStep, P, Bound);
        }
        ASSERT_GT(Candidates, 5);

        for (const Way& W : Ways) {
            PieceSet Set = ColumnGrid();
            MergeState TwoStep(Set.Hulls, Set.Parts, Params, 0.01);
            TwoStep.Table = Estimates;
            for (int64_t P = 0; P < static_cast<int64_t>(Estimates.Size()); ++P) {
                const size_t I = static_cast<size_t>(P);
                if (IsExactEntry(Estimates.Exact[I])) {
                    continue;
                }
                PriceSelectedPair(TwoStep, P, Bound);
                ASSERT_EQ(TwoStep.Table.Exact[I], ScreenedEstimate) << W.Name << " " << P;
                EXPECT_GE(TwoStep.Table.Cost[I], Estimates.Cost[I]) << W.Name << " " << P;
                if (OneStep.Table.Exact[I] == 1) {
                    EXPECT_LE(TwoStep.Table.Cost[I], OneStep.Table.Cost[I]) << W.Name << " " << P;
                }
                if (W.bDropKept) {
                    TwoStep.Screened.clear();
                    TwoStep.ScreenedBytes = 0;
                }
                PriceSelectedPair(TwoStep, P, Bound);
                EXPECT_EQ(TwoStep.Table.Exact[I], OneStep.Table.Exact[I]) << W.Name << " " << P;
                if (OneStep.Table.Exact[I] == 1) {
                    // The exact price, bit for bit; an exceeded one need only stay above the bound.
                    EXPECT_EQ(std::memcmp(&TwoStep.Table.Cost[I], &OneStep.Table.Cost[I], sizeof(double)), 0)
                        << W.Name << " " << P;
                } else {
                    EXPECT_GT(TwoStep.Table.Cost[I], Bound) << W.Name << " " << P;
                }
            }
            EXPECT_TRUE(TwoStep.Screened.empty()) << W.Name;
            EXPECT_EQ(TwoStep.ScreenedBytes, 0u) << W.Name;
        }
    }
}
