#include "Clip.h"

#include "Cdt.h"
#include "Concavity.h"
#include "Context.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace hs_cleave {

namespace {

// A vertex this close to the plane (by a x + b y + c z + d) lies on it.
constexpr double OnPlaneTolerance = 1e-6;
// Slack of the segment test of the cut points.
constexpr double SegmentTolerance = 1e-6;
// Cut points closer than this on every axis are one border point. Taken as the 64-bit value 1e-4: the
// merge is stated as a plain per-axis distance, unlike the single-precision 1e-5 of SamePoint used by the
// vertex choice and the cap.
constexpr double MergeTolerance = 1e-4;
// SamePoint's single-precision tolerance of the vertex choice and of the cap's coplanar test.
constexpr float SameTolerance = 1e-5f;

inline double PlaneValue(const CutPlane& Plane, const Vec3& P)
{
    return Plane.a * P.x + Plane.b * P.y + Plane.c * P.z + Plane.d;
}

inline int PointSide(double Value)
{
    return Value > OnPlaneTolerance ? 1 : (Value < -OnPlaneTolerance ? -1 : 0);
}

// Triangle corner for the halves' lists before renumbering: mesh vertex k as k, border point j as -(j + 1).
inline int32_t BorderRef(int32_t J) { return -(J + 1); }

// The counter poll of PollCancellation with the thread's context looked up once per loop instead of
// once per step (a loop never changes the context); asks the caller at the same counts.
class CancellationPoller {
public:
    CancellationPoller() : Context(ActiveCallbackContext) {}
    void operator()() const
    {
        if (Context == nullptr) {
            return;
        }
        const uint32_t Next = static_cast<uint32_t>(Context->PollCounter) + 1u;
        Context->PollCounter = static_cast<int32_t>(Next);
        if ((Next & 127u) == 0u) {
            AskCancel(*Context);
        }
    }

private:
    CallbackContext* Context;
};

constexpr uint8_t PositiveFlag = 1;
constexpr uint8_t NegativeFlag = 2;

// Adjacency record of the cap: the triangle that first showed a directed edge, and the one with its reverse.
struct EdgeTriangles {
    int32_t First = -1;
    int32_t Second = -1;
};

// Working state of the clips on one thread, kept between calls so the buffers are reused. Every call
// resets what it uses first, so a call cut short by an exception leaves nothing behind that matters.
struct ClipScratch {
    VertexCutMap VertexCuts;
    EdgeCutMap EdgeCuts;
    CutPointList Border;
    std::vector<BorderEdge> BorderEdges;
    std::vector<Vec3> Coplanar;
    std::vector<uint8_t> Flags;
    // Side of each mesh vertex (1, 0 or -1).
    std::vector<int8_t> Sides;
    std::vector<Triangle> PositiveList;
    std::vector<Triangle> NegativeList;
    std::vector<int32_t> PositiveIndex;
    std::vector<int32_t> NegativeIndex;
    std::vector<Triangle> CutTriangles;
    std::vector<int32_t> BorderMap;
    std::vector<Vec3> FinalBorder;
    std::vector<Triangle> CapTriangles;
};

struct TriangulateScratch {
    std::vector<CDT::V2d> Projected;
    std::vector<CDT::Edge> Edges;
};

// A directed edge of a cap triangle in its first point's row: its end point, and its place in triangle
// order (3 T + k).
struct AdjacencyEntry {
    int32_t To = 0;
    int32_t Order = 0;
};
inline bool operator<(const AdjacencyEntry& A, const AdjacencyEntry& B)
{
    return A.To != B.To ? A.To < B.To : A.Order < B.Order;
}

// Rows longer than this are sorted and searched by halving; shorter ones are scanned.
constexpr int32_t ShortRow = 16;

// A seed of the flood that was held back because it touches a face lying in the plane.
struct HeldSeed {
    int32_t Triangle = -1;
    BorderEdge Edge;
};

struct CapScratch {
    std::vector<uint8_t> CoplanarSet;
    // (border index, coplanar point index) for every coincidence, sorted, with per-border-point starts.
    std::vector<std::pair<int32_t, int32_t>> Incidence;
    std::vector<int32_t> IncidenceStart;
    std::vector<HeldSeed> Held;
    PointGrid BorderGrid;
    // The outline's directed edges by their first point (1-based rows), for edges between points of the
    // list; an edge with an end outside it never meets a triangle's edge.
    std::vector<int32_t> BorderStart;
    std::vector<int32_t> BorderTo;
    // The triangles' directed edges by their first point. A directed edge's record is kept at its first
    // entry in the row (in triangle order); long rows are sorted by end point, ties in triangle order.
    std::vector<int32_t> AdjacencyStart;
    std::vector<AdjacencyEntry> AdjacencyEntries;
    std::vector<EdgeTriangles> AdjacencyRecords;
    std::vector<uint8_t> AdjacencyPresent;
    std::vector<int32_t> Cursor;
    std::vector<uint8_t> Visited;
    std::vector<uint8_t> Used;
    std::vector<BorderEdge> Queue;
};

ClipScratch& ThreadClipScratch()
{
    thread_local ClipScratch Scratch;
    return Scratch;
}

TriangulateScratch& ThreadTriangulateScratch()
{
    thread_local TriangulateScratch Scratch;
    return Scratch;
}

CapScratch& ThreadCapScratch()
{
    thread_local CapScratch Scratch;
    return Scratch;
}

// Selects rather than branches (the same values: a NaN or an equal value leaves the bound as it is).
inline void GrowAxis(double V, double& Min, double& Max)
{
    Min = V < Min ? V : Min;
    Max = V > Max ? V : Max;
}

inline void GrowBox(Box6& Box, const Vec3& P)
{
    GrowAxis(P.x, Box.v[0], Box.v[1]);
    GrowAxis(P.y, Box.v[2], Box.v[3]);
    GrowAxis(P.z, Box.v[4], Box.v[5]);
}

// True when the cap triangle T (1-based border indices) lies in a face of the mesh lying in the plane: seen
// from one of its corners that coincides with a corner of such a face, its centroid lies within the
// face's angle there (boundaries included). A triangle of the triangulation never crosses the outline of
// such a face (its edges are border edges), so one corner decides.
bool InsideCoplanarFace(const Triangle& T, const std::vector<Vec3>& List, const std::vector<Vec3>& Coplanar,
                        const std::vector<std::pair<int32_t, int32_t>>& Incidence,
                        const std::vector<int32_t>& IncidenceStart)
{
    const Vec3& A = List[static_cast<size_t>(T[0] - 1)];
    const Vec3& B = List[static_cast<size_t>(T[1] - 1)];
    const Vec3& C = List[static_cast<size_t>(T[2] - 1)];
    const Vec3 Centroid = (A + B + C) / 3.0;
    for (int K = 0; K < 3; ++K) {
        const size_t J = static_cast<size_t>(T[K] - 1);
        for (int32_t I = IncidenceStart[J]; I < IncidenceStart[J + 1]; ++I) {
            const int32_t Point = Incidence[static_cast<size_t>(I)].second;
            const int32_t First = Point - Point % 3;
            if (static_cast<size_t>(First) + 2 >= Coplanar.size()) {
                continue; // not a whole face
            }
            const Vec3& Corner = Coplanar[static_cast<size_t>(Point)];
            const Vec3& Next = Coplanar[static_cast<size_t>(First + (Point - First + 1) % 3)];
            const Vec3& Prev = Coplanar[static_cast<size_t>(First + (Point - First + 2) % 3)];
            const Vec3 ToNext = Next - Corner, ToPrev = Prev - Corner, ToCentroid = Centroid - Corner;
            const Vec3 Normal = Cross(ToNext, ToPrev);
            if (!(Dot(Normal, Normal) > 0.0)) {
                continue;
            }
            if (Dot(Normal, Cross(ToNext, ToCentroid)) >= 0.0 && Dot(Normal, Cross(ToCentroid, ToPrev)) >= 0.0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// ---- PointGrid and CutPointList -------------------------------------------------------------------------

void PointGrid::Reset(double Tolerance)
{
    InverseCell = 1.0 / (4.0 * Tolerance);
    Cells.Clear();
    Next.clear();
}

bool PointGrid::CellOf(const Vec3& P, int64_t Cell[3]) const
{
    for (int Axis = 0; Axis < 3; ++Axis) {
        const double T = P[Axis] * InverseCell;
        if (!std::isfinite(T)) {
            return false;
        }
        const double F = std::floor(T);
        // Far cells collapse onto the outermost ones; clamping keeps neighbouring points in neighbouring
        // cells, so queries stay exact (only slower out there).
        Cell[Axis] = F >= static_cast<double>(CellLimit) ? CellLimit
                     : F <= -static_cast<double>(CellLimit) ? -CellLimit
                                                              : static_cast<int64_t>(F);
    }
    return true;
}

bool PointGrid::CellRange(const Vec3& P, int64_t Lo[3], int64_t Hi[3]) const
{
    for (int Axis = 0; Axis < 3; ++Axis) {
        const double T = P[Axis] * InverseCell;
        if (!std::isfinite(T)) {
            return false;
        }
        const double F = std::floor(T);
        if (F >= static_cast<double>(CellLimit) || F <= -static_cast<double>(CellLimit)) {
            const int64_t C = F > 0.0 ? CellLimit : -CellLimit;
            Lo[Axis] = C > -CellLimit ? C - 1 : C;
            Hi[Axis] = C < CellLimit ? C + 1 : C;
            continue;
        }
        // A point within the tolerance lies less than a quarter cell away (plus rounding), so only a
        // neighbouring cell on the near side can hold one.
        const int64_t C = static_cast<int64_t>(F);
        const double Frac = T - F;
        Lo[Axis] = (Frac < 0.25 + 1e-6 && C > -CellLimit) ? C - 1 : C;
        Hi[Axis] = (Frac > 0.75 - 1e-6 && C < CellLimit) ? C + 1 : C;
    }
    return true;
}

void PointGrid::Insert(const Vec3& P, int32_t Index)
{
    if (Next.size() <= static_cast<size_t>(Index)) {
        Next.resize(static_cast<size_t>(Index) + 1, -1);
    }
    int64_t Cell[3];
    if (!CellOf(P, Cell)) {
        return;
    }
    Next[static_cast<size_t>(Index)] = -1;
    bool bInserted = false;
    CellList& List = Cells.FindOrInsert(CellKey(Cell[0], Cell[1], Cell[2]), CellList{}, bInserted);
    if (bInserted) {
        List.Head = Index;
    } else {
        Next[static_cast<size_t>(List.Tail)] = Index;
    }
    List.Tail = Index;
}

void CutPointList::Clear()
{
    Points.clear();
    Grid.Reset(MergeTolerance);
}

int32_t CutPointList::FindNear(const Vec3& P) const
{
    int32_t Best = -1;
    Grid.ForEachCandidate(P, [&](int32_t I) {
        if (Best >= 0 && I >= Best) {
            return true;
        }
        const Vec3& Q = Points[static_cast<size_t>(I)];
        if (std::fabs(Q.x - P.x) < MergeTolerance && std::fabs(Q.y - P.y) < MergeTolerance &&
            std::fabs(Q.z - P.z) < MergeTolerance) {
            Best = I;
            return true;
        }
        return false;
    });
    return Best;
}

void CutPointList::Append(const Vec3& P)
{
    Grid.Insert(P, static_cast<int32_t>(Points.size()));
    Points.push_back(P);
}

// ---- Steps of the clip ------------------------------------------------------------------------------------

int CutSide(const Vec3& P0, const Vec3& P1, const Vec3& P2, const CutPlane& Plane)
{
    const Vec3 M = TriangleUnitNormal(P0, P1, P2);
    return (M.x * Plane.a > 0.0 || M.y * Plane.b > 0.0 || M.z * Plane.c > 0.0) ? -1 : 1;
}

bool IntersectSegmentWithPlane(const CutPlane& Plane, const Vec3& P0, const Vec3& P1, Vec3& Q, double Eps)
{
    const Vec3 Dir = P1 - P0;
    const double D = Plane.a * Dir.x + Plane.b * Dir.y + Plane.c * Dir.z;
    const double H = Plane.a * P0.x + Plane.b * P0.y + Plane.c * P0.z + Plane.d;
    Q.x = (P0.x * D - Dir.x * H) / D;
    Q.y = (P0.y * D - Dir.y * H) / D;
    Q.z = (P0.z * D - Dir.z * H) / D;
    // Written so that not-a-number answers false.
    const auto Within = [Eps](double V, double A, double B) {
        const double Lo = (A < B ? A : B) - Eps;
        const double Hi = (A < B ? B : A) + Eps;
        return V >= Lo && V <= Hi;
    };
    return Within(Q.x, P0.x, P1.x) && Within(Q.y, P0.y, P1.y) && Within(Q.z, P0.z, P1.z);
}

int32_t AddVertexCutPoint(VertexCutMap& Map, CutPointList& List, const Vec3& Point, int32_t V, int32_t& Next)
{
    const int32_t Known = Map.Find(V);
    if (Known >= 0) {
        return Known;
    }
    const int32_t J = List.FindNear(Point);
    if (J >= 0) {
        Map.Set(V, J);
        return J;
    }
    const int32_t Index = Next;
    Map.Set(V, Index);
    List.Append(Point);
    ++Next;
    return Index;
}

int32_t AddEdgeCutPoint(EdgeCutMap& Map, CutPointList& List, const Vec3& Point, int32_t A, int32_t B, int32_t& Next)
{
    const int32_t Known = Map.Find(A, B);
    if (Known >= 0) {
        return Known;
    }
    const int32_t J = List.FindNear(Point);
    if (J >= 0) {
        Map.Set(A, B, J);
        return J;
    }
    const int32_t Index = Next;
    Map.Set(A, B, Index);
    List.Append(Point);
    ++Next;
    return Index;
}

bool CutPlaneFrame(const std::vector<Vec3>& List, Vec3& Origin, Vec3& AxisX, Vec3& AxisY, Vec3& AxisZ,
                   const CutPlane& Plane)
{
    const size_t N = List.size();
    size_t I = 0;
    for (size_t J = 1; J < N; ++J) {
        PollCancellation();
        if (Length(List[J] - List[0]) > 0.01) {
            I = J;
            break;
        }
    }
    if (I == 0 || N < 3) {
        return false;
    }
    const Vec3 Base = List[I] - List[0];
    const double BaseLength = Length(Base);
    size_t K = 0;
    for (size_t J = 2; J < N; ++J) {
        if (J == I) {
            continue;
        }
        PollCancellation();
        const Vec3 Arm = List[J] - List[I];
        const double Cos = std::fabs(Dot(Arm, Base)) / (Length(Arm) * BaseLength);
        // A not-a-number cosine (a point on p_i) fails both tests.
        if (std::fabs(Cos - 1.0) > 1e-6 && Cos < DBL_MAX) {
            K = J;
            break;
        }
    }
    if (K == 0) {
        return false;
    }
    const Vec3 M = TriangleUnitNormal(List[0], List[I], List[K]);
    const bool bAlong = M.x * Plane.a > 0.0 || M.y * Plane.b > 0.0 || M.z * Plane.c > 0.0;
    const Vec3& A = bAlong ? List[K] : List[0];
    const Vec3& G = List[I];
    const Vec3& E = bAlong ? List[0] : List[K];
    Origin = A;
    const Vec3 X = A - G;
    AxisX = X / Length(X);
    const Vec3 Z = Cross(AxisX, E - A);
    AxisZ = Z / Length(Z);
    const Vec3 Y = Cross(AxisX, AxisZ);
    AxisY = Y / Length(Y);
    return true;
}

int TriangulateCutPolygon(std::vector<Vec3>& List, const std::vector<BorderEdge>& Edges, std::vector<Triangle>& Out,
                          const CutPlane& Plane)
{
    Vec3 Origin, AxisX, AxisY, AxisZ;
    if (!CutPlaneFrame(List, Origin, AxisX, AxisY, AxisZ, Plane)) {
        return 1;
    }
    TriangulateScratch& Scratch = ThreadTriangulateScratch();
    std::vector<CDT::V2d>& Projected = Scratch.Projected;
    Projected.clear();
    Projected.reserve(List.size());
    for (const Vec3& P : List) {
        PollCancellation();
        const Vec3 D = P - Origin;
        Projected.push_back({Dot(D, AxisX), Dot(D, AxisY)});
    }
    std::vector<CDT::Edge>& CdtEdges = Scratch.Edges;
    CdtEdges.clear();
    CdtEdges.reserve(Edges.size());
    for (const BorderEdge& E : Edges) {
        CdtEdges.push_back({static_cast<uint32_t>(E.First - 1), static_cast<uint32_t>(E.Second - 1)});
    }

    const size_t InputCount = Projected.size();
    std::optional<CDT::Triangulation> Cdt;
    try {
        Cdt.emplace(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Cdt->TriangulateOutline(Projected, CdtEdges);
    } catch (const std::runtime_error&) {
        // The triangulation's own failures; a cancellation is not a runtime error and passes through.
        return 2;
    }

    Out.reserve(Out.size() + Cdt->Triangles.size());
    for (const CDT::Triangle& T : Cdt->Triangles) {
        PollCancellation();
        Triangle Tri;
        for (int K = 0; K < 3; ++K) {
            Tri.v[K] = static_cast<int32_t>(T.Vertices[K]) + 1;
        }
        Out.push_back(Tri);
    }
    for (size_t K = InputCount; K < Cdt->Vertices.size(); ++K) {
        PollCancellation();
        const CDT::V2d& P = Cdt->Vertices[K];
        List.push_back(Origin + AxisX * P.x + AxisY * P.y);
    }
    return 0;
}

namespace {

// One cap of a cut: the triangles of the outline's triangulation that lie inside the outline, found by
// a flood from the outline's edges, and the border points the halves keep.
class CutCapper {
public:
    CutCapper(const std::vector<Vec3>& InList, const std::vector<Vec3>& InCoplanar, const std::vector<BorderEdge>& InEdges,
              const std::vector<Triangle>& InCutTriangles, std::vector<Triangle>& OutCapTriangles)
        : List(InList), Coplanar(InCoplanar), Edges(InEdges), CutTriangles(InCutTriangles),
          CapTriangles(OutCapTriangles), S(ThreadCapScratch()), Nb(static_cast<int32_t>(InList.size())),
          NbSize(InList.size())
    {
    }

    void MarkCoplanarBorderPoints();
    void CollectBorderEdges();
    void BuildAdjacency();
    void StartFlood();
    void Flood();
    void FloodFromHeldSeeds();
    void WriteFinalBorder(int32_t N0, std::vector<int32_t>& BorderMap, std::vector<Vec3>& FinalBorder) const;

private:
    bool InCoplanarSet(int32_t OneBased) const { return S.CoplanarSet[static_cast<size_t>(OneBased - 1)] != 0; }
    bool InList(int32_t OneBased) const { return OneBased >= 1 && OneBased <= Nb; }
    // The outline has the directed edge (A, B); A and B are points of the list.
    bool HasBorderEdge(int32_t A, int32_t B) const
    {
        const int32_t* To = S.BorderTo.data();
        for (int32_t I = S.BorderStart[static_cast<size_t>(A)], End = S.BorderStart[static_cast<size_t>(A) + 1];
             I < End; ++I) {
            if (To[I] == B) {
                return true;
            }
        }
        return false;
    }
    // An edge of the outline without its reverse, in either direction.
    bool IsLoneEdge(int32_t A, int32_t B) const { return HasBorderEdge(A, B) != HasBorderEdge(B, A); }
    // The entry holding the record of the directed edge (A, B), or -1 when no triangle has it.
    int32_t AdjacencyEntryOf(int32_t A, int32_t B) const;
    // The record of the directed edge (A, B), or null.
    EdgeTriangles* FindAdjacency(int32_t A, int32_t B)
    {
        if (!InList(A) || !InList(B)) {
            return nullptr;
        }
        const int32_t I = AdjacencyEntryOf(A, B);
        return I >= 0 && S.AdjacencyPresent[static_cast<size_t>(I)] != 0 ? &S.AdjacencyRecords[static_cast<size_t>(I)]
                                                                          : nullptr;
    }
    void FloodFromSeed(const BorderEdge& E);
    void FloodAcross(const BorderEdge& E);
    void Join(int32_t T, int32_t R, int32_t Sv, bool bSkipLone);

    const std::vector<Vec3>& List;
    const std::vector<Vec3>& Coplanar;
    const std::vector<BorderEdge>& Edges;
    const std::vector<Triangle>& CutTriangles;
    std::vector<Triangle>& CapTriangles;
    CapScratch& S;
    const int32_t Nb;
    const size_t NbSize;
    // The queue is worked off from Head; seeds are its first SeedCount entries.
    size_t Head = 0;
    size_t SeedCount = 0;
};

// Border points that coincide with a point of a face lying in the plane (indexed 0-based here).
void CutCapper::MarkCoplanarBorderPoints()
{
    std::vector<uint8_t>& CoplanarSet = S.CoplanarSet;
    CoplanarSet.assign(NbSize, 0);
    S.Incidence.clear();
    if (Coplanar.empty()) {
        return;
    }
    S.BorderGrid.Reset(static_cast<double>(SameTolerance));
    for (int32_t J = 0; J < Nb; ++J) {
        S.BorderGrid.Insert(List[static_cast<size_t>(J)], J);
    }
    const int32_t CoplanarCount = static_cast<int32_t>(Coplanar.size());
    for (int32_t C = 0; C < CoplanarCount; ++C) {
        PollCancellation();
        const Vec3& Point = Coplanar[static_cast<size_t>(C)];
        S.BorderGrid.ForEachCandidate(Point, [&](int32_t J) {
            if (SamePoint(Point, List[static_cast<size_t>(J)], SameTolerance)) {
                CoplanarSet[static_cast<size_t>(J)] = 1;
                S.Incidence.push_back({J, C});
            }
            return false;
        });
    }
}

// The outline's edges in rows by first point (an edge is lone when its reverse is absent).
void CutCapper::CollectBorderEdges()
{
    const size_t Rows = NbSize + 2;
    S.BorderStart.assign(Rows, 0);
    for (const BorderEdge& E : Edges) {
        if (InList(E.First) && InList(E.Second)) {
            ++S.BorderStart[static_cast<size_t>(E.First) + 1];
        }
    }
    for (size_t I = 1; I < Rows; ++I) {
        S.BorderStart[I] += S.BorderStart[I - 1];
    }
    S.BorderTo.resize(static_cast<size_t>(S.BorderStart[Rows - 1]));
    S.Cursor.assign(S.BorderStart.begin(), S.BorderStart.end());
    for (const BorderEdge& E : Edges) {
        if (InList(E.First) && InList(E.Second)) {
            S.BorderTo[static_cast<size_t>(S.Cursor[static_cast<size_t>(E.First)]++)] = E.Second;
        }
    }
}

int32_t CutCapper::AdjacencyEntryOf(int32_t A, int32_t B) const
{
    const int32_t First = S.AdjacencyStart[static_cast<size_t>(A)];
    const int32_t End = S.AdjacencyStart[static_cast<size_t>(A) + 1];
    const AdjacencyEntry* Row = S.AdjacencyEntries.data();
    if (End - First <= ShortRow) {
        for (int32_t I = First; I < End; ++I) {
            if (Row[I].To == B) {
                return I;
            }
        }
        return -1;
    }
    const AdjacencyEntry* Found =
        std::lower_bound(Row + First, Row + End, AdjacencyEntry{B, -1}, [](const AdjacencyEntry& L, const AdjacencyEntry& R) {
            return L.To < R.To;
        });
    return Found != Row + End && Found->To == B ? static_cast<int32_t>(Found - Row) : -1;
}

// Adjacency of the triangles by directed edge (edges the outline has in both directions are walls).
void CutCapper::BuildAdjacency()
{
    const int32_t TriangleCount = static_cast<int32_t>(CutTriangles.size());
    const auto Valid = [&](const Triangle& Tri) {
        return Tri[0] >= 1 && Tri[0] <= Nb && Tri[1] >= 1 && Tri[1] <= Nb && Tri[2] >= 1 && Tri[2] <= Nb;
    };
    const size_t Rows = NbSize + 2;
    S.AdjacencyStart.assign(Rows, 0);
    for (const Triangle& Tri : CutTriangles) {
        if (Valid(Tri)) {
            for (int K = 0; K < 3; ++K) {
                ++S.AdjacencyStart[static_cast<size_t>(Tri[K]) + 1];
            }
        }
    }
    for (size_t I = 1; I < Rows; ++I) {
        S.AdjacencyStart[I] += S.AdjacencyStart[I - 1];
    }
    const size_t EntryCount = static_cast<size_t>(S.AdjacencyStart[Rows - 1]);
    S.AdjacencyEntries.resize(EntryCount);
    S.AdjacencyRecords.resize(EntryCount);
    S.AdjacencyPresent.assign(EntryCount, 0);
    S.Cursor.assign(S.AdjacencyStart.begin(), S.AdjacencyStart.end());
    for (int32_t T = 0; T < TriangleCount; ++T) {
        const Triangle& Tri = CutTriangles[static_cast<size_t>(T)];
        if (Valid(Tri)) {
            for (int K = 0; K < 3; ++K) {
                S.AdjacencyEntries[static_cast<size_t>(S.Cursor[static_cast<size_t>(Tri[K])]++)] =
                    AdjacencyEntry{Tri[(K + 1) % 3], 3 * T + K};
            }
        }
    }
    for (size_t A = 1; A + 1 < Rows; ++A) {
        const int32_t First = S.AdjacencyStart[A], End = S.AdjacencyStart[A + 1];
        if (End - First > ShortRow) {
            std::sort(S.AdjacencyEntries.begin() + First, S.AdjacencyEntries.begin() + End);
        }
    }
    for (int32_t T = 0; T < TriangleCount; ++T) {
        PollCancellation();
        const Triangle& Tri = CutTriangles[static_cast<size_t>(T)];
        if (!Valid(Tri)) {
            continue;
        }
        for (int K = 0; K < 3; ++K) {
            const int32_t A = Tri[K];
            const int32_t B = Tri[(K + 1) % 3];
            if (HasBorderEdge(A, B) && HasBorderEdge(B, A)) {
                continue;
            }
            if (EdgeTriangles* Reverse = FindAdjacency(B, A)) {
                Reverse->Second = T;
            } else {
                const size_t I = static_cast<size_t>(AdjacencyEntryOf(A, B));
                S.AdjacencyPresent[I] = 1;
                S.AdjacencyRecords[I] = EdgeTriangles{T, -1};
            }
        }
    }
}

// Nothing visited or used yet; the outline's edges are the queue's seeds.
void CutCapper::StartFlood()
{
    S.Visited.assign(CutTriangles.size(), 0);
    S.Used.assign(NbSize, 0);
    CapTriangles.clear();
    S.Queue.assign(Edges.begin(), Edges.end());
    SeedCount = Edges.size();
    S.Held.clear();
    Head = 0;
}

// Takes triangle T into the cap and queues its two edges other than the one (R, Sv) it was reached by.
void CutCapper::Join(int32_t T, int32_t R, int32_t Sv, bool bSkipLone)
{
    const Triangle& Tri = CutTriangles[static_cast<size_t>(T)];
    S.Visited[static_cast<size_t>(T)] = 1;
    CapTriangles.push_back(Tri);
    for (int K = 0; K < 3; ++K) {
        S.Used[static_cast<size_t>(Tri[K] - 1)] = 1;
    }
    const int32_t A = Tri[0], B = Tri[1], C = Tri[2];
    const auto OnEdge = [&](int32_t V) { return V == R || V == Sv; };
    BorderEdge Push[2];
    int PushCount = 0;
    if (OnEdge(C) && OnEdge(B)) {
        if (!OnEdge(A)) {
            Push[0] = {A, B};
            Push[1] = {C, A};
            PushCount = 2;
        }
    } else if (OnEdge(C)) {
        Push[0] = {B, C};
        Push[1] = {A, B};
        PushCount = 2;
    } else {
        Push[0] = {B, C};
        Push[1] = {C, A};
        PushCount = 2;
    }
    for (int K = 0; K < PushCount; ++K) {
        if (bSkipLone && IsLoneEdge(Push[K].First, Push[K].Second)) {
            continue;
        }
        S.Queue.push_back(Push[K]);
    }
}

// An outline edge: the triangle on its inner side starts the flood, unless it touches a point of a face
// in the plane, when it is held back.
void CutCapper::FloodFromSeed(const BorderEdge& E)
{
    const int32_t R = E.First, Sv = E.Second;
    int32_t Candidate = -1;
    if (const EdgeTriangles* Along = FindAdjacency(Sv, R)) {
        Candidate = Along->First;
        if (Along->Second >= 0) {
            S.Visited[static_cast<size_t>(Along->Second)] = 1;
        }
    } else if (const EdgeTriangles* Against = FindAdjacency(R, Sv)) {
        Candidate = Against->Second;
        if (Against->First >= 0) {
            S.Visited[static_cast<size_t>(Against->First)] = 1;
        }
    }
    if (Candidate >= 0 && S.Visited[static_cast<size_t>(Candidate)] == 0) {
        const Triangle& Tri = CutTriangles[static_cast<size_t>(Candidate)];
        if (!InCoplanarSet(Tri[0]) && !InCoplanarSet(Tri[1]) && !InCoplanarSet(Tri[2])) {
            Join(Candidate, R, Sv, true);
        } else {
            S.Held.push_back({Candidate, E});
        }
    }
}

// An inner edge: the unvisited triangles on either side join the cap.
void CutCapper::FloodAcross(const BorderEdge& E)
{
    const int32_t R = E.First, Sv = E.Second;
    const EdgeTriangles* Record = FindAdjacency(R, Sv);
    if (Record == nullptr) {
        Record = FindAdjacency(Sv, R);
    }
    if (Record == nullptr) {
        return;
    }
    const EdgeTriangles Pair = *Record;
    if (Pair.First >= 0 && S.Visited[static_cast<size_t>(Pair.First)] == 0) {
        Join(Pair.First, R, Sv, false);
    }
    if (Pair.Second >= 0 && S.Visited[static_cast<size_t>(Pair.Second)] == 0) {
        Join(Pair.Second, R, Sv, false);
    }
}

// Works the queue off from where the last flood stopped.
void CutCapper::Flood()
{
    for (; Head < S.Queue.size(); ++Head) {
        PollCancellation();
        const BorderEdge E = S.Queue[Head];
        if (Head < SeedCount) {
            FloodFromSeed(E);
        } else {
            FloodAcross(E);
        }
    }
}

// A triangle touching a point of a face in the plane is held back as a seed so that the face itself is
// not capped. When every triangle of a part of the cut touches such a point (a face in the plane meeting
// the cut along an edge), that part would stay open and both halves with it. So a held-back seed that
// the flood did not reach, and that lies outside every face in the plane at its touching points, seeds
// a second flood; the cap then closes those parts too. When the first flood reached everything, this
// adds nothing.
void CutCapper::FloodFromHeldSeeds()
{
    if (S.Held.empty()) {
        return;
    }
    std::sort(S.Incidence.begin(), S.Incidence.end());
    S.IncidenceStart.assign(NbSize + 1, 0);
    for (const auto& [J, C] : S.Incidence) {
        ++S.IncidenceStart[static_cast<size_t>(J) + 1];
    }
    for (size_t J = 0; J < NbSize; ++J) {
        S.IncidenceStart[J + 1] += S.IncidenceStart[J];
    }
    for (size_t I = 0; I < S.Held.size(); ++I) {
        PollCancellation();
        const HeldSeed Seed = S.Held[I];
        if (S.Visited[static_cast<size_t>(Seed.Triangle)] != 0 ||
            InsideCoplanarFace(CutTriangles[static_cast<size_t>(Seed.Triangle)], List, Coplanar, S.Incidence,
                               S.IncidenceStart)) {
            continue;
        }
        Join(Seed.Triangle, Seed.Edge.First, Seed.Edge.Second, true);
        Flood();
    }
}

// The final border: every cut point, then the added vertices that a cap triangle uses.
void CutCapper::WriteFinalBorder(int32_t N0, std::vector<int32_t>& BorderMap, std::vector<Vec3>& FinalBorder) const
{
    BorderMap.assign(NbSize + 1, 0);
    FinalBorder.clear();
    FinalBorder.reserve(NbSize);
    for (int32_t J = 0; J < Nb; ++J) {
        PollCancellation();
        if (J < N0 || S.Used[static_cast<size_t>(J)] != 0) {
            FinalBorder.push_back(List[static_cast<size_t>(J)]);
            BorderMap[static_cast<size_t>(J) + 1] = static_cast<int32_t>(FinalBorder.size());
        }
    }
}

} // namespace

void CapCutPolygon(const std::vector<Vec3>& List, const std::vector<Vec3>& Coplanar,
                   const std::vector<BorderEdge>& Edges, const std::vector<Triangle>& CutTriangles, int32_t N0,
                   std::vector<int32_t>& BorderMap, std::vector<Vec3>& FinalBorder,
                   std::vector<Triangle>& CapTriangles)
{
    CutCapper Capper(List, Coplanar, Edges, CutTriangles, CapTriangles);
    Capper.MarkCoplanarBorderPoints();
    Capper.CollectBorderEdges();
    Capper.BuildAdjacency();
    Capper.StartFlood();
    Capper.Flood();
    Capper.FloodFromHeldSeeds();
    Capper.WriteFinalBorder(N0, BorderMap, FinalBorder);
}

// ---- The clip -------------------------------------------------------------------------------------------------

namespace {

// One clip of a mesh by a plane: sorts every triangle to a half (splitting those that straddle the
// plane and recording the cut's outline), caps the cut, and writes the two halves.
class PlaneClipper {
public:
    PlaneClipper(const WorkMesh& InMesh, const CutPlane& InPlane)
        : Mesh(InMesh), Plane(InPlane), S(ThreadClipScratch()), VertexCount(InMesh.Points.size())
    {
    }

    bool Run(WorkMesh& Positive, WorkMesh& Negative);

private:
    void ResetScratch();
    void SortTriangle(const Triangle& Tri, int S0, int S1, int S2);
    void KeepWhole(const Triangle& Tri, int S0, int S1, int S2, int Side);
    void SplitAtTwoEdges(const Triangle& Tri, int S0, int S1, int S2, bool H01, bool H12, bool H20, const Vec3& C01,
                         const Vec3& C12, const Vec3& C20);
    int ChooseCutVertex(const Triangle& Tri, int S0, int S1, int S2, const Vec3& C01, const Vec3& C12,
                        const Vec3& C20) const;
    void SplitThroughVertex(const Triangle& Tri, int S0, int S1, int S2, const Vec3& C01, const Vec3& C12,
                            const Vec3& C20);
    bool CapTheCut();
    void WriteHalfPoints(WorkMesh& Positive, WorkMesh& Negative);
    void WriteHalfTriangles(WorkMesh& Positive, WorkMesh& Negative) const;
    void WriteCap(WorkMesh& Positive, WorkMesh& Negative) const;

    void Flag(int32_t V, uint8_t Which) { S.Flags[static_cast<size_t>(V)] |= Which; }
    int32_t BorderOfVertex(int32_t V) const { return S.VertexCuts.Find(V) + 1; }
    void RecordVertex(int32_t V)
    {
        AddVertexCutPoint(S.VertexCuts, S.Border, Mesh.Points[static_cast<size_t>(V)], V, NextBorder);
    }
    void AddBorderEdge(int32_t First, int32_t Second) { S.BorderEdges.push_back({First, Second}); }

    const WorkMesh& Mesh;
    const CutPlane& Plane;
    ClipScratch& S;
    const size_t VertexCount;
    int32_t NextBorder = 0;
    // The points the halves share along the cut: the cut points, plus the cap's added ones when capped.
    const std::vector<Vec3>* Final = nullptr;
    bool bCap = false;
    int32_t PositiveBase = 0;
    int32_t NegativeBase = 0;
};

bool PlaneClipper::Run(WorkMesh& Positive, WorkMesh& Negative)
{
    ResetScratch();
    // Every vertex's side in one pass over the points in order: the triangles then only read a byte
    // per corner, and the points are fetched again only for the few triangles that meet the plane.
    int8_t* Sides = S.Sides.data();
    const Vec3* Points = Mesh.Points.data();
    for (size_t K = 0; K < VertexCount; ++K) {
        Sides[K] = static_cast<int8_t>(PointSide(PlaneValue(Plane, Points[K])));
    }
    const int32_t VertexLimit = static_cast<int32_t>(VertexCount);
    const uint32_t Limit = VertexLimit < 0 ? 0u : static_cast<uint32_t>(VertexLimit);
    CancellationPoller Poll;
    for (const Triangle& Tri : Mesh.Triangles) {
        Poll();
        const int32_t I0 = Tri[0], I1 = Tri[1], I2 = Tri[2];
        // Unsigned compares catch negative indices too.
        if (static_cast<uint32_t>(I0) >= Limit || static_cast<uint32_t>(I1) >= Limit ||
            static_cast<uint32_t>(I2) >= Limit) {
            throw std::invalid_argument("Clipped mesh has an out-of-range triangle index.");
        }
        const int S0 = Sides[I0], S1 = Sides[I1], S2 = Sides[I2];
        // Most triangles lie wholly on one side, off the plane.
        if (S0 == S1 && S1 == S2 && S0 != 0) {
            const bool bPositive = S0 == 1;
            (bPositive ? S.PositiveList : S.NegativeList).push_back(Tri);
            const uint8_t HalfFlag = bPositive ? PositiveFlag : NegativeFlag;
            uint8_t* Flags = S.Flags.data();
            Flags[I0] |= HalfFlag;
            Flags[I1] |= HalfFlag;
            Flags[I2] |= HalfFlag;
            continue;
        }
        SortTriangle(Tri, S0, S1, S2);
    }
    if (!CapTheCut()) {
        return false;
    }
    WriteHalfPoints(Positive, Negative);
    WriteHalfTriangles(Positive, Negative);
    if (bCap) {
        WriteCap(Positive, Negative);
    }
    return true;
}

void PlaneClipper::ResetScratch()
{
    S.VertexCuts.Reset(VertexCount);
    S.EdgeCuts.Clear();
    S.Border.Clear();
    S.BorderEdges.clear();
    S.Coplanar.clear();
    S.Flags.assign(VertexCount, 0);
    S.Sides.resize(VertexCount);
    S.PositiveList.clear();
    S.NegativeList.clear();
    S.CutTriangles.clear();
    S.BorderMap.clear();
    S.FinalBorder.clear();
    S.CapTriangles.clear();
}

// One triangle to its half: whole when it lies on one side (a face in the plane takes the side its
// normal gives), else split at the plane.
void PlaneClipper::SortTriangle(const Triangle& Tri, int S0, int S1, int S2)
{
    const int32_t I0 = Tri[0], I1 = Tri[1], I2 = Tri[2];
    const Vec3& P0 = Mesh.Points[static_cast<size_t>(I0)];
    const Vec3& P1 = Mesh.Points[static_cast<size_t>(I1)];
    const Vec3& P2 = Mesh.Points[static_cast<size_t>(I2)];

    if (S0 == 0 && S1 == 0 && S2 == 0) {
        const int Side = CutSide(P0, P1, P2, Plane);
        S0 = S1 = S2 = Side;
        S.Coplanar.push_back(P0);
        S.Coplanar.push_back(P1);
        S.Coplanar.push_back(P2);
    }
    const int Sum = S0 + S1 + S2;
    const bool bNoNegative = S0 != -1 && S1 != -1 && S2 != -1;
    const bool bNoPositive = S0 != 1 && S1 != 1 && S2 != 1;
    if (Sum == 2 || Sum == 3 || (Sum == 1 && bNoNegative)) {
        KeepWhole(Tri, S0, S1, S2, 1);
        return;
    }
    if (Sum == -2 || Sum == -3 || (Sum == -1 && bNoPositive)) {
        KeepWhole(Tri, S0, S1, S2, -1);
        return;
    }

    Vec3 C01, C12, C20;
    bool H01 = IntersectSegmentWithPlane(Plane, P0, P1, C01, SegmentTolerance);
    bool H12 = IntersectSegmentWithPlane(Plane, P1, P2, C12, SegmentTolerance);
    bool H20 = IntersectSegmentWithPlane(Plane, P2, P0, C20, SegmentTolerance);
    // A straddling triangle with a vertex on the plane has its other two on opposite sides: the cut
    // runs through that vertex. But "on the plane" allows 1e-6, and the line of an edge from that
    // vertex towards the side the vertex is really on meets the plane beyond the vertex, by its
    // offset times the edge's run over its rise: for a shallow edge that exceeds the segment
    // test's slack, the test fails, and the triangle would be split at a point of its other edge
    // at that vertex, a point its neighbour across that edge never uses (or be dropped). Both
    // halves were left open there and the cut's outline broken, so that the cap was lost. Both
    // edges at the on-plane vertex count as cut, which makes it the vertex case through that
    // vertex, as its neighbours see it.
    if (S0 == 0 || S1 == 0 || S2 == 0) {
        H01 = H01 || S0 == 0 || S1 == 0;
        H12 = H12 || S1 == 0 || S2 == 0;
        H20 = H20 || S2 == 0 || S0 == 0;
    }
    const int Hits = int(H01) + int(H12) + int(H20);
    if (Hits == 2) {
        SplitAtTwoEdges(Tri, S0, S1, S2, H01, H12, H20, C01, C12, C20);
    } else if (Hits == 3) {
        SplitThroughVertex(Tri, S0, S1, S2, C01, C12, C20);
    }
    // Fewer than two cut edges: dropped from both halves.
}

// The triangle goes whole to the half of Side (1 or -1). When it touches the plane along an edge (its
// third vertex on Side, the sum one), that edge joins the cut's outline, oriented for the half.
void PlaneClipper::KeepWhole(const Triangle& Tri, int S0, int S1, int S2, int Side)
{
    const int32_t I0 = Tri[0], I1 = Tri[1], I2 = Tri[2];
    const uint8_t HalfFlag = Side == 1 ? PositiveFlag : NegativeFlag;
    Flag(I0, HalfFlag);
    Flag(I1, HalfFlag);
    Flag(I2, HalfFlag);
    (Side == 1 ? S.PositiveList : S.NegativeList).push_back(Tri);
    if (S0 + S1 + S2 != Side) {
        return;
    }
    int32_t First, Second;
    if (S0 == Side) {
        First = I1, Second = I2;
    } else if (S1 == Side) {
        First = I2, Second = I0;
    } else {
        First = I0, Second = I1;
    }
    if (Side == -1) {
        std::swap(First, Second);
    }
    RecordVertex(First);
    RecordVertex(Second);
    if (BorderOfVertex(First) != BorderOfVertex(Second)) {
        AddBorderEdge(BorderOfVertex(First), BorderOfVertex(Second));
    }
}

// Two edges cut: P on the edge entering the tip, Q on the edge leaving it; the tip's corner goes to its
// half, the rest (two triangles) to the other.
void PlaneClipper::SplitAtTwoEdges(const Triangle& Tri, int S0, int S1, int S2, bool H01, bool H12, bool H20,
                                   const Vec3& C01, const Vec3& C12, const Vec3& C20)
{
    const int32_t I0 = Tri[0], I1 = Tri[1], I2 = Tri[2];
    int32_t Tip, Before, After;
    int TipSide;
    int32_t P, Q;
    if (H01 && H12) {
        Tip = I1, Before = I0, After = I2, TipSide = S1;
        P = AddEdgeCutPoint(S.EdgeCuts, S.Border, C01, I0, I1, NextBorder);
        Q = AddEdgeCutPoint(S.EdgeCuts, S.Border, C12, I1, I2, NextBorder);
    } else if (H12 && H20) {
        Tip = I2, Before = I1, After = I0, TipSide = S2;
        P = AddEdgeCutPoint(S.EdgeCuts, S.Border, C12, I1, I2, NextBorder);
        Q = AddEdgeCutPoint(S.EdgeCuts, S.Border, C20, I2, I0, NextBorder);
    } else {
        Tip = I0, Before = I2, After = I1, TipSide = S0;
        P = AddEdgeCutPoint(S.EdgeCuts, S.Border, C20, I2, I0, NextBorder);
        Q = AddEdgeCutPoint(S.EdgeCuts, S.Border, C01, I0, I1, NextBorder);
    }
    const bool bTipPositive = TipSide == 1;
    std::vector<Triangle>& TipHalf = bTipPositive ? S.PositiveList : S.NegativeList;
    std::vector<Triangle>& OtherHalf = bTipPositive ? S.NegativeList : S.PositiveList;
    const uint8_t TipFlag = bTipPositive ? PositiveFlag : NegativeFlag;
    const uint8_t OtherFlag = bTipPositive ? NegativeFlag : PositiveFlag;
    const int32_t RP = BorderRef(P), RQ = BorderRef(Q);
    if (P == Q) {
        // The two cut points are one: only the base triangle remains, in the other half.
        if (Tip == I1) {
            OtherHalf.push_back(Triangle{{RQ, After, Before}});
        } else {
            OtherHalf.push_back(Triangle{{RP, After, Before}});
        }
        Flag(Before, OtherFlag);
        Flag(After, OtherFlag);
        return;
    }
    TipHalf.push_back(Triangle{{Tip, RQ, RP}});
    if (Tip == I1) {
        OtherHalf.push_back(Triangle{{Before, RP, RQ}});
        OtherHalf.push_back(Triangle{{RQ, After, Before}});
    } else {
        // Tip i2: (i0, P, Q), (P, i0, i1); tip i0: (i1, P, Q), (P, i1, i2).
        OtherHalf.push_back(Triangle{{After, RP, RQ}});
        OtherHalf.push_back(Triangle{{RP, After, Before}});
    }
    if (bTipPositive) {
        AddBorderEdge(Q + 1, P + 1);
    } else {
        AddBorderEdge(P + 1, Q + 1);
    }
    Flag(Tip, TipFlag);
    Flag(Before, OtherFlag);
    Flag(After, OtherFlag);
}

// The slot of the vertex the plane passes through (or within the tolerance of): one on the plane, else
// the one whose two edge cut points coincide, else the nearest to the plane.
int PlaneClipper::ChooseCutVertex(const Triangle& Tri, int S0, int S1, int S2, const Vec3& C01, const Vec3& C12,
                                  const Vec3& C20) const
{
    if (S0 == 0) {
        return 0;
    }
    if (S1 == 0) {
        return 1;
    }
    if (S2 == 0) {
        return 2;
    }
    if (SamePoint(C01, C20, SameTolerance)) {
        return 0;
    }
    if (SamePoint(C01, C12, SameTolerance)) {
        return 1;
    }
    if (SamePoint(C12, C20, SameTolerance)) {
        return 2;
    }
    const double D0 = std::fabs(PlaneValue(Plane, Mesh.Points[static_cast<size_t>(Tri[0])]));
    const double D1 = std::fabs(PlaneValue(Plane, Mesh.Points[static_cast<size_t>(Tri[1])]));
    const double D2 = std::fabs(PlaneValue(Plane, Mesh.Points[static_cast<size_t>(Tri[2])]));
    return (D0 <= D1 && D0 <= D2) ? 0 : (D1 <= D2 ? 1 : 2);
}

// The plane passes through one vertex: the triangle splits into two along the line from that vertex
// to the cut point W on the opposite edge.
void PlaneClipper::SplitThroughVertex(const Triangle& Tri, int S0, int S1, int S2, const Vec3& C01, const Vec3& C12,
                                      const Vec3& C20)
{
    const int32_t I0 = Tri[0], I1 = Tri[1], I2 = Tri[2];
    const int VertexSlot = ChooseCutVertex(Tri, S0, S1, S2, C01, C12, C20);
    const int32_t Vertex = Tri[VertexSlot];
    const int32_t V =
        AddVertexCutPoint(S.VertexCuts, S.Border, Mesh.Points[static_cast<size_t>(Vertex)], Vertex, NextBorder);
    const int32_t RV = BorderRef(V);
    std::vector<Triangle>& PosList = S.PositiveList;
    std::vector<Triangle>& NegList = S.NegativeList;
    int32_t W;
    if (VertexSlot == 0) {
        S.EdgeCuts.Set(I0, I1, V);
        S.EdgeCuts.Set(I2, I0, V);
        W = AddEdgeCutPoint(S.EdgeCuts, S.Border, C12, I1, I2, NextBorder);
        if (W == V) {
            return;
        }
        const int32_t RW = BorderRef(W);
        const bool bPositive = S1 == 1;
        if (bPositive) {
            AddBorderEdge(W + 1, V + 1);
        } else {
            AddBorderEdge(V + 1, W + 1);
        }
        (bPositive ? PosList : NegList).push_back(Triangle{{I1, RW, RV}});
        (bPositive ? NegList : PosList).push_back(Triangle{{I2, RV, RW}});
        Flag(I1, bPositive ? PositiveFlag : NegativeFlag);
        Flag(I2, bPositive ? NegativeFlag : PositiveFlag);
    } else if (VertexSlot == 1) {
        S.EdgeCuts.Set(I0, I1, V);
        S.EdgeCuts.Set(I1, I2, V);
        W = AddEdgeCutPoint(S.EdgeCuts, S.Border, C20, I2, I0, NextBorder);
        if (W == V) {
            return;
        }
        const int32_t RW = BorderRef(W);
        const bool bPositive = S0 == 1;
        if (bPositive) {
            AddBorderEdge(V + 1, W + 1);
        } else {
            AddBorderEdge(W + 1, V + 1);
        }
        (bPositive ? PosList : NegList).push_back(Triangle{{I0, RV, RW}});
        (bPositive ? NegList : PosList).push_back(Triangle{{I2, RW, RV}});
        Flag(I0, bPositive ? PositiveFlag : NegativeFlag);
        Flag(I2, bPositive ? NegativeFlag : PositiveFlag);
    } else {
        S.EdgeCuts.Set(I1, I2, V);
        S.EdgeCuts.Set(I2, I0, V);
        W = AddEdgeCutPoint(S.EdgeCuts, S.Border, C01, I0, I1, NextBorder);
        if (W == V) {
            return;
        }
        const int32_t RW = BorderRef(W);
        const bool bPositive = S0 == 1;
        if (bPositive) {
            AddBorderEdge(W + 1, V + 1);
        } else {
            AddBorderEdge(V + 1, W + 1);
        }
        (bPositive ? PosList : NegList).push_back(Triangle{{I0, RW, RV}});
        (bPositive ? NegList : PosList).push_back(Triangle{{I1, RV, RW}});
        Flag(I0, bPositive ? PositiveFlag : NegativeFlag);
        Flag(I1, bPositive ? NegativeFlag : PositiveFlag);
    }
}

// Triangulates the cut's outline and keeps the triangles inside it; false when the triangulation
// failed (the clip is then refused). An outline it cannot frame leaves the halves uncapped.
bool PlaneClipper::CapTheCut()
{
    std::vector<Vec3>& BorderPoints = S.Border.Points;
    Final = &BorderPoints;
    bCap = false;
    if (BorderPoints.size() < 3) {
        return true;
    }
    const int32_t N0 = static_cast<int32_t>(BorderPoints.size());
    const int Result = TriangulateCutPolygon(BorderPoints, S.BorderEdges, S.CutTriangles, Plane);
    if (Result == 2) {
        return false;
    }
    if (Result == 0) {
        CapCutPolygon(BorderPoints, S.Coplanar, S.BorderEdges, S.CutTriangles, N0, S.BorderMap, S.FinalBorder,
                      S.CapTriangles);
        Final = &S.FinalBorder;
        bCap = true;
    }
    return true;
}

// Each half's mesh vertices in mesh order, then the shared cut points; the boxes grown over both.
void PlaneClipper::WriteHalfPoints(WorkMesh& Positive, WorkMesh& Negative)
{
    size_t PositiveCount = 0, NegativeCount = 0;
    const uint8_t* Flags = S.Flags.data();
    for (size_t K = 0; K < VertexCount; ++K) {
        PositiveCount += (Flags[K] & PositiveFlag) != 0;
        NegativeCount += (Flags[K] & NegativeFlag) != 0;
    }
    const size_t PositiveFirst = Positive.Points.size(), NegativeFirst = Negative.Points.size();
    Positive.Points.resize(PositiveFirst + PositiveCount + Final->size());
    Negative.Points.resize(NegativeFirst + NegativeCount + Final->size());
    // Every slot is written (0 for a vertex the half lacks), so the maps need no clearing first.
    S.PositiveIndex.resize(VertexCount);
    S.NegativeIndex.resize(VertexCount);
    int32_t* PositiveIndex = S.PositiveIndex.data();
    int32_t* NegativeIndex = S.NegativeIndex.data();
    Vec3* PositiveWrite = Positive.Points.data() + PositiveFirst;
    Vec3* NegativeWrite = Negative.Points.data() + NegativeFirst;
    int32_t PositiveNext = static_cast<int32_t>(PositiveFirst);
    int32_t NegativeNext = static_cast<int32_t>(NegativeFirst);
    Box6 PositiveBox, NegativeBox;
    CancellationPoller Poll;
    const Vec3* Points = Mesh.Points.data();
    for (size_t K = 0; K < VertexCount; ++K) {
        Poll();
        const uint8_t F = Flags[K];
        int32_t PositiveSlot = 0, NegativeSlot = 0;
        if (F != 0) {
            const Vec3& P = Points[K];
            if ((F & PositiveFlag) != 0) {
                *PositiveWrite++ = P;
                PositiveSlot = ++PositiveNext;
                GrowBox(PositiveBox, P);
            }
            if ((F & NegativeFlag) != 0) {
                *NegativeWrite++ = P;
                NegativeSlot = ++NegativeNext;
                GrowBox(NegativeBox, P);
            }
        }
        PositiveIndex[K] = PositiveSlot;
        NegativeIndex[K] = NegativeSlot;
    }
    PositiveBase = PositiveNext;
    NegativeBase = NegativeNext;
    for (const Vec3& P : *Final) {
        Poll();
        *PositiveWrite++ = P;
        *NegativeWrite++ = P;
        GrowBox(PositiveBox, P);
        GrowBox(NegativeBox, P);
    }
    Positive.Box = PositiveBox;
    Negative.Box = NegativeBox;
}

// Each half's triangles renumbered: mesh vertices through the half's index, cut points (negative
// references) after the half's own vertices.
void PlaneClipper::WriteHalfTriangles(WorkMesh& Positive, WorkMesh& Negative) const
{
    const size_t CapCount = bCap ? S.CapTriangles.size() : 0;
    Positive.Triangles.reserve(Positive.Triangles.size() + S.PositiveList.size() + CapCount);
    Negative.Triangles.reserve(Negative.Triangles.size() + S.NegativeList.size() + CapCount);
    const auto Renumber = [](const std::vector<Triangle>& List, const std::vector<int32_t>& IndexOf, int32_t Base,
                             std::vector<Triangle>& Out) {
        const size_t First = Out.size();
        Out.resize(First + List.size());
        Triangle* Write = Out.data() + First;
        const int32_t* Index = IndexOf.data();
        CancellationPoller Poll;
        for (const Triangle& T : List) {
            Poll();
            for (int K = 0; K < 3; ++K) {
                const int32_t I = T.v[K];
                Write->v[K] = I >= 0 ? Index[I] - 1 : Base + (-I - 1);
            }
            ++Write;
        }
    };
    Renumber(S.PositiveList, S.PositiveIndex, PositiveBase, Positive.Triangles);
    Renumber(S.NegativeList, S.NegativeIndex, NegativeBase, Negative.Triangles);
}

// The cap: as triangulated for the positive half, reversed for the negative half.
void PlaneClipper::WriteCap(WorkMesh& Positive, WorkMesh& Negative) const
{
    const std::vector<int32_t>& M = S.BorderMap;
    const int32_t Np = PositiveBase, Nn = NegativeBase;
    for (const Triangle& T : S.CapTriangles) {
        PollCancellation();
        const int32_t M0 = M[static_cast<size_t>(T[0])] - 1;
        const int32_t M1 = M[static_cast<size_t>(T[1])] - 1;
        const int32_t M2 = M[static_cast<size_t>(T[2])] - 1;
        Positive.Triangles.push_back(Triangle{{Np + M0, Np + M1, Np + M2}});
        Negative.Triangles.push_back(Triangle{{Nn + M2, Nn + M1, Nn + M0}});
    }
}

} // namespace

bool ClipByPlane(const WorkMesh& Mesh, WorkMesh& Positive, WorkMesh& Negative, const CutPlane& Plane)
{
    PlaneClipper Clipper(Mesh, Plane);
    return Clipper.Run(Positive, Negative);
}

} // namespace hs_cleave
