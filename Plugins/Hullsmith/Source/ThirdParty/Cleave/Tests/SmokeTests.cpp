/*
 * Checks the generated fixture meshes by their signed volume, which exposes wrong sizes and
 * inward-facing triangles.
 */
#include "TestMeshes.h"

#include "Random.h"
#include "Context.h"

#include <gtest/gtest.h>

#include <random>

using namespace hs_test;

TEST(Fixtures, ClosedSolidsHaveTheirVolumes)
{
    EXPECT_NEAR(SignedVolume(MakeCube()), 1.0, 1e-12);
    EXPECT_NEAR(SignedVolume(MakeTetrahedron()), 1.0 / 6.0, 1e-12);
    EXPECT_NEAR(SignedVolume(MakeLPrism()), 3.0, 1e-12);
    EXPECT_NEAR(SignedVolume(MakeUPrism()), 4.5, 1e-12);
    // Flat facets miss the smooth formula's volume, so only the sign is tested.
    EXPECT_GT(SignedVolume(MakeTorus(1.0, 0.3, 16, 8)), 0.0);
    EXPECT_GT(SignedVolume(MakeSphere(1.0, 8, 12, 0.1)), 0.0);
    EXPECT_LT(SignedVolume(InsideOut(MakeCube())), 0.0);
}
