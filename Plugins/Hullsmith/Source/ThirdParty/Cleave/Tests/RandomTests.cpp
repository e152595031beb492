/*
 * Pins down the candidate cutting planes built from a mesh's box and the random generator that
 * shuffles them. The generator's state belongs to the calling thread and outlasts a single test,
 * so a test that depends on the sequence reseeds first or starts a new thread. Planes come out
 * grouped by axis, x then y then z, until a shuffle reorders them.
 */
#include "Random.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <thread>

using namespace hs_cleave;

namespace {

WorkMesh BoxMesh(double X0, double X1, double Y0, double Y1, double Z0, double Z1)
{
    WorkMesh M;
    M.Box = Box6{{X0, X1, Y0, Y1, Z0, Z1}};
    return M;
}

} // namespace

TEST(CandidatePlanes, OnePlanePerAxisThroughTheMiddleOfTheUnitBox)
{
    std::vector<CutPlane> Planes;
    BuildAxisCandidatePlanes(BoxMesh(-1, 1, -1, 1, -1, 1), 1, Planes, false);
    ASSERT_EQ(Planes.size(), 3u);
    for (int Axis = 0; Axis < 3; ++Axis) {
        EXPECT_EQ(Planes[Axis].a, Axis == 0 ? 1.0 : 0.0);
        EXPECT_EQ(Planes[Axis].b, Axis == 1 ? 1.0 : 0.0);
        EXPECT_EQ(Planes[Axis].c, Axis == 2 ? 1.0 : 0.0);
        EXPECT_EQ(Planes[Axis].d, 0.0);
        EXPECT_EQ(Planes[Axis].flag, 0);
    }
}

TEST(CandidatePlanes, CountsSpacingAndMargins)
{
    std::vector<CutPlane> Planes;
    // Side 2 with 20 per axis: 20 planes 2/21 apart; a side of 0.02 gets none.
    BuildAxisCandidatePlanes(BoxMesh(-1, 1, 0, 0.02, -1, 1), 20, Planes, false);
    ASSERT_EQ(Planes.size(), 40u);
    // Twenty planes split the side into 21 equal gaps, so they run from about -0.905 to 0.905 and
    // none lies on a face. With y skipped, the z planes start at index 20.
    const double Step = 2.0 / 21.0;
    for (int I = 0; I < 20; ++I) {
        EXPECT_EQ(Planes[I].a, 1.0);
        EXPECT_NEAR(-Planes[I].d, -1.0 + Step * (I + 1), 1e-12);
        EXPECT_EQ(Planes[20 + I].c, 1.0);
    }
    // An empty box (as built from no points) has no candidate at all.
    Planes.clear();
    BuildAxisCandidatePlanes(WorkMesh{}, 20, Planes, true);
    EXPECT_TRUE(Planes.empty());
}

TEST(ThreadRandomTest, MatchesTheStandardGeneratorAndReseedsPerThread)
{
    std::mt19937 Reference;
    // A new thread is needed because earlier tests may already have advanced this thread's
    // generator. Joining at once keeps the captured Reference alive.
    std::thread([&] {
        // A thread's first use is the standard default seed.
        for (int I = 0; I < 5; ++I) {
            EXPECT_EQ(NextRandom(), Reference());
        }
        ReseedThreadRandom(-7);
        // The negative seed wraps modulo 2^32, so -7 seeds as 4294967289.
        std::mt19937 Seeded(static_cast<uint32_t>(-7));
        for (int I = 0; I < 5; ++I) {
            EXPECT_EQ(NextRandom(), Seeded());
        }
    }).join();
}

TEST(ThreadRandomTest, ShuffleIsRepeatableAfterAReseedAndDrawsAreBounded)
{
    std::vector<CutPlane> First, Second;
    ReseedThreadRandom(1234);
    BuildAxisCandidatePlanes(BoxMesh(-1, 1, -1, 1, -1, 1), 20, First, true);
    ReseedThreadRandom(1234);
    BuildAxisCandidatePlanes(BoxMesh(-1, 1, -1, 1, -1, 1), 20, Second, true);
    ASSERT_EQ(First.size(), 60u);
    bool bMoved = false;
    for (size_t I = 0; I < First.size(); ++I) {
        EXPECT_EQ(First[I].d, Second[I].d);
        EXPECT_EQ(First[I].a, Second[I].a);
        // Unshuffled, the first 20 planes have a = 1 and the other 40 have a = 0; one mismatch
        // proves the order changed.
        bMoved = bMoved || First[I].a != (I < 20 ? 1.0 : 0.0);
    }
    EXPECT_TRUE(bMoved);

    for (uint64_t Count : {2ull, 3ull, 7ull, 4294967296ull}) {
        for (int I = 0; I < 100; ++I) {
            EXPECT_LT(UnbiasedDraw(Count), Count);
        }
    }
    // Accepted counts run from 2 to 2^32 inclusive; these two calls sit just outside each end.
    EXPECT_THROW(UnbiasedDraw(1), std::logic_error);
    EXPECT_THROW(UnbiasedDraw(4294967297ull), std::logic_error);
}

// Work done on another thread leaves its shuffles undone; skipping their draws must leave the generator
// exactly where shuffling would, whatever the count (the rejection draws included).
TEST(ThreadRandomTest, SkippedShuffleDrawsLeaveTheGeneratorWhereTheShuffleWould)
{
    for (size_t Count : {0u, 1u, 2u, 3u, 17u, 60u, 1536u}) {
        std::vector<CutPlane> Planes(Count);
        for (size_t I = 0; I < Count; ++I) {
            Planes[I] = AxisCandidatePlane(static_cast<int>(I % 3), static_cast<double>(I));
        }
        ReseedThreadRandom(7);
        ShuffleCandidatePlanes(Planes);
        // The next output stands in for the generator's position, which a differing number of
        // draws would shift.
        const uint32_t AfterShuffle = NextRandom();
        ReseedThreadRandom(7);
        SkipShuffleDraws(Count);
        EXPECT_EQ(NextRandom(), AfterShuffle) << Count << " planes";
    }
    // The shuffle on its own is the one the candidate builder applies.
    WorkMesh Box;
    Box.Box = Box6{{-1.0, 1.0, -1.0, 1.0, -1.0, 1.0}};
    std::vector<CutPlane> Built;
    ReseedThreadRandom(3);
    BuildAxisCandidatePlanes(Box, 5, Built, true);
    std::vector<CutPlane> Shuffled;
    BuildAxisCandidatePlanes(Box, 5, Shuffled, false);
    // Reseeding after the unshuffled build puts the generator where the first build began, so the
    // orders agree only if building draws nothing before its shuffle.
    ReseedThreadRandom(3);
    ShuffleCandidatePlanes(Shuffled);
    ASSERT_EQ(Built.size(), Shuffled.size());
    for (size_t I = 0; I < Built.size(); ++I) {
        EXPECT_EQ(Built[I].d, Shuffled[I].d);
        EXPECT_EQ(Built[I].a, Shuffled[I].a);
    }
}
