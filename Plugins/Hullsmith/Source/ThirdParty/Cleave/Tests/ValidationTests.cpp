/*
 * Checks the two validators and the split between them: raw input goes to ValidateInput,
 * SplitConnectedComponents cuts it into pieces, and ValidateComponent judges one piece. Test
 * meshes reach the first through View(), and the other two as MeshPiece values built by AsPiece.
 * Both validators return an extent when they accept and throw std::invalid_argument when they
 * refuse. The error helpers turn that into text, so tests can compare the exact message, with an
 * empty text meaning accepted.
 */
#include "TestMeshes.h"

#include "Context.h"
#include "Validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using namespace hs_cleave;
using hs_test::TestMesh;

namespace {

// Positional, in the field order of hs_cleave_settings. Each value lies inside its documented
// range, so a refusal with these settings comes from the mesh.
hs_cleave_settings GoodSettings() { return {0.05, 8, 2000, 20, 150, 3, 1234}; }

// Catches only std::invalid_argument; another exception type escapes and fails the calling test.
std::string InputError(const hs_cleave_mesh& Mesh, const hs_cleave_settings& Settings)
{
    try {
        ValidateInput(Mesh, Settings);
    } catch (const std::invalid_argument& Error) {
        return Error.what();
    }
    return "";
}

std::string ComponentError(const MeshPiece& Component)
{
    try {
        ValidateComponent(Component);
    } catch (const std::invalid_argument& Error) {
        return Error.what();
    }
    return "";
}

// Both loops read three entries per step without a tail check, so the array lengths must be
// multiples of three.
MeshPiece AsPiece(const TestMesh& M)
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

std::vector<MeshPiece> Split(const TestMesh& M)
{
    const MeshPiece All = AsPiece(M);
    return SplitConnectedComponents(All.Points, All.Triangles);
}

// User must point to an int. Returning 0 lets the run go on, so the count covers the whole
// validation.
int32_t CountingCancel(void* User)
{
    ++*static_cast<int*>(User);
    return 0;
}

} // namespace

TEST(ValidateInput, ReturnsTheExtentOfEveryVertexAlsoUnusedOnes)
{
    // The longest side is x, from -1 to 3, giving 4. The added vertex stretches z to 0..9, giving
    // 9.
    TestMesh Box = hs_test::MakeBox(-1, 0, 0, 3, 2, 1);
    EXPECT_EQ(ValidateInput(Box.View(), GoodSettings()), 4.0);
    Box.AddVertex(0, 0, 9); // used by no triangle, still widens the box
    EXPECT_EQ(ValidateInput(Box.View(), GoodSettings()), 9.0);
}

TEST(ValidateInput, SettingsAtTheEdgesOfTheirRanges)
{
    const TestMesh Cube = hs_test::MakeCube();
    // The first row pairs the largest threshold with the smallest counts, the second the smallest
    // positive threshold with the largest counts. The seed takes both int32 extremes and zero
    // because any value is allowed.
    const hs_cleave_settings Edges[] = {
        {1.0, 1, 1, 1, 1, 1, INT32_MIN},
        {std::numeric_limits<double>::denorm_min(), 65536, 1000000, 512, 100000, 16, INT32_MAX},
        {0.5, 2, 2, 2, 2, 2, 0},
    };
    for (const hs_cleave_settings& Settings : Edges) {
        EXPECT_EQ(InputError(Cube.View(), Settings), "") << Settings.threshold;
    }
}

TEST(ValidateInput, TinyButWellShapedMeshesPass)
{
    // The degenerate test is relative to the mesh's own size.
    const TestMesh Small = hs_test::MakeBox(0, 0, 0, 1e-200, 1e-200, 1e-200);
    // Products of two such sides would be 1e-400, which underflows to zero in a double, so a test
    // on unscaled areas would refuse this box.
    EXPECT_EQ(ValidateInput(Small.View(), GoodSettings()), 1e-200);
}

TEST(ValidateInput, EveryCheckPollsSoLargeInputsCanBeCancelled)
{
    const TestMesh Sphere = hs_test::MakeSphere(1.0, 24, 32);
    int Calls = 0;
    hs_cleave_callbacks Callbacks{&Calls, &CountingCancel, nullptr, nullptr};
    CallbackContext Context;
    Context.Callbacks = &Callbacks;
    // ValidateInput has no context parameter; this scope is what ties its polls to Context.
    CallbackContextScope Scope(&Context);
    ValidateInput(Sphere.View(), GoodSettings());
    // Three polls per vertex, three per triangle and one more per triangle. A new or merged loop
    // in the validation changes this sum.
    const uint64_t Expected = Sphere.VertexCount() * 3 + Sphere.TriangleCount() * 3 + Sphere.TriangleCount();
    EXPECT_EQ(static_cast<uint64_t>(Context.PollCounter), Expected);
    // The callback runs once per 128 polls and the division drops the remainder: 300 polls would
    // give 2 calls.
    EXPECT_EQ(static_cast<uint64_t>(Calls), Expected / 128);
}

TEST(SplitConnectedComponents, ComponentsInTheOrderOfTheirFirstTriangle)
{
    // Two tetrahedra, the second one's triangles listed first, with an unused vertex between them.
    const TestMesh First = hs_test::MakeTetrahedron(1.0);
    const TestMesh Second = hs_test::MakeTetrahedron(2.0, 10, 0, 0);
    TestMesh M;
    M.Vertices = First.Vertices;
    M.AddVertex(50, 50, 50);
    M.Vertices.insert(M.Vertices.end(), Second.Vertices.begin(), Second.Vertices.end());
    for (int32_t I : Second.Indices) {
        // Four vertices of First plus the unused one come before Second's, so its index 0 becomes
        // 5.
        M.Indices.push_back(I + 5);
    }
    M.Indices.insert(M.Indices.end(), First.Indices.begin(), First.Indices.end());

    const std::vector<MeshPiece> Components = Split(M);
    ASSERT_EQ(Components.size(), 2u);
    EXPECT_EQ(Components[0].Points[0].x, 10.0) << "the second tetrahedron comes first";
    EXPECT_EQ(Components[1].Points[0].x, 0.0);
    for (const MeshPiece& Component : Components) {
        EXPECT_EQ(Component.Points.size(), 4u) << "the unused vertex belongs to no component";
        EXPECT_EQ(Component.Triangles.size(), 4u);
    }
}

TEST(SplitConnectedComponents, PointsInFirstUseOrderTrianglesInInputOrder)
{
    TestMesh M;
    // x equals the input index, so the x of an output point tells which input vertex it came from.
    for (int I = 0; I < 4; ++I) {
        M.AddVertex(I, I * I, -I);
    }
    M.AddTriangle(3, 1, 2);
    M.AddTriangle(0, 2, 1);
    M.AddTriangle(0, 3, 2);
    M.AddTriangle(0, 1, 3);
    const std::vector<MeshPiece> Components = Split(M);
    ASSERT_EQ(Components.size(), 1u);
    const MeshPiece& C = Components[0];
    ASSERT_EQ(C.Points.size(), 4u);
    EXPECT_EQ(C.Points[0].x, 3.0);
    EXPECT_EQ(C.Points[1].x, 1.0);
    EXPECT_EQ(C.Points[2].x, 2.0);
    EXPECT_EQ(C.Points[3].x, 0.0);
    // First use runs 3, 1, 2, 0, so those vertices become 0, 1, 2, 3. Input triangle (0, 2, 1)
    // therefore turns into (3, 2, 1), with its corner order kept.
    const std::vector<Triangle> Expected = {{{0, 1, 2}}, {{3, 2, 1}}, {{3, 0, 2}}, {{3, 1, 0}}};
    EXPECT_EQ(C.Triangles, Expected);
}

TEST(SplitConnectedComponents, ChainsJoinedOnlyThroughLaterTrianglesAreOneComponent)
{
    // Triangles 0 and 1 share nothing; triangle 2 bridges them: union-find must merge both roots.
    TestMesh M;
    for (int I = 0; I < 8; ++I) {
        M.AddVertex(I, I % 3, I % 2);
    }
    M.AddTriangle(0, 1, 2);
    M.AddTriangle(5, 6, 7);
    // Joins triangle 1 through vertex 7. The link to triangle 0 comes with the next triangle,
    // which shares vertex 2 with it and 3 and 4 with this one.
    M.AddTriangle(3, 4, 7);
    M.AddTriangle(2, 3, 4);
    EXPECT_EQ(Split(M).size(), 1u);
    // Six indices keep just the first two triangles, which share no vertex.
    M.Indices.resize(6);
    EXPECT_EQ(Split(M).size(), 2u);
}

TEST(ValidateComponent, CubeBothWaysRound)
{
    const std::vector<MeshPiece> Outward = Split(hs_test::MakeCube());
    ASSERT_EQ(Outward.size(), 1u);
    EXPECT_EQ(ValidateComponent(Outward[0]), 1.0);
    const std::vector<MeshPiece> Inward = Split(hs_test::InsideOut(hs_test::MakeCube()));
    // Reversed winding flips the sign of the enclosed volume, yet the piece must pass with the
    // same extent.
    EXPECT_EQ(ValidateComponent(Inward[0]), 1.0);
    // The frame is relative to the component's own box: a far-away, large cube passes the same way.
    const std::vector<MeshPiece> Far = Split(hs_test::MakeBox(1e6, 1e6, 1e6, 1e6 + 500, 1e6 + 500, 1e6 + 500));
    EXPECT_EQ(ValidateComponent(Far[0]), 500.0);
}

TEST(ValidateComponent, FlatAndPointLikeComponentsAreRefused)
{
    TestMesh Square;
    Square.AddVertex(0, 0, 0);
    Square.AddVertex(1, 0, 0);
    Square.AddVertex(1, 1, 0);
    Square.AddVertex(0, 1, 0);
    Square.AddTriangle(0, 1, 2);
    Square.AddTriangle(0, 2, 3);
    // The same two triangles reversed. Each edge direction now has its opposite, so the sheet
    // counts as closed and has an extent of 1, but encloses nothing; only the volume check can
    // refuse it.
    Square.AddTriangle(0, 2, 1);
    Square.AddTriangle(0, 3, 2);
    EXPECT_EQ(InputError(Square.View(), GoodSettings()), "");
    const std::vector<MeshPiece> Components = Split(Square);
    ASSERT_EQ(Components.size(), 1u);
    EXPECT_EQ(ComponentError(Components[0]), "A connected component has no reliably measurable enclosed volume.");

    MeshPiece Point;
    // Four coinciding points give an extent of zero, although the triangles below form a properly
    // closed tetrahedron.
    Point.Points.assign(4, Vec3{2, 2, 2});
    Point.Triangles = {{{0, 1, 2}}, {{0, 2, 3}}, {{0, 3, 1}}, {{1, 3, 2}}};
    EXPECT_EQ(ComponentError(Point), "A connected component has zero or unrepresentable extent.");
    // Each coordinate is finite, but the x side would be 2e308, beyond the largest double of about
    // 1.8e308, so the extent overflows to infinity.
    Point.Points[1] = {1e308, 0, 0};
    Point.Points[2] = {-1e308, 0, 0};
    EXPECT_EQ(ComponentError(Point), "A connected component has zero or unrepresentable extent.");
    EXPECT_EQ(ComponentError(MeshPiece{}), "A connected component has zero or unrepresentable extent.");
}
