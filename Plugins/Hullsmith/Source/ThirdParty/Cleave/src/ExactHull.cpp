/*
 * Builds the exact convex hull of a point set on an integer grid and appends it to a mesh as
 * triangles. Build snaps and sorts the points, ComputeRange halves the range recursively, and
 * Merge wraps a band of new faces round each pair of partial hulls. Output then turns the linked
 * vertices and edges into the index arrays of ExactHullComputer, and ComputeExactHull fans these
 * into triangles. Build has to come before Output, and Output uses up the Copy marks the merges
 * left on the edges. Flat point sets are built a second time in a turned frame, and a hull folded
 * by rounding gets double-precision corners instead.
 */
#include "ExactHull.h"

#include "Context.h"
#include "ExactHullComputer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace hs_cleave {

// ---------------------------------------------------------------------------------------------------------
// Storage

namespace {

void* DefaultAllocate(size_t Size) { return std::malloc(Size); }
void DefaultFree(void* Pointer) { std::free(Pointer); }

// Asks for Alignment - 1 + 8 bytes more than needed, so that there is room both to round up and to
// keep the raw address. With a raw address of 4096 and an alignment of 16, Past is 4104, the block
// handed out starts at 4112, and 4096 is stored at 4104.
void* DefaultAlignedAllocate(size_t Size, size_t Alignment)
{
    // The address obtained is kept in the 8 bytes before the block handed out.
    if (Alignment == 0 || Size > SIZE_MAX - (Alignment - 1 + 8)) {
        // An alignment of zero would divide by zero below, and a size near SIZE_MAX would wrap
        // round to a small request. Both are reported like a failed allocation.
        return nullptr;
    }
    void* Raw = GetHullAllocator().Allocate(Size + Alignment - 1 + 8);
    if (Raw == nullptr) {
        return nullptr;
    }
    const uintptr_t Past = reinterpret_cast<uintptr_t>(Raw) + 8;
    const uintptr_t Aligned = (Past + (Alignment - 1)) / Alignment * Alignment;
    void* Block = reinterpret_cast<void*>(Aligned);
    // Copied by bytes because with an alignment below 8 the slot in front of the block need not be
    // aligned for a pointer.
    std::memcpy(reinterpret_cast<void*>(Aligned - 8), &Raw, sizeof(Raw));
    return Block;
}

// Takes a block of DefaultAlignedAllocate and no other: the address handed to Free is read from
// the 8 bytes in front of it. Null is accepted, which HullRelease passes on to its callers.
void DefaultAlignedFree(void* Pointer)
{
    if (Pointer == nullptr) {
        return;
    }
    void* Raw = nullptr;
    std::memcpy(&Raw, reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(Pointer) - 8), sizeof(Raw));
    GetHullAllocator().Free(Raw);
}

const HullAllocator DefaultHullAllocator = {&DefaultAllocate, &DefaultFree, &DefaultAlignedAllocate,
                                            &DefaultAlignedFree};

constexpr size_t HullAlignment = 16;

} // namespace

const HullAllocator& GetHullAllocator() { return DefaultHullAllocator; }

void* HullAllocateOrThrow(size_t Size)
{
    // A size of zero asks for one byte, so that a null result can be read as failure alone.
    void* Block = GetHullAllocator().AlignedAllocate(Size == 0 ? 1 : Size, HullAlignment);
    if (Block == nullptr) {
        throw std::bad_alloc();
    }
    return Block;
}

// Null may be passed: a spare slot that holds nothing is released through here too.
void HullRelease(void* Pointer) { GetHullAllocator().AlignedFree(Pointer); }

// ---------------------------------------------------------------------------------------------------------
// Grid arithmetic

// Everything down to the computer is this file's own: an unnamed namespace keeps a type of the same
// name elsewhere from silently sharing its definition.
namespace {

// A snapped point in the permuted frame: x runs along the input's medium axis, y along its largest
// and z along its smallest. Index is the position of the input point it came from, and takes no
// part in comparisons.
struct GridPoint {
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t Index;
};

// 64 bits hold every product of the wrap test. Differences reach about 10216, a cross product of
// two about 2.1e8, a cross product with that about 4.3e12, and the final dot product about 1.3e17,
// well below the limit of 9.2e18. A wider grid has to be checked against this chain.
struct GridVector64 {
    int64_t x;
    int64_t y;
    int64_t z;
};


inline GridVector64 Sub(const GridPoint& A, const GridPoint& B)
{
    return {int64_t(A.x) - B.x, int64_t(A.y) - B.y, int64_t(A.z) - B.z};
}
inline GridVector64 Sub(const GridVector64& A, const GridVector64& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
inline GridVector64 Widen(const GridPoint& A) { return {A.x, A.y, A.z}; }
inline GridVector64 Cross(const GridVector64& A, const GridVector64& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
inline int64_t Dot(const GridVector64& A, const GridVector64& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
inline int64_t Dot(const GridPoint& A, const GridVector64& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
// Index is left out on purpose, so two input points that snapped to one grid point count as the
// same.
inline bool SamePoint(const GridPoint& A, const GridPoint& B) { return A.x == B.x && A.y == B.y && A.z == B.z; }

// 64 x 64 -> 128-bit unsigned product. The supported compilers (g++, clang on 64-bit targets) all have
// the 128-bit type, so there is no portable fallback to keep in step.
#if !defined(__SIZEOF_INT128__)
#error "the exact hull needs a compiler with a 128-bit integer type"
#endif
// Needed because comparing two ratios multiplies values of up to about 1.3e17 with each other,
// which no 64-bit integer can hold.
inline void Multiply64(uint64_t A, uint64_t B, uint64_t& High, uint64_t& Low)
{
    __extension__ typedef unsigned __int128 Wide;
    const Wide Product = Wide(A) * Wide(B);
    High = uint64_t(Product >> 64);
    Low = uint64_t(Product);
}

// Negates in unsigned arithmetic, where the smallest int64_t has a magnitude too; negating it as a
// signed value would overflow.
inline uint64_t Magnitude(int64_t V) { return V < 0 ? uint64_t(0) - uint64_t(V) : uint64_t(V); }


// A fraction kept as a sign and two magnitudes, compared without division or rounding. A
// denominator of zero stands for infinity with the numerator's sign, and 0/0, which is also the
// default value, for no number. A finite zero has sign 0 and a nonzero denominator.
struct ExactRatio {
    uint64_t Numerator = 0;
    uint64_t Denominator = 0;
    int32_t Sign = 0;

    ExactRatio() = default;
    ExactRatio(int64_t N, int64_t D)
    {
        Sign = N > 0 ? 1 : (N < 0 ? -1 : 0);
        Numerator = Magnitude(N);
        // The sign of the denominator moves into Sign: 3 over -2 becomes sign -1, numerator 3,
        // denominator 2. Compare relies on both magnitudes being unsigned.
        if (D < 0) {
            Sign = -Sign;
        }
        Denominator = Magnitude(D);
    }
    bool IsNaN() const { return Sign == 0 && Denominator == 0; }
    bool IsMinusInfinity() const { return Sign < 0 && Denominator == 0; }

    // Signs decide first, then the cross products of the magnitudes. For -1/2 against -1/3 these
    // are 3 and 2, giving order 1, which the shared sign turns into -1, as -1/2 is the smaller.
    // Infinities of one sign compare equal. A 0/0 would pass for zero, so callers have to keep it
    // out.
    int32_t Compare(const ExactRatio& B) const
    {
        if (Sign != B.Sign) {
            return Sign - B.Sign;
        }
        if (Sign == 0) {
            return 0;
        }
        uint64_t LeftHigh, LeftLow, RightHigh, RightLow;
        Multiply64(Numerator, B.Denominator, LeftHigh, LeftLow);
        Multiply64(Denominator, B.Numerator, RightHigh, RightLow);
        int32_t Order = 0;
        if (LeftHigh != RightHigh) {
            Order = LeftHigh < RightHigh ? -1 : 1;
        } else if (LeftLow != RightLow) {
            Order = LeftLow < RightLow ? -1 : 1;
        }
        return Order * Sign;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Builder

struct HullEdge;

// Next and Prev link the outline of the partial hull's projection onto the xy plane,
// counter-clockwise in grid coordinates; a vertex inside that outline can hold stale links. Edge
// is one of the edges leaving the vertex, null when it has none. Copy is -1 until Output numbers
// the vertex.
struct HullVertex {
    HullVertex* Next;
    HullVertex* Prev;
    HullEdge* Edge;
    GridPoint Point;
    int32_t Copy;
};

// One direction of an edge. Next and Prev run round the edges that leave the same vertex, not
// round a face, and the source is found as the target of Reverse. Copy holds the negative stamp of
// the merge that made the edge, later its index in the output, and -1 again once its face is
// listed.
struct HullEdge {
    HullEdge* Next;
    HullEdge* Prev;
    HullEdge* Reverse;
    HullVertex* Target;
    int32_t Copy;
};

// The outline's extreme vertices: XY orders by x and then y, YX by y and then x. All four are null
// for an empty hull and equal for one whose projection is a single point.
struct PartialHull {
    HullVertex* LowXY = nullptr;
    HullVertex* HighXY = nullptr;
    HullVertex* LowYX = nullptr;
    HullVertex* HighYX = nullptr;
};

// One spare pool block per thread and object kind, so that the many small hulls of a decomposition do
// not map and fault in fresh pages on every call. Blocks above the cap are given back at once.
struct SpareBlock {
    void* Block = nullptr;
    size_t Bytes = 0;
    // A thread that never kept a block releases null here, which HullRelease accepts.
    ~SpareBlock() { HullRelease(Block); }
};
// 8 << 20 is 8388608 bytes, or 8 MiB.
constexpr size_t SpareBlockCap = size_t(8) << 20;

// Objects of one kind in blocks of a fixed count; freed objects go to the front of the free list. All
// blocks are released together when the pool ends.
template <typename T>
class ObjectPool {
public:
    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    ~ObjectPool() { Release(); }

    // Sets the size of blocks obtained from now on. A count of zero is refused, as is one whose
    // size in bytes would overflow.
    void SetBlockCount(size_t Count)
    {
        if (Count == 0 || Count > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        BlockCount = Count;
    }
    // Hands out raw memory: no constructor runs and a reused object still holds its old values, so
    // the caller has to set every field it reads later.
    T* Take()
    {
        if (FreeList != nullptr) {
            T* Object = FreeList;
            FreeList = Object->Next;
            return Object;
        }
        if (Used == Available) {
            NewBlock();
        }
        return &Current[Used++];
    }
    // The free list is threaded through the object's own Next, which overwrites it. Code walking a
    // list has to read the following element before it gives one back.
    void Give(T* Object)
    {
        Object->Next = FreeList;
        FreeList = Object;
    }
    // Of the pool's blocks and the thread's present spare, the largest block within the cap is
    // kept and the others are freed. Objects are not destroyed one by one, so this suits plain
    // data types, and every pointer into the pool ends here.
    void Release()
    {
        SpareBlock& Spare = Spare_();
        for (size_t I = 0; I < Blocks.Size(); ++I) {
            const size_t Bytes = BlockBytes[I];
            if (Bytes <= SpareBlockCap && Bytes > Spare.Bytes) {
                HullRelease(Spare.Block);
                Spare.Block = Blocks[I];
                Spare.Bytes = Bytes;
            } else {
                HullRelease(Blocks[I]);
            }
        }
        Blocks.Release();
        BlockBytes.Release();
        FreeList = nullptr;
        Current = nullptr;
        Used = Available = 0;
    }

private:
    static SpareBlock& Spare_()
    {
        thread_local SpareBlock Spare;
        return Spare;
    }
    // Called when the current block is used up, so moving Current on loses nothing. A spare block
    // can be larger than asked for: its true size is recorded for the comparison in Release, while
    // the pool hands out BlockCount objects of it.
    void NewBlock()
    {
        const size_t Bytes = BlockCount * sizeof(T);
        // Both lists grow before the block is obtained. If growing them threw afterwards, the
        // block would belong to nobody and leak.
        Blocks.Reserve(Blocks.Size() + 1);
        BlockBytes.Reserve(BlockBytes.Size() + 1);
        SpareBlock& Spare = Spare_();
        size_t Got = Bytes;
        T* Block;
        if (Spare.Block != nullptr && Spare.Bytes >= Bytes) {
            Block = static_cast<T*>(Spare.Block);
            Got = Spare.Bytes;
            // The pool owns the block from here on; left in the spare slot, it could be handed to
            // a second pool of the same thread.
            Spare.Block = nullptr;
            Spare.Bytes = 0;
        } else {
            Block = static_cast<T*>(HullAllocateOrThrow(Bytes));
        }
        Blocks.PushBack(Block); // cannot throw: reserved above
        BlockBytes.PushBack(Got);
        Current = Block;
        Used = 0;
        Available = BlockCount;
    }

    HullArray<T*> Blocks;
    HullArray<size_t> BlockBytes;
    T* FreeList = nullptr;
    T* Current = nullptr;
    size_t Used = 0;
    size_t Available = 0;
    size_t BlockCount = 1;
};

// Which neighbour one edge is of another in the ring round their common vertex; None when the two
// are not next to each other.
enum class Turn { None, Clockwise, CounterClockwise };

// The band of new faces a merge wraps between two hulls: the current vertex on each side (C0, C1), where
// the wrap started, the last edge each side was left by, and the new edges not yet linked in (a list
// per side, Head to Tail).
struct MergeBand {
    // Reference, C0 and C1 span the plane of the face wrapped last. ToPrev0 and ToPrev1 lead from
    // the current vertex back along the edge the side came by and are null until that side first
    // advances. FirstNew0 and FirstNew1 mark the place in the first vertex's ring where CloseBand
    // stops dropping edges.
    HullVertex* C0 = nullptr;
    HullVertex* C1 = nullptr;
    HullVertex* First0 = nullptr;
    HullVertex* First1 = nullptr;
    GridPoint Reference = {0, 0, 0, 0};
    HullEdge* ToPrev0 = nullptr;
    HullEdge* ToPrev1 = nullptr;
    HullEdge* FirstNew0 = nullptr;
    HullEdge* FirstNew1 = nullptr;
    HullEdge* Head0 = nullptr;
    HullEdge* Tail0 = nullptr;
    HullEdge* Head1 = nullptr;
    HullEdge* Tail1 = nullptr;
};

// Owns every vertex and edge through its two pools, so the pointers between them stay valid until
// the builder ends. Removed edges are reused at once; a vertex that falls inside the hull merely
// loses its edges and is then never reached by Output.
class ExactHullBuilder {
public:
    ExactHullBuilder() = default;
    ExactHullBuilder(const ExactHullBuilder&) = delete;
    ExactHullBuilder& operator=(const ExactHullBuilder&) = delete;

    void Build(const Vec3* Points, size_t Count);
    void Output(ExactHullComputer& Out);

private:
    PartialHull ComputeRange(int32_t Start, int32_t End);
    void Merge(PartialHull& H0, PartialHull& H1);
    GridPoint StartMergeBand(HullVertex*& C0, HullVertex*& C1, bool bRingsJoined);
    void LinkLoneEdge(HullVertex* C0, HullVertex* C1);
    void AddBandEdgePair(MergeBand& Band);
    void AdvanceSide1(MergeBand& Band, HullEdge* Min1, HullEdge* E1);
    void AdvanceSide0(MergeBand& Band, HullEdge* Min0, HullEdge* E0);
    void CloseBand(MergeBand& Band);
    bool JoinProjectionRings(PartialHull& H0, PartialHull& H1, HullVertex*& C0, HullVertex*& C1);
    HullEdge* FindWrapEdge(bool bCcw, HullVertex* V, const GridVector64& S, const GridVector64& Rxs,
                           const GridVector64& Sxrxs, ExactRatio& Cot);
    void AlignCoplanarStarts(HullVertex* C0, HullVertex* C1, HullEdge*& E0, HullEdge*& E1);
    Turn EdgeTurn(const HullEdge* Prev, const HullEdge* Next, const GridVector64& S, const GridVector64& T) const;
    HullEdge* MakeEdgePair(HullVertex* From, HullVertex* To);
    void DropEdgePair(HullEdge* E);
    int32_t NumberOutputVertex(HullVertex* V, HullArray<HullVertex*>& List);

    static HullVertex* SourceOf(const HullEdge* E) { return E->Reverse->Target; }
    // Each merge lowers MergeStamp before it makes edges, so edges of the running merge carry
    // exactly MergeStamp and earlier ones a greater value. After the first merge lowers it to -4,
    // a two-point hull's edge stamped -3 is old and a band edge stamped -4 is not.
    bool IsOld(const HullEdge* E) const { return E->Copy > MergeStamp; }

    // The grid step of each input axis, with a negative sign when the frame is mirrored.
    // Multiplying a grid coordinate by it and adding Centre leads back to the input's frame.
    float Scaling[3] = {0, 0, 0};
    float Centre[3] = {0, 0, 0};
    ObjectPool<HullVertex> VertexPool;
    ObjectPool<HullEdge> EdgePool;
    HullArray<HullVertex*> SortedVertices;
    HullArray<GridPoint> GridPoints;
    int32_t MergeStamp = -3;
    int32_t Smallest = 2;
    int32_t Medium = 0;
    int32_t Largest = 1;
    HullVertex* StartVertex = nullptr;
    size_t PassLimit = 0;
};


// Half the grid's width: a snapped coordinate never leaves [-GridBound, GridBound], so every product of
// the predicates stays inside its integer type.
constexpr float GridBound = 5108.0f;
// Half over the grid bound (0.5 / 5108, as a float): an axis's full extent times this is the grid step
// that maps half the extent onto GridBound steps.
constexpr float HalfStepOverGridBound = 9.788567e-5f;

// Adds 16384 to a coordinate before packing, which moves [-5108, 5108] to [11276, 21492]: never
// negative, and within the 16 bits each field of the key has.
constexpr int32_t KeyOffset = 1 << 14;

struct SortEntry {
    uint64_t Key;
    int32_t Index;
};

// The bounds catch infinities and values that rounding pushed a little past the grid's edge, so
// the cast at the end sees nothing that would not fit.
int32_t SnapToGrid(float Q)
{
    if (Q >= GridBound) {
        return int32_t(GridBound);
    }
    if (Q <= -GridBound) {
        return -int32_t(GridBound);
    }
    // Reached by NaN because it fails both comparisons above. Converting it to an integer would be
    // undefined, so it goes to the middle of the grid.
    if (!(Q == Q)) {
        return 0;
    }
    return static_cast<int32_t>(Q); // truncation toward zero
}

// Makes B follow A in the ring of edges round one vertex. Neither edge's former neighbour is
// updated, so the caller has to close the ring on both ends.
inline void Link(HullEdge* A, HullEdge* B)
{
    A->Next = B;
    B->Prev = A;
}


// Prepares the grid, the sorted points and the pools, then runs the recursion. Count must not be
// zero, since the vertex pool refuses an empty block; Compute returns early in that case.
void ExactHullBuilder::Build(const Vec3* Points, size_t Count)
{
    // Indices and offsets of the result are 32-bit; six edges per point must stay countable.
    if (Count > size_t(std::numeric_limits<int32_t>::max() / 8)) {
        throw std::bad_alloc();
    }
    const int32_t N = static_cast<int32_t>(Count);

    float Min[3] = {1e30f, 1e30f, 1e30f};
    float Max[3] = {-1e30f, -1e30f, -1e30f};
    for (int32_t I = 0; I < N; ++I) {
        const float P[3] = {float(Points[I].x), float(Points[I].y), float(Points[I].z)};
        for (int A = 0; A < 3; ++A) {
            if (P[A] < Min[A]) {
                Min[A] = P[A];
            }
            if (P[A] > Max[A]) {
                Max[A] = P[A];
            }
        }
    }
    const float E[3] = {Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]};
    // The largest extent becomes the sort axis y and the smallest becomes z. Extents (4, 10, 2)
    // give Largest 1, Smallest 2 and Medium 0.
    Largest = (E[0] < E[1]) ? (E[1] < E[2] ? 2 : 1) : (E[0] < E[2] ? 2 : 0);
    Smallest = (E[0] < E[1]) ? (E[0] < E[2] ? 0 : 2) : (E[1] < E[2] ? 1 : 2);
    // Finite extents already give two different axes here, even three equal ones (0 and 2). The
    // check keeps the axes distinct whatever the comparisons return, because Medium is worked out
    // as the remainder: two equal picks of 2 would make it -1.
    if (Largest == Smallest) {
        Smallest = (Largest + 1) % 3;
    }
    Medium = 3 - Largest - Smallest;

    // Taking (medium, largest, smallest) as (x, y, z) can mirror space, and the faces would come
    // out inside out. Negating all three axes mirrors once more. Extents (10, 4, 2) give Medium 1
    // and Largest 0; (1 + 1) % 3 is 2, not 0, so they are flipped. Extents (4, 10, 2) are not.
    const bool bFlip = (Medium + 1) % 3 != Largest;
    float Inverse[3];
    for (int A = 0; A < 3; ++A) {
        // Every axis has a step of its own, so a thin direction uses the whole width of the grid
        // as well. An extent of 10216 gives a step of about 1.
        Scaling[A] = E[A] * HalfStepOverGridBound;
        if (bFlip) {
            Scaling[A] = -Scaling[A];
        }
        // A zero, subnormal or non-finite step makes the axis flat: its inverse would overflow or be
        // meaningless, and the grid coordinate must never come from a non-finite value.
        const float Step = std::fabs(Scaling[A]);
        Inverse[A] = (Step >= FLT_MIN && Step <= FLT_MAX) ? 1.0f / Scaling[A] : 0.0f;
        Centre[A] = (Min[A] + Max[A]) * 0.5f;
    }

    // Sorted by y, then x, then z through one packed key per point (coordinates lie in +-GridBound).
    HullArray<SortEntry> Keys;
    Keys.Reserve(Count);
    for (int32_t I = 0; I < N; ++I) {
        const float P[3] = {float(Points[I].x), float(Points[I].y), float(Points[I].z)};
        float Q[3];
        for (int A = 0; A < 3; ++A) {
            Q[A] = (P[A] - Centre[A]) * Inverse[A];
        }
        const uint64_t X = uint64_t(SnapToGrid(Q[Medium]) + KeyOffset);
        const uint64_t Y = uint64_t(SnapToGrid(Q[Largest]) + KeyOffset);
        const uint64_t Z = uint64_t(SnapToGrid(Q[Smallest]) + KeyOffset);
        // The fields do not overlap, so comparing keys as integers compares y, then x, then z. The
        // grid point (1, 2, -1) is packed from X 16385, Y 16386 and Z 16383.
        Keys.PushBack({(Y << 32) | (X << 16) | Z, I});
    }
    std::sort(Keys.Data(), Keys.Data() + Count,
              [](const SortEntry& A, const SortEntry& B) {
                  // Ties by input position: the point a shared grid point keeps is the first of them.
                  return A.Key < B.Key || (A.Key == B.Key && A.Index < B.Index);
              });
    GridPoints.Clear();
    GridPoints.Reserve(Count);
    for (size_t I = 0; I < Count; ++I) {
        const uint64_t K = Keys[I].Key;
        GridPoints.PushBack({int32_t((K >> 16) & 0xffffu) - KeyOffset, int32_t(K >> 32) - KeyOffset,
                             int32_t(K & 0xffffu) - KeyOffset, Keys[I].Index});
    }

    VertexPool.SetBlockCount(Count);
    if (Count > SIZE_MAX / 6) {
        throw std::bad_alloc();
    }
    // A convex polyhedron with V corners has at most 3V - 6 edges, each stored in two directions,
    // so 6 per point normally fit in one block. It is a first size and no limit: the pool takes
    // another block when needed.
    EdgePool.SetBlockCount(6 * Count);
    SortedVertices.Clear();
    SortedVertices.Reserve(Count);
    for (int32_t I = 0; I < N; ++I) {
        HullVertex* V = VertexPool.Take();
        V->Next = V->Prev = V;
        V->Edge = nullptr;
        V->Point = GridPoints[size_t(I)];
        V->Copy = -1;
        SortedVertices.PushBack(V);
    }
    // Stamps begin below zero and go down from there, which lets Output tell an edge without a
    // number from one that has an index.
    MergeStamp = -3;
    // Every wrap pass moves the band along at least one vertex of either hull; a band longer than all
    // the points means the structure is broken, which must not turn into a hang.
    PassLimit = 2 * Count + 16;
    const PartialHull Hull = ComputeRange(0, N);
    // An extreme vertex certainly lies on the hull, and all the others can be reached from it over
    // edges.
    StartVertex = Hull.LowXY;
}

// Returns the hull of the sorted points from Start up to but not including End. One or two points
// are built directly; longer ranges are halved and merged. Since the points are sorted by y first,
// the left half lies wholly before the right one, which JoinProjectionRings depends on.
PartialHull ExactHullBuilder::ComputeRange(int32_t Start, int32_t End)
{
    const int32_t K = End - Start;
    PartialHull Result;
    if (K == 0) {
        return Result;
    }
    HullVertex* V = SortedVertices[size_t(Start)];
    // Two points on one grid point become a single vertex. It is the first of them, which the sort
    // made the one with the lower input position.
    if (K == 1 || (K == 2 && SamePoint(V->Point, SortedVertices[size_t(Start + 1)]->Point))) {
        V->Next = V->Prev = V;
        V->Edge = nullptr;
        Result.LowXY = Result.HighXY = Result.LowYX = Result.HighYX = V;
        return Result;
    }
    if (K == 2) {
        HullVertex* W = SortedVertices[size_t(Start + 1)];
        // A vertical pair projects onto one point, so each vertex is an outline ring by itself and
        // V stands for both. W is reached through the edge alone, as JoinProjectionRings does. The
        // sort puts V below W.
        if (V->Point.x == W->Point.x && V->Point.y == W->Point.y) {
            V->Next = V->Prev = V;
            W->Next = W->Prev = W;
            Result.LowXY = Result.HighXY = Result.LowYX = Result.HighYX = V;
        } else {
            V->Next = V->Prev = W;
            W->Next = W->Prev = V;
            const int32_t Dx = V->Point.x - W->Point.x;
            const int32_t Dy = V->Point.y - W->Point.y;
            if (Dx < 0 || (Dx == 0 && Dy < 0)) {
                Result.LowXY = V;
                Result.HighXY = W;
            } else {
                Result.LowXY = W;
                Result.HighXY = V;
            }
            if (Dy < 0 || (Dy == 0 && Dx < 0)) {
                Result.LowYX = V;
                Result.HighYX = W;
            } else {
                Result.LowYX = W;
                Result.HighYX = V;
            }
        }
        HullEdge* E = MakeEdgePair(V, W);
        // Each end has just this one edge, so each direction is a ring of one.
        E->Next = E->Prev = E;
        E->Reverse->Next = E->Reverse->Prev = E->Reverse;
        V->Edge = E;
        W->Edge = E->Reverse;
        return Result;
    }
    const int32_t Split0 = Start + K / 2;
    int32_t Split1 = Split0;
    const GridPoint& Last = SortedVertices[size_t(Split0 - 1)]->Point;
    // Copies of the left half's last point are skipped, so no grid point occurs on both sides of a
    // merge. For a b c c c d the left half is a b c, Split1 moves from 3 to 5 and the right half
    // is d alone. If it reaches End, the right hull is empty and Merge leaves the left as it is.
    while (Split1 < End && SamePoint(SortedVertices[size_t(Split1)]->Point, Last)) {
        ++Split1;
    }
    PartialHull Left = ComputeRange(Start, Split0);
    PartialHull Right = ComputeRange(Split1, End);
    Merge(Left, Right);
    return Left;
}

// Both directions come back with Next and Prev null and the running merge's stamp. The caller has
// to link each into the ring of its source vertex before anything walks that ring.
HullEdge* ExactHullBuilder::MakeEdgePair(HullVertex* From, HullVertex* To)
{
    HullEdge* E = EdgePool.Take();
    HullEdge* R = EdgePool.Take();
    E->Reverse = R;
    R->Reverse = E;
    E->Target = To;
    R->Target = From;
    E->Copy = R->Copy = MergeStamp;
    E->Next = E->Prev = nullptr;
    R->Next = R->Prev = nullptr;
    return E;
}

// Takes both directions out of their rings and moves each source's Edge on to a surviving edge, or
// to null when none is left. Both directions are unlinked before either goes back to the pool,
// because Give overwrites Next and each needs the other's Target to find its source.
void ExactHullBuilder::DropEdgePair(HullEdge* E)
{
    HullEdge* Pair[2] = {E, E->Reverse};
    for (HullEdge* X : Pair) {
        HullVertex* Source = SourceOf(X);
        if (X->Next == X) {
            Source->Edge = nullptr;
        } else {
            X->Prev->Next = X->Next;
            X->Next->Prev = X->Prev;
            Source->Edge = X->Next;
        }
    }
    EdgePool.Give(Pair[0]);
    EdgePool.Give(Pair[1]);
}

// Both edges must leave the same vertex. The ring's order answers the question directly, except
// when each edge is both the next and the previous one of the other, as at a vertex with two
// edges. Then the side is found by comparing the normal of the two edges with the cross product of
// T and S.
Turn ExactHullBuilder::EdgeTurn(const HullEdge* Prev, const HullEdge* Next, const GridVector64& S,
                                const GridVector64& T) const
{
    const bool bForward = Prev->Next == Next;
    const bool bBackward = Prev->Prev == Next;
    if (bForward && bBackward) {
        const GridPoint& Source = SourceOf(Prev)->Point;
        const GridVector64 A = Sub(Prev->Target->Point, Source);
        const GridVector64 B = Sub(Next->Target->Point, Source);
        return Dot(Cross(T, S), Cross(A, B)) > 0 ? Turn::CounterClockwise : Turn::Clockwise;
    }
    if (bForward) {
        return Turn::CounterClockwise;
    }
    if (bBackward) {
        return Turn::Clockwise;
    }
    return Turn::None;
}

// Finds the old edge at V that the next face runs along. Sxrxs points from S towards the reference
// inside the last face's plane and Rxs is that plane's normal, so the ratio is the cotangent of
// the angle turned from the last face. The smallest cotangent is the widest angle, beyond which no
// other edge of V lies. Returns null, with Cot unset, when V has no usable edge.
HullEdge* ExactHullBuilder::FindWrapEdge(bool bCcw, HullVertex* V, const GridVector64& S, const GridVector64& Rxs,
                                         const GridVector64& Sxrxs, ExactRatio& Cot)
{
    HullEdge* Winner = nullptr;
    HullEdge* First = V->Edge;
    if (First == nullptr) {
        return nullptr;
    }
    HullEdge* E = First;
    do {
        // Band edges already linked at the first vertex would otherwise be candidates when the
        // wrap comes back to it.
        if (IsOld(E)) {
            const GridVector64 T = Sub(E->Target->Point, V->Point);
            const ExactRatio C(Dot(T, Sxrxs), Dot(T, Rxs));
            // 0/0 means the edge runs along S itself and spans no plane with it.
            if (!C.IsNaN()) {
                if (Winner == nullptr) {
                    Winner = E;
                    Cot = C;
                } else {
                    const int32_t Order = C.Compare(Cot);
                    // Equal cotangents mean several edges in one plane. The tie goes to the
                    // outermost in the side's direction of turn, so the result does not depend on
                    // where the ring starts.
                    if (Order < 0 || (Order == 0 && bCcw == (EdgeTurn(Winner, E, S, T) == Turn::CounterClockwise))) {
                        Winner = E;
                        Cot = C;
                    }
                }
            }
        }
        E = E->Next;
    } while (E != First);
    return Winner;
}

// Both sides met the same plane, so the next band edge has to bridge two flat faces lying in it.
// Moves E0 and E1 along the borders of these faces until their targets are the ends of the common
// tangent. On entry one of them may be null, but not both; on return null means that the side
// stays at its current vertex.
void ExactHullBuilder::AlignCoplanarStarts(HullVertex* C0, HullVertex* C1, HullEdge*& E0, HullEdge*& E1)
{
    HullEdge* const Start0 = E0;
    HullEdge* const Start1 = E1;
    GridPoint Et0 = E0 != nullptr ? E0->Target->Point : C0->Point;
    GridPoint Et1 = E1 != nullptr ? E1->Target->Point : C1->Point;
    const GridVector64 S = Sub(C1->Point, C0->Point);
    const GridVector64 Normal = Cross(Sub((E0 != nullptr ? E0 : E1)->Target->Point, C0->Point), S);
    const int64_t Dist = Dot(C0->Point, Normal);
    // Perp lies in the common plane at right angles to S. Dot products with it measure how far a
    // point is from the present bridge in the direction of the wrap.
    const GridVector64 Perp = Cross(S, Normal);

    int64_t MaxDot0 = Dot(Et0, Perp);
    // Walks the border of side 0's face while it stays in the plane, leads further along Perp and
    // does not run into an edge of this merge. A dot product with Normal below Dist means the
    // border has left the plane.
    while (E0 != nullptr) {
        HullEdge* E = E0->Reverse->Prev;
        const int64_t Along = Dot(E->Target->Point, Perp);
        if (Dot(E->Target->Point, Normal) < Dist || E->Copy == MergeStamp || Along <= MaxDot0) {
            break;
        }
        MaxDot0 = Along;
        E0 = E;
        Et0 = E->Target->Point;
    }
    int64_t MaxDot1 = Dot(Et1, Perp);
    while (E1 != nullptr) {
        HullEdge* E = E1->Reverse->Next;
        const int64_t Along = Dot(E->Target->Point, Perp);
        if (Dot(E->Target->Point, Normal) < Dist || E->Copy == MergeStamp || Along <= MaxDot1) {
            break;
        }
        MaxDot1 = Along;
        E1 = E;
        Et1 = E->Target->Point;
    }

    // The two extremes lie at different heights along Perp, so the line between them need not be a
    // tangent yet. The side that is behind steps back towards its start and the side ahead may
    // step on, each while the neighbouring point lies outside the line. With Dx zero the line is
    // parallel to S and already touches both.
    int64_t Dx = MaxDot1 - MaxDot0;
    if (Dx > 0) {
        for (;;) {
            const int64_t Dy = Dot(Sub(Et1, Et0), S);
            if (E0 != nullptr) {
                HullEdge* K0 = E0->Next->Reverse;
                if (IsOld(K0)) {
                    const GridVector64 Q = Sub(K0->Target->Point, Et0);
                    const int64_t Dx0 = Dot(Q, Perp);
                    const int64_t Dy0 = Dot(Q, S);
                    if ((Dx0 == 0 && Dy0 < 0) || (Dx0 < 0 && ExactRatio(Dy0, Dx0).Compare(ExactRatio(Dy, Dx)) >= 0)) {
                        Et0 = K0->Target->Point;
                        Dx = Dot(Sub(Et1, Et0), Perp);
                        // K0 ends where E0 begins. Stepping back over the first edge therefore
                        // ends at C0 itself, which is expressed by null.
                        E0 = E0 == Start0 ? nullptr : K0;
                        continue;
                    }
                }
            }
            if (E1 != nullptr) {
                HullEdge* K1 = E1->Reverse->Next;
                if (IsOld(K1)) {
                    const GridVector64 Q1 = Sub(K1->Target->Point, Et1);
                    if (Dot(Q1, Normal) == 0) {
                        const int64_t Dx1 = Dot(Q1, Perp);
                        const int64_t Dy1 = Dot(Q1, S);
                        const int64_t Dxn = Dot(Sub(K1->Target->Point, Et0), Perp);
                        // Requiring Dxn > 0 keeps the sign of Dx for the whole loop, so the slope
                        // Dy over Dx never gets a zero denominator and the comparison keeps its
                        // sense.
                        if (Dxn > 0 && ((Dx1 == 0 && Dy1 < 0) ||
                                        (Dx1 < 0 && ExactRatio(Dy1, Dx1).Compare(ExactRatio(Dy, Dx)) > 0))) {
                            E1 = K1;
                            Et1 = K1->Target->Point;
                            Dx = Dxn;
                            continue;
                        }
                    }
                }
            }
            break;
        }
    } else if (Dx < 0) {
        // The mirrored case: side 1 steps back towards C1 and side 0 steps on, with the
        // comparisons reversed and Dx staying negative.
        for (;;) {
            const int64_t Dy = Dot(Sub(Et1, Et0), S);
            if (E1 != nullptr) {
                HullEdge* K1 = E1->Prev->Reverse;
                if (IsOld(K1)) {
                    const GridVector64 Q = Sub(K1->Target->Point, Et1);
                    const int64_t Dx1 = Dot(Q, Perp);
                    const int64_t Dy1 = Dot(Q, S);
                    if ((Dx1 == 0 && Dy1 > 0) || (Dx1 < 0 && ExactRatio(Dy1, Dx1).Compare(ExactRatio(Dy, Dx)) <= 0)) {
                        Et1 = K1->Target->Point;
                        Dx = Dot(Sub(Et1, Et0), Perp);
                        E1 = E1 == Start1 ? nullptr : K1;
                        continue;
                    }
                }
            }
            if (E0 != nullptr) {
                HullEdge* K0 = E0->Reverse->Prev;
                if (IsOld(K0)) {
                    const GridVector64 Q0 = Sub(K0->Target->Point, Et0);
                    if (Dot(Q0, Normal) == 0) {
                        const int64_t Dx0 = Dot(Q0, Perp);
                        const int64_t Dy0 = Dot(Q0, S);
                        const int64_t Dxn = Dot(Sub(Et1, K0->Target->Point), Perp);
                        if (Dxn < 0 && ((Dx0 == 0 && Dy0 > 0) ||
                                        (Dx0 < 0 && ExactRatio(Dy0, Dx0).Compare(ExactRatio(Dy, Dx)) < 0))) {
                            E0 = K0;
                            Et0 = K0->Target->Point;
                            Dx = Dxn;
                            continue;
                        }
                    }
                }
            }
            break;
        }
    }
}

// Joins the two outlines in the xy projection by their two common tangents, widens H0's extremes
// to cover both hulls and returns the ends of the tangent on the high-x side as the start of the
// wrap. Returns false, with the rings left unjoined, when H1 projects onto the very point where H0
// ends.
bool ExactHullBuilder::JoinProjectionRings(PartialHull& H0, PartialHull& H1, HullVertex*& C0, HullVertex*& C1)
{
    {
        HullVertex* U0 = H0.HighYX;
        HullVertex* U1 = H1.LowYX;
        // Because of the sort by y and then x, the last vertex of H0 and the first of H1 are the
        // only outline corners that can share a projection.
        if (U0->Point.x == U1->Point.x && U0->Point.y == U1->Point.y) {
            if (U1->Next == U1) {
                C0 = U0;
                // All of H1 stands in one vertical column above U0. The far end of its edge is the
                // top of the column, so the wrap spans the whole column.
                C1 = U1->Edge != nullptr ? U1->Edge->Target : U1;
                return false;
            }
            HullVertex* P = U1->Prev;
            HullVertex* N = U1->Next;
            // The shared point is in H0's outline already, and a second copy would give a tangent
            // of no length. U1 leaves the ring of H1 but keeps its edges.
            P->Next = N;
            N->Prev = P;
            if (U1 == H1.LowXY) {
                // On a convex ring, the next extreme after a removed one is one of its two
                // neighbours.
                H1.LowXY = (N->Point.x < P->Point.x || (N->Point.x == P->Point.x && N->Point.y < P->Point.y)) ? N : P;
            }
            if (U1 == H1.HighXY) {
                H1.HighXY = (N->Point.x > P->Point.x || (N->Point.x == P->Point.x && N->Point.y > P->Point.y)) ? N : P;
            }
        }
    }

    HullVertex* Result0[2] = {nullptr, nullptr};
    HullVertex* Result1[2] = {nullptr, nullptr};
    // Side 0 finds the tangent at high x and side 1 the one at low x. Sign mirrors x, and Back and
    // Forth swap the direction of the ring, so one piece of code serves both.
    for (int Side = 0; Side < 2; ++Side) {
        HullVertex* U0 = Side == 0 ? H0.HighXY : H0.LowXY;
        HullVertex* U1 = Side == 0 ? H1.HighXY : H1.LowXY;
        const int64_t Sign = Side == 0 ? 1 : -1;
        auto Back = [Side](HullVertex* V) { return Side == 0 ? V->Prev : V->Next; };
        auto Forth = [Side](HullVertex* V) { return Side == 0 ? V->Next : V->Prev; };
        int64_t Dx = (int64_t(U1->Point.x) - U0->Point.x) * Sign;
        if (Dx > 0) {
            for (;;) {
                const int64_t Dy = int64_t(U1->Point.y) - U0->Point.y;
                HullVertex* W0 = Back(U0);
                if (W0 != U0) {
                    const int64_t Dx0 = (int64_t(W0->Point.x) - U0->Point.x) * Sign;
                    const int64_t Dy0 = int64_t(W0->Point.y) - U0->Point.y;
                    // Compares two slopes by cross multiplication. With U0 (0, 0), U1 (4, 4) and
                    // W0 (-1, -2), Dx and Dy are 4 and the test is -8 <= -4. W0 lies outside the
                    // line, so it replaces U0 and Dx becomes 5.
                    if (Dy0 <= 0 && (Dx0 == 0 || (Dx0 < 0 && Dy0 * Dx <= Dy * Dx0))) {
                        U0 = W0;
                        Dx = (int64_t(U1->Point.x) - U0->Point.x) * Sign;
                        continue;
                    }
                }
                HullVertex* W1 = Back(U1);
                if (W1 != U1) {
                    const int64_t Dx1 = (int64_t(W1->Point.x) - U1->Point.x) * Sign;
                    const int64_t Dy1 = int64_t(W1->Point.y) - U1->Point.y;
                    const int64_t Dxn = (int64_t(W1->Point.x) - U0->Point.x) * Sign;
                    // Strict here while U0 also moves on equality: of several points on the
                    // tangent's line the two outermost become its ends. Dxn > 0 keeps Dx from
                    // changing sign within the loop.
                    if (Dxn > 0 && Dy1 < 0 && (Dx1 == 0 || (Dx1 < 0 && Dy1 * Dx < Dy * Dx1))) {
                        U1 = W1;
                        Dx = Dxn;
                        continue;
                    }
                }
                break;
            }
        } else if (Dx < 0) {
            for (;;) {
                const int64_t Dy = int64_t(U1->Point.y) - U0->Point.y;
                HullVertex* W1 = Forth(U1);
                if (W1 != U1) {
                    const int64_t Dx1 = (int64_t(W1->Point.x) - U1->Point.x) * Sign;
                    const int64_t Dy1 = int64_t(W1->Point.y) - U1->Point.y;
                    if (Dy1 >= 0 && (Dx1 == 0 || (Dx1 < 0 && Dy1 * Dx <= Dy * Dx1))) {
                        U1 = W1;
                        Dx = (int64_t(U1->Point.x) - U0->Point.x) * Sign;
                        continue;
                    }
                }
                HullVertex* W0 = Forth(U0);
                if (W0 != U0) {
                    const int64_t Dx0 = (int64_t(W0->Point.x) - U0->Point.x) * Sign;
                    const int64_t Dy0 = int64_t(W0->Point.y) - U0->Point.y;
                    const int64_t Dxn = (int64_t(U1->Point.x) - W0->Point.x) * Sign;
                    if (Dxn < 0 && Dy0 > 0 && (Dx0 == 0 || (Dx0 < 0 && Dy0 * Dx < Dy * Dx0))) {
                        U0 = W0;
                        Dx = Dxn;
                        continue;
                    }
                }
                break;
            }
        } else {
            // With equal x the tangent is parallel to y, so U0 goes to the lowest and U1 to the
            // highest point at that x. The checks against the starting vertex end the walk on a
            // ring whose vertices all share that x.
            HullVertex* const First0 = U0;
            for (HullVertex* W = Back(U0); W != First0 && W->Point.x == U0->Point.x && W->Point.y <= U0->Point.y;
                 W = Back(U0)) {
                U0 = W;
            }
            HullVertex* const First1 = U1;
            for (HullVertex* W = Forth(U1); W != First1 && W->Point.x == U1->Point.x && W->Point.y >= U1->Point.y;
                 W = Forth(U1)) {
                U1 = W;
            }
        }
        Result0[Side] = U0;
        Result1[Side] = U1;
    }

    // Closes one ring out of the outer arcs of both. The vertices between the tangent points leave
    // the outline but can still be corners of the hull, above or below it.
    Result0[1]->Prev = Result1[1];
    Result1[1]->Next = Result0[1];
    Result0[0]->Next = Result1[0];
    Result1[0]->Prev = Result0[0];
    // On equal x the low end stays with H0, whose points have the lower y, and the high end goes
    // to H1. LowYX needs no update, because H0 comes first in the sort.
    if (H1.LowXY->Point.x < H0.LowXY->Point.x) {
        H0.LowXY = H1.LowXY;
    }
    if (H1.HighXY->Point.x >= H0.HighXY->Point.x) {
        H0.HighXY = H1.HighXY;
    }
    H0.HighYX = H1.HighYX;
    C0 = Result0[0];
    C1 = Result1[0];
    return true;
}

// Merges H1 into H0 by wrapping a plane round both hulls. Each pass turns it about the line from
// C0 to C1 until it meets the next vertex of either side, then moves that side on. The wrap ends
// when both sides are back at their first vertices. The hulls must not share a grid point, and H1
// is not to be used afterwards.
void ExactHullBuilder::Merge(PartialHull& H0, PartialHull& H1)
{
    if (H1.LowXY == nullptr) {
        return;
    }
    if (H0.LowXY == nullptr) {
        H0 = H1;
        return;
    }
    // From here on both hulls' own edges count as old, and those made below do not.
    --MergeStamp;

    MergeBand Band;
    const bool bRingsJoined = JoinProjectionRings(H0, H1, Band.C0, Band.C1);
    Band.Reference = StartMergeBand(Band.C0, Band.C1, bRingsJoined);
    Band.First0 = Band.C0;
    Band.First1 = Band.C1;
    bool bFirstPass = true;
    for (size_t Pass = 0;; ++Pass) {
        if (Pass > PassLimit) {
            throw std::logic_error("The exact hull's merge band did not close.");
        }
        const GridVector64 S = Sub(Band.C1->Point, Band.C0->Point);
        const GridVector64 R = Sub(Band.Reference, Band.C0->Point);
        const GridVector64 Rxs = Cross(R, S);
        const GridVector64 Sxrxs = Cross(S, Rxs);
        ExactRatio Cot0, Cot1;
        HullEdge* Min0 = FindWrapEdge(false, Band.C0, S, Rxs, Sxrxs, Cot0);
        HullEdge* Min1 = FindWrapEdge(true, Band.C1, S, Rxs, Sxrxs, Cot1);
        if (Min0 == nullptr && Min1 == nullptr) {
            LinkLoneEdge(Band.C0, Band.C1);
            return;
        }
        // The smaller cotangent wins, and a side without a candidate loses. Zero means that both
        // sides lie in the next face's plane.
        const int32_t Cmp = Min0 == nullptr ? 1 : (Min1 == nullptr ? -1 : Cot0.Compare(Cot1));
        const ExactRatio& Winning = Cmp >= 0 ? Cot1 : Cot0;
        // Minus infinity is a half turn: the next face continues the last one in the same plane,
        // and an edge between them would cut a flat face in two. The first pass has no real face
        // behind it, so its edge is made in either case.
        if (bFirstPass || !Winning.IsMinusInfinity()) {
            AddBandEdgePair(Band);
        }
        HullEdge* E0 = Min0;
        HullEdge* E1 = Min1;
        // Min0 and Min1 keep the place in the rings where new edges are linked in, while E0 and E1
        // can move several corners along the flat face.
        if (Cmp == 0) {
            AlignCoplanarStarts(Band.C0, Band.C1, E0, E1);
        }
        if (Cmp >= 0 && E1 != nullptr) {
            AdvanceSide1(Band, Min1, E1);
        }
        if (Cmp <= 0 && E0 != nullptr) {
            AdvanceSide0(Band, Min0, E0);
        }
        if (Band.C0 == Band.First0 && Band.C1 == Band.First1) {
            CloseBand(Band);
            return;
        }
        bFirstPass = false;
    }
}

// Where the wrap starts, from the vertices that join the two projection rings: moved past edges that
// lie in the vertical plane through them when the rings were joined. Returns the reference point the
// first wrap plane turns from.
GridPoint ExactHullBuilder::StartMergeBand(HullVertex*& C0, HullVertex*& C1, bool bRingsJoined)
{
    GridPoint Reference;
    if (!bRingsJoined) {
        Reference = C1->Point;
        // Here C0 and C1 stand above each other, so a point above them would span no plane. One
        // step along x gives a vertical plane with every point on or behind it, as the sort by y
        // and then x leaves nothing beyond.
        Reference.x += 1;
        return Reference;
    }
    const GridVector64 S = Sub(C1->Point, C0->Point);
    const GridVector64 Down = {0, 0, -1};
    // The normal of the vertical plane through both vertices, pointing outward at high x. For S
    // (0, 1, 0) it is (1, 0, 0) and T is (0, 0, -1), so the edges picked below are those that run
    // down inside that plane.
    const GridVector64 Normal = Cross(Down, S);
    const GridVector64 T = Cross(S, Normal);
    HullEdge* Start0 = nullptr;
    HullEdge* Start1 = nullptr;
    for (int Side = 0; Side < 2; ++Side) {
        HullVertex* C = Side == 0 ? C0 : C1;
        HullEdge*& Start = Side == 0 ? Start0 : Start1;
        const Turn Wanted = Side == 0 ? Turn::Clockwise : Turn::CounterClockwise;
        HullEdge* First = C->Edge;
        if (First == nullptr) {
            continue;
        }
        HullEdge* E = First;
        do {
            const GridVector64 D = Sub(E->Target->Point, C->Point);
            if (Dot(D, Normal) == 0 && Dot(D, T) > 0) {
                if (Start == nullptr || EdgeTurn(Start, E, S, Down) == Wanted) {
                    Start = E;
                }
            }
            E = E->Next;
        } while (E != First);
    }
    if (Start0 != nullptr || Start1 != nullptr) {
        AlignCoplanarStarts(C0, C1, Start0, Start1);
        if (Start0 != nullptr) {
            C0 = Start0->Target;
        }
        if (Start1 != nullptr) {
            C1 = Start1->Target;
        }
    }
    Reference = C1->Point;
    // A point above C1 makes the vertical plane through the high-x tangent the first wrap plane.
    // Both hulls lie on one side of it. S is not vertical in this case, so the plane is well
    // defined.
    Reference.z += 1;
    return Reference;
}

// Neither side has an edge to wrap to: the two hulls are single points joined by one edge.
void ExactHullBuilder::LinkLoneEdge(HullVertex* C0, HullVertex* C1)
{
    HullEdge* E = MakeEdgePair(C0, C1);
    E->Next = E->Prev = E;
    E->Reverse->Next = E->Reverse->Prev = E->Reverse;
    // Points all on one line end up here too, since edges along S are no candidates. Overwriting
    // both Edge pointers then drops the old edges, and the points between the two ends can no
    // longer be reached.
    C0->Edge = E;
    C1->Edge = E->Reverse;
}

// The band's edge between the current vertices, queued on both sides until its side advances.
void ExactHullBuilder::AddBandEdgePair(MergeBand& Band)
{
    HullEdge* E = MakeEdgePair(Band.C0, Band.C1);
    // A vertex can gather several band edges while the other side advances, so they wait in a
    // chain and are linked in at once. Round C0 the new edges follow each other backwards and
    // round C1 forwards, hence Prev here and Next below.
    if (Band.Tail0 != nullptr) {
        Band.Tail0->Prev = E;
    } else {
        Band.Head0 = E;
    }
    E->Next = Band.Tail0;
    Band.Tail0 = E;
    HullEdge* R1 = E->Reverse;
    if (Band.Tail1 != nullptr) {
        Band.Tail1->Next = R1;
    } else {
        Band.Head1 = R1;
    }
    R1->Prev = Band.Tail1;
    Band.Tail1 = R1;
}

// Side 1 wraps along E1: the edges the band now hides are dropped, the queued new edges linked in.
void ExactHullBuilder::AdvanceSide1(MergeBand& Band, HullEdge* Min1, HullEdge* E1)
{
    if (Band.ToPrev1 != nullptr) {
        for (HullEdge* E = Band.ToPrev1->Next; E != Min1;) {
            // Read before the drop, because the pool's free list reuses Next.
            HullEdge* Following = E->Next;
            DropEdgePair(E);
            E = Following;
        }
    }
    if (Band.Head1 != nullptr) {
        if (Band.ToPrev1 != nullptr) {
            Link(Band.ToPrev1, Band.Head1);
        } else {
            // On the side's first advance it is not yet known which edges at the start vertex are
            // hidden. The queue goes in just before Min1, and FirstNew1 remembers its head so that
            // CloseBand can drop the rest once the wrap returns.
            Link(Min1->Prev, Band.Head1);
            Band.FirstNew1 = Band.Head1;
        }
        Link(Band.Tail1, Min1);
        Band.Head1 = Band.Tail1 = nullptr;
    } else if (Band.ToPrev1 == nullptr) {
        Band.FirstNew1 = Min1;
    }
    // The vertex just left becomes the third point of the last face's plane for the next pass.
    Band.Reference = Band.C1->Point;
    Band.C1 = E1->Target;
    Band.ToPrev1 = E1->Reverse;
}

// Side 0 wraps along E0, as side 1 does with the edge order mirrored.
void ExactHullBuilder::AdvanceSide0(MergeBand& Band, HullEdge* Min0, HullEdge* E0)
{
    if (Band.ToPrev0 != nullptr) {
        for (HullEdge* E = Band.ToPrev0->Prev; E != Min0;) {
            HullEdge* Preceding = E->Prev;
            DropEdgePair(E);
            E = Preceding;
        }
    }
    // The queue can be empty after a pass that continued a flat face without adding an edge. The
    // ring is then already joined by the drops above.
    if (Band.Head0 != nullptr) {
        if (Band.ToPrev0 != nullptr) {
            Link(Band.Head0, Band.ToPrev0);
        } else {
            Link(Band.Head0, Min0->Next);
            Band.FirstNew0 = Band.Head0;
        }
        Link(Min0, Band.Tail0);
        Band.Head0 = Band.Tail0 = nullptr;
    } else if (Band.ToPrev0 == nullptr) {
        Band.FirstNew0 = Min0;
    }
    Band.Reference = Band.C0->Point;
    Band.C0 = E0->Target;
    Band.ToPrev0 = E0->Reverse;
}

// The wrap is back where it started: the last hidden edges go and the band is closed on both sides.
void ExactHullBuilder::CloseBand(MergeBand& Band)
{
    // This side never moved, so all edges of its vertex are the queued ones. Their chain is closed
    // into a ring, and Edge, which nothing has set to them yet, is pointed at it.
    if (Band.ToPrev0 == nullptr) {
        Link(Band.Head0, Band.Tail0);
        Band.C0->Edge = Band.Tail0;
    } else {
        for (HullEdge* E = Band.ToPrev0->Prev; E != Band.FirstNew0;) {
            HullEdge* Preceding = E->Prev;
            DropEdgePair(E);
            E = Preceding;
        }
        // Edges queued since the last advance belong between the edge the side came back by and
        // the ones linked in at the start.
        if (Band.Head0 != nullptr) {
            Link(Band.Head0, Band.ToPrev0);
            Link(Band.FirstNew0, Band.Tail0);
        }
    }
    if (Band.ToPrev1 == nullptr) {
        Link(Band.Tail1, Band.Head1);
        Band.C1->Edge = Band.Tail1;
    } else {
        for (HullEdge* E = Band.ToPrev1->Next; E != Band.FirstNew1;) {
            HullEdge* Following = E->Next;
            DropEdgePair(E);
            E = Following;
        }
        if (Band.Head1 != nullptr) {
            Link(Band.ToPrev1, Band.Head1);
            Link(Band.Tail1, Band.FirstNew1);
        }
    }
}

// Gives a vertex the next free number on first sight. The list it is added to is also the queue
// that Output works through.
int32_t ExactHullBuilder::NumberOutputVertex(HullVertex* V, HullArray<HullVertex*>& List)
{
    if (V->Copy < 0) {
        V->Copy = static_cast<int32_t>(List.Size());
        List.PushBack(V);
    }
    return V->Copy;
}

// Walks the hull from StartVertex, breadth first, and writes vertices and edges in the order it
// meets them. Vertices inside the hull are not reached and so not written. It can run once per
// Build, as the Copy marks are overwritten on the way.
void ExactHullBuilder::Output(ExactHullComputer& Out)
{
    Out.Vertices.Clear();
    Out.Edges.Clear();
    Out.Faces.Clear();
    Out.Sources.Clear();
    Out.Exact.Clear();
    if (StartVertex == nullptr) {
        return;
    }
    HullArray<HullVertex*> Numbered;
    NumberOutputVertex(StartVertex, Numbered);
    for (size_t I = 0; I < Numbered.Size(); ++I) {
        HullVertex* V = Numbered[I];
        float P[3];
        // Undoes the permutation, the step and the mirroring in one go, since Scaling carries the
        // sign. Exact below repeats the same in double precision, without rounding each corner to
        // a float.
        P[Medium] = float(V->Point.x) * Scaling[Medium] + Centre[Medium];
        P[Largest] = float(V->Point.y) * Scaling[Largest] + Centre[Largest];
        P[Smallest] = float(V->Point.z) * Scaling[Smallest] + Centre[Smallest];
        Out.Vertices.PushBack({P[0], P[1], P[2]});
        Out.Sources.PushBack(V->Point.Index);
        Vec3 Q;
        Q[Medium] = double(V->Point.x) * double(Scaling[Medium]) + double(Centre[Medium]);
        Q[Largest] = double(V->Point.y) * double(Scaling[Largest]) + double(Centre[Largest]);
        Q[Smallest] = double(V->Point.z) * double(Scaling[Smallest]) + double(Centre[Smallest]);
        Out.Exact.PushBack(Q);

        HullEdge* First = V->Edge;
        if (First == nullptr) {
            continue;
        }
        int32_t FirstIndex = -1;
        int32_t PreviousIndex = -1;
        HullEdge* E = First;
        do {
            if (E->Copy < 0) {
                const int32_t Index = static_cast<int32_t>(Out.Edges.Size());
                const int32_t Target = NumberOutputVertex(E->Target, Numbered);
                // The two directions are stored side by side, so Reverse is the offset +1 for the
                // first and -1 for the second. Links are relative to the edge's own index.
                Out.Edges.PushBack({0, 1, Target});
                Out.Edges.PushBack({0, -1, V->Copy});
                E->Copy = Index;
                E->Reverse->Copy = Index + 1;
            }
            const int32_t Index = E->Copy;
            if (PreviousIndex < 0) {
                FirstIndex = Index;
            } else {
                // Points to the edge before it, which turns the ring's direction round in the
                // output. Edges numbered 4, 6 and 8 in ring order get -2 for 6, -2 for 8 and,
                // after the loop, +4 for 4.
                Out.Edges[size_t(Index)].Next = PreviousIndex - Index;
            }
            PreviousIndex = Index;
            E = E->Next;
        } while (E != First);
        Out.Edges[size_t(FirstIndex)].Next = PreviousIndex - FirstIndex;
    }

    // Each direction of an edge borders one face. Walking round that face resets the marks to -1,
    // so the face is listed once, by the first of its edges met. A lone segment gives one face of
    // two edges, and a flat polygon gives two faces.
    for (size_t I = 0; I < Numbered.Size(); ++I) {
        HullEdge* First = Numbered[I]->Edge;
        if (First == nullptr) {
            continue;
        }
        HullEdge* E = First;
        do {
            if (E->Copy >= 0) {
                Out.Faces.PushBack(E->Copy);
                HullEdge* F = E;
                do {
                    F->Copy = -1;
                    F = F->Reverse->Prev;
                } while (F != E);
            }
            E = E->Next;
        } while (E != First);
    }
}

} // namespace

void ExactHullComputer::Compute(const Vec3* Points, size_t Count)
{
    Vertices.Clear();
    Edges.Clear();
    Faces.Clear();
    Sources.Clear();
    Exact.Clear();
    // The arrays stay empty and Build, which throws on an empty set, is not called.
    if (Count == 0) {
        return;
    }
    ExactHullBuilder Builder;
    Builder.Build(Points, Count);
    Builder.Output(*this);
}

// ---------------------------------------------------------------------------------------------------------
// Conversion into outward triangles

namespace {

// A corner this share of the hull's size above a neighbouring triangle's plane is a fold that rounding
// the corners to single precision made (a sliver face tipped over); the hull on the grid has none.
// Rounding alone leaves a few millionths at most; a tipped sliver, a ten-thousandth and far more.
constexpr double FoldTolerance = 1e-5;

// The least thickness of a hull, as a share of its size across.
constexpr double FlatThickness = 1.0 / 1048576.0;

// Fans every face of the computer from the vertex that first reached it; corners numbered from Base.
// With EdgeTriangle, each of the computer's edges gets the index in Out of the triangle along it.
void FanFaces(const ExactHullComputer& Computer, int32_t Base, std::vector<Triangle>& Out,
              std::vector<int32_t>* EdgeTriangle = nullptr)
{
    // A flat polygon is its two sides. Fanned from the same corner, the sides would share every diagonal,
    // each then an edge of four triangles, two of them the same way round; the second side's fan starts at
    // the corner after the first side's anchor, a neighbour of it, so that no diagonal is shared.
    int32_t SecondAnchor = -1;
    // A face of k corners gives k - 2 triangles. A face of two edges gives none, because C equals
    // A at once, so points on a line leave no triangles.
    for (size_t F = 0; F < Computer.Faces.Size(); ++F) {
        PollCancellation();
        int32_t Edge = Computer.Faces[F];
        // For a square 0 1 2 3 whose first side is fanned from 0 over the diagonal 0-2, the anchor
        // of the second side is 1 and its diagonal is 1-3. The step count ends the search on a
        // face that does not lead back to its start.
        if (F == 1 && Computer.Faces.Size() == 2) {
            int32_t E = Edge;
            size_t Steps = 0;
            do {
                if (Computer.SourceOf(E) == SecondAnchor) {
                    Edge = E;
                    break;
                }
                E = Computer.NextInFace(E);
            } while (E != Computer.Faces[F] && ++Steps <= Computer.Edges.Size());
        }
        const int32_t A = Computer.SourceOf(Edge);
        int32_t B = Computer.Edges[size_t(Edge)].Target;
        if (F == 0) {
            SecondAnchor = B;
        }
        int32_t G = Computer.NextInFace(Edge);
        int32_t C = Computer.Edges[size_t(G)].Target;
        const size_t Start = Out.size();
        while (C != A) {
            PollCancellation();
            // G is the edge from B to C, the outer side of this triangle. The first and the last
            // edge of the face touch the anchor and are filled in after the loop.
            if (EdgeTriangle != nullptr) {
                (*EdgeTriangle)[size_t(G)] = static_cast<int32_t>(Out.size());
            }
            Out.push_back({{Base + A, Base + B, Base + C}});
            G = Computer.NextInFace(G);
            B = C;
            C = Computer.Edges[size_t(G)].Target;
        }
        if (EdgeTriangle != nullptr && Out.size() > Start) {
            (*EdgeTriangle)[size_t(Edge)] = static_cast<int32_t>(Start);
            (*EdgeTriangle)[size_t(G)] = static_cast<int32_t>(Out.size()) - 1; // the edge back to A
        }
    }
}

// Whether the fanned hull folds anywhere: a corner of a triangle's neighbour above that triangle's plane
// by more than the tolerance's share of the hull's extent. Neighbours across every edge suffice: a closed
// surface that folds nowhere is convex. The neighbours are those across the computer's edges and, inside
// a face, the next triangle of its fan.
bool HasFold(const ExactHullComputer& Computer, const std::vector<Vec3>& Points, const std::vector<Triangle>& Triangles,
             size_t First, size_t Base, const std::vector<int32_t>& EdgeTriangle)
{
    const size_t VertexCount = Computer.Vertices.Size();
    // Fewer than four triangles cannot enclose a volume, so there is nothing to fold.
    if (Triangles.size() - First < 4 || VertexCount == 0) {
        return false;
    }
    Vec3 Lo = Points[Base];
    Vec3 Hi = Lo;
    for (size_t I = Base; I < Base + VertexCount; ++I) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            Lo[Axis] = std::min(Lo[Axis], Points[I][Axis]);
            Hi[Axis] = std::max(Hi[Axis], Points[I][Axis]);
        }
    }
    const double Limit = FoldTolerance * std::max({Hi.x - Lo.x, Hi.y - Lo.y, Hi.z - Lo.z});
    // Per triangle, its normal scaled so that a dot product with it is a height over Limit.
    std::vector<Vec3> Normals;
    Normals.reserve(Triangles.size() - First);
    for (size_t T = First; T < Triangles.size(); ++T) {
        const Vec3& A = Points[size_t(Triangles[T][0])];
        const Vec3 N = Cross(Points[size_t(Triangles[T][1])] - A, Points[size_t(Triangles[T][2])] - A);
        const double NormalLength = Length(N);
        // With the normal divided by Limit as well as its length, a height of three times the
        // limit gives a dot product of 3. A triangle without area gets a zero vector, above which
        // nothing rises.
        Normals.push_back(Limit * NormalLength > 0.0 ? N / (Limit * NormalLength) : Vec3{});
    }
    auto RisesAbove = [&](size_t T, const Vec3& Q) {
        return Dot(Q - Points[size_t(Triangles[T][0])], Normals[T - First]) > 1.0;
    };
    auto Far = [&](const Triangle& T, int32_t From, int32_t To) {
        for (int K = 0; K < 3; ++K) {
            if (T[K] != From && T[K] != To) {
                return T[K];
            }
        }
        return T[0];
    };
    for (size_t E = 0; E < Computer.Edges.Size(); ++E) {
        // The loop meets both directions of an edge, so testing the neighbour's far corner against
        // the own plane covers the pair both ways.
        const int32_t Twin = int32_t(E) + Computer.Edges[E].Reverse;
        const int32_t Own = EdgeTriangle[E];
        const int32_t Other = EdgeTriangle[size_t(Twin)];
        // Edges of a face that gave no triangle still hold -1.
        if (Own < 0 || Other < 0) {
            continue;
        }
        const int32_t From = int32_t(Base) + Computer.SourceOf(int32_t(E));
        const int32_t To = int32_t(Base) + Computer.Edges[E].Target;
        if (RisesAbove(size_t(Own), Points[size_t(Far(Triangles[size_t(Other)], From, To))])) {
            return true;
        }
    }
    // Inside a fan, triangle (A, B, C) and the next one, (A, C, D), share the diagonal A C.
    for (size_t T = First; T + 1 < Triangles.size(); ++T) {
        const Triangle& One = Triangles[T];
        const Triangle& Next = Triangles[T + 1];
        if (Next[0] == One[0] && Next[1] == One[2] &&
            (RisesAbove(T, Points[size_t(Next[2])]) || RisesAbove(T + 1, Points[size_t(One[1])]))) {
            return true;
        }
    }
    return false;
}

// Appends the computer's hull on the given corners (one per vertex) and, when asked, the same triangles
// on the input points the corners come from (SourceOf maps a computer's source to an input position).
template <class SourceFn>
void AppendHull(const ExactHullComputer& Computer, const Vec3* Corners, const WorkMesh& Mesh, WorkMesh& Hull,
                WorkMesh* SourceCorners, SourceFn SourceOf, std::vector<int32_t>* EdgeTriangle = nullptr)
{
    // Hull grows: what it held stays, and the new indices are shifted by Base. SourceCorners is
    // replaced instead and numbered from zero, with its corners in the same order as the new ones
    // in Hull.
    const size_t VertexCount = Computer.Vertices.Size();
    Hull.Points.reserve(Hull.Points.size() + VertexCount);
    const int32_t Base = static_cast<int32_t>(Hull.Points.size());
    for (size_t I = 0; I < VertexCount; ++I) {
        PollCancellation();
        Hull.Points.push_back(Corners[I]);
    }
    const size_t FirstTriangle = Hull.Triangles.size();
    FanFaces(Computer, Base, Hull.Triangles, EdgeTriangle);
    if (SourceCorners != nullptr) {
        SourceCorners->Points.clear();
        SourceCorners->Triangles.clear();
        SourceCorners->Points.reserve(VertexCount);
        for (size_t I = 0; I < VertexCount; ++I) {
            const int32_t Source = SourceOf(Computer.Sources[I]);
            // A source outside the mesh has no input point to give, so the computed corner takes
            // its place.
            SourceCorners->Points.push_back(Source >= 0 && static_cast<size_t>(Source) < Mesh.Points.size()
                                                ? Mesh.Points[static_cast<size_t>(Source)]
                                                : Corners[I]);
        }
        SourceCorners->Triangles.reserve(Hull.Triangles.size() - FirstTriangle);
        for (size_t T = FirstTriangle; T < Hull.Triangles.size(); ++T) {
            const Triangle& Tri = Hull.Triangles[T];
            SourceCorners->Triangles.push_back({{Tri[0] - Base, Tri[1] - Base, Tri[2] - Base}});
        }
    }
}

// The hull of points the grid left flat (all within about a grid step of one plane), as a closed solid
// rather than a polygon seen from both sides: built again on the points turned so that the plane's normal
// is an axis, where the grid resolves their thickness. Points thinner than FlatThickness of their size are
// spread to that thickness about their middle plane: the planes of the faces stay sound in double
// precision, and the solid leaves its points' box by less than a millionth of its size. False when no
// solid comes of it (the flat one stands).
bool AppendTurnedHull(const ExactHullComputer& Flat, const WorkMesh& Mesh, WorkMesh& Hull, WorkMesh* SourceCorners)
{
    // The polygon's normal (Newell's sum over its exact corners).
    Vec3 Normal;
    const int32_t FirstEdge = Flat.Faces[0];
    int32_t E = FirstEdge;
    size_t Steps = 0;
    do {
        const Vec3& P = Flat.Exact[size_t(Flat.SourceOf(E))];
        const Vec3& Q = Flat.Exact[size_t(Flat.Edges[size_t(E)].Target)];
        Normal.x += (P.y - Q.y) * (P.z + Q.z);
        Normal.y += (P.z - Q.z) * (P.x + Q.x);
        Normal.z += (P.x - Q.x) * (P.y + Q.y);
        E = Flat.NextInFace(E);
    } while (E != FirstEdge && ++Steps <= Flat.Edges.Size());
    const double NormalLength = Length(Normal);
    // Written as a negation so that NaN is refused along with zero: a polygon without area has no
    // direction to turn to.
    if (!(NormalLength > 0.0) || !std::isfinite(NormalLength)) {
        return false;
    }
    const Vec3 W = Normal / NormalLength;
    // Crossing W with the axis it leans on least keeps the product well away from zero. For W (0,
    // 0, 1) this is x, which gives U (0, 1, 0) and V (-1, 0, 0). U, V and W are right-handed, so
    // the triangles keep their winding when turned back.
    const int Least = (std::fabs(W.x) <= std::fabs(W.y) && std::fabs(W.x) <= std::fabs(W.z)) ? 0
                      : (std::fabs(W.y) <= std::fabs(W.z))                                  ? 1
                                                                                            : 2;
    Vec3 Axis;
    Axis[Least] = 1.0;
    const Vec3 UCross = Cross(W, Axis);
    const Vec3 U = UCross / Length(UCross);
    const Vec3 V = Cross(W, U);

    Vec3 Lo = Mesh.Points[0];
    Vec3 Hi = Lo;
    for (const Vec3& P : Mesh.Points) {
        for (int A = 0; A < 3; ++A) {
            Lo[A] = std::min(Lo[A], P[A]);
            Hi[A] = std::max(Hi[A], P[A]);
        }
    }
    Vec3 Centre = (Lo + Hi) * 0.5;
    std::vector<Vec3> Turned;
    Turned.reserve(Mesh.Points.size());
    Vec3 TLo{DBL_MAX, DBL_MAX, DBL_MAX}, THi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Vec3& P : Mesh.Points) {
        PollCancellation();
        const Vec3 D = P - Centre;
        const Vec3 T{Dot(D, U), Dot(D, V), Dot(D, W)};
        for (int A = 0; A < 3; ++A) {
            TLo[A] = std::min(TLo[A], T[A]);
            THi[A] = std::max(THi[A], T[A]);
        }
        Turned.push_back(T);
    }
    const double ZLo = TLo.z;
    const double ZHi = THi.z;
    const double Extent = std::max(THi.x - TLo.x, THi.y - TLo.y);
    // The normal coordinate about its middle, so single precision keeps the thickness.
    const double Middle = (ZLo + ZHi) * 0.5;
    Centre = Centre + W * Middle;
    if (!(Extent > 0.0) || !std::isfinite(Extent)) {
        return false;
    }
    const double MinThickness = Extent * FlatThickness;
    // Also negated for NaN's sake. At an extent of 8 the least thickness is 8 / 1048576, about
    // 7.6e-6.
    const bool bPadded = !(ZHi - ZLo >= MinThickness);
    std::vector<Vec3> Points;
    if (bPadded) {
        Points.reserve(2 * Turned.size());
        for (const Vec3& T : Turned) {
            // Each input point becomes two neighbours in the list, one below and one above the
            // middle plane. That order is what lets a source be halved to find its input point
            // again: 6 and 7 both come from 3.
            Points.push_back({T.x, T.y, -0.5 * MinThickness});
            Points.push_back({T.x, T.y, 0.5 * MinThickness});
        }
    } else {
        Points = std::move(Turned);
        for (Vec3& T : Points) {
            T.z -= Middle;
        }
    }

    ExactHullComputer Computer;
    Computer.Compute(Points.data(), Points.size());
    // Nothing has been added to Hull so far, so the caller can still go on with the flat hull.
    if (Computer.Faces.Size() < 4) {
        return false;
    }
    std::vector<Vec3> Corners;
    Corners.reserve(Computer.Exact.Size());
    for (size_t I = 0; I < Computer.Exact.Size(); ++I) {
        const Vec3& T = Computer.Exact[I];
        Corners.push_back(Centre + U * T.x + V * T.y + W * T.z);
    }
    AppendHull(Computer, Corners.data(), Mesh, Hull, SourceCorners,
               [bPadded](int32_t Source) { return bPadded ? Source / 2 : Source; });
    return true;
}

} // namespace

// Appends the hull of Mesh's points to Hull and, when asked, fills SourceCorners with the same
// triangles on the input points. Corners start out in single precision and are moved to the grid's
// exact images if the rounding left a fold.
void ComputeExactHull(const WorkMesh& Mesh, WorkMesh& Hull, WorkMesh* SourceCorners)
{
    // The computer releases its arrays on every way out, cancellation included.
    ExactHullComputer Computer;
    Computer.Compute(Mesh.Points.data(), Mesh.Points.size());
    auto Same = [](int32_t Source) { return Source; };

    // Two faces are the two sides of one flat polygon: no solid.
    if (Computer.Faces.Size() == 2 && AppendTurnedHull(Computer, Mesh, Hull, SourceCorners)) {
        return;
    }

    const size_t VertexCount = Computer.Vertices.Size();
    std::vector<Vec3> Corners;
    Corners.reserve(VertexCount);
    for (size_t I = 0; I < VertexCount; ++I) {
        const ExactHullVertex& V = Computer.Vertices[I];
        Corners.push_back({double(V.x), double(V.y), double(V.z)});
    }
    const size_t FirstPoint = Hull.Points.size();
    const size_t FirstTriangle = Hull.Triangles.size();
    // Filled with -1, which HasFold reads as an edge without a triangle.
    std::vector<int32_t> EdgeTriangle(Computer.Edges.Size(), -1);
    AppendHull(Computer, Corners.data(), Mesh, Hull, SourceCorners, Same, &EdgeTriangle);
    if (HasFold(Computer, Hull.Points, Hull.Triangles, FirstTriangle, FirstPoint, EdgeTriangle)) {
        // Rounding folded the hull: its corners as the grid's exact images instead.
        for (size_t I = 0; I < VertexCount; ++I) {
            Hull.Points[FirstPoint + I] = Computer.Exact[I];
        }
        // Corners taken from the input are unaffected by the rounding. Those that had fallen back
        // to a computed corner have to follow it to its new place.
        if (SourceCorners != nullptr) {
            for (size_t I = 0; I < VertexCount; ++I) {
                const int32_t Source = Computer.Sources[I];
                if (!(Source >= 0 && static_cast<size_t>(Source) < Mesh.Points.size())) {
                    SourceCorners->Points[I] = Computer.Exact[I];
                }
            }
        }
    }
}

} // namespace hs_cleave
