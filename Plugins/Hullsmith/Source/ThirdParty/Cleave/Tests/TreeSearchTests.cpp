#include "DecompositionFixtures.h"

#include "Clip.h"
#include "Concavity.h"
#include "Context.h"
#include "TestThreadPool.h"
#include "Hull.h"
#include "ParallelFor.h"
#include "Random.h"
#include "TreeSearch.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <thread>

using namespace hs_cleave;
using namespace hs_test;

namespace {


bool SamePlane(const CutPlane& A, const CutPlane& B)
{
    return A.a == B.a && A.b == B.b && A.c == B.c && A.d == B.d && A.flag == B.flag;
}

bool SamePath(const CutPath& A, const CutPath& B)
{
    if (A.size() != B.size()) {
        return false;
    }
    for (size_t I = 0; I < A.size(); ++I) {
        if (!SamePlane(A[I], B[I])) {
            return false;
        }
    }
    return true;
}

// A hand-made node: no parts, only what the selection and backup read.
std::unique_ptr<SearchNode> MakeNode(int32_t Depth, const CutPlane& Plane, SearchNode* Parent)
{
    SearchState State;
    State.Depth = Depth;
    State.Plane = Plane;
    return std::make_unique<SearchNode>(SolverParams{}, std::move(State), Parent);
}

SearchNode* AddChild(SearchNode& Parent, double BestCost, int32_t Visits, const CutPlane& Plane = CutPlane{})
{
    Parent.Children.push_back(MakeNode(Parent.State.Depth + 1, Plane, &Parent));
    SearchNode* Child = Parent.Children.back().get();
    Child->BestCost = BestCost;
    Child->Visits = Visits;
    return Child;
}

SolverParams SearchParams(int32_t Iterations, int32_t Depth, int32_t PlanesPerAxis)
{
    SolverParams P;
    P.SearchIterations = Iterations;
    P.SearchDepth = Depth;
    P.PlanesPerAxis = PlanesPerAxis;
    P.Seed = 1234;
    return P;
}

// One search as the driver runs it: reseed, root, search, read the choice, refine.
struct SearchRun {
    std::unique_ptr<SearchNode> Root;
    SearchNode* Chosen = nullptr;
    CutPath BestPath;
    CutPlane Chosenplane;
    CutPlane Refined;
};

void RunSearch(const WorkMesh& Part, const SolverParams& Params, SearchRun& Run)
{
    ReseedThreadRandom(Params.Seed);
    Run.Root = std::make_unique<SearchNode>(Params, MakeRootState(Params, Part), nullptr);
    Run.Chosen = MctsSearch(Params, *Run.Root, Run.BestPath);
    if (Run.Chosen != nullptr) {
        Run.Chosenplane = Run.Chosen->State.Plane;
        Run.Refined = Run.Chosenplane;
        RefineCutPlane(Part, Params, Run.Refined, Run.BestPath, Run.Chosen->BestCost, 1e-4);
    }
}

bool SameTree(const SearchNode& A, const SearchNode& B)
{
    if (A.Visits != B.Visits || A.BestCost != B.BestCost || A.Children.size() != B.Children.size() ||
        A.State.Depth != B.State.Depth || A.State.AccumulatedCost != B.State.AccumulatedCost ||
        A.State.CurrentPart != B.State.CurrentPart || A.State.Concavities != B.State.Concavities ||
        A.State.Parts.size() != B.State.Parts.size() || !SamePlane(A.State.Plane, B.State.Plane)) {
        return false;
    }
    for (size_t I = 0; I < A.State.Parts.size(); ++I) {
        const SearchPart& PA = A.State.Parts[I];
        const SearchPart& PB = B.State.Parts[I];
        if (!SameMesh(PA.Mesh, PB.Mesh) || PA.NextAction != PB.NextAction ||
            !SamePath(PA.CandidatePlanes, PB.CandidatePlanes)) {
            return false;
        }
    }
    for (size_t I = 0; I < A.Children.size(); ++I) {
        if (A.Children[I]->Parent != &A || !SameTree(*A.Children[I], *B.Children[I])) {
            return false;
        }
    }
    return true;
}

double QuickConcavity(const WorkMesh& Part, double Weight)
{
    WorkMesh Hull;
    ComputeHull(Part, Hull, "ch", false);
    return VolumeConcavity(Part, Hull, Weight);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Hand-made states: selection, backup, worst part, and the failed-cut rule.

TEST(SelectWorstPart, TakesTheEarliestLargestConcavity)
{
    struct Case {
        std::vector<double> Concavities;
        int32_t StartPart;
        double Worst;
        int32_t Part;
    };
    const Case Cases[] = {
        {{0.1, 0.4, 0.2}, 0, 0.4, 1},
        {{0.3, 0.3, 0.1}, 2, 0.3, 0},  // ties go to the earliest
        {{0.0, 0.0}, 1, 0.0, 1},       // nothing above 0: the current part stays
        {{}, 0, 0.0, 0},
        {{0.05, 0.2, 0.2, 0.6}, 0, 0.6, 3},
    };
    for (const Case& C : Cases) {
        SearchState State;
        State.Concavities = C.Concavities;
        State.CurrentPart = C.StartPart;
        EXPECT_EQ(SelectWorstPart(State), C.Worst);
        EXPECT_EQ(State.CurrentPart, C.Part);
    }
}

TEST(MctsSelectChild, WithoutExplorationTakesTheLowestBestCostEarliestOnTies)
{
    auto Root = MakeNode(0, CutPlane{}, nullptr);
    Root->Visits = 6;
    AddChild(*Root, 0.5, 2);
    SearchNode* Second = AddChild(*Root, 0.25, 1);
    AddChild(*Root, 0.25, 3); // equal to the second, expanded later
    AddChild(*Root, DBL_MAX, 1);
    EXPECT_EQ(MctsSelectChild(*Root, false, 0.0), Second);
}

TEST(MctsSelectChild, NoChildBelowTheLargestDoubleGivesNone)
{
    auto Root = MakeNode(0, CutPlane{}, nullptr);
    EXPECT_EQ(MctsSelectChild(*Root, false, 0.0), nullptr);
    Root->Visits = 3;
    AddChild(*Root, DBL_MAX, 1);
    AddChild(*Root, std::nan(""), 1);
    AddChild(*Root, DBL_MAX, 1);
    EXPECT_EQ(MctsSelectChild(*Root, false, 0.0), nullptr);
    // The exploration bonus is far below the spacing of doubles near the largest one.
    EXPECT_EQ(MctsSelectChild(*Root, true, 0.5), nullptr);
}

TEST(MctsSelectChild, ExplorationFavoursTheLessVisitedChild)
{
    auto Root = MakeNode(0, CutPlane{}, nullptr);
    Root->Visits = 10;
    SearchNode* Often = AddChild(*Root, 0.5, 9);
    SearchNode* Seldom = AddChild(*Root, 0.6, 1);
    EXPECT_EQ(MctsSelectChild(*Root, false, 1.0), Often);
    // 0.6 - (1/sqrt 2) sqrt(2 ln 10 / 1) is about -0.92, against about -0.006 for the other.
    EXPECT_EQ(MctsSelectChild(*Root, true, 1.0), Seldom);
    EXPECT_EQ(MctsSelectChild(*Root, true, 0.05), Often);
}

TEST(MctsBackup, BuildsTheBestPathDeepestFirstAndKeepsTheLowestCost)
{
    auto Root = MakeNode(0, CutPlane{}, nullptr);
    SearchNode* Child = AddChild(*Root, DBL_MAX, 0, AxisPlane(0, 0.1));
    SearchNode* Grandchild = AddChild(*Child, DBL_MAX, 0, AxisPlane(1, 0.2));
    CutPath Best;

    MctsBackup(*Grandchild, 0.7, {AxisPlane(2, 0.3), AxisPlane(2, 0.4)}, Best);
    ASSERT_EQ(Best.size(), 4u);
    EXPECT_TRUE(SamePlane(Best[0], AxisPlane(2, 0.4)));
    EXPECT_TRUE(SamePlane(Best[1], AxisPlane(2, 0.3)));
    EXPECT_TRUE(SamePlane(Best[2], AxisPlane(1, 0.2)));
    EXPECT_TRUE(SamePlane(Best[3], AxisPlane(0, 0.1)));
    for (const SearchNode* N : {Root.get(), Child, Grandchild}) {
        EXPECT_EQ(N->Visits, 1);
        EXPECT_EQ(N->BestCost, 0.7);
    }

    // A worse cost counts the visits but changes neither the costs nor the path.
    MctsBackup(*Grandchild, 0.9, {}, Best);
    EXPECT_EQ(Best.size(), 4u);
    EXPECT_EQ(Root->Visits, 2);
    EXPECT_EQ(Grandchild->BestCost, 0.7);

    // An equal cost is no improvement either.
    MctsBackup(*Child, 0.7, {}, Best);
    EXPECT_EQ(Best.size(), 4u);

    MctsBackup(*Child, 0.5, {}, Best);
    ASSERT_EQ(Best.size(), 1u);
    EXPECT_TRUE(SamePlane(Best[0], AxisPlane(0, 0.1)));
    EXPECT_EQ(Root->BestCost, 0.5);
    EXPECT_EQ(Child->Visits, 4);
    EXPECT_EQ(Grandchild->Visits, 2);
}

TEST(MctsRollout, AFailedCutStaysAtTheLargestDouble)
{
    // A failed trial cut leaves a terminal state whose accumulated cost is the largest double. Divided
    // by a depth of 2 or more it would look finite, the failed cut could win, and the driver would
    // then fail on it. It must stay unselectable.
    for (int32_t Depth : {1, 2, 3, 16}) {
        const SolverParams Params = SearchParams(10, Depth, 4);
        auto Root = MakeNode(0, CutPlane{}, nullptr);
        Root->State.Params = Params;
        for (int I = 0; I < 3; ++I) {
            Root->Children.push_back(MakeNode(Depth, AxisPlane(I, 0.0), Root.get()));
            Root->Children.back()->State.AccumulatedCost = DBL_MAX;
        }
        CutPath Best;
        for (auto& Child : Root->Children) {
            std::vector<CutPlane> Planes;
            const double Cost = MctsRollout(*Child, Params, Planes);
            EXPECT_EQ(Cost, DBL_MAX) << "depth " << Depth;
            EXPECT_TRUE(Planes.empty());
            MctsBackup(*Child, Cost, Planes, Best);
        }
        EXPECT_TRUE(Best.empty());
        EXPECT_EQ(Root->Visits, 3);
        EXPECT_EQ(MctsSelectChild(*Root, true, 0.3), nullptr);
        EXPECT_EQ(MctsSelectChild(*Root, false, 0.0), nullptr) << "depth " << Depth;
    }
}

TEST(FreeSearchNode, ReleasesAWholeTree)
{
    auto Root = MakeNode(0, CutPlane{}, nullptr);
    SearchNode* Child = AddChild(*Root, 0.1, 1);
    AddChild(*Child, 0.1, 1);
    AddChild(*Root, 0.2, 1);
    FreeSearchNode(Root);
    EXPECT_EQ(Root, nullptr);
    FreeSearchNode(Root); // harmless on an empty handle
}

TEST(SearchPart, ShufflesItsCandidatePlanesFromTheThreadGenerator)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeLPrism());
    std::vector<CutPlane> Expected;
    ReseedThreadRandom(77);
    BuildAxisCandidatePlanes(Mesh, 5, Expected, true);

    SolverParams Params = SearchParams(1, 3, 5);
    ReseedThreadRandom(77);
    const SearchState State = MakeRootState(Params, Mesh);
    ASSERT_EQ(State.Parts.size(), 1u);
    EXPECT_TRUE(SamePath(State.Parts[0].CandidatePlanes, Expected));
    EXPECT_EQ(State.Parts[0].NextAction, 0);
    EXPECT_EQ(State.Concavities, std::vector<double>{DBL_MAX});
    EXPECT_EQ(State.CurrentPart, 0);
    EXPECT_EQ(State.Depth, 0);
    EXPECT_EQ(State.AccumulatedCost, 0.0);
    EXPECT_TRUE(SameMesh(State.Parts[0].Mesh, Mesh));
}

TEST(RefineCutPlane, LeavesPlanesItCannotSlideAlone)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeLPrism());
    const SolverParams Params = SearchParams(10, 3, 20);
    // Not an axis plane.
    CutPlane Tilted;
    Tilted.a = 0.6;
    Tilted.b = 0.8;
    Tilted.d = -0.1;
    CutPlane Plane = Tilted;
    RefineCutPlane(Mesh, Params, Plane, {Tilted}, 1.0, 1e-4);
    EXPECT_TRUE(SamePlane(Plane, Tilted));

    // A box side too short to keep 0.01 from both faces: the interval is empty.
    WorkMesh Thin = Mesh;
    Thin.Box[4] = 0.0;
    Thin.Box[5] = 0.015;
    const CutPlane OnZ = AxisPlane(2, 0.007);
    Plane = OnZ;
    RefineCutPlane(Thin, Params, Plane, {OnZ}, 1.0, 1e-4);
    EXPECT_TRUE(SamePlane(Plane, OnZ));
}

// ---------------------------------------------------------------------------------------------
// Searches on real parts (quick hulls and clips).

TEST(MctsSearch, APartWithoutCandidatePlanesGivesNone)
{
    // Every box side below 0.0299: no candidate plane on any axis.
    const WorkMesh Tiny = ToWorkMesh(MakeLPrism());
    WorkMesh Small = Tiny;
    for (Vec3& P : Small.Points) {
        P = P * 0.0149;
    }
    for (int I = 0; I < 6; ++I) {
        Small.Box[I] *= 0.0149;
    }
    const SolverParams Params = SearchParams(8, 3, 20);
    SearchRun Run;
    RunSearch(Small, Params, Run);
    EXPECT_EQ(Run.Chosen, nullptr);
    EXPECT_TRUE(Run.Root->Children.empty());
    EXPECT_TRUE(Run.Root->State.Parts[0].CandidatePlanes.empty());
    EXPECT_EQ(Run.Root->Visits, 8);
}

TEST(MctsSearch, OneIterationExpandsTheFirstShuffledPlane)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeLPrism());
    for (int32_t Depth : {1, 3}) {
        const SolverParams Params = SearchParams(1, Depth, 6);
        std::vector<CutPlane> Shuffled;
        ReseedThreadRandom(Params.Seed);
        BuildAxisCandidatePlanes(Mesh, Params.PlanesPerAxis, Shuffled, true);
        ASSERT_FALSE(Shuffled.empty());

        SearchRun Run;
        RunSearch(Mesh, Params, Run);
        ASSERT_EQ(Run.Root->Children.size(), 1u);
        EXPECT_TRUE(SamePlane(Run.Root->Children[0]->State.Plane, Shuffled[0]));
        EXPECT_EQ(Run.Chosen, Run.Root->Children[0].get());
        EXPECT_EQ(Run.Root->State.Parts[0].NextAction, 1);
        ASSERT_FALSE(Run.BestPath.empty());
        EXPECT_TRUE(SamePlane(Run.BestPath.back(), Shuffled[0]));
        EXPECT_LE(Run.BestPath.size(), static_cast<size_t>(Depth));
    }
}

TEST(MctsSearch, EveryCandidateIsExpandedInShuffledOrderBeforeExploring)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeUPrism());
    const SolverParams Base = SearchParams(1, 2, 3);
    std::vector<CutPlane> Shuffled;
    ReseedThreadRandom(Base.Seed);
    BuildAxisCandidatePlanes(Mesh, Base.PlanesPerAxis, Shuffled, true);
    const int32_t N = static_cast<int32_t>(Shuffled.size());
    ASSERT_GE(N, 4);

    for (int32_t Iterations : {N - 1, N, N + 5}) {
        SolverParams Params = Base;
        Params.SearchIterations = Iterations;
        SearchRun Run;
        RunSearch(Mesh, Params, Run);
        const size_t Expanded = static_cast<size_t>(std::min(Iterations, N));
        ASSERT_EQ(Run.Root->Children.size(), Expanded);
        size_t Grandchildren = 0;
        for (size_t I = 0; I < Expanded; ++I) {
            EXPECT_TRUE(SamePlane(Run.Root->Children[I]->State.Plane, Shuffled[I]));
            Grandchildren += Run.Root->Children[I]->Children.size();
        }
        // Only once every child exists does the descent go deeper.
        EXPECT_EQ(Grandchildren, static_cast<size_t>(Iterations > N ? Iterations - N : 0));
        EXPECT_EQ(Run.Root->Visits, Iterations);
    }
}

TEST(MctsSearch, WithDepthOneAChildCostsTheLargerConcavityOfItsHalves)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeLPrism());
    const SolverParams Params = SearchParams(40, 1, 4);
    SearchRun Run;
    RunSearch(Mesh, Params, Run);
    ASSERT_NE(Run.Chosen, nullptr);
    ASSERT_FALSE(Run.Root->Children.empty());
    double Lowest = DBL_MAX;
    for (const auto& Child : Run.Root->Children) {
        WorkMesh P;
        WorkMesh N;
        ASSERT_TRUE(ClipByPlane(Mesh, P, N, Child->State.Plane));
        const double L = QuickConcavity(P, Params.VolumeWeight);
        const double M = QuickConcavity(N, Params.VolumeWeight);
        EXPECT_EQ(Child->BestCost, std::max(L, M));
        EXPECT_EQ(Child->State.Depth, 1);
        EXPECT_TRUE(Child->Children.empty());
        Lowest = std::min(Lowest, Child->BestCost);
    }
    EXPECT_EQ(Run.Chosen->BestCost, Lowest);
    // Lowest cost, the earliest expanded on ties.
    for (const auto& Child : Run.Root->Children) {
        if (Child.get() == Run.Chosen) {
            break;
        }
        EXPECT_GT(Child->BestCost, Lowest);
    }
    ASSERT_EQ(Run.BestPath.size(), 1u);
}

TEST(MctsRollout, CutsGreedilyDownToTheDepth)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeUPrism());
    const SolverParams Params = SearchParams(1, 3, 4);
    ReseedThreadRandom(Params.Seed);
    SearchNode Root(Params, MakeRootState(Params, Mesh), nullptr);
    SearchNode* Child = ExpandNode(Root);
    ASSERT_EQ(Child->State.Depth, 1);
    ASSERT_EQ(Child->State.Parts.size(), 2u);
    std::vector<CutPlane> Planes;
    const double Cost = MctsRollout(*Child, Params, Planes);
    EXPECT_LE(Planes.size(), 2u);
    EXPECT_GE(Cost, Child->State.AccumulatedCost / 3.0);
    EXPECT_LT(Cost, DBL_MAX);
    // The rollout works on a copy: the node keeps its state.
    EXPECT_EQ(Child->State.Parts.size(), 2u);
    EXPECT_EQ(Child->State.Depth, 1);
    // Rollout planes are mid-box planes of one axis each.
    for (const CutPlane& P : Planes) {
        EXPECT_EQ(P.a + P.b + P.c, 1.0);
    }
}

namespace {

// What BestCutAmong must choose, worked out the long way: every plane's halves and both their quick-hull
// concavities, the first strictly lowest larger concavity winning.
struct ChosenCut {
    bool bFound = false;
    size_t Plane = 0;
    double Cost = DBL_MAX;
    double Concavities[2] = {0.0, 0.0};
    WorkMesh Positive;
    WorkMesh Negative;
};

ChosenCut EveryPlanePriced(const WorkMesh& Mesh, const SolverParams& Params, const std::vector<CutPlane>& Planes)
{
    ChosenCut Out;
    for (size_t I = 0; I < Planes.size(); ++I) {
        WorkMesh Positive;
        WorkMesh Negative;
        if (!ClipByPlane(Mesh, Positive, Negative, Planes[I]) || Positive.Points.empty() || Negative.Points.empty()) {
            continue;
        }
        const double P = QuickConcavity(Positive, Params.VolumeWeight);
        const double N = QuickConcavity(Negative, Params.VolumeWeight);
        const double Cost = std::max(P, N);
        if (Cost < Out.Cost) {
            Out = ChosenCut{true, I, Cost, {P, N}, std::move(Positive), std::move(Negative)};
        }
    }
    return Out;
}

// BestCutAmong with its halves and concavities asked for, against the choice of pricing every half; the
// plane and cost it chose go to OutPlane and OutCost.
void ExpectChosen(const WorkMesh& Mesh, const SolverParams& Params, const std::vector<CutPlane>& Planes,
                  const ChosenCut& Expected, const char* How, CutPlane& Plane, double& Cost)
{
    double Concavities[2] = {0.0, 0.0};
    WorkMesh Positive;
    WorkMesh Negative;
    const bool bFound = BestCutAmong(Mesh, Params, Planes, Plane, Cost, &Positive, &Negative, Concavities);
    ASSERT_EQ(bFound, Expected.bFound) << How;
    if (!bFound) {
        return;
    }
    EXPECT_TRUE(SamePlane(Plane, Planes[Expected.Plane])) << How;
    EXPECT_EQ(Cost, Expected.Cost) << How;
    EXPECT_EQ(Concavities[0], Expected.Concavities[0]) << How;
    EXPECT_EQ(Concavities[1], Expected.Concavities[1]) << How;
    EXPECT_TRUE(SameMesh(Positive, Expected.Positive)) << How;
    EXPECT_TRUE(SameMesh(Negative, Expected.Negative)) << How;
}

} // namespace

// In turn a plane is given up once one of its halves is as concave as the best plane so far; side by side
// every plane is priced. Either way the choice, its cost, its halves and their concavities are those of
// pricing every half, on small parts and on ones large enough to go side by side, with few and many planes
// (where later planes are given up most).
TEST(BestCutAmong, GivesThePlaneThatPricingEveryHalfChooses)
{
    const SolverParams Params = SearchParams(1, 3, 1);
    const WorkMesh Meshes[] = {ToNormalizedWorkMesh(MakeUPrism()), ToNormalizedWorkMesh(MakeTorus(1.0, 0.35, 24, 12)),
                               ToNormalizedWorkMesh(MakeTorus(1.0, 0.35, 48, 24)),
                               ToNormalizedWorkMesh(MakeTorusKnot(2, 3, 0.35, 100, 12))};
    ASSERT_GE(Meshes[2].Triangles.size(), 2000u);
    hs_test::TestThreadPool Pool(hs_test::ThreadPoolOptions{.Threads = 4});
    const hs_cleave_parallel_options Options = Pool.Options(4);
    for (const WorkMesh& Mesh : Meshes) {
        for (const int32_t PerAxis : {1, 5}) {
            std::vector<CutPlane> Planes;
            BuildAxisCandidatePlanes(Mesh, PerAxis, Planes, false);
            ASSERT_FALSE(Planes.empty());
            const ChosenCut Expected = EveryPlanePriced(Mesh, Params, Planes);
            ASSERT_TRUE(Expected.bFound);
            for (const bool bSideBySide : {false, true}) {
                CallbackContext Context;
                Context.ParallelOptions = &Options;
                Context.Concurrency = 4;
                std::unique_ptr<CallbackContextScope> Scope;
                if (bSideBySide) {
                    Scope = std::make_unique<CallbackContextScope>(&Context);
                }
                CutPlane Plane;
                double Cost = 0.0;
                ExpectChosen(Mesh, Params, Planes, Expected, bSideBySide ? "side by side" : "in turn", Plane, Cost);
                // Without halves or concavities asked for, the same plane and cost.
                CutPlane PlaneOnly;
                double CostOnly = 0.0;
                ASSERT_TRUE(BestCutAmong(Mesh, Params, Planes, PlaneOnly, CostOnly));
                EXPECT_TRUE(SamePlane(PlaneOnly, Plane));
                EXPECT_EQ(CostOnly, Cost);
            }
        }
    }
}

// In turn the axis plane across the longest side is priced first, yet a tie still goes to the earlier
// plane: the same cut written as 2x + 2d = 0 (not an axis plane, so never priced first) cuts the very
// same halves as x + d = 0, and whichever of the two comes first must be chosen.
TEST(BestCutAmong, ATieGoesToTheEarlierPlane)
{
    const SolverParams Params = SearchParams(1, 3, 1);
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeTorus(1.0, 0.35, 24, 12));
    std::vector<CutPlane> Mid;
    BuildAxisCandidatePlanes(Mesh, 1, Mid, false);
    ASSERT_EQ(Mid.size(), 3u);
    CutPlane Doubled = Mid[0];
    Doubled.a *= 2.0;
    Doubled.d *= 2.0;
    const ChosenCut Alone = EveryPlanePriced(Mesh, Params, {Mid[0]});
    ASSERT_TRUE(Alone.bFound);
    ASSERT_EQ(EveryPlanePriced(Mesh, Params, {Doubled}).Cost, Alone.Cost) << "the two must tie";
    for (const bool bDoubledFirst : {true, false}) {
        const std::vector<CutPlane> Planes =
            bDoubledFirst ? std::vector<CutPlane>{Doubled, Mid[0]} : std::vector<CutPlane>{Mid[0], Doubled};
        const ChosenCut Expected = EveryPlanePriced(Mesh, Params, Planes);
        ASSERT_TRUE(Expected.bFound);
        ASSERT_EQ(Expected.Plane, 0u);
        CutPlane Plane;
        double Cost = 0.0;
        ExpectChosen(Mesh, Params, Planes, Expected, bDoubledFirst ? "doubled first" : "doubled last", Plane, Cost);
    }
}

TEST(MctsSearch, SameTreePathAndPlaneOnAnyThread)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeUPrism());
    const SolverParams Params = SearchParams(30, 3, 8);
    SearchRun Here;
    SearchRun First;
    SearchRun Second;
    // Disturb this thread's generator first: the search must depend on the seed only.
    for (int I = 0; I < 5; ++I) {
        NextRandom();
    }
    RunSearch(Mesh, Params, Here);
    std::thread A([&] { RunSearch(Mesh, Params, First); });
    std::thread B([&] {
        NextRandom();
        RunSearch(Mesh, Params, Second);
    });
    A.join();
    B.join();
    ASSERT_NE(Here.Chosen, nullptr);
    for (const SearchRun* Other : {&First, &Second}) {
        ASSERT_NE(Other->Chosen, nullptr);
        EXPECT_TRUE(SameTree(*Here.Root, *Other->Root));
        EXPECT_TRUE(SamePath(Here.BestPath, Other->BestPath));
        EXPECT_TRUE(SamePlane(Here.Refined, Other->Refined));
    }
}

// With other threads at hand the search works expansions, cuts, hulls and the refinement's rounds out
// ahead, side by side: the tree, the path, the refined plane and the generator's next draw must be those
// of the search in turn. The torus is large enough for every side-by-side step, and the iterations go
// past the root's planes so that later expansions are guessed too.
TEST(MctsSearch, SideBySideGivesTheSearchInTurn)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeTorus(1.0, 0.35, 48, 24));
    ASSERT_GE(Mesh.Triangles.size(), 2000u);
    for (const SolverParams& Params : {SearchParams(50, 3, 6), SearchParams(12, 2, 6), SearchParams(40, 1, 4)}) {
        SearchRun InTurn;
        RunSearch(Mesh, Params, InTurn);
        const uint32_t NextInTurn = NextRandom();
        ASSERT_NE(InTurn.Chosen, nullptr);
        for (const hs_test::ThreadPoolOptions& Pooled :
             {hs_test::ThreadPoolOptions{.Threads = 8}, hs_test::ThreadPoolOptions{.Threads = 3, .bCallerHelps = true}}) {
            hs_test::TestThreadPool Pool(Pooled);
            const hs_cleave_parallel_options Options = Pool.Options(Pooled.Threads);
            CallbackContext Context;
            Context.ParallelOptions = &Options;
            Context.Concurrency = Pooled.Threads;
            CallbackContextScope Scope(&Context);
            SearchRun SideBySide;
            RunSearch(Mesh, Params, SideBySide);
            ASSERT_NE(SideBySide.Chosen, nullptr);
            EXPECT_TRUE(SameTree(*InTurn.Root, *SideBySide.Root)) << Params.SearchIterations << " iterations";
            EXPECT_TRUE(SamePath(InTurn.BestPath, SideBySide.BestPath));
            EXPECT_TRUE(SamePlane(InTurn.Refined, SideBySide.Refined));
            EXPECT_EQ(NextRandom(), NextInTurn);
            EXPECT_GT(Pool.Calls(), 0);
        }
    }
}

// Searches run as the jobs of a crew guess ahead for as many members as are idle at each moment, which
// follows the timing: each job's tree, path, refined plane and next draw must still be the search's in
// turn. Three jobs on eight members leave some idle from the start, and more once the short ones end.
TEST(MctsSearch, SearchesAsCrewJobsGiveTheSearchInTurn)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeTorus(1.0, 0.35, 48, 24));
    const SolverParams Settings[] = {SearchParams(50, 3, 6), SearchParams(12, 2, 6), SearchParams(40, 1, 4)};
    struct Result {
        SearchRun Run;
        uint32_t Next = 0;
    };
    Result InTurn[3];
    for (int I = 0; I < 3; ++I) {
        RunSearch(Mesh, Settings[I], InTurn[I].Run);
        InTurn[I].Next = NextRandom();
        ASSERT_NE(InTurn[I].Run.Chosen, nullptr);
    }
    struct Searches final : CrewJobs {
        const WorkMesh* Mesh = nullptr;
        const SolverParams* Settings = nullptr;
        Result Results[3];
        int64_t Left = 3;
        int Failures = 0;
        int64_t Take() override { return Left > 0 ? --Left : -1; }
        void Run(int64_t Job) override
        {
            RunSearch(*Mesh, Settings[Job], Results[Job].Run);
            Results[Job].Next = NextRandom();
        }
        void Finished(int64_t, std::exception_ptr Failure) override { Failures += Failure ? 1 : 0; }
    };
    for (const hs_test::ThreadPoolOptions& Pooled :
         {hs_test::ThreadPoolOptions{.Threads = 8}, hs_test::ThreadPoolOptions{.Threads = 3, .bCallerHelps = true}}) {
        hs_test::TestThreadPool Pool(Pooled);
        const hs_cleave_parallel_options Options = Pool.Options(8);
        CallbackContext Context;
        Context.ParallelOptions = &Options;
        Context.Concurrency = 8;
        CallbackContextScope Scope(&Context);
        Searches Jobs;
        Jobs.Mesh = &Mesh;
        Jobs.Settings = Settings;
        RunCrew(Jobs);
        EXPECT_EQ(Jobs.Failures, 0);
        for (int I = 0; I < 3; ++I) {
            SCOPED_TRACE(I);
            ASSERT_NE(Jobs.Results[I].Run.Chosen, nullptr);
            EXPECT_TRUE(SameTree(*InTurn[I].Run.Root, *Jobs.Results[I].Run.Root));
            EXPECT_TRUE(SamePath(InTurn[I].Run.BestPath, Jobs.Results[I].Run.BestPath));
            EXPECT_TRUE(SamePlane(InTurn[I].Run.Refined, Jobs.Results[I].Run.Refined));
            EXPECT_EQ(Jobs.Results[I].Next, InTurn[I].Next);
        }
    }
}

TEST(RefineCutPlane, StaysWithinOneStepAndInsideTheBox)
{
    struct Case {
        TestMesh Mesh;
        int32_t Depth;
        int32_t PlanesPerAxis;
    };
    const Case Cases[] = {{MakeLPrism(), 3, 20}, {MakeUPrism(), 2, 10}, {MakeUPrism(), 1, 5}};
    for (const Case& C : Cases) {
        const WorkMesh Mesh = ToNormalizedWorkMesh(C.Mesh);
        const SolverParams Params = SearchParams(25, C.Depth, C.PlanesPerAxis);
        SearchRun Run;
        RunSearch(Mesh, Params, Run);
        ASSERT_NE(Run.Chosen, nullptr);
        const CutPlane& Chosen = Run.Chosenplane;
        const CutPlane& Refined = Run.Refined;
        const int Axis = Chosen.a == 1.0 ? 0 : (Chosen.b == 1.0 ? 1 : 2);
        EXPECT_EQ(Refined.a, Chosen.a);
        EXPECT_EQ(Refined.b, Chosen.b);
        EXPECT_EQ(Refined.c, Chosen.c);
        const double Lo = Mesh.Box.Min(Axis);
        const double Hi = Mesh.Box.Max(Axis);
        const double Step = std::max((Hi - Lo) / (C.PlanesPerAxis + 1.0), 0.01);
        EXPECT_LE(std::fabs(Refined.d - Chosen.d), Step + 1e-12);
        EXPECT_GE(-Refined.d, Lo + 0.01 - 1e-12);
        EXPECT_LE(-Refined.d, Hi - 0.01 + 1e-12);
        if (!SamePlane(Refined, Chosen)) {
            double Cost = DBL_MAX;
            ASSERT_TRUE(EvaluateCutCost(Mesh, Params, Refined, Run.BestPath, Cost));
            EXPECT_LT(Cost, Run.Chosen->BestCost);
        }
    }
}

TEST(RefineCutPlane, AnIntervalWithinTheToleranceTriesTheChosenPosition)
{
    // The ternary search does not run at all; the only trial is the chosen position itself, so the
    // plane keeps its position whether or not the trial is taken.
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeLPrism());
    const SolverParams Params = SearchParams(10, 3, 20);
    const CutPlane Chosen = AxisPlane(0, 0.05);
    for (double Given : {DBL_MAX, 1.0, 0.0}) {
        CutPlane Plane = Chosen;
        RefineCutPlane(Mesh, Params, Plane, {Chosen}, Given, 10.0);
        EXPECT_TRUE(SamePlane(Plane, Chosen));
    }
}

TEST(EvaluateCutCost, ReplaysTheBestPathWithItsFirstCutReplaced)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeUPrism());
    const SolverParams Params = SearchParams(1, 3, 20);
    const CutPlane First = AxisPlane(0, -0.3);
    WorkMesh P;
    WorkMesh N;
    ASSERT_TRUE(ClipByPlane(Mesh, P, N, First));
    const double L = QuickConcavity(P, Params.VolumeWeight);
    const double M = QuickConcavity(N, Params.VolumeWeight);

    // One plane: the larger concavity; an empty path is priced the same way rather than divided by 0.
    double Cost = -1.0;
    ASSERT_TRUE(EvaluateCutCost(Mesh, Params, First, {AxisPlane(1, 0.9)}, Cost));
    EXPECT_EQ(Cost, std::max(L, M));
    ASSERT_TRUE(EvaluateCutCost(Mesh, Params, First, {}, Cost));
    EXPECT_EQ(Cost, std::max(L, M));
    EXPECT_TRUE(std::isfinite(Cost));

    // Two planes, deepest first: the second cut applies to the worse half.
    const CutPlane Second = AxisPlane(0, 0.3);
    ASSERT_TRUE(EvaluateCutCost(Mesh, Params, First, {Second, AxisPlane(2, 0.0)}, Cost));
    const WorkMesh& Worse = L <= M ? N : P;
    const WorkMesh& Other = L <= M ? P : N;
    WorkMesh A;
    WorkMesh B;
    ASSERT_TRUE(ClipByPlane(Worse, A, B, Second));
    const double Rest[3] = {L <= M ? L : M, QuickConcavity(A, Params.VolumeWeight), QuickConcavity(B, Params.VolumeWeight)};
    (void)Other;
    double Largest = Rest[0];
    for (double R : Rest) {
        Largest = std::max(Largest, R);
    }
    EXPECT_DOUBLE_EQ(Cost, (std::max(L, M) + Largest) / 2.0);
}

TEST(MctsSearch, CancellationPassesThroughAndTheTreeIsReleased)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeUPrism());
    const SolverParams Params = SearchParams(200, 3, 10);
    CallbackRecorder Recorder;
    Recorder.StopAtCall = 4;
    ScopedRunContext Context(&Recorder.Callbacks);
    SearchRun Run;
    EXPECT_THROW(RunSearch(Mesh, Params, Run), Cancelled);
    ASSERT_NE(Run.Root, nullptr);
    EXPECT_LT(Run.Root->Visits, 200);
    FreeSearchNode(Run.Root);
}

namespace {

// Every part of the tree by its name in the search's memo.
void CollectNamedParts(const SearchNode& Node, std::multimap<uint64_t, const SearchPart*>& Out)
{
    for (const SearchPart& Part : Node.State.Parts) {
        Out.emplace(Part.Id, &Part);
    }
    for (const std::unique_ptr<SearchNode>& Child : Node.Children) {
        CollectNamedParts(*Child, Out);
    }
}

} // namespace

// The search remembers what it worked out of a part under the part's name (where it was cut from), as
// the same part turns up in many states. Parts of one name must be the very same mesh, and a search
// that remembers nothing (its root without a memo) must give the same tree, path, refined plane and
// next draw.
TEST(MctsSearch, ThePartsItRemembersAreTheSameMeshAndChangeNothing)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeTorus(1.0, 0.35, 24, 12));
    for (const SolverParams& Params : {SearchParams(120, 3, 2), SearchParams(200, 4, 3), SearchParams(60, 3, 6)}) {
        SearchRun Remembering;
        RunSearch(Mesh, Params, Remembering);
        const uint32_t NextRemembering = NextRandom();
        ASSERT_NE(Remembering.Chosen, nullptr);

        std::multimap<uint64_t, const SearchPart*> Named;
        CollectNamedParts(*Remembering.Root, Named);
        size_t Repeats = 0;
        for (auto It = Named.begin(); It != Named.end(); ++It) {
            EXPECT_NE(It->second->Memo, nullptr);
            const auto First = Named.find(It->first);
            if (First != It) {
                ++Repeats;
                EXPECT_TRUE(SameMesh(First->second->Mesh, It->second->Mesh)) << "part " << It->first;
            }
        }
        EXPECT_GT(Repeats, 0u) << Named.size() << " parts"; // parts carried into several states share their name

        SearchRun Forgetting;
        ReseedThreadRandom(Params.Seed);
        SearchState Root = MakeRootState(Params, Mesh);
        Root.Parts[0].Memo = nullptr;
        Forgetting.Root = std::make_unique<SearchNode>(Params, std::move(Root), nullptr);
        Forgetting.Chosen = MctsSearch(Params, *Forgetting.Root, Forgetting.BestPath);
        ASSERT_NE(Forgetting.Chosen, nullptr);
        Forgetting.Refined = Forgetting.Chosen->State.Plane;
        RefineCutPlane(Mesh, Params, Forgetting.Refined, Forgetting.BestPath, Forgetting.Chosen->BestCost, 1e-4);
        EXPECT_EQ(NextRandom(), NextRemembering);
        EXPECT_TRUE(SameTree(*Remembering.Root, *Forgetting.Root));
        EXPECT_TRUE(SamePath(Remembering.BestPath, Forgetting.BestPath));
        EXPECT_TRUE(SamePlane(Remembering.Refined, Forgetting.Refined));
    }
}
