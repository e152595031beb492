/*
 * Checks how a work mesh is built, normalized and restored, and that a non-manifold component is
 * refused. A flat test mesh becomes points and triangles, which BuildWorkMesh turns into a mesh
 * with a bounding box. Normalizing changes that mesh in place and returns the earlier box, which
 * the restoring call needs to undo the scaling. Tests that count polls or record stages keep a
 * CallbackContextScope open around the call under test.
 */
#include "TestMeshes.h"

#include "Component.h"
#include "Context.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>
#include <string>
#include <vector>

using namespace hs_cleave;

namespace {

// Both flat arrays hold three entries per item, so their lengths must be multiples of three.
MeshPiece PieceOf(const hs_test::TestMesh& M)
{
    MeshPiece Piece;
    for (size_t I = 0; I < M.Vertices.size(); I += 3) {
        Piece.Points.push_back({M.Vertices[I], M.Vertices[I + 1], M.Vertices[I + 2]});
    }
    for (size_t I = 0; I < M.Indices.size(); I += 3) {
        Piece.Triangles.push_back({{M.Indices[I], M.Indices[I + 1], M.Indices[I + 2]}});
    }
    return Piece;
}

WorkMesh Built(const MeshPiece& Piece)
{
    WorkMesh Mesh;
    BuildWorkMesh(Mesh, Piece.Points, Piece.Triangles);
    return Mesh;
}

// Entries run minimum then maximum for x, y and z. The default tolerance of 0 demands exact
// equality.
void ExpectBox(const Box6& Box, const Box6& Expected, double Tolerance = 0.0)
{
    for (int I = 0; I < 6; ++I) {
        EXPECT_NEAR(Box[I], Expected[I], Tolerance) << "box entry " << I;
    }
}

} // namespace

TEST(WorkMesh, BuildCopiesPointsAndTrianglesAndSetsTheBox)
{
    const MeshPiece Box = PieceOf(hs_test::MakeBox(8, -1, -0.5, 12, 1, 0.5));
    const WorkMesh Mesh = Built(Box);
    EXPECT_EQ(Mesh.Points.size(), 8u);
    EXPECT_EQ(Mesh.Triangles, Box.Triangles);
    ExpectBox(Mesh.Box, Box6{{8, 12, -1, 1, -0.5, 0.5}});
}

TEST(WorkMesh, AnEmptyMeshHasTheEmptyBox)
{
    const WorkMesh Mesh = Built(MeshPiece{});
    // The minimum starts at the largest double and the maximum at its negative, so the first
    // finite point replaces both.
    ExpectBox(Mesh.Box, Box6{{DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX}});
    EXPECT_EQ(WorkMesh{}.Box[0], 1.7976931348623157e308);
}

TEST(WorkMesh, BuildPollsPerPointAndPerTriangle)
{
    // Made before the scope opens, so the counter sees only the polls of the build.
    const MeshPiece Sphere = PieceOf(hs_test::MakeSphere(1.0, 8, 8));
    CallbackContext Context;
    CallbackContextScope Scope(&Context);
    Built(Sphere);
    EXPECT_EQ(static_cast<size_t>(Context.PollCounter), Sphere.Points.size() + Sphere.Triangles.size());
}

TEST(Normalization, TheOffCentreBoxSpansMinusOneToOneOnItsLongestSide)
{
    // 4 wide, 2 deep, 1 high, centred at (10, 0, 0).
    WorkMesh Mesh = Built(PieceOf(hs_test::MakeBox(8, -1, -0.5, 12, 1, 0.5)));
    // With centre 10 and longest side 4, x = 12 maps to 2 * (12 - 10) / 4 = 1 and y = 1 to 0.5.
    // Dividing by a power of two is exact here, hence no tolerance.
    const Box6 Saved = NormalizeWorkMesh(Mesh);
    ExpectBox(Saved, Box6{{8, 12, -1, 1, -0.5, 0.5}});
    ExpectBox(Mesh.Box, Box6{{-1, 1, -0.5, 0.5, -0.25, 0.25}});
    for (const Vec3& P : Mesh.Points) {
        EXPECT_EQ(std::fabs(P.x), 1.0);
        EXPECT_EQ(std::fabs(P.y), 0.5);
        EXPECT_EQ(std::fabs(P.z), 0.25);
    }

    WorkMesh Piece = Mesh;
    RestoreNormalization(Piece, Saved);
    ExpectBox(Piece.Box, Saved);
    const WorkMesh Original = Built(PieceOf(hs_test::MakeBox(8, -1, -0.5, 12, 1, 0.5)));
    for (size_t I = 0; I < Piece.Points.size(); ++I) {
        EXPECT_NEAR(Piece.Points[I].x, Original.Points[I].x, 1e-12);
        EXPECT_NEAR(Piece.Points[I].y, Original.Points[I].y, 1e-12);
        EXPECT_NEAR(Piece.Points[I].z, Original.Points[I].z, 1e-12);
    }
}

TEST(Normalization, TheLongestSideWinsOnEveryAxisAndTiesKeepTheEarlierAxis)
{
    struct Case {
        double Sides[3];
        Box6 Expected;
    };
    const Case Cases[] = {
        {{1, 6, 3}, Box6{{-1.0 / 6, 1.0 / 6, -1, 1, -0.5, 0.5}}},
        {{2, 1, 8}, Box6{{-0.25, 0.25, -0.125, 0.125, -1, 1}}},
        {{5, 5, 5}, Box6{{-1, 1, -1, 1, -1, 1}}},
    };
    for (const Case& C : Cases) {
        WorkMesh Mesh = Built(PieceOf(hs_test::MakeBox(-3, 7, 100, -3 + C.Sides[0], 7 + C.Sides[1], 100 + C.Sides[2])));
        NormalizeWorkMesh(Mesh);
        // Sides 1, 6, 3 divide by 6, and 1/6 has no exact binary form, so a rounding allowance is
        // needed.
        ExpectBox(Mesh.Box, C.Expected, 1e-15);
    }
}

TEST(Normalization, RoundTripsAFarAwayIrregularMesh)
{
    // Near 1e5 neighbouring doubles lie about 1.5e-11 apart, which is why the tolerances below are
    // wider than in the box test.
    hs_test::TestMesh Sphere = hs_test::Translated(hs_test::MakeSphere(3.5, 10, 14, 0.2), 1e5, -2e4, 37);
    const WorkMesh Original = Built(PieceOf(Sphere));
    WorkMesh Mesh = Original;
    const Box6 Saved = NormalizeWorkMesh(Mesh);
    for (const Vec3& P : Mesh.Points) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            EXPECT_LE(std::fabs(P[Axis]), 1.0);
            // The box is (max - min) / s, the points 2 (p - c) / s: equal up to rounding at the input scale.
            EXPECT_GE(P[Axis], Mesh.Box.Min(Axis) - 1e-10);
            EXPECT_LE(P[Axis], Mesh.Box.Max(Axis) + 1e-10);
        }
    }
    RestoreNormalization(Mesh, Saved);
    for (size_t I = 0; I < Mesh.Points.size(); ++I) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            EXPECT_NEAR(Mesh.Points[I][Axis], Original.Points[I][Axis], 1e-9);
        }
    }
    EXPECT_EQ(Mesh.Triangles, Original.Triangles);
}

TEST(Normalization, AMeshWithoutExtentIsRefusedRatherThanFilledWithNaN)
{
    WorkMesh Empty;
    EXPECT_THROW(NormalizeWorkMesh(Empty), std::logic_error);
    MeshPiece Point;
    // Four equal points are not an empty mesh, yet their box has zero size and scaling by it would
    // compute 0 / 0.
    Point.Points.assign(4, Vec3{1, 2, 3});
    WorkMesh Flat = Built(Point);
    EXPECT_THROW(NormalizeWorkMesh(Flat), std::logic_error);
}

namespace {

struct StageRecorder {
    std::vector<std::string> Stages;
};

// User must point to a StageRecorder; the text is copied into a string, so the pointer need not
// outlive the call.
void RecordStage(void* User, double, const char* Stage) { static_cast<StageRecorder*>(User)->Stages.emplace_back(Stage); }

} // namespace

TEST(DecomposeComponent, ANonManifoldComponentIsRefusedAfterItsStageWasReported)
{
    // The new vertices get indices 4 and 5. They close a second tetrahedron on edge 0-1, which
    // four triangles then share instead of two.
    hs_test::TestMesh Shell = hs_test::MakeTetrahedron();
    Shell.AddVertex(0, -1, 0);
    Shell.AddVertex(0, 0, -1);
    Shell.AddTriangle(0, 4, 1);
    Shell.AddTriangle(0, 1, 5);
    Shell.AddTriangle(0, 5, 4);
    Shell.AddTriangle(1, 4, 5);
    StageRecorder Recorder;
    hs_cleave_callbacks Callbacks{&Recorder, nullptr, &RecordStage, nullptr};
    CallbackContext Context;
    Context.Callbacks = &Callbacks;
    CallbackContextScope Scope(&Context);
    try {
        DecomposeComponent(PieceOf(Shell), 0.05, 8, 2000, 20, 150, 3, 1234);
        ADD_FAILURE() << "a non-manifold component was accepted";
    } catch (const std::runtime_error& Error) {
        EXPECT_STREQ(Error.what(), "The mesh is not a 2-manifold!");
    }
    // The exact list also proves that no later stage was reported before the throw.
    EXPECT_EQ(Recorder.Stages, (std::vector<std::string>{"Validating manifold mesh"}));
}
