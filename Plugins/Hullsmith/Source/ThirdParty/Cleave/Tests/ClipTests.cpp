#include "WorkMeshFixtures.h"

#include "Cdt.h"
#include "Clip.h"
#include "Concavity.h"
#include "Context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace hs_cleave;

using hs_test::AxisPlane;
using hs_test::ToWorkMesh;

namespace {

// Centred on its box, longest side spanning -1 to 1, turned outward.
WorkMesh Normalised(const hs_test::TestMesh& M)
{
    WorkMesh W = ToWorkMesh(M);
    double Side = 0.0;
    Vec3 Centre;
    for (int Axis = 0; Axis < 3; ++Axis) {
        Side = std::max(Side, W.Box.Max(Axis) - W.Box.Min(Axis));
        Centre[Axis] = (W.Box.Min(Axis) + W.Box.Max(Axis)) * 0.5;
    }
    for (Vec3& P : W.Points) {
        P = (P - Centre) * (2.0 / Side);
    }
    for (int Axis = 0; Axis < 3; ++Axis) {
        W.Box.v[2 * Axis] = (W.Box.v[2 * Axis] - Centre[Axis]) * (2.0 / Side);
        W.Box.v[2 * Axis + 1] = (W.Box.v[2 * Axis + 1] - Centre[Axis]) * (2.0 / Side);
    }
    if (EnclosedVolume(W) < 0.0) {
        for (Triangle& T : W.Triangles) {
            std::swap(T.v[0], T.v[1]);
        }
    }
    return W;
}

// Closed when, with points welded, every directed edge occurs once and so does its reverse. Points are
// welded as the clip merges its cut points (the first point closer than 1e-4 on every axis), since the clip
// joins the halves' surfaces only that closely: a vertex lying on the plane stays a vertex of its half and is
// also a border point, which may be an earlier cut point up to 1e-4 away. Triangles that weld to fewer than
// three points are left out. Returns a reason, or "" when closed.
std::string ClosedByPosition(const WorkMesh& M)
{
    CutPointList Welded;
    Welded.Clear();
    std::vector<int32_t> Weld(M.Points.size());
    for (size_t I = 0; I < M.Points.size(); ++I) {
        const int32_t Near = Welded.FindNear(M.Points[I]);
        if (Near >= 0) {
            Weld[I] = Near;
        } else {
            Weld[I] = static_cast<int32_t>(Welded.Points.size());
            Welded.Append(M.Points[I]);
        }
    }
    std::map<std::pair<int32_t, int32_t>, int> Count;
    for (const Triangle& T : M.Triangles) {
        for (int K = 0; K < 3; ++K) {
            if (T[K] < 0 || static_cast<size_t>(T[K]) >= M.Points.size()) {
                return "index out of range";
            }
        }
        const int32_t A = Weld[T[0]], B = Weld[T[1]], C = Weld[T[2]];
        if (A == B || B == C || C == A) {
            continue;
        }
        ++Count[{A, B}];
        ++Count[{B, C}];
        ++Count[{C, A}];
    }
    for (const auto& [Edge, N] : Count) {
        if (N != 1) {
            return "directed edge used " + std::to_string(N) + " times";
        }
        const auto Reverse = Count.find({Edge.second, Edge.first});
        if (Reverse == Count.end()) {
            return "directed edge without reverse";
        }
    }
    return "";
}

// True when the outline that the axis plane cuts from the mesh crosses itself (the mesh intersects itself
// there, or two of its shells overlap). The cap then follows the parity of the crossing loops, and neither
// closed halves nor additive volumes can be expected.
bool OutlineCrossesItself(const WorkMesh& M, int Axis, double Position)
{
    const int U = (Axis + 1) % 3, V = (Axis + 2) % 3;
    struct Segment {
        double U0, V0, U1, V1;
    };
    std::vector<Segment> Segments;
    for (const Triangle& T : M.Triangles) {
        double Ends[2][2];
        int Found = 0;
        for (int K = 0; K < 3 && Found < 2; ++K) {
            const Vec3& A = M.Points[T[K]];
            const Vec3& B = M.Points[T[(K + 1) % 3]];
            const double Da = A[Axis] - Position, Db = B[Axis] - Position;
            if ((Da < 0.0 && Db > 0.0) || (Da > 0.0 && Db < 0.0)) {
                const double F = Da / (Da - Db);
                Ends[Found][0] = A[U] + (B[U] - A[U]) * F;
                Ends[Found][1] = A[V] + (B[V] - A[V]) * F;
                ++Found;
            }
        }
        if (Found == 2) {
            Segments.push_back({Ends[0][0], Ends[0][1], Ends[1][0], Ends[1][1]});
        }
    }
    const auto Orient = [](double Au, double Av, double Bu, double Bv, double Cu, double Cv) {
        return (Bu - Au) * (Cv - Av) - (Bv - Av) * (Cu - Au);
    };
    for (size_t I = 0; I < Segments.size(); ++I) {
        for (size_t J = I + 1; J < Segments.size(); ++J) {
            const Segment& A = Segments[I];
            const Segment& B = Segments[J];
            const double O1 = Orient(A.U0, A.V0, A.U1, A.V1, B.U0, B.V0);
            const double O2 = Orient(A.U0, A.V0, A.U1, A.V1, B.U1, B.V1);
            const double O3 = Orient(B.U0, B.V0, B.U1, B.V1, A.U0, A.V0);
            const double O4 = Orient(B.U0, B.V0, B.U1, B.V1, A.U1, A.V1);
            // Clearly on both sides of each other: a crossing (shared ends give orientations near zero).
            const double Scale = 1e-12;
            if (((O1 > Scale && O2 < -Scale) || (O1 < -Scale && O2 > Scale)) &&
                ((O3 > Scale && O4 < -Scale) || (O3 < -Scale && O4 > Scale))) {
                return true;
            }
        }
    }
    return false;
}

// The connected components of a mesh (by shared vertex indices), each with its own points.
std::vector<hs_test::TestMesh> Components(const hs_test::TestMesh& M)
{
    const size_t N = M.VertexCount();
    std::vector<int32_t> Parent(N);
    for (size_t I = 0; I < N; ++I) {
        Parent[I] = static_cast<int32_t>(I);
    }
    const auto Find = [&](int32_t X) {
        while (Parent[X] != X) {
            X = Parent[X] = Parent[Parent[X]];
        }
        return X;
    };
    for (size_t T = 0; T + 2 < M.Indices.size(); T += 3) {
        for (int K = 1; K < 3; ++K) {
            Parent[Find(M.Indices[T + K])] = Find(M.Indices[T]);
        }
    }
    std::map<int32_t, size_t> Which;
    std::vector<hs_test::TestMesh> Out;
    std::vector<std::map<int32_t, int32_t>> Local;
    for (size_t T = 0; T + 2 < M.Indices.size(); T += 3) {
        const int32_t Root = Find(M.Indices[T]);
        const auto Slot = Which.emplace(Root, Out.size());
        if (Slot.second) {
            Out.emplace_back();
            Local.emplace_back();
        }
        hs_test::TestMesh& C = Out[Slot.first->second];
        std::map<int32_t, int32_t>& L = Local[Slot.first->second];
        int32_t Corner[3];
        for (int K = 0; K < 3; ++K) {
            const int32_t V = M.Indices[T + K];
            const auto It = L.emplace(V, static_cast<int32_t>(C.VertexCount()));
            if (It.second) {
                C.AddVertex(M.Vertices[3 * V], M.Vertices[3 * V + 1], M.Vertices[3 * V + 2]);
            }
            Corner[K] = It.first->second;
        }
        C.AddTriangle(Corner[0], Corner[1], Corner[2]);
    }
    return Out;
}

struct Halves {
    WorkMesh Positive;
    WorkMesh Negative;
    bool bOk = false;
};

Halves Clip(const WorkMesh& M, const CutPlane& Plane)
{
    Halves H;
    H.bOk = ClipByPlane(M, H.Positive, H.Negative, Plane);
    return H;
}

bool SameMesh(const WorkMesh& A, const WorkMesh& B)
{
    if (A.Points.size() != B.Points.size() || !(A.Triangles == B.Triangles)) {
        return false;
    }
    for (size_t I = 0; I < A.Points.size(); ++I) {
        if (!(A.Points[I] == B.Points[I])) {
            return false;
        }
    }
    for (int I = 0; I < 6; ++I) {
        if (A.Box.v[I] != B.Box.v[I]) {
            return false;
        }
    }
    return true;
}

bool IsEmptyBox(const Box6& Box)
{
    for (int Axis = 0; Axis < 3; ++Axis) {
        if (Box.Min(Axis) != DBL_MAX || Box.Max(Axis) != -DBL_MAX) {
            return false;
        }
    }
    return true;
}

// The box of the points, as the clip must set it.
Box6 BoxOf(const std::vector<Vec3>& Points)
{
    Box6 Box;
    for (const Vec3& P : Points) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            Box.v[2 * Axis] = std::min(Box.v[2 * Axis], P[Axis]);
            Box.v[2 * Axis + 1] = std::max(Box.v[2 * Axis + 1], P[Axis]);
        }
    }
    return Box;
}

// True when the triangulation library is a working one (the clip's caps need it).
bool TriangulationAvailable()
{
    try {
        CDT::Triangulation T(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        T.InsertVertices({{0, 0}, {1, 0}, {0, 1}});
        T.InsertEdges({{0, 1}, {1, 2}, {2, 0}});
        T.EraseOuterTrianglesAndHoles();
        return T.Triangles.size() == 1;
    } catch (const std::exception&) {
        return false;
    }
}

#define REQUIRE_TRIANGULATION()                                                                                        \
    do {                                                                                                               \
        if (!TriangulationAvailable()) {                                                                               \
            GTEST_SKIP() << "the triangulation is not built yet";                                                      \
        }                                                                                                              \
    } while (0)

// A triangle soup as a mesh (the clip accepts any triangles).
WorkMesh Soup(const std::vector<Vec3>& Points, const std::vector<Triangle>& Triangles)
{
    WorkMesh M;
    M.Points = Points;
    M.Triangles = Triangles;
    M.Box = BoxOf(Points);
    return M;
}

struct CancelAt {
    int Calls = 0;
    int CancelOnCall = 0; // 0: never
};

int CountingCancel(void* User)
{
    CancelAt* C = static_cast<CancelAt*>(User);
    ++C->Calls;
    return (C->CancelOnCall != 0 && C->Calls >= C->CancelOnCall) ? 1 : 0;
}

} // namespace

// ---- Helpers ----------------------------------------------------------------------------------------------------

TEST(ClipHelpers, CutSideFollowsTheNormalComponents)
{
    const Vec3 O{0, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    struct Case {
        Vec3 P0, P1, P2;
        CutPlane Plane;
        int Expected;
    };
    const Case Cases[] = {
        {O, Y, Z, AxisPlane(0, 0), -1},      // normal +x, plane normal +x
        {O, Z, Y, AxisPlane(0, 0), 1},       // normal -x
        {O, Y, Z, CutPlane{-1, 0, 0, 0, 0}, 1},
        {O, Z, Y, CutPlane{-1, 0, 0, 0, 0}, -1},
        {O, Y, Y, AxisPlane(0, 0), 1},       // no area: positive
        {O, O, O, AxisPlane(0, 0), 1},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(CutSide(C.P0, C.P1, C.P2, C.Plane), C.Expected);
    }
}

TEST(ClipHelpers, SegmentPlaneIntersection)
{
    const CutPlane Plane = AxisPlane(0, 0.25);
    Vec3 Q;
    EXPECT_TRUE(IntersectSegmentWithPlane(Plane, {0, 0, 0}, {1, 2, 4}, Q, 1e-6));
    EXPECT_DOUBLE_EQ(Q.x, 0.25);
    EXPECT_DOUBLE_EQ(Q.y, 0.5);
    EXPECT_DOUBLE_EQ(Q.z, 1.0);
    // The line meets the plane beyond the segment: q is written, the answer is false.
    EXPECT_FALSE(IntersectSegmentWithPlane(Plane, {0.5, 0, 0}, {1, 0, 0}, Q, 1e-6));
    EXPECT_DOUBLE_EQ(Q.x, 0.25);
    // Just beyond the end, within the slack.
    EXPECT_TRUE(IntersectSegmentWithPlane(AxisPlane(0, 1.0000005), {0, 0, 0}, {1, 0, 0}, Q, 1e-6));
    EXPECT_FALSE(IntersectSegmentWithPlane(AxisPlane(0, 1.00001), {0, 0, 0}, {1, 0, 0}, Q, 1e-6));
    // Parallel to the plane.
    EXPECT_FALSE(IntersectSegmentWithPlane(Plane, {0, 0, 0}, {0, 1, 0}, Q, 1e-6));
    EXPECT_FALSE(IntersectSegmentWithPlane(AxisPlane(0, 0), {0, 0, 0}, {0, 1, 0}, Q, 1e-6));
}

TEST(ClipHelpers, CutPointsMergeWithinTheMergeDistance)
{
    VertexCutMap Vertices;
    Vertices.Reset(10);
    EdgeCutMap Edges;
    Edges.Clear();
    CutPointList List;
    List.Clear();
    int32_t Next = 0;

    EXPECT_EQ(AddEdgeCutPoint(Edges, List, {0, 0, 0}, 1, 2, Next), 0);
    EXPECT_EQ(AddEdgeCutPoint(Edges, List, {0, 1, 0}, 2, 3, Next), 1);
    // The same edge in either order keeps its first point, even for another position.
    EXPECT_EQ(AddEdgeCutPoint(Edges, List, {0, 5, 0}, 2, 1, Next), 0);
    EXPECT_EQ(Edges.Find(2, 1), 0);
    // Closer than 1e-4 on every axis: the earlier point; exactly 1e-4 apart: a new one.
    EXPECT_EQ(AddEdgeCutPoint(Edges, List, {0.99e-4, 1 - 0.99e-4, 0.5e-4}, 4, 5, Next), 1);
    EXPECT_EQ(AddEdgeCutPoint(Edges, List, {0, 0, 1e-4}, 5, 6, Next), 2);
    // A vertex on the plane shares the list and the counter; the lowest of several matches wins.
    EXPECT_EQ(AddVertexCutPoint(Vertices, List, {0, 0, 0.5e-4}, 7, Next), 0);
    EXPECT_EQ(AddVertexCutPoint(Vertices, List, {0, 3, 0}, 8, Next), 3);
    EXPECT_EQ(AddVertexCutPoint(Vertices, List, {0, 9, 9}, 8, Next), 3);
    EXPECT_EQ(Vertices.Find(7), 0);
    EXPECT_EQ(Vertices.Find(9), -1);
    EXPECT_EQ(Next, 4);
    ASSERT_EQ(List.Points.size(), 4u);
    EXPECT_EQ(List.Points[3].y, 3.0);
}

// The grid must answer exactly what a scan from the start of the list answers.
TEST(ClipHelpers, NearPointSearchEqualsALinearScan)
{
    std::mt19937 Random(20240611u);
    const auto Uniform = [&](double Lo, double Hi) { return Lo + (Hi - Lo) * (Random() / 4294967296.0); };
    for (const double Scale : {1e-3, 1.0, 1e3, 1e9}) {
        CutPointList List;
        List.Clear();
        std::vector<Vec3> Reference;
        for (int I = 0; I < 3000; ++I) {
            Vec3 P;
            if (!Reference.empty() && Random() % 3 == 0) {
                // Near an earlier point, often close to the merge distance.
                const Vec3& Q = Reference[Random() % Reference.size()];
                P = {Q.x + Uniform(-1.2e-4, 1.2e-4), Q.y + Uniform(-1.2e-4, 1.2e-4), Q.z + Uniform(-1.2e-4, 1.2e-4)};
            } else {
                P = {Uniform(-Scale, Scale), Uniform(-Scale, Scale), Uniform(-Scale, Scale) * 1e-3};
            }
            int32_t Expected = -1;
            for (size_t J = 0; J < Reference.size(); ++J) {
                const Vec3& Q = Reference[J];
                if (std::fabs(Q.x - P.x) < 1e-4 && std::fabs(Q.y - P.y) < 1e-4 && std::fabs(Q.z - P.z) < 1e-4) {
                    Expected = static_cast<int32_t>(J);
                    break;
                }
            }
            ASSERT_EQ(List.FindNear(P), Expected) << "scale " << Scale << " point " << I;
            // Keep duplicates too, so that several points can match.
            List.Append(P);
            Reference.push_back(P);
        }
    }
    // Points with a non-finite coordinate match nothing.
    CutPointList List;
    List.Clear();
    List.Append({NAN, 0, 0});
    List.Append({INFINITY, 0, 0});
    List.Append({0, 0, 0});
    EXPECT_EQ(List.FindNear({NAN, 0, 0}), -1);
    EXPECT_EQ(List.FindNear({INFINITY, 0, 0}), -1);
    EXPECT_EQ(List.FindNear({0, 0, 0}), 2);
    EXPECT_EQ(List.FindNear({1e300, -1e300, 0}), -1);
}

// The cap's coplanar test walks the grid at SamePoint's single-precision tolerance: every match is visited.
TEST(ClipHelpers, GridVisitsEveryPointWithinTheTolerance)
{
    std::mt19937 Random(99u);
    const auto Uniform = [&](double Lo, double Hi) { return Lo + (Hi - Lo) * (Random() / 4294967296.0); };
    const float Tolerance = 1e-5f;
    std::vector<Vec3> Points;
    PointGrid Grid;
    Grid.Reset(static_cast<double>(Tolerance));
    for (int32_t I = 0; I < 2000; ++I) {
        Vec3 P{Uniform(-0.01, 0.01), Uniform(-0.01, 0.01), 0.0};
        if (I > 0 && I % 2 == 0) {
            const Vec3& Q = Points[Random() % Points.size()];
            P = {Q.x + Uniform(-1.1e-5, 1.1e-5), Q.y + Uniform(-1.1e-5, 1.1e-5), Q.z + Uniform(-1.1e-5, 1.1e-5)};
        }
        Points.push_back(P);
        Grid.Insert(P, I);
    }
    for (int I = 0; I < 2000; ++I) {
        const Vec3 Q = I % 2 ? Points[Random() % Points.size()] + Vec3{Uniform(-2e-5, 2e-5), Uniform(-2e-5, 2e-5), 0}
                             : Vec3{Uniform(-0.01, 0.01), Uniform(-0.01, 0.01), Uniform(-1e-5, 1e-5)};
        std::vector<int32_t> Expected, Seen;
        for (size_t J = 0; J < Points.size(); ++J) {
            if (SamePoint(Q, Points[J], Tolerance)) {
                Expected.push_back(static_cast<int32_t>(J));
            }
        }
        Grid.ForEachCandidate(Q, [&](int32_t J) {
            if (SamePoint(Q, Points[static_cast<size_t>(J)], Tolerance)) {
                Seen.push_back(J);
            }
            return false;
        });
        std::sort(Seen.begin(), Seen.end());
        ASSERT_EQ(Seen, Expected) << "query " << I;
    }
}

// One map serves every clip on a thread: after a large use it probes a smaller table, and grows again
// inside its storage; every key keeps its value throughout.
TEST(ClipHelpers, HashMapReusedAcrossSizesKeepsEveryValue)
{
    FlatHashMap<int32_t> Map;
    for (const int32_t Count : {5000, 3, 0, 40, 5000, 1, 20000, 7}) {
        Map.Clear();
        for (int32_t K = 0; K < Count; ++K) {
            Map.Set(static_cast<uint64_t>(K) * 7919u, K);
        }
        ASSERT_EQ(Map.Size(), static_cast<size_t>(Count));
        for (int32_t K = 0; K < Count; ++K) {
            const int32_t* Value = Map.Find(static_cast<uint64_t>(K) * 7919u);
            ASSERT_NE(Value, nullptr) << Count << " " << K;
            ASSERT_EQ(*Value, K);
        }
        // Keys of the previous, larger use are gone.
        EXPECT_EQ(Map.Find(static_cast<uint64_t>(Count) * 7919u), nullptr) << Count;
    }
}

TEST(ClipHelpers, PlaneFrameNeedsThreeSpreadPoints)
{
    const CutPlane Plane = AxisPlane(0, 0);
    Vec3 O, X, Y, Z;
    struct Case {
        const char* Name;
        std::vector<Vec3> Points;
    };
    const Case Refused[] = {
        {"empty", {}},
        {"one point", {{0, 0, 0}}},
        {"two points", {{0, 0, 0}, {0, 1, 0}}},
        {"all within 0.01 of the first", {{0, 0, 0}, {0, 0.005, 0}, {0, 0, 0.009}, {0, -0.007, 0.007}}},
        {"on one line", {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, -3, -3}}},
        {"repeated second point", {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}}},
    };
    for (const Case& C : Refused) {
        EXPECT_FALSE(CutPlaneFrame(C.Points, O, X, Y, Z, Plane)) << C.Name;
    }
    const std::vector<Vec3> Square{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    for (const double Sign : {1.0, -1.0}) {
        const CutPlane P{Sign, 0, 0, 0, 0};
        ASSERT_TRUE(CutPlaneFrame(Square, O, X, Y, Z, P));
        EXPECT_NEAR(Dot(X, X), 1.0, 1e-15);
        EXPECT_NEAR(Dot(Y, Y), 1.0, 1e-15);
        EXPECT_NEAR(Dot(X, Y), 0.0, 1e-15);
        // Counter-clockwise in (u, v) faces against the plane normal.
        EXPECT_NEAR(Cross(X, Y).x, -Sign, 1e-15);
    }
}

// A unit square outline split into two triangles by hand, as a triangulation would give it.
TEST(ClipHelpers, CapKeepsTheTrianglesInsideTheOutline)
{
    const std::vector<Vec3> List{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    // The outline runs against the cap's triangles.
    const std::vector<BorderEdge> Edges{{2, 1}, {3, 2}, {4, 3}, {1, 4}};
    const std::vector<Triangle> Cut{Triangle{{1, 2, 3}}, Triangle{{1, 3, 4}}};
    std::vector<int32_t> Map;
    std::vector<Vec3> Final;
    std::vector<Triangle> Cap;
    CapCutPolygon(List, {}, Edges, Cut, 4, Map, Final, Cap);
    ASSERT_EQ(Cap.size(), 2u);
    EXPECT_EQ(Cap[0], (Triangle{{1, 2, 3}}));
    EXPECT_EQ(Cap[1], (Triangle{{1, 3, 4}}));
    ASSERT_EQ(Final.size(), 4u);
    EXPECT_EQ(Map, (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // The outline running along the triangles shuts them out.
    const std::vector<BorderEdge> Along{{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    CapCutPolygon(List, {}, Along, Cut, 4, Map, Final, Cap);
    EXPECT_TRUE(Cap.empty());
    EXPECT_EQ(Final.size(), 4u);
}

// A fan: every triangle meets point 1, whose row of edges is long enough to be searched by halving.
// Outline edges naming no point of the list, and a repeated edge, change nothing.
TEST(ClipHelpers, CapOfAFanWithOddOutlineEdges)
{
    constexpr int32_t N = 60;
    std::vector<Vec3> List;
    std::vector<BorderEdge> Edges;
    for (int32_t I = 0; I < N; ++I) {
        const double A = 6.283185307179586 * I / N;
        List.push_back({0.0, std::cos(A), std::sin(A)});
        // Against the fan's counter-clockwise triangles, as the clip gives the outline.
        Edges.push_back({(I + 1) % N + 1, I + 1});
    }
    std::vector<Triangle> Cut;
    for (int32_t I = 2; I < N; ++I) {
        Cut.push_back(Triangle{{1, I, I + 1}});
    }
    std::vector<int32_t> Map;
    std::vector<Vec3> Final;
    std::vector<Triangle> Cap;
    CapCutPolygon(List, {}, Edges, Cut, N, Map, Final, Cap);
    ASSERT_EQ(Cap.size(), Cut.size());
    std::vector<Triangle> Sorted = Cap;
    std::sort(Sorted.begin(), Sorted.end(), [](const Triangle& L, const Triangle& R) { return L[1] < R[1]; });
    EXPECT_EQ(Sorted, Cut);

    std::vector<BorderEdge> Odd = Edges;
    Odd.push_back({0, 1});
    Odd.push_back({N + 1, 2});
    Odd.push_back({-5, N + 7});
    Odd.push_back(Edges[3]);
    std::vector<Triangle> OddCap;
    CapCutPolygon(List, {}, Odd, Cut, N, Map, Final, OddCap);
    EXPECT_EQ(OddCap.size(), Cut.size());
}

TEST(ClipHelpers, CapSeedsSkipTrianglesTouchingAFaceInThePlane)
{
    // Square 1-2-3-4 with a centre point 5 (added by the triangulation): four triangles around it.
    const std::vector<Vec3> List{{0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 2}, {0, 1, 1}};
    const std::vector<BorderEdge> Edges{{2, 1}, {3, 2}, {4, 3}, {1, 4}};
    const std::vector<Triangle> Cut{Triangle{{1, 2, 5}}, Triangle{{2, 3, 5}}, Triangle{{3, 4, 5}},
                                    Triangle{{4, 1, 5}}};
    std::vector<int32_t> Map;
    std::vector<Vec3> Final;
    std::vector<Triangle> Cap;

    CapCutPolygon(List, {}, Edges, Cut, 4, Map, Final, Cap);
    EXPECT_EQ(Cap.size(), 4u);
    ASSERT_EQ(Final.size(), 5u);
    EXPECT_EQ(Map[5], 5);

    // Corner 1 is a corner of a face in the plane outside the square: the two triangles at it are no seeds,
    // but the flood reaches them over inner edges.
    const std::vector<Vec3> Outside1{{0, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    CapCutPolygon(List, Outside1, Edges, Cut, 4, Map, Final, Cap);
    ASSERT_EQ(Cap.size(), 4u);
    EXPECT_EQ(Cap[0], (Triangle{{2, 3, 5}}));
    EXPECT_EQ(Cap[1], (Triangle{{3, 4, 5}}));

    // Faces in the plane covering the square: every triangle lies in them; no cap. The cut points stay,
    // the added point goes.
    const std::vector<Vec3> Covering{{0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 0}, {0, 2, 2}, {0, 0, 2}};
    CapCutPolygon(List, Covering, Edges, Cut, 4, Map, Final, Cap);
    EXPECT_TRUE(Cap.empty());
    EXPECT_EQ(Final.size(), 4u);
    EXPECT_EQ(Map[5], 0);

    // Faces outside the square at corners 1 and 3: every triangle touches one, so no seed is taken at first;
    // the held-back seeds lie outside the faces and close the cap after all.
    const std::vector<Vec3> Outside13{{0, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 2, 2}, {0, 3, 2}, {0, 2, 3}};
    CapCutPolygon(List, Outside13, Edges, Cut, 4, Map, Final, Cap);
    ASSERT_EQ(Cap.size(), 4u);
    EXPECT_EQ(Cap[0], (Triangle{{1, 2, 5}}));
    EXPECT_EQ(Final.size(), 5u);

    // A face of no area decides nothing.
    const std::vector<Vec3> Flat{{0, 0, 0}, {0, 0, 0}, {0, 5e-6, -5e-6}};
    CapCutPolygon(List, Flat, Edges, Cut, 4, Map, Final, Cap);
    EXPECT_EQ(Cap.size(), 4u);
}

TEST(ClipHelpers, CapKeepsOnlyAddedVerticesThatItUses)
{
    // Triangle outline 1-2-3 plus two added vertices: 4 inside (used), 5 outside every kept triangle.
    const std::vector<Vec3> List{{0, 0, 0}, {0, 3, 0}, {0, 0, 3}, {0, 1, 1}, {0, 5, 5}};
    const std::vector<BorderEdge> Edges{{2, 1}, {3, 2}, {1, 3}};
    const std::vector<Triangle> Cut{Triangle{{1, 2, 4}}, Triangle{{2, 3, 4}}, Triangle{{3, 1, 4}},
                                    Triangle{{2, 5, 3}}};
    std::vector<int32_t> Map;
    std::vector<Vec3> Final;
    std::vector<Triangle> Cap;
    CapCutPolygon(List, {}, Edges, Cut, 3, Map, Final, Cap);
    EXPECT_EQ(Cap.size(), 3u);
    ASSERT_EQ(Final.size(), 4u);
    EXPECT_EQ(Final[3].y, 1.0);
    EXPECT_EQ(Map, (std::vector<int32_t>{0, 1, 2, 3, 4, 0}));
}

// ---- The clip ---------------------------------------------------------------------------------------------------

TEST(ClipByPlane, APlaneMissingTheMeshGivesOneHalfTheWholeMesh)
{
    const WorkMesh Cube = ToWorkMesh(hs_test::MakeBox(-1, -1, -1, 1, 1, 1));
    for (const double Position : {2.0, -2.0}) {
        const Halves H = Clip(Cube, AxisPlane(1, Position));
        ASSERT_TRUE(H.bOk);
        const WorkMesh& Full = Position < 0 ? H.Positive : H.Negative;
        const WorkMesh& Empty = Position < 0 ? H.Negative : H.Positive;
        EXPECT_TRUE(SameMesh(Full, Cube));
        EXPECT_TRUE(Empty.Points.empty());
        EXPECT_TRUE(Empty.Triangles.empty());
        EXPECT_TRUE(IsEmptyBox(Empty.Box));
    }
}

TEST(ClipByPlane, CubeCutThroughTheMiddle)
{
    REQUIRE_TRIANGULATION();
    const WorkMesh Cube = ToWorkMesh(hs_test::MakeBox(-1, -1, -1, 1, 1, 1));
    for (int Axis = 0; Axis < 3; ++Axis) {
        for (const double Sign : {1.0, -1.0}) {
            CutPlane Plane = AxisPlane(Axis, 0.0);
            Plane.a *= Sign, Plane.b *= Sign, Plane.c *= Sign;
            const Halves H = Clip(Cube, Plane);
            ASSERT_TRUE(H.bOk);
            for (const WorkMesh* Half : {&H.Positive, &H.Negative}) {
                EXPECT_NEAR(EnclosedVolume(*Half), 4.0, 1e-12);
                EXPECT_EQ(ClosedByPosition(*Half), "");
                const Box6 Box = BoxOf(Half->Points);
                for (int I = 0; I < 6; ++I) {
                    EXPECT_EQ(Half->Box.v[I], Box.v[I]);
                }
            }
            // The halves lie on their sides and their caps face away from them.
            const Vec3 Normal{Plane.a, Plane.b, Plane.c};
            for (const bool bPositive : {true, false}) {
                const WorkMesh& Half = bPositive ? H.Positive : H.Negative;
                int CapTriangles = 0;
                for (const Triangle& T : Half.Triangles) {
                    const Vec3& A = Half.Points[T[0]];
                    const Vec3& B = Half.Points[T[1]];
                    const Vec3& C = Half.Points[T[2]];
                    EXPECT_GE(Dot(A, Normal) * (bPositive ? 1 : -1), 0.0);
                    if (A[Axis] == 0.0 && B[Axis] == 0.0 && C[Axis] == 0.0) {
                        ++CapTriangles;
                        EXPECT_LT(Dot(Cross(B - A, C - A), Normal) * (bPositive ? 1 : -1), 0.0);
                    }
                }
                EXPECT_GE(CapTriangles, 2);
            }
        }
    }
}

TEST(ClipByPlane, AFaceInThePlaneGoesWholeToOneHalf)
{
    REQUIRE_TRIANGULATION();
    const WorkMesh Cube = ToWorkMesh(hs_test::MakeBox(-1, -1, -1, 1, 1, 1));
    struct Case {
        CutPlane Plane;
        bool bToPositive;
    };
    // The face x = 1 faces +x: with the normal +x it goes to the negative half (where the cube is).
    const Case Cases[] = {
        {CutPlane{1, 0, 0, -1, 0}, false},
        {CutPlane{-1, 0, 0, 1, 0}, true},
        {CutPlane{1, 0, 0, 1, 0}, true},
        {CutPlane{0, 0, -1, -1, 0}, false},
    };
    for (const Case& C : Cases) {
        const Halves H = Clip(Cube, C.Plane);
        ASSERT_TRUE(H.bOk);
        const WorkMesh& Full = C.bToPositive ? H.Positive : H.Negative;
        const WorkMesh& Other = C.bToPositive ? H.Negative : H.Positive;
        ASSERT_EQ(Full.Triangles.size(), Cube.Triangles.size());
        EXPECT_NEAR(EnclosedVolume(Full), 8.0, 1e-12);
        EXPECT_EQ(ClosedByPosition(Full), "");
        // The face's corners are cut points of both halves; no cap, since every seed touches the face.
        EXPECT_EQ(Full.Points.size(), 12u);
        EXPECT_TRUE(Other.Triangles.empty());
        EXPECT_EQ(Other.Points.size(), 4u);
    }
}

// A face in the plane beside the cut: every cap triangle touches a corner of the face, yet the cap closes
// both halves (and the face itself is not capped).
TEST(ClipByPlane, AFaceInThePlaneBesideTheCut)
{
    REQUIRE_TRIANGULATION();
    struct Case {
        const char* Name;
        hs_test::TestMesh Solid;
        CutPlane Plane;
        double PositiveVolume, NegativeVolume;
    };
    const Case Cases[] = {
        {"L prism, notch floor", hs_test::MakeLPrism(), CutPlane{0, 1, 0, -1, 0}, 1.0, 2.0},
        {"L prism, notch floor, reversed", hs_test::MakeLPrism(), CutPlane{0, -1, 0, 1, 0}, 2.0, 1.0},
        {"L prism, notch wall", hs_test::MakeLPrism(), CutPlane{1, 0, 0, -1, 0}, 1.0, 2.0},
        {"U prism, slot floor", hs_test::MakeUPrism(), CutPlane{0, 1, 0, -0.5, 0}, 3.0, 1.5},
        {"U prism, left slot wall", hs_test::MakeUPrism(), CutPlane{1, 0, 0, -1, 0}, 2.5, 2.0},
        {"U prism, right slot wall", hs_test::MakeUPrism(), CutPlane{1, 0, 0, -2, 0}, 2.0, 2.5},
    };
    for (const Case& C : Cases) {
        const Halves H = Clip(ToWorkMesh(C.Solid), C.Plane);
        ASSERT_TRUE(H.bOk) << C.Name;
        EXPECT_NEAR(EnclosedVolume(H.Positive), C.PositiveVolume, 1e-12) << C.Name;
        EXPECT_NEAR(EnclosedVolume(H.Negative), C.NegativeVolume, 1e-12) << C.Name;
        EXPECT_EQ(ClosedByPosition(H.Positive), "") << C.Name;
        EXPECT_EQ(ClosedByPosition(H.Negative), "") << C.Name;
    }
}

TEST(ClipByPlane, FacesOfNoAreaInThePlaneGoPositive)
{
    // Two triangles of no area lying in the plane x = 0.
    const std::vector<Vec3> Points{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    const WorkMesh M = Soup(Points, {Triangle{{0, 1, 2}}, Triangle{{2, 1, 0}}});
    const Halves H = Clip(M, AxisPlane(0, 0));
    ASSERT_TRUE(H.bOk);
    EXPECT_EQ(H.Positive.Triangles.size(), 2u);
    EXPECT_TRUE(H.Negative.Triangles.empty());
}

// Triangles that touch the plane with one or two vertices, within the on-plane tolerance or not.
TEST(ClipByPlane, TrianglesTouchingThePlane)
{
    struct Case {
        const char* Name;
        std::vector<Vec3> Points;
        size_t PositiveTriangles, NegativeTriangles, PositivePoints, NegativePoints;
    };
    const Case Cases[] = {
        // One vertex strictly positive, two within 1e-6: whole to the positive half, two cut points.
        {"two on the plane", {{1, 0, 0}, {5e-7, 1, 0}, {-5e-7, 0, 1}}, 1, 0, 3 + 2, 2},
        {"two on the plane, negative", {{-1, 0, 0}, {5e-7, 1, 0}, {0, 0, 1}}, 0, 1, 2, 3 + 2},
        // One vertex on the plane: no cut point at all.
        {"one on the plane", {{1, 0, 0}, {1, 1, 0}, {9e-7, 0, 1}}, 1, 0, 3, 0},
        // Just beyond the tolerance the vertex is positive.
        {"beyond the tolerance", {{1, 0, 0}, {2e-6, 1, 0}, {2e-6, 0, 1}}, 1, 0, 3, 0},
    };
    for (const Case& C : Cases) {
        const Halves H = Clip(Soup(C.Points, {Triangle{{0, 1, 2}}}), AxisPlane(0, 0));
        ASSERT_TRUE(H.bOk) << C.Name;
        EXPECT_EQ(H.Positive.Triangles.size(), C.PositiveTriangles) << C.Name;
        EXPECT_EQ(H.Negative.Triangles.size(), C.NegativeTriangles) << C.Name;
        EXPECT_EQ(H.Positive.Points.size(), C.PositivePoints) << C.Name;
        EXPECT_EQ(H.Negative.Points.size(), C.NegativePoints) << C.Name;
    }
}

// A straddling triangle, split at its two cut points, in every rotation of its corners.
TEST(ClipByPlane, StraddlingTriangleSplitsIntoThree)
{
    const std::vector<Vec3> Corners{{1, 0, 0}, {-1, 1, 0}, {-1, -1, 0}};
    for (int Rotation = 0; Rotation < 3; ++Rotation) {
        std::vector<Vec3> Points(3);
        for (int K = 0; K < 3; ++K) {
            Points[(K + Rotation) % 3] = Corners[K];
        }
        const WorkMesh M = Soup(Points, {Triangle{{0, 1, 2}}});
        const Halves H = Clip(M, AxisPlane(0, 0.5));
        ASSERT_TRUE(H.bOk);
        ASSERT_EQ(H.Positive.Triangles.size(), 1u);
        ASSERT_EQ(H.Negative.Triangles.size(), 2u);
        // Both halves keep the triangle's orientation (+z) and together its area.
        double Area = 0.0;
        for (const WorkMesh* Half : {&H.Positive, &H.Negative}) {
            for (const Triangle& T : Half->Triangles) {
                const Vec3 N = Cross(Half->Points[T[1]] - Half->Points[T[0]], Half->Points[T[2]] - Half->Points[T[0]]);
                EXPECT_GT(N.z, 0.0);
                Area += 0.5 * N.z;
            }
        }
        EXPECT_NEAR(Area, 2.0, 1e-12);
        // Tip point, then the two cut points.
        EXPECT_EQ(H.Positive.Points.size(), 1u + 2u);
        EXPECT_EQ(H.Negative.Points.size(), 2u + 2u);
        EXPECT_EQ(H.Positive.Points[0], Corners[0]);
    }
}

TEST(ClipByPlane, CoincidingCutPointsLeaveOnlyTheBase)
{
    // The tip lies 2e-6 past the plane: its two cut points are closer than 1e-4 and become one.
    for (const double Sign : {1.0, -1.0}) {
        const std::vector<Vec3> Points{{Sign * -1, -1, 0}, {Sign * 2e-6, 0, 0}, {Sign * -1, 1, 0}};
        const Halves H = Clip(Soup(Points, {Triangle{{0, 1, 2}}}), AxisPlane(0, 0));
        ASSERT_TRUE(H.bOk);
        const WorkMesh& Base = Sign > 0 ? H.Negative : H.Positive;
        const WorkMesh& Tip = Sign > 0 ? H.Positive : H.Negative;
        ASSERT_EQ(Base.Triangles.size(), 1u);
        EXPECT_TRUE(Tip.Triangles.empty());
        // Base vertices i0, i2 (points 0 and 1) and the one border point (point 2): (Q, i2, i0).
        ASSERT_EQ(Base.Points.size(), 3u);
        EXPECT_EQ(Base.Triangles[0], (Triangle{{2, 1, 0}}));
        EXPECT_EQ(Tip.Points.size(), 1u);
    }
}

TEST(ClipByPlane, NeighboursShareTheCutPointOfTheirEdge)
{
    // A flat quad of two triangles across the plane: three cut points (the shared diagonal's is one), on
    // one line, so no cap and the answer true.
    const std::vector<Vec3> Points{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const WorkMesh M = Soup(Points, {Triangle{{0, 1, 2}}, Triangle{{0, 2, 3}}});
    const Halves H = Clip(M, AxisPlane(0, 0.25));
    ASSERT_TRUE(H.bOk);
    EXPECT_EQ(H.Positive.Points.size(), 2u + 3u);
    EXPECT_EQ(H.Negative.Points.size(), 2u + 3u);
    EXPECT_EQ(H.Positive.Triangles.size() + H.Negative.Triangles.size(), 6u);
    // Each half is an open quad strip: its inner edges pair up by index.
    for (const WorkMesh* Half : {&H.Positive, &H.Negative}) {
        std::map<std::pair<int32_t, int32_t>, int> Count;
        for (const Triangle& T : Half->Triangles) {
            for (int K = 0; K < 3; ++K) {
                ++Count[{T[K], T[(K + 1) % 3]}];
            }
        }
        int Paired = 0;
        for (const auto& [E, N] : Count) {
            Paired += Count.count({E.second, E.first}) ? 1 : 0;
        }
        EXPECT_GE(Paired, 2);
    }
}

TEST(ClipByPlane, SmallBordersGiveNoCap)
{
    // A lone triangle cut by a plane: two border points; no cap, true.
    const std::vector<Vec3> Points{{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Halves H = Clip(Soup(Points, {Triangle{{0, 1, 2}}}), AxisPlane(1, 0.5));
    ASSERT_TRUE(H.bOk);
    EXPECT_EQ(H.Positive.Triangles.size() + H.Negative.Triangles.size(), 3u);
}

TEST(ClipByPlane, BorderPointsAreInBothHalvesWithoutACap)
{
    // A thin open strip: many cut points along one line (no frame), all in both halves.
    std::vector<Vec3> Points;
    std::vector<Triangle> Triangles;
    for (int I = 0; I <= 10; ++I) {
        Points.push_back({-1, 0.1 * I, 0});
        Points.push_back({1, 0.1 * I, 0});
    }
    for (int32_t I = 0; I < 10; ++I) {
        Triangles.push_back(Triangle{{2 * I, 2 * I + 1, 2 * I + 3}});
        Triangles.push_back(Triangle{{2 * I, 2 * I + 3, 2 * I + 2}});
    }
    const Halves H = Clip(Soup(Points, Triangles), AxisPlane(0, 0.1));
    ASSERT_TRUE(H.bOk);
    EXPECT_EQ(H.Positive.Points.size(), 11u + 21u);
    EXPECT_EQ(H.Negative.Points.size(), 11u + 21u);
    for (size_t K = 11; K < H.Positive.Points.size(); ++K) {
        EXPECT_NEAR(H.Positive.Points[K].x, 0.1, 1e-15);
        EXPECT_EQ(H.Positive.Points[K], H.Negative.Points[K]);
    }
}

TEST(ClipByPlane, RefusesOutOfRangeIndices)
{
    const WorkMesh M = Soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Triangle{{0, 1, 3}}});
    WorkMesh P, N;
    EXPECT_THROW(ClipByPlane(M, P, N, AxisPlane(0, 0.5)), std::invalid_argument);
    const WorkMesh Negative = Soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Triangle{{0, -1, 2}}});
    EXPECT_THROW(ClipByPlane(Negative, P, N, AxisPlane(0, 0.5)), std::invalid_argument);
}

// Two border points share a position in the cut's frame but not in space (the plane's normal is short, so
// its on-plane band is 2e-3 wide): the triangulation refuses the duplicate and the clip answers false.
TEST(ClipByPlane, ATriangulationFailureAnswersFalse)
{
    REQUIRE_TRIANGULATION();
    const CutPlane Plane{1e-3, 0, 0, 0, 0};
    const std::vector<Vec3> Points{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {5e-4, 0, 0}};
    const WorkMesh M =
        Soup(Points, {Triangle{{0, 1, 2}}, Triangle{{0, 2, 3}}, Triangle{{0, 3, 4}}, Triangle{{0, 4, 1}}});
    WorkMesh P, N;
    EXPECT_FALSE(ClipByPlane(M, P, N, Plane));
    // Directly: the same border gives 2.
    std::vector<Vec3> Border{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {5e-4, 0, 0}};
    std::vector<Triangle> Out;
    EXPECT_EQ(TriangulateCutPolygon(Border, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, Out, Plane), 2);
}

// The cancel callback answers "stop" at the first question asked after the clip's own polls before the
// triangulation (one per triangle, the frame's, one per projected point). Those are counted from the outside;
// the triangulation's vertex insertion alone makes more than 128 polls, so the question comes from inside
// the triangulation. It must arrive as Cancelled, not as a failed cut.
TEST(ClipByPlane, CancellationDuringTheTriangulationPassesThrough)
{
    REQUIRE_TRIANGULATION();
    // A prism over a 600-gon cut across its sides; the cap is convex, so the triangulation adds no vertex.
    std::vector<double> Polygon;
    const int Sides = 600;
    for (int I = 0; I < Sides; ++I) {
        const double A = 2.0 * 3.14159265358979323846 * I / Sides;
        Polygon.push_back(std::cos(A));
        Polygon.push_back(std::sin(A));
    }
    const WorkMesh M = ToWorkMesh(hs_test::MakePrism(Polygon, -1.0, 1.0));
    const CutPlane Plane = AxisPlane(2, 0.1);

    CancelAt Counter;
    hs_cleave_callbacks Callbacks{};
    Callbacks.user = &Counter;
    Callbacks.cancel = &CountingCancel;
    CallbackContext Context;
    Context.Callbacks = &Callbacks;
    CallbackContextScope Scope(&Context);

    // Uncancelled: the clip succeeds; the border is the tail of the positive half's points (after the 600
    // vertices of the top).
    WorkMesh Whole, Rest;
    ASSERT_TRUE(ClipByPlane(M, Whole, Rest, Plane));
    EXPECT_NEAR(EnclosedVolume(Whole) + EnclosedVolume(Rest), EnclosedVolume(M), 1e-9);
    const std::vector<Vec3> Border(Whole.Points.begin() + Sides, Whole.Points.end());
    ASSERT_GT(Border.size(), 128u);

    Context.PollCounter = 0;
    Vec3 Origin, X, Y, Z;
    ASSERT_TRUE(CutPlaneFrame(Border, Origin, X, Y, Z, Plane));
    const int FramePolls = Context.PollCounter;
    std::vector<CDT::V2d> Projected;
    for (const Vec3& P : Border) {
        Projected.push_back({Dot(P - Origin, X), Dot(P - Origin, Y)});
    }
    {
        CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Context.PollCounter = 0;
        Cdt.InsertVertices(Projected);
        ASSERT_GE(Context.PollCounter, 128) << "the triangulation's vertex insertion must poll";
    }

    const int PollsBefore = static_cast<int>(M.Triangles.size()) + FramePolls + static_cast<int>(Border.size());
    Counter = CancelAt{};
    Counter.CancelOnCall = PollsBefore / 128 + 1;
    Context.PollCounter = 0;
    WorkMesh P, N;
    EXPECT_THROW(ClipByPlane(M, P, N, Plane), Cancelled);
    EXPECT_EQ(Counter.Calls, Counter.CancelOnCall);

    // Directly: the first poll after the frame and the projection asks, and it is the triangulation's.
    std::vector<BorderEdge> Edges;
    std::vector<Vec3> Ring;
    for (int I = 0; I < Sides; ++I) {
        Ring.push_back({Polygon[2 * I], Polygon[2 * I + 1], 0.1});
        Edges.push_back({I + 1, (I + 1) % Sides + 1});
    }
    Context.PollCounter = 0;
    ASSERT_TRUE(CutPlaneFrame(Ring, Origin, X, Y, Z, Plane));
    const int RingPollsBefore = Context.PollCounter + Sides;
    Counter = CancelAt{};
    Counter.CancelOnCall = 1;
    Context.PollCounter = 127 - RingPollsBefore % 128;
    std::vector<Triangle> Out;
    EXPECT_THROW(TriangulateCutPolygon(Ring, Edges, Out, Plane), Cancelled);
    EXPECT_EQ(Counter.Calls, 1);
    EXPECT_TRUE(Out.empty());
    EXPECT_EQ(Ring.size(), static_cast<size_t>(Sides));
}

// The same clip twice, and on several threads at once, gives the same halves (reused buffers keep nothing).
TEST(ClipByPlane, RepeatsAndThreadsGiveTheSameHalves)
{
    REQUIRE_TRIANGULATION();
    const WorkMesh Torus = Normalised(hs_test::MakeTorus(1.0, 0.35, 48, 24));
    const WorkMesh Sphere = Normalised(hs_test::MakeSphere(1.0, 24, 32, 0.1));
    std::vector<std::pair<const WorkMesh*, CutPlane>> Jobs;
    for (int I = 0; I < 12; ++I) {
        Jobs.push_back({I % 2 ? &Torus : &Sphere, AxisPlane(I % 3, -0.8 + 0.13 * I)});
    }
    std::vector<Halves> Serial;
    for (const auto& [Mesh, Plane] : Jobs) {
        Serial.push_back(Clip(*Mesh, Plane));
    }
    for (size_t I = 0; I < Jobs.size(); ++I) {
        const Halves Again = Clip(*Jobs[I].first, Jobs[I].second);
        EXPECT_TRUE(SameMesh(Again.Positive, Serial[I].Positive));
        EXPECT_TRUE(SameMesh(Again.Negative, Serial[I].Negative));
    }
    std::vector<Halves> Parallel(Jobs.size());
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T) {
        Threads.emplace_back([&, T] {
            for (size_t I = static_cast<size_t>(T); I < Jobs.size(); I += 4) {
                Parallel[I] = Clip(*Jobs[I].first, Jobs[I].second);
            }
        });
    }
    for (std::thread& T : Threads) {
        T.join();
    }
    for (size_t I = 0; I < Jobs.size(); ++I) {
        EXPECT_TRUE(SameMesh(Parallel[I].Positive, Serial[I].Positive));
        EXPECT_TRUE(SameMesh(Parallel[I].Negative, Serial[I].Negative));
    }
}

namespace {

// Cuts M by axis planes (through the middle, and at random positions from a fixed seed) and checks that
// both halves are closed and that their volumes add up to the whole. The clip merges cut points closer
// than 1e-4, which moves them by as much, so the volumes add up only that closely. Planes whose outline
// crosses itself are left out; returns how many were checked.
int CheckManyCuts(const std::string& Name, const WorkMesh& M, int RandomPlanes)
{
    const double Whole = EnclosedVolume(M);
    EXPECT_GT(Whole, 0.0) << Name;
    std::vector<std::pair<int, double>> Planes;
    for (int Axis = 0; Axis < 3; ++Axis) {
        Planes.push_back({Axis, 0.0});
        Planes.push_back({Axis, 0.5 * (M.Box.Min(Axis) + M.Box.Max(Axis)) + 0.1234567});
    }
    std::mt19937 Random(7u);
    for (int I = 0; I < RandomPlanes; ++I) {
        const int Axis = static_cast<int>(Random() % 3);
        const double Lo = M.Box.Min(Axis), Hi = M.Box.Max(Axis);
        Planes.push_back({Axis, Lo + (Hi - Lo) * (0.02 + 0.96 * (Random() / 4294967296.0))});
    }
    int Checked = 0;
    for (const auto& [Axis, Position] : Planes) {
        if (OutlineCrossesItself(M, Axis, Position)) {
            continue;
        }
        ++Checked;
        char Where[160];
        std::snprintf(Where, sizeof(Where), "%s cut at %.17g on axis %d", Name.c_str(), Position, Axis);
        const Halves H = Clip(M, AxisPlane(Axis, Position));
        EXPECT_TRUE(H.bOk) << Where;
        EXPECT_EQ(ClosedByPosition(H.Positive), "") << Where << " (positive)";
        EXPECT_EQ(ClosedByPosition(H.Negative), "") << Where << " (negative)";
        const double Sum = EnclosedVolume(H.Positive) + EnclosedVolume(H.Negative);
        EXPECT_NEAR(Sum, Whole, 1e-6 * (1.0 + std::fabs(Whole))) << Where;
        EXPECT_GE(EnclosedVolume(H.Positive), -1e-9) << Where;
        EXPECT_GE(EnclosedVolume(H.Negative), -1e-9) << Where;
    }
    return Checked;
}

} // namespace

TEST(ClipByPlane, CutsOfTheCodeMadeSolidsStayClosed)
{
    REQUIRE_TRIANGULATION();
    const std::pair<const char*, hs_test::TestMesh> Solids[] = {
        {"torus", hs_test::MakeTorus(1.0, 0.35, 40, 20)},
        {"sphere", hs_test::MakeSphere(1.0, 20, 28, 0.15)},
        {"L prism", hs_test::MakeLPrism()},
        {"U prism", hs_test::MakeUPrism()},
        {"tetrahedron", hs_test::MakeTetrahedron()},
        {"box", hs_test::MakeBox(0, 0, 0, 4, 2, 1)},
    };
    for (const auto& [Name, Solid] : Solids) {
        EXPECT_EQ(CheckManyCuts(Name, Normalised(Solid), 40), 46) << Name;
    }
}

TEST(ClipByPlane, CutsOfTheSharedMeshesStayClosed)
{
    REQUIRE_TRIANGULATION();
    int Loaded = 0;
    for (const std::string& Name : hs_test::SharedClosedMeshes()) {
        hs_test::TestMesh Mesh;
        if (!hs_test::LoadSharedMesh(Name, Mesh)) {
            continue;
        }
        ++Loaded;
        // Decomposed per connected component, so clipped per component.
        int Checked = 0, Planes = 0;
        const std::vector<hs_test::TestMesh> Parts = Components(Mesh);
        for (size_t C = 0; C < Parts.size(); ++C) {
            Checked += CheckManyCuts(Name + " component " + std::to_string(C), Normalised(Parts[C]), 30);
            Planes += 36;
        }
        // Self-intersections leave out only a few planes.
        EXPECT_GE(Checked, Planes * 3 / 4) << Name;
    }
    if (Loaded == 0) {
        GTEST_SKIP() << "the shared meshes are not there";
    }
}
