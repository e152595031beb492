/*
 * Runs generated point sets through two convex hull builders, one exact on a grid and one quick in
 * single precision, and judges the results by geometry as well as by fixed counts. Points go into
 * a WorkMesh through FromPoints, then to a builder by way of Exact, Quick or ComputeHull, and the
 * hull ends in ExpectValidHull, which tests closed edges, outward volume and containment.
 * ExpectVolumesAgree plays the two builders against each other. Other tests drive the half-edge
 * mesh, the recent-hull cache, the allocator and cancellation directly. Quick hulls on one thread
 * share buffers and recent results, so several tests repeat calls to show that earlier ones leave
 * no trace.
 */
#include "TestMeshes.h"

#include "Context.h"
#include "ExactHull.h"
#include "ExactHullComputer.h"
#include "FloatHullBuilder.h"
#include "Hull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>

using namespace hs_cleave;

namespace {

// Fills the points and the box and leaves the triangles empty. The box is stored as minimum and
// maximum pairs, so axis 1 sits in entries 2 and 3. It grows from whatever box a new WorkMesh
// starts with, and with no points that box stays.
WorkMesh FromPoints(const std::vector<Vec3>& Points)
{
    WorkMesh M;
    M.Points = Points;
    for (const Vec3& P : Points) {
        for (int A = 0; A < 3; ++A) {
            M.Box[2 * A] = std::min(M.Box[2 * A], P[A]);
            M.Box[2 * A + 1] = std::max(M.Box[2 * A + 1], P[A]);
        }
    }
    return M;
}

// Both arrays are flat, three entries per point or triangle. Testing I + 2 against the size drops
// an incomplete tail and, unlike size() - 2, can't wrap round on an empty array.
WorkMesh FromTestMesh(const hs_test::TestMesh& T)
{
    std::vector<Vec3> Points;
    for (size_t I = 0; I + 2 < T.Vertices.size(); I += 3) {
        Points.push_back({T.Vertices[I], T.Vertices[I + 1], T.Vertices[I + 2]});
    }
    WorkMesh M = FromPoints(Points);
    for (size_t I = 0; I + 2 < T.Indices.size(); I += 3) {
        M.Triangles.push_back({{T.Indices[I], T.Indices[I + 1], T.Indices[I + 2]}});
    }
    return M;
}

// The same seed, count and shape give the same cloud on one standard library. Shape 0, like any
// number without a branch, gives a uniform cube from -1 to 1. Three uniform numbers are drawn on
// each pass even when the shape overwrites the point, so moving that draw would change the clouds
// of the later shapes and with them the cases the fixed seeds reach.
std::vector<Vec3> RandomCloud(uint32_t Seed, size_t Count, int Shape)
{
    std::mt19937 Random(Seed);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    std::normal_distribution<double> G(0.0, 1.0);
    std::vector<Vec3> Points;
    while (Points.size() < Count) {
        Vec3 P{U(Random), U(Random), U(Random)};
        if (Shape == 1) { // on a sphere
            Vec3 Q{G(Random), G(Random), G(Random)};
            const double L = Length(Q);
            // A vector this short has no reliable direction to scale to length 1. Going round
            // again without adding a point still ends with exactly Count points.
            if (L < 1e-9) {
                continue;
            }
            P = Q / L;
        } else if (Shape == 2) { // flattened, anisotropic box
            P = {P.x * 3.0, P.y * 0.5, P.z * 0.01};
        } else if (Shape == 3) { // small integer lattice: heavy coplanarity and duplicates
            std::uniform_int_distribution<int> I(-3, 3);
            // Seven values per axis give 343 different positions, so a cloud of 400 points must
            // contain duplicates.
            P = {double(I(Random)), double(I(Random)), double(I(Random))};
        } else if (Shape == 4) { // one plane: a flat hull
            P.z = 0.25;
        } else if (Shape == 5) { // cylinder around z sampled on rings: vertical coplanar sides
            std::uniform_int_distribution<int> Ring(0, 15), Level(0, 4);
            // Sixteen angles, an eighth of pi apart, and five levels make 80 different positions.
            // Larger clouds repeat them.
            const double A = Ring(Random) * 3.14159265358979323846 / 8.0;
            P = {std::cos(A), std::sin(A), 0.5 * Level(Random)};
        } else if (Shape == 6) { // lattice points on the surface of a box: many points per face
            std::uniform_int_distribution<int> I(0, 6), Face(0, 5);
            double C[3] = {double(I(Random)), double(I(Random)), double(I(Random))};
            const int F = Face(Random);
            // Half the face number picks the axis and its lowest bit the side. Face 5 sets C[2] to
            // 6, which the scaling below turns into z = 3.
            C[F / 2] = (F % 2) ? 6.0 : 0.0;
            P = {C[0], C[1] * 2.0, C[2] * 0.5};
        } else if (Shape == 7) { // one line
            const double T = U(Random);
            P = {0.3 + T, -0.2 + 2.0 * T, 0.1 - 0.5 * T};
        }
        Points.push_back(P);
    }
    return Points;
}

// Adds the signed volumes of the tetrahedra between the origin and each triangle. On a closed
// surface the parts outside cancel, so the origin may lie anywhere. The sum is positive when
// triangles run counterclockwise seen from outside, which is how the tests detect a hull turned
// inside out.
double Volume(const WorkMesh& M)
{
    double Sum = 0.0;
    for (const Triangle& T : M.Triangles) {
        Sum += Dot(M.Points[size_t(T[0])], Cross(M.Points[size_t(T[1])], M.Points[size_t(T[2])]));
    }
    return Sum / 6.0;
}

// Every directed edge used once and its reverse once. A flat hull (two sides of one polygon, both fanned)
// may use a diagonal more than once, but always as often in each direction.
::testing::AssertionResult IsClosed(const WorkMesh& Hull, bool bFlat = false)
{
    std::map<std::pair<int32_t, int32_t>, int> Directed;
    for (const Triangle& T : Hull.Triangles) {
        for (int K = 0; K < 3; ++K) {
            const int32_t A = T[K], B = T[(K + 1) % 3];
            // The sign is tested before the cast, since a negative index cast to size_t would
            // become a huge positive one.
            if (A < 0 || B < 0 || size_t(A) >= Hull.Points.size() || size_t(B) >= Hull.Points.size()) {
                return ::testing::AssertionFailure() << "index out of range";
            }
            ++Directed[{A, B}];
        }
    }
    for (const auto& [Edge, Count] : Directed) {
        if (!bFlat && Count != 1) {
            return ::testing::AssertionFailure() << "edge " << Edge.first << "-" << Edge.second << " used " << Count;
        }
        // A count of one for each edge and an equal count for its reverse together mean that two
        // triangles meet at each edge with matching winding. A collapsed edge from a point to
        // itself is its own twin, so it passes when bFlat allows counts above one.
        const auto Twin = Directed.find({Edge.second, Edge.first});
        if (Twin == Directed.end() || Twin->second != Count) {
            return ::testing::AssertionFailure() << "edge " << Edge.first << "-" << Edge.second << " has no twin";
        }
    }
    return ::testing::AssertionSuccess();
}

// Grid step of the exact hull along each axis, for the points' box (single precision like the computer).
Vec3 GridSteps(const std::vector<Vec3>& Points)
{
    // Needs at least one point, because the start values alone would give a negative step. The
    // factor is 1/10216, so an axis 2 units long has a step of about 1.96e-4.
    Vec3 Step;
    for (int A = 0; A < 3; ++A) {
        float Min = 1e30f, Max = -1e30f;
        for (const Vec3& P : Points) {
            Min = std::min(Min, float(P[A]));
            Max = std::max(Max, float(P[A]));
        }
        Step[A] = double(Max - Min) * 9.788567e-5;
    }
    return Step;
}

// Every point on the inner side of every (non-degenerate) face plane, within Slack per axis, plus a
// relative float tolerance.
::testing::AssertionResult ContainsAll(const WorkMesh& Hull, const std::vector<Vec3>& Points, const Vec3& Slack,
                                       double Tolerance)
{
    for (size_t F = 0; F < Hull.Triangles.size(); ++F) {
        const Triangle& T = Hull.Triangles[F];
        const Vec3& A = Hull.Points[size_t(T[0])];
        const Vec3 N = Cross(Hull.Points[size_t(T[1])] - A, Hull.Points[size_t(T[2])] - A);
        const double L = Length(N);
        // A triangle without area has no normal, and dividing by this length would give a
        // meaningless plane. Such triangles are accepted here and left to IsClosed.
        if (L < 1e-12) {
            continue;
        }
        const Vec3 U = N / L;
        // A slender triangle's plane is poorly defined by single-precision corners: widen the tolerance by
        // the corners' rounding over the triangle's height.
        const Vec3& B = Hull.Points[size_t(T[1])];
        const Vec3& C = Hull.Points[size_t(T[2])];
        const double Longest = std::max({Length(B - A), Length(C - B), Length(A - C)});
        // L is twice the triangle's area, so dividing it by the longest side gives the height over
        // that side. A right triangle with legs of 1 has L = 1 and a longest side of 1.414, hence
        // a height of 0.707.
        const double Height = L / Longest;
        // The error of a tilted plane grows with the distance from A, so the farthest point sets
        // how much the rounding can matter.
        double Reach = 0.0;
        for (const Vec3& P : Points) {
            Reach = std::max(Reach, Length(P - A));
        }
        const double Rounding = 4.0 * FLT_EPSILON * std::max({std::fabs(A.x), std::fabs(A.y), std::fabs(A.z), Longest});
        // The per-axis slack is projected on the normal. A face looking along z allows only
        // Slack.z, while a slanted one allows a share of all three.
        const double Allowed = std::fabs(U.x) * Slack.x + std::fabs(U.y) * Slack.y + std::fabs(U.z) * Slack.z +
                               Tolerance + Reach * Rounding / Height;
        for (size_t I = 0; I < Points.size(); ++I) {
            const double D = Dot(U, Points[I] - A);
            // Only the outer side is limited; a point may lie any distance inside.
            if (D > Allowed) {
                return ::testing::AssertionFailure()
                       << "point " << I << " lies " << D << " outside face " << F << " (allowed " << Allowed << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Hull vertices must themselves be points of the hull's convex position: on no face's outer side.
// QuickTolerance: the quick hull's allowance relative to the points' extent; its epsilon is 1e-4 of the
// largest coordinate, widened on very thin sets where single-precision planes of slender faces tilt.
void ExpectValidHull(const WorkMesh& Hull, const std::vector<Vec3>& Points, bool bExact, double QuickTolerance = 2e-4)
{
    double Extent = 0.0;
    for (const Vec3& P : Points) {
        Extent = std::max({Extent, std::fabs(P.x), std::fabs(P.y), std::fabs(P.z)});
    }
    // Flatness is relative to the size of the set: with an extent of 2 a volume up to 8e-9 counts
    // as flat. Flat hulls get the looser edge rule and no demand for positive volume.
    const bool bFlat = std::fabs(Volume(Hull)) <= 1e-9 * std::max(Extent * Extent * Extent, 1e-300);
    // A failed ASSERT leaves only this helper, not the test that called it. The long sweeps
    // therefore ask HasFailure() afterwards to stop at the first bad case.
    ASSERT_TRUE(IsClosed(Hull, bFlat));
    if (!bFlat) {
        EXPECT_GT(Volume(Hull), 0.0);
    }
    // The exact hull snaps its vertices to a grid, so input points may lie up to a step outside it
    // on each axis. The quick hull keeps its input points as vertices and gets no such slack.
    const Vec3 Steps = bExact ? GridSteps(Points) : Vec3{0, 0, 0};
    const double Tolerance = (bExact ? 1e-6 : QuickTolerance) * std::max(Extent, 1e-30);
    // The hull's own points are checked without grid slack, which tests convexity. The input
    // points follow with the slack, which tests containment.
    EXPECT_TRUE(ContainsAll(Hull, Hull.Points, {0, 0, 0}, Tolerance));
    EXPECT_TRUE(ContainsAll(Hull, Points, Steps, Tolerance));
}

WorkMesh Exact(const std::vector<Vec3>& Points)
{
    WorkMesh Hull;
    ComputeExactHull(FromPoints(Points), Hull);
    return Hull;
}

// The points as the quick hull reads them (rounded to single precision).
std::vector<FloatPoint> ToFloatPoints(const std::vector<Vec3>& Points)
{
    std::vector<FloatPoint> F;
    F.reserve(Points.size());
    for (const Vec3& P : Points) {
        F.push_back({float(P.x), float(P.y), float(P.z)});
    }
    return F;
}

// QuickHull appends to the mesh it is given, so a new WorkMesh is needed for indices that start at
// zero.
WorkMesh Quick(const std::vector<Vec3>& Points)
{
    WorkMesh Hull;
    QuickHull(FromPoints(Points), Hull);
    return Hull;
}

// Bits 0, 1 and 2 of the counter choose x, y and z, so corner 5 is (1, 0, 1).
std::vector<Vec3> CubeCorners()
{
    std::vector<Vec3> P;
    for (int I = 0; I < 8; ++I) {
        P.push_back({(I & 1) ? 1.0 : 0.0, (I & 2) ? 1.0 : 0.0, (I & 4) ? 1.0 : 0.0});
    }
    return P;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Exact hull

TEST(ExactHull, CubeIsEightVerticesSixSquaresTwelveTriangles)
{
    std::vector<Vec3> Points = CubeCorners();
    ExactHullComputer Computer;
    Computer.Compute(Points);
    EXPECT_EQ(Computer.Vertices.Size(), 8u);
    // Edges are stored once per direction, so the cube's 12 edges count as 24. The faces remain
    // squares here and become two triangles each only in the WorkMesh below.
    EXPECT_EQ(Computer.Edges.Size(), 24u);
    EXPECT_EQ(Computer.Faces.Size(), 6u);

    const WorkMesh Hull = Exact(Points);
    EXPECT_EQ(Hull.Points.size(), 8u);
    EXPECT_EQ(Hull.Triangles.size(), 12u);
    // Snapping can move every side by about 1e-4, so the tolerance is far wider than the 1e-6 used
    // for the quick hull's cube.
    EXPECT_NEAR(Volume(Hull), 1.0, 1e-3);
    ExpectValidHull(Hull, Points, true);

    // A point inside changes nothing.
    Points.push_back({0.5, 0.25, 0.75});
    const WorkMesh Again = Exact(Points);
    ASSERT_EQ(Again.Points.size(), Hull.Points.size());
    // Equal triangles mean that the inner point did not alter the numbering or the order either,
    // not just the shape.
    EXPECT_EQ(Again.Triangles, Hull.Triangles);
}

TEST(ExactHull, EmptyInputGivesNothing)
{
    ExactHullComputer Computer;
    Computer.Compute(std::vector<Vec3>{});
    EXPECT_EQ(Computer.Vertices.Size(), 0u);
    EXPECT_EQ(Computer.Edges.Size(), 0u);
    EXPECT_EQ(Computer.Faces.Size(), 0u);
    const WorkMesh Hull = Exact({});
    EXPECT_TRUE(Hull.Points.empty());
    EXPECT_TRUE(Hull.Triangles.empty());
}

TEST(ExactHull, DegenerateSetsNeverFail)
{
    struct Case {
        const char* Name;
        std::vector<Vec3> Points;
        // The vertex count expected after duplicates are merged and points within a segment or a
        // polygon are dropped.
        size_t Vertices;
    };
    // The square comes out as 8 vertices because its 4 corners appear on both sides of the slab,
    // and the triangle as 6 for the same reason. The square's centre point is not a corner and
    // vanishes.
    const std::vector<Case> Cases = {
        {"one point", {{1, 2, 3}}, 1},
        {"duplicates of one point", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 1},
        {"two points", {{0, 0, 0}, {1, 2, 3}}, 2},
        {"vertical column", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 5}}, 2},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0.5, 0.5, 0.5}}, 2},
        // Flat sets are slabs, their corners on both sides, far too thin to count as volume here.
        {"coplanar square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}}, 8},
        {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 6},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const WorkMesh Hull = Exact(C.Points);
        EXPECT_EQ(Hull.Points.size(), C.Vertices);
        EXPECT_NEAR(Volume(Hull), 0.0, 1e-6);
        for (const Triangle& T : Hull.Triangles) {
            for (int K = 0; K < 3; ++K) {
                EXPECT_LT(size_t(T[K]), Hull.Points.size());
            }
        }
    }
}

// Uses the four shapes that fill a volume. The seed is multiplied by a large number before the
// shape is added, so no two combinations of shape and seed share a random stream: seed 1 with
// shape 2 uses 7921.
TEST(ExactHull, RandomCloudsAreClosedOutwardAndContainTheirPoints)
{
    for (int Shape = 0; Shape < 4; ++Shape) {
        for (uint32_t Seed = 1; Seed <= 12; ++Seed) {
            for (size_t Count : {5u, 17u, 100u, 1000u}) {
                SCOPED_TRACE(::testing::Message() << "shape " << Shape << " seed " << Seed << " count " << Count);
                const std::vector<Vec3> Points = RandomCloud(Seed * 7919u + Shape, Count, Shape);
                const WorkMesh Hull = Exact(Points);
                ExpectValidHull(Hull, Points, true);
                // ExpectValidHull lets a flat hull through, so a positive volume has to be
                // demanded separately here.
                EXPECT_GT(Volume(Hull), 0.0);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// Covers all eight shapes, the plane and the line included, with counts beginning at 3. The result
// may be flat, so no positive volume is demanded.
TEST(ExactHull, DegenerateAndLatticeCloudsStayConvexAndClosed)
{
    for (int Shape = 0; Shape < 8; ++Shape) {
        for (uint32_t Seed = 1; Seed <= 40; ++Seed) {
            for (size_t Count : {3u, 4u, 5u, 6u, 7u, 9u, 13u, 30u, 100u, 400u}) {
                SCOPED_TRACE(::testing::Message() << "shape " << Shape << " seed " << Seed << " count " << Count);
                const std::vector<Vec3> Points = RandomCloud(Seed * 7919u + Shape, Count, Shape);
                const WorkMesh Hull = Exact(Points);
                ExpectValidHull(Hull, Points, true);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Construction by mode

TEST(ComputeHull, BoxModeGivesTheTableOfEightPointsAndTwelveOutwardTriangles)
{
    WorkMesh Mesh = FromPoints(RandomCloud(5, 50, 0));
    // Replaces the box computed from the points with one that does not match them. The expected
    // corners can then come only from the box, not from the cloud.
    Mesh.Box = Box6{{-1, 2, -3, 4, -5, 6}};
    WorkMesh Hull;
    Hull.Box = Box6{{9, 9, 9, 9, 9, 9}};
    Hull.Points.push_back({7, 7, 7});
    // The exact flag is set, yet the mode "box" takes precedence over it. The point already in the
    // hull must be replaced, not kept in front of the new ones.
    ComputeHull(Mesh, Hull, "box", true);
    // The four corners at the greatest z come first, then the same four positions at the smallest
    // z.
    const std::vector<Vec3> Expected = {{2, -3, 6}, {2, 4, 6}, {-1, 4, 6}, {-1, -3, 6},
                                        {2, -3, -5}, {2, 4, -5}, {-1, 4, -5}, {-1, -3, -5}};
    EXPECT_EQ(Hull.Points, Expected);
    const std::vector<Triangle> Triangles = {{{0, 1, 3}}, {{1, 2, 3}}, {{1, 4, 5}}, {{0, 4, 1}}, {{6, 5, 4}}, {{4, 7, 6}},
                                             {{3, 2, 6}}, {{6, 7, 3}}, {{1, 6, 2}}, {{5, 6, 1}}, {{0, 3, 4}}, {{3, 7, 4}}};
    EXPECT_EQ(Hull.Triangles, Triangles);
    EXPECT_NEAR(Volume(Hull), 3.0 * 7.0 * 11.0, 1e-9);
    ExpectValidHull(Hull, Hull.Points, false);
    EXPECT_EQ(Hull.Box[0], 9.0); // the hull's box is left as it was
}

// Only the exact text "ch" with the flag off selects the quick hull. Any other text tried here,
// such as a different case, a trailing space or an empty string, gives the exact hull although the
// flag is off.
TEST(ComputeHull, ModesPickTheirBuilders)
{
    const WorkMesh Mesh = FromPoints(RandomCloud(11, 200, 1));
    WorkMesh ExactHull;
    ComputeExactHull(Mesh, ExactHull);
    struct Case {
        const char* Mode;
        bool bExact;
    };
    for (const Case& C : {Case{"ch", true}, Case{"CH", false}, Case{"ch ", false}, Case{"", false}, Case{"boxy", false},
                          Case{"Box", false}}) {
        SCOPED_TRACE(C.Mode);
        WorkMesh Hull;
        // A leftover point shows that ComputeHull replaces the contents, whereas QuickHull called
        // directly appends.
        Hull.Points.push_back({1, 2, 3});
        ComputeHull(Mesh, Hull, C.Mode, C.bExact);
        EXPECT_EQ(Hull.Points, ExactHull.Points);
        EXPECT_EQ(Hull.Triangles, ExactHull.Triangles);
    }
    WorkMesh Quick;
    ComputeHull(Mesh, Quick, "ch", false);
    ExpectValidHull(Quick, Mesh.Points, false);
}

// ---------------------------------------------------------------------------------------------------------
// Quick hull

namespace {

// Winding does not matter here, since only the length of each cross product counts.
double Area(const WorkMesh& M)
{
    double Sum = 0.0;
    for (const Triangle& T : M.Triangles) {
        const Vec3& A = M.Points[size_t(T[0])];
        Sum += 0.5 * Length(Cross(M.Points[size_t(T[1])] - A, M.Points[size_t(T[2])] - A));
    }
    return Sum;
}

// The two builders differ by at most the grid step (exact) and the quick hull's epsilon per unit of area.
void ExpectVolumesAgree(const std::vector<Vec3>& Points, double QuickTolerance = 2e-4)
{
    const WorkMesh E = Exact(Points);
    const WorkMesh Q = Quick(Points);
    ExpectValidHull(E, Points, true);
    ExpectValidHull(Q, Points, false, QuickTolerance);
    const Vec3 Steps = GridSteps(Points);
    double Extent = 0.0;
    for (const Vec3& P : Points) {
        Extent = std::max({Extent, std::fabs(P.x), std::fabs(P.y), std::fabs(P.z)});
    }
    // Moving a surface by a small distance changes the volume by about its area times that
    // distance. For the unit cube the step length is 1.7e-4 and the quick part 2e-4, so with an
    // area of 6 the volumes may differ by about 2.2e-3.
    const double Slack = Length(Steps) + QuickTolerance * Extent;
    EXPECT_NEAR(Volume(E), Volume(Q), Area(Q) * Slack + 1e-12);
}

} // namespace

TEST(QuickHull, CubeIsEightPointsAndTwelveOutwardTriangles)
{
    const std::vector<Vec3> Points = CubeCorners();
    const WorkMesh Hull = Quick(Points);
    EXPECT_EQ(Hull.Points.size(), 8u);
    EXPECT_EQ(Hull.Triangles.size(), 12u);
    // The corner coordinates 0 and 1 are exact in single precision, so hardly any tolerance is
    // needed and the corners can be compared for equality below.
    EXPECT_NEAR(Volume(Hull), 1.0, 1e-6);
    ExpectValidHull(Hull, Points, false);
    for (const Vec3& P : Hull.Points) { // the corners themselves, unmoved
        EXPECT_NE(std::find(Points.begin(), Points.end(), P), Points.end());
    }
}

TEST(QuickHull, ClosedCubeMeshThroughComputeHull)
{
    // The closed cube mesh: both builders give one hull of 8 vertices and 12 outward triangles.
    const WorkMesh Cube = FromTestMesh(hs_test::MakeCube());
    for (bool bExact : {false, true}) {
        SCOPED_TRACE(bExact);
        WorkMesh Hull;
        ComputeHull(Cube, Hull, "ch", bExact);
        EXPECT_EQ(Hull.Points.size(), 8u);
        EXPECT_EQ(Hull.Triangles.size(), 12u);
        EXPECT_NEAR(Volume(Hull), 1.0, 1e-3);
        EXPECT_GT(Volume(Hull), 0.0);
        ExpectValidHull(Hull, Cube.Points, bExact);
    }
}

TEST(QuickHull, SmallAndDegenerateSets)
{
    EXPECT_TRUE(Quick({}).Points.empty());
    EXPECT_TRUE(Quick({}).Triangles.empty());

    const WorkMesh One = Quick({{1, 2, 3}});
    ASSERT_EQ(One.Points.size(), 1u);
    EXPECT_EQ(One.Points[0], (Vec3{1, 2, 3}));
    // A single point still yields the four faces of a tetrahedron, with every corner at that
    // point. Callers must therefore expect triangles without area.
    ASSERT_EQ(One.Triangles.size(), 4u);
    for (const Triangle& T : One.Triangles) {
        EXPECT_EQ(T, (Triangle{{0, 0, 0}}));
    }

    const std::vector<Vec3> Four = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const WorkMesh Tetra = Quick(Four);
    EXPECT_EQ(Tetra.Points.size(), 4u);
    EXPECT_EQ(Tetra.Triangles.size(), 4u);
    EXPECT_NEAR(Volume(Tetra), 1.0 / 6.0, 1e-7);
    ExpectValidHull(Tetra, Four, false);

    const WorkMesh Three = Quick({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(Three.Points.size(), 3u);
    // Three points also give four faces. A tetrahedron with corners A, B, C, C has two faces with
    // three different corners and two that name C twice, which is the count tested below.
    ASSERT_EQ(Three.Triangles.size(), 4u);
    int Repeating = 0;
    for (const Triangle& T : Three.Triangles) {
        Repeating += (T[0] == T[1] || T[1] == T[2] || T[0] == T[2]) ? 1 : 0;
    }
    EXPECT_EQ(Repeating, 2);

    // Duplicates, a line and a column of identical points never fail.
    for (const std::vector<Vec3>& Points :
         {std::vector<Vec3>(9, Vec3{0.5, 0.5, 0.5}), RandomCloud(3, 20, 7),
          std::vector<Vec3>{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}}}) {
        const WorkMesh Hull = Quick(Points);
        // Only the volume and the index range are checked, because the number of triangles for
        // such sets is not part of the promise.
        EXPECT_NEAR(Volume(Hull), 0.0, 1e-9);
        for (const Triangle& T : Hull.Triangles) {
            for (int K = 0; K < 3; ++K) {
                EXPECT_LT(size_t(T[K]), Hull.Points.size());
            }
        }
    }
}

TEST(QuickHull, CoplanarPointsTakeThePlanarPathWithoutTheExtraPoint)
{
    const std::vector<Vec3> Points = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {1, 0.5, 0}, {0.5, 0.2, 0}};
    const std::vector<FloatPoint> F = ToFloatPoints(Points);
    FloatHullBuilder Builder;
    bool bSuccess = false;
    const FloatHullOutput Out = Builder.Build(F.data(), F.size(), FloatHullOptions{}, bSuccess);
    // A flat set counts as a success, with WasPlanar() telling the difference, so it does not go
    // to the exact hull.
    EXPECT_TRUE(bSuccess);
    EXPECT_TRUE(Builder.WasPlanar());

    const WorkMesh Hull = Quick(Points);
    EXPECT_NEAR(Volume(Hull), 0.0, 1e-9);
    for (const Vec3& P : Hull.Points) {
        EXPECT_EQ(P.z, 0.0); // the lifted extra point is gone
        // The corners use only 0, 1 and 2, which survive the trip through single precision, so
        // they can be looked up by equality.
        EXPECT_NE(std::find(Points.begin(), Points.end(), P), Points.end());
    }
    // The inner points are not corners.
    EXPECT_EQ(std::find(Hull.Points.begin(), Hull.Points.end(), Points[4]), Hull.Points.end());
    EXPECT_EQ(std::find(Hull.Points.begin(), Hull.Points.end(), Points[5]), Hull.Points.end());
}

TEST(QuickHull, BaseEndpointAsThirdPointFallsBackToTheExactHull)
{
    // A near-collinear cloud on which rounding makes the base's own endpoint the farthest from the base
    // line (found by search; the seed is fixed).
    std::mt19937 Random(37);
    std::uniform_real_distribution<float> U(-1.f, 1.f);
    std::vector<Vec3> Points;
    std::vector<FloatPoint> F;
    for (int I = 0; I < 6; ++I) {
        const float T = U(Random);
        const FloatPoint P{T, 0.5f * T + 1e-7f * U(Random), -0.25f * T};
        F.push_back(P);
        // The doubles are made from the floats already rounded, so Quick converts them back to the
        // very same bits that the builder gets directly.
        Points.push_back({P.x, P.y, P.z});
    }
    FloatHullBuilder Builder;
    // Starts as true so that the test proves Build clears it on failure.
    bool bSuccess = true;
    const FloatHullOutput Out = Builder.Build(F.data(), F.size(), FloatHullOptions{}, bSuccess);
    EXPECT_FALSE(bSuccess);
    EXPECT_TRUE(Out.Indices.empty());

    const WorkMesh Q = Quick(Points);
    const WorkMesh E = Exact(Points);
    // The coordinates and triangles are compared for equality, which proves that the exact hull
    // itself was returned and not merely a similar one.
    EXPECT_EQ(Q.Points, E.Points);
    EXPECT_EQ(Q.Triangles, E.Triangles);
}

TEST(QuickHull, PointsAppearInFirstUseOrderAndInnerPointsNever)
{
    std::vector<Vec3> Points = RandomCloud(77, 300, 1);
    Points.push_back({0, 0, 0});
    Points.push_back({0.1, -0.2, 0.3});
    const WorkMesh Hull = Quick(Points);
    EXPECT_EQ(std::find(Hull.Points.begin(), Hull.Points.end(), Points[300]), Hull.Points.end());
    EXPECT_EQ(std::find(Hull.Points.begin(), Hull.Points.end(), Points[301]), Hull.Points.end());
    // Output triangle k is (P1, P2, P0) of the k-th face walked; P0, P1, P2 were numbered in that order.
    int32_t Seen = -1;
    for (const Triangle& T : Hull.Triangles) {
        // Each index may be at most one above the highest seen so far. A first triangle of (1, 2,
        // 0) is visited as 0, 1, 2 and raises Seen from -1 to 2, after which the next new index
        // must be 3.
        for (const int32_t V : {T[2], T[0], T[1]}) {
            EXPECT_LE(V, Seen + 1);
            Seen = std::max(Seen, V);
        }
    }
    // Every number up to the highest was met on the way, so equality here means that no point is
    // left without a triangle.
    EXPECT_EQ(size_t(Seen + 1), Hull.Points.size());
}

TEST(QuickHull, RandomCloudsAgreeWithTheExactHull)
{
    for (int Shape : {0, 1, 2, 3, 5, 6}) {
        for (uint32_t Seed = 1; Seed <= 4; ++Seed) {
            for (size_t Count : {8u, 50u, 500u, 2000u}) {
                // The trace names the exact shape, seed and count, which is enough to build the
                // failing cloud again.
                SCOPED_TRACE(::testing::Message() << "shape " << Shape << " seed " << Seed << " count " << Count);
                // The 300:1 slab is the quick hull's worst case (measured up to 3.3e-3 of the extent).
                ExpectVolumesAgree(RandomCloud(Seed * 104729u + Shape, Count, Shape), Shape == 2 ? 5e-3 : 2e-4);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(QuickHull, SharedMeshesAgreeWithTheExactHull)
{
    std::vector<std::string> Names = hs_test::SharedClosedMeshes();
    // Open meshes can be used too, because only their points are passed on and a hull does not
    // depend on the surface between them.
    for (const std::string& Name : hs_test::SharedOpenMeshes()) {
        Names.push_back(Name);
    }
    int Loaded = 0;
    for (const std::string& Name : Names) {
        hs_test::TestMesh Mesh;
        if (!hs_test::LoadSharedMesh(Name, Mesh)) {
            // A missing mesh is passed over. The test is reported as skipped only when not a
            // single one could be loaded.
            continue;
        }
        ++Loaded;
        SCOPED_TRACE(Name);
        ExpectVolumesAgree(FromTestMesh(Mesh).Points);
    }
    if (Loaded == 0) {
        GTEST_SKIP() << "shared meshes not present";
    }
}

TEST(Hulls, SameResultOnEveryThread)
{
    const WorkMesh Mesh = FromPoints(RandomCloud(99, 3000, 0));
    // The reference hulls are built on this thread before the others start.
    WorkMesh QuickHere, ExactHere;
    ComputeHull(Mesh, QuickHere, "ch", false);
    ComputeHull(Mesh, ExactHere, "ch", true);
    // Both vectors get their full size before any thread starts, so no element moves while a
    // thread writes to it. Each thread writes only its own slot, and the mesh is shared for
    // reading only.
    std::vector<WorkMesh> Quicks(4), Exacts(4);
    std::vector<std::thread> Threads;
    for (size_t I = 0; I < 4; ++I) {
        Threads.emplace_back([&, I]() {
            // Repeating on one thread also tests its reused buffers and recent hulls. Results that
            // were appended instead of replaced would show up as a wrong size.
            for (int Repeat = 0; Repeat < 3; ++Repeat) {
                ComputeHull(Mesh, Quicks[I], "ch", false);
                ComputeHull(Mesh, Exacts[I], "ch", true);
            }
        });
    }
    for (std::thread& T : Threads) {
        // Results may be read only after the join, and a thread object destroyed while still
        // joinable would end the program.
        T.join();
    }
    for (size_t I = 0; I < 4; ++I) {
        EXPECT_EQ(Quicks[I].Points, QuickHere.Points);
        EXPECT_EQ(Quicks[I].Triangles, QuickHere.Triangles);
        EXPECT_EQ(Exacts[I].Points, ExactHere.Points);
        EXPECT_EQ(Exacts[I].Triangles, ExactHere.Triangles);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Faults handled soundly

namespace {

// A nonzero answer asks for cancellation, so a builder stops the first time it asks.
int32_t AlwaysCancel(void*) { return 1; }

} // namespace

TEST(Hulls, CancellationPassesThroughBothBuildersAndLeavesNothingBehind)
{
    const WorkMesh Mesh = FromPoints(RandomCloud(21, 2000, 1));
    hs_cleave_callbacks Callbacks{nullptr, &AlwaysCancel, nullptr, nullptr};
    CallbackContext Context;
    Context.Callbacks = &Callbacks;
    CallbackContextScope Scope(&Context);
    for (bool bExact : {false, true}) {
        WorkMesh Hull;
        // The builder is abandoned in the middle of its work by an exception, which leaves its
        // buffers partly filled. The build further down must cope with that state.
        EXPECT_THROW(ComputeHull(Mesh, Hull, "ch", bExact), Cancelled);
    }
    // The thread's quick-hull buffers are fine for the next call.
    ActiveCallbackContext = nullptr;
    WorkMesh Hull;
    ComputeHull(Mesh, Hull, "ch", false);
    ExpectValidHull(Hull, Mesh.Points, false);
    // Puts the context back before Scope is destroyed, so that Scope ends with the same active
    // context it set.
    ActiveCallbackContext = &Context;
}

// With an extent of 1e-36 the step would be about 9.8e-41, below the smallest normal float of
// about 1.2e-38. In the third set even the extents lie around that limit, and in the last they are
// all zero.
TEST(ExactHull, SubnormalAndZeroExtentsMakeFlatAxes)
{
    // Extents whose grid step would be subnormal (1e-36 x 1/10216) or zero: those axes snap flat, the
    // others keep their hull, and every output coordinate is finite.
    const std::vector<std::vector<Vec3>> Sets = {
        {{0, 0, 0}, {1, 0, 1e-36}, {0, 1, 0}, {1, 1, 1e-36}, {0.5, 0.5, 5e-37}},
        {{0, 0, 0}, {1e-36, 0, 0}, {0, 1e-36, 0}, {0, 0, 1e-36}},
        {{1e-38, 0, 0}, {0, 2e-38, 0}, {0, 0, 3e-38}, {1e-38, 2e-38, 3e-38}},
        {{5, 5, 5}, {5, 5, 5}},
    };
    for (const auto& Points : Sets) {
        const WorkMesh Hull = Exact(Points);
        ASSERT_FALSE(Hull.Points.empty());
        for (const Vec3& P : Hull.Points) {
            // Dividing by a step that had become zero would show up here as an infinity or a NaN.
            EXPECT_TRUE(std::isfinite(P.x) && std::isfinite(P.y) && std::isfinite(P.z));
        }
        for (const Triangle& T : Hull.Triangles) {
            for (int K = 0; K < 3; ++K) {
                EXPECT_LT(size_t(T[K]), Hull.Points.size());
            }
        }
    }
    // The flat square keeps its four corners, on both sides of a slab.
    EXPECT_EQ(Exact(Sets[0]).Points.size(), 8u);
}

TEST(ExactHull, ExhaustedStorageIsTheStandardAllocationError)
{
    // The aligned allocate answers null for a size it cannot represent; that is never used as storage.
    EXPECT_EQ(GetHullAllocator().AlignedAllocate(SIZE_MAX - 8, 16), nullptr);
    // Adding 16 bytes for alignment to SIZE_MAX - 8 would wrap round to 7, which is why such a
    // request must be refused before any padding is added. This function turns the null answer
    // into an exception.
    EXPECT_THROW(HullAllocateOrThrow(SIZE_MAX - 8), std::bad_alloc);
    void* Block = HullAllocateOrThrow(40);
    // The block is aligned to 16 bytes although 40 is not a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % 16, 0u);
    HullRelease(Block);
    GetHullAllocator().AlignedFree(nullptr);
}

// Shapes 3 and 6 are full of duplicates and coplanar points, where ties could easily be settled by
// input order. Points and triangles must match in order as well as in value.
TEST(ExactHull, SameResultForAnyInputOrder)
{
    for (int Shape : {0, 3, 6}) {
        std::vector<Vec3> Points = RandomCloud(1000u + Shape, 400, Shape);
        const WorkMesh First = Exact(Points);
        std::mt19937 Random(5);
        for (int Round = 0; Round < 3; ++Round) {
            // Each round shuffles the order left by the round before it, with a fixed seed, so a
            // failure can be repeated.
            std::shuffle(Points.begin(), Points.end(), Random);
            const WorkMesh Again = Exact(Points);
            EXPECT_EQ(Again.Points, First.Points);
            EXPECT_EQ(Again.Triangles, First.Triangles);
        }
    }
}

TEST(ExactHull, PointsOnOneGridPointBecomeOneVertexAndFlatSidesOnePolygon)
{
    std::vector<Vec3> Points = CubeCorners();
    // A second copy of every corner, closer than a grid step (1/10216 of the side).
    for (int I = 0; I < 8; ++I) {
        Vec3 P = Points[size_t(I)];
        // The copy moves inward, from 1 to 0.999999 or from 0 to 0.000001. That is about a
        // hundredth of a grid step, so it must merge with its corner.
        P.x += (P.x > 0.5 ? -1e-6 : 1e-6);
        Points.push_back(P);
    }
    // Points inside every side.
    for (int Axis = 0; Axis < 3; ++Axis) {
        for (double Side : {0.0, 1.0}) {
            Vec3 P{0.3, 0.6, 0.45};
            // Puts the point on one side of the cube: axis 1 with side 1 gives (0.3, 1, 0.45). It
            // lies inside a face and must neither become a corner nor split the face.
            P[Axis] = Side;
            Points.push_back(P);
        }
    }
    ExactHullComputer Computer;
    Computer.Compute(Points);
    EXPECT_EQ(Computer.Vertices.Size(), 8u);
    EXPECT_EQ(Computer.Faces.Size(), 6u);
    for (size_t F = 0; F < Computer.Faces.Size(); ++F) {
        int Corners = 0;
        int32_t E = Computer.Faces[F];
        // The face's edges form a ring, so the walk ends when it returns to the starting edge. The
        // test comes at the end because the start itself has to be counted.
        do {
            ++Corners;
            E = Computer.NextInFace(E);
        } while (E != Computer.Faces[F]);
        EXPECT_EQ(Corners, 4);
    }
    // Snapped onto the grid, toward the centre: within one step of the corners.
    for (size_t I = 0; I < Computer.Vertices.Size(); ++I) {
        const ExactHullVertex& V = Computer.Vertices[I];
        for (const float C : {V.x, V.y, V.z}) {
            EXPECT_TRUE(std::fabs(C) <= 1e-4f || std::fabs(C - 1.0f) <= 1e-4f) << C;
            // Vertices may move inward but never beyond the cube, whichever way the
            // single-precision arithmetic rounds.
            EXPECT_TRUE(C >= 0.0f && C <= 1.0f) << C;
        }
    }
    const WorkMesh Hull = Exact(Points);
    EXPECT_EQ(Hull.Triangles.size(), 12u);
    ExpectValidHull(Hull, Points, true);
}

TEST(QuickHull, HalfEdgeMeshKeepsItsInvariants)
{
    // One builder serves all three seeds, so anything left over from an earlier build would show
    // as a broken mesh.
    FloatHullBuilder Builder;
    for (const uint32_t Seed : {3u, 19u, 101u}) {
        const std::vector<Vec3> Points = RandomCloud(Seed, 200, 1);
        const std::vector<FloatPoint> F = ToFloatPoints(Points);
        bool bSuccess = false;
        Builder.Build(F.data(), F.size(), FloatHullOptions{}, bSuccess);
        ASSERT_TRUE(bSuccess);
        std::string Problem;
        EXPECT_TRUE(Builder.HalfEdgeMesh().Validate(&Problem)) << Seed << ": " << Problem;
    }
    // The validator itself: a tetrahedron is sound; a twin that does not name its edge back is not.
    HullHalfEdgeMesh Mesh;
    Mesh.ResetToTetrahedron(0, 1, 2, 3);
    EXPECT_TRUE(Mesh.Validate());
    const size_t Twin = Mesh.HalfEdges[0].Opposite;
    // The new target is a valid index but the wrong edge. The validator has to notice the broken
    // pairing, since a range check alone would pass it.
    Mesh.HalfEdges[Twin].Opposite = Mesh.HalfEdges[0].Next;
    std::string Problem;
    EXPECT_FALSE(Mesh.Validate(&Problem));
    EXPECT_FALSE(Problem.empty());
}

// The scan paths (scalar, four and eight faces per step) must choose the same faces bit for bit; a fault in
// one lane shows as a different hull. Several faces per scan, ties on a grid and the planar path included.
TEST(QuickHull, EveryScanPathBuildsTheSameHull)
{
    std::vector<std::vector<FloatPoint>> Inputs;
    // The counts start at 9 and reach 3000, so both short and long scans are covered.
    for (const int Shape : {0, 1}) {
        for (const size_t Count : {size_t(9), size_t(300), size_t(3000)}) {
            Inputs.push_back(ToFloatPoints(RandomCloud(uint32_t(7 + Count), Count, Shape)));
        }
    }
    std::vector<FloatPoint> Grid, Flat;
    for (int I = 0; I < 125; ++I) {
        // Builds a 5 x 5 x 5 grid: point 37 becomes (2, 2, 1). Many points lie at equal distances
        // from a face, so the choice depends on how ties are settled.
        Grid.push_back({float(I % 5), float(I / 5 % 5), float(I / 25)});
        // The remainders by 11 and by 13 repeat together only after 143 steps, so these 125 points
        // are all different. They share z = 2, which leads to the planar path.
        Flat.push_back({float(I % 11), float(I * 7 % 13), 2.0f});
    }
    Inputs.push_back(Grid);
    Inputs.push_back(Flat);
    FloatHullBuilder Builder;
    for (size_t I = 0; I < Inputs.size(); ++I) {
        const std::vector<FloatPoint>& F = Inputs[I];
        FloatHullOptions Options;
        Options.Scan = FloatHullScan::Portable;
        bool bSuccess = false;
        // The reference is read again after more builds by the same builder, so a result must stay
        // readable after the next Build call.
        const FloatHullOutput Reference = Builder.Build(F.data(), F.size(), Options, bSuccess);
        ASSERT_TRUE(bSuccess) << I;
        // Twelve indices are four triangles, the smallest closed hull. An empty reference would
        // make the comparisons below pass without testing anything.
        ASSERT_GE(Reference.Indices.size(), 12u) << I;
        for (const FloatHullScan Scan : {FloatHullScan::Sse, FloatHullScan::Avx, FloatHullScan::Automatic}) {
            Options.Scan = Scan;
            const FloatHullOutput Out = Builder.Build(F.data(), F.size(), Options, bSuccess);
            ASSERT_TRUE(bSuccess) << I;
            EXPECT_EQ(Out.Indices, Reference.Indices) << "input " << I << " scan " << int(Scan);
            ASSERT_EQ(Out.VertexCount, Reference.VertexCount) << I;
            for (size_t V = 0; V < Out.VertexCount; ++V) {
                // Comparing bytes tells 0.0 from -0.0, which the == operator treats as equal.
                EXPECT_EQ(0, std::memcmp(&Out.Vertices[V], &Reference.Vertices[V], sizeof(FloatPoint))) << I;
            }
        }
    }
}

namespace {

// What QuickHull appends for these points, built by a fresh builder (no recent hulls involved).
WorkMesh FreshQuickHull(const std::vector<Vec3>& Points)
{
    // The builder here is new on every call, so neither old buffers nor recent hulls can influence
    // the expected result. There is no exact fallback either, so the input must be one the quick
    // builder can handle.
    const std::vector<FloatPoint> F = ToFloatPoints(Points);
    FloatHullBuilder Builder;
    bool bSuccess = false;
    const FloatHullOutput Out = Builder.Build(F.data(), F.size(), FloatHullOptions{}, bSuccess);
    EXPECT_TRUE(bSuccess);
    WorkMesh Hull;
    for (size_t I = 0; I < Out.VertexCount; ++I) {
        Hull.Points.push_back({double(Out.Vertices[I].x), double(Out.Vertices[I].y), double(Out.Vertices[I].z)});
    }
    for (size_t I = 0; I + 2 < Out.Indices.size(); I += 3) {
        // The indices are taken backwards, which turns the builder's triangle (a, b, c) into (c,
        // b, a) and reverses its winding.
        Hull.Triangles.push_back({{int32_t(Out.Indices[I + 2]), int32_t(Out.Indices[I + 1]), int32_t(Out.Indices[I])}});
    }
    return Hull;
}

// The sizes are compared first, so the byte comparisons never read past the shorter array. Bytes
// are used because == would miss a changed sign of zero.
bool SameBits(const WorkMesh& A, const WorkMesh& B)
{
    return A.Points.size() == B.Points.size() && A.Triangles.size() == B.Triangles.size() &&
           std::memcmp(A.Points.data(), B.Points.data(), A.Points.size() * sizeof(Vec3)) == 0 &&
           std::memcmp(A.Triangles.data(), B.Triangles.data(), A.Triangles.size() * sizeof(Triangle)) == 0;
}

} // namespace

TEST(QuickHull, RepeatsAndNearRepeatsGiveWhatAFreshBuildGives)
{
    // A repeat is answered from the thread's recent hulls; inputs one bit apart (a signed zero, the last
    // point's last coordinate) or one point shorter must not be taken for it.
    std::vector<Vec3> Base = CubeCorners();
    // Moves the cube's corners to -0.5 and 0.5, within the range of the cloud added below.
    for (Vec3& P : Base) {
        P = P - Vec3{0.5, 0.5, 0.5};
    }
    const std::vector<Vec3> Cloud = RandomCloud(31, 400, 0);
    Base.insert(Base.end(), Cloud.begin(), Cloud.end());
    Base.push_back({0.0, 0.25, 0.75});
    std::vector<Vec3> NegativeZero = Base, LastBit = Base, Shorter = Base;
    // This value equals 0.0 in an ordinary comparison and differs only in its sign bit, so a
    // lookup that compared with == would wrongly find the base hull.
    NegativeZero.back().x = -0.0;
    // The step is taken in single precision, about 6e-8 above 0.75. A step of one double bit would
    // vanish when the points are rounded for the builder.
    LastBit.back().z = double(std::nextafter(0.75f, 1.0f));
    Shorter.pop_back();
    const struct {
        const char* Name;
        const std::vector<Vec3>* Points;
    } Cases[] = {{"base", &Base},          {"repeat", &Base},          {"negative zero", &NegativeZero},
                 {"last bit", &LastBit},   {"shorter", &Shorter},      {"base again", &Base},
                 {"negative zero again", &NegativeZero}};
    for (const auto& C : Cases) {
        // The expected hull is rebuilt for every case, so a hull taken from the wrong recent entry
        // can't hide behind a stored expectation.
        const WorkMesh Expected = FreshQuickHull(*C.Points);
        WorkMesh Hull;
        QuickHull(FromPoints(*C.Points), Hull);
        EXPECT_TRUE(SameBits(Hull, Expected)) << C.Name;
        // Appended after what the hull already holds, its indices shifted past it.
        WorkMesh After;
        After.Points = {{9.0, 9.0, 9.0}, {8.0, 8.0, 8.0}};
        After.Triangles = {{{0, 1, 0}}};
        // The same points were passed a moment ago, so this call is itself a repeat and tests
        // appending a recent hull to a mesh that is not empty.
        QuickHull(FromPoints(*C.Points), After);
        ASSERT_EQ(After.Points.size(), Expected.Points.size() + 2) << C.Name;
        ASSERT_EQ(After.Triangles.size(), Expected.Triangles.size() + 1) << C.Name;
        EXPECT_EQ(0, std::memcmp(After.Points.data() + 2, Expected.Points.data(), Expected.Points.size() * sizeof(Vec3)))
            << C.Name;
        for (size_t T = 0; T < Expected.Triangles.size(); ++T) {
            for (int K = 0; K < 3; ++K) {
                // Two points were there before, so an expected index of 0 must read 2. The first
                // triangle is the one already present, hence T + 1.
                EXPECT_EQ(After.Triangles[T + 1][K], Expected.Triangles[T][K] + 2) << C.Name;
            }
        }
    }
}

TEST(RecentQuickHulls, KeepsWithinItsBudgetAndDropsTheLeastRecentlyUsed)
{
    // Count must be at least 1, because the first point is changed. The tag makes the inputs
    // differ from each other.
    const auto Points = [](size_t Count, float Tag) {
        std::vector<FloatPoint> P(Count, FloatPoint{Tag, 0.0f, 0.0f});
        P[0].y = 1.0f; // not all equal to the tag alone
        return P;
    };
    const auto Output = [](size_t VertexCount) {
        FloatHullOutput Out;
        Out.OwnVertices.assign(VertexCount, FloatPoint{1.0f, 2.0f, 3.0f});
        // Vertices points into the output's own storage, so storing an output must leave this
        // pointer on the storage of the stored one. The Last->Vertices check below tests that.
        Out.Vertices = Out.OwnVertices.data();
        Out.VertexCount = VertexCount;
        Out.Indices = {0, 1, 2};
        return Out;
    };
    RecentQuickHulls Recent;
    // More small entries than it keeps: the oldest go, but one looked up again stays.
    const size_t Extra = 5;
    std::vector<std::vector<FloatPoint>> Inputs;
    for (size_t I = 0; I < RecentQuickHulls::MaxEntries + Extra; ++I) {
        Inputs.push_back(Points(4, float(I)));
        Recent.Add(Inputs.back(), uint64_t(I), Output(3));
        if (I + 1 == RecentQuickHulls::MaxEntries) { // full: the first becomes the most recently used
            // Looking an entry up counts as using it. The five additions that follow therefore
            // drop entries 1 to 5 and spare entry 0.
            ASSERT_NE(Recent.Find(Inputs[0], 0), nullptr);
        }
    }
    EXPECT_EQ(Recent.Size(), RecentQuickHulls::MaxEntries);
    EXPECT_NE(Recent.Find(Inputs[0], 0), nullptr);
    EXPECT_EQ(Recent.Find(Inputs[1], 1), nullptr);
    const FloatHullOutput* Last = Recent.Find(Inputs.back(), uint64_t(Inputs.size() - 1));
    ASSERT_NE(Last, nullptr);
    EXPECT_EQ(Last->VertexCount, 3u);
    // The kept hull must point at its own vertices, not at those of the temporary output it was
    // added from.
    EXPECT_EQ(Last->Vertices, Last->OwnVertices.data());
    // The right key with other points, or other points with the right key, find nothing.
    EXPECT_EQ(Recent.Find(Points(4, 1000.0f), uint64_t(Inputs.size() - 1)), nullptr);
    // A matching key is not enough and neither are matching points: an entry is found only when
    // both agree.
    EXPECT_EQ(Recent.Find(Inputs.back(), 12345), nullptr);

    // Large entries: the bytes bound holds; one above a quarter of the budget is not kept at all.
    Recent.Clear();
    // The points take a tenth of the budget and the vertices another tenth, so one entry needs
    // about a fifth. Five would fill the budget before their indices are counted, and four are
    // expected to stay.
    const size_t Fifth = RecentQuickHulls::MaxBytes / 5 / sizeof(FloatPoint) / 2;
    for (int I = 0; I < 8; ++I) {
        Recent.Add(Points(Fifth, float(I)), uint64_t(I), Output(Fifth));
        // The limit is checked after every addition, so it must hold all the time and not only at
        // the end.
        EXPECT_LE(Recent.HeldBytes(), RecentQuickHulls::MaxBytes);
    }
    EXPECT_EQ(Recent.Size(), 4u);
    // The points alone take a third of the budget, above the quarter allowed for one entry.
    const std::vector<FloatPoint> Huge = Points(RecentQuickHulls::MaxBytes / sizeof(FloatPoint) / 3, -1.0f);
    Recent.Add(Huge, 99, Output(1));
    EXPECT_EQ(Recent.Find(Huge, 99), nullptr);
    // Refusing the large entry must not push out any of the four already held.
    EXPECT_EQ(Recent.Size(), 4u);
}
