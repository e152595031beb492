// Bounded work on small inputs: convex solids are never cut, halves in several pieces go on as their
// pieces, the cutting stops at its part limit, and the merge refuses a pair table beyond its memory bound.
// Times are measured by cleave_bench; these tests check counts and that the runs end.
#include "RunHelpers.h"
#include "TestMeshes.h"

#include "Concavity.h"
#include "Driver.h"
#include "Hull.h"
#include "Merge.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <dirent.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace hs_cleave;
using hs_test::Rotated;
using hs_test::TestMesh;

namespace {

// The convex hull of a few points in general position, by brute force: a triple is a face when every
// other point lies strictly on one side of its plane. Unused points are dropped.
TestMesh BruteForceHull(const std::vector<std::array<double, 3>>& P)
{
    TestMesh M;
    std::vector<int32_t> Index(P.size(), -1);
    auto Use = [&](size_t I) {
        if (Index[I] < 0) {
            Index[I] = static_cast<int32_t>(M.VertexCount());
            M.AddVertex(P[I][0], P[I][1], P[I][2]);
        }
        return Index[I];
    };
    for (size_t A = 0; A < P.size(); ++A) {
        for (size_t B = A + 1; B < P.size(); ++B) {
            for (size_t C = B + 1; C < P.size(); ++C) {
                const double U[3] = {P[B][0] - P[A][0], P[B][1] - P[A][1], P[B][2] - P[A][2]};
                const double V[3] = {P[C][0] - P[A][0], P[C][1] - P[A][1], P[C][2] - P[A][2]};
                const double N[3] = {U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2], U[0] * V[1] - U[1] * V[0]};
                int Above = 0, Below = 0;
                for (size_t K = 0; K < P.size(); ++K) {
                    if (K == A || K == B || K == C) {
                        continue;
                    }
                    const double D = N[0] * (P[K][0] - P[A][0]) + N[1] * (P[K][1] - P[A][1]) + N[2] * (P[K][2] - P[A][2]);
                    (D > 0 ? Above : Below) += 1;
                }
                if (Above == 0) {
                    M.AddTriangle(Use(A), Use(C), Use(B)); // every point below: (A, B, C) faces inward
                } else if (Below == 0) {
                    M.AddTriangle(Use(A), Use(B), Use(C));
                }
            }
        }
    }
    return M;
}

// Points on an ellipsoid with radial noise: a lumpy but convex blob once hulled.
TestMesh NoisyConvexBlob(unsigned Seed, int Count)
{
    std::mt19937 Generator(Seed);
    std::normal_distribution<double> Normal;
    std::uniform_real_distribution<double> Noise(0.9, 1.1);
    std::vector<std::array<double, 3>> Points;
    for (int I = 0; I < Count; ++I) {
        double X = Normal(Generator), Y = Normal(Generator), Z = Normal(Generator);
        const double R = Noise(Generator) / std::sqrt(X * X + Y * Y + Z * Z);
        Points.push_back({1.5 * X * R, 0.8 * Y * R, 0.5 * Z * R});
    }
    return BruteForceHull(Points);
}

size_t PieceCount(const hs_test::RunOutcome& Run) { return Run.Vertices.size(); }

std::vector<std::string> SlowCaseFiles()
{
    std::vector<std::string> Files;
    const std::string Folder = hs_test::SharedCaseDir() + "/cleave-slow";
    if (DIR* Dir = opendir(Folder.c_str())) {
        while (dirent* Entry = readdir(Dir)) {
            const std::string Name = Entry->d_name;
            if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".obj") == 0) {
                Files.push_back(Folder + "/" + Name);
            }
        }
        closedir(Dir);
    }
    std::sort(Files.begin(), Files.end());
    return Files;
}

} // namespace

TEST(Bounds, ConvexSolidsAreOnePieceAtEveryThreshold)
{
    const std::vector<std::pair<std::string, TestMesh>> Solids = {
        {"rotated cube", Rotated(hs_test::MakeCube(), 0.3, 0.5, 0.7)},
        {"rotated flat box", Rotated(hs_test::MakeBox(0, 0, 0, 3, 1, 0.2), 1.1, -0.4, 2.0)},
        {"noisy convex blob", NoisyConvexBlob(7, 40)},
        {"another noisy convex blob", NoisyConvexBlob(11, 60)},
    };
    for (const auto& [Name, Mesh] : Solids) {
        for (double Threshold : {1.0, 0.1, 0.01, 1e-3, 1e-4, 1e-6, 1e-9}) {
            const hs_test::RunOutcome Run = hs_test::RunMesh(Mesh, {Threshold, 64, 400, 6, 12, 2, 1234});
            EXPECT_EQ(Run.Status, HS_CLEAVE_OK) << Name << " at " << Threshold << ": " << Run.Error;
            EXPECT_EQ(PieceCount(Run), 1u) << Name << " at threshold " << Threshold;
        }
    }
}

TEST(Bounds, APartIsMeasuredAgainstItsHullOnItsOwnPoints)
{
    // The exact hull's corners lie on a grid inside the true corners; the part's measure must not see
    // that shrinkage as concavity. A rotated cube's volume concavity against the measure is ~0, while
    // against the snapped hull it is large enough (about 0.1 for a normalised cube) to be cut at 0.1.
    WorkMesh Cube;
    const TestMesh M = Rotated(hs_test::MakeBox(-1, -1, -1, 1, 1, 1), 0.3, 0.5, 0.7);
    for (size_t I = 0; I < M.Vertices.size(); I += 3) {
        Cube.Points.push_back({M.Vertices[I], M.Vertices[I + 1], M.Vertices[I + 2]});
    }
    for (size_t I = 0; I < M.Indices.size(); I += 3) {
        Cube.Triangles.push_back({{M.Indices[I], M.Indices[I + 1], M.Indices[I + 2]}});
    }
    WorkMesh Hull, Measure;
    ComputeHull(Cube, Hull, "ch", true, Measure);
    EXPECT_EQ(Measure.Triangles.size(), Hull.Triangles.size());
    EXPECT_EQ(Measure.Points.size(), Hull.Points.size());
    EXPECT_LT(VolumeConcavity(Cube, Measure, 0.3), 1e-4);
    EXPECT_GT(VolumeConcavity(Cube, Hull, 0.3), 0.01); // what the snapped hull alone would give
    // Every corner of the measure is one of the part's own points.
    for (const Vec3& P : Measure.Points) {
        EXPECT_NE(std::find_if(Cube.Points.begin(), Cube.Points.end(),
                               [&P](const Vec3& Q) { return Q.x == P.x && Q.y == P.y && Q.z == P.z; }),
                  Cube.Points.end());
    }
}

TEST(Bounds, AHalfInSeveralPiecesGoesOnAsItsPieces)
{
    // Two closed boxes sharing no vertex, and an open mesh that must stay as it is.
    WorkMesh Two;
    const TestMesh A = hs_test::MakeBox(0, 0, 0, 1, 1, 1);
    const TestMesh B = hs_test::MakeBox(2, 0, 0, 3, 0.5, 0.5);
    for (const TestMesh* M : {&A, &B}) {
        const int32_t Base = static_cast<int32_t>(Two.Points.size());
        for (size_t I = 0; I < M->Vertices.size(); I += 3) {
            Two.Points.push_back({M->Vertices[I], M->Vertices[I + 1], M->Vertices[I + 2]});
        }
        for (size_t I = 0; I < M->Indices.size(); I += 3) {
            Two.Triangles.push_back({{Base + M->Indices[I], Base + M->Indices[I + 1], Base + M->Indices[I + 2]}});
        }
    }
    WorkMesh Half = Two;
    std::vector<WorkMesh> Rest;
    ASSERT_EQ(SplitDisjointPieces(Half, Rest), 1u);
    ASSERT_EQ(Rest.size(), 1u);
    EXPECT_EQ(Half.Points.size(), 8u);
    EXPECT_EQ(Half.Triangles.size(), 12u);
    EXPECT_EQ(Rest[0].Points.size(), 8u);
    EXPECT_DOUBLE_EQ(EnclosedVolume(Half), 1.0);
    EXPECT_DOUBLE_EQ(EnclosedVolume(Rest[0]), 0.25);
    EXPECT_EQ(Rest[0].Box[0], 2.0);
    EXPECT_EQ(Rest[0].Box[1], 3.0);
    EXPECT_EQ(Half.Box[1], 1.0);

    WorkMesh Open = Two;
    Open.Triangles.pop_back();
    Rest.clear();
    EXPECT_EQ(SplitDisjointPieces(Open, Rest), 0u);
    EXPECT_TRUE(Rest.empty());
    EXPECT_EQ(Open.Triangles.size(), 23u);

    WorkMesh One = Half;
    EXPECT_EQ(SplitDisjointPieces(One, Rest), 0u);
    EXPECT_EQ(One.Triangles.size(), 12u);
}

TEST(Bounds, ThePartLimitFollowsTheBudget)
{
    SolverParams Params;
    for (const auto& [MaxHulls, Limit] : std::vector<std::pair<int32_t, int64_t>>{
             {1, 32}, {8, 32}, {9, 36}, {64, 256}, {65536, 262144}, {0, 32}, {-1, 32}}) {
        Params.MaxHulls = MaxHulls;
        EXPECT_EQ(PartLimit(Params), Limit) << MaxHulls;
    }
    // A part at the limit is accepted as it is, hull and all, even when it is concave.
    WorkMesh L;
    const TestMesh M = hs_test::MakeLPrism();
    for (size_t I = 0; I < M.Vertices.size(); I += 3) {
        L.Points.push_back({M.Vertices[I], M.Vertices[I + 1], M.Vertices[I + 2]});
    }
    for (size_t I = 0; I < M.Indices.size(); I += 3) {
        L.Triangles.push_back({{M.Indices[I], M.Indices[I + 1], M.Indices[I + 2]}});
    }
    PartSlot Slot;
    ProcessPart(L, Params, Slot, false);
    EXPECT_TRUE(Slot.bAccepted);
    EXPECT_FALSE(Slot.bPositive || Slot.bNegative);
    EXPECT_FALSE(Slot.Hull.Triangles.empty());
}

TEST(Bounds, AUPrismSearchedOnceEndsWithinItsBudget)
{
    // One search iteration: every part keeps the first of its shuffled candidates, and every part is
    // reseeded alike, so parts with as many candidates all cut along the same axis. This U prism once
    // became 2,773 parts (130 s); now the cutting stops at the part limit and the merge meets the budget.
    const hs_test::RunOutcome Run = hs_test::RunMesh(hs_test::MakeUPrism(), {0.05, 16, 400, 8, 1, 2, 1234});
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    EXPECT_GE(PieceCount(Run), 2u);
    EXPECT_LE(PieceCount(Run), 16u);
}

TEST(Bounds, TheSharedSlowCasesEndWithTheirPieceCounts)
{
    const std::vector<std::string> Files = SlowCaseFiles();
    if (Files.empty()) {
        GTEST_SKIP() << "no shared slow cases beside the checkout (" << hs_test::SharedCaseDir() << ")";
    }
    // Pieces as the slow runs gave them: the budget (or one hull) each time.
    const std::vector<std::pair<std::string, size_t>> Expected = {
        {"slow-1.obj", 1}, {"slow-2.obj", 4}, {"slow-3.obj", 3}};
    for (const std::string& Path : Files) {
        TestMesh Mesh;
        hs_cleave_settings Settings{};
        ASSERT_TRUE(hs_test::LoadObj(Path, Mesh)) << Path;
        ASSERT_TRUE(hs_test::ReadCaseSettings(Path, Settings)) << Path;
        const hs_test::RunOutcome Run = hs_test::RunMesh(Mesh, Settings);
        ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Path << ": " << Run.Error;
        for (const auto& [Name, Count] : Expected) {
            if (Path.size() >= Name.size() && Path.compare(Path.size() - Name.size(), Name.size(), Name) == 0) {
                EXPECT_EQ(PieceCount(Run), Count) << Path;
            }
        }
    }
}

TEST(Bounds, APairTableBeyondItsBoundIsRefusedBeforeItIsMade)
{
    // 1 GiB of 10-byte entries holds the pairs of 14654 hulls and not of one more.
    EXPECT_TRUE(MergeTableFits(14654));
    EXPECT_FALSE(MergeTableFits(14655));
    EXPECT_TRUE(MergeTableFits(0));

    // 14655 tiny hulls: the merge fails with its text at once, without pricing a pair (which would take
    // far longer than this test runs) or allocating the 1 GiB table.
    WorkMesh Tetra;
    Tetra.Points = {{0, 0, 0}, {0.001, 0, 0}, {0, 0.001, 0}, {0, 0, 0.001}};
    Tetra.Triangles = {{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}};
    std::vector<WorkMesh> Hulls(14655, Tetra);
    const std::vector<WorkMesh> Parts = Hulls;
    SolverParams Params;
    Params.MaxHulls = 1;
    try {
        MergeToHullBudget(Parts, Hulls, Params, 0.01);
        ADD_FAILURE() << "the merge went ahead";
    } catch (const std::runtime_error& Error) {
        EXPECT_STREQ(Error.what(), MergeTableTooLargeText);
    }
    EXPECT_EQ(Hulls.size(), 14655u); // nothing merged
}
