/*
 * Runs the decomposition driver directly on normalised working meshes, below the library's
 * plain-function interface. ProcessPart fills a slot that either accepts a part with its hull or
 * holds two halves, and ComputeDecomposition repeats this until it has the final hulls. Serial
 * results serve as the reference for runs on several kinds of pool. A ScopedRunContext supplies
 * callbacks and pool through the calling thread's active context, so it has to be alive during the
 * call.
 */
#include "DecompositionFixtures.h"

#include "Concavity.h"
#include "Context.h"
#include "Driver.h"
#include "Hull.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace hs_cleave;
using namespace hs_test;

namespace {

// The fixed seed lets separate runs on the same mesh be compared exactly; the small search
// settings are shared by the tests, some of which tighten them.
SolverParams DriverParams()
{
    SolverParams P;
    P.Threshold = 0.05;
    P.MaxHulls = 64;
    P.SampleResolution = 500;
    P.PlanesPerAxis = 8;
    P.SearchIterations = 20;
    P.SearchDepth = 2;
    P.Seed = 1234;
    return P;
}

// Compares index by index with exact coordinates, so the same pieces in another order count as
// different.
bool SamePieces(const std::vector<WorkMesh>& A, const std::vector<WorkMesh>& B)
{
    if (A.size() != B.size()) {
        return false;
    }
    for (size_t I = 0; I < A.size(); ++I) {
        if (!SameMesh(A[I], B[I])) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(ComputeDecomposition, AConvexComponentIsAcceptedAtOnce)
{
    for (const TestMesh& Convex : {MakeTetrahedron(), MakeBox(0, 0, 0, 4, 2, 1)}) {
        const WorkMesh Mesh = ToNormalizedWorkMesh(Convex);
        CallbackRecorder Recorder;
        ScopedRunContext Context(&Recorder.Callbacks);
        const std::vector<WorkMesh> Pieces = ComputeDecomposition(Mesh, DriverParams());
        ASSERT_EQ(Pieces.size(), 1u);
        WorkMesh Hull;
        ComputeHull(Mesh, Hull, "ch", true);
        EXPECT_TRUE(SameMesh(Pieces[0], Hull));
        // Exactly three reports mean a single pass of the loop; each further pass would add one
        // between 0.45 and 0.8.
        ASSERT_EQ(Recorder.Progress.size(), 3u);
        EXPECT_DOUBLE_EQ(Recorder.Progress[0].first, 0.15);
        EXPECT_EQ(Recorder.Progress[0].second, "Decomposing mesh");
        EXPECT_DOUBLE_EQ(Recorder.Progress[1].first, 0.45);
        EXPECT_EQ(Recorder.Progress[1].second, "Decomposing mesh");
        EXPECT_DOUBLE_EQ(Recorder.Progress[2].first, 0.8);
        EXPECT_EQ(Recorder.Progress[2].second, "Merging convex pieces");
        EXPECT_TRUE(Recorder.Messages.empty());
    }
}

TEST(ProcessPart, AnLShapedSolidIsCutIntoTwoHalves)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeLPrism());
    const SolverParams Params = DriverParams();
    WorkMesh Hull;
    ComputeHull(Mesh, Hull, "ch", true);
    // At or below the threshold the part would be accepted whole, and the cut checked below would
    // never be tried.
    ASSERT_GT(VolumeConcavity(Mesh, Hull, Params.VolumeWeight), Params.Threshold);

    PartSlot Slot;
    ProcessPart(Mesh, Params, Slot);
    EXPECT_FALSE(Slot.bAccepted);
    ASSERT_TRUE(Slot.bPositive);
    ASSERT_TRUE(Slot.bNegative);
    EXPECT_FALSE(Slot.Positive.Triangles.empty());
    EXPECT_FALSE(Slot.Negative.Triangles.empty());
    // The halves make up the solid.
    EXPECT_NEAR(EnclosedVolume(Slot.Positive) + EnclosedVolume(Slot.Negative), EnclosedVolume(Mesh), 1e-9);
}

TEST(ComputeDecomposition, AnLShapedSolidIsCutAtLeastOnce)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeLPrism());
    CallbackRecorder Recorder;
    ScopedRunContext Context(&Recorder.Callbacks);
    const std::vector<WorkMesh> Pieces = ComputeDecomposition(Mesh, DriverParams());
    EXPECT_GE(Pieces.size(), 2u);
    // More than one iteration ran: progress after the first iteration (0.45) and after the second (0.55).
    ASSERT_GE(Recorder.Progress.size(), 4u);
    EXPECT_DOUBLE_EQ(Recorder.Progress[1].first, 0.45);
    EXPECT_DOUBLE_EQ(Recorder.Progress[2].first, 0.55);
    for (size_t I = 1; I < Recorder.Progress.size(); ++I) {
        EXPECT_GE(Recorder.Progress[I].first, Recorder.Progress[I - 1].first);
    }
    EXPECT_EQ(Recorder.Progress.back().second, "Merging convex pieces");
    EXPECT_DOUBLE_EQ(Recorder.Progress.back().first, 0.8);
    double Volume = 0.0;
    double Snap = 0.0;
    for (const WorkMesh& Piece : Pieces) {
        Volume += EnclosedVolume(Piece);
        double Side = 0.0;
        for (int Axis = 0; Axis < 3; ++Axis) {
            double Lo = DBL_MAX;
            double Hi = -DBL_MAX;
            for (const Vec3& P : Piece.Points) {
                Lo = std::min(Lo, P[Axis]);
                Hi = std::max(Hi, P[Axis]);
            }
            // Longest side of the piece, which sets the grid step. A piece with surface 24 and
            // side 2 allows a loss of 24 * 2 / 10216, about 0.0047.
            Side = std::max(Side, Hi - Lo);
        }
        // The exact hull works on a grid of 10216 steps across the part's box, snapping toward its centre.
        Snap += SurfaceArea(Piece) * Side / 10216.0;
    }
    // Hulls of the parts cover the solid (up to the hull's grid) and add little to it.
    EXPECT_GE(Volume, EnclosedVolume(Mesh) - Snap);
    EXPECT_LE(Volume, EnclosedVolume(Mesh) * 1.1);
}

TEST(ProcessPart, APartTheSearchCannotCutIsAccepted)
{
    // Too small for any candidate plane, yet too concave for a tiny threshold.
    WorkMesh Tiny = ToWorkMesh(MakeLPrism());
    for (Vec3& P : Tiny.Points) {
        P = P * 0.0149;
    }
    // The box is stored apart from the points, as a minimum and maximum per axis, so it needs the
    // same factor to keep enclosing them.
    for (int I = 0; I < 6; ++I) {
        Tiny.Box[I] *= 0.0149;
    }
    SolverParams Params = DriverParams();
    Params.Threshold = 1e-4;
    WorkMesh Hull;
    ComputeHull(Tiny, Hull, "ch", true);
    // Shows that the acceptance below comes from the failed search and not from a part that
    // already met the threshold.
    ASSERT_GT(VolumeConcavity(Tiny, Hull, Params.VolumeWeight), Params.Threshold);

    PartSlot Slot;
    ProcessPart(Tiny, Params, Slot);
    EXPECT_TRUE(Slot.bAccepted);
    EXPECT_FALSE(Slot.bPositive);
    EXPECT_FALSE(Slot.bNegative);
    EXPECT_TRUE(SameMesh(Slot.Hull, Hull));

    // The whole driver must also end with that hull instead of trying the uncuttable part again.
    const std::vector<WorkMesh> Pieces = ComputeDecomposition(Tiny, Params);
    ASSERT_EQ(Pieces.size(), 1u);
    EXPECT_TRUE(SameMesh(Pieces[0], Hull));
}

TEST(ComputeDecomposition, PiecesDoNotDependOnTheThreads)
{
    const TestMesh Solids[] = {MakeLPrism(), MakeUPrism()};
    for (const TestMesh& Solid : Solids) {
        const WorkMesh Mesh = ToNormalizedWorkMesh(Solid);
        std::vector<WorkMesh> Serial;
        {
            // No callbacks and no pool: this serial run is the reference, and its context is gone
            // before a pooled one is installed.
            ScopedRunContext Context(nullptr);
            Serial = ComputeDecomposition(Mesh, DriverParams());
        }
        // With a single piece nothing was cut, and the comparisons would say little about parallel
        // work.
        ASSERT_GE(Serial.size(), 2u);
        for (PoolKind Kind : {PoolKind::Threads, PoolKind::ReverseCalling, PoolKind::OtherRounding}) {
            // For ReverseCalling the number changes only the concurrency announced to the library,
            // since that pool runs its items on the calling thread.
            for (int Threads : {2, 3, 8}) {
                TestPool Pool(Kind, Threads);
                ScopedRunContext Context(nullptr, &Pool);
                const std::vector<WorkMesh> Parallel = ComputeDecomposition(Mesh, DriverParams());
                EXPECT_TRUE(SamePieces(Serial, Parallel)) << static_cast<int>(Kind) << " / " << Threads;
                // Without this, a driver that ignored the pool and worked serially would pass the
                // comparison.
                EXPECT_GT(Pool.Calls.load(), 0);
            }
        }
    }
}

TEST(ComputeDecomposition, CancellationPassesThrough)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeUPrism());
    for (int After : {0, 1, 5, 40}) {
        CallbackRecorder Recorder;
        // StopAtCall counts from one, so After asks succeed and the next one stops: 0 cancels at
        // the first ask, 40 at the forty-first.
        Recorder.StopAtCall = After + 1;
        ScopedRunContext Context(&Recorder.Callbacks);
        EXPECT_THROW(ComputeDecomposition(Mesh, DriverParams()), Cancelled) << After;
    }
}

TEST(ComputeDecomposition, PiecesDoNotDependOnTheThreadsWhereThePartLimitStopsTheCutting)
{
    // Parts are worked out ahead of their level as if it may cut; at the limit it may not. The knot at a
    // tight threshold gives more parts than the limit of a small budget.
    const WorkMesh Mesh = ToNormalizedWorkMesh(MakeTorusKnot(2, 3, 0.35, 60, 8));
    SolverParams Params = DriverParams();
    Params.Threshold = 0.01;
    Params.MaxHulls = 4;
    Params.SearchIterations = 8;
    std::vector<WorkMesh> Serial;
    {
        ScopedRunContext Context(nullptr);
        Serial = ComputeDecomposition(Mesh, Params);
    }
    // Reaching exactly MaxHulls confirms that the limit came into play; fewer pieces would mean
    // the cutting ended for another reason.
    ASSERT_EQ(Serial.size(), 4u);
    for (int Threads : {3, 8}) {
        TestPool Pool(PoolKind::Threads, Threads);
        ScopedRunContext Context(nullptr, &Pool);
        EXPECT_TRUE(SamePieces(Serial, ComputeDecomposition(Mesh, Params))) << Threads;
    }
}
