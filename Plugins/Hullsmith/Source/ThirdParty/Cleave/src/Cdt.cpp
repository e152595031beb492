// Constrained Delaunay triangulation for the caps of planar cuts.
//
// The triangulation is kept with "ghost" triangles: every convex-hull edge has a ghost triangle on its
// outer side whose third vertex is a single vertex at infinity. That closes the mesh into a sphere, so
// points outside the hull are inserted like any other (no finite super-triangle whose corners would
// disturb the Delaunay property near the hull), and removing the outside is simply dropping the ghosts.
//
// Vertices go in by Lawson's algorithm (split the triangle or edge that holds the point, then flip
// edges that fail the in-circle test, never a constraint). Constraints go in by removing the triangles
// they cross and re-triangulating the two pseudo-polygons on either side in the Delaunay way; when
// nearly degenerate geometry makes the crossed triangles enclose others, by flipping the crossed edges
// instead. A constraint through a vertex (exactly, or within the minimum distance) is split there;
// crossing constraints are split at a computed intersection vertex, or at an existing vertex within
// rounding distance of it. Every decision uses exact-sign predicates, and every loop is bounded.
//
// The erasure keeps the triangles whose depth is odd: the fewest constraint crossings from outside the
// hull, an edge counting once per input constraint along it (the even-odd rule for closed loops; sides
// given both ways cancel). An exact repeat of a constraint counts once.
#include "Cdt.h"

#include "CdtPredicates.h"
#include "Context.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

namespace CDT {
namespace {

// For the few small functions of the innermost loops that the compiler would otherwise keep as calls.
#if defined(__GNUC__)
#define HS_CDT_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define HS_CDT_ALWAYS_INLINE inline
#endif

constexpr uint32_t NoIndex = 0xFFFFFFFFu;
// The vertex at infinity of the ghost triangles; never an index into the points.
constexpr uint32_t Infinite = 0xFFFFFFFEu;
// Beyond this magnitude the fourth-degree terms of the in-circle test could overflow.
constexpr double MaxCoordinate = 1e64;
// The insertion order's rounds halve down to this size.
constexpr size_t SmallestRound = 64;

inline uint32_t Next(uint32_t I) { return I == 2 ? 0 : I + 1; }
inline uint32_t Prev(uint32_t I) { return I == 0 ? 2 : I - 1; }

struct Tri {
    uint32_t Corners[3];    // counter-clockwise; Infinite in a ghost
    uint32_t Neighbours[3]; // Neighbours[i] is across the edge opposite Corners[i]
    uint8_t Fixed = 0;      // bit i: the edge opposite Corners[i] is a constraint
};

inline bool IsGhost(const Tri& T) { return T.Corners[0] == Infinite || T.Corners[1] == Infinite || T.Corners[2] == Infinite; }

// A slot released by a constraint's re-triangulation and not yet taken again.
inline bool IsFree(const Tri& T) { return T.Corners[0] == NoIndex; }

inline uint32_t IndexOf(const Tri& T, uint32_t V)
{
    return T.Corners[0] == V ? 0u : (T.Corners[1] == V ? 1u : (T.Corners[2] == V ? 2u : NoIndex));
}

inline bool SamePoint(const V2d& A, const V2d& B) { return A.x == B.x && A.y == B.y; }

// For points known to be collinear: Q strictly between A and B, decided by exact comparisons.
inline bool StrictlyBetweenCollinear(const V2d& A, const V2d& B, const V2d& Q)
{
    if (A.x != B.x) {
        return (A.x < Q.x && Q.x < B.x) || (B.x < Q.x && Q.x < A.x);
    }
    return (A.y < Q.y && Q.y < B.y) || (B.y < Q.y && Q.y < A.y);
}

// Deterministic generator for the insertion order and the walk (fixed seed: results never vary).
struct SplitMix64 {
    uint64_t State;
    explicit SplitMix64(uint64_t Seed) : State(Seed) {}
    uint64_t operator()()
    {
        uint64_t Z = (State += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }
};

// Position of a cell along the Hilbert curve of a Side x Side grid (Side a power of two, X and Y below
// it). Each level turns the quadrant's frame: in the lower quadrants the axes swap, and in the lower
// right one both coordinates are also mirrored (Side - 1 - X is X ^ (Side - 1) for X below Side).
// Masks instead of branches: the quadrant bits are data, and the branches mispredicted half the time.
uint64_t HilbertKey(uint32_t X, uint32_t Y, uint32_t Side)
{
    uint64_t D = 0;
    const uint32_t All = Side - 1;
    for (uint32_t S = Side / 2; S > 0; S /= 2) {
        const uint32_t Rx = (X & S) != 0 ? 1u : 0u;
        const uint32_t Ry = (Y & S) != 0 ? 1u : 0u;
        D += static_cast<uint64_t>(S) * S * ((3u * Rx) ^ Ry);
        const uint32_t Mirror = (0u - (Rx & (Ry ^ 1u))) & All;
        X ^= Mirror;
        Y ^= Mirror;
        const uint32_t Swap = (X ^ Y) & (0u - (Ry ^ 1u));
        X ^= Swap;
        Y ^= Swap;
    }
    return D;
}

struct LocateResult {
    enum Kind { Inside, OnEdge, AtVertex };
    Kind What = Inside;
    uint32_t Triangle = NoIndex; // real triangle holding the point, or a ghost whose hull edge it is beyond
    uint32_t Edge = 0;           // OnEdge: the edge index in Triangle
    uint32_t Vertex = NoIndex;   // AtVertex: the coinciding vertex
    bool bNearEdge = false;      // OnEdge: only within the minimum distance, not exactly on it
};

// The flips' stack of (triangle, edge) pairs, keeping its memory. The vector's push_back was an
// out-of-line call in the innermost loops.
class EdgeStack {
public:
    bool empty() const { return Count == 0; }
    void clear() { Count = 0; }
    std::pair<uint32_t, uint32_t> back() const { return Items[Count - 1]; }
    void pop_back() { --Count; }
    void push_back(std::pair<uint32_t, uint32_t> Item)
    {
        if (Count == Items.size()) {
            Grow();
        }
        Items[Count++] = Item;
    }
    void swap(EdgeStack& Other)
    {
        Items.swap(Other.Items);
        std::swap(Count, Other.Count);
    }

private:
    void Grow() { Items.resize(Items.empty() ? 64 : 2 * Items.size()); }
    std::vector<std::pair<uint32_t, uint32_t>> Items;
    size_t Count = 0;
};

struct BoundaryEdge {
    uint32_t From, To;
    uint32_t Outside;     // triangle on the other side
    uint32_t OutsideEdge; // the edge's index in Outside
    uint8_t Fixed;
};

} // namespace

struct Triangulation::Impl {
    VertexInsertionOrder Order = VertexInsertionOrder::Auto;
    IntersectingConstraintEdges Intersections = IntersectingConstraintEdges::NotAllowed;
    double MinDist = 0.0;

    std::vector<V2d> Coords;
    std::vector<uint32_t> VertTri; // one triangle around each vertex; NoIndex until the vertex is in
    std::vector<Tri> Tris;
    std::vector<uint32_t> Waiting; // vertices held back while all points so far are collinear
    std::vector<Edge> WaitingEdges; // constraints given meanwhile
    uint32_t LastTri = NoIndex;
    bool bHasTriangles = false;
    bool bFinalized = false;
    bool bBroken = false; // an earlier call ended by an exception: the state may be inconsistent

    SplitMix64 WalkRandom{0x5DEECE66Dull};

    // Scratch, reused between calls.
    EdgeStack FlipStack;
    struct Segment {
        uint32_t A, B;
        uint32_t Count; // how many input constraints run along it
    };
    std::vector<Segment> SegmentStack;
    uint32_t CurrentCount = 1; // Count of the segment being placed
    bool bRestoreAfterEdges = false; // a constraint edge was given up: flip to Delaunay at the end
    // How many input constraints run along each constraint edge (keyed by its sorted ends): crossing
    // an edge that two loops share changes the parity twice, that is, not at all.
    std::unordered_map<uint64_t, uint32_t> Multiplicity;
    // Every constraint given so far, as (V1, V2): an exact repeat (same ends, same direction) counts
    // once. The outline of a cut through a ring of mesh vertices lying in the plane reports each side
    // once from either half.
    std::vector<uint64_t> Given; // sorted
    std::vector<std::pair<uint64_t, uint32_t>> NewlyGiven;
    std::vector<uint64_t> NewKeys;
    std::vector<uint8_t> Repeat;
    std::vector<uint32_t> Crossed, LeftChain, RightChain, Chain, Interior, FreeSlots;
    std::vector<Segment> Hanging;
    std::vector<std::pair<uint32_t, uint32_t>> CrossingEdges, NewEdges;
    std::vector<std::pair<uint32_t, uint32_t>> FlipQueue;
    std::vector<BoundaryEdge> Boundary;
    std::vector<uint32_t> Stamp, VertexStamp;
    uint32_t StampValue = 0, VertexStampValue = 0;
    // Scratch of single steps: the insertion order, the erasure's depths and their buckets.
    std::vector<uint32_t> InsertionOrder;
    std::vector<uint64_t> Keyed; // Hilbert key << 32 | vertex: ordered as the pairs (key, vertex)
    std::vector<size_t> RoundEnds;
    std::vector<int64_t> Depth;
    std::vector<std::vector<uint32_t>> DepthBuckets;
    // The public results' memory, parked here between triangulations.
    std::vector<V2d> KeptVertices;
    std::vector<Triangle> KeptTriangles;

    // --- Reuse ----------------------------------------------------------------------------------

    template <class T>
    static void TakeBuffer(std::vector<T>& Into, std::vector<T>& From)
    {
        Into.swap(From);
        Into.clear();
    }
    static void TakeBuffer(EdgeStack& Into, EdgeStack& From)
    {
        Into.swap(From);
        Into.clear();
    }

    // Back to the state of a new triangulation, keeping the vectors' memory: every member is that of a
    // fresh object (a vector left out of the list below would merely start without capacity), so what
    // is built afterwards is exactly what a new object builds.
    void Recycle()
    {
        Impl Fresh;
        TakeBuffer(Fresh.VertTri, VertTri);
        TakeBuffer(Fresh.Waiting, Waiting);
        TakeBuffer(Fresh.Crossed, Crossed);
        TakeBuffer(Fresh.LeftChain, LeftChain);
        TakeBuffer(Fresh.RightChain, RightChain);
        TakeBuffer(Fresh.Chain, Chain);
        TakeBuffer(Fresh.Interior, Interior);
        TakeBuffer(Fresh.FreeSlots, FreeSlots);
        TakeBuffer(Fresh.Stamp, Stamp);
        TakeBuffer(Fresh.VertexStamp, VertexStamp);
        TakeBuffer(Fresh.InsertionOrder, InsertionOrder);
        TakeBuffer(Fresh.Coords, Coords);
        TakeBuffer(Fresh.Tris, Tris);
        TakeBuffer(Fresh.WaitingEdges, WaitingEdges);
        TakeBuffer(Fresh.FlipStack, FlipStack);
        TakeBuffer(Fresh.SegmentStack, SegmentStack);
        TakeBuffer(Fresh.Given, Given);
        TakeBuffer(Fresh.NewlyGiven, NewlyGiven);
        TakeBuffer(Fresh.NewKeys, NewKeys);
        TakeBuffer(Fresh.Repeat, Repeat);
        TakeBuffer(Fresh.Hanging, Hanging);
        TakeBuffer(Fresh.CrossingEdges, CrossingEdges);
        TakeBuffer(Fresh.NewEdges, NewEdges);
        TakeBuffer(Fresh.FlipQueue, FlipQueue);
        TakeBuffer(Fresh.Boundary, Boundary);
        TakeBuffer(Fresh.Tasks, Tasks);
        TakeBuffer(Fresh.Keyed, Keyed);
        TakeBuffer(Fresh.RoundEnds, RoundEnds);
        TakeBuffer(Fresh.Depth, Depth);
        TakeBuffer(Fresh.KeptVertices, KeptVertices);
        TakeBuffer(Fresh.KeptTriangles, KeptTriangles);
        // The buckets stay with their memory; the erasure empties the ones it uses.
        Fresh.DepthBuckets.swap(DepthBuckets);
        *this = std::move(Fresh);
    }

    // --- Small helpers --------------------------------------------------------------------------

    HS_CDT_ALWAYS_INLINE void Touch(uint32_t Ti)
    {
        const Tri& X = Tris[Ti];
        TouchCorners(Ti, X.Corners[0], X.Corners[1], X.Corners[2]);
    }

    // Touch of a triangle whose corners the caller has at hand (read first: the stores below are of the
    // corners' type, and the compiler would read them again after each).
    HS_CDT_ALWAYS_INLINE void TouchCorners(uint32_t Ti, uint32_t A, uint32_t B, uint32_t C)
    {
        uint32_t* const Around = VertTri.data();
        if (A != Infinite) {
            Around[A] = Ti;
        }
        if (B != Infinite) {
            Around[B] = Ti;
        }
        if (C != Infinite) {
            Around[C] = Ti;
        }
    }

    // Out of line: the small functions below stay small enough to inline.
    [[noreturn]] static void InconsistentAdjacency() { throw Error("CDT: inconsistent triangle adjacency."); }

    HS_CDT_ALWAYS_INLINE void ReplaceNeighbor(uint32_t Ti, uint32_t Old, uint32_t New)
    {
        Tri& X = Tris[Ti];
        for (uint32_t& N : X.Neighbours) {
            if (N == Old) {
                N = New;
                return;
            }
        }
        InconsistentAdjacency();
    }

    // Index in neighbour N of the edge it shares with triangle Ti.
    HS_CDT_ALWAYS_INLINE uint32_t EdgeToward(uint32_t N, uint32_t Ti) const
    {
        const Tri& X = Tris[N];
        for (uint32_t K = 0; K < 3; ++K) {
            if (X.Neighbours[K] == Ti) {
                return K;
            }
        }
        InconsistentAdjacency();
    }

    static uint64_t EdgeKey(uint32_t A, uint32_t B)
    {
        return A < B ? (static_cast<uint64_t>(A) << 32 | B) : (static_cast<uint64_t>(B) << 32 | A);
    }

    // Removes the edge's multiplicity record and returns its count.
    uint32_t TakeMultiplicity(uint32_t A, uint32_t B)
    {
        if (Multiplicity.empty()) {
            return 1; // the usual case; spares the hashing
        }
        const auto It = Multiplicity.find(EdgeKey(A, B));
        if (It == Multiplicity.end()) {
            return 1;
        }
        const uint32_t Count = It->second;
        Multiplicity.erase(It);
        return Count;
    }

    uint32_t MultiplicityOf(uint32_t A, uint32_t B) const
    {
        if (Multiplicity.empty()) {
            return 1;
        }
        const auto It = Multiplicity.find(EdgeKey(A, B));
        return It == Multiplicity.end() ? 1u : It->second;
    }

    // Only counts above one are stored: most constraints are single.
    void SetMultiplicity(uint32_t A, uint32_t B, uint32_t Count)
    {
        if (Count == 1) {
            if (!Multiplicity.empty()) {
                Multiplicity.erase(EdgeKey(A, B));
            }
        } else {
            Multiplicity[EdgeKey(A, B)] = Count;
        }
    }

    // Edge E of Ti becomes (or stays) a constraint that Count more input constraints run along.
    void FixEdge(uint32_t Ti, uint32_t E, uint32_t Count)
    {
        const uint32_t A = Tris[Ti].Corners[Next(E)], B = Tris[Ti].Corners[Prev(E)];
        const uint32_t Before = (Tris[Ti].Fixed & (1u << E)) != 0 ? MultiplicityOf(A, B) : 0;
        SetFixed(Ti, E, true);
        SetMultiplicity(A, B, Before + Count);
    }

    // Edge E of Ti stops being a constraint; returns how many input constraints ran along it.
    uint32_t UnfixEdge(uint32_t Ti, uint32_t E)
    {
        SetFixed(Ti, E, false);
        return TakeMultiplicity(Tris[Ti].Corners[Next(E)], Tris[Ti].Corners[Prev(E)]);
    }

    void SetFixed(uint32_t Ti, uint32_t E, bool bFixed)
    {
        const uint32_t N = Tris[Ti].Neighbours[E];
        const uint32_t K = EdgeToward(N, Ti);
        if (bFixed) {
            Tris[Ti].Fixed |= static_cast<uint8_t>(1u << E);
            Tris[N].Fixed |= static_cast<uint8_t>(1u << K);
        } else {
            Tris[Ti].Fixed &= static_cast<uint8_t>(~(1u << E));
            Tris[N].Fixed &= static_cast<uint8_t>(~(1u << K));
        }
    }

    // Strictly inside the circumcircle; for a ghost, strictly beyond its hull edge or on that edge's
    // open segment (the limit of circles through the edge's ends).
    HS_CDT_ALWAYS_INLINE bool InCircumcircle(uint32_t Ti, const V2d& Q) const
    {
        const Tri& X = Tris[Ti];
        const uint32_t Inf = IndexOf(X, Infinite);
        if (Inf == NoIndex) {
            return Predicates::InCircle(Coords[X.Corners[0]], Coords[X.Corners[1]], Coords[X.Corners[2]], Q) > 0.0;
        }
        const V2d& S = Coords[X.Corners[Next(Inf)]];
        const V2d& E = Coords[X.Corners[Prev(Inf)]];
        const double O = Predicates::Orient2dSign(S, E, Q);
        return O > 0.0 || (O == 0.0 && StrictlyBetweenCollinear(S, E, Q));
    }

    // --- Point location -------------------------------------------------------------------------

    // The orientations of Q against the edges of the triangle a walk ended in, as far as the walk's
    // last step computed them (bit i of Known: against the edge opposite corner i); the location
    // needs their signs again. Sign-exact values only (Orient2dSign), not Orient2d's.
    struct WalkEnd {
        uint32_t Known = 0;
        double Orientation[3];
    };

    // A real triangle whose closure holds Q, or a ghost triangle whose hull edge has Q strictly beyond.
    uint32_t Walk(const V2d& Q, uint32_t Start, WalkEnd& End)
    {
        End.Known = 0;
        uint32_t Ti = Start < Tris.size() ? Start : 0;
        for (size_t K = 0; K < Tris.size() && IsFree(Tris[Ti]); ++K) {
            Ti = Ti + 1 < Tris.size() ? Ti + 1 : 0;
        }
        if (IsGhost(Tris[Ti])) {
            Ti = Tris[Ti].Neighbours[IndexOf(Tris[Ti], Infinite)];
        }
        uint32_t From = NoIndex;
        // A walk visits each triangle at most once in a Delaunay triangulation; the stochastic choice
        // of the first edge keeps it from cycling in a constrained one. The bound is a last resort.
        const size_t MaxSteps = Tris.size() + 64;
        for (size_t Step = 0; Step < MaxSteps; ++Step) {
            hs_cleave::PollCancellation();
            const Tri& X = Tris[Ti];
            // A real triangle: all three corners are points.
            const V2d Corner[3] = {Coords[X.Corners[0]], Coords[X.Corners[1]], Coords[X.Corners[2]]};
            const uint32_t R = static_cast<uint32_t>(((WalkRandom() >> 32) * 3u) >> 32); // 0, 1 or 2
            bool bMoved = false;
            uint32_t Known = 0;
            double Orientation[3] = {0.0, 0.0, 0.0};
            for (uint32_t K = 0, E = R; K < 3; ++K, E = Next(E)) {
                const uint32_t N = X.Neighbours[E];
                if (N == From) {
                    continue;
                }
                Orientation[E] = Predicates::Orient2dSign(Corner[Next(E)], Corner[Prev(E)], Q);
                Known |= 1u << E;
                if (Orientation[E] < 0.0) {
                    From = Ti;
                    Ti = N;
                    bMoved = true;
                    break;
                }
            }
            if (!bMoved) {
                End.Known = Known;
                for (uint32_t E = 0; E < 3; ++E) {
                    End.Orientation[E] = Orientation[E];
                }
                return Ti;
            }
            if (IsGhost(Tris[Ti])) {
                return Ti;
            }
        }
        // Exhaustive search: slow but certain.
        for (uint32_t I = 0; I < Tris.size(); ++I) {
            hs_cleave::PollCancellation();
            const Tri& X = Tris[I];
            const uint32_t Inf = IndexOf(X, Infinite);
            if (Inf == NoIndex && !IsFree(X)) {
                if (Predicates::Orient2d(Coords[X.Corners[0]], Coords[X.Corners[1]], Q) >= 0.0 &&
                    Predicates::Orient2d(Coords[X.Corners[1]], Coords[X.Corners[2]], Q) >= 0.0 &&
                    Predicates::Orient2d(Coords[X.Corners[2]], Coords[X.Corners[0]], Q) >= 0.0) {
                    return I;
                }
            }
        }
        for (uint32_t I = 0; I < Tris.size(); ++I) {
            hs_cleave::PollCancellation();
            const Tri& X = Tris[I];
            const uint32_t Inf = IndexOf(X, Infinite);
            if (Inf != NoIndex && Predicates::Orient2d(Coords[X.Corners[Next(Inf)]], Coords[X.Corners[Prev(Inf)]], Q) > 0.0) {
                return I;
            }
        }
        throw Error("CDT: a point could not be located in the triangulation.");
    }

    LocateResult Locate(const V2d& Q, uint32_t Start)
    {
        LocateResult R;
        WalkEnd End;
        R.Triangle = Walk(Q, Start, End);
        const Tri& X = Tris[R.Triangle];
        if (IsGhost(X)) {
            return R; // strictly outside the hull: cannot coincide with a vertex
        }
        for (uint32_t K = 0; K < 3; ++K) {
            if (SamePoint(Coords[X.Corners[K]], Q)) {
                R.What = LocateResult::AtVertex;
                R.Vertex = X.Corners[K];
                return R;
            }
        }
        double O[3];
        int Zeros = 0;
        for (uint32_t K = 0; K < 3; ++K) {
            // The walk's values have the signs of the same calls.
            O[K] = (End.Known & (1u << K)) != 0 ? End.Orientation[K]
                                                : Predicates::Orient2d(Coords[X.Corners[Next(K)]], Coords[X.Corners[Prev(K)]], Q);
            if (O[K] == 0.0) {
                ++Zeros;
                R.Edge = K;
            }
        }
        if (Zeros >= 2) {
            throw Error("CDT: inconsistent point location.");
        }
        if (Zeros == 1) {
            R.What = LocateResult::OnEdge;
            return R;
        }
        // A point closer than the minimum distance to a constraint splits that constraint, so the
        // outline runs through it instead of leaving a sliver between them.
        if (MinDist > 0.0 && X.Fixed != 0) {
            for (uint32_t K = 0; K < 3; ++K) {
                if ((X.Fixed & (1u << K)) == 0 || IsGhost(Tris[X.Neighbours[K]])) {
                    continue;
                }
                // The distance test needs Orient2d's own value, which the walk's may not be.
                const double Orientation = (End.Known & (1u << K)) != 0
                                               ? Predicates::Orient2d(Coords[X.Corners[Next(K)]], Coords[X.Corners[Prev(K)]], Q)
                                               : O[K];
                if (OnSegment(Coords[X.Corners[Next(K)]], Coords[X.Corners[Prev(K)]], Q, Orientation) && SplitKeepsOrientation(R.Triangle, K, Q)) {
                    R.What = LocateResult::OnEdge;
                    R.Edge = K;
                    R.bNearEdge = true;
                    return R;
                }
            }
        }
        return R;
    }

    // Splitting edge E of Ti at Q (not exactly on it) gives four counter-clockwise triangles.
    bool SplitKeepsOrientation(uint32_t Ti, uint32_t E, const V2d& Q) const
    {
        const Tri& X = Tris[Ti];
        const Tri& Y = Tris[X.Neighbours[E]];
        uint32_t Apex = NoIndex;
        for (uint32_t V : Y.Corners) {
            if (V != X.Corners[Next(E)] && V != X.Corners[Prev(E)]) {
                Apex = V;
            }
        }
        if (Apex == NoIndex || Apex == Infinite) {
            return false;
        }
        const V2d& C = Coords[X.Corners[Next(E)]];
        const V2d& D = Coords[X.Corners[Prev(E)]];
        const V2d& A = Coords[X.Corners[E]];
        const V2d& Bp = Coords[Apex];
        return Predicates::Orient2d(C, Q, A) > 0.0 && Predicates::Orient2d(Q, D, A) > 0.0 &&
               Predicates::Orient2d(D, Q, Bp) > 0.0 && Predicates::Orient2d(Q, C, Bp) > 0.0;
    }

    // --- Vertex insertion -----------------------------------------------------------------------

    HS_CDT_ALWAYS_INLINE uint32_t NewTri(uint32_t A, uint32_t B, uint32_t C)
    {
        Tri X;
        X.Corners[0] = A;
        X.Corners[1] = B;
        X.Corners[2] = C;
        X.Neighbours[0] = X.Neighbours[1] = X.Neighbours[2] = NoIndex;
        if (!FreeSlots.empty()) {
            const uint32_t Slot = FreeSlots.back();
            FreeSlots.pop_back();
            Tris[Slot] = X;
            return Slot;
        }
        Tris.push_back(X);
        return static_cast<uint32_t>(Tris.size() - 1);
    }

    // Vertex Pv strictly inside triangle Ti (or beyond the hull edge of ghost Ti): three triangles.
    void SplitTriangle(uint32_t Ti, uint32_t Pv)
    {
        const Tri Old = Tris[Ti];
        const uint32_t T2 = NewTri(Pv, Old.Corners[1], Old.Corners[2]);
        const uint32_t T3 = NewTri(Pv, Old.Corners[2], Old.Corners[0]);
        Tri& A = Tris[Ti];
        A.Corners[0] = Pv;
        A.Corners[1] = Old.Corners[0];
        A.Corners[2] = Old.Corners[1];
        // Old edges: opposite V0 -> (V1,V2) now in T2; opposite V1 -> (V2,V0) now in T3; opposite V2 -> in Ti.
        A.Neighbours[0] = Old.Neighbours[2];
        A.Neighbours[1] = T2;
        A.Neighbours[2] = T3;
        A.Fixed = static_cast<uint8_t>((Old.Fixed >> 2) & 1u);
        Tri& B = Tris[T2];
        B.Neighbours[0] = Old.Neighbours[0];
        B.Neighbours[1] = T3;
        B.Neighbours[2] = Ti;
        B.Fixed = static_cast<uint8_t>(Old.Fixed & 1u);
        Tri& C = Tris[T3];
        C.Neighbours[0] = Old.Neighbours[1];
        C.Neighbours[1] = Ti;
        C.Neighbours[2] = T2;
        C.Fixed = static_cast<uint8_t>((Old.Fixed >> 1) & 1u);
        ReplaceNeighbor(Old.Neighbours[0], Ti, T2);
        ReplaceNeighbor(Old.Neighbours[1], Ti, T3);
        TouchCorners(Ti, Pv, Old.Corners[0], Old.Corners[1]);
        TouchCorners(T2, Pv, Old.Corners[1], Old.Corners[2]);
        TouchCorners(T3, Pv, Old.Corners[2], Old.Corners[0]);
        FlipStack.push_back({Ti, 0});
        FlipStack.push_back({T2, 0});
        FlipStack.push_back({T3, 0});
    }

    // Vertex Pv on edge E of T1: the two triangles at the edge become four; a constraint stays one.
    void SplitEdge(uint32_t T1, uint32_t E, uint32_t Pv)
    {
        const uint32_t T2 = Tris[T1].Neighbours[E];
        const Tri A = Tris[T1];
        const Tri B = Tris[T2];
        const uint32_t J = EdgeToward(T2, T1);
        const uint32_t X = A.Corners[E], C = A.Corners[Next(E)], D = A.Corners[Prev(E)];
        const uint32_t Y = B.Corners[J]; // B = (Y, D, C): it holds the shared edge as (D, C)
        const uint8_t EdgeFixed = static_cast<uint8_t>((A.Fixed >> E) & 1u);
        // Outer neighbours and their constraint flags.
        const uint32_t NDx = A.Neighbours[Next(E)], NXc = A.Neighbours[Prev(E)];
        const uint8_t FDx = static_cast<uint8_t>((A.Fixed >> Next(E)) & 1u);
        const uint8_t FXc = static_cast<uint8_t>((A.Fixed >> Prev(E)) & 1u);
        // In B = (Y, D, C): opposite D is (C, Y), opposite C is (Y, D).
        const uint32_t NCy = B.Neighbours[Next(J)], NYd = B.Neighbours[Prev(J)];
        const uint8_t FCy = static_cast<uint8_t>((B.Fixed >> Next(J)) & 1u);
        const uint8_t FYd = static_cast<uint8_t>((B.Fixed >> Prev(J)) & 1u);

        if (EdgeFixed != 0) {
            const uint32_t Count = TakeMultiplicity(C, D);
            SetMultiplicity(C, Pv, Count);
            SetMultiplicity(Pv, D, Count);
        }
        const uint32_t T3 = NewTri(Pv, D, X);
        const uint32_t T4 = NewTri(Pv, Y, D);
        Tri& R1 = Tris[T1]; // (Pv, X, C)
        R1.Corners[0] = Pv;
        R1.Corners[1] = X;
        R1.Corners[2] = C;
        R1.Neighbours[0] = NXc;
        R1.Neighbours[1] = T2;
        R1.Neighbours[2] = T3;
        R1.Fixed = static_cast<uint8_t>(FXc | (EdgeFixed << 1));
        Tri& R3 = Tris[T3]; // (Pv, D, X)
        R3.Neighbours[0] = NDx;
        R3.Neighbours[1] = T1;
        R3.Neighbours[2] = T4;
        R3.Fixed = static_cast<uint8_t>(FDx | (EdgeFixed << 2));
        Tri& R2 = Tris[T2]; // (Pv, C, Y)
        R2.Corners[0] = Pv;
        R2.Corners[1] = C;
        R2.Corners[2] = Y;
        R2.Neighbours[0] = NCy;
        R2.Neighbours[1] = T4;
        R2.Neighbours[2] = T1;
        R2.Fixed = static_cast<uint8_t>(FCy | (EdgeFixed << 2));
        Tri& R4 = Tris[T4]; // (Pv, Y, D)
        R4.Neighbours[0] = NYd;
        R4.Neighbours[1] = T3;
        R4.Neighbours[2] = T2;
        R4.Fixed = static_cast<uint8_t>(FYd | (EdgeFixed << 1));
        ReplaceNeighbor(NDx, T1, T3);
        ReplaceNeighbor(NYd, T2, T4);
        Touch(T1);
        Touch(T2);
        Touch(T3);
        Touch(T4);
        FlipStack.push_back({T1, 0});
        FlipStack.push_back({T2, 0});
        FlipStack.push_back({T3, 0});
        FlipStack.push_back({T4, 0});
    }

    // Ti = (Pv, U, W) and its neighbour Ni = (X, W, U) across (U, W) become (Pv, U, X) and (Pv, X, W).
    HS_CDT_ALWAYS_INLINE void Flip(uint32_t Ti, uint32_t I, uint32_t Ni, uint32_t J)
    {
        const Tri A = Tris[Ti];
        const Tri B = Tris[Ni];
        const uint32_t Pv = A.Corners[I], U = A.Corners[Next(I)], W = A.Corners[Prev(I)];
        const uint32_t X = B.Corners[J];
        const uint32_t NPw = A.Neighbours[Next(I)], NUp = A.Neighbours[Prev(I)];
        const uint8_t FPw = static_cast<uint8_t>((A.Fixed >> Next(I)) & 1u);
        const uint8_t FUp = static_cast<uint8_t>((A.Fixed >> Prev(I)) & 1u);
        // B = (X, W, U): opposite W is (U, X), opposite U is (X, W).
        const uint32_t NUx = B.Neighbours[Next(J)], NXw = B.Neighbours[Prev(J)];
        const uint8_t FUx = static_cast<uint8_t>((B.Fixed >> Next(J)) & 1u);
        const uint8_t FXw = static_cast<uint8_t>((B.Fixed >> Prev(J)) & 1u);
        Tri& R1 = Tris[Ti];
        R1.Corners[0] = Pv;
        R1.Corners[1] = U;
        R1.Corners[2] = X;
        R1.Neighbours[0] = NUx;
        R1.Neighbours[1] = Ni;
        R1.Neighbours[2] = NUp;
        R1.Fixed = static_cast<uint8_t>(FUx | (FUp << 2));
        Tri& R2 = Tris[Ni];
        R2.Corners[0] = Pv;
        R2.Corners[1] = X;
        R2.Corners[2] = W;
        R2.Neighbours[0] = NXw;
        R2.Neighbours[1] = NPw;
        R2.Neighbours[2] = Ti;
        R2.Fixed = static_cast<uint8_t>(FXw | (FPw << 1));
        ReplaceNeighbor(NUx, Ni, Ti);
        ReplaceNeighbor(NPw, Ti, Ni);
        TouchCorners(Ti, Pv, U, X);
        TouchCorners(Ni, Pv, X, W);
    }

    // Restores the (constrained) Delaunay property around the new vertex Pv.
    void Legalize(uint32_t Pv)
    {
        const V2d& Q = Coords[Pv];
        size_t Flips = 0;
        const size_t MaxFlips = 4 * Tris.size() + 64;
        while (!FlipStack.empty()) {
            hs_cleave::PollCancellation();
            const auto [Ti, Hint] = FlipStack.back();
            FlipStack.pop_back();
            const uint32_t I = Tris[Ti].Corners[Hint] == Pv ? Hint : IndexOf(Tris[Ti], Pv);
            if (I == NoIndex || (Tris[Ti].Fixed & (1u << I)) != 0) {
                continue;
            }
            const uint32_t Ni = Tris[Ti].Neighbours[I];
            if (!InCircumcircle(Ni, Q)) {
                continue;
            }
            if (++Flips > MaxFlips) {
                throw Error("CDT: edge flipping did not terminate.");
            }
            const uint32_t J = EdgeToward(Ni, Ti);
            Flip(Ti, I, Ni, J);
            FlipStack.push_back({Ti, 0});
            FlipStack.push_back({Ni, 0});
        }
    }

    // Lawson's flips from the edges in FlipStack outwards: every edge that fails the in-circle test is
    // flipped (its quadrilateral is then convex), until all non-constraint edges around are locally
    // Delaunay again. For an edge that stopped being a constraint, and around a vertex that split a
    // constraint without lying exactly on it.
    void RestoreDelaunay()
    {
        size_t Flips = 0;
        // Lawson's flips end after at most n(n-1)/2 flips for n vertices.
        const size_t MaxFlips = Coords.size() * Coords.size() / 2 + 64;
        while (!FlipStack.empty()) {
            hs_cleave::PollCancellation();
            const auto [Cur, I] = FlipStack.back();
            FlipStack.pop_back();
            const Tri& X = Tris[Cur];
            if ((X.Fixed & (1u << I)) != 0 || X.Corners[I] == Infinite) {
                continue;
            }
            const uint32_t Ni = X.Neighbours[I];
            if (!InCircumcircle(Ni, Coords[X.Corners[I]])) {
                continue;
            }
            if (++Flips > MaxFlips) {
                throw Error("CDT: edge flipping did not terminate.");
            }
            Flip(Cur, I, Ni, EdgeToward(Ni, Cur));
            // The four outer edges of the flipped quadrilateral.
            FlipStack.push_back({Cur, 0});
            FlipStack.push_back({Cur, 2});
            FlipStack.push_back({Ni, 0});
            FlipStack.push_back({Ni, 1});
        }
    }

    void InsertLocated(uint32_t Pv, const LocateResult& L)
    {
        FlipStack.clear();
        if (L.What == LocateResult::OnEdge) {
            SplitEdge(L.Triangle, L.Edge, Pv);
        } else {
            SplitTriangle(L.Triangle, Pv);
        }
        Legalize(Pv);
        if (L.bNearEdge) {
            // Off the split edge by a hair, the new spokes need not be Delaunay: check all edges around.
            FlipStack.clear();
            const uint32_t Start = VertTri[Pv];
            uint32_t Ti = Start;
            for (size_t Step = 0; Step <= Tris.size(); ++Step) {
                for (uint32_t K = 0; K < 3; ++K) {
                    FlipStack.push_back({Ti, K});
                }
                const uint32_t I = IndexOf(Tris[Ti], Pv);
                Ti = Tris[Ti].Neighbours[Next(I)];
                if (Ti == Start) {
                    break;
                }
            }
            RestoreDelaunay();
        }
        LastTri = VertTri[Pv];
    }

    // A vertex made by the triangulation (at a crossing of constraints).
    uint32_t AppendVertex(const V2d& Q)
    {
        if (Coords.size() + 1 >= static_cast<size_t>(Infinite)) {
            throw Error("CDT: too many vertices.");
        }
        Coords.push_back(Q);
        VertTri.push_back(NoIndex);
        return static_cast<uint32_t>(Coords.size() - 1);
    }

    // An input vertex already stored in Coords.
    void InsertInputVertex(uint32_t Pv)
    {
        hs_cleave::PollCancellation();
        const LocateResult L = Locate(Coords[Pv], LastTri);
        if (L.What == LocateResult::AtVertex) {
            throw DuplicateVertexError("CDT: point " + std::to_string(Pv) + " duplicates point " +
                                       std::to_string(L.Vertex) + ".");
        }
        InsertLocated(Pv, L);
    }

    // The first triangle and its three ghosts.
    void MakeFirstTriangle(uint32_t A, uint32_t B, uint32_t C)
    {
        if (Predicates::Orient2d(Coords[A], Coords[B], Coords[C]) < 0.0) {
            std::swap(B, C);
        }
        Tris.clear();
        const uint32_t R = NewTri(A, B, C);
        const uint32_t G0 = NewTri(C, B, Infinite); // beyond edge (B, C)
        const uint32_t G1 = NewTri(A, C, Infinite); // beyond edge (C, A)
        const uint32_t G2 = NewTri(B, A, Infinite); // beyond edge (A, B)
        Tris[R].Neighbours[0] = G0;
        Tris[R].Neighbours[1] = G1;
        Tris[R].Neighbours[2] = G2;
        // Ghost (S, E, Inf): opposite S is (E, Inf), opposite E is (Inf, S), opposite Inf is the hull edge.
        Tris[G0].Neighbours[0] = G2; // (B, Inf) is shared with (B, A, Inf)'s (Inf, B)
        Tris[G0].Neighbours[1] = G1; // (Inf, C) is shared with (A, C, Inf)'s (C, Inf)
        Tris[G0].Neighbours[2] = R;
        Tris[G1].Neighbours[0] = G0; // (C, Inf)
        Tris[G1].Neighbours[1] = G2; // (Inf, A)
        Tris[G1].Neighbours[2] = R;
        Tris[G2].Neighbours[0] = G1; // (A, Inf)
        Tris[G2].Neighbours[1] = G0; // (Inf, B)
        Tris[G2].Neighbours[2] = R;
        for (uint32_t I = R; I <= G2; ++I) {
            Touch(I);
        }
        LastTri = R;
        bHasTriangles = true;
    }

    // Insertion order: Auto spreads the points as rounds of growing size, each round along a Hilbert
    // curve, so walks stay short and the flip work stays linear on average; fixed seed, so
    // deterministic.
    void SpatialOrder(std::vector<uint32_t>& Idx)
    {
        const size_t N = Idx.size();
        if (N < 3) {
            return;
        }
        // The shuffle decides which points fall into which round. With one round (up to 64 points)
        // the sort by (key, index) alone fixes the order, whatever the shuffle did: left out.
        if (N > SmallestRound) {
            SplitMix64 Random(0x243F6A8885A308D3ull);
            for (size_t I = N - 1; I > 0; --I) {
                const size_t J = static_cast<size_t>(Random() % (I + 1)); // modulo bias is harmless here
                std::swap(Idx[I], Idx[J]);
            }
        }
        double MinX = Coords[Idx[0]].x, MaxX = MinX, MinY = Coords[Idx[0]].y, MaxY = MinY;
        for (uint32_t I : Idx) {
            MinX = std::min(MinX, Coords[I].x);
            MaxX = std::max(MaxX, Coords[I].x);
            MinY = std::min(MinY, Coords[I].y);
            MaxY = std::max(MaxY, Coords[I].y);
        }
        // A grid of about 4n cells resolves the points well enough; finer costs time for nothing.
        uint32_t Bits = 2;
        while (Bits < 16 && (static_cast<size_t>(1) << (2 * Bits)) < 4 * N) {
            ++Bits;
        }
        const uint32_t Side = 1u << Bits;
        const double Last = static_cast<double>(Side - 1);
        const double Extent = std::max(MaxX - MinX, MaxY - MinY);
        const double Scale = Extent > 0.0 ? Last / Extent : 0.0;
        Keyed.resize(N);
        for (size_t I = 0; I < N; ++I) {
            const V2d& Q = Coords[Idx[I]];
            const uint32_t X = static_cast<uint32_t>(std::min(Last, std::max(0.0, (Q.x - MinX) * Scale)));
            const uint32_t Y = static_cast<uint32_t>(std::min(Last, std::max(0.0, (Q.y - MinY) * Scale)));
            // Keys stay below Side^2 <= 2^32.
            Keyed[I] = HilbertKey(X, Y, Side) << 32 | Idx[I];
        }
        // Rounds [0, n/2^k), ..., [n/4, n/2), [n/2, n).
        std::vector<size_t>& Ends = RoundEnds;
        Ends.clear();
        for (size_t End = N; End > 0; End /= 2) {
            Ends.push_back(End);
            if (End <= SmallestRound) {
                break;
            }
        }
        size_t Begin = 0;
        for (size_t K = Ends.size(); K-- > 0;) {
            std::sort(Keyed.begin() + static_cast<std::ptrdiff_t>(Begin),
                      Keyed.begin() + static_cast<std::ptrdiff_t>(Ends[K]));
            Begin = Ends[K];
        }
        for (size_t I = 0; I < N; ++I) {
            Idx[I] = static_cast<uint32_t>(Keyed[I]);
        }
    }

    void InsertVertices(const std::vector<V2d>& Points)
    {
        for (size_t I = 0; I < Points.size(); ++I) {
            const V2d& Q = Points[I];
            if (!(std::fabs(Q.x) <= MaxCoordinate) || !(std::fabs(Q.y) <= MaxCoordinate)) {
                throw Error("CDT: point " + std::to_string(Coords.size() + I) +
                            " has a coordinate that is not finite or exceeds 1e64 in magnitude.");
            }
        }
        if (Coords.size() + Points.size() >= static_cast<size_t>(Infinite)) {
            throw Error("CDT: too many vertices.");
        }
        const uint32_t First = static_cast<uint32_t>(Coords.size());
        Coords.insert(Coords.end(), Points.begin(), Points.end());
        VertTri.resize(Coords.size(), NoIndex);
        std::vector<uint32_t>& Idx = InsertionOrder;
        Idx.resize(Points.size());
        for (uint32_t I = 0; I < Idx.size(); ++I) {
            Idx[I] = First + I;
        }
        if (Order == VertexInsertionOrder::Auto) {
            SpatialOrder(Idx);
        }
        if (!bHasTriangles) {
            Waiting.insert(Waiting.end(), Idx.begin(), Idx.end());
            Idx.clear();
            if (!StartTriangulation(Idx)) {
                return;
            }
        }
        Tris.reserve(Tris.size() + 2 * Idx.size() + 8);
        for (uint32_t V : Idx) {
            InsertInputVertex(V);
        }
        if (!WaitingEdges.empty()) {
            const std::vector<Edge> Edges = std::move(WaitingEdges);
            WaitingEdges.clear();
            InsertEdges(Edges);
        }
    }

    // Makes the first triangle from the waiting vertices; Rest receives the ones still to insert.
    // False while all waiting vertices are collinear.
    bool StartTriangulation(std::vector<uint32_t>& Rest)
    {
        if (Waiting.empty()) {
            return false;
        }
        const uint32_t A = Waiting[0];
        size_t IB = 0, IC = 0;
        for (size_t I = 1; I < Waiting.size(); ++I) {
            hs_cleave::PollCancellation();
            const V2d& Q = Coords[Waiting[I]];
            if (IB == 0) {
                if (SamePoint(Q, Coords[A])) {
                    throw DuplicateVertexError("CDT: point " + std::to_string(Waiting[I]) + " duplicates point " +
                                               std::to_string(A) + ".");
                }
                IB = I;
            } else if (Predicates::Orient2d(Coords[A], Coords[Waiting[IB]], Q) != 0.0) {
                IC = I;
                break;
            }
        }
        if (IC == 0) {
            CheckCollinearDuplicates();
            return false;
        }
        Rest.clear();
        Rest.reserve(Waiting.size() - 3);
        for (size_t I = 1; I < Waiting.size(); ++I) {
            if (I != IB && I != IC) {
                Rest.push_back(Waiting[I]);
            }
        }
        MakeFirstTriangle(A, Waiting[IB], Waiting[IC]);
        Waiting.clear();
        return true;
    }

    void CheckCollinearDuplicates() const
    {
        std::vector<uint32_t> Sorted = Waiting;
        std::sort(Sorted.begin(), Sorted.end(), [&](uint32_t L, uint32_t R) {
            if (Coords[L].x != Coords[R].x) {
                return Coords[L].x < Coords[R].x;
            }
            if (Coords[L].y != Coords[R].y) {
                return Coords[L].y < Coords[R].y;
            }
            return L < R;
        });
        for (size_t I = 1; I < Sorted.size(); ++I) {
            if (SamePoint(Coords[Sorted[I - 1]], Coords[Sorted[I]])) {
                throw DuplicateVertexError("CDT: point " + std::to_string(Sorted[I]) + " duplicates point " +
                                           std::to_string(Sorted[I - 1]) + ".");
            }
        }
    }

    // --- Constraint insertion -------------------------------------------------------------------

    // X counts as lying on the open segment (A, B): exactly on it, or closer to it than the minimum
    // distance with its projection strictly inside.
    bool OnSegment(const V2d& A, const V2d& B, const V2d& X, double Orientation) const
    {
        if (Orientation == 0.0) {
            return StrictlyBetweenCollinear(A, B, X);
        }
        if (MinDist <= 0.0) {
            return false;
        }
        const double Dx = B.x - A.x, Dy = B.y - A.y;
        const double Length2 = Dx * Dx + Dy * Dy;
        const double Margin = MinDist * std::sqrt(Length2);
        if (!(std::fabs(Orientation) < Margin)) {
            return false;
        }
        // The projection keeps the minimum distance from both ends, so both pieces are strictly
        // shorter than the segment: splitting always ends, even among vertices closer than the
        // minimum distance to each other.
        const double Along = (X.x - A.x) * Dx + (X.y - A.y) * Dy;
        return Along > Margin && Along < Length2 - Margin;
    }

    // X off the line through A and B but within the minimum distance of the open segment: OnSegment
    // with a nonzero orientation (MinDist positive). The projection is tested first: an apex of a
    // triangle on the segment mostly projects beyond its ends (the next point along a run), and then no
    // orientation is needed. The segment's terms as OnSegment computes them, once for both apexes.
    struct SegmentTerms {
        double Dx, Dy, Length2, Margin;
    };
    SegmentTerms TermsOf(const V2d& A, const V2d& B) const
    {
        SegmentTerms T;
        T.Dx = B.x - A.x;
        T.Dy = B.y - A.y;
        T.Length2 = T.Dx * T.Dx + T.Dy * T.Dy;
        T.Margin = MinDist * std::sqrt(T.Length2);
        return T;
    }
    bool NearSegmentOffLine(const V2d& A, const V2d& B, const SegmentTerms& T, const V2d& X) const
    {
        const double Along = (X.x - A.x) * T.Dx + (X.y - A.y) * T.Dy;
        if (!(Along > T.Margin && Along < T.Length2 - T.Margin)) {
            return false;
        }
        const double Orientation = Predicates::Orient2d(A, B, X);
        return Orientation != 0.0 && std::fabs(Orientation) < T.Margin;
    }

    void PushSegment(uint32_t A, uint32_t B, uint32_t Count)
    {
        if (A != B) {
            SegmentStack.push_back({A, B, Count});
        }
    }

    // Repeat[i] for the edges given before (in this call or an earlier one), same ends in the same
    // direction; records the others as given.
    void MarkRepeats(const std::vector<Edge>& Edges)
    {
        // Mostly there is no repeat at all: then the sorted keys alone are what Given gains.
        NewKeys.clear();
        for (const Edge& E : Edges) {
            NewKeys.push_back(static_cast<uint64_t>(E.V1) << 32 | E.V2);
        }
        std::sort(NewKeys.begin(), NewKeys.end());
        bool bRepeats = std::adjacent_find(NewKeys.begin(), NewKeys.end()) != NewKeys.end();
        for (size_t K = 0; K < NewKeys.size() && !bRepeats && !Given.empty(); ++K) {
            bRepeats = std::binary_search(Given.begin(), Given.end(), NewKeys[K]);
        }
        if (!bRepeats) {
            Repeat.assign(Edges.size(), 0);
            const size_t Before = Given.size();
            Given.insert(Given.end(), NewKeys.begin(), NewKeys.end());
            std::inplace_merge(Given.begin(), Given.begin() + static_cast<std::ptrdiff_t>(Before), Given.end());
            return;
        }
        NewlyGiven.clear();
        Repeat.assign(Edges.size(), 0);
        for (uint32_t I = 0; I < Edges.size(); ++I) {
            NewlyGiven.push_back({static_cast<uint64_t>(Edges[I].V1) << 32 | Edges[I].V2, I});
        }
        std::sort(NewlyGiven.begin(), NewlyGiven.end());
        const size_t Before = Given.size();
        for (size_t K = 0; K < NewlyGiven.size(); ++K) {
            const auto [Key, I] = NewlyGiven[K];
            if ((K > 0 && NewlyGiven[K - 1].first == Key) || std::binary_search(Given.begin(), Given.begin() + static_cast<std::ptrdiff_t>(Before), Key)) {
                Repeat[I] = 1;
            } else {
                Given.push_back(Key);
            }
        }
        std::inplace_merge(Given.begin(), Given.begin() + static_cast<std::ptrdiff_t>(Before), Given.end());
    }

    void InsertEdges(const std::vector<Edge>& Edges)
    {
        for (const Edge& E : Edges) {
            if (E.V1 >= Coords.size() || E.V2 >= Coords.size()) {
                throw Error("CDT: constraint edge (" + std::to_string(E.V1) + ", " + std::to_string(E.V2) +
                            ") refers to a vertex that does not exist (" + std::to_string(Coords.size()) + " vertices).");
            }
        }
        if (!bHasTriangles) {
            // All points so far are collinear: nothing to constrain yet; kept for when there is.
            WaitingEdges.insert(WaitingEdges.end(), Edges.begin(), Edges.end());
            return;
        }
        // Guards against endless splitting in degenerate input. n segments cross in at most n(n-1)/2
        // points; the pieces of one input edge land on an existing edge, split at one of the vertices
        // (each piece strictly shorter), or at a crossing.
        const size_t E = Edges.size();
        const size_t AddedBudget = 4 * E * E + 1024;
        const size_t VerticesBefore = Coords.size();
        MarkRepeats(Edges);
        for (size_t I = 0; I < Edges.size(); ++I) {
            const Edge& Ed = Edges[I];
            if (Ed.V1 == Ed.V2 || Repeat[I] != 0) {
                continue;
            }
            SegmentStack.clear();
            PushSegment(Ed.V1, Ed.V2, 1);
            size_t Pops = 0;
            while (!SegmentStack.empty()) {
                hs_cleave::PollCancellation();
                if (++Pops > 8 * (Coords.size() + 1) + 64 || Coords.size() - VerticesBefore > AddedBudget) {
                    throw Error("CDT: constraint edges could not be resolved.");
                }
                const Segment S = SegmentStack.back();
                SegmentStack.pop_back();
                CurrentCount = S.Count;
                InsertSegment(S.A, S.B);
            }
        }
        if (bRestoreAfterEdges) {
            bRestoreAfterEdges = false;
            FlipStack.clear();
            for (uint32_t I = 0; I < Tris.size(); ++I) {
                hs_cleave::PollCancellation();
                if (!IsFree(Tris[I])) {
                    for (uint32_t K = 0; K < 3; ++K) {
                        if (I < Tris[I].Neighbours[K] && (Tris[I].Fixed & (1u << K)) == 0) {
                            FlipStack.push_back({I, K});
                        }
                    }
                }
            }
            RestoreDelaunay();
        }
    }

    void InsertSegment(uint32_t A, uint32_t B)
    {
        const V2d& PA = Coords[A];
        const V2d& PB = Coords[B];
        if (VertTri[A] == NoIndex || VertTri[B] == NoIndex) {
            throw Error("CDT: constraint edge at a vertex outside the triangulation.");
        }
        // Mostly the edge is there already.
        if (const auto [Ti, E] = FindEdge(A, B); Ti != NoIndex) {
            // A vertex of its two triangles within the minimum distance still takes the constraint
            // through it.
            if (MinDist > 0.0) {
                const uint32_t Ni = Tris[Ti].Neighbours[E];
                const SegmentTerms Terms = TermsOf(PA, PB);
                for (const uint32_t Apex : {Tris[Ti].Corners[E], Tris[Ni].Corners[EdgeToward(Ni, Ti)]}) {
                    if (Apex != Infinite) {
                        if (NearSegmentOffLine(PA, PB, Terms, Coords[Apex])) {
                            PushSegment(Apex, B, CurrentCount);
                            PushSegment(A, Apex, CurrentCount);
                            return;
                        }
                    }
                }
            }
            FixEdge(Ti, E, CurrentCount);
            return;
        }
        // Around A for a neighbour on the segment, or the triangle whose angle holds the direction
        // to B.
        uint32_t Ti = VertTri[A];
        uint32_t IA = IndexOf(Tris[Ti], A);
        const uint32_t Start = Ti;
        uint32_t PrevW = NoIndex;
        double PrevOW = 0.0;
        const size_t MaxSteps = Tris.size() + 8;
        for (size_t Step = 0; Step < MaxSteps; ++Step) {
            hs_cleave::PollCancellation();
            const Tri& X = Tris[Ti];
            const uint32_t U = X.Corners[Next(IA)];
            const uint32_t W = X.Corners[Prev(IA)];
            double OU = 0.0;
            if (U != Infinite) {
                OU = U == PrevW ? PrevOW : Predicates::Orient2d(PA, PB, Coords[U]);
                if (OnSegment(PA, PB, Coords[U], OU)) {
                    // Through the neighbour U: the edge (A, U) is the first piece.
                    FixEdge(Ti, Prev(IA), CurrentCount);
                    PushSegment(U, B, CurrentCount);
                    return;
                }
            }
            const double OW = W != Infinite ? Predicates::Orient2d(PA, PB, Coords[W]) : 0.0;
            if (U != Infinite && W != Infinite && OU < 0.0 && OW > 0.0) {
                WalkSegment(A, B, Ti, IA);
                return;
            }
            PrevW = W;
            PrevOW = OW;
            // Next triangle counter-clockwise around A, across edge (W, A).
            Ti = X.Neighbours[Next(IA)];
            IA = IndexOf(Tris[Ti], A);
            if (IA == NoIndex) {
                throw Error("CDT: inconsistent triangle adjacency.");
            }
            if (Ti == Start) {
                break;
            }
        }
        throw Error("CDT: constraint edge could not be placed.");
    }

    // Follows segment (A, B) from triangle Ti at A, collecting the triangles it crosses.
    void WalkSegment(uint32_t A, uint32_t B, uint32_t Ti, uint32_t IA)
    {
        const V2d& PA = Coords[A];
        const V2d& PB = Coords[B];
        Crossed.clear();
        CrossingEdges.clear();
        LeftChain.clear();
        RightChain.clear();
        uint32_t U = Tris[Ti].Corners[Next(IA)]; // right of A->B
        uint32_t W = Tris[Ti].Corners[Prev(IA)]; // left of A->B
        RightChain.push_back(U);
        LeftChain.push_back(W);
        Crossed.push_back(Ti);
        uint32_t Cur = Ti;
        uint32_t E = IA; // edge (U, W) of Cur
        const size_t MaxSteps = Tris.size() + 8;
        for (size_t Step = 0;; ++Step) {
            hs_cleave::PollCancellation();
            if (Step > MaxSteps) {
                throw Error("CDT: constraint edge walk did not terminate.");
            }
            if ((Tris[Cur].Fixed & (1u << E)) != 0) {
                ResolveCrossing(A, B, U, W, Cur, E);
                return;
            }
            CrossingEdges.push_back({U, W});
            const uint32_t N = Tris[Cur].Neighbours[E];
            const uint32_t J = EdgeToward(N, Cur);
            const uint32_t X = Tris[N].Corners[J];
            if (X == Infinite) {
                throw Error("CDT: constraint edge leaves the triangulation.");
            }
            Crossed.push_back(N);
            if (X == B) {
                break;
            }
            const double O = Predicates::Orient2d(PA, PB, Coords[X]);
            if (OnSegment(PA, PB, Coords[X], O)) {
                // Through a vertex: two constraints instead, each placed afresh.
                PushSegment(X, B, CurrentCount);
                PushSegment(A, X, CurrentCount);
                return;
            }
            if (O == 0.0) {
                throw Error("CDT: constraint edge runs through the triangulation inconsistently.");
            }
            // N = (X, W, U): (U, X) is opposite W, (X, W) is opposite U.
            if (O > 0.0) {
                LeftChain.push_back(X);
                W = X;
                E = Next(J);
            } else {
                RightChain.push_back(X);
                U = X;
                E = Prev(J);
            }
            Cur = N;
        }
        Retriangulate(A, B);
    }

    // Segment (A, B) properly crosses the constraint (U, W) of triangle Cur (edge E).
    //
    // The crossing becomes a vertex on both. A computed crossing within rounding distance of an existing
    // vertex takes that vertex instead: otherwise constraints through (nearly) one point would keep
    // producing new crossings a few units in the last place apart, each slightly off the others' lines.
    void ResolveCrossing(uint32_t A, uint32_t B, uint32_t U, uint32_t W, uint32_t Cur, uint32_t E)
    {
        if (Intersections == IntersectingConstraintEdges::NotAllowed) {
            throw IntersectingConstraintsError("CDT: constraint edge (" + std::to_string(A) + ", " +
                                               std::to_string(B) + ") crosses constraint edge (" +
                                               std::to_string(U) + ", " + std::to_string(W) + ").");
        }
        const V2d Q = Intersection(Coords[A], Coords[B], Coords[U], Coords[W]);
        double Magnitude = 0.0;
        for (const uint32_t V : {A, B, U, W}) {
            Magnitude = std::max({Magnitude, std::fabs(Coords[V].x), std::fabs(Coords[V].y)});
        }
        const double Tolerance = 0x1p-45 * Magnitude; // a few hundred units in the last place
        const double Tolerance2 = Tolerance * Tolerance;
        const auto Distance2 = [&](uint32_t V) {
            const double Dx = Coords[V].x - Q.x, Dy = Coords[V].y - Q.y;
            return Dx * Dx + Dy * Dy;
        };
        uint32_t Snap = NoIndex;
        double Best = Tolerance2;
        for (const uint32_t V : {A, B, U, W}) {
            const double D2 = Distance2(V);
            if (D2 <= Best) {
                Best = D2;
                Snap = V;
            }
        }
        if (Snap == U || Snap == W) {
            // The crossed constraint ends on the segment: the segment runs through that end.
            PushSegment(Snap, B, CurrentCount);
            PushSegment(A, Snap, CurrentCount);
            return;
        }
        uint32_t V = Snap != NoIndex ? Snap : NearVertex(Cur, Q, Tolerance2);
        if (V == NoIndex && SplitKeepsOrientation(Cur, E, Q)) {
            // The usual case: the crossing splits the crossed constraint in place, which stays one.
            V = AppendVertex(Q);
            LocateResult L;
            L.What = LocateResult::OnEdge;
            L.Triangle = Cur;
            L.Edge = E;
            L.bNearEdge = true;
            InsertLocated(V, L);
            PushSegment(V, B, CurrentCount);
            PushSegment(A, V, CurrentCount);
            return;
        }
        // The crossed constraint is rerouted through V (an existing vertex at the crossing, or a
        // crossing beside the two triangles of a sliver). Its old edge goes; the triangulation around
        // it is made Delaunay again once all constraints are in, when they shield the change.
        const uint32_t CrossedCount = UnfixEdge(Cur, E);
        bRestoreAfterEdges = true;
        if (V == NoIndex) {
            const LocateResult L = Locate(Q, Cur);
            if (L.What == LocateResult::AtVertex) {
                V = L.Vertex;
            } else {
                V = AppendVertex(Q);
                InsertLocated(V, L);
            }
        }
        // Both constraints now run through V; the crossed one first, so it is whole again before the
        // other continues.
        PushSegment(V, B, CurrentCount);
        PushSegment(A, V, CurrentCount);
        PushSegment(V, W, CrossedCount);
        PushSegment(U, V, CrossedCount);
    }

    // The vertex nearest to Q within the squared distance Limit2, among the vertices of triangle Ti
    // and of its neighbours; NoIndex if none.
    uint32_t NearVertex(uint32_t Ti, const V2d& Q, double Limit2) const
    {
        uint32_t Found = NoIndex;
        double Best = Limit2;
        const auto Consider = [&](uint32_t V) {
            if (V != Infinite) {
                const double Dx = Coords[V].x - Q.x, Dy = Coords[V].y - Q.y;
                const double D2 = Dx * Dx + Dy * Dy;
                if (D2 <= Best) {
                    Best = D2;
                    Found = V;
                }
            }
        };
        for (const uint32_t V : Tris[Ti].Corners) {
            Consider(V);
        }
        for (const uint32_t N : Tris[Ti].Neighbours) {
            for (const uint32_t V : Tris[N].Corners) {
                Consider(V);
            }
        }
        return Found;
    }

    // Intersection of segments (A, B) and (U, W) that cross properly; the parameter comes from accurate
    // determinants and is applied along the shorter segment, then the point is kept within both
    // segments' bounding boxes.
    static V2d Intersection(const V2d& A, const V2d& B, const V2d& U, const V2d& W)
    {
        V2d Q;
        const double LenAB = (B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y);
        const double LenUW = (W.x - U.x) * (W.x - U.x) + (W.y - U.y) * (W.y - U.y);
        if (LenUW <= LenAB) {
            const double OU = Predicates::Orient2dAccurate(A, B, U);
            const double OW = Predicates::Orient2dAccurate(A, B, W);
            const double S = OU / (OU - OW);
            Q = {U.x + S * (W.x - U.x), U.y + S * (W.y - U.y)};
        } else {
            const double OA = Predicates::Orient2dAccurate(U, W, A);
            const double OB = Predicates::Orient2dAccurate(U, W, B);
            const double S = OA / (OA - OB);
            Q = {A.x + S * (B.x - A.x), A.y + S * (B.y - A.y)};
        }
        const double LoX = std::max(std::min(A.x, B.x), std::min(U.x, W.x));
        const double HiX = std::min(std::max(A.x, B.x), std::max(U.x, W.x));
        const double LoY = std::max(std::min(A.y, B.y), std::min(U.y, W.y));
        const double HiY = std::min(std::max(A.y, B.y), std::max(U.y, W.y));
        Q.x = std::min(std::max(Q.x, LoX), HiX);
        Q.y = std::min(std::max(Q.y, LoY), HiY);
        return Q;
    }

    const BoundaryEdge& FindBoundary(uint32_t From, uint32_t To) const
    {
        const auto It = std::lower_bound(Boundary.begin(), Boundary.end(), std::make_pair(From, To),
                                         [](const BoundaryEdge& L, const std::pair<uint32_t, uint32_t>& R) {
                                             return L.From != R.first ? L.From < R.first : L.To < R.second;
                                         });
        if (It == Boundary.end() || It->From != From || It->To != To) {
            throw Error("CDT: re-triangulation of a constraint's cavity failed.");
        }
        return *It;
    }

    bool HasBoundary(uint32_t From, uint32_t To) const
    {
        return std::binary_search(Boundary.begin(), Boundary.end(), BoundaryEdge{From, To, 0, 0, 0},
                                  [](const BoundaryEdge& L, const BoundaryEdge& R) {
                                      return L.From != R.From ? L.From < R.From : L.To < R.To;
                                  });
    }

    // The outline of the crossed triangles is exactly A, the right chain, B, the left chain back: no
    // enclosed triangles, no vertex met twice.
    bool CavityIsSimple(uint32_t A, uint32_t B)
    {
        if (LeftChain.empty() || RightChain.empty() || Boundary.size() != LeftChain.size() + RightChain.size() + 2) {
            return false;
        }
        if (VertexStamp.size() < Coords.size()) {
            VertexStamp.resize(Coords.size(), 0);
        }
        if (++VertexStampValue == 0) {
            std::fill(VertexStamp.begin(), VertexStamp.end(), 0);
            VertexStampValue = 1;
        }
        for (const std::vector<uint32_t>* C : {&LeftChain, &RightChain}) {
            for (const uint32_t V : *C) {
                if (V == A || V == B || VertexStamp[V] == VertexStampValue) {
                    return false;
                }
                VertexStamp[V] = VertexStampValue;
            }
        }
        uint32_t Prev = A;
        for (const uint32_t V : RightChain) {
            if (!HasBoundary(Prev, V)) {
                return false;
            }
            Prev = V;
        }
        if (!HasBoundary(Prev, B)) {
            return false;
        }
        Prev = B;
        for (size_t I = LeftChain.size(); I-- > 0;) {
            if (!HasBoundary(Prev, LeftChain[I])) {
                return false;
            }
            Prev = LeftChain[I];
        }
        return HasBoundary(Prev, A);
    }

    // Triangle and edge index of the directed edge (U, W); NoIndex if there is none.
    std::pair<uint32_t, uint32_t> FindEdge(uint32_t U, uint32_t W) const
    {
        const uint32_t Start = VertTri[U];
        uint32_t Ti = Start;
        for (size_t Step = 0; Step <= Tris.size(); ++Step) {
            const uint32_t I = IndexOf(Tris[Ti], U);
            if (I == NoIndex) {
                break;
            }
            if (Tris[Ti].Corners[Next(I)] == W) {
                return {Ti, Prev(I)};
            }
            Ti = Tris[Ti].Neighbours[Next(I)];
            if (Ti == Start) {
                break;
            }
        }
        return {NoIndex, 0};
    }

    // Segments (Pv, Qv) and (A, B) cross at a point inside both.
    bool SegmentsCross(uint32_t Pv, uint32_t Qv, uint32_t A, uint32_t B) const
    {
        if (Pv == A || Pv == B || Qv == A || Qv == B || Pv == Infinite || Qv == Infinite) {
            return false;
        }
        const double O1 = Predicates::Orient2d(Coords[A], Coords[B], Coords[Pv]);
        const double O2 = Predicates::Orient2d(Coords[A], Coords[B], Coords[Qv]);
        if (!((O1 > 0.0 && O2 < 0.0) || (O1 < 0.0 && O2 > 0.0))) {
            return false;
        }
        const double O3 = Predicates::Orient2d(Coords[Pv], Coords[Qv], Coords[A]);
        const double O4 = Predicates::Orient2d(Coords[Pv], Coords[Qv], Coords[B]);
        return (O3 > 0.0 && O4 < 0.0) || (O3 < 0.0 && O4 > 0.0);
    }

    // Forces (A, B) in by flipping the edges it crosses (each with a convex quadrilateral; one always
    // exists), then restores the Delaunay property around the new edges.
    void InsertSegmentByFlips(uint32_t A, uint32_t B)
    {
        FlipQueue.assign(CrossingEdges.begin(), CrossingEdges.end());
        NewEdges.clear();
        size_t Head = 0;
        const size_t K = FlipQueue.size();
        const size_t MaxSteps = 4 * (K + 1) * (K + 1) + 64;
        size_t Steps = 0;
        while (Head < FlipQueue.size()) {
            hs_cleave::PollCancellation();
            if (++Steps > MaxSteps) {
                throw Error("CDT: constraint edge could not be placed by flips.");
            }
            const auto [U, W] = FlipQueue[Head++];
            if (Head > 1024 && Head * 2 > FlipQueue.size()) {
                FlipQueue.erase(FlipQueue.begin(), FlipQueue.begin() + static_cast<std::ptrdiff_t>(Head));
                Head = 0;
            }
            auto [Ti, E] = FindEdge(U, W);
            if (Ti == NoIndex) {
                throw Error("CDT: constraint edge could not be placed by flips.");
            }
            const uint32_t X = Tris[Ti].Corners[E];
            const uint32_t Ni = Tris[Ti].Neighbours[E];
            const uint32_t J = EdgeToward(Ni, Ti);
            const uint32_t Y = Tris[Ni].Corners[J];
            if (X == Infinite || Y == Infinite) {
                throw Error("CDT: constraint edge could not be placed by flips.");
            }
            const double OU = Predicates::Orient2d(Coords[X], Coords[Y], Coords[U]);
            const double OW = Predicates::Orient2d(Coords[X], Coords[Y], Coords[W]);
            if (!((OU > 0.0 && OW < 0.0) || (OU < 0.0 && OW > 0.0))) {
                FlipQueue.push_back({U, W}); // not convex yet: later
                continue;
            }
            Flip(Ti, E, Ni, J); // new diagonal (X, Y)
            if (SegmentsCross(X, Y, A, B)) {
                FlipQueue.push_back({X, Y});
            } else {
                NewEdges.push_back({X, Y});
            }
        }
        const auto [Ti, E] = FindEdge(A, B);
        if (Ti == NoIndex) {
            throw Error("CDT: constraint edge could not be placed by flips.");
        }
        FixEdge(Ti, E, CurrentCount);
        FlipStack.clear();
        for (const auto& [X, Y] : NewEdges) {
            const auto [Tn, En] = FindEdge(X, Y);
            if (Tn != NoIndex) {
                FlipStack.push_back({Tn, En});
            }
        }
        RestoreDelaunay();
        LastTri = VertTri[A];
    }

    // Replaces the crossed triangles by the Delaunay triangulations of the two pseudo-polygons on
    // either side of the new constraint (A, B), reusing their slots.
    // A vertex whose whole star the segment crosses (it lies just beside the segment with a longer
    // edge beyond it) shows in a chain as "V, Y, V": Y is then inside the cavity, not on its outline.
    // Such pinches are cut out of the chain and their vertices put back afterwards.
    void ReduceChain(std::vector<uint32_t>& C)
    {
        size_t K = 0;
        for (size_t I = 0; I < C.size(); ++I) {
            if (K >= 2 && C[K - 2] == C[I]) {
                Interior.push_back(C[K - 1]);
                --K;
            } else {
                C[K++] = C[I];
            }
        }
        C.resize(K);
    }

    // Replaces the crossed triangles by the Delaunay triangulations of the two pseudo-polygons on
    // either side of the new constraint (A, B), reusing their slots.
    void Retriangulate(uint32_t A, uint32_t B)
    {
        if (Crossed.size() != LeftChain.size() + RightChain.size()) {
            throw Error("CDT: re-triangulation of a constraint's cavity failed.");
        }
        if (Stamp.size() < Tris.size()) {
            Stamp.resize(Tris.size(), 0);
        }
        if (++StampValue == 0) {
            std::fill(Stamp.begin(), Stamp.end(), 0);
            StampValue = 1;
        }
        for (uint32_t C : Crossed) {
            Stamp[C] = StampValue;
        }
        Boundary.clear();
        Hanging.clear();
        for (uint32_t C : Crossed) {
            const Tri& X = Tris[C];
            for (uint32_t K = 0; K < 3; ++K) {
                const uint32_t N = X.Neighbours[K];
                const uint32_t From = X.Corners[Next(K)], To = X.Corners[Prev(K)];
                if (Stamp[N] != StampValue) {
                    Boundary.push_back({From, To, N, EdgeToward(N, C), static_cast<uint8_t>((X.Fixed >> K) & 1u)});
                } else if ((X.Fixed & (1u << K)) != 0 && From < To) {
                    // A constraint inside the cavity that the segment does not cross (it hangs from
                    // the outline): placed again once the cavity is re-triangulated.
                    Hanging.push_back({From, To, 0});
                }
            }
        }
        std::sort(Boundary.begin(), Boundary.end(), [](const BoundaryEdge& L, const BoundaryEdge& R) {
            return L.From != R.From ? L.From < R.From : L.To < R.To;
        });
        Interior.clear();
        ReduceChain(LeftChain);
        ReduceChain(RightChain);
        if (!CavityIsSimple(A, B)) {
            // Nearly degenerate geometry can make the crossed triangles enclose others; flips cope
            // with any shape.
            Interior.clear();
            InsertSegmentByFlips(A, B);
            return;
        }
        for (Segment& H : Hanging) {
            H.Count = TakeMultiplicity(H.A, H.B);
        }

        size_t NextSlot = 0;
        // Left side: base A->B, chain from B back to A. Right side: base B->A, chain from A to B.
        Chain.assign(LeftChain.rbegin(), LeftChain.rend());
        const uint32_t LeftRoot = TriangulatePseudoPolygon(A, B, NextSlot);
        Chain.assign(RightChain.begin(), RightChain.end());
        const uint32_t RightRoot = TriangulatePseudoPolygon(B, A, NextSlot);
        Tris[LeftRoot].Neighbours[2] = RightRoot;
        Tris[RightRoot].Neighbours[2] = LeftRoot;
        Tris[LeftRoot].Fixed |= 4u;
        Tris[RightRoot].Fixed |= 4u;
        SetMultiplicity(A, B, CurrentCount);
        LastTri = LeftRoot;
        // Slots left over are exactly those the interior vertices take again below.
        for (size_t I = NextSlot; I < Crossed.size(); ++I) {
            Tris[Crossed[I]].Corners[0] = Tris[Crossed[I]].Corners[1] = Tris[Crossed[I]].Corners[2] = NoIndex;
            FreeSlots.push_back(Crossed[I]);
        }
        for (size_t I = 0; I < Interior.size(); ++I) {
            const uint32_t Y = Interior[I];
            const LocateResult L = Locate(Coords[Y], LastTri);
            if (L.What == LocateResult::AtVertex) {
                throw Error("CDT: re-triangulation of a constraint's cavity failed.");
            }
            InsertLocated(Y, L);
        }
        for (const Segment& H : Hanging) {
            PushSegment(H.A, H.B, H.Count);
        }
    }

    struct PolygonTask {
        uint32_t S, E;       // base, the region lies left of S->E
        uint32_t Lo, Hi;     // chain vertices Chain[Lo, Hi), ordered from E to S
        uint32_t Parent;     // triangle on the other side of the base (NoIndex for the root)
        uint32_t ParentEdge; // the base's edge index in Parent
    };
    std::vector<PolygonTask> Tasks;

    // Triangulates the region left of S->E bounded by Chain; returns the triangle on the base.
    uint32_t TriangulatePseudoPolygon(uint32_t S0, uint32_t E0, size_t& NextSlot)
    {
        uint32_t Root = NoIndex;
        Tasks.clear();
        Tasks.push_back({S0, E0, 0, static_cast<uint32_t>(Chain.size()), NoIndex, 0});
        while (!Tasks.empty()) {
            hs_cleave::PollCancellation();
            const PolygonTask Task = Tasks.back();
            Tasks.pop_back();
            if (Task.Lo == Task.Hi) {
                // The base is an edge of the cavity's outline: join the parent to the triangle outside.
                Tri& Par = Tris[Task.Parent];
                const BoundaryEdge& Bd = FindBoundary(Par.Corners[Next(Task.ParentEdge)], Par.Corners[Prev(Task.ParentEdge)]);
                Par.Neighbours[Task.ParentEdge] = Bd.Outside;
                Par.Fixed = static_cast<uint8_t>((Par.Fixed & ~(1u << Task.ParentEdge)) |
                                                 (static_cast<uint32_t>(Bd.Fixed) << Task.ParentEdge));
                Tris[Bd.Outside].Neighbours[Bd.OutsideEdge] = Task.Parent;
                continue;
            }
            // The apex whose circle through the base holds no other chain vertex.
            uint32_t CI = Task.Lo;
            for (uint32_t K = Task.Lo + 1; K < Task.Hi; ++K) {
                if (Predicates::InCircle(Coords[Task.S], Coords[Task.E], Coords[Chain[CI]], Coords[Chain[K]]) > 0.0) {
                    CI = K;
                }
            }
            if (NextSlot >= Crossed.size()) {
                throw Error("CDT: re-triangulation of a constraint's cavity failed.");
            }
            const uint32_t Ti = Crossed[NextSlot++];
            Tri& X = Tris[Ti];
            X.Corners[0] = Task.S;
            X.Corners[1] = Task.E;
            X.Corners[2] = Chain[CI];
            X.Neighbours[0] = X.Neighbours[1] = X.Neighbours[2] = NoIndex;
            X.Fixed = 0;
            if (Task.Parent == NoIndex) {
                Root = Ti;
            } else {
                X.Neighbours[2] = Task.Parent;
                Tris[Task.Parent].Neighbours[Task.ParentEdge] = Ti;
            }
            Touch(Ti);
            // (C, E) side: edge (E, C) is opposite S; (S, C) side: edge (C, S) is opposite E.
            Tasks.push_back({Chain[CI], Task.E, Task.Lo, CI, Ti, 0});
            Tasks.push_back({Task.S, Chain[CI], CI + 1, Task.Hi, Ti, 1});
        }
        return Root;
    }

    // --- Erasure --------------------------------------------------------------------------------

    // Depth of each triangle: the fewest constraint crossings from outside the hull, an edge counting
    // as often as input constraints run along it. Odd depths are inside the outline, even ones outside
    // or in holes; for closed loops this is the even-odd rule, and a dangling constraint separates
    // nothing.
    void EraseOuterTrianglesAndHoles(std::vector<Triangle>& Out)
    {
        Out.clear();
        if (!bHasTriangles) {
            return;
        }
        Depth.assign(Tris.size(), -1);
        // Buckets by depth (Dial's shortest paths with small integer weights); the first BucketCount
        // are in use.
        std::vector<std::vector<uint32_t>>& Buckets = DepthBuckets;
        for (std::vector<uint32_t>& B : Buckets) {
            B.clear();
        }
        if (Buckets.empty()) {
            Buckets.resize(1);
        }
        size_t BucketCount = 1;
        const Tri* const T = Tris.data();
        int64_t* const Dp = Depth.data();
        const uint32_t Count = static_cast<uint32_t>(Tris.size());
        for (uint32_t I = 0; I < Count; ++I) {
            if (IsGhost(T[I])) {
                Dp[I] = 0;
                Buckets[0].push_back(I);
            }
        }
        // Without multiplicities every constraint edge weighs one.
        const bool bSingle = Multiplicity.empty();
        for (size_t D = 0; D < BucketCount; ++D) {
            std::vector<uint32_t>* Bucket = &Buckets[D];
            while (!Bucket->empty()) {
                hs_cleave::PollCancellation();
                const uint32_t Ti = Bucket->back();
                Bucket->pop_back();
                if (Dp[Ti] != static_cast<int64_t>(D)) {
                    continue; // reached more shallowly since
                }
                const Tri& X = T[Ti];
                for (uint32_t K = 0; K < 3; ++K) {
                    const uint32_t N = X.Neighbours[K];
                    const size_t Weight = (X.Fixed & (1u << K)) == 0 ? 0
                                          : bSingle                  ? 1
                                                                     : MultiplicityOf(X.Corners[Next(K)], X.Corners[Prev(K)]);
                    const size_t ND = D + Weight;
                    // Unreached is -1, above every depth as unsigned.
                    if (static_cast<uint64_t>(Dp[N]) <= ND) {
                        continue;
                    }
                    Dp[N] = static_cast<int64_t>(ND);
                    if (ND >= BucketCount) {
                        BucketCount = ND + 1;
                        if (Buckets.size() < BucketCount) {
                            Buckets.resize(BucketCount);
                            Bucket = &Buckets[D];
                        }
                    }
                    Buckets[ND].push_back(N);
                }
            }
        }
        for (uint32_t I = 0; I < Count; ++I) {
            if ((Dp[I] & 1) == 1 && !IsGhost(T[I]) && !IsFree(T[I])) {
                Out.push_back(Triangle{{T[I].Corners[0], T[I].Corners[1], T[I].Corners[2]}});
            }
        }
    }

    void PublishTriangles(std::vector<Triangle>& Out) const
    {
        Out.clear();
        for (const Tri& X : Tris) {
            if (!IsGhost(X) && !IsFree(X)) {
                Out.push_back(Triangle{{X.Corners[0], X.Corners[1], X.Corners[2]}});
            }
        }
    }
};

// --- Public interface ---------------------------------------------------------------------------

namespace {

// Marks the state broken unless the operation completes; the exception itself passes unchanged.
struct OperationGuard {
    bool& bBroken;
    bool bDone = false;
    explicit OperationGuard(bool& Flag) : bBroken(Flag) {}
    ~OperationGuard()
    {
        if (!bDone) {
            bBroken = true;
        }
    }
};

} // namespace

// One finished triangulation's state per thread, kept for the next: a cut's cap is triangulated many
// thousand times a run, and a new state grows some thirty vectors from nothing each time.
std::unique_ptr<Triangulation::Impl>& Triangulation::SpareState()
{
    thread_local std::unique_ptr<Impl> Spare;
    return Spare;
}

Triangulation::Triangulation(VertexInsertionOrder Order, IntersectingConstraintEdges Intersections,
                             double MinDistToConstraintEdge)
{
    std::unique_ptr<Impl>& Spare = SpareState();
    if (Spare != nullptr) {
        State = std::move(Spare);
        State->Recycle();
    } else {
        State = std::make_unique<Impl>();
    }
    // Empty, with the memory of the last results.
    Vertices.swap(State->KeptVertices);
    Triangles.swap(State->KeptTriangles);
    State->Order = Order;
    State->Intersections = Intersections;
    State->MinDist = MinDistToConstraintEdge > 0.0 ? MinDistToConstraintEdge : 0.0;
}

Triangulation::~Triangulation()
{
    // Small enough states only: a huge one would hold its memory for the thread's lifetime.
    constexpr size_t MaxSpareVertices = 1u << 16;
    std::unique_ptr<Impl>& Spare = SpareState();
    if (State != nullptr && Spare == nullptr && State->Coords.capacity() <= MaxSpareVertices &&
        Vertices.capacity() <= MaxSpareVertices && Triangles.capacity() <= 2 * MaxSpareVertices) {
        Vertices.clear();
        Triangles.clear();
        State->KeptVertices.swap(Vertices);
        State->KeptTriangles.swap(Triangles);
        Spare = std::move(State);
    }
}

static void CheckUsable(bool bBroken, bool bFinalized)
{
    if (bBroken) {
        throw Error("CDT: the triangulation was left incomplete by an earlier failure.");
    }
    if (bFinalized) {
        throw Error("CDT: the triangulation is final once the outer triangles and holes are erased.");
    }
}

void Triangulation::InsertVertices(const std::vector<V2d>& Points)
{
    CheckUsable(State->bBroken, State->bFinalized);
    OperationGuard Guard(State->bBroken);
    State->InsertVertices(Points);
    Vertices = State->Coords;
    State->PublishTriangles(Triangles);
    Guard.bDone = true;
}

void Triangulation::InsertEdges(const std::vector<Edge>& Edges)
{
    CheckUsable(State->bBroken, State->bFinalized);
    OperationGuard Guard(State->bBroken);
    State->InsertEdges(Edges);
    Vertices = State->Coords;
    State->PublishTriangles(Triangles);
    Guard.bDone = true;
}

void Triangulation::EraseOuterTrianglesAndHoles()
{
    CheckUsable(State->bBroken, State->bFinalized);
    OperationGuard Guard(State->bBroken);
    State->EraseOuterTrianglesAndHoles(Triangles);
    Vertices = State->Coords;
    State->bFinalized = true;
    Guard.bDone = true;
}

void Triangulation::TriangulateOutline(const std::vector<V2d>& Points, const std::vector<Edge>& Edges)
{
    CheckUsable(State->bBroken, State->bFinalized);
    OperationGuard Guard(State->bBroken);
    State->InsertVertices(Points);
    State->InsertEdges(Edges);
    State->EraseOuterTrianglesAndHoles(Triangles);
    Vertices = State->Coords;
    State->bFinalized = true;
    Guard.bDone = true;
}

bool ValidateTriangulation(const std::vector<V2d>& Vertices, const std::vector<Triangle>& Triangles,
                           std::string* Problem)
{
    const auto Fail = [Problem](const std::string& Why) {
        if (Problem != nullptr) {
            *Problem = Why;
        }
        return false;
    };
    std::vector<uint64_t> Directed;
    Directed.reserve(3 * Triangles.size());
    for (size_t I = 0; I < Triangles.size(); ++I) {
        const uint32_t* C = Triangles[I].Vertices;
        const std::string Name = "triangle " + std::to_string(I);
        if (C[0] >= Vertices.size() || C[1] >= Vertices.size() || C[2] >= Vertices.size()) {
            return Fail(Name + " names a vertex that does not exist");
        }
        if (C[0] == C[1] || C[1] == C[2] || C[2] == C[0]) {
            return Fail(Name + " repeats a corner");
        }
        if (Predicates::Orient2d(Vertices[C[0]], Vertices[C[1]], Vertices[C[2]]) <= 0.0) {
            return Fail(Name + " is not counter-clockwise");
        }
        for (int K = 0; K < 3; ++K) {
            Directed.push_back(static_cast<uint64_t>(C[K]) << 32 | C[(K + 1) % 3]);
        }
    }
    std::sort(Directed.begin(), Directed.end());
    if (std::adjacent_find(Directed.begin(), Directed.end()) != Directed.end()) {
        return Fail("a directed edge occurs twice");
    }
    return true;
}

} // namespace CDT
