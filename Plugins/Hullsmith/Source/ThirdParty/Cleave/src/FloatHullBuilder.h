// Single-precision quickhull: the fast hull of the tree search's many trial cuts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace hs_cleave {

struct FloatPoint {
    float x;
    float y;
    float z;
};

// Faces and half-edges of the hull under construction, with free lists of disabled ones.
struct HullHalfEdgeMesh {
    static constexpr size_t None = ~size_t(0);

    struct Plane {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float d = 0.0f;
        float SquaredLength = 0.0f;
    };

    // What the flood and the walks read; the outside set lives beside it (FaceSet, same index) so
    // the faces stay small.
    struct Face {
        size_t HalfEdge = None; // None: disabled
        Plane FacePlane;
        bool bVisible = false;
        bool bInQueue = false;
        uint8_t HorizonMask = 0; // bit k: the k-th half-edge from HalfEdge is on the horizon
        bool bHasList = false;
        uint64_t VisibilityStamp = 0;
    };

    struct FaceSet {
        float MostDistantDistance = 0.0f;
        size_t MostDistantPoint = 0;
        std::vector<size_t> Outside; // owned outside-point list while the face's bHasList
    };

    struct HalfEdge {
        size_t EndVertex = None; // None: disabled
        size_t Opposite = None;
        size_t Face = None;
        size_t Next = None;
    };

    std::vector<Face> Faces;
    std::vector<FaceSet> Sets; // one per face
    std::vector<HalfEdge> HalfEdges;
    std::vector<size_t> FreeFaces;
    std::vector<size_t> FreeHalfEdges;

    void Clear();
    void ResetToTetrahedron(size_t A, size_t B, size_t C, size_t D);

    // The half-edge invariants: every live half-edge has a live twin that names it back and ends where
    // it starts, three live half-edges of one face form each face's loop, and every live face's edge is
    // its own. False (with the first broken rule in Problem) otherwise.
    bool Validate(std::string* Problem = nullptr) const;
};

struct FloatHullOutput {
    std::vector<FloatPoint> OwnVertices;
    const FloatPoint* Vertices = nullptr;
    size_t VertexCount = 0;
    std::vector<size_t> Indices; // three per triangle
};

// How points are tested against faces: every way gives the same bits; the choice is only speed (the tests
// compare them). Automatic takes the widest this processor has; one it lacks falls back to a narrower one.
enum class FloatHullScan : uint8_t { Automatic, Portable, Sse, Avx };

// How a build reads its points and writes its output.
struct FloatHullOptions {
    // Triangles counter-clockwise seen from outside (else clockwise).
    bool bCounterClockwise = true;
    // Output indices name the input points (else the output carries its own compact vertex list).
    bool bKeepSourceIndices = false;
    // Distances below this times the largest absolute extreme coordinate count as zero.
    float RelativeEpsilon = 1e-4f;
    FloatHullScan Scan = FloatHullScan::Automatic;
};

// Eight face planes in lanes (x, y, z, d, and the squared tolerance times the squared normal length).
struct HullScanBlock {
    float X[8];
    float Y[8];
    float Z[8];
    float D[8];
    float Limit[8];
};

// The farthest point an outside set has been given so far.
struct HullFarthestPoint {
    float Distance = 0.0f;
    size_t Point = 0;
};

// One builder per call in principle; a builder may be reused (its buffers keep their capacity, nothing
// else carries over), which the quick hull does per thread.
class FloatHullBuilder {
public:
    // bSuccess turns false (and Out stays empty) when rounding leaves no usable starting triangle: the
    // caller then takes the exact hull.
    void Build(const FloatPoint* Points, size_t Count, const FloatHullOptions& Options, bool& bSuccess,
               FloatHullOutput& Out);
    FloatHullOutput Build(const FloatPoint* Points, size_t Count, const FloatHullOptions& Options, bool& bSuccess)
    {
        FloatHullOutput Out;
        Build(Points, Count, Options, bSuccess, Out);
        return Out;
    }

    uint64_t FailedHorizons() const { return FailedHorizonCount; }
    // The half-edge mesh the last build left, for the tests' validator.
    const HullHalfEdgeMesh& HalfEdgeMesh() const { return Mesh; }
    bool WasPlanar() const { return bPlanar; }

private:
    using Face = HullHalfEdgeMesh::Face;
    using HalfEdge = HullHalfEdgeMesh::HalfEdge;

    const FloatPoint& PointAt(size_t I) const { return ViewPoints[I]; }
    HullHalfEdgeMesh::Plane PlaneOf(size_t A, size_t B, size_t C, size_t Through) const;
    void SetFacePlane(size_t FaceIndex);
    // The faces AddToFirstOutsideFace hands points to, in the order they are tried.
    void PrepareScan(const size_t* FaceList, size_t FaceCount);
    // Each point of List (the points 0 to Count - 1 when List is null) but Skip joins the first prepared
    // face it lies outside of.
    void AddToFirstOutsideFace(const size_t* List, size_t Count, size_t Skip);
    void FinishScan();
    void TrimLists();
    void ReleaseList(std::vector<size_t>&& List);
    void Reset(const FloatPoint* Points, size_t Count, FloatHullOutput& Out);
    void FindExtremesAndTolerance(float RelativeEpsilon);
    void StartFromFirstPoints();
    bool FindFarthestExtremePair(size_t& First, size_t& Second) const;
    size_t FindFarthestFromLine(size_t First, size_t Second) const;
    void StartFromLine(size_t First, size_t Second);
    size_t FindFarthestFromPlane(const HullHalfEdgeMesh::Plane& Base) const;
    size_t AddPointOffThePlane(size_t First, size_t Second, size_t Third);
    void StartFromTetrahedron(size_t First, size_t Second, size_t Third, size_t Fourth);
    void ExpandQueuedFaces();
    void DropPointOffThePlane();
    void Expand(size_t TopFace);
    void WriteOutput(const FloatHullOptions& Options, FloatHullOutput& Out);

    float Epsilon = 0.0f;
    float EpsilonSquared = 0.0f;
    float Scale = 0.0f;
    bool bPlanar = false;
    std::vector<FloatPoint> PlanarPoints;
    const FloatPoint* ViewPoints = nullptr;
    size_t ViewCount = 0;
    const FloatPoint* SourcePoints = nullptr;
    size_t SourceCount = 0;
    HullHalfEdgeMesh Mesh;
    size_t Extremes[6] = {0, 0, 0, 0, 0, 0};
    uint64_t FailedHorizonCount = 0;
    uint64_t Stamp = 0;
    std::vector<size_t> NewFaces;
    std::vector<size_t> NewHalfEdges;
    std::vector<std::vector<size_t>> ReleasedLists;
    std::vector<size_t> VisibleFaces;
    std::vector<size_t> HorizonEdges;
    std::vector<size_t> HorizonStarts;
    std::vector<std::pair<size_t, size_t>> Candidates;
    std::deque<size_t> FaceQueue;
    std::vector<std::vector<size_t>> ListPool;
    // The prepared scan: its faces' planes eight to a block, one face per lane, so one point is tested
    // against several faces at once with the same single-precision operations as one at a time.
    std::vector<HullScanBlock> ScanBlocks;
    FloatHullScan ScanPath = FloatHullScan::Portable;
    std::vector<size_t> ScanFaces;
    // Per scanned face, the outside set it is given and its farthest point, kept beside the scan (not in
    // the faces) so handing out points touches little memory; FinishScan gives them to the faces.
    std::vector<std::vector<size_t>> SlotLists;
    std::vector<HullFarthestPoint> SlotBest;
    // Output walk state, kept for reuse.
    std::vector<size_t> Stack;
    std::vector<uint8_t> Visited;
    std::vector<size_t> OutputIndexOf;
    std::vector<size_t> OutputSources;
    bool bOutputIndexDirty = true;
};

// The last few quick hulls one thread built, by their exact input points, least recently used out first;
// few and small enough that a thread does not hold much (at most MaxEntries and about MaxBytes).
class RecentQuickHulls {
public:
    static constexpr size_t MaxEntries = 32;
    static constexpr size_t MaxBytes = size_t(2) << 20;

    // The output built from exactly these points (Key: their key), or null.
    const FloatHullOutput* Find(const std::vector<FloatPoint>& Points, uint64_t Key);
    // Keeps a copy of Output for these points; an output too large for a quarter of the budget is not kept.
    void Add(const std::vector<FloatPoint>& Points, uint64_t Key, const FloatHullOutput& Output);
    void Clear();
    size_t Size() const { return Entries.size(); }
    size_t HeldBytes() const { return Held; }

private:
    struct Entry {
        uint64_t Key = 0;
        uint64_t LastUse = 0;
        std::vector<FloatPoint> Input;
        FloatHullOutput Output; // its own vertex copy
    };
    static size_t EntryBytes(size_t InputCount, size_t VertexCount, size_t IndexCount);

    std::vector<Entry> Entries;
    size_t Held = 0;
    uint64_t Clock = 0;
};

} // namespace hs_cleave
