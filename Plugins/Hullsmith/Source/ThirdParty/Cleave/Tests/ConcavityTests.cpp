#include "Concavity.h"
#include "Context.h"
#include "KdTree.h"
#include "WorkMeshFixtures.h"
#include "TestThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace hs_cleave;

using hs_test::ToWorkMesh;

namespace {


WorkMesh Box(double X0, double Y0, double Z0, double X1, double Y1, double Z1)
{
    return ToWorkMesh(hs_test::MakeBox(X0, Y0, Z0, X1, Y1, Z1));
}

// One triangle of area 0.5 in the z = 0 plane.
WorkMesh UnitRightTriangle()
{
    WorkMesh M;
    M.Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    M.Triangles = {Triangle{{0, 1, 2}}};
    return M;
}

bool SameBits(double A, double B) { return std::memcmp(&A, &B, sizeof(double)) == 0; }

// The L prism and its convex hull, the pentagonal prism that closes the notch with one diagonal face.
WorkMesh LPrism() { return ToWorkMesh(hs_test::MakeLPrism()); }
WorkMesh LPrismHull() { return ToWorkMesh(hs_test::MakePrism({0, 0, 2, 0, 2, 1, 1, 2, 0, 2}, 0.0, 1.0)); }

struct CancelCounter {
    int Calls = 0;
    int StopAt = 1; // answer "stop" from this call on
};

int32_t CountingCancel(void* User)
{
    CancelCounter* Counter = static_cast<CancelCounter*>(User);
    ++Counter->Calls;
    return Counter->Calls >= Counter->StopAt ? 1 : 0;
}

// The sampled distance exactly as described, with a brute-force search for the ten nearest samples:
// the reference the k-d tree version must match bit for bit.
double ReferenceSampledDistance(const WorkMesh& MeshA, const std::vector<Vec3>& SamplesA,
                                const std::vector<int32_t>& TrianglesA, const WorkMesh& MeshB,
                                const std::vector<Vec3>& SamplesB, const std::vector<int32_t>& TrianglesB,
                                double Bound, bool& bExceeded)
{
    bExceeded = false;
    double Result = 0.0;
    auto Direction = [&](const WorkMesh& Surface, const std::vector<Vec3>& TreeSamples,
                         const std::vector<int32_t>& TreeTriangles, const std::vector<Vec3>& Queries) {
        std::vector<std::pair<double, size_t>> Order(TreeSamples.size());
        for (const Vec3& X : Queries) {
            for (size_t I = 0; I < TreeSamples.size(); ++I) {
                const Vec3 D = X - TreeSamples[I];
                Order[I] = {Dot(D, D), I};
            }
            const size_t K = std::min<size_t>(10, Order.size());
            std::partial_sort(Order.begin(), Order.begin() + static_cast<std::ptrdiff_t>(K), Order.end());
            double Value = 0.0;
            if (K > 0) {
                double Least = DBL_MAX;
                for (size_t N = 0; N < K; ++N) {
                    const Triangle& T = Surface.Triangles[TreeTriangles[Order[N].second]];
                    const double D = PointTriangleDistance(X, Surface.Points[T[0]], Surface.Points[T[1]],
                                                           Surface.Points[T[2]]);
                    if (D < Least) {
                        Least = D;
                    }
                    if (Least < 1e-14) {
                        break;
                    }
                }
                Value = Least > 10.0 ? std::sqrt(Order[0].first) : Least;
            }
            if (Value > Result && Value < DBL_MAX) {
                Result = Value;
                if (Value > Bound) {
                    bExceeded = true;
                    return true;
                }
            }
        }
        return false;
    };
    if (!Direction(MeshA, SamplesA, TrianglesA, SamplesB)) {
        Direction(MeshB, SamplesB, TrianglesB, SamplesA);
    }
    return Result;
}

} // namespace

// ---- Simple measures -------------------------------------------------------------------------------

TEST(ConcavityMeasures, AreaVolumeAndTriangleHelpers)
{
    const WorkMesh Cube = Box(0, 0, 0, 1, 1, 1);
    EXPECT_NEAR(SurfaceArea(Cube), 6.0, 1e-12);
    EXPECT_NEAR(EnclosedVolume(Cube), 1.0, 1e-12);
    EXPECT_NEAR(EnclosedVolume(ToWorkMesh(hs_test::InsideOut(hs_test::MakeCube()))), -1.0, 1e-12);
    EXPECT_EQ(SurfaceArea(WorkMesh{}), 0.0);
    EXPECT_EQ(EnclosedVolume(WorkMesh{}), 0.0);

    EXPECT_EQ(TriangleArea({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), 3.0);
    EXPECT_EQ(TetraVolume({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0.16666666666666666);
    const Vec3 N = TriangleUnitNormal({0, 0, 0}, {0, 2, 0}, {0, 0, 5});
    EXPECT_EQ(N.x, 1.0);
    EXPECT_EQ(N.y, 0.0);
    EXPECT_EQ(N.z, 0.0);
}

TEST(ConcavityMeasures, VolumeConcavityByHandAndSymmetric)
{
    // Volume 7 (1 x 1 x 7) against 8 (2 x 2 x 2): 0.3 x (1 x 3 / 12.5663706)^(1/3).
    const WorkMesh Part = Box(0, 0, 0, 1, 1, 7);
    const WorkMesh Hull = Box(0, 0, 0, 2, 2, 2);
    const double Expected = 0.3 * std::pow(1.0 * 3.0 / 12.5663706, 0.3333333333333333);
    EXPECT_NEAR(VolumeConcavity(Part, Hull, 0.3), Expected, 1e-13);
    EXPECT_TRUE(SameBits(VolumeConcavity(Part, Hull, 0.3), VolumeConcavity(Hull, Part, 0.3)));
    EXPECT_EQ(VolumeConcavity(Hull, Hull, 0.3), 0.0);

    // The larger half wins, whichever side it is on.
    const WorkMesh Small = Box(0, 0, 0, 1, 1, 1);
    const double Big = VolumeConcavity(Part, Hull, 0.3);
    const double Little = VolumeConcavity(Small, Box(0, 0, 0, 1, 1, 1.5), 0.3);
    ASSERT_GT(Big, Little);
    EXPECT_EQ(MaxHalfConcavity(Part, Hull, Small, Box(0, 0, 0, 1, 1, 1.5), 0.3), Big);
    EXPECT_EQ(MaxHalfConcavity(Small, Box(0, 0, 0, 1, 1, 1.5), Part, Hull, 0.3), Big);
}

TEST(ConcavityMeasures, SamePointIsStrictPerCoordinate)
{
    struct Case {
        Vec3 Q;
        bool bSame;
    };
    // Tolerance 0.5 is exact in both precisions, so "exactly the tolerance" is exact too.
    const Case Cases[] = {
        {{0.25, -0.25, 0.49}, true}, {{0.5, 0, 0}, false},  {{0, 0.5, 0}, false},     {{0, 0, -0.5}, false},
        {{0.49, 0.49, 0.49}, true},  {{0, 0, 0.51}, false}, {{0.0, 0.0, 0.0}, true},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(SamePoint({0, 0, 0}, C.Q, 0.5f), C.bSame) << C.Q.x << " " << C.Q.y << " " << C.Q.z;
    }
    // The library's coincidence tolerance is the single-precision 1e-5.
    EXPECT_FALSE(SamePoint({0, 0, 0}, {static_cast<double>(1e-5f), 0, 0}, 1e-5f));
    EXPECT_TRUE(SamePoint({0, 0, 0}, {9.99e-6, 0, 0}, 1e-5f));
}

TEST(ConcavityMeasures, RadicalInverse)
{
    EXPECT_EQ(RadicalInverse(0, 2), 0.0);
    EXPECT_EQ(RadicalInverse(1, 2), 0.5);
    EXPECT_EQ(RadicalInverse(2, 2), 0.25);
    EXPECT_EQ(RadicalInverse(3, 2), 0.75);
    EXPECT_EQ(RadicalInverse(6, 2), 0.375);
    EXPECT_DOUBLE_EQ(RadicalInverse(1, 3), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(RadicalInverse(2, 3), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(RadicalInverse(5, 3), 2.0 / 3.0 + 1.0 / 9.0);
    // Sampling indices stay below 2^46, where the result is below 1; beyond 2^53 it may round up to 1.
    EXPECT_LT(RadicalInverse((uint64_t{1} << 46) - 1, 2), 1.0);
    EXPECT_LT(RadicalInverse((uint64_t{1} << 46) - 1, 3), 1.0);
    EXPECT_LE(RadicalInverse(UINT64_MAX, 2), 1.0);
    EXPECT_LE(RadicalInverse(UINT64_MAX, 3), 1.0);
    // Bases that would never end or divide by zero answer 0.
    EXPECT_EQ(RadicalInverse(7, 1), 0.0);
    EXPECT_EQ(RadicalInverse(7, 0), 0.0);
}

TEST(ConcavityMeasures, RadicalInverseInBaseTwoIsTheDigitSumBitForBit)
{
    // The digit sum, term by term from the lowest digit, as sampling has always computed it.
    const auto DigitSum = [](uint64_t Index) {
        double Factor = 0.5;
        double Result = 0.0;
        for (; Index > 0; Index /= 2) {
            Result += static_cast<double>(Index % 2) * Factor;
            Factor *= 0.5;
        }
        return Result;
    };
    std::vector<uint64_t> Indices = {0, 1, 2, 3, 5, 131, 4099, (uint64_t{1} << 52) + 1, (uint64_t{1} << 53) - 1,
                                     uint64_t{1} << 53, (uint64_t{1} << 53) + 1, uint64_t{1} << 63, UINT64_MAX};
    std::mt19937_64 Random(2024);
    for (int I = 0; I < 20000; ++I) {
        // Every length of index, so both sides of 2^53 and the last rounded digits are covered.
        Indices.push_back(Random() >> (I % 64));
    }
    for (const uint64_t Index : Indices) {
        const double Expected = DigitSum(Index);
        const double Got = RadicalInverse(Index, 2);
        ASSERT_EQ(std::memcmp(&Expected, &Got, sizeof(double)), 0) << Index;
    }
}

// ---- Point distances -------------------------------------------------------------------------------

TEST(PointDistances, SegmentPerpendicularOrLargest)
{
    const Vec3 A{0, 0, 0};
    const Vec3 B{2, 0, 0};
    EXPECT_DOUBLE_EQ(PointSegmentDistance({1, 3, 4}, A, B), 5.0);
    EXPECT_EQ(PointSegmentDistance({-0.5, 1, 0}, A, B), DBL_MAX);
    EXPECT_EQ(PointSegmentDistance({2.5, 1, 0}, A, B), DBL_MAX);
    // A zero-length segment is left to the corner distance rather than answering NaN.
    EXPECT_EQ(PointSegmentDistance({1, 1, 1}, A, A), DBL_MAX);
    // A point on the segment whose squared distance rounds below zero: 0, not NaN.
    const Vec3 Ra{-0x1.76e90a81125e4p-1, -0x1.7451b6bf739c2p-1, -0x1.8fa5c310a3378p-4};
    const Vec3 Rb{-0x1.ea789fea1b29p-1, -0x1.315c5468981ccp-2, 0x1.a53b0b4ae64dap-1};
    const Vec3 Rp{-0x1.ad4f937c3b18ap-1, -0x1.0cec79aad8a49p-1, 0x1.57b6591d9cae1p-2};
    EXPECT_EQ(PointSegmentDistance(Rp, Ra, Rb), 0.0);
}

TEST(PointDistances, TriangleInsideEdgeCornerAndDegenerate)
{
    const Vec3 A{0, 0, 0};
    const Vec3 B{2, 0, 0};
    const Vec3 C{0, 2, 0};
    EXPECT_DOUBLE_EQ(PointTriangleDistance({0.5, 0.5, 3}, A, B, C), 3.0);
    EXPECT_DOUBLE_EQ(PointTriangleDistance({0.5, 0.5, -2}, A, B, C), 2.0);
    EXPECT_EQ(PointTriangleDistance({0.5, 0.5, 0}, A, B, C), 0.0);
    EXPECT_DOUBLE_EQ(PointTriangleDistance({1, -3, 4}, A, B, C), 5.0);                // beyond edge AB
    EXPECT_DOUBLE_EQ(PointTriangleDistance({-3, -4, 0}, A, B, C), 5.0);               // beyond corner A
    EXPECT_DOUBLE_EQ(PointTriangleDistance({2, 2, 0}, A, B, C), std::sqrt(2.0));     // beyond edge BC
    // Degenerate triangles (collinear corners, two equal corners) are measured by edges and corners.
    EXPECT_DOUBLE_EQ(PointTriangleDistance({1, 1, 0}, A, B, {1, 0, 0}), 1.0);
    EXPECT_DOUBLE_EQ(PointTriangleDistance({1, 1, 0}, A, A, B), 1.0);
    EXPECT_DOUBLE_EQ(PointTriangleDistance({3, 0, 4}, A, A, A), 5.0);
}

// ---- Sampling --------------------------------------------------------------------------------------

TEST(SurfaceSampling, BudgetSharesAndSamplesOnTheirTriangles)
{
    // Unit cube, area 6, resolution 2000: budget 12000, 1000 on each of its 12 triangles of area 0.5.
    const WorkMesh Cube = Box(0, 0, 0, 1, 1, 1);
    std::vector<Vec3> Samples;
    std::vector<int32_t> Triangles;
    SampleSurface(Cube, 2000, 1234, Samples, Triangles);
    ASSERT_EQ(Samples.size(), 12000u);
    ASSERT_EQ(Triangles.size(), 12000u);
    for (size_t I = 0; I < Samples.size(); ++I) {
        ASSERT_EQ(Triangles[I], static_cast<int32_t>(I / 1000));
        const Triangle& T = Cube.Triangles[Triangles[I]];
        ASSERT_LT(PointTriangleDistance(Samples[I], Cube.Points[T[0]], Cube.Points[T[1]], Cube.Points[T[2]]), 1e-12);
    }
    // Appends to what is there.
    SampleSurface(Cube, 1, 1234, Samples, Triangles);
    EXPECT_EQ(Samples.size(), 12000u + 12 * 83u); // budget 1000: trunc(1000 / 6 x 0.5) = 83 each
}

TEST(SurfaceSampling, FirstSampleByHandAndSeedAsUnsigned)
{
    const WorkMesh M = UnitRightTriangle();
    for (const int32_t Seed : {0, -1, 7}) {
        std::vector<Vec3> Samples;
        std::vector<int32_t> Triangles;
        SampleSurface(M, 1, Seed, Samples, Triangles);
        ASSERT_EQ(Samples.size(), 1000u); // budget 1000, all on the one triangle
        const uint64_t H = static_cast<uint64_t>(static_cast<uint32_t>(Seed)) * 4099u + 1u;
        const double R1 = RadicalInverse(H, 2);
        const double R2 = RadicalInverse(H, 3);
        const double S = std::sqrt(R1);
        // P0 is the origin, P1 = (1, 0, 0), P2 = (0, 1, 0).
        EXPECT_EQ(Samples[0].x, S * (1.0 - R2));
        EXPECT_EQ(Samples[0].y, S * R2);
        EXPECT_EQ(Samples[0].z, 0.0);
    }
}

TEST(SurfaceSampling, DeterministicAndSeedShiftsHaltonIndexBy4099)
{
    const WorkMesh M = UnitRightTriangle();
    std::vector<Vec3> First;
    std::vector<Vec3> Again;
    std::vector<Vec3> Next;
    std::vector<int32_t> Ta;
    std::vector<int32_t> Tb;
    std::vector<int32_t> Tc;
    SampleSurface(M, 20000, 55, First, Ta);
    SampleSurface(M, 20000, 55, Again, Tb);
    SampleSurface(M, 20000, 56, Next, Tc);
    ASSERT_EQ(First.size(), 10000u);
    ASSERT_EQ(Again.size(), First.size());
    ASSERT_EQ(Next.size(), First.size());
    EXPECT_EQ(Ta, Tb);
    for (size_t I = 0; I < First.size(); ++I) {
        ASSERT_TRUE(First[I] == Again[I]) << I;
    }
    for (size_t J = 0; J + 4099 < First.size(); ++J) {
        ASSERT_TRUE(Next[J] == First[J + 4099]) << J;
    }
}

TEST(SurfaceSampling, FloorCountRulesWithMoreTrianglesThanBudget)
{
    struct Case {
        int Triangles;
        uint64_t Step; // every Step-th triangle gets its guaranteed sample: floor(T / N) with N = 1000
    };
    // Equal tiny triangles: each one's area share of the budget is below one sample.
    const Case Cases[] = {{1001, 1}, {2500, 2}, {3500, 3}, {5000, 5}};
    for (const Case& C : Cases) {
        WorkMesh M;
        for (int I = 0; I < C.Triangles; ++I) {
            const double X = I * 1e-3;
            const int32_t Base = static_cast<int32_t>(M.Points.size());
            M.Points.push_back({X, 0, 0});
            M.Points.push_back({X + 1e-4, 0, 0});
            M.Points.push_back({X, 1e-4, 0});
            M.Triangles.push_back(Triangle{{Base, Base + 1, Base + 2}});
        }
        std::vector<Vec3> Samples;
        std::vector<int32_t> Triangles;
        SampleSurface(M, 1, 3, Samples, Triangles);
        std::vector<int32_t> Expected;
        for (int I = 0; I < C.Triangles; ++I) {
            if (static_cast<uint64_t>(I) % C.Step == 0) {
                Expected.push_back(I);
            }
        }
        EXPECT_EQ(Triangles, Expected) << C.Triangles << " triangles";
    }
}

TEST(SurfaceSampling, FloorCountOnEvenTrianglesWithinBudget)
{
    // Ten triangles: the even ones have no area, the odd ones 0.5 each (area 2.5, budget 1000).
    WorkMesh M;
    for (int I = 0; I < 10; ++I) {
        const int32_t Base = static_cast<int32_t>(M.Points.size());
        const double Z = I;
        M.Points.push_back({0, 0, Z});
        M.Points.push_back({1, 0, Z});
        M.Points.push_back(I % 2 == 0 ? Vec3{2, 0, Z} : Vec3{0, 1, Z});
        M.Triangles.push_back(Triangle{{Base, Base + 1, Base + 2}});
    }
    std::vector<Vec3> Samples;
    std::vector<int32_t> Triangles;
    SampleSurface(M, 1, 0, Samples, Triangles);
    std::vector<size_t> PerTriangle(10, 0);
    for (int32_t T : Triangles) {
        ++PerTriangle[T];
    }
    for (int I = 0; I < 10; ++I) {
        EXPECT_EQ(PerTriangle[I], I % 2 == 0 ? 1u : 200u) << I; // trunc(1000 / 2.5 x 0.5) = 200
    }
}

TEST(SurfaceSampling, ZeroAreaMeshStillGetsItsGuaranteedSamples)
{
    // Every triangle has zero area but the mesh has triangles: no inf x 0 share, only the floor counts.
    WorkMesh M;
    M.Points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    M.Triangles = {Triangle{{0, 1, 2}}, Triangle{{1, 2, 3}}, Triangle{{0, 2, 3}}, Triangle{{0, 1, 3}},
                   Triangle{{0, 0, 0}}};
    std::vector<Vec3> Samples;
    std::vector<int32_t> Triangles;
    SampleSurface(M, 2000, 9, Samples, Triangles);
    EXPECT_EQ(Triangles, (std::vector<int32_t>{0, 2, 4}));
    for (const Vec3& P : Samples) {
        EXPECT_TRUE(std::isfinite(P.x) && std::isfinite(P.y) && std::isfinite(P.z));
        EXPECT_EQ(P.y, 0.0);
    }

    // A mesh without triangles yields nothing, and its distance cost is the largest double.
    Samples.clear();
    Triangles.clear();
    SampleSurface(WorkMesh{}, 2000, 9, Samples, Triangles);
    EXPECT_TRUE(Samples.empty());
    EXPECT_EQ(SurfaceDistanceCost(WorkMesh{}, Box(0, 0, 0, 1, 1, 1), 2000, 9, 0.05, nullptr), DBL_MAX);
    EXPECT_EQ(SurfaceDistanceCost(Box(0, 0, 0, 1, 1, 1), WorkMesh{}, 2000, 9, 0.05, nullptr), DBL_MAX);
}

// ---- Sampled surface distance ----------------------------------------------------------------------

TEST(SurfaceDistance, ConvexPartAgainstItselfIsZero)
{
    const WorkMesh Cube = Box(-1, -1, -1, 1, 1, 1);
    bool bExceeded = true;
    // Zero up to the rounding of the sample positions themselves.
    EXPECT_LT(SurfaceDistanceCost(Cube, Cube, 2000, 1234, 0.05, &bExceeded), 1e-14);
    EXPECT_FALSE(bExceeded);
    const WorkMesh Tetra = ToWorkMesh(hs_test::MakeTetrahedron(2.0, -1, -1, -1));
    EXPECT_LT(SurfaceDistanceCost(Tetra, Tetra, 500, 1, 0.05, nullptr), 1e-12);
}

TEST(SurfaceDistance, ConcavePartIsFarFromItsHullAndSymmetric)
{
    const WorkMesh Part = LPrism();
    const WorkMesh Hull = LPrismHull();
    bool bExceeded = true;
    // The deepest point of the diagonal face lies 0.5 from both faces of the notch.
    const double Cost = SurfaceDistanceCost(Part, Hull, 2000, 1234, DBL_MAX, &bExceeded);
    EXPECT_FALSE(bExceeded);
    EXPECT_GT(Cost, 0.45);
    EXPECT_LT(Cost, 0.75);

    // Without an early exit both orders measure the same per-sample values.
    std::vector<Vec3> Sp;
    std::vector<Vec3> Sh;
    std::vector<int32_t> Tp;
    std::vector<int32_t> Th;
    SampleSurface(Part, 2000, 1234, Sp, Tp);
    SampleSurface(Hull, 2000, 1234, Sh, Th);
    const double Forward = SampledSurfaceDistance(Part, Sp, Tp, Hull, Sh, Th, DBL_MAX, nullptr);
    const double Backward = SampledSurfaceDistance(Hull, Sh, Th, Part, Sp, Tp, DBL_MAX, nullptr);
    EXPECT_TRUE(SameBits(Forward, Cost));
    EXPECT_TRUE(SameBits(Forward, Backward));

    // Above the bound: stops with the flag set, at a value above the bound and no larger than the whole.
    const double Early = SurfaceDistanceCost(Part, Hull, 2000, 1234, 0.1, &bExceeded);
    EXPECT_TRUE(bExceeded);
    EXPECT_GT(Early, 0.1);
    EXPECT_LE(Early, Cost);
}

TEST(SurfaceDistance, MatchesTheBruteForceReferenceBitForBit)
{
    struct Case {
        const char* Name;
        WorkMesh Part;
        WorkMesh Hull;
        double Bound;
    };
    const WorkMesh Torus = ToWorkMesh(hs_test::MakeTorus(0.7, 0.3, 24, 12));
    const Case Cases[] = {
        {"L prism", LPrism(), LPrismHull(), DBL_MAX},
        {"L prism, bounded", LPrism(), LPrismHull(), 0.2},
        {"U prism", ToWorkMesh(hs_test::MakeUPrism()), Box(0, 0, 0, 3, 2, 1), DBL_MAX},
        {"torus in its box", Torus, Box(-1, -1, -0.3, 1, 1, 0.3), DBL_MAX},
        {"torus against itself", Torus, Torus, DBL_MAX},
        {"bumpy sphere", ToWorkMesh(hs_test::MakeSphere(1.0, 12, 16, 0.2)), ToWorkMesh(hs_test::MakeSphere(1.0, 10, 14)),
         DBL_MAX},
    };
    for (const Case& C : Cases) {
        std::vector<Vec3> Sp;
        std::vector<Vec3> Sh;
        std::vector<int32_t> Tp;
        std::vector<int32_t> Th;
        SampleSurface(C.Part, 100, 77, Sp, Tp);
        SampleSurface(C.Hull, 100, 77, Sh, Th);
        bool bReferenceExceeded = false;
        bool bExceeded = false;
        const double Reference = ReferenceSampledDistance(C.Part, Sp, Tp, C.Hull, Sh, Th, C.Bound, bReferenceExceeded);
        const double Measured = SampledSurfaceDistance(C.Part, Sp, Tp, C.Hull, Sh, Th, C.Bound, &bExceeded);
        EXPECT_TRUE(SameBits(Measured, Reference)) << C.Name << ": " << Measured << " vs " << Reference;
        EXPECT_EQ(bExceeded, bReferenceExceeded) << C.Name;
        EXPECT_EQ(bExceeded, C.Bound < DBL_MAX) << C.Name;
    }
}

TEST(SurfaceDistance, TheSubsetBoundNeverExceedsTheFullMeasureAndIsItOnEverySample)
{
    struct Case {
        const char* Name;
        WorkMesh Part;
        WorkMesh Hull;
        int32_t Resolution;
    };
    const WorkMesh Torus = ToWorkMesh(hs_test::MakeTorus(0.7, 0.3, 24, 12));
    const Case Cases[] = {
        {"L prism", LPrism(), LPrismHull(), 1400},
        {"U prism", ToWorkMesh(hs_test::MakeUPrism()), Box(0, 0, 0, 3, 2, 1), 300},
        {"torus in its box", Torus, Box(-1, -1, -0.3, 1, 1, 0.3), 300},
        {"bumpy sphere", ToWorkMesh(hs_test::MakeSphere(1.0, 12, 16, 0.2)), ToWorkMesh(hs_test::MakeSphere(1.0, 10, 14)),
         300},
    };
    for (const Case& C : Cases) {
        SurfaceDistancePreparation Prepared;
        PrepareSurfaceDistance(C.Part, C.Hull, C.Resolution, 5, Prepared);
        const double Full = SurfaceDistanceCost(C.Part, C.Hull, C.Resolution, 5, DBL_MAX, nullptr);
        EXPECT_TRUE(SameBits(MeasurePreparedSurfaceDistance(C.Part, C.Hull, Prepared, DBL_MAX, nullptr), Full))
            << C.Name;
        EXPECT_TRUE(SameBits(PreparedDistanceLowerBound(C.Part, C.Hull, Prepared, 1), Full)) << C.Name;
        for (size_t Stride : {2u, 8u, 1000000u}) {
            const double Bound = PreparedDistanceLowerBound(C.Part, C.Hull, Prepared, Stride);
            EXPECT_LE(Bound, Full) << C.Name << " every " << Stride;
            EXPECT_GE(Bound, 0.0) << C.Name << " every " << Stride;
        }
    }
    // Nothing sampled on one side: nothing to bound.
    SurfaceDistancePreparation Empty;
    PrepareSurfaceDistance(WorkMesh{}, LPrismHull(), 100, 5, Empty);
    EXPECT_EQ(PreparedDistanceLowerBound(WorkMesh{}, LPrismHull(), Empty, 1), 0.0);
}

TEST(SurfaceDistance, ASampleWhoseNearestTriangleIsFarStillFindsItsNearSurface)
{
    // A: a large triangle in z = 0 and a small one in z = 0.8. The middle query's nearest sample lies on
    // the small triangle, 0.5 away, while the large one is 0.3 below it: only the wider search finds that,
    // and it must run, since 0.5 is above the maximum so far (0.25). The last query can skip it.
    WorkMesh A;
    A.Points = {{-10, -10, 0}, {30, -10, 0}, {-10, 30, 0}, {-0.05, -0.05, 0.8}, {0.1, -0.05, 0.8}, {-0.05, 0.1, 0.8}};
    A.Triangles = {Triangle{{0, 1, 2}}, Triangle{{3, 4, 5}}};
    const std::vector<Vec3> SamplesA = {{0, 0, 0.8}, {3, 0, 0}};
    const std::vector<int32_t> TrianglesA = {1, 0};
    const WorkMesh B = A; // A's samples lie on it, so the second direction measures 0
    const std::vector<Vec3> SamplesB = {{3, 0, 0.25}, {0, 0, 0.3}, {3, 0, 0.1}};
    const std::vector<int32_t> TrianglesB = {0, 1, 0};
    struct Case {
        double Bound;
        bool bExceeded;
    };
    for (const Case C : {Case{DBL_MAX, false}, Case{0.35, false}, Case{0.28, true}}) {
        bool bExceeded = !C.bExceeded;
        const double D = SampledSurfaceDistance(A, SamplesA, TrianglesA, B, SamplesB, TrianglesB, C.Bound, &bExceeded);
        EXPECT_DOUBLE_EQ(D, 0.3) << C.Bound;
        EXPECT_EQ(bExceeded, C.bExceeded) << C.Bound;
    }
}

TEST(SurfaceDistance, EarlyExitReturnsTheFirstValueAboveTheBound)
{
    // A's surface is one large triangle in z = 0; B's samples float above it at known heights.
    WorkMesh A;
    A.Points = {{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}};
    A.Triangles = {Triangle{{0, 1, 2}}};
    const std::vector<Vec3> SamplesA = {{-1, -1, 0}, {0, -1, 0}, {-1, 0, 0}};
    const std::vector<int32_t> TrianglesA = {0, 0, 0};
    WorkMesh B;
    B.Points = {{-10, -10, 0.1}, {10, -10, 0.1}, {-10, 10, 0.1}};
    B.Triangles = {Triangle{{0, 1, 2}}};
    const std::vector<Vec3> SamplesB = {{-1, -1, 0.1}, {-1, -1, 0.3}, {-1, -1, 0.2}, {-1, -1, 0.5}};
    const std::vector<int32_t> TrianglesB = {0, 0, 0, 0};

    bool bExceeded = false;
    const double Early = SampledSurfaceDistance(A, SamplesA, TrianglesA, B, SamplesB, TrianglesB, 0.25, &bExceeded);
    EXPECT_TRUE(bExceeded);
    EXPECT_DOUBLE_EQ(Early, 0.3); // not 0.5: the later samples are never measured

    const double Whole = SampledSurfaceDistance(A, SamplesA, TrianglesA, B, SamplesB, TrianglesB, 1.0, &bExceeded);
    EXPECT_FALSE(bExceeded);
    EXPECT_DOUBLE_EQ(Whole, 0.5);

    // A value equal to the bound does not exceed it.
    EXPECT_DOUBLE_EQ(SampledSurfaceDistance(A, SamplesA, TrianglesA, B, SamplesB, TrianglesB, 0.5, &bExceeded), 0.5);
    EXPECT_FALSE(bExceeded);
}

TEST(SurfaceDistance, FarSamplesFallBackToTheNearestSample)
{
    WorkMesh A = UnitRightTriangle();
    const std::vector<Vec3> SamplesA = {{0.5, 0.25, 0}};
    const std::vector<int32_t> TrianglesA = {0};
    WorkMesh B;
    B.Points = {{0, 0, 20}, {1, 0, 20}, {0, 1, 20}};
    B.Triangles = {Triangle{{0, 1, 2}}};
    const std::vector<Vec3> SamplesB = {{0.25, 0.25, 20}};
    const std::vector<int32_t> TrianglesB = {0};
    // Triangle distance 20 exceeds 10, so the distance to A's nearest sample counts instead.
    const double D = SampledSurfaceDistance(A, SamplesA, TrianglesA, B, SamplesB, TrianglesB, DBL_MAX, nullptr);
    EXPECT_DOUBLE_EQ(D, std::sqrt(0.0625 + 400.0));
}

TEST(SurfaceDistance, DegenerateTrianglesNeverHideADistance)
{
    // A's only triangle has two equal corners; B's sample lies 1 away from its edge.
    WorkMesh A;
    A.Points = {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}};
    A.Triangles = {Triangle{{0, 1, 2}}};
    const std::vector<Vec3> SamplesA = {{1, 0, 0}};
    const std::vector<int32_t> TrianglesA = {0};
    WorkMesh B = UnitRightTriangle();
    const std::vector<Vec3> SamplesB = {{1, 1, 0}};
    const std::vector<int32_t> TrianglesB = {0};
    const double D = SampledSurfaceDistance(A, SamplesA, TrianglesA, B, SamplesB, TrianglesB, DBL_MAX, nullptr);
    EXPECT_DOUBLE_EQ(D, 1.0);

    // Mismatched sample and triangle lists are refused, not read out of range.
    EXPECT_THROW(SampledSurfaceDistance(A, SamplesA, {}, B, SamplesB, TrianglesB, DBL_MAX, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(SampledSurfaceDistance(A, SamplesA, {5}, B, SamplesB, TrianglesB, DBL_MAX, nullptr),
                 std::invalid_argument);
    // Without samples on one side there is nothing to measure.
    EXPECT_EQ(SampledSurfaceDistance(A, {}, {}, B, SamplesB, TrianglesB, DBL_MAX, nullptr), 0.0);
}

TEST(SurfaceDistance, SameBitsOnEveryThread)
{
    const WorkMesh Part = ToWorkMesh(hs_test::MakeUPrism());
    const WorkMesh Hull = Box(0, 0, 0, 3, 2, 1);
    const double Serial = SurfaceDistanceCost(Part, Hull, 1000, 42, DBL_MAX, nullptr);
    EXPECT_GT(Serial, 0.4);
    double Results[4] = {};
    std::vector<std::thread> Threads;
    for (int I = 0; I < 4; ++I) {
        Threads.emplace_back([&, I] { Results[I] = SurfaceDistanceCost(Part, Hull, 1000, 42, DBL_MAX, nullptr); });
    }
    for (std::thread& T : Threads) {
        T.join();
    }
    for (double R : Results) {
        EXPECT_TRUE(SameBits(R, Serial));
    }
}

// The calling thread of a parallel run: the sampled distance spreads its per-sample work over a real
// pool, and counts the regions it opens.
class PooledRun {
public:
    explicit PooledRun(hs_cleave_callbacks* InCallbacks = nullptr)
        : Pool({.Threads = 4, .bCallerHelps = true}), Scope(&Context)
    {
        Options = Pool.Options(4);
        Options.user = this;
        Options.parallel_for = &PooledRun::CountingParallelFor;
        Context.Callbacks = InCallbacks;
        Context.ParallelOptions = &Options;
        Context.Concurrency = 4;
    }

    std::atomic<int> Regions{0};

private:
    static int32_t CountingParallelFor(void* User, int32_t Count, hs_cleave_work_item_fn Item, void* ItemContext)
    {
        PooledRun& Run = *static_cast<PooledRun*>(User);
        Run.Regions.fetch_add(1);
        return hs_test::TestThreadPool::ParallelFor(&Run.Pool, Count, Item, ItemContext);
    }

    hs_test::TestThreadPool Pool;
    hs_cleave_parallel_options Options{};
    CallbackContext Context;
    CallbackContextScope Scope;
};

struct DistanceOutcome {
    double Value = 0.0;
    bool bExceeded = false;
    bool bThrew = false;
};

struct SampledPair {
    WorkMesh A;
    std::vector<Vec3> SamplesA;
    std::vector<int32_t> TrianglesA;
    WorkMesh B;
    std::vector<Vec3> SamplesB;
    std::vector<int32_t> TrianglesB;

    DistanceOutcome Measure(double Bound) const
    {
        DistanceOutcome Out;
        try {
            Out.Value = SampledSurfaceDistance(A, SamplesA, TrianglesA, B, SamplesB, TrianglesB, Bound, &Out.bExceeded);
        } catch (const std::invalid_argument&) {
            Out.bThrew = true;
        }
        return Out;
    }
};

// A's surface is a large triangle in z = 0 with a grid of samples; B has 10000 samples at 0.1 above it but
// for a few higher ones late in the list (several blocks of parallel work in), and one sample near an
// A sample that names a triangle A does not have.
SampledPair LateExitPair()
{
    SampledPair P;
    P.A.Points = {{-100, -100, 0}, {300, -100, 0}, {-100, 300, 0}};
    P.A.Triangles = {Triangle{{0, 1, 2}}};
    for (int I = 0; I < 25; ++I) { // enough that the ten nearest of B's ordinary samples all lie here
        P.SamplesA.push_back({(I % 5) * 0.5, (I / 5) * 0.5, 0.0});
        P.TrianglesA.push_back(0);
    }
    P.SamplesA.push_back({50.0, 50.0, 0.0});
    P.TrianglesA.push_back(7); // outside A
    P.B.Points = {{-100, -100, 0.1}, {300, -100, 0.1}, {-100, 300, 0.1}};
    P.B.Triangles = {Triangle{{0, 1, 2}}};
    for (int I = 0; I < 10000; ++I) {
        double Height = 0.1;
        if (I == 6000) {
            Height = 0.2;
        } else if (I == 9000) {
            Height = 0.5;
        } else if (I == 9500) {
            Height = 0.7;
        }
        P.SamplesB.push_back({(I % 100) * 0.02, (I / 100) * 0.02, Height});
        P.TrianglesB.push_back(0);
    }
    P.SamplesB[9700] = {50.0, 50.0, 0.3}; // measured against the bad sample: raises when reached
    return P;
}

TEST(SurfaceDistance, ParallelEvaluationGivesTheSerialBitsAndFlags)
{
    std::vector<SampledPair> Pairs;
    Pairs.push_back(LateExitPair());
    {
        SampledPair Torus;
        Torus.A = ToWorkMesh(hs_test::MakeTorus(0.7, 0.3, 24, 12));
        Torus.B = Box(-1, -1, -0.3, 1, 1, 0.3);
        SampleSurface(Torus.A, 2000, 5, Torus.SamplesA, Torus.TrianglesA);
        SampleSurface(Torus.B, 2000, 5, Torus.SamplesB, Torus.TrianglesB);
        ASSERT_GT(Torus.SamplesA.size(), 3u * 4096u);
        Pairs.push_back(std::move(Torus));
    }
    const double Bounds[] = {DBL_MAX, 1.0, 0.6, 0.4, 0.25, 0.15, 0.05, 0.0, -1.0};
    for (size_t PairIndex = 0; PairIndex < Pairs.size(); ++PairIndex) {
        const SampledPair& P = Pairs[PairIndex];
        for (double Bound : Bounds) {
            const DistanceOutcome Serial = P.Measure(Bound);
            PooledRun Run;
            const DistanceOutcome Parallel = P.Measure(Bound);
            EXPECT_GT(Run.Regions.load(), 0) << PairIndex << " " << Bound;
            EXPECT_TRUE(SameBits(Parallel.Value, Serial.Value))
                << PairIndex << " " << Bound << ": " << Parallel.Value << " vs " << Serial.Value;
            EXPECT_EQ(Parallel.bExceeded, Serial.bExceeded) << PairIndex << " " << Bound;
            EXPECT_EQ(Parallel.bThrew, Serial.bThrew) << PairIndex << " " << Bound;
        }
    }

    // The late pair's own story, the same with and without the pool: the exit in a late block (the fifth
    // at 4 threads) takes the first raise above the bound (0.5 at sample 9000, not the 0.7 after it) ...
    const SampledPair& Late = Pairs[0];
    for (int Pooled = 0; Pooled < 2; ++Pooled) {
        std::unique_ptr<PooledRun> Run;
        if (Pooled != 0) {
            Run = std::make_unique<PooledRun>();
        }
        DistanceOutcome Out = Late.Measure(0.3);
        EXPECT_TRUE(Out.bExceeded);
        EXPECT_FALSE(Out.bThrew);
        EXPECT_DOUBLE_EQ(Out.Value, 0.5);
        Out = Late.Measure(0.6);
        EXPECT_TRUE(Out.bExceeded);
        EXPECT_DOUBLE_EQ(Out.Value, 0.7);
        // ... and a scan that gets as far as the sample near the bad one refuses it, also when that sample's
        // block is computed in pieces.
        EXPECT_TRUE(Late.Measure(0.8).bThrew);
        EXPECT_TRUE(Late.Measure(DBL_MAX).bThrew);
    }
}

TEST(SurfaceDistance, CurveOrderedBlocksGiveTheOneByOneBitsAndFlags)
{
    // Large sets are measured in blocks computed along a space-filling curve; every count from which that
    // happens must give the bits, the flag and the refusal of the one-by-one loop (SIZE_MAX).
    std::vector<SampledPair> Pairs;
    Pairs.push_back(LateExitPair()); // exits in late blocks, a bad sample late in the list
    {
        SampledPair L; // a concave part against its hull, sampled densely: past the default count
        L.A = LPrism();
        L.B = LPrismHull();
        SampleSurface(L.A, 1400, 3, L.SamplesA, L.TrianglesA);
        SampleSurface(L.B, 1400, 3, L.SamplesB, L.TrianglesB);
        ASSERT_GT(L.SamplesB.size(), CurveOrderMinQueries);
        Pairs.push_back(std::move(L));
    }
    {
        SampledPair Flat; // repeated samples (every query has ties) and samples of zero-area triangles
        Flat.A = Box(0, 0, 0, 1, 1, 1);
        Flat.A.Points.push_back({0.5, 0.5, 1.0});
        Flat.A.Triangles.push_back(Triangle{{4, 5, 8}});
        SampleSurface(Flat.A, 1500, 9, Flat.SamplesA, Flat.TrianglesA);
        Flat.SamplesA.insert(Flat.SamplesA.end(), Flat.SamplesA.begin(), Flat.SamplesA.begin() + 3000);
        Flat.TrianglesA.insert(Flat.TrianglesA.end(), Flat.TrianglesA.begin(), Flat.TrianglesA.begin() + 3000);
        Flat.B = Box(0, 0, 0, 1, 1, 1.2);
        SampleSurface(Flat.B, 1500, 2, Flat.SamplesB, Flat.TrianglesB);
        Pairs.push_back(std::move(Flat));
    }
    const double Bounds[] = {DBL_MAX, 0.6, 0.4, 0.15, 1e-3, -1.0};
    for (size_t PairIndex = 0; PairIndex < Pairs.size(); ++PairIndex) {
        const SampledPair& P = Pairs[PairIndex];
        for (double Bound : Bounds) {
            DistanceOutcome OneByOne;
            {
                const CurveOrderThresholdScope Scope(SIZE_MAX);
                OneByOne = P.Measure(Bound);
            }
            for (size_t From : {size_t{1}, CurveOrderMinQueries}) {
                const CurveOrderThresholdScope Scope(From);
                const DistanceOutcome Curve = P.Measure(Bound);
                EXPECT_TRUE(SameBits(Curve.Value, OneByOne.Value))
                    << PairIndex << " " << Bound << " from " << From << ": " << Curve.Value << " vs " << OneByOne.Value;
                EXPECT_EQ(Curve.bExceeded, OneByOne.bExceeded) << PairIndex << " " << Bound << " from " << From;
                EXPECT_EQ(Curve.bThrew, OneByOne.bThrew) << PairIndex << " " << Bound << " from " << From;
            }
        }
    }
    // The one-step cost on the densely sampled L takes the large-set path by default, and gives the bits
    // of the one-by-one loop.
    for (double Bound : {DBL_MAX, 0.01}) {
        bool bOneByOne = false;
        bool bCurve = false;
        double OneByOne;
        {
            const CurveOrderThresholdScope Scope(SIZE_MAX);
            OneByOne = SurfaceDistanceCost(LPrism(), LPrismHull(), 1400, 3, Bound, &bOneByOne);
        }
        const double Curve = SurfaceDistanceCost(LPrism(), LPrismHull(), 1400, 3, Bound, &bCurve);
        EXPECT_TRUE(SameBits(Curve, OneByOne)) << Bound;
        EXPECT_EQ(bCurve, bOneByOne) << Bound;
    }
}

TEST(SurfaceDistance, PreparedMeasureMatchesTheOneStepCost)
{
    const WorkMesh Torus = ToWorkMesh(hs_test::MakeTorus(0.7, 0.3, 24, 12));
    const WorkMesh TorusBox = Box(-1, -1, -0.3, 1, 1, 0.3);
    const WorkMesh Tiny; // no triangles: no samples, so no distance
    struct Case {
        const WorkMesh* Part;
        const WorkMesh* Hull;
        int32_t Resolution;
    };
    const WorkMesh LPart = LPrism();
    const WorkMesh LHull = LPrismHull();
    const Case Cases[] = {{&Torus, &TorusBox, 2000}, {&LPart, &LHull, 500}, {&LPart, &LHull, -3}, {&Tiny, &LHull, 500}};
    const double Bounds[] = {DBL_MAX, 0.5, 0.2, 0.05, 0.0};
    for (int Pooled = 0; Pooled < 2; ++Pooled) {
        std::unique_ptr<PooledRun> Run;
        if (Pooled != 0) {
            Run = std::make_unique<PooledRun>();
        }
        SurfaceDistancePreparation Prepared; // reused, as the merge reuses it
        for (const Case& C : Cases) {
            PrepareSurfaceDistance(*C.Part, *C.Hull, C.Resolution, 99, Prepared);
            for (double Bound : Bounds) {
                bool bOneStep = true;
                bool bPrepared = false;
                const double OneStep = SurfaceDistanceCost(*C.Part, *C.Hull, C.Resolution, 99, Bound, &bOneStep);
                const double Measured = MeasurePreparedSurfaceDistance(*C.Part, *C.Hull, Prepared, Bound, &bPrepared);
                EXPECT_TRUE(SameBits(Measured, OneStep))
                    << Pooled << " " << Bound << ": " << Measured << " vs " << OneStep;
                EXPECT_EQ(bPrepared, bOneStep) << Pooled << " " << Bound;
            }
        }
        if (Run != nullptr) {
            EXPECT_GT(Run->Regions.load(), 0);
        }
    }
    EXPECT_THROW(MeasurePreparedSurfaceDistance(Torus, TorusBox,
                                                [&] {
                                                    SurfaceDistancePreparation P;
                                                    SampleSurface(Torus, 100, 1, P.PartSamples, P.PartTriangles);
                                                    SampleSurface(TorusBox, 100, 1, P.HullSamples, P.HullTriangles);
                                                    return P;
                                                }(),
                                                DBL_MAX, nullptr),
                 std::logic_error);
}

// Once a parallel region has been opened, cancels at the Threshold-th question, from whichever thread:
// so the stop comes from inside the region's work items (their opening poll, or the counted ones).
struct SharedCancel {
    const std::atomic<int>* Regions = nullptr;
    std::atomic<int> Calls{0};
    int Threshold = 1;
    static int32_t Ask(void* User)
    {
        SharedCancel& C = *static_cast<SharedCancel*>(User);
        if (C.Regions == nullptr || C.Regions->load() == 0) {
            return 0;
        }
        return C.Calls.fetch_add(1) + 1 >= C.Threshold ? 1 : 0;
    }
};

TEST(ConcavityCancellation, ParallelDistanceStopsFromInsideItsItems)
{
    SampledPair Torus;
    Torus.A = ToWorkMesh(hs_test::MakeTorus(0.7, 0.3, 24, 12));
    Torus.B = Box(-1, -1, -0.3, 1, 1, 0.3);
    SampleSurface(Torus.A, 2000, 5, Torus.SamplesA, Torus.TrianglesA);
    SampleSurface(Torus.B, 2000, 5, Torus.SamplesB, Torus.TrianglesB);
    for (int Threshold : {1, 3, 8, 40}) {
        SharedCancel Cancel;
        Cancel.Threshold = Threshold;
        hs_cleave_callbacks Callbacks{&Cancel, &SharedCancel::Ask, nullptr, nullptr};
        PooledRun Run(&Callbacks);
        Cancel.Regions = &Run.Regions;
        EXPECT_THROW(Torus.Measure(DBL_MAX), Cancelled) << Threshold;
        EXPECT_GE(Cancel.Calls.load(), Threshold) << Threshold;
    }
    // The two-step form's side-by-side sampling and tree building stop the same way.
    for (int Threshold : {1, 2, 5}) {
        SharedCancel Cancel;
        Cancel.Threshold = Threshold;
        hs_cleave_callbacks Callbacks{&Cancel, &SharedCancel::Ask, nullptr, nullptr};
        PooledRun Run(&Callbacks);
        Cancel.Regions = &Run.Regions;
        SurfaceDistancePreparation Prepared;
        EXPECT_THROW(PrepareSurfaceDistance(Torus.A, Torus.B, 2000, 5, Prepared), Cancelled) << Threshold;
        EXPECT_THROW(SurfaceDistanceCost(Torus.A, Torus.B, 2000, 5, DBL_MAX, nullptr), Cancelled) << Threshold;
    }
}

// ---- Hull distance ---------------------------------------------------------------------------------

TEST(HullDistanceTest, SharedPointGapAndEmptyMeshes)
{
    const WorkMesh A = Box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(HullDistance(A, Box(1, 1, 1, 2, 2, 2)), 0.0);
    EXPECT_DOUBLE_EQ(HullDistance(A, Box(3, 0, 0, 4, 1, 1)), 2.0);
    EXPECT_DOUBLE_EQ(HullDistance(Box(3, 0, 0, 4, 1, 1), A), 2.0);
    EXPECT_EQ(HullDistance(WorkMesh{}, A), DBL_MAX);
    EXPECT_EQ(HullDistance(A, WorkMesh{}), std::sqrt(DBL_MAX));
}

TEST(KdTreeTest, NearestFirstAndFewerThanAsked)
{
    const std::vector<Vec3> Points = {{0, 0, 0}, {3, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    const PointKdTree Tree(Points);
    uint32_t Index[10];
    double Squared[10];
    ASSERT_EQ(Tree.Nearest({0.9, 0, 0}, 10, Index, Squared), 4u);
    EXPECT_EQ(Index[0], 2u);
    EXPECT_EQ(Index[1], 0u);
    EXPECT_EQ(Index[2], 1u);
    EXPECT_EQ(Index[3], 3u);
    EXPECT_DOUBLE_EQ(Squared[0], 0.01);
    const std::vector<Vec3> None;
    const PointKdTree Empty(None);
    EXPECT_EQ(Empty.Nearest({0, 0, 0}, 10, Index, Squared), 0u);

    std::vector<Vec3> Copy;
    FillTreePoints(Points, Copy);
    ASSERT_EQ(Copy.size(), Points.size());
    EXPECT_TRUE(Copy[1] == Points[1]);
}

TEST(KdTreeTest, NeighboursAreTheBruteForceOnesWithTheListsOwnIndices)
{
    // The tree reads a copy of its points in its own order; what it returns must still name the
    // caller's points. Random points in general position: every distance differs, so the ten nearest
    // and their order are unique.
    std::vector<Vec3> Points;
    uint64_t State = 12345;
    auto Next = [&State] {
        State = State * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(State >> 11) / 9007199254740992.0 * 2.0 - 1.0;
    };
    for (int I = 0; I < 3000; ++I) {
        const double X = Next(), Y = Next(), Z = Next();
        Points.push_back({X, Y, Z});
    }
    const PointKdTree Tree(Points);
    for (int Q = 0; Q < 100; ++Q) {
        const double X = Next(), Y = Next(), Z = Next();
        const Vec3 Query{X * 1.2, Y * 1.2, Z * 1.2};
        std::vector<std::pair<double, uint32_t>> All;
        for (uint32_t I = 0; I < Points.size(); ++I) {
            const Vec3 D = Points[I] - Query;
            All.push_back({Dot(D, D), I});
        }
        std::sort(All.begin(), All.end());
        uint32_t Index[10];
        double Squared[10];
        ASSERT_EQ(Tree.Nearest(Query, 10, Index, Squared), 10u);
        for (int K = 0; K < 10; ++K) {
            EXPECT_EQ(Index[K], All[K].second) << Q << " " << K;
            EXPECT_DOUBLE_EQ(Squared[K], All[K].first) << Q << " " << K;
        }
    }
}

// ---- Cancellation ----------------------------------------------------------------------------------

TEST(ConcavityCancellation, KdTreeBuildStops)
{
    std::vector<Vec3> Points;
    for (int I = 0; I < 20000; ++I) {
        Points.push_back({std::sin(I * 1.1), std::cos(I * 0.7), std::sin(I * 0.3)});
    }
    CancelCounter Counter;
    Counter.StopAt = 2; // not the tree's own first poll: a poll inside nanoflann's build must stop it
    hs_cleave_callbacks Callbacks{&Counter, &CountingCancel, nullptr, nullptr};
    CallbackContext Context;
    Context.Callbacks = &Callbacks;
    Context.PollCounter = 127; // the tree's own poll is the 128th, so it asks at once
    CallbackContextScope Scope(&Context);
    EXPECT_THROW(PointKdTree Tree(Points), Cancelled);
    EXPECT_EQ(Counter.Calls, 2);
}

TEST(ConcavityCancellation, DistanceComputationsStop)
{
    const WorkMesh Part = LPrism();
    const WorkMesh Hull = LPrismHull();
    std::vector<Vec3> Sp;
    std::vector<Vec3> Sh;
    std::vector<int32_t> Tp;
    std::vector<int32_t> Th;
    SampleSurface(Part, 2000, 1, Sp, Tp);
    SampleSurface(Hull, 2000, 1, Sh, Th);

    CancelCounter Counter;
    Counter.StopAt = 5; // past the forced poll at the start, so the stop comes from inside the measuring
    hs_cleave_callbacks Callbacks{&Counter, &CountingCancel, nullptr, nullptr};
    CallbackContext Context;
    Context.Callbacks = &Callbacks;
    {
        CallbackContextScope Scope(&Context);
        EXPECT_THROW(SampledSurfaceDistance(Part, Sp, Tp, Hull, Sh, Th, DBL_MAX, nullptr), Cancelled);
        EXPECT_EQ(Counter.Calls, 5);
        Counter.Calls = 0;
        Counter.StopAt = 3;
        EXPECT_THROW(SurfaceDistanceCost(Part, Hull, 2000, 1, DBL_MAX, nullptr), Cancelled);
        Counter.Calls = 0;
        EXPECT_THROW(HullDistance(ToWorkMesh(hs_test::MakeSphere(1, 40, 40)), ToWorkMesh(hs_test::MakeSphere(2, 40, 40))),
                     Cancelled);
        // A forced poll opens every sampled distance, so even one sample each can stop.
        Counter.Calls = 0;
        Counter.StopAt = 1;
        EXPECT_THROW(SampledSurfaceDistance(Part, {Sp[0]}, {Tp[0]}, Hull, {Sh[0]}, {Th[0]}, DBL_MAX, nullptr),
                     Cancelled);
    }
    // Outside a run the same call measures normally.
    EXPECT_GT(SampledSurfaceDistance(Part, Sp, Tp, Hull, Sh, Th, DBL_MAX, nullptr), 0.0);
}
