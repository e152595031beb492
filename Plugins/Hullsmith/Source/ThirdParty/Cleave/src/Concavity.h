// Concavity measures of a part against its hull, deterministic surface sampling and distance helpers.
#pragma once

#include "Types.h"

#include <cstdint>
#include <vector>

namespace hs_cleave {

double SurfaceArea(const WorkMesh& Mesh);
// Signed; positive for outward-facing triangles.
double EnclosedVolume(const WorkMesh& Mesh);
double VolumeConcavity(const WorkMesh& Part, const WorkMesh& Hull, double Weight);
double MaxHalfConcavity(const WorkMesh& Part1, const WorkMesh& Hull1, const WorkMesh& Part2, const WorkMesh& Hull2,
                        double Weight);

// Appends area-weighted Halton samples and the index of the triangle each lies on.
void SampleSurface(const WorkMesh& Mesh, uint32_t Resolution, int32_t Seed, std::vector<Vec3>& OutSamples,
                   std::vector<int32_t>& OutTriangles);
double RadicalInverse(uint64_t Index, uint32_t Base);

double PointSegmentDistance(const Vec3& P, const Vec3& A, const Vec3& B);
double PointTriangleDistance(const Vec3& P, const Vec3& A, const Vec3& B, const Vec3& C);

// Largest per-sample distance in both directions, or the first one above Bound (with *bExceeded set).
double SampledSurfaceDistance(const WorkMesh& MeshA, const std::vector<Vec3>& SamplesA,
                              const std::vector<int32_t>& TrianglesA, const WorkMesh& MeshB,
                              const std::vector<Vec3>& SamplesB, const std::vector<int32_t>& TrianglesB,
                              double Bound, bool* bExceeded);
double SurfaceDistanceCost(const WorkMesh& Part, const WorkMesh& Hull, int32_t Resolution, int32_t Seed, double Bound,
                           bool* bExceeded);
double HullDistance(const WorkMesh& MeshA, const WorkMesh& MeshB);

double TriangleArea(const Vec3& P0, const Vec3& P1, const Vec3& P2);
Vec3 TriangleUnitNormal(const Vec3& P0, const Vec3& P1, const Vec3& P2);
double TetraVolume(const Vec3& P0, const Vec3& P1, const Vec3& P2);
bool SamePoint(const Vec3& P, const Vec3& Q, float Tolerance);

} // namespace hs_cleave
