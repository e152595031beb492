/*
 * Decides whether a triangle mesh is a closed, consistently wound surface that does not cross
 * itself, and turns a mesh with negative volume inside out. The check runs from cheap to costly:
 * index range, directed edges in a hash set, then a bounding-volume hierarchy queried with each
 * triangle of the mesh. Boxes are compared in double precision, and the triangles that survive go
 * to a single-precision pair test. The hierarchy must be fully built before it is queried; after
 * that, queries that bring their own stack only read it, which lets large meshes spread them over
 * threads.
 */
#include "Manifold.h"

#include "Concavity.h"
#include "Context.h"
#include "ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

namespace hs_cleave {

namespace {

// ---- Directed edges -------------------------------------------------------------------------------

// Open-addressing set of directed edges, two 32-bit vertex indices packed into one key. Indices are
// never negative here, so the all-ones key (-1, -1) marks an empty slot.
class DirectedEdgeSet {
public:
    // Makes the table a power of two, at least twice Count, so that Mask can replace a modulo and
    // at least half the slots stay empty. The probe loops have no other end than a match or an
    // empty slot, so no more than Count edges may be inserted. For 12 triangles Count is 36, and
    // the capacity grows 16, 32, 64, 128.
    explicit DirectedEdgeSet(size_t Count)
    {
        size_t Capacity = 16;
        while (Capacity < Count * 2) {
            Capacity <<= 1;
        }
        Slots.assign(Capacity, EmptySlot);
        Mask = Capacity - 1;
    }

    static uint64_t Key(int32_t From, int32_t To)
    {
        // The inner casts to 32 bits keep a sign extension of To from overwriting From's half.
        // Edge 1 to 2 becomes 0x0000000100000002, and its reverse is a different key.
        return (static_cast<uint64_t>(static_cast<uint32_t>(From)) << 32) | static_cast<uint32_t>(To);
    }

    // False when the edge was already there.
    bool Insert(uint64_t Edge)
    {
        for (size_t Slot = Hash(Edge) & Mask;; Slot = (Slot + 1) & Mask) {
            if (Slots[Slot] == EmptySlot) {
                Slots[Slot] = Edge;
                return true;
            }
            if (Slots[Slot] == Edge) {
                return false;
            }
        }
    }

    // Edges are never removed, so the first empty slot on the probe path proves that the edge is
    // absent.
    bool Contains(uint64_t Edge) const
    {
        for (size_t Slot = Hash(Edge) & Mask;; Slot = (Slot + 1) & Mask) {
            if (Slots[Slot] == EmptySlot) {
                return false;
            }
            if (Slots[Slot] == Edge) {
                return true;
            }
        }
    }

private:
    static constexpr uint64_t EmptySlot = ~0ull;

    // Mask keeps only the low bits, which in the raw key come from To alone; the shifts fold From
    // into them, so edges that end at the same vertex spread out.
    static size_t Hash(uint64_t Edge)
    {
        Edge ^= Edge >> 33;
        Edge *= 0xff51afd7ed558ccdull;
        Edge ^= Edge >> 33;
        return static_cast<size_t>(Edge);
    }

    std::vector<uint64_t> Slots;
    size_t Mask = 0;
};

// Has to pass before any edge is packed, since a negative index could produce the key that marks
// an empty slot. It also turns a bad index into a plain "no" where the hierarchy's constructor
// would throw.
bool IndicesInRange(const WorkMesh& Mesh)
{
    const size_t PointCount = Mesh.Points.size();
    for (const Triangle& T : Mesh.Triangles) {
        PollCancellation();
        for (int K = 0; K < 3; ++K) {
            if (T[K] < 0 || static_cast<size_t>(T[K]) >= PointCount) {
                return false;
            }
        }
    }
    return true;
}

// ---- Single-precision vector helpers ---------------------------------------------------------------

inline Vec3f Sub(const Vec3f& A, const Vec3f& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
inline float DotF(const Vec3f& A, const Vec3f& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
inline Vec3f CrossF(const Vec3f& A, const Vec3f& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
inline float LengthF(const Vec3f& A) { return std::sqrt(DotF(A, A)); }
inline float Component(const Vec3f& A, int Axis) { return Axis == 0 ? A.x : (Axis == 1 ? A.y : A.z); }
inline Vec3f ToFloat(const Vec3& P)
{
    return {static_cast<float>(P.x), static_cast<float>(P.y), static_cast<float>(P.z)};
}

// A difference of two products that is within rounding of zero is taken as zero.
inline float SnappedDifference(float P, float Q)
{
    // The limit scales with the size of the products: for P = 1 and Q = 0.9999999 the difference
    // is about 1e-7, below the limit of about 2.4e-7, so the result is 0. Two zero products give 0
    // through the other branch.
    const float D = P - Q;
    return std::fabs(D) < (std::fabs(P) + std::fabs(Q)) * 1.1920929e-7f ? 0.0f : D;
}

// Triangle normal with rounding noise removed; unit length unless (nearly) zero. bNonZero tells which.
Vec3f TriangleNormal(const Vec3f& P0, const Vec3f& P1, const Vec3f& P2, bool& bNonZero)
{
    const Vec3f E1 = Sub(P1, P0);
    const Vec3f E2 = Sub(P2, P0);
    Vec3f N = {SnappedDifference(E1.y * E2.z, E1.z * E2.y), SnappedDifference(E1.z * E2.x, E1.x * E2.z),
               SnappedDifference(E1.x * E2.y, E1.y * E2.x)};
    const float Len = LengthF(N);
    bNonZero = Len > 0.0f;
    // A length above zero but no more than 1e-20 is left unscaled, so bNonZero can be true for a
    // normal that is not of unit length.
    if (Len > 1e-20f) {
        N = {N.x / Len, N.y / Len, N.z / Len};
    }
    return N;
}

// A normal for a triangle whose own vanished, from the other triangle's normal N and one of its edges E.
Vec3f SubstituteNormal(const Vec3f& N, Vec3f E)
{
    const float Len = LengthF(E);
    if (Len > 1e-20f) {
        E = {E.x / Len, E.y / Len, E.z / Len};
    }
    // N is already perpendicular to E, so it serves as a normal for the collapsed triangle too. A
    // zero edge also ends here, because its dot product is 0.
    if (std::fabs(DotF(N, E)) < 1e-8f) {
        return N;
    }
    // Unit axis of E's smallest component in magnitude; between equal magnitudes the later axis.
    int Axis = 0;
    float Smallest = std::fabs(E.x);
    if (std::fabs(E.y) <= Smallest) {
        Axis = 1;
        Smallest = std::fabs(E.y);
    }
    if (std::fabs(E.z) <= Smallest) {
        Axis = 2;
    }
    const Vec3f Unit = {Axis == 0 ? 1.0f : 0.0f, Axis == 1 ? 1.0f : 0.0f, Axis == 2 ? 1.0f : 0.0f};
    // The cross product is perpendicular to E, and picking E's smallest component keeps the two
    // factors far from parallel. For E = (0, 0, 1), x and y tie and y wins, which gives (1, 0, 0).
    // The result is not scaled to unit length.
    return CrossF(Unit, E);
}

// Signed distances of P0..P2 to the plane through Origin with normal N, snapped to zero below 1e-6.
// Returns true when all three snapped to zero; Raw keeps the unsnapped values.
bool PlaneDistances(const Vec3f& N, const Vec3f& Origin, const Vec3f P[3], float Out[3], float Raw[3])
{
    const float Offset = DotF(N, Origin);
    for (int K = 0; K < 3; ++K) {
        Raw[K] = DotF(N, P[K]) - Offset;
        Out[K] = std::fabs(Raw[K]) < 1e-6f ? 0.0f : Raw[K];
    }
    return Out[0] == 0.0f && Out[1] == 0.0f && Out[2] == 0.0f;
}

// Gives back the raw value of the largest distance (the first on a tie); the other two stay zero.
void RestoreLargest(float Out[3], const float Raw[3])
{
    // Used when a triangle looks flat against the other plane although the planes clearly cross:
    // TriangleInterval needs a distance that is not zero to pick a vertex. Raw values 2e-7, -5e-7
    // and 1e-7 give 0, -5e-7 and 0.
    int Largest = 0;
    for (int K = 1; K < 3; ++K) {
        if (std::fabs(Raw[K]) > std::fabs(Raw[Largest])) {
            Largest = K;
        }
    }
    Out[Largest] = Raw[Largest];
}

inline float Clamp01(float T) { return T > 0.0f ? (T < 1.0f ? T : 1.0f) : 0.0f; } // NaN gives 0

// Interval on the line of intersection, from the vertex A that lies alone on its side of the other plane.
void IntervalFrom(float PA, float PB, float PC, float DA, float DB, float DC, float& Lo, float& Hi)
{
    // DA / (DA - DB) is the fraction of the way from A to B at which the distance reaches zero.
    // With PA = 0, PB = 4, DA = 1 and DB = -3 it is 0.25, so the edge crosses at 1. The clamp
    // keeps the crossing on the edge despite rounding.
    const float X1 = PA + (PB - PA) * Clamp01(DA / (DA - DB));
    const float X2 = PA + (PC - PA) * Clamp01(DA / (DA - DC));
    Lo = std::min(X1, X2);
    Hi = std::max(X1, X2);
}

// Picks the vertex that is alone on its side and passes it first. A positive product means two
// vertices share a side, so the third is the lone one. Zeros fall through to the later cases:
// distances 0, 0, 5 choose vertex 2, both fractions become 1, and the interval is the edge between
// vertices 0 and 1, which lies in the other plane.
void TriangleInterval(const float P[3], const float D[3], float& Lo, float& Hi)
{
    if (D[0] * D[1] > 0.0f) {
        IntervalFrom(P[2], P[0], P[1], D[2], D[0], D[1], Lo, Hi);
    } else if (D[0] * D[2] > 0.0f) {
        IntervalFrom(P[1], P[0], P[2], D[1], D[0], D[2], Lo, Hi);
    } else if (D[1] * D[2] > 0.0f || D[0] != 0.0f) {
        IntervalFrom(P[0], P[1], P[2], D[0], D[1], D[2], Lo, Hi);
    } else if (D[1] != 0.0f) {
        IntervalFrom(P[1], P[0], P[2], D[1], D[0], D[2], Lo, Hi);
    } else if (D[2] != 0.0f) {
        IntervalFrom(P[2], P[0], P[1], D[2], D[0], D[1], Lo, Hi);
    } else {
        throw std::logic_error("triangles are coplanar (!?). This is an ERROR, as this case should have been dealt "
                               "with by the caller");
    }
}

} // namespace

// ---- Triangle against triangle ---------------------------------------------------------------------

bool PointInTriangle2D(const Vec2f& P, const Vec2f& T0, const Vec2f& T1, const Vec2f& T2)
{
    // The three side values need only agree in sign, so either winding works. The comparisons are
    // strict: a point on an edge line, or a triangle without area, gives false.
    auto Side = [&P](const Vec2f& A, const Vec2f& B) { return (B.y - A.y) * (P.x - A.x) - (B.x - A.x) * (P.y - A.y); };
    const float W0 = Side(T0, T1);
    const float W1 = Side(T1, T2);
    const float W2 = Side(T2, T0);
    return W0 * W1 > 0.0f && W0 * W2 > 0.0f;
}

// Solves for the crossing of the two lines, at D / F along P and E / F along U, and checks both
// against 0 to 1 without dividing, which is why the comparisons turn round when F is negative. End
// points count. For P from (0, 0) to (2, 0) and U from (1, -1) to (1, 1), F is 4 and D and E are
// both 2, so the segments cross halfway along each.
bool CoplanarEdgesTouch(const Vec2f& P0, const Vec2f& P1, const Vec2f& U0, const Vec2f& U1)
{
    const float Ax = P1.x - P0.x;
    const float Ay = P1.y - P0.y;
    const float Bx = U0.x - U1.x;
    const float By = U0.y - U1.y;
    const float Kx = P0.x - U0.x;
    const float Ky = P0.y - U0.y;
    const float F = Ay * Bx - Ax * By;
    const float D = By * Kx - Bx * Ky;
    if ((F > 0.0f && D >= 0.0f && D <= F) || (F < 0.0f && D <= 0.0f && D >= F)) {
        const float E = Ax * Ky - Ay * Kx;
        if (F > 0.0f ? (E >= 0.0f && E <= F) : (E <= 0.0f && E >= F)) {
            return true;
        }
    }
    if (std::fabs(D) < 1e-10f && std::fabs(F) < 1e-10f) {
        // Parallel and in line: overlap along the axis on which U runs further. U covers [0, S] from U0,
        // whichever way it points, so the test must not assume S > 0.
        const bool bSecond = std::fabs(By) > std::fabs(Bx);
        const float From = bSecond ? Ky : Kx;
        const float To = From + (bSecond ? Ay : Ax);
        const float S = bSecond ? U1.y - U0.y : U1.x - U0.x;
        // Strict comparisons, so in-line segments that only meet end to end do not count here: P
        // over 0..1 and U over 1..2 give From = -1, To = 0 and S = 1, and 0 > 0 fails.
        if (std::min(From, To) < std::max(0.0f, S) && std::max(From, To) > std::min(0.0f, S)) {
            return true;
        }
    }
    return false;
}

bool CoplanarTriTri(const Vec3f& Na, const Vec3f& Nb, const Vec3f T1[3], const Vec3f T2[3])
{
    // The axis with the largest summed normal is dropped, because projecting along it shrinks the
    // triangles least. Two normals along z give Sz = 2, and x and y are kept. Dropping an axis
    // that lies in the plane would flatten the triangles to lines.
    const float Sx = std::fabs(Na.x) + std::fabs(Nb.x);
    const float Sy = std::fabs(Na.y) + std::fabs(Nb.y);
    const float Sz = std::fabs(Na.z) + std::fabs(Nb.z);
    int First = 0;
    int Second = 1;
    if (Sx > Sy && Sx > Sz) {
        First = 1;
        Second = 2;
    } else if (Sy >= Sz) {
        First = 0;
        Second = 2;
    }
    Vec2f A[3];
    Vec2f B[3];
    for (int K = 0; K < 3; ++K) {
        A[K] = {Component(T1[K], First), Component(T1[K], Second)};
        B[K] = {Component(T2[K], First), Component(T2[K], Second)};
    }
    for (int I = 0; I < 3; ++I) {
        for (int J = 0; J < 3; ++J) {
            if (CoplanarEdgesTouch(A[I], A[(I + 1) % 3], B[J], B[(J + 1) % 3])) {
                return true;
            }
        }
    }
    // With no edges touching, the triangles are either apart or one lies wholly inside the other,
    // so testing a single corner of each is enough.
    return PointInTriangle2D(A[0], B[0], B[1], B[2]) || PointInTriangle2D(B[0], A[0], A[1], A[2]);
}

// Compares each triangle with the other's plane, then compares the stretches that both cut from
// the line where the planes meet. Nearly parallel planes have no usable line and are decided by
// overlap in a 2D projection instead. One triangle may have a vanished normal, but two throw
// std::logic_error, so callers must expect an exception as well as an answer.
bool TriTriIntersect(const Vec3f& V0, const Vec3f& V1, const Vec3f& V2, const Vec3f& U0, const Vec3f& U1,
                     const Vec3f& U2)
{
    const Vec3f V[3] = {V0, V1, V2};
    const Vec3f U[3] = {U0, U1, U2};

    bool bNonZero1 = false;
    bool bNonZero2 = false;
    Vec3f N1 = TriangleNormal(V0, V1, V2, bNonZero1);
    Vec3f N2 = TriangleNormal(U0, U1, U2, bNonZero2);
    if (!bNonZero1 && !bNonZero2) {
        throw std::logic_error("unexpected code path was hit");
    }
    // A collapsed triangle spans no plane of its own, so it borrows a direction perpendicular to
    // its first edge; the distance tests below then work for both triangles.
    if (!bNonZero1) {
        N1 = SubstituteNormal(N2, Sub(V1, V0));
    } else if (!bNonZero2) {
        N2 = SubstituteNormal(N1, Sub(U1, U0));
    }
    const bool bEitherZero = !bNonZero1 || !bNonZero2;

    float Du[3];
    float RawU[3];
    const bool bUFlat = PlaneDistances(N1, V0, U, Du, RawU);
    const Vec3f Direction = CrossF(N1, N2);
    // For unit normals L is the squared sine of the angle between the planes, so the limits below
    // are limits on that angle: 0.000278 corresponds to a sine of about 0.0167, just under one
    // degree.
    const float L = DotF(Direction, Direction);
    const double WideL = static_cast<double>(L);
    if (bUFlat) {
        // All of U lies in V's plane. If the planes are also nearly parallel, or one normal is
        // only a substitute, the question is a 2D one; otherwise U is merely small or close to the
        // plane, and the line test goes on with one distance restored.
        if (WideL < 0.0002777777860562007 || bEitherZero) {
            return CoplanarTriTri(N1, N1, U, V);
        }
        RestoreLargest(Du, RawU);
    }

    float Dv[3];
    float RawV[3];
    if (PlaneDistances(N2, U0, V, Dv, RawV)) {
        if (WideL < 0.0002777777860562007 || bEitherZero) {
            return CoplanarTriTri(N2, N2, V, U);
        }
        RestoreLargest(Dv, RawV);
    }

    // Rejects only when all three corners are strictly on one side. A distance snapped to zero
    // makes a product zero, so a triangle that touches the plane goes on to the finer tests.
    if ((Du[0] * Du[1] > 0.0f && Du[0] * Du[2] > 0.0f) || (Dv[0] * Dv[1] > 0.0f && Dv[0] * Dv[2] > 0.0f)) {
        return false;
    }
    // Here the planes are within about a tenth of a degree of each other, and Direction is too
    // short to place crossings along it reliably.
    if (WideL < 2.7777778605620073e-6) {
        return CoplanarTriTri(N1, N2, V, U);
    }
    // Crossing triangles overlap in every projection: a cheap 2D rejection for planes meeting at a shallow angle.
    if (WideL < 0.7084027777777778 && !CoplanarTriTri(N1, N2, V, U)) {
        return false;
    }

    // Only the order of points along the line matters, so one coordinate can stand in for the
    // position on it. The largest component of Direction is the coordinate that changes fastest
    // along the line and so loses the least precision.
    int Axis = 0;
    if (std::fabs(Direction.y) > std::fabs(Direction.x)) {
        Axis = 1;
    }
    if (std::fabs(Direction.z) > std::fabs(Component(Direction, Axis))) {
        Axis = 2;
    }
    const float Pv[3] = {Component(V0, Axis), Component(V1, Axis), Component(V2, Axis)};
    const float Pu[3] = {Component(U0, Axis), Component(U1, Axis), Component(U2, Axis)};
    float A1 = 0.0f;
    float B1 = 0.0f;
    float A2 = 0.0f;
    float B2 = 0.0f;
    TriangleInterval(Pv, Dv, A1, B1);
    TriangleInterval(Pu, Du, A2, B2);
    // The slack makes near contact count as crossing: intervals 0..1 and 1.0000005..2 still
    // overlap, as the gap is below 1e-6.
    return !(A1 - 1e-6f > B2 || A2 - 1e-6f > B1);
}

// ---- Bounding-volume hierarchy ---------------------------------------------------------------------

TriangleBvh::TriangleBvh(const WorkMesh& Mesh) : OwnMesh(Mesh)
{
    // Works on its own copy of the mesh, because Build reorders the triangles while callers go on
    // walking theirs. The limit keeps the largest node count, 2T - 1, within the 32-bit node
    // numbers.
    const size_t T = OwnMesh.Triangles.size();
    if (T > static_cast<size_t>(INT32_MAX / 2)) {
        throw std::length_error("Too many triangles for the self-intersection test.");
    }
    const size_t PointCount = OwnMesh.Points.size();
    for (const Triangle& Tri : OwnMesh.Triangles) {
        for (int K = 0; K < 3; ++K) {
            if (Tri[K] < 0 || static_cast<size_t>(Tri[K]) >= PointCount) {
                throw std::invalid_argument("A triangle names a point outside its mesh.");
            }
        }
    }
    if (T == 0) {
        return; // no root: every query answers false
    }
    // At most 2T - 1 nodes: every split leaves both children non-empty.
    NodeList.assign(2 * T - 1, BvhNode{});
    UsedNodes = 1;
    NodeList[0].FirstTriangle = 0;
    NodeList[0].TriangleCount = static_cast<int32_t>(T);

    Centroids.resize(T);
    for (size_t I = 0; I < T; ++I) {
        PollCancellation();
        const Triangle& Tri = OwnMesh.Triangles[I];
        const Vec3& A = OwnMesh.Points[Tri[0]];
        const Vec3& B = OwnMesh.Points[Tri[1]];
        const Vec3& C = OwnMesh.Points[Tri[2]];
        Centroids[I] = {(A.x + B.x + C.x) / 3.0, (A.y + B.y + C.y) / 3.0, (A.z + B.z + C.z) / 3.0};
    }
    // Build takes its split position from a node's box, so the root needs its box first.
    Bound(NodeList[0]);
    Build();
}

// Reads the node's triangle range, so FirstTriangle and TriangleCount must be set before the call.
// The box encloses whole triangles, not just their centroids, so boxes of sibling nodes may
// overlap.
void TriangleBvh::Bound(BvhNode& Node)
{
    for (int Axis = 0; Axis < 3; ++Axis) {
        Node.BoxMin[Axis] = 1e10;
        Node.BoxMax[Axis] = -1e10;
    }
    const int32_t End = Node.FirstTriangle + Node.TriangleCount;
    for (int32_t I = Node.FirstTriangle; I < End; ++I) {
        PollCancellation();
        const Triangle& Tri = OwnMesh.Triangles[I];
        for (int K = 0; K < 3; ++K) {
            const Vec3& P = OwnMesh.Points[Tri[K]];
            for (int Axis = 0; Axis < 3; ++Axis) {
                Node.BoxMin[Axis] = std::min(Node.BoxMin[Axis], P[Axis]);
                Node.BoxMax[Axis] = std::max(Node.BoxMax[Axis], P[Axis]);
            }
        }
    }
}

// Subdivides depth first, left before right, with an explicit stack so that a badly balanced tree cannot
// exhaust the call stack; node numbers come out as a recursive build would give them.
void TriangleBvh::Build()
{
    Stack.clear();
    Stack.push_back(0);
    while (!Stack.empty()) {
        const int32_t NodeIndex = Stack.back();
        Stack.pop_back();
        BvhNode& Node = NodeList[NodeIndex];
        if (Node.TriangleCount <= 2) {
            continue;
        }
        const double Extent[3] = {Node.BoxMax[0] - Node.BoxMin[0], Node.BoxMax[1] - Node.BoxMin[1],
                                  Node.BoxMax[2] - Node.BoxMin[2]};
        int Order[3] = {0, 1, 2};
        // The longest side is tried first, and the others only when it separates nothing. The
        // stable sort keeps x, y, z order among equal sides, so the same mesh gives the same tree.
        std::stable_sort(Order, Order + 3, [&Extent](int A, int B) { return Extent[A] > Extent[B]; });

        const int32_t First = Node.FirstTriangle;
        const int32_t Count = Node.TriangleCount;
        for (int Axis : Order) {
            PollCancellation();
            const double Split = Node.BoxMin[Axis] + Extent[Axis] * 0.5;
            int32_t I = First;
            int32_t J = First + Count - 1;
            while (I <= J) {
                PollCancellation();
                if (Centroids[I][Axis] < Split) {
                    ++I;
                } else {
                    std::swap(OwnMesh.Triangles[I], OwnMesh.Triangles[J]);
                    std::swap(Centroids[I], Centroids[J]);
                    --J;
                }
            }
            const int32_t LeftCount = I - First;
            // An empty side would make a child as large as its parent, and the splitting would
            // never end. When all three axes fail, as with coinciding centroids, the node stays a
            // leaf with more than two triangles.
            if (LeftCount == 0 || LeftCount == Count) {
                continue; // this axis separates nothing; the range stays as partitioned
            }
            const int32_t LeftIndex = UsedNodes;
            UsedNodes += 2;
            // These references, and Node above, stay valid because NodeList got its full size in
            // the constructor and does not grow here.
            BvhNode& Left = NodeList[LeftIndex];
            BvhNode& Right = NodeList[LeftIndex + 1];
            Left.FirstTriangle = First;
            Left.TriangleCount = LeftCount;
            Right.FirstTriangle = I;
            Right.TriangleCount = Count - LeftCount;
            Node.Left = LeftIndex;
            Node.Right = LeftIndex + 1;
            // A count of zero is what marks an inner node for the query, so it may be set only
            // once both children have their ranges.
            Node.TriangleCount = 0;
            Bound(Left);
            Bound(Right);
            // The last one pushed is taken first, so the right child goes in before the left.
            Stack.push_back(LeftIndex + 1);
            Stack.push_back(LeftIndex);
            break;
        }
    }
}

// Shares the stack held by the object, so two threads must not call this form on the same
// hierarchy; they use the const form, each with its own Scratch.
bool TriangleBvh::IntersectsTriangle(const Triangle& Query, int32_t Node) { return IntersectsTriangle(Query, Node, Stack); }

// Answers whether a triangle below Node crosses Query, whose indices refer to the hierarchy's
// points. Subtrees whose box misses the query's box are skipped, and the first hit ends the
// search. An unknown node number gives false, but a bad point index throws.
bool TriangleBvh::IntersectsTriangle(const Triangle& Query, int32_t Node, std::vector<int32_t>& Scratch) const
{
    if (Node < 0 || Node >= UsedNodes) {
        return false;
    }
    const size_t PointCount = OwnMesh.Points.size();
    for (int K = 0; K < 3; ++K) {
        if (Query[K] < 0 || static_cast<size_t>(Query[K]) >= PointCount) {
            throw std::invalid_argument("A triangle names a point outside its mesh.");
        }
    }
    const Vec3 Q[3] = {OwnMesh.Points[Query[0]], OwnMesh.Points[Query[1]], OwnMesh.Points[Query[2]]};
    double QueryMin[3] = {1e10, 1e10, 1e10};
    double QueryMax[3] = {-1e10, -1e10, -1e10};
    for (int K = 0; K < 3; ++K) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            QueryMin[Axis] = std::min(QueryMin[Axis], Q[K][Axis]);
            QueryMax[Axis] = std::max(QueryMax[Axis], Q[K][Axis]);
        }
    }
    const Vec3f QF[3] = {ToFloat(Q[0]), ToFloat(Q[1]), ToFloat(Q[2])};
    constexpr float Coincident = 1e-5f;

    // Depth first, left child before right, as the recursive description visits them.
    Scratch.clear();
    Scratch.push_back(Node);
    while (!Scratch.empty()) {
        PollCancellation();
        const BvhNode& Current = NodeList[Scratch.back()];
        Scratch.pop_back();
        bool bDisjoint = false;
        for (int Axis = 0; Axis < 3; ++Axis) {
            // Strict comparisons, so boxes that merely touch are still searched; flat,
            // axis-aligned triangles have boxes without thickness and could be missed otherwise.
            if (QueryMax[Axis] < Current.BoxMin[Axis] || QueryMin[Axis] > Current.BoxMax[Axis]) {
                bDisjoint = true;
                break;
            }
        }
        if (bDisjoint) {
            continue;
        }
        if (Current.TriangleCount == 0) {
            if (Current.Right != -1) {
                Scratch.push_back(Current.Right);
            }
            if (Current.Left != -1) {
                Scratch.push_back(Current.Left);
            }
            continue;
        }
        const int32_t End = Current.FirstTriangle + Current.TriangleCount;
        for (int32_t I = Current.FirstTriangle; I < End; ++I) {
            PollCancellation();
            const Triangle& T = OwnMesh.Triangles[I];
            bool bNeighbour = false;
            for (int A = 0; A < 3 && !bNeighbour; ++A) {
                for (int B = 0; B < 3; ++B) {
                    // Triangles with a common vertex always meet there and would be reported as
                    // crossing, so they are passed over. This also skips the query itself, which
                    // is normally in the hierarchy.
                    if (Query[A] == T[B]) {
                        bNeighbour = true;
                        break;
                    }
                }
            }
            if (bNeighbour) {
                continue;
            }
            const Vec3 P[3] = {OwnMesh.Points[T[0]], OwnMesh.Points[T[1]], OwnMesh.Points[T[2]]};
            for (int A = 0; A < 3 && !bNeighbour; ++A) {
                for (int B = 0; B < 3; ++B) {
                    // Corners at practically the same place count as shared too, even when their
                    // indices differ.
                    if (SamePoint(Q[A], P[B], Coincident)) {
                        bNeighbour = true;
                        break;
                    }
                }
            }
            if (bNeighbour) {
                continue;
            }
            if (TriTriIntersect(QF[0], QF[1], QF[2], ToFloat(P[0]), ToFloat(P[1]), ToFloat(P[2]))) {
                return true;
            }
        }
    }
    return false;
}

// ---- The check -------------------------------------------------------------------------------------

namespace {

// Below this many triangles the self-intersection queries are too quick to share out.
constexpr size_t SideBySideMinTriangles = 4096;

// The self-intersection queries in blocks on the run's threads, with the answer of the loop in order:
// the earliest triangle that crosses another or whose test fails decides, so a block stops at its first
// such triangle and every block skips what lies past one found already.
bool AnyTriangleCrosses(const TriangleBvh& Hierarchy, const std::vector<Triangle>& Triangles)
{
    const int64_t Count = static_cast<int64_t>(Triangles.size());
    // Several blocks per thread even out the load, since queries differ in cost; with 4 threads
    // there are up to 32. Capping at Count leaves no block empty.
    const int32_t Blocks = static_cast<int32_t>(std::min<int64_t>(Count, 8 * int64_t(AvailableConcurrency())));
    constexpr int64_t None = INT64_MAX;
    // Each block writes only its own entry here and in Failures, so neither needs a lock.
    std::vector<int64_t> Found(static_cast<size_t>(Blocks), None);
    std::vector<std::exception_ptr> Failures(static_cast<size_t>(Blocks));
    std::atomic<int64_t> Earliest{None};
    ParallelFor(
        Blocks,
        [&](int32_t Block) {
            std::vector<int32_t> Scratch;
            const int64_t End = Count * (Block + 1) / Blocks;
            // The bounds meet without gaps: 10 triangles in 4 blocks start at 0, 2, 5 and 7. A
            // stale value of Earliest only costs some extra queries, so relaxed ordering is
            // enough, and no triangle before the earliest hit is ever skipped.
            for (int64_t I = Count * Block / Blocks; I < End && I < Earliest.load(std::memory_order_relaxed); ++I) {
                PollCancellation();
                bool bCrosses = false;
                try {
                    bCrosses = Hierarchy.IntersectsTriangle(Triangles[static_cast<size_t>(I)], 0, Scratch);
                } catch (const Cancelled&) {
                    // Cancellation must stop the whole run, so it is not recorded as the failure
                    // of one triangle.
                    throw;
                } catch (...) {
                    // Held back rather than thrown, because a block with earlier triangles may
                    // still find a crossing, and that would decide the answer first.
                    Failures[static_cast<size_t>(Block)] = std::current_exception();
                    bCrosses = true;
                }
                if (bCrosses) {
                    Found[static_cast<size_t>(Block)] = I;
                    int64_t Seen = Earliest.load(std::memory_order_relaxed);
                    while (I < Seen && !Earliest.compare_exchange_weak(Seen, I, std::memory_order_relaxed)) {
                    }
                    return;
                }
            }
        },
        ParallelForMode::FirstFailure);
    // Blocks are in triangle order: the first that found something holds the earliest triangle.
    for (int32_t Block = 0; Block < Blocks; ++Block) {
        if (Found[static_cast<size_t>(Block)] != None) {
            if (Failures[static_cast<size_t>(Block)]) {
                // A loop in order would have thrown at this very triangle, so the result does not
                // depend on the number of threads.
                std::rethrow_exception(Failures[static_cast<size_t>(Block)]);
            }
            return true;
        }
    }
    return false;
}

} // namespace

// Returns false at the first rule that is broken, while cancellation and pairs that cannot be
// tested leave as exceptions. A mesh without triangles breaks no rule and gives true.
bool IsTwoManifold(const WorkMesh& Mesh)
{
    if (!IndicesInRange(Mesh)) {
        return false;
    }
    const std::vector<Triangle>& Triangles = Mesh.Triangles;

    // No directed edge twice: catches edges shared by three or more triangles and flipped neighbours.
    DirectedEdgeSet Edges(Triangles.size() * 3);
    for (const Triangle& T : Triangles) {
        PollCancellation();
        // Neighbours wound the same way run along their common edge in opposite directions: (0, 1,
        // 2) has 0 to 1 and (1, 0, 3) has 1 to 0. A flipped neighbour (0, 1, 3) repeats 0 to 1 and
        // is caught here.
        if (!Edges.Insert(DirectedEdgeSet::Key(T[0], T[1])) || !Edges.Insert(DirectedEdgeSet::Key(T[1], T[2])) ||
            !Edges.Insert(DirectedEdgeSet::Key(T[2], T[0]))) {
            return false;
        }
    }
    // Every edge paired with its reverse: catches open boundaries.
    for (const Triangle& T : Triangles) {
        for (int K = 0; K < 3; ++K) {
            PollCancellation();
            // Needs the complete set, hence the second pass. As no directed edge occurs twice,
            // finding the reverse means that the edge has exactly one partner.
            if (!Edges.Contains(DirectedEdgeSet::Key(T[(K + 1) % 3], T[K]))) {
                return false;
            }
        }
    }

    // Built only after the edge checks, as copying the mesh and sorting it into a tree costs far
    // more than they do.
    TriangleBvh Hierarchy(Mesh);
    if (AvailableConcurrency() > 1 && Triangles.size() >= SideBySideMinTriangles) {
        return !AnyTriangleCrosses(Hierarchy, Triangles);
    }
    for (const Triangle& T : Triangles) {
        PollCancellation();
        if (Hierarchy.IntersectsTriangle(T, 0)) {
            return false;
        }
    }
    return true;
}

// Exchanging two corners reverses a triangle's winding, so (0, 1, 2) becomes (1, 0, 2). All
// triangles are turned together, which keeps every edge paired with its reverse. A volume of
// exactly zero leaves the mesh as it is.
void TurnOutward(WorkMesh& Mesh)
{
    if (EnclosedVolume(Mesh) < 0.0) {
        for (Triangle& T : Mesh.Triangles) {
            std::swap(T[0], T[1]);
        }
    }
}

} // namespace hs_cleave
