// Plane clipping with capped cuts: both halves stay closed along the cut.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hs_cleave {

// Positive and Negative must be empty on entry. False only when the cut's triangulation failed.
bool ClipByPlane(const WorkMesh& Mesh, WorkMesh& Positive, WorkMesh& Negative, const CutPlane& Plane);

// ---- Containers of the clip's working state ----------------------------------------------------------

// Open-addressing hash map from 64-bit keys, cleared in constant time (slots are live only when they carry
// the current stamp), so one instance can be reused by every clip on a thread without reallocating.
// The probed table is a power-of-two prefix of the slot storage, sized on each Clear for what the
// previous use held: after one large cut, small ones probe a small, cache-resident table instead of
// scattering over the large one. Results never depend on the table's size.
template <typename ValueT>
class FlatHashMap {
public:
    void Clear()
    {
        size_t Active = MinSlots;
        while (Active < 2 * (Count + 1)) {
            Active *= 2;
        }
        Count = 0;
        NextStamp();
        if (Active > Slots.size()) {
            Slots.assign(Active, Slot{});
            Stamp = 1;
        }
        Mask = Active - 1;
    }

    const ValueT* Find(uint64_t Key) const
    {
        if (Slots.empty()) {
            return nullptr;
        }
        for (size_t I = Hash(Key) & Mask;; I = (I + 1) & Mask) {
            const Slot& S = Slots[I];
            if (S.Stamp != Stamp) {
                return nullptr;
            }
            if (S.Key == Key) {
                return &S.Value;
            }
        }
    }
    ValueT* Find(uint64_t Key) { return const_cast<ValueT*>(static_cast<const FlatHashMap*>(this)->Find(Key)); }
    bool Contains(uint64_t Key) const { return Find(Key) != nullptr; }

    // The value stored under Key; inserts Default first when Key is absent (bInserted tells which).
    ValueT& FindOrInsert(uint64_t Key, const ValueT& Default, bool& bInserted)
    {
        if (Slots.empty() || (Count + 1) * 2 > Mask + 1) {
            Grow();
        }
        for (size_t I = Hash(Key) & Mask;; I = (I + 1) & Mask) {
            Slot& S = Slots[I];
            if (S.Stamp != Stamp) {
                S.Stamp = Stamp;
                S.Key = Key;
                S.Value = Default;
                ++Count;
                bInserted = true;
                return S.Value;
            }
            if (S.Key == Key) {
                bInserted = false;
                return S.Value;
            }
        }
    }
    void Set(uint64_t Key, const ValueT& Value)
    {
        bool bInserted = false;
        FindOrInsert(Key, Value, bInserted) = Value;
    }
    size_t Size() const { return Count; }

private:
    struct Slot {
        uint64_t Key = 0;
        uint32_t Stamp = 0;
        ValueT Value{};
    };

    static constexpr size_t MinSlots = 64;

    static size_t Hash(uint64_t Key)
    {
        Key ^= Key >> 30;
        Key *= 0xbf58476d1ce4e5b9ull;
        Key ^= Key >> 27;
        Key *= 0x94d049bb133111ebull;
        Key ^= Key >> 31;
        return static_cast<size_t>(Key);
    }

    // A stamp no slot carries: every slot is dead after it.
    void NextStamp()
    {
        if (++Stamp == 0) {
            for (Slot& S : Slots) {
                S.Stamp = 0;
            }
            Stamp = 1;
        }
    }

    // Doubles the probed table, within the storage when it is large enough.
    void Grow()
    {
        const size_t Active = Slots.empty() ? MinSlots : 2 * (Mask + 1);
        Moving.clear();
        if (!Slots.empty()) {
            for (size_t I = 0; I <= Mask; ++I) {
                if (Slots[I].Stamp == Stamp) {
                    Moving.push_back(Slots[I]);
                }
            }
        }
        if (Active > Slots.size()) {
            Slots.assign(Active, Slot{});
            Stamp = 1;
        } else {
            NextStamp();
        }
        Mask = Active - 1;
        Count = 0;
        for (const Slot& S : Moving) {
            bool bInserted = false;
            FindOrInsert(S.Key, S.Value, bInserted);
        }
    }

    std::vector<Slot> Slots;
    std::vector<Slot> Moving;
    size_t Mask = 0;
    size_t Count = 0;
    uint32_t Stamp = 1;
};

// Uniform grid over points for "every coordinate differs by less than the tolerance" queries. The cells are
// four tolerances wide, so a query looks at one or two cells per axis. Indices are inserted in increasing
// order and each cell keeps them in that order, so the lowest matching index is found as a linear scan
// from the start of the list would find it. Points with a non-finite coordinate never match anything and
// are not stored.
class PointGrid {
public:
    void Reset(double Tolerance);
    void Insert(const Vec3& P, int32_t Index);

    // Calls Visit(Index) for every stored index in the cells that can hold a point within the tolerance of P
    // (a superset of the matches; the caller tests each). Visit returns true to stop the walk of that cell.
    template <typename VisitorT>
    void ForEachCandidate(const Vec3& P, VisitorT&& Visit) const
    {
        int64_t Lo[3], Hi[3];
        if (Cells.Size() == 0 || !CellRange(P, Lo, Hi)) {
            return;
        }
        for (int64_t X = Lo[0]; X <= Hi[0]; ++X) {
            for (int64_t Y = Lo[1]; Y <= Hi[1]; ++Y) {
                for (int64_t Z = Lo[2]; Z <= Hi[2]; ++Z) {
                    const CellList* Cell = Cells.Find(CellKey(X, Y, Z));
                    if (Cell == nullptr) {
                        continue;
                    }
                    for (int32_t I = Cell->Head; I >= 0; I = Next[static_cast<size_t>(I)]) {
                        if (Visit(I)) {
                            break;
                        }
                    }
                }
            }
        }
    }

private:
    struct CellList {
        int32_t Head = -1;
        int32_t Tail = -1;
    };

    static constexpr int64_t CellLimit = (int64_t(1) << 20) - 1;
    static uint64_t CellKey(int64_t X, int64_t Y, int64_t Z)
    {
        return (static_cast<uint64_t>(X + CellLimit) << 42) | (static_cast<uint64_t>(Y + CellLimit) << 21) |
               static_cast<uint64_t>(Z + CellLimit);
    }
    bool CellOf(const Vec3& P, int64_t Cell[3]) const;
    bool CellRange(const Vec3& P, int64_t Lo[3], int64_t Hi[3]) const;

    double InverseCell = 1.0;
    FlatHashMap<CellList> Cells;
    std::vector<int32_t> Next;
};

// The cut's border points, with the grid that finds the first point within the merge distance.
class CutPointList {
public:
    std::vector<Vec3> Points;

    void Clear();
    // Lowest index whose point differs from P by less than the merge distance on every axis, or -1.
    int32_t FindNear(const Vec3& P) const;
    void Append(const Vec3& P);

private:
    PointGrid Grid;
};

// Mesh vertex index to border index, for the mesh vertices recorded as lying on the plane.
class VertexCutMap {
public:
    void Reset(size_t VertexCount) { Map.assign(VertexCount, -1); }
    // The border index of V, or -1.
    int32_t Find(int32_t V) const { return Map[static_cast<size_t>(V)]; }
    void Set(int32_t V, int32_t Border) { Map[static_cast<size_t>(V)] = Border; }

private:
    std::vector<int32_t> Map;
};

// Mesh edge to border index. An edge is always entered under both orders at once, so one entry under the
// unordered pair stands for both.
class EdgeCutMap {
public:
    void Clear() { Map.Clear(); }
    // The border index of the edge (A, B) or (B, A), or -1.
    int32_t Find(int32_t A, int32_t B) const
    {
        const int32_t* Value = Map.Find(Key(A, B));
        return Value != nullptr ? *Value : -1;
    }
    // Enters the edge under both orders.
    void Set(int32_t A, int32_t B, int32_t Border) { Map.Set(Key(A, B), Border); }

private:
    static uint64_t Key(int32_t A, int32_t B)
    {
        const uint32_t Lo = static_cast<uint32_t>(A < B ? A : B);
        const uint32_t Hi = static_cast<uint32_t>(A < B ? B : A);
        return (static_cast<uint64_t>(Lo) << 32) | Hi;
    }
    FlatHashMap<int32_t> Map;
};

// A directed edge of the cut's outline, as two 1-based border indices.
struct BorderEdge {
    int32_t First = 0;
    int32_t Second = 0;
};
inline bool operator==(const BorderEdge& A, const BorderEdge& B) { return A.First == B.First && A.Second == B.Second; }

// ---- Steps of the clip ---------------------------------------------------------------------------------

// Side given to a triangle lying in the plane: -1 when a component of its unit normal has the sign of the
// plane normal's component on that axis, +1 otherwise (also for a triangle without area).
int CutSide(const Vec3& P0, const Vec3& P1, const Vec3& P2, const CutPlane& Plane);

// Q is where the line through P0 and P1 meets the plane (written in every case); true when Q lies within the
// segment's box widened by Eps on every axis. A segment parallel to the plane gives false.
bool IntersectSegmentWithPlane(const CutPlane& Plane, const Vec3& P0, const Vec3& P1, Vec3& Q, double Eps);

// Records mesh vertex V as the border point Point (merged with the first border point within the merge
// distance) unless V is recorded already. Returns V's border index.
int32_t AddVertexCutPoint(VertexCutMap& Map, CutPointList& List, const Vec3& Point, int32_t V, int32_t& Next);

// Records the cut point of mesh edge (A, B) unless the edge has one already (the first stays). Returns the
// edge's border index.
int32_t AddEdgeCutPoint(EdgeCutMap& Map, CutPointList& List, const Vec3& Point, int32_t A, int32_t B, int32_t& Next);

// The 2D frame of the cut, from three well-spread border points. False when the border has no three points
// that span a plane (all within 0.01 of the first, or on one line).
bool CutPlaneFrame(const std::vector<Vec3>& List, Vec3& Origin, Vec3& AxisX, Vec3& AxisY, Vec3& AxisZ,
                   const CutPlane& Plane);

// Triangulates the outline in the cut's frame. Out receives the kept triangles (1-based border indices,
// counter-clockwise in the frame); vertices the triangulation added are appended to List. Returns 0
// (triangulated), 1 (no plane frame) or 2 (the triangulation failed).
int TriangulateCutPolygon(std::vector<Vec3>& List, const std::vector<BorderEdge>& Edges, std::vector<Triangle>& Out,
                          const CutPlane& Plane);

// Keeps the triangles of the triangulation that lie inside the outline by flooding from the border edges.
// Triangles touching a corner of a mesh face lying in the plane are no seeds at first; those of them that
// lie outside every such face seed a second flood when the first did not reach them.
// BorderMap (1-based border index to 1-based position in FinalBorder, 0 for none), FinalBorder (the N0 cut
// points in order, then the added vertices a kept triangle uses) and CapTriangles (1-based border indices)
// are replaced.
void CapCutPolygon(const std::vector<Vec3>& List, const std::vector<Vec3>& Coplanar,
                   const std::vector<BorderEdge>& Edges, const std::vector<Triangle>& CutTriangles, int32_t N0,
                   std::vector<int32_t>& BorderMap, std::vector<Vec3>& FinalBorder,
                   std::vector<Triangle>& CapTriangles);

} // namespace hs_cleave
