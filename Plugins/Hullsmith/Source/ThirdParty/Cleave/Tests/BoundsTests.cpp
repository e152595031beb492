// Bounded work on small inputs: convex solids are never cut, halves in several pieces go on as their
// pieces, the cutting stops at its part limit, and the merge refuses a pair table and the sampled distance
// a sample budget beyond their memory bounds.
// Times are measured by cleave_bench; these tests check counts and that the runs end.
#include "RunHelpers.h"
#include "TestMeshes.h"
#include "WorkMeshFixtures.h"

#include "Concavity.h"
#include "Driver.h"
#include "Hull.h"
#include "Merge.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A box with its eight corners moved, faces as the interface fuzz target builds them.
TestMesh MovedBox(const std::array<double, 24>& Corners)
{
    TestMesh M;
    for (size_t I = 0; I < Corners.size(); I += 3) {
        M.AddVertex(Corners[I], Corners[I + 1], Corners[I + 2]);
    }
    static constexpr int32_t Faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                             {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    for (const auto& F : Faces) {
        M.AddTriangle(F[0], F[1], F[2]);
    }
    return M;
}

// Every piece a closed solid: each directed edge once with its reverse, and a positive volume.
// Every edge of piece P used once each way round.
bool PieceIsClosed(const hs_test::RunOutcome& Run, size_t P)
{
    const std::vector<int32_t>& T = Run.Indices[P];
    std::vector<std::pair<int32_t, int32_t>> Edges;
    for (size_t I = 0; I < T.size(); I += 3) {
        for (int K = 0; K < 3; ++K) {
            Edges.push_back({T[I + K], T[I + (K + 1) % 3]});
        }
    }
    std::sort(Edges.begin(), Edges.end());
    if (std::adjacent_find(Edges.begin(), Edges.end()) != Edges.end()) {
        return false;
    }
    for (const auto& [From, To] : Edges) {
        if (!std::binary_search(Edges.begin(), Edges.end(), std::make_pair(To, From))) {
            return false;
        }
    }
    return true;
}

bool PiecesAreClosedSolids(const hs_test::RunOutcome& Run)
{
    for (size_t P = 0; P < Run.Vertices.size(); ++P) {
        const std::vector<double>& V = Run.Vertices[P];
        const std::vector<int32_t>& T = Run.Indices[P];
        double Volume = 0.0;
        for (size_t I = 0; I < T.size(); I += 3) {
            const double* A = &V[3 * T[I]];
            const double* B = &V[3 * T[I + 1]];
            const double* C = &V[3 * T[I + 2]];
            Volume += (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                       A[2] * (B[0] * C[1] - B[1] * C[0])) / 6.0;
        }
        if (!PieceIsClosed(Run, P) || !(Volume > 0.0)) {
            return false;
        }
    }
    return true;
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

TEST(Bounds, AFoldedBoxFromFuzzingEndsWithItsPieces)
{
    // A fuzz input once slower than the sanitizers' limit: a box folded by its moved corners, cut to the
    // part limit and merged back to three pieces under a small sample budget. Most of its second in a
    // release build goes to the merge pricing pairs (a few hundred sampled distances).
    const TestMesh Box = MovedBox({0.15625, -0.30208333333333331, -0.0859375, 0.8515625, 0.25520833333333331,
                                   -0.091145833333333329, -0.2421875, 1.2578125, 0.020833333333333332, 0.8359375,
                                   1.1041666666666667, -0.140625, -0.3046875, -0.17447916666666666, 0.79427083333333337,
                                   0.94010416666666663, 0.109375, 1.2369791666666667, 0.18489583333333334, 1.203125,
                                   0.73177083333333326, 1.1510416666666667, 1.2734375, 1.3072916666666667});
    const hs_test::RunOutcome Run = hs_test::RunMesh(Box, {0.034287348203749311, 3, 100, 3, 1, 4, 150});
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    EXPECT_EQ(PieceCount(Run), 3u);
    EXPECT_TRUE(PiecesAreClosedSolids(Run));
}

// Faults that fuzzing found in the hull step: each input is accepted, and each once came back as a piece
// that was not a closed convex solid.
TEST(Bounds, AThinTetrahedronIsOneSolidPiece)
{
    // Four corners close to the plane y = z (an eighth of a unit off it over a side of 30), two more
    // points unused: thinner across than a grid step of the hull, whose corners then lie in one plane.
    // The piece must still be a closed solid, not a quadrilateral covered from both sides.
    TestMesh M;
    const double Points[6][3] = {{0, -15.875, -16}, {-15.625, -15.75, -15.875}, {-15.875, 13.625, 13.625},
                                 {13.625, 13.625, 13.625}, {-16, 0, 0.125}, {1.25, 0, 0}};
    for (const auto& P : Points) {
        M.AddVertex(P[0], P[1], P[2]);
    }
    M.AddTriangle(2, 3, 0);
    M.AddTriangle(3, 1, 0);
    M.AddTriangle(1, 2, 0);
    M.AddTriangle(3, 2, 1);
    const hs_test::RunOutcome Run = hs_test::RunMesh(M, {0.37109375, 4, 10, 3, 3, 1, 328013});
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    EXPECT_EQ(PieceCount(Run), 1u);
    EXPECT_TRUE(PiecesAreClosedSolids(Run));
}

TEST(Bounds, ATetrahedronWithATwoSidedFinGivesConvexPieces)
{
    // A tetrahedron and a two-sided triangle (a fin of no volume) sharing its corner 0: the hull of one
    // piece has a sliver face, which corners rounded to single precision tip over, leaving a corner 0.3 %
    // of the piece's size above it.
    TestMesh M;
    // (Points no triangle uses still count for the mesh's box, so they stay.)
    const double Points[11][3] = {{14.75, -4.375, -12.25}, {-6.25, -16, -11.625},      {-12.75, -13.25, -6.25},
                                  {-13.25, -13.25, -16},   {-16, -6.375, -15.25},      {-16, -10.25, 11.875},
                                  {0, 1, 1.125},           {-1.125, 1e-300, 0},        {0, 9.375, 8},
                                  {-11.375, -11.875, 1e-300}, {-0.125, -16, -16}};
    for (const auto& P : Points) {
        M.AddVertex(P[0], P[1], P[2]);
    }
    M.AddTriangle(4, 8, 0);
    M.AddTriangle(8, 4, 0);
    M.AddTriangle(0, 2, 1);
    M.AddTriangle(1, 3, 0);
    M.AddTriangle(0, 3, 2);
    M.AddTriangle(1, 2, 3);
    const hs_test::RunOutcome Run = hs_test::RunMesh(M, {0.37109375, 4, 10, 3, 3, 1, -2005860170});
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    for (size_t P = 0; P < Run.Vertices.size(); ++P) {
        const std::vector<double>& V = Run.Vertices[P];
        const std::vector<int32_t>& T = Run.Indices[P];
        double Size = 0.0;
        for (size_t I = 0; I < V.size(); ++I) {
            for (size_t J = I % 3; J < V.size(); J += 3) {
                Size = std::max(Size, std::fabs(V[I] - V[J]));
            }
        }
        for (size_t F = 0; F < T.size(); F += 3) {
            const double* A = &V[3 * T[F]];
            const double* B = &V[3 * T[F + 1]];
            const double* C = &V[3 * T[F + 2]];
            const double U[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
            const double W[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
            const double N[3] = {U[1] * W[2] - U[2] * W[1], U[2] * W[0] - U[0] * W[2], U[0] * W[1] - U[1] * W[0]};
            const double Length = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
            for (size_t I = 0; I < V.size(); I += 3) {
                const double Above = (N[0] * (V[I] - A[0]) + N[1] * (V[I + 1] - A[1]) + N[2] * (V[I + 2] - A[2])) / Length;
                EXPECT_LE(Above, 1e-3 * Size) << "piece " << P << " face " << F / 3 << " corner " << I / 3;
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

TEST(Bounds, ASampleBudgetBeyondItsBoundIsRefusedBeforeItIsSampled)
{
    // An L prism as tall as it is wide: about 22 square units of surface in the normalised frame, so the
    // largest resolution asks for some 22 million samples a set. At threshold 1 the whole prism goes to
    // the sampled distance, which refuses at once instead of taking a gigabyte and a minute.
    const TestMesh Tall = hs_test::MakePrism({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.0, 2.0);
    hs_cleave_settings Settings{1.0, 8, 1000000, 8, 4, 2, 7};
    const hs_test::RunOutcome Refused = hs_test::RunMesh(Tall, Settings);
    EXPECT_EQ(Refused.Status, HS_CLEAVE_FAILED);
    EXPECT_EQ(Refused.Error, SurfaceSamplesTooManyText);
    EXPECT_EQ(PieceCount(Refused), 0u);

    // Within the bound the same run measures and gives its pieces.
    Settings.sample_resolution = 2000;
    const hs_test::RunOutcome Measured = hs_test::RunMesh(Tall, Settings);
    ASSERT_EQ(Measured.Status, HS_CLEAVE_OK) << Measured.Error;
    EXPECT_GE(PieceCount(Measured), 1u);

    // The bound is on the budget: nothing is appended to the lists when it is refused.
    const WorkMesh Mesh = hs_test::ToWorkMesh(Tall);
    std::vector<Vec3> Samples;
    std::vector<int32_t> Triangles;
    EXPECT_THROW(SampleSurface(Mesh, 1000000, 7, Samples, Triangles), std::runtime_error);
    EXPECT_TRUE(Samples.empty());
    EXPECT_EQ(Samples.capacity(), 0u);
}

TEST(Bounds, AFlatPieceOfFourCornersIsClosedOnBothSides)
{
    // A tetrahedron and a two-sided triangle sharing its corner 3: one piece comes out flat, a polygon of
    // four corners seen from both sides. Each side fanned from the same corner used every diagonal twice
    // the same way round; every edge of every piece must be used once each way.
    TestMesh M;
    const double Points[9][3] = {{-15.25, -6.375, -16}, {-16, -15.5, -15.5},       {0, -1.375, 0},
                                 {-15.5, 0, -6.875},    {-16, -16, -16},           {-16, -16, -16},
                                 {-16, 0, -16},         {-15.875, -15.875, -16},   {-15.625, -15.625, 1.5}};
    for (const auto& P : Points) {
        M.AddVertex(P[0], P[1], P[2]);
    }
    M.AddTriangle(3, 6, 4);
    M.AddTriangle(4, 6, 3);
    M.AddTriangle(0, 2, 1);
    M.AddTriangle(0, 1, 3);
    M.AddTriangle(0, 3, 2);
    M.AddTriangle(1, 2, 3);
    const hs_test::RunOutcome Run = hs_test::RunMesh(M, {0.37109375, 4, 10, 3, 3, 1, 374210637});
    ASSERT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
    bool bFlat = false;
    for (size_t P = 0; P < Run.Indices.size(); ++P) {
        bFlat = bFlat || (Run.Vertices[P].size() == 12 && Run.Indices[P].size() == 12);
        EXPECT_TRUE(PieceIsClosed(Run, P)) << "piece " << P;
    }
    EXPECT_TRUE(bFlat) << "the fixture no longer gives a flat piece";
}
