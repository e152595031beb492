#include "Concavity.h"

#include "Context.h"

#include <cmath>
#include <stdexcept>

namespace hs_cleave {

[[noreturn]] static void NotBuilt() { throw std::logic_error("Cleave concavity measures are not built yet."); }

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

double TriangleArea(const Vec3& P0, const Vec3& P1, const Vec3& P2) { return 0.5 * Length(Cross(P1 - P0, P2 - P0)); }

Vec3 TriangleUnitNormal(const Vec3& P0, const Vec3& P1, const Vec3& P2)
{
    const Vec3 N = Cross(P1 - P0, P2 - P0);
    return N / Length(N);
}

double TetraVolume(const Vec3& P0, const Vec3& P1, const Vec3& P2) { return Dot(P0, Cross(P1, P2)) * 0.16666666666666666; }

bool SamePoint(const Vec3& P, const Vec3& Q, float Tolerance)
{
    return std::fabs(P.x - Q.x) < Tolerance && std::fabs(P.y - Q.y) < Tolerance && std::fabs(P.z - Q.z) < Tolerance;
}

double SurfaceArea(const WorkMesh& Mesh)
{
    double Sum = 0.0;
    for (const Triangle& T : Mesh.Triangles) {
        PollCancellation();
        Sum += TriangleArea(Mesh.Points[T[0]], Mesh.Points[T[1]], Mesh.Points[T[2]]);
    }
    return Sum;
}

double EnclosedVolume(const WorkMesh& Mesh)
{
    double Sum = 0.0;
    for (const Triangle& T : Mesh.Triangles) {
        PollCancellation();
        Sum += TetraVolume(Mesh.Points[T[0]], Mesh.Points[T[1]], Mesh.Points[T[2]]);
    }
    return Sum;
}

double VolumeConcavity(const WorkMesh& Part, const WorkMesh& Hull, double Weight)
{
    const double Difference = std::fabs(EnclosedVolume(Part) - EnclosedVolume(Hull));
    return Weight * std::pow(Difference * 3.0 / 12.5663706, 0.3333333333333333);
}

double MaxHalfConcavity(const WorkMesh& Part1, const WorkMesh& Hull1, const WorkMesh& Part2, const WorkMesh& Hull2,
                        double Weight)
{
    const double First = VolumeConcavity(Part1, Hull1, Weight);
    const double Second = VolumeConcavity(Part2, Hull2, Weight);
    return First > Second ? First : Second;
}

} // namespace hs_cleave
