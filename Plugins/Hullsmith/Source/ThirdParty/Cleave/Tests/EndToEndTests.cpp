// Whole runs through the library's plain-function interface.
#include "DecompositionFixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace hs_test;

namespace {

// Largest side of the mesh's box.
double Extent(const TestMesh& M)
{
    // The starting values lie far outside real coordinates, so the first vertex replaces them. A
    // mesh without vertices yields -2e300, not zero.
    double Lo[3] = {1e300, 1e300, 1e300};
    double Hi[3] = {-1e300, -1e300, -1e300};
    for (size_t I = 0; I < M.Vertices.size(); ++I) {
        // Vertices is a flat x, y, z list, so the remainder picks the axis: entry 7 is the y of
        // vertex 2.
        Lo[I % 3] = std::min(Lo[I % 3], M.Vertices[I]);
        Hi[I % 3] = std::max(Hi[I % 3], M.Vertices[I]);
    }
    return std::max({Hi[0] - Lo[0], Hi[1] - Lo[1], Hi[2] - Lo[2]});
}

// Every point of the piece lies on the inner side of every face plane, within Tolerance.
bool IsConvex(const TestMesh& M, double Tolerance)
{
    // Writing T + 2 on the left avoids the unsigned wrap that size() - 2 would give for an empty
    // list, and leaves out an incomplete last triangle.
    for (size_t T = 0; T + 2 < M.Indices.size(); T += 3) {
        const double* A = &M.Vertices[3 * M.Indices[T]];
        const double* B = &M.Vertices[3 * M.Indices[T + 1]];
        const double* C = &M.Vertices[3 * M.Indices[T + 2]];
        const double U[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        const double V[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        const double N[3] = {U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2], U[0] * V[1] - U[1] * V[0]};
        const double Length = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        // A triangle without area has no plane to test against, and dividing by its zero length
        // would give NaN distances.
        if (Length == 0.0) {
            continue;
        }
        for (size_t P = 0; P < M.Vertices.size(); P += 3) {
            // Signed distance from the face plane, positive on the side the normal points to.
            // Dividing by Length puts it in mesh units: with A at the origin, N = (0, 0, 2) and a
            // point at z = 0.5, it is 0.5 * 2 / 2 = 0.5. Outward winding is required, or inner
            // points would count as outside.
            const double D = ((M.Vertices[P] - A[0]) * N[0] + (M.Vertices[P + 1] - A[1]) * N[1] +
                              (M.Vertices[P + 2] - A[2]) * N[2]) /
                             Length;
            if (D > Tolerance) {
                return false;
            }
        }
    }
    return true;
}

double TotalVolume(const std::vector<TestMesh>& Pieces)
{
    double Sum = 0.0;
    for (const TestMesh& P : Pieces) {
        // The volume is signed, so a piece with inverted winding would lower the sum.
        Sum += SignedVolume(P);
    }
    return Sum;
}

double Area(const TestMesh& M)
{
    double Sum = 0.0;
    for (size_t T = 0; T + 2 < M.Indices.size(); T += 3) {
        const double* A = &M.Vertices[3 * M.Indices[T]];
        const double* B = &M.Vertices[3 * M.Indices[T + 1]];
        const double* C = &M.Vertices[3 * M.Indices[T + 2]];
        const double U[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
        const double V[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        const double N[3] = {U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2], U[0] * V[1] - U[1] * V[0]};
        // Half the cross product's length is the triangle's area: legs of 3 and 4 at a right angle
        // give 12 / 2 = 6.
        Sum += 0.5 * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    }
    return Sum;
}

// The exact hull snaps points onto a grid of 10216 steps across the part's box, toward its centre, so a
// piece may lie inside its part's true hull by up to a step on every axis: its surface times a step.
double SnapAllowance(const std::vector<TestMesh>& Pieces)
{
    double Sum = 0.0;
    for (const TestMesh& P : Pieces) {
        // A unit cube has area 6 and extent 1, which allows about 0.00059.
        Sum += Area(P) * Extent(P) / 10216.0;
    }
    return Sum;
}

// teddy.obj is closed and paired edge by edge, but one of its triangles passes through a fan of four
// others (near (0.07, -0.62, -0.41) of its normalised frame, also in double precision), so the
// self-intersection stage of the manifold check rightly refuses it.
bool IsSelfCrossing(const std::string& Name) { return Name == "teddy.obj"; }

struct Solid {
    const char* Name;
    TestMesh Mesh;
    // Volume of the whole solid's convex hull, written by hand in ConcaveSolids, so it has to
    // change together with the shape it belongs to.
    double HullVolume;
};

std::vector<Solid> ConcaveSolids()
{
    return {{"L prism", MakeLPrism(), 3.5}, {"U prism", MakeUPrism(), 6.0}};
}

} // namespace

TEST(EndToEnd, ATetrahedronIsOnePieceWithTheWholeProgressSequence)
{
    const TestMesh Tetra = MakeTetrahedron(2.0, 1.0, -1.0, 0.5);
    CallbackRecorder Recorder;
    const RunOutcome Out = RunMesh(Tetra, EndToEndSettings(), nullptr, &Recorder);
    ASSERT_EQ(Out.Status, HS_CLEAVE_OK) << Out.Error;
    EXPECT_EQ(Out.Error, "");
    ASSERT_EQ(Out.Pieces().size(), 1u);
    EXPECT_EQ(Out.Pieces()[0].VertexCount(), 4u);
    EXPECT_EQ(Out.Pieces()[0].TriangleCount(), 4u);
    // Its corners are the extremes of its box, which the hull's grid keeps exactly.
    EXPECT_NEAR(SignedVolume(Out.Pieces()[0]), SignedVolume(Tetra), 1e-9);

    // Between the first and last entries, each value is a stage fraction times 0.9, the window of
    // a single component: 0.05, 0.15, 0.45, 0.8 and 0.95 become 0.045, 0.135, 0.405, 0.72 and
    // 0.855.
    const std::vector<std::pair<double, std::string>> Expected = {
        {0.0, "Validating input"},      {0.045, "Validating manifold mesh"}, {0.135, "Decomposing mesh"},
        {0.405, "Decomposing mesh"},    {0.72, "Merging convex pieces"},     {0.855, "Preparing convex pieces"},
        {1.0, "Complete"},
    };
    ASSERT_EQ(Recorder.Progress.size(), Expected.size());
    for (size_t I = 0; I < Expected.size(); ++I) {
        EXPECT_NEAR(Recorder.Progress[I].first, Expected[I].first, 1e-12) << I;
        EXPECT_EQ(Recorder.Progress[I].second, Expected[I].second) << I;
    }
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST(EndToEnd, AConcaveSolidIsCutIntoConvexPiecesThatMakeUpItsVolume)
{
    for (const Solid& S : ConcaveSolids()) {
        const hs_cleave_settings Settings = EndToEndSettings();
        const RunOutcome Out = RunMesh(S.Mesh, Settings);
        ASSERT_EQ(Out.Status, HS_CLEAVE_OK) << S.Name << ": " << Out.Error;
        EXPECT_GE(Out.Pieces().size(), 2u) << S.Name;
        const double Volume = SignedVolume(S.Mesh);
        // Half is the length of one unit in the frame the threshold is measured in, where the
        // longest side is 2; cubed, it brings a volume back to mesh units. Solving the formula
        // below for dV gives 4 pi / 3, or 4.18879, times (threshold / 0.3)^3. A threshold of 0.05
        // with Half = 1 would allow about 0.0194 per piece.
        const double Half = Extent(S.Mesh) / 2.0;
        // A piece is the hull of its part; the volume concavity it passed bounds how much the hull adds:
        // 0.3 (3 dV / 4 pi)^(1/3) <= threshold in units of half the extent.
        const double Excess = 4.18879 * std::pow(Settings.threshold / 0.3, 3.0) * Half * Half * Half;
        const double Total = TotalVolume(Out.Pieces());
        EXPECT_GE(Total, Volume - SnapAllowance(Out.Pieces())) << S.Name;
        EXPECT_LE(Total, Volume + Excess * static_cast<double>(Out.Pieces().size())) << S.Name;
        // Returning the uncut hull would fail here, so this shows that cutting removed some of the
        // added volume.
        EXPECT_LT(Total, S.HullVolume) << S.Name;
        for (const TestMesh& Piece : Out.Pieces()) {
            EXPECT_GE(Piece.VertexCount(), 4u);
            EXPECT_GT(SignedVolume(Piece), 0.0) << S.Name;
            EXPECT_TRUE(IsConvex(Piece, 1e-9 * Half)) << S.Name;
        }
    }
}

TEST(EndToEnd, AHullBudgetOfOneGivesTheHull)
{
    for (const Solid& S : ConcaveSolids()) {
        hs_cleave_settings Settings = EndToEndSettings();
        Settings.max_hulls = 1;
        CallbackRecorder Recorder;
        const RunOutcome Out = RunMesh(S.Mesh, Settings, nullptr, &Recorder);
        ASSERT_EQ(Out.Status, HS_CLEAVE_OK) << S.Name << ": " << Out.Error;
        ASSERT_EQ(Out.Pieces().size(), 1u) << S.Name;
        // The upper bound is tight because snapping moves points toward the centre and can only
        // lose volume; the lower bound allows for that loss.
        EXPECT_LE(SignedVolume(Out.Pieces()[0]), S.HullVolume + 1e-9) << S.Name;
        EXPECT_GE(SignedVolume(Out.Pieces()[0]), S.HullVolume - SnapAllowance(Out.Pieces())) << S.Name;
        EXPECT_TRUE(IsConvex(Out.Pieces()[0], 1e-9)) << S.Name;
    }
}

namespace {

// Runs Mesh serially and on three kinds of parallel callback; all four must give the same bytes.
void ExpectSamePiecesOnAnyThreads(const TestMesh& Mesh, const hs_cleave_settings& Settings, const std::string& Name)
{
    const RunOutcome Serial = RunMesh(Mesh, Settings);
    // A self-crossing mesh must be refused, and the pooled runs then have to fail alike. ASSERT_EQ
    // returns only from this helper, so a caller's loop goes on to its next solid.
    ASSERT_EQ(Serial.Status, IsSelfCrossing(Name) ? HS_CLEAVE_FAILED : HS_CLEAVE_OK) << Name << ": " << Serial.Error;
    const struct {
        PoolKind Kind;
        int Threads;
    } Pools[] = {{PoolKind::Threads, 4}, {PoolKind::ReverseCalling, 4}, {PoolKind::OtherRounding, 3}};
    for (const auto& P : Pools) {
        // OtherRounding workers start with rounding toward zero and flush-to-zero set, so equal
        // bytes also require results that do not depend on the floating-point mode a pool thread
        // brings along.
        TestPool Pool(P.Kind, P.Threads);
        const RunOutcome Parallel = RunMesh(Mesh, Settings, &Pool.Options);
        ASSERT_EQ(Parallel.Status, Serial.Status) << Name << ": " << Parallel.Error;
        EXPECT_EQ(Parallel.Error, Serial.Error) << Name;
        EXPECT_TRUE(Serial.SamePieces(Parallel))
            << Name << " with pool kind " << static_cast<int>(P.Kind);
        // A refused mesh need not get as far as parallel work, so use of the pool is required only
        // after success.
        if (Serial.Status == HS_CLEAVE_OK) {
            EXPECT_GT(Pool.Calls.load(), 0) << Name;
        }
    }
}

} // namespace

TEST(EndToEnd, PiecesAreByteIdenticalOnAnyThreads)
{
    for (const Solid& S : ConcaveSolids()) {
        ExpectSamePiecesOnAnyThreads(S.Mesh, EndToEndSettings(), S.Name);
    }
}

// One test per shared closed mesh, so they run side by side.
class SharedClosedMesh : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the bodies can rely on a loaded
        // Mesh.
        if (!LoadSharedMesh(GetParam(), Mesh)) {
            GTEST_SKIP() << "shared mesh " << GetParam() << " not present";
        }
    }
    TestMesh Mesh;
};

TEST_P(SharedClosedMesh, PiecesAreByteIdenticalOnAnyThreads)
{
    ExpectSamePiecesOnAnyThreads(Mesh, EndToEndSharedSettings(), GetParam());
}

TEST_P(SharedClosedMesh, DecomposesIntoConvexPieces)
{
    const std::string& Name = GetParam();
    CallbackRecorder Recorder;
    TestPool Pool(PoolKind::Threads, 8);
    const RunOutcome Out = RunMesh(Mesh, EndToEndSharedSettings(), &Pool.Options, &Recorder);
    // The refusal is the expected result for this mesh, and returning keeps it from the checks on
    // pieces and completed progress below.
    if (IsSelfCrossing(Name)) {
        EXPECT_EQ(Out.Status, HS_CLEAVE_FAILED);
        EXPECT_EQ(Out.Error, "The mesh is not a 2-manifold!");
        return;
    }
    ASSERT_EQ(Out.Status, HS_CLEAVE_OK) << Out.Error;
    EXPECT_FALSE(Out.Pieces().empty());
    EXPECT_LE(Out.Pieces().size(), static_cast<size_t>(EndToEndSharedSettings().max_hulls));
    const double Half = Extent(Mesh) / 2.0;
    for (const TestMesh& Piece : Out.Pieces()) {
        EXPECT_GE(Piece.VertexCount(), 4u);
        EXPECT_GE(Piece.TriangleCount(), 4u);
        EXPECT_GT(SignedVolume(Piece), 0.0);
        // The tolerance grows with the mesh, and is a hundred times wider than the one for the
        // hand-built solids.
        EXPECT_TRUE(IsConvex(Piece, 1e-7 * Half));
    }
    ASSERT_FALSE(Recorder.Progress.empty());
    EXPECT_EQ(Recorder.Progress.front().second, "Validating input");
    EXPECT_EQ(Recorder.Progress.back().second, "Complete");
    EXPECT_EQ(Recorder.Progress.back().first, 1.0);
    // Reports must not go backwards even with eight workers; equal neighbours are allowed.
    for (size_t I = 1; I < Recorder.Progress.size(); ++I) {
        EXPECT_GE(Recorder.Progress[I].first, Recorder.Progress[I - 1].first);
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SharedClosedMesh, ::testing::ValuesIn(SharedClosedMeshes()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                             // Without a dot, find returns npos and the whole name is kept. Test
                             // names must be unique within the suite, so two files that differ
                             // only after the first dot or in a replaced character would clash.
                             std::string Name = Info.param.substr(0, Info.param.find('.'));
                             for (char& C : Name) {
                                 // GoogleTest accepts only letters, digits and underscores here,
                                 // so "a-b.obj" becomes "a_b". The cast matters because isalnum is
                                 // undefined for negative char values other than EOF.
                                 C = std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
                             }
                             return Name;
                         });

TEST(EndToEnd, SharedOpenMeshesAreRefusedAsNotManifold)
{
    // Counts the meshes actually tested: absent files are passed over one by one, and the test
    // reports itself as skipped only if none was there, instead of passing without having checked
    // anything.
    int Found = 0;
    for (const std::string& Name : SharedOpenMeshes()) {
        TestMesh Mesh;
        if (!LoadSharedMesh(Name, Mesh)) {
            continue;
        }
        ++Found;
        const RunOutcome Out = RunMesh(Mesh, EndToEndSharedSettings());
        EXPECT_EQ(Out.Status, HS_CLEAVE_FAILED) << Name;
        EXPECT_EQ(Out.Error, "The mesh is not a 2-manifold!") << Name;
        // A failed run must not hand out partial pieces along with its error.
        EXPECT_TRUE(Out.Pieces().empty());
    }
    if (Found == 0) {
        GTEST_SKIP() << "shared meshes not present";
    }
}
