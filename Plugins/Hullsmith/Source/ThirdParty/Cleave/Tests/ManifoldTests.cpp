#include "Concavity.h"
#include "Context.h"
#include "Manifold.h"
#include "TestThreadPool.h"
#include "WorkMeshFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace hs_cleave;

using hs_test::ToWorkMesh;

namespace {


// Centred on its box with the longest side spanning -1 to 1, as a component is before the check.
void Normalize(WorkMesh& M)
{
    Vec3 Lo{DBL_MAX, DBL_MAX, DBL_MAX};
    Vec3 Hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Vec3& P : M.Points) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            Lo[Axis] = std::min(Lo[Axis], P[Axis]);
            Hi[Axis] = std::max(Hi[Axis], P[Axis]);
        }
    }
    double Side = Hi.x - Lo.x;
    if (Hi.y - Lo.y > Side) {
        Side = Hi.y - Lo.y;
    }
    if (Hi.z - Lo.z > Side) {
        Side = Hi.z - Lo.z;
    }
    const Vec3 Centre = (Lo + Hi) * 0.5;
    for (Vec3& P : M.Points) {
        const Vec3 D = P - Centre;
        P = (D + D) / Side;
    }
}

// The mesh's connected components (by shared vertex indices), each with its own points, as the library
// checks them one at a time.
std::vector<WorkMesh> Components(const hs_test::TestMesh& M)
{
    std::vector<int32_t> Parent(M.VertexCount());
    for (size_t I = 0; I < Parent.size(); ++I) {
        Parent[I] = static_cast<int32_t>(I);
    }
    auto Find = [&Parent](int32_t X) {
        while (Parent[X] != X) {
            X = Parent[X] = Parent[Parent[X]];
        }
        return X;
    };
    for (size_t T = 0; T < M.Indices.size(); T += 3) {
        for (int K = 1; K < 3; ++K) {
            const int32_t A = Find(M.Indices[T]);
            const int32_t B = Find(M.Indices[T + K]);
            if (A != B) {
                Parent[B] = A;
            }
        }
    }
    std::vector<WorkMesh> Out;
    std::vector<int32_t> ComponentOfRoot(Parent.size(), -1);
    std::vector<int32_t> Local(Parent.size(), -1);
    for (size_t T = 0; T < M.Indices.size(); T += 3) {
        const int32_t Root = Find(M.Indices[T]);
        if (ComponentOfRoot[Root] < 0) {
            ComponentOfRoot[Root] = static_cast<int32_t>(Out.size());
            Out.emplace_back();
        }
        WorkMesh& C = Out[ComponentOfRoot[Root]];
        Triangle Tri;
        for (int K = 0; K < 3; ++K) {
            const int32_t V = M.Indices[T + K];
            if (Local[V] < 0) {
                Local[V] = static_cast<int32_t>(C.Points.size());
                C.Points.push_back({M.Vertices[3 * V], M.Vertices[3 * V + 1], M.Vertices[3 * V + 2]});
            }
            Tri[K] = Local[V];
        }
        C.Triangles.push_back(Tri);
    }
    return Out;
}

// Appends Other's shell to M; Other's local vertex Shared[k].first becomes M's vertex Shared[k].second.
void AppendSharing(hs_test::TestMesh& M, const hs_test::TestMesh& Other, const std::vector<std::pair<int, int>>& Shared)
{
    const int32_t Base = static_cast<int32_t>(M.VertexCount());
    M.Vertices.insert(M.Vertices.end(), Other.Vertices.begin(), Other.Vertices.end());
    for (int32_t I : Other.Indices) {
        int32_t Index = I + Base;
        for (const auto& [Local, Existing] : Shared) {
            if (I == Local) {
                Index = Existing;
            }
        }
        M.Indices.push_back(Index);
    }
}

hs_test::TestMesh TwoShells(const hs_test::TestMesh& A, const hs_test::TestMesh& B,
                            const std::vector<std::pair<int, int>>& Shared = {})
{
    hs_test::TestMesh M = A;
    AppendSharing(M, B, Shared);
    return M;
}

// A tetrahedron with one corner at index 0 of a unit cube, reaching out through the cube's far faces.
hs_test::TestMesh CubeWithPiercingTetrahedron()
{
    hs_test::TestMesh M = hs_test::MakeCube();
    M.AddVertex(2, 0.5, 0.5);
    M.AddVertex(0.5, 2, 0.5);
    M.AddVertex(0.5, 0.5, 2);
    M.AddTriangle(8, 9, 10);
    M.AddTriangle(0, 9, 8);
    M.AddTriangle(0, 10, 9);
    M.AddTriangle(0, 8, 10);
    return M;
}

// A tetrahedron and its point mirror, moved by Offset along the diagonal so the two corners nearly meet.
hs_test::TestMesh MirroredTetrahedra(double Offset)
{
    const hs_test::TestMesh A = hs_test::MakeTetrahedron();
    hs_test::TestMesh B = A;
    for (size_t I = 0; I < B.Vertices.size(); ++I) {
        B.Vertices[I] = -B.Vertices[I] + Offset;
    }
    return TwoShells(A, hs_test::InsideOut(B)); // the mirror turns it inside out; turn it back
}

Vec3f F(double X, double Y, double Z) { return {static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z)}; }

struct CancelAlways {
    static int32_t Cancel(void*) { return 1; }
};

} // namespace

// ---- The whole check -------------------------------------------------------------------------------

TEST(TwoManifold, ClosedSolidsPass)
{
    struct Case {
        const char* Name;
        hs_test::TestMesh Mesh;
    };
    const Case Cases[] = {
        {"cube", hs_test::MakeCube()},
        {"tetrahedron", hs_test::MakeTetrahedron()},
        {"L prism", hs_test::MakeLPrism()},
        {"U prism", hs_test::MakeUPrism()},
        {"torus", hs_test::MakeTorus(1.0, 0.3, 24, 12)},
        {"jittered sphere", hs_test::MakeSphere(1.0, 12, 16, 0.1)},
        {"two separate cubes", TwoShells(hs_test::MakeCube(), hs_test::MakeBox(2, 0, 0, 3, 1, 1))},
        // Joined only at one shared vertex index: the fans there are never compared.
        {"cubes sharing a vertex", TwoShells(hs_test::MakeCube(), hs_test::MakeBox(1, 1, 1, 2, 2, 2), {{0, 7}})},
        // Corners closer than 1e-5 in every coordinate count as neighbours, not as a crossing.
        {"nearly touching corners", MirroredTetrahedra(3e-6)},
    };
    for (const Case& C : Cases) {
        WorkMesh M = ToWorkMesh(C.Mesh);
        const std::vector<Triangle> Before = M.Triangles;
        EXPECT_TRUE(IsTwoManifold(M)) << C.Name;
        EXPECT_EQ(M.Triangles, Before) << C.Name; // already outward: untouched
    }
}

TEST(TwoManifold, InsideOutSolidsAreTurnedOutward)
{
    for (const hs_test::TestMesh& Outward : {hs_test::MakeCube(), hs_test::MakeTetrahedron(), hs_test::MakeLPrism()}) {
        WorkMesh M = ToWorkMesh(hs_test::InsideOut(Outward));
        ASSERT_LT(EnclosedVolume(M), 0.0);
        EXPECT_TRUE(IsTwoManifold(M));
        TurnOutward(M);
        EXPECT_GT(EnclosedVolume(M), 0.0);
        EXPECT_EQ(M.Triangles, ToWorkMesh(Outward).Triangles);
    }
}

TEST(TwoManifold, BrokenSurfacesAreRefusedAndLeftUnchanged)
{
    hs_test::TestMesh OneReversed = hs_test::MakeCube();
    std::swap(OneReversed.Indices[0], OneReversed.Indices[1]);
    hs_test::TestMesh MissingFace = hs_test::MakeCube();
    MissingFace.Indices.resize(MissingFace.Indices.size() - 6);
    hs_test::TestMesh OutOfRange = hs_test::MakeTetrahedron();
    OutOfRange.Indices[4] = 4;
    hs_test::TestMesh Negative = hs_test::MakeTetrahedron();
    Negative.Indices[4] = -1;
    hs_test::TestMesh CrossingPair;
    CrossingPair.AddVertex(0, 0, 0);
    CrossingPair.AddVertex(1, 0, 0);
    CrossingPair.AddVertex(0, 1, 0);
    CrossingPair.AddVertex(0.25, 0.25, -0.5);
    CrossingPair.AddVertex(0.25, 0.25, 0.5);
    CrossingPair.AddVertex(0.25, -1, 0);
    CrossingPair.AddTriangle(0, 1, 2);
    CrossingPair.AddTriangle(3, 4, 5);

    struct Case {
        const char* Name;
        hs_test::TestMesh Mesh;
    };
    const Case Cases[] = {
        {"one triangle reversed", OneReversed},
        {"cube missing a face", MissingFace},
        // The shared edge carries four triangles, so one direction of it occurs twice.
        {"cubes sharing an edge", TwoShells(hs_test::MakeCube(), hs_test::MakeBox(1, 1, 0, 2, 2, 1), {{0, 3}, {4, 7}})},
        {"two crossing triangles", CrossingPair},
        {"interpenetrating cubes", TwoShells(hs_test::MakeCube(), hs_test::MakeBox(0.5, 0.5, 0.5, 1.5, 1.5, 1.5))},
        {"self-intersecting solid", CubeWithPiercingTetrahedron()},
        {"corners 2e-5 apart cross", MirroredTetrahedra(2e-5)},
        {"index past the points", OutOfRange},
        {"negative index", Negative},
    };
    for (const Case& C : Cases) {
        WorkMesh M = ToWorkMesh(C.Mesh);
        const std::vector<Triangle> Before = M.Triangles;
        EXPECT_FALSE(IsTwoManifold(M)) << C.Name;
        EXPECT_EQ(M.Triangles, Before) << C.Name;
    }
    // Refused even when inside out: a failing check never reorients.
    WorkMesh Crossing = ToWorkMesh(hs_test::InsideOut(CubeWithPiercingTetrahedron()));
    const std::vector<Triangle> Before = Crossing.Triangles;
    EXPECT_FALSE(IsTwoManifold(Crossing));
    EXPECT_EQ(Crossing.Triangles, Before);
}

TEST(TwoManifold, SharedClosedMeshesPassAndOpenOnesFail)
{
    // Each connected component is checked on its own, normalised, as a run does.
    int Loaded = 0;
    for (const std::string& Name : hs_test::SharedClosedMeshes()) {
        hs_test::TestMesh Source;
        if (!hs_test::LoadSharedMesh(Name, Source)) {
            continue;
        }
        ++Loaded;
        if (Name == "teddy.obj") {
            // Closed by its edges, but vertex 937 pokes 0.0009 (normalised) through triangle 3173 across a
            // fold: a real crossing, far above every tolerance of the test, so the check refuses it.
            WorkMesh Whole = ToWorkMesh(Source);
            Normalize(Whole);
            ASSERT_EQ(Components(Source).size(), 1u);
            TriangleBvh Tree(Whole);
            EXPECT_TRUE(Tree.IntersectsTriangle(Whole.Triangles[3173], 0));
            EXPECT_FALSE(IsTwoManifold(Whole)) << Name;
            continue;
        }
        for (WorkMesh& M : Components(Source)) {
            Normalize(M);
            EXPECT_TRUE(IsTwoManifold(M)) << Name;
            TurnOutward(M);
            EXPECT_GT(EnclosedVolume(M), 0.0) << Name;
        }
    }
    for (const std::string& Name : hs_test::SharedOpenMeshes()) {
        hs_test::TestMesh Source;
        if (!hs_test::LoadSharedMesh(Name, Source)) {
            continue;
        }
        ++Loaded;
        for (WorkMesh& M : Components(Source)) {
            Normalize(M);
            EXPECT_FALSE(IsTwoManifold(M)) << Name;
        }
    }
    if (Loaded == 0) {
        GTEST_SKIP() << "shared meshes not present in " << hs_test::SharedMeshDir();
    }
}

TEST(TwoManifold, CancellationPassesThrough)
{
    WorkMesh M = ToWorkMesh(hs_test::MakeSphere(1.0, 40, 40));
    hs_cleave_callbacks Callbacks{nullptr, &CancelAlways::Cancel, nullptr, nullptr};
    CallbackContext Context;
    Context.Callbacks = &Callbacks;
    CallbackContextScope Scope(&Context);
    EXPECT_THROW(IsTwoManifold(M), Cancelled);
}

TEST(TwoManifold, TheThreadsGiveTheAnswerOfTheLoopInOrder)
{
    // Large enough for the self-intersection queries to be shared out; the piercing cube comes before
    // the torus, after it, or not at all, so the crossing is found in the first block, the last, or none.
    const hs_test::TestMesh Torus = hs_test::MakeTorus(1.0, 0.3, 96, 48);
    const hs_test::TestMesh Piercing = hs_test::MakeBox(1.2, -0.05, -0.05, 1.4, 0.05, 0.05); // across the outer wall
    struct Case {
        const char* Name;
        hs_test::TestMesh Mesh;
        bool bManifold;
    };
    const Case Cases[] = {
        {"torus", Torus, true},
        {"cube through the torus, first", TwoShells(Piercing, Torus), false},
        {"cube through the torus, last", TwoShells(Torus, Piercing), false},
        {"cube beside the torus", TwoShells(Torus, hs_test::MakeBox(3, 0, 0, 4, 1, 1)), true},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(IsTwoManifold(ToWorkMesh(C.Mesh)), C.bManifold) << C.Name << " in turn";
    }
    for (const bool bCallerHelps : {false, true}) {
        hs_test::TestThreadPool Pool({.Threads = 4, .bCallerHelps = bCallerHelps});
        const hs_cleave_parallel_options Options = Pool.Options(4);
        CallbackContext Context;
        Context.ParallelOptions = &Options;
        Context.Concurrency = 4;
        CallbackContextScope Scope(&Context);
        for (const Case& C : Cases) {
            const WorkMesh M = ToWorkMesh(C.Mesh);
            ASSERT_GE(M.Triangles.size(), 4096u);
            EXPECT_EQ(IsTwoManifold(M), C.bManifold) << C.Name;
        }
    }
}

// ---- Triangle against triangle ---------------------------------------------------------------------

TEST(TriangleTest, CrossingSeparatedAndCoplanar)
{
    const Vec3f V0 = F(0, 0, 0), V1 = F(1, 0, 0), V2 = F(0, 1, 0);
    // Standing through the middle of V, then lifted clear of it.
    EXPECT_TRUE(TriTriIntersect(V0, V1, V2, F(0.25, 0.25, -0.5), F(0.25, 0.25, 0.5), F(0.25, -1, 0)));
    EXPECT_TRUE(TriTriIntersect(F(0.25, 0.25, -0.5), F(0.25, 0.25, 0.5), F(0.25, -1, 0), V0, V1, V2));
    EXPECT_FALSE(TriTriIntersect(V0, V1, V2, F(0.25, 0.25, 0.5), F(0.25, 0.25, 1.5), F(0.25, -1, 1)));
    // Beside V: the planes meet, the triangles do not.
    EXPECT_FALSE(TriTriIntersect(V0, V1, V2, F(2, 0.25, -0.5), F(2, 0.25, 0.5), F(3, 0.25, 0)));
    // Lying in V's plane: a folded-over flap overlaps, a neighbour further along does not.
    EXPECT_TRUE(TriTriIntersect(V0, V1, V2, F(0.2, 0.2, 0), F(1.2, 0.2, 0), F(0.2, 1.2, 0)));
    EXPECT_TRUE(TriTriIntersect(V0, V1, V2, F(0.1, 0.1, 0), F(0.3, 0.1, 0), F(0.1, 0.3, 0))); // wholly inside
    EXPECT_FALSE(TriTriIntersect(V0, V1, V2, F(2, 2, 0), F(3, 2, 0), F(2, 3, 0)));
}

TEST(TriangleTest, IntervalsCloserThanTolerancesCross)
{
    // U stands in the plane y = 0.25 and meets V's plane on x from 0.75 + Gap; V covers x up to 0.75 there.
    const Vec3f V0 = F(0, 0, 0), V1 = F(1, 0, 0), V2 = F(0, 1, 0);
    auto Crosses = [&](float Gap) {
        return TriTriIntersect(V0, V1, V2, {0.75f + Gap, 0.25f, -1.0f}, {2.0f, 0.25f, -1.0f}, {0.75f + Gap, 0.25f, 1.0f});
    };
    EXPECT_TRUE(Crosses(5e-7f));
    EXPECT_FALSE(Crosses(5e-6f));
    EXPECT_FALSE(Crosses(0.1f));
}

TEST(TriangleTest, BothNormalsVanishingIsALogicError)
{
    try {
        TriTriIntersect(F(0, 0, 0), F(1, 0, 0), F(2, 0, 0), F(0, 1, 0), F(1, 1, 0), F(2, 1, 0));
        FAIL() << "expected a logic error";
    } catch (const std::logic_error& Error) {
        EXPECT_STREQ(Error.what(), "unexpected code path was hit");
    }
    // One vanishing normal borrows from the other triangle and still answers.
    EXPECT_FALSE(TriTriIntersect(F(0, 0, 5), F(1, 0, 5), F(2, 0, 5), F(0, 0, 0), F(1, 0, 0), F(0, 1, 0)));
}

TEST(TriangleTest, CollinearEdgesOverlapWhicheverWayTheyRun)
{
    struct Case {
        Vec2f P0, P1, U0, U1;
        bool bTouch;
    };
    const Case Cases[] = {
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true},
        {{0, 0}, {2, 0}, {3, 0}, {1, 0}, true}, // U runs backwards: overlap tested against [min, max]
        {{2, 0}, {0, 0}, {3, 0}, {1, 0}, true},
        {{0, 0}, {0, 2}, {0, 3}, {0, 1}, true}, // along the second axis
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false},
        {{0, 0}, {1, 0}, {3, 0}, {2, 0}, false},
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false}, // parallel, not in line
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},  // a proper crossing
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(CoplanarEdgesTouch(C.P0, C.P1, C.U0, C.U1), C.bTouch)
            << C.P0.x << "," << C.P0.y << " " << C.P1.x << "," << C.P1.y << " vs " << C.U0.x << "," << C.U0.y << " "
            << C.U1.x << "," << C.U1.y;
    }
    EXPECT_TRUE(PointInTriangle2D({0.2f, 0.2f}, {0, 0}, {1, 0}, {0, 1}));
    EXPECT_FALSE(PointInTriangle2D({0.5f, 0.0f}, {0, 0}, {1, 0}, {0, 1})); // on an edge
    EXPECT_FALSE(PointInTriangle2D({1.0f, 1.0f}, {0, 0}, {1, 0}, {0, 1}));
}

// ---- Box tree --------------------------------------------------------------------------------------

TEST(TriangleBvhTest, StructureCoversEveryTriangleOnce)
{
    const WorkMesh M = ToWorkMesh(hs_test::MakeTorus(1.0, 0.3, 24, 12));
    const size_t T = M.Triangles.size();
    TriangleBvh Tree(M);
    const std::vector<BvhNode>& Nodes = Tree.Nodes();
    ASSERT_EQ(Nodes.size(), 2 * T - 1);
    ASSERT_GE(Tree.NodeCount(), 1);
    ASSERT_LE(static_cast<size_t>(Tree.NodeCount()), Nodes.size());

    std::vector<int> Seen(T, 0);
    for (int32_t N = 0; N < Tree.NodeCount(); ++N) {
        const BvhNode& Node = Nodes[N];
        if (Node.TriangleCount == 0) {
            ASSERT_GT(Node.Left, N);
            ASSERT_EQ(Node.Right, Node.Left + 1);
            continue;
        }
        EXPECT_EQ(Node.Left, -1);
        EXPECT_EQ(Node.Right, -1);
        EXPECT_LE(Node.TriangleCount, 2); // a torus always splits
        for (int32_t I = Node.FirstTriangle; I < Node.FirstTriangle + Node.TriangleCount; ++I) {
            ++Seen[I];
            for (int K = 0; K < 3; ++K) {
                const Vec3& P = Tree.Mesh().Points[Tree.Mesh().Triangles[I][K]];
                for (int Axis = 0; Axis < 3; ++Axis) {
                    EXPECT_GE(P[Axis], Node.BoxMin[Axis]);
                    EXPECT_LE(P[Axis], Node.BoxMax[Axis]);
                }
            }
        }
    }
    for (size_t I = 0; I < T; ++I) {
        EXPECT_EQ(Seen[I], 1) << I;
    }
    // Unused entries stay childless, so a stray visit finds nothing.
    for (size_t N = static_cast<size_t>(Tree.NodeCount()); N < Nodes.size(); ++N) {
        EXPECT_EQ(Nodes[N].Left, -1);
        EXPECT_EQ(Nodes[N].Right, -1);
    }
    // The reordered triangle list is a permutation of the mesh's.
    std::vector<Triangle> A = M.Triangles;
    std::vector<Triangle> B = Tree.Mesh().Triangles;
    auto Less = [](const Triangle& X, const Triangle& Y) {
        return std::lexicographical_compare(X.v, X.v + 3, Y.v, Y.v + 3);
    };
    std::sort(A.begin(), A.end(), Less);
    std::sort(B.begin(), B.end(), Less);
    EXPECT_EQ(A, B);
    // No triangle of a clean torus crosses another.
    for (const Triangle& Q : M.Triangles) {
        EXPECT_FALSE(Tree.IntersectsTriangle(Q, 0));
    }
}

TEST(TriangleBvhTest, EmptyAndUnsplittableMeshes)
{
    TriangleBvh Empty(WorkMesh{});
    EXPECT_TRUE(Empty.Nodes().empty());
    EXPECT_EQ(Empty.NodeCount(), 0);
    EXPECT_FALSE(Empty.IntersectsTriangle(Triangle{{0, 0, 0}}, 0));

    // Four copies of one triangle: no axis separates their centroids, so they share one leaf.
    WorkMesh Stack;
    Stack.Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Stack.Triangles.assign(4, Triangle{{0, 1, 2}});
    TriangleBvh Tree(Stack);
    EXPECT_EQ(Tree.NodeCount(), 1);
    EXPECT_EQ(Tree.Nodes()[0].TriangleCount, 4);
    EXPECT_EQ(Tree.Nodes().size(), 7u);

    WorkMesh Bad = Stack;
    Bad.Triangles[2][1] = 3;
    EXPECT_THROW(TriangleBvh{Bad}, std::invalid_argument);
    EXPECT_THROW(Tree.IntersectsTriangle(Triangle{{0, 1, 9}}, 0), std::invalid_argument);
}
