#include "Hull.h"

#include "Assert.h"
#include "Context.h"
#include "ExactHull.h"
#include "FloatHullBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace hs_cleave {

void ComputeHull(const WorkMesh& Mesh, WorkMesh& Hull, std::string_view Mode, bool bExact)
{
    Hull.Points.clear();
    Hull.Triangles.clear();
    if (Mode == "box") {
        BoundingBoxHull(Mesh, Hull);
    } else if (Mode == "ch" && !bExact) {
        QuickHull(Mesh, Hull);
    } else {
        ComputeExactHull(Mesh, Hull);
    }
}

void ComputeHull(const WorkMesh& Mesh, WorkMesh& Hull, std::string_view Mode, bool bExact, WorkMesh& Measure)
{
    if (Mode == "box" || (Mode == "ch" && !bExact)) {
        ComputeHull(Mesh, Hull, Mode, bExact);
        Measure.Points = Hull.Points;
        Measure.Triangles = Hull.Triangles;
        return;
    }
    Hull.Points.clear();
    Hull.Triangles.clear();
    ComputeExactHull(Mesh, Hull, &Measure);
}

void BoundingBoxHull(const WorkMesh& Mesh, WorkMesh& Hull)
{
    const Box6& B = Mesh.Box;
    const double X0 = B[0], X1 = B[1], Y0 = B[2], Y1 = B[3], Z0 = B[4], Z1 = B[5];
    const int32_t Base = static_cast<int32_t>(Hull.Points.size());
    const Vec3 Corners[8] = {{X1, Y0, Z1}, {X1, Y1, Z1}, {X0, Y1, Z1}, {X0, Y0, Z1},
                             {X1, Y0, Z0}, {X1, Y1, Z0}, {X0, Y1, Z0}, {X0, Y0, Z0}};
    static constexpr int32_t Faces[12][3] = {{0, 1, 3}, {1, 2, 3}, {1, 4, 5}, {0, 4, 1}, {6, 5, 4}, {4, 7, 6},
                                             {3, 2, 6}, {6, 7, 3}, {1, 6, 2}, {5, 6, 1}, {0, 3, 4}, {3, 7, 4}};
    Hull.Points.insert(Hull.Points.end(), Corners, Corners + 8);
    for (const auto& F : Faces) {
        Hull.Triangles.push_back({{Base + F[0], Base + F[1], Base + F[2]}});
    }
}

// ---------------------------------------------------------------------------------------------------------
// Half-edge mesh

void HullHalfEdgeMesh::Clear()
{
    Faces.clear();
    Sets.clear();
    HalfEdges.clear();
    FreeFaces.clear();
    FreeHalfEdges.clear();
}

bool HullHalfEdgeMesh::Validate(std::string* Problem) const
{
    const auto Fail = [Problem](const std::string& Why) {
        if (Problem != nullptr) {
            *Problem = Why;
        }
        return false;
    };
    const size_t EdgeCount = HalfEdges.size();
    for (size_t I = 0; I < EdgeCount; ++I) {
        const HalfEdge& E = HalfEdges[I];
        if (E.EndVertex == None) {
            continue;
        }
        const std::string Name = "half-edge " + std::to_string(I);
        if (E.Opposite >= EdgeCount || HalfEdges[E.Opposite].EndVertex == None ||
            HalfEdges[E.Opposite].Opposite != I) {
            return Fail(Name + " has no live twin naming it back");
        }
        if (E.Next >= EdgeCount || HalfEdges[E.Next].EndVertex == None) {
            return Fail(Name + " has no live next edge");
        }
        const size_t Second = E.Next, Third = HalfEdges[Second].Next;
        if (Third >= EdgeCount || HalfEdges[Third].Next != I) {
            return Fail(Name + " is not on a loop of three");
        }
        if (E.Face >= Faces.size() || Faces[E.Face].HalfEdge == None || HalfEdges[Second].Face != E.Face ||
            HalfEdges[Third].Face != E.Face) {
            return Fail(Name + " does not share a live face with its loop");
        }
        if (HalfEdges[E.Opposite].EndVertex != HalfEdges[Third].EndVertex) {
            return Fail(Name + "'s twin does not end where it starts");
        }
    }
    for (size_t F = 0; F < Faces.size(); ++F) {
        const size_t Start = Faces[F].HalfEdge;
        if (Start != None && (Start >= EdgeCount || HalfEdges[Start].EndVertex == None || HalfEdges[Start].Face != F)) {
            return Fail("face " + std::to_string(F) + " names an edge not its own");
        }
    }
    return true;
}

void HullHalfEdgeMesh::ResetToTetrahedron(size_t A, size_t B, size_t C, size_t D)
{
    Clear();
    // (end vertex, opposite, face, next) per half-edge; faces (a b c), (a c d), (b a d), (c b d).
    const size_t Layout[12][4] = {{B, 6, 0, 1}, {C, 9, 0, 2}, {A, 3, 0, 0},  {C, 2, 1, 4},
                                  {D, 11, 1, 5}, {A, 7, 1, 3}, {A, 0, 2, 7}, {D, 5, 2, 8},
                                  {B, 10, 2, 6}, {B, 1, 3, 10}, {D, 8, 3, 11}, {C, 4, 3, 9}};
    HalfEdges.resize(12);
    for (size_t I = 0; I < 12; ++I) {
        HalfEdges[I] = {Layout[I][0], Layout[I][1], Layout[I][2], Layout[I][3]};
    }
    Faces.resize(4);
    Sets.resize(4);
    for (size_t F = 0; F < 4; ++F) {
        Faces[F].HalfEdge = 3 * F;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Quickhull in single precision

namespace {

constexpr size_t None = HullHalfEdgeMesh::None;

inline FloatPoint Sub(const FloatPoint& A, const FloatPoint& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
inline FloatPoint CrossF(const FloatPoint& A, const FloatPoint& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
inline float DotF(const FloatPoint& A, const FloatPoint& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
inline bool SameCoordinates(const FloatPoint& A, const FloatPoint& B) { return A.x == B.x && A.y == B.y && A.z == B.z; }

// Normal of triangle (a, b, c): (a - c) x (b - c).
inline FloatPoint TriangleNormal(const FloatPoint& A, const FloatPoint& B, const FloatPoint& C)
{
    return CrossF(Sub(A, C), Sub(B, C));
}
inline float SignedDistance(const HullHalfEdgeMesh::Plane& P, const FloatPoint& Q)
{
    return P.x * Q.x + P.y * Q.y + P.z * Q.z + P.d;
}

} // namespace

HullHalfEdgeMesh::Plane FloatHullBuilder::PlaneOf(size_t A, size_t B, size_t C, size_t Through) const
{
    const FloatPoint N = TriangleNormal(PointAt(A), PointAt(B), PointAt(C));
    HullHalfEdgeMesh::Plane P;
    P.x = N.x;
    P.y = N.y;
    P.z = N.z;
    P.d = -DotF(N, PointAt(Through));
    P.SquaredLength = DotF(N, N);
    return P;
}

void FloatHullBuilder::SetFacePlane(size_t FaceIndex)
{
    Face& F = Mesh.Faces[FaceIndex];
    const HalfEdge& E0 = Mesh.HalfEdges[F.HalfEdge];
    const HalfEdge& E1 = Mesh.HalfEdges[E0.Next];
    const HalfEdge& E2 = Mesh.HalfEdges[E1.Next];
    F.FacePlane = PlaneOf(E0.EndVertex, E1.EndVertex, E2.EndVertex, E0.EndVertex);
}

void FloatHullBuilder::ReleaseList(std::vector<size_t>&& List)
{
    // A list far larger than it was needed for is freed rather than kept.
    if ((List.size() + 1) * 128 < List.capacity()) {
        std::vector<size_t>().swap(List);
        return;
    }
    ListPool.push_back(std::move(List));
}

namespace {

// What a scan writes to: per prepared face, its outside set so far and its farthest point.
struct ScanTarget {
    const HullScanBlock* Blocks;
    size_t FaceCount;
    std::vector<size_t>* Lists;
    HullFarthestPoint* Best;
    const FloatPoint* Points;
};


inline void JoinOutsideSet(const ScanTarget& T, size_t Slot, size_t Point, float Distance)
{
    T.Lists[Slot].push_back(Point);
    HullFarthestPoint& Best = T.Best[Slot];
    // The first of equally far points stays (strictly farther replaces), written without a branch.
    const bool bFarther = Distance > Best.Distance;
    Best.Point = bFarther ? Point : Best.Point;
    Best.Distance = bFarther ? Distance : Best.Distance;
}

// Every lane computes what SignedDistance and the tolerance test compute for one face, operation for
// operation ((x*px + y*py) + z*pz) + d, then d > 0 and d*d > limit), so the face chosen first and its
// distance are the same bits as a one-face-at-a-time scan. Spare lanes hold a zero plane, whose distance
// (zero or NaN) is never above zero.
void ScanPortable(const ScanTarget Target, const size_t* List, size_t Count, size_t Skip)
{
    // A copy the stores into the sets cannot alias.
    const ScanTarget T = Target;
    for (size_t I = 0; I < Count; ++I) {
        const size_t Point = List != nullptr ? List[I] : I;
        if (Point == Skip) {
            continue;
        }
        const FloatPoint& P = T.Points[Point];
        for (size_t K = 0; K < T.FaceCount; ++K) {
            const HullScanBlock& B = T.Blocks[K / 8];
            const size_t Lane = K % 8;
            const float D = B.X[Lane] * P.x + B.Y[Lane] * P.y + B.Z[Lane] * P.z + B.D[Lane];
            if (D > 0.0f && D * D > B.Limit[Lane]) {
                JoinOutsideSet(T, K, Point, D);
                break;
            }
        }
    }
}

#if defined(__SSE2__)
void ScanSse(const ScanTarget Target, const size_t* List, size_t Count, size_t Skip)
{
    // A copy the stores into the sets cannot alias.
    const ScanTarget T = Target;
    const size_t Quads = (T.FaceCount + 3) / 4;
    const __m128 Zero = _mm_setzero_ps();
    for (size_t I = 0; I < Count; ++I) {
        const size_t Point = List != nullptr ? List[I] : I;
        if (Point == Skip) {
            continue;
        }
        const FloatPoint& P = T.Points[Point];
        const __m128 PX = _mm_set1_ps(P.x);
        const __m128 PY = _mm_set1_ps(P.y);
        const __m128 PZ = _mm_set1_ps(P.z);
        for (size_t Q = 0; Q < Quads; ++Q) {
            const HullScanBlock& B = T.Blocks[Q / 2];
            const size_t Offset = (Q % 2) * 4;
            __m128 D = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(B.X + Offset), PX), _mm_mul_ps(_mm_loadu_ps(B.Y + Offset), PY));
            D = _mm_add_ps(D, _mm_mul_ps(_mm_loadu_ps(B.Z + Offset), PZ));
            D = _mm_add_ps(D, _mm_loadu_ps(B.D + Offset));
            const __m128 Outside =
                _mm_and_ps(_mm_cmpgt_ps(D, Zero), _mm_cmpgt_ps(_mm_mul_ps(D, D), _mm_loadu_ps(B.Limit + Offset)));
            const int Mask = _mm_movemask_ps(Outside);
            if (Mask != 0) {
                const int Lane = __builtin_ctz(static_cast<unsigned>(Mask));
                alignas(16) float Distances[4];
                _mm_store_ps(Distances, D);
                JoinOutsideSet(T, 4 * Q + size_t(Lane), Point, Distances[Lane]);
                break;
            }
        }
    }
}

__attribute__((target("avx"))) void ScanAvx(const ScanTarget Target, const size_t* List, size_t Count, size_t Skip)
{
    // A copy the stores into the sets cannot alias.
    const ScanTarget T = Target;
    const size_t Blocks = (T.FaceCount + 7) / 8;
    const __m256 Zero = _mm256_setzero_ps();
    for (size_t I = 0; I < Count; ++I) {
        const size_t Point = List != nullptr ? List[I] : I;
        if (Point == Skip) {
            continue;
        }
        const FloatPoint& P = T.Points[Point];
        const __m256 PX = _mm256_set1_ps(P.x);
        const __m256 PY = _mm256_set1_ps(P.y);
        const __m256 PZ = _mm256_set1_ps(P.z);
        for (size_t K = 0; K < Blocks; ++K) {
            const HullScanBlock& B = T.Blocks[K];
            __m256 D = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(B.X), PX), _mm256_mul_ps(_mm256_loadu_ps(B.Y), PY));
            D = _mm256_add_ps(D, _mm256_mul_ps(_mm256_loadu_ps(B.Z), PZ));
            D = _mm256_add_ps(D, _mm256_loadu_ps(B.D));
            const __m256 Outside = _mm256_and_ps(_mm256_cmp_ps(D, Zero, _CMP_GT_OQ),
                                                 _mm256_cmp_ps(_mm256_mul_ps(D, D), _mm256_loadu_ps(B.Limit), _CMP_GT_OQ));
            const int Mask = _mm256_movemask_ps(Outside);
            if (Mask != 0) {
                const int Lane = __builtin_ctz(static_cast<unsigned>(Mask));
                alignas(32) float Distances[8];
                _mm256_store_ps(Distances, D);
                JoinOutsideSet(T, 8 * K + size_t(Lane), Point, Distances[Lane]);
                break;
            }
        }
    }
}

#endif

FloatHullScan ChooseScan(FloatHullScan Asked)
{
#if defined(__SSE2__)
    static const bool bHasAvx = __builtin_cpu_supports("avx");
    if (Asked == FloatHullScan::Automatic || (Asked == FloatHullScan::Avx && !bHasAvx)) {
        return bHasAvx ? FloatHullScan::Avx : FloatHullScan::Sse;
    }
    return Asked;
#else
    (void)Asked;
    return FloatHullScan::Portable;
#endif
}

} // namespace

// The spare lists outlive a build so the next one need not allocate them again, but only small ones and
// not too many, so a builder that once hulled a large cloud does not keep its memory.
void FloatHullBuilder::TrimLists()
{
    constexpr size_t KeptCapacity = 1024;
    constexpr size_t KeptLists = 512;
    const auto TooLarge = [](const std::vector<size_t>& List) { return List.capacity() > KeptCapacity; };
    for (std::vector<size_t>& List : SlotLists) {
        if (TooLarge(List)) {
            std::vector<size_t>().swap(List);
        }
    }
    if (SlotLists.size() > KeptLists) {
        SlotLists.resize(KeptLists);
    }
    ListPool.erase(std::remove_if(ListPool.begin(), ListPool.end(), TooLarge), ListPool.end());
    if (ListPool.size() > KeptLists) {
        ListPool.resize(KeptLists);
    }
}

void FloatHullBuilder::PrepareScan(const size_t* FaceList, size_t FaceCount)
{
    ScanFaces.assign(FaceList, FaceList + FaceCount);
    ScanBlocks.resize((FaceCount + 7) / 8);
    if (FaceCount % 8 != 0) {
        ScanBlocks.back() = HullScanBlock{};
    }
    for (size_t K = 0; K < FaceCount; ++K) {
        const HullHalfEdgeMesh::Plane& P = Mesh.Faces[FaceList[K]].FacePlane;
        HullScanBlock& B = ScanBlocks[K / 8];
        const size_t Lane = K % 8;
        B.X[Lane] = P.x;
        B.Y[Lane] = P.y;
        B.Z[Lane] = P.z;
        B.D[Lane] = P.d;
        B.Limit[Lane] = EpsilonSquared * P.SquaredLength;
    }
    if (SlotLists.size() < FaceCount) {
        SlotLists.resize(FaceCount);
    }
    for (size_t K = 0; K < FaceCount; ++K) {
        SlotLists[K].clear();
    }
    SlotBest.assign(FaceCount, HullFarthestPoint{});
}

void FloatHullBuilder::AddToFirstOutsideFace(const size_t* List, size_t Count, size_t Skip)
{
    const ScanTarget T{ScanBlocks.data(), ScanFaces.size(), SlotLists.data(), SlotBest.data(), ViewPoints};
    switch (ScanPath) {
#if defined(__SSE2__)
    case FloatHullScan::Avx:
        ScanAvx(T, List, Count, Skip);
        return;
    case FloatHullScan::Sse:
        ScanSse(T, List, Count, Skip);
        return;
#endif
    default:
        ScanPortable(T, List, Count, Skip);
        return;
    }
}

// The scanned faces take their outside sets; a face given no point keeps none (and its farthest distance).
void FloatHullBuilder::FinishScan()
{
    const size_t FaceCount = ScanFaces.size();
    for (size_t K = 0; K < FaceCount; ++K) {
        std::vector<size_t>& List = SlotLists[K];
        if (List.empty()) {
            continue;
        }
        Face& F = Mesh.Faces[ScanFaces[K]];
        HullHalfEdgeMesh::FaceSet& Set = Mesh.Sets[ScanFaces[K]];
        HS_CLEAVE_ASSERT(!F.bHasList);
        Set.Outside.swap(List);
        F.bHasList = true;
        Set.MostDistantDistance = SlotBest[K].Distance;
        Set.MostDistantPoint = SlotBest[K].Point;
        List.clear();
        if (!ListPool.empty()) {
            List.swap(ListPool.back());
            ListPool.pop_back();
            List.clear();
        }
    }
}

void FloatHullBuilder::Build(const FloatPoint* Points, size_t Count, const FloatHullOptions& Options, bool& bSuccess,
                             FloatHullOutput& Out)
{
    bSuccess = true;
    Reset(Points, Count, Out);
    ScanPath = ChooseScan(Options.Scan);
    if (Count == 0) {
        return;
    }
    FindExtremesAndTolerance(Options.RelativeEpsilon);
    if (Count <= 4) {
        StartFromFirstPoints();
        WriteOutput(Options, Out);
        return;
    }
    size_t First = None, Second = None;
    if (!FindFarthestExtremePair(First, Second)) {
        Mesh.ResetToTetrahedron(0, 1, 2, 3);
        WriteOutput(Options, Out);
        return;
    }
    const size_t Third = FindFarthestFromLine(First, Second);
    if (Third == None) {
        StartFromLine(First, Second);
        WriteOutput(Options, Out);
        return;
    }
    if (Third == First || Third == Second) {
        // Rounding made a base endpoint look farthest from its own line: the base is unusable, so the
        // caller takes the exact hull. Going on would build on a degenerate triangle.
        bSuccess = false;
        Mesh.Clear();
        return;
    }
    size_t Fourth = FindFarthestFromPlane(PlaneOf(First, Second, Third, First));
    if (Fourth == None) {
        Fourth = AddPointOffThePlane(First, Second, Third);
    }
    StartFromTetrahedron(First, Second, Third, Fourth);
    ExpandQueuedFaces();
    TrimLists();
    if (bPlanar) {
        DropPointOffThePlane();
    }
    HS_CLEAVE_ASSERT(Mesh.Validate());
    WriteOutput(Options, Out);
}

void FloatHullBuilder::Reset(const FloatPoint* Points, size_t Count, FloatHullOutput& Out)
{
    Out.OwnVertices.clear();
    Out.Vertices = nullptr;
    Out.VertexCount = 0;
    Out.Indices.clear();
    Mesh.Clear();
    FaceQueue.clear();
    PlanarPoints.clear();
    bPlanar = false;
    FailedHorizonCount = 0;
    SourcePoints = ViewPoints = Points;
    SourceCount = ViewCount = Count;
}

// The extreme point on each side of each axis, and the tolerance scaled by the largest of their coordinates.
void FloatHullBuilder::FindExtremesAndTolerance(float RelativeEpsilon)
{
    const FloatPoint* Points = SourcePoints;
    for (size_t& E : Extremes) {
        E = 0;
    }
    FloatPoint MaxValue = Points[0], MinValue = Points[0];
    for (size_t I = 1; I < SourceCount; ++I) {
        const FloatPoint& P = Points[I];
        if (P.x > MaxValue.x) {
            MaxValue.x = P.x;
            Extremes[0] = I;
        } else if (P.x < MinValue.x) {
            MinValue.x = P.x;
            Extremes[1] = I;
        }
        if (P.y > MaxValue.y) {
            MaxValue.y = P.y;
            Extremes[2] = I;
        } else if (P.y < MinValue.y) {
            MinValue.y = P.y;
            Extremes[3] = I;
        }
        if (P.z > MaxValue.z) {
            MaxValue.z = P.z;
            Extremes[4] = I;
        } else if (P.z < MinValue.z) {
            MinValue.z = P.z;
            Extremes[5] = I;
        }
    }
    Scale = 0.0f;
    Scale = std::max(Scale, std::fabs(Points[Extremes[0]].x));
    Scale = std::max(Scale, std::fabs(Points[Extremes[1]].x));
    Scale = std::max(Scale, std::fabs(Points[Extremes[2]].y));
    Scale = std::max(Scale, std::fabs(Points[Extremes[3]].y));
    Scale = std::max(Scale, std::fabs(Points[Extremes[4]].z));
    Scale = std::max(Scale, std::fabs(Points[Extremes[5]].z));
    Epsilon = RelativeEpsilon * Scale;
    EpsilonSquared = Epsilon * Epsilon;
}

// Four or fewer points: their tetrahedron (repeating the last point where there are fewer), facing out.
void FloatHullBuilder::StartFromFirstPoints()
{
    const size_t Count = SourceCount;
    size_t S0 = 0, S1 = std::min<size_t>(1, Count - 1), S2 = std::min<size_t>(2, Count - 1);
    const size_t S3 = std::min<size_t>(3, Count - 1);
    const HullHalfEdgeMesh::Plane Base = PlaneOf(S0, S1, S2, S0);
    if (SignedDistance(Base, PointAt(S3)) >= 0.0f) {
        std::swap(S0, S1);
    }
    Mesh.ResetToTetrahedron(S0, S1, S2, S3);
}

// The farthest pair of extreme points; false when all lie within the tolerance of each other.
bool FloatHullBuilder::FindFarthestExtremePair(size_t& First, size_t& Second) const
{
    const FloatPoint* Points = SourcePoints;
    float BestPair = EpsilonSquared;
    First = None;
    Second = None;
    for (int I = 0; I < 6; ++I) {
        for (int J = I + 1; J < 6; ++J) {
            const FloatPoint D = Sub(Points[Extremes[I]], Points[Extremes[J]]);
            const float Squared = DotF(D, D);
            if (Squared > BestPair) {
                BestPair = Squared;
                First = Extremes[I];
                Second = Extremes[J];
            }
        }
    }
    return First != None;
}

// The point farthest from the line through First and Second; None when all lie on it.
size_t FloatHullBuilder::FindFarthestFromLine(size_t First, size_t Second) const
{
    const FloatPoint* Points = SourcePoints;
    const FloatPoint Origin = Points[First];
    const FloatPoint Direction = Sub(Points[Second], Origin);
    const float DirectionSquared = DotF(Direction, Direction);
    float BestLine = EpsilonSquared;
    size_t Third = None;
    for (size_t I = 0; I < SourceCount; ++I) {
        const FloatPoint D = Sub(Points[I], Origin);
        const float Along = DotF(D, Direction);
        const float Squared = DotF(D, D) - Along * Along / DirectionSquared;
        if (Squared > BestLine) {
            BestLine = Squared;
            Third = I;
        }
    }
    return Third;
}

// All on one line: a flat tetrahedron of distinct points where there are any.
void FloatHullBuilder::StartFromLine(size_t First, size_t Second)
{
    const FloatPoint* Points = SourcePoints;
    size_t ThirdPoint = First;
    for (size_t I = 0; I < SourceCount; ++I) {
        if (!SameCoordinates(Points[I], Points[First]) && !SameCoordinates(Points[I], Points[Second])) {
            ThirdPoint = I;
            break;
        }
    }
    size_t FourthPoint = First;
    for (size_t I = 0; I < SourceCount; ++I) {
        if (!SameCoordinates(Points[I], Points[First]) && !SameCoordinates(Points[I], Points[Second]) &&
            !SameCoordinates(Points[I], Points[ThirdPoint])) {
            FourthPoint = I;
            break;
        }
    }
    Mesh.ResetToTetrahedron(First, Second, ThirdPoint, FourthPoint);
}

// The point farthest from the base plane on either side; None when all lie in it.
size_t FloatHullBuilder::FindFarthestFromPlane(const HullHalfEdgeMesh::Plane& Base) const
{
    float BestPlane = Epsilon;
    size_t Fourth = None;
    for (size_t I = 0; I < SourceCount; ++I) {
        const float D = std::fabs(SignedDistance(Base, SourcePoints[I]));
        if (D > BestPlane) {
            BestPlane = D;
            Fourth = I;
        }
    }
    return Fourth;
}

// All in one plane: hull them with one extra point off the plane (index Count), removed again at the end.
size_t FloatHullBuilder::AddPointOffThePlane(size_t First, size_t Second, size_t Third)
{
    const FloatPoint* Points = SourcePoints;
    bPlanar = true;
    PlanarPoints.assign(Points, Points + SourceCount);
    const FloatPoint N1 = TriangleNormal(Points[Second], Points[Third], Points[First]);
    PlanarPoints.push_back({Points[0].x + N1.x, Points[0].y + N1.y, Points[0].z + N1.z});
    ViewPoints = PlanarPoints.data();
    ViewCount = PlanarPoints.size();
    return SourceCount;
}

// The starting tetrahedron facing out, every point handed to the first face it lies outside, and the
// faces with outside points queued.
void FloatHullBuilder::StartFromTetrahedron(size_t First, size_t Second, size_t Third, size_t Fourth)
{
    const HullHalfEdgeMesh::Plane Base = PlaneOf(First, Second, Third, First);
    if (SignedDistance(Base, PointAt(Fourth)) >= 0.0f) {
        std::swap(First, Second);
    }
    Mesh.ResetToTetrahedron(First, Second, Third, Fourth);
    for (size_t F = 0; F < 4; ++F) {
        SetFacePlane(F);
    }
    const size_t Initial[4] = {0, 1, 2, 3};
    PrepareScan(Initial, 4);
    AddToFirstOutsideFace(nullptr, SourceCount, None);
    FinishScan();
    for (size_t F = 0; F < 4; ++F) {
        if (Mesh.Faces[F].bHasList) {
            FaceQueue.push_back(F);
            Mesh.Faces[F].bInQueue = true;
        }
    }
}

// Grows the hull from the queued faces until no face has a point outside it.
void FloatHullBuilder::ExpandQueuedFaces()
{
    Stamp = 0;
    while (!FaceQueue.empty()) {
        Stamp = Stamp == ~uint64_t(0) - 1 ? 0 : Stamp + 1;
        const size_t Top = FaceQueue.front();
        FaceQueue.pop_front();
        Face& F = Mesh.Faces[Top];
        F.bInQueue = false;
        if (!F.bHasList || F.HalfEdge == None) {
            continue;
        }
        Expand(Top);
    }
}

// The extra point of a planar build becomes point 0 again and the view returns to the caller's points.
void FloatHullBuilder::DropPointOffThePlane()
{
    for (HalfEdge& E : Mesh.HalfEdges) {
        if (E.EndVertex == SourceCount) {
            E.EndVertex = 0;
        }
    }
    ViewPoints = SourcePoints;
    ViewCount = SourceCount;
    PlanarPoints.clear();
}

void FloatHullBuilder::Expand(size_t TopFace)
{
    const size_t Active = Mesh.Sets[TopFace].MostDistantPoint;
    const FloatPoint ActivePoint = PointAt(Active);

    // Flood the faces that see the active point; the hidden faces met on the way give the horizon.
    auto DropActivePoint = [&]() {
        ++FailedHorizonCount;
        Face& Top = Mesh.Faces[TopFace];
        std::vector<size_t>& Outside = Mesh.Sets[TopFace].Outside;
        auto It = std::find(Outside.begin(), Outside.end(), Active);
        if (It != Outside.end()) {
            Outside.erase(It);
        }
        if (Outside.empty()) {
            Top.bHasList = false;
            ReleaseList(std::move(Outside));
            Outside = std::vector<size_t>();
        }
    };
    bool bBroken = false;
    VisibleFaces.clear();
    HorizonEdges.clear();
    Candidates.clear();
    Candidates.push_back({TopFace, None});
    while (!Candidates.empty()) {
        const auto [FaceIndex, Entered] = Candidates.back();
        Candidates.pop_back();
        Face& F = Mesh.Faces[FaceIndex];
        bool bHidden = false;
        if (F.VisibilityStamp == Stamp) {
            if (F.bVisible) {
                continue;
            }
            bHidden = true;
        } else {
            F.VisibilityStamp = Stamp;
            if (SignedDistance(F.FacePlane, ActivePoint) > 0.0f) {
                F.bVisible = true;
                F.HorizonMask = 0;
                VisibleFaces.push_back(FaceIndex);
                size_t E = F.HalfEdge;
                for (int K = 0; K < 3; ++K) {
                    const HalfEdge& H = Mesh.HalfEdges[E];
                    if (H.Opposite != Entered) {
                        Candidates.push_back({Mesh.HalfEdges[H.Opposite].Face, E});
                    }
                    E = H.Next;
                }
            } else {
                bHidden = true;
            }
        }
        if (bHidden) {
            F.bVisible = false;
            if (Entered == None) {
                // Only rounding could hide the face that chose this point; treat it like an open horizon.
                bBroken = true;
                continue;
            }
            HorizonEdges.push_back(Entered);
            Face& Owner = Mesh.Faces[Mesh.HalfEdges[Entered].Face];
            size_t E = Owner.HalfEdge;
            for (int K = 0; K < 3; ++K) {
                if (E == Entered) {
                    Owner.HorizonMask = uint8_t(Owner.HorizonMask | (1u << K));
                    break;
                }
                E = Mesh.HalfEdges[E].Next;
            }
        }
    }

    // Chain the horizon edges into one loop.
    const size_t L = HorizonEdges.size();
    if (bBroken || L == 0) {
        // No horizon at all would tear the whole hull down.
        DropActivePoint();
        return;
    }
    // Each edge's start beside it, so the search for the next edge reads one small array.
    HorizonStarts.resize(L);
    for (size_t I = 0; I < L; ++I) {
        HorizonStarts[I] = Mesh.HalfEdges[Mesh.HalfEdges[HorizonEdges[I]].Opposite].EndVertex;
    }
    for (size_t I = 0; I + 1 < L; ++I) {
        const size_t End = Mesh.HalfEdges[HorizonEdges[I]].EndVertex;
        size_t Found = None;
        for (size_t J = I + 1; J < L; ++J) {
            if (HorizonStarts[J] == End) {
                Found = J;
                break;
            }
        }
        if (Found == None) {
            // A horizon that does not close: give up on this point.
            DropActivePoint();
            return;
        }
        std::swap(HorizonEdges[I + 1], HorizonEdges[Found]);
        std::swap(HorizonStarts[I + 1], HorizonStarts[Found]);
    }

    // Tear down the visible faces, keeping up to 2L of their inner half-edges for the new faces.
    NewHalfEdges.clear();
    ReleasedLists.clear();
    for (const size_t FaceIndex : VisibleFaces) {
        Face& F = Mesh.Faces[FaceIndex];
        size_t E = F.HalfEdge;
        for (int K = 0; K < 3; ++K) {
            const size_t Next = Mesh.HalfEdges[E].Next;
            if ((F.HorizonMask & (1u << K)) == 0) {
                if (NewHalfEdges.size() < 2 * L) {
                    NewHalfEdges.push_back(E);
                } else {
                    Mesh.HalfEdges[E].EndVertex = None;
                    Mesh.FreeHalfEdges.push_back(E);
                }
            }
            E = Next;
        }
        F.HalfEdge = None;
        Mesh.FreeFaces.push_back(FaceIndex);
        if (F.bHasList) {
            F.bHasList = false;
            std::vector<size_t>& Outside = Mesh.Sets[FaceIndex].Outside;
            ReleasedLists.push_back(std::move(Outside));
            Outside = std::vector<size_t>();
        }
    }
    while (NewHalfEdges.size() < 2 * L) {
        if (!Mesh.FreeHalfEdges.empty()) {
            NewHalfEdges.push_back(Mesh.FreeHalfEdges.back());
            Mesh.FreeHalfEdges.pop_back();
        } else {
            NewHalfEdges.push_back(Mesh.HalfEdges.size());
            Mesh.HalfEdges.emplace_back();
        }
    }

    // One new face per horizon edge, fanned to the active point.
    NewFaces.clear();
    for (size_t I = 0; I < L; ++I) {
        const size_t AB = HorizonEdges[I];
        size_t FaceIndex;
        if (!Mesh.FreeFaces.empty()) {
            FaceIndex = Mesh.FreeFaces.back();
            Mesh.FreeFaces.pop_back();
            Mesh.Sets[FaceIndex].MostDistantDistance = 0.0f;
        } else {
            FaceIndex = Mesh.Faces.size();
            Mesh.Faces.emplace_back();
            Mesh.Sets.emplace_back();
        }
        NewFaces.push_back(FaceIndex);
        const size_t A = Mesh.HalfEdges[Mesh.HalfEdges[AB].Opposite].EndVertex;
        const size_t B = Mesh.HalfEdges[AB].EndVertex;
        const size_t TA = NewHalfEdges[2 * I];
        const size_t BT = NewHalfEdges[2 * I + 1];
        HalfEdge& HAB = Mesh.HalfEdges[AB];
        HAB.Next = BT;
        HAB.Face = FaceIndex;
        HalfEdge& HBT = Mesh.HalfEdges[BT];
        HBT.EndVertex = Active;
        HBT.Next = TA;
        HBT.Face = FaceIndex;
        HBT.Opposite = NewHalfEdges[I + 1 == L ? 0 : 2 * I + 2];
        HalfEdge& HTA = Mesh.HalfEdges[TA];
        HTA.EndVertex = A;
        HTA.Next = AB;
        HTA.Face = FaceIndex;
        HTA.Opposite = NewHalfEdges[I == 0 ? 2 * L - 1 : 2 * I - 1];
        Face& F = Mesh.Faces[FaceIndex];
        F.HalfEdge = AB;
        F.FacePlane = PlaneOf(A, B, Active, Active);
    }

    // Hand the points of the torn-down faces to the new faces.
    PrepareScan(NewFaces.data(), NewFaces.size());
    for (std::vector<size_t>& List : ReleasedLists) {
        AddToFirstOutsideFace(List.data(), List.size(), Active);
        ReleaseList(std::move(List));
    }
    ReleasedLists.clear();
    FinishScan();
    for (const size_t FaceIndex : NewFaces) {
        Face& F = Mesh.Faces[FaceIndex];
        if (F.bHasList && !F.bInQueue) {
            F.bInQueue = true;
            FaceQueue.push_back(FaceIndex);
        }
    }
}

void FloatHullBuilder::WriteOutput(const FloatHullOptions& Options, FloatHullOutput& Out)
{
    const bool bKeepSourceIndices = Options.bKeepSourceIndices;
    const bool bCounterClockwise = Options.bCounterClockwise;
    Out.OwnVertices.clear();
    Out.Indices.clear();
    if (bKeepSourceIndices) {
        Out.Vertices = SourcePoints;
        Out.VertexCount = SourceCount;
    }
    size_t Start = None;
    for (size_t F = 0; F < Mesh.Faces.size(); ++F) {
        if (Mesh.Faces[F].HalfEdge != None) {
            Start = F;
            break;
        }
    }
    if (Start == None) {
        if (!bKeepSourceIndices) {
            Out.Vertices = Out.OwnVertices.data();
            Out.VertexCount = 0;
        }
        return;
    }
    Out.Indices.reserve(3 * (Mesh.Faces.size() - Mesh.FreeFaces.size()));
    // Disabled faces count as visited, so the walk reads one byte per neighbour, not its face.
    Visited.assign(Mesh.Faces.size(), 0);
    for (const size_t Free : Mesh.FreeFaces) {
        Visited[Free] = 1;
    }
    if (!bKeepSourceIndices) {
        // Every entry is None between builds (the ones a build sets are put back after it), so only a
        // longer input or an interrupted build needs the whole table filled.
        if (bOutputIndexDirty) {
            OutputIndexOf.assign(SourceCount, None);
        } else if (OutputIndexOf.size() < SourceCount) {
            OutputIndexOf.resize(SourceCount, None);
        }
        bOutputIndexDirty = true;
        OutputSources.clear();
    }
    Stack.clear();
    Stack.push_back(Start);
    while (!Stack.empty()) {
        const size_t FaceIndex = Stack.back();
        Stack.pop_back();
        if (Visited[FaceIndex]) {
            continue;
        }
        Visited[FaceIndex] = 1;
        const size_t E0 = Mesh.Faces[FaceIndex].HalfEdge;
        const size_t E1 = Mesh.HalfEdges[E0].Next;
        const size_t E2 = Mesh.HalfEdges[E1].Next;
        for (const size_t E : {E0, E1, E2}) {
            const size_t Across = Mesh.HalfEdges[Mesh.HalfEdges[E].Opposite].Face;
            if (!Visited[Across]) {
                Stack.push_back(Across);
            }
        }
        size_t P[3] = {Mesh.HalfEdges[E0].EndVertex, Mesh.HalfEdges[E1].EndVertex, Mesh.HalfEdges[E2].EndVertex};
        if (!bKeepSourceIndices) {
            for (size_t& V : P) {
                if (OutputIndexOf[V] == None) {
                    OutputIndexOf[V] = Out.OwnVertices.size();
                    OutputSources.push_back(V);
                    Out.OwnVertices.push_back(SourcePoints[V]);
                }
                V = OutputIndexOf[V];
            }
        }
        Out.Indices.push_back(P[0]);
        if (bCounterClockwise) {
            Out.Indices.push_back(P[2]);
            Out.Indices.push_back(P[1]);
        } else {
            Out.Indices.push_back(P[1]);
            Out.Indices.push_back(P[2]);
        }
    }
    if (!bKeepSourceIndices) {
        Out.Vertices = Out.OwnVertices.data();
        Out.VertexCount = Out.OwnVertices.size();
        for (const size_t V : OutputSources) {
            OutputIndexOf[V] = None;
        }
        bOutputIndexDirty = false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// The quick hull wrapper

namespace {

// Word-wise FNV-1a over the points' bits: cheap next to a build, and two inputs that differ in any bit
// (a signed zero included) almost surely differ in key; the entries compare the points themselves too.
uint64_t PointsKey(const std::vector<FloatPoint>& Points)
{
    static_assert(sizeof(FloatPoint) == 3 * sizeof(uint32_t), "packed float triples");
    const unsigned char* Bytes = reinterpret_cast<const unsigned char*>(Points.data());
    const size_t Size = Points.size() * sizeof(FloatPoint);
    uint64_t Key = 0xcbf29ce484222325ull ^ Size;
    size_t I = 0;
    for (; I + 8 <= Size; I += 8) {
        uint64_t Word;
        std::memcpy(&Word, Bytes + I, 8);
        Key = (Key ^ Word) * 0x100000001b3ull;
        Key ^= Key >> 29;
    }
    if (I < Size) {
        uint32_t Word;
        std::memcpy(&Word, Bytes + I, 4);
        Key = (Key ^ Word) * 0x100000001b3ull;
    }
    return Key;
}

} // namespace

const FloatHullOutput* RecentQuickHulls::Find(const std::vector<FloatPoint>& Points, uint64_t Key)
{
    for (Entry& E : Entries) {
        // (An empty input has no data to compare, and memcmp must not be handed a null pointer.)
        if (E.Key == Key && E.Input.size() == Points.size() &&
            (Points.empty() || std::memcmp(E.Input.data(), Points.data(), Points.size() * sizeof(FloatPoint)) == 0)) {
            E.LastUse = ++Clock;
            return &E.Output;
        }
    }
    return nullptr;
}

void RecentQuickHulls::Add(const std::vector<FloatPoint>& Points, uint64_t Key, const FloatHullOutput& Output)
{
    const size_t Bytes = EntryBytes(Points.size(), Output.VertexCount, Output.Indices.size());
    if (Bytes > MaxBytes / 4) {
        return;
    }
    // The least recently used go until the new one fits.
    while (!Entries.empty() && (Entries.size() >= MaxEntries || Held + Bytes > MaxBytes)) {
        const auto Oldest = std::min_element(Entries.begin(), Entries.end(),
                                             [](const Entry& A, const Entry& B) { return A.LastUse < B.LastUse; });
        Held -= EntryBytes(Oldest->Input.size(), Oldest->Output.VertexCount, Oldest->Output.Indices.size());
        *Oldest = std::move(Entries.back());
        Entries.pop_back();
    }
    Entry E;
    E.Key = Key;
    E.LastUse = ++Clock;
    E.Input = Points;
    E.Output.OwnVertices.assign(Output.Vertices, Output.Vertices + Output.VertexCount);
    E.Output.Vertices = E.Output.OwnVertices.data();
    E.Output.VertexCount = Output.VertexCount;
    E.Output.Indices = Output.Indices;
    Entries.push_back(std::move(E));
    Held += Bytes;
}

void RecentQuickHulls::Clear()
{
    std::vector<Entry>().swap(Entries);
    Held = 0;
}

size_t RecentQuickHulls::EntryBytes(size_t InputCount, size_t VertexCount, size_t IndexCount)
{
    return (InputCount + VertexCount) * sizeof(FloatPoint) + IndexCount * sizeof(size_t);
}

namespace {

// The tree search asks for the hull of the same part again and again; a build depends on nothing but
// the points, so a repeat takes the earlier output.
RecentQuickHulls& ThreadRecentQuickHulls()
{
    thread_local RecentQuickHulls Recent;
    return Recent;
}

} // namespace

void ForgetRecentQuickHulls() { ThreadRecentQuickHulls().Clear(); }

void QuickHull(const WorkMesh& Mesh, WorkMesh& Hull)
{
    // Per-thread buffers: the builder and the float copy keep their capacity between calls; nothing else
    // carries over, so every call builds exactly what a fresh builder would.
    thread_local FloatHullBuilder Builder;
    thread_local std::vector<FloatPoint> Points;
    thread_local FloatHullOutput Output;
    RecentQuickHulls& Recent = ThreadRecentQuickHulls();
    Points.clear();
    Points.reserve(Mesh.Points.size());
    for (const Vec3& P : Mesh.Points) {
        PollCancellation();
        Points.push_back({float(P.x), float(P.y), float(P.z)});
    }
    const uint64_t Key = PointsKey(Points);
    const FloatHullOutput* Found = Recent.Find(Points, Key);
    if (Found == nullptr) {
        FloatHullOptions Options;
        Options.RelativeEpsilon = DefaultHullEpsilon();
        bool bSuccess = true;
        Builder.Build(Points.data(), Points.size(), Options, bSuccess, Output);
        if (!bSuccess) {
            ComputeExactHull(Mesh, Hull);
            return;
        }
        Recent.Add(Points, Key, Output);
        Found = &Output;
    }
    const int32_t Base = static_cast<int32_t>(Hull.Points.size());
    Hull.Points.reserve(Hull.Points.size() + Found->VertexCount);
    for (size_t I = 0; I < Found->VertexCount; ++I) {
        PollCancellation();
        const FloatPoint& V = Found->Vertices[I];
        Hull.Points.push_back({double(V.x), double(V.y), double(V.z)});
    }
    const std::vector<size_t>& Indices = Found->Indices;
    Hull.Triangles.reserve(Hull.Triangles.size() + Indices.size() / 3);
    for (size_t I = 0; I + 2 < Indices.size(); I += 3) {
        PollCancellation();
        Hull.Triangles.push_back(
            {{Base + int32_t(Indices[I + 2]), Base + int32_t(Indices[I + 1]), Base + int32_t(Indices[I])}});
    }
}

float DefaultHullEpsilon() { return FloatHullOptions{}.RelativeEpsilon; }

} // namespace hs_cleave
