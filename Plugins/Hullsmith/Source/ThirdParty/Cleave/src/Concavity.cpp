#include "Concavity.h"

#include <stdexcept>

// Placeholder bodies until the concavity measures are built.
namespace hs_cleave {

[[noreturn]] static void NotBuilt() { throw std::logic_error("Cleave concavity measures are not built yet."); }

double SurfaceArea(const WorkMesh&) { NotBuilt(); }
double EnclosedVolume(const WorkMesh&) { NotBuilt(); }
double VolumeConcavity(const WorkMesh&, const WorkMesh&, double) { NotBuilt(); }
double MaxHalfConcavity(const WorkMesh&, const WorkMesh&, const WorkMesh&, const WorkMesh&, double) { NotBuilt(); }
void SampleSurface(const WorkMesh&, uint32_t, int32_t, std::vector<Vec3>&, std::vector<int32_t>&) { NotBuilt(); }
double RadicalInverse(uint64_t, uint32_t) { NotBuilt(); }
double PointSegmentDistance(const Vec3&, const Vec3&, const Vec3&) { NotBuilt(); }
double PointTriangleDistance(const Vec3&, const Vec3&, const Vec3&, const Vec3&) { NotBuilt(); }
double SampledSurfaceDistance(const WorkMesh&, const std::vector<Vec3>&, const std::vector<int32_t>&, const WorkMesh&,
                              const std::vector<Vec3>&, const std::vector<int32_t>&, double, bool*)
{
    NotBuilt();
}
double SurfaceDistanceCost(const WorkMesh&, const WorkMesh&, int32_t, int32_t, double, bool*) { NotBuilt(); }
double HullDistance(const WorkMesh&, const WorkMesh&) { NotBuilt(); }
double TriangleArea(const Vec3&, const Vec3&, const Vec3&) { NotBuilt(); }
Vec3 TriangleUnitNormal(const Vec3&, const Vec3&, const Vec3&) { NotBuilt(); }
double TetraVolume(const Vec3&, const Vec3&, const Vec3&) { NotBuilt(); }
bool SamePoint(const Vec3&, const Vec3&, float) { NotBuilt(); }

} // namespace hs_cleave
