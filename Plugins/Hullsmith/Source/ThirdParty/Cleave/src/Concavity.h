// Concavity measures of a part against its hull, deterministic surface sampling and distance helpers.
// All lengths are in the normalised frame of the component (longest side 2). Every function is a pure
// function of its arguments apart from cancellation polls, and may throw Cancelled from them.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace hs_cleave {

double SurfaceArea(const WorkMesh& Mesh);
// Signed; positive for outward-facing triangles.
double EnclosedVolume(const WorkMesh& Mesh);
// Weight x (|V(part) - V(hull)| x 3 / 12.5663706)^(1/3); symmetric in its two meshes.
double VolumeConcavity(const WorkMesh& Part, const WorkMesh& Hull, double Weight);
double MaxHalfConcavity(const WorkMesh& Part1, const WorkMesh& Hull1, const WorkMesh& Part2, const WorkMesh& Hull2,
                        double Weight);

// The most samples one sample set may take. A sampled distance holds two sets, each sample with its point
// (24 bytes), its triangle (4) and its place in the set's k-d tree (4), so two full sets stay within
// 1 GB. Without it the budget grows with the surface area and the resolution alone: a 2x2x2 box at the
// largest resolution asks for 24 million samples a set, a finely folded solid for billions.
constexpr uint64_t MaxSurfaceSamples = uint64_t(1) << 24;
inline constexpr const char* SurfaceSamplesTooManyText =
    "Measuring the surface distance would need more than 1 GB of memory for its samples; lower the sample "
    "resolution.";

// Appends area-weighted Halton samples and the index of the triangle each lies on. At least 1000 samples
// are budgeted; a triangle may get a guaranteed sample even when its share of the budget is none. A
// budget above MaxSurfaceSamples fails with SurfaceSamplesTooManyText before anything is allocated.
void SampleSurface(const WorkMesh& Mesh, uint32_t Resolution, int32_t Seed, std::vector<Vec3>& OutSamples,
                   std::vector<int32_t>& OutTriangles);
// Van der Corput radical inverse in [0, 1); 0 for a base below 2.
double RadicalInverse(uint64_t Index, uint32_t Base);

// Perpendicular distance to the segment AB, or DBL_MAX when the foot lies outside it or the segment has no
// length (the caller measures the corners itself). Never NaN for finite input.
double PointSegmentDistance(const Vec3& P, const Vec3& A, const Vec3& B);
// Distance to the triangle ABC; a degenerate triangle is measured by its edges and corners.
double PointTriangleDistance(const Vec3& P, const Vec3& A, const Vec3& B, const Vec3& C);

// Largest per-sample distance in both directions (B's samples against A's surface first), or the first one
// above Bound (with *bExceeded set). Each sample set's triangle list names triangles of its own mesh.
double SampledSurfaceDistance(const WorkMesh& MeshA, const std::vector<Vec3>& SamplesA,
                              const std::vector<int32_t>& TrianglesA, const WorkMesh& MeshB,
                              const std::vector<Vec3>& SamplesB, const std::vector<int32_t>& TrianglesB,
                              double Bound, bool* bExceeded);
// Samples part and hull alike and measures them; DBL_MAX when either yields no sample.
double SurfaceDistanceCost(const WorkMesh& Part, const WorkMesh& Hull, int32_t Resolution, int32_t Seed, double Bound,
                           bool* bExceeded);

class PointKdTree;

// From this many query samples on, one direction of the sampled distance is measured in blocks whose
// distances are computed along a space-filling curve and then scanned in sample order (the same bits,
// several times faster on large sets). The scope changes the count on the calling thread only, so that
// tests can compare both ways on one input; SIZE_MAX measures one by one.
constexpr size_t CurveOrderMinQueries = 16384;
class CurveOrderThresholdScope {
public:
    explicit CurveOrderThresholdScope(size_t MinQueries);
    ~CurveOrderThresholdScope();
    CurveOrderThresholdScope(const CurveOrderThresholdScope&) = delete;
    CurveOrderThresholdScope& operator=(const CurveOrderThresholdScope&) = delete;

private:
    size_t Previous;
};

// SurfaceDistanceCost in two steps, for callers that prepare several pairs side by side and measure them
// afterwards: the samples of part and hull with the k-d tree over each. Both trees are built up front
// (the one-step form builds the second only when the first direction stays within bound), which costs
// time but changes no result.
struct SurfaceDistancePreparation {
    std::vector<Vec3> PartSamples;
    std::vector<int32_t> PartTriangles;
    std::vector<Vec3> HullSamples;
    std::vector<int32_t> HullTriangles;
    std::unique_ptr<PointKdTree> PartTree; // over PartSamples; none when either side has no sample
    std::unique_ptr<PointKdTree> HullTree;

    SurfaceDistancePreparation();
    ~SurfaceDistancePreparation();
    SurfaceDistancePreparation(SurfaceDistancePreparation&&) noexcept;
    SurfaceDistancePreparation& operator=(SurfaceDistancePreparation&&) noexcept;
};
// Samples part and hull and builds their trees into Out, replacing what it held.
void PrepareSurfaceDistance(const WorkMesh& Part, const WorkMesh& Hull, int32_t Resolution, int32_t Seed,
                            SurfaceDistancePreparation& Out);
// A lower bound of MeasurePreparedSurfaceDistance(Part, Hull, Prepared, Bound) for every Bound at which it
// does not exceed: the largest distance of every Stride-th sample, in both directions, each measured as
// the full measure measures it. 0 when either side has no sample.
double PreparedDistanceLowerBound(const WorkMesh& Part, const WorkMesh& Hull, const SurfaceDistancePreparation& Prepared,
                                  size_t Stride);
// SurfaceDistanceCost(Part, Hull, Resolution, Seed, Bound, bExceeded) for the same bits and flag, given
// the preparation of that Part, Hull, Resolution and Seed.
double MeasurePreparedSurfaceDistance(const WorkMesh& Part, const WorkMesh& Hull,
                                      const SurfaceDistancePreparation& Prepared, double Bound, bool* bExceeded);

// Least distance from a point of A to its nearest point of B; DBL_MAX when A has no point.
double HullDistance(const WorkMesh& MeshA, const WorkMesh& MeshB);

// Copies a sample set's or a mesh's points into a k-d tree point set (resized to the source's length).
// The measures here index their sources in place; this is for callers that need a private copy.
void FillTreePoints(const std::vector<Vec3>& Source, std::vector<Vec3>& Out);

double TriangleArea(const Vec3& P0, const Vec3& P1, const Vec3& P2);
// (P1 - P0) x (P2 - P0) over its length; not guarded, so NaN for a degenerate triangle.
Vec3 TriangleUnitNormal(const Vec3& P0, const Vec3& P1, const Vec3& P2);
double TetraVolume(const Vec3& P0, const Vec3& P1, const Vec3& P2);
// True when every coordinate differs by strictly less than the tolerance.
bool SamePoint(const Vec3& P, const Vec3& Q, float Tolerance);

} // namespace hs_cleave
