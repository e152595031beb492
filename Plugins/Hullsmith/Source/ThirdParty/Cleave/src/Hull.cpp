#include "Hull.h"

#include "Context.h"
#include "ExactHull.h"

namespace hs_cleave {

void ComputeHull(const WorkMesh& Mesh, WorkMesh& Hull, std::string_view Mode, bool bExact)
{
    Hull.Points.clear();
    Hull.Triangles.clear();
    if (Mode == "box") {
        BoundingBoxHull(Mesh, Hull);
    } else if (Mode == "ch" && !bExact) {
        QuickHull(Mesh, Hull);
    } else {
        ComputeExactHull(Mesh, Hull);
    }
}

void BoundingBoxHull(const WorkMesh& Mesh, WorkMesh& Hull)
{
    const Box6& B = Mesh.Box;
    const double X0 = B[0], X1 = B[1], Y0 = B[2], Y1 = B[3], Z0 = B[4], Z1 = B[5];
    const int32_t Base = static_cast<int32_t>(Hull.Points.size());
    const Vec3 Corners[8] = {{X1, Y0, Z1}, {X1, Y1, Z1}, {X0, Y1, Z1}, {X0, Y0, Z1},
                             {X1, Y0, Z0}, {X1, Y1, Z0}, {X0, Y1, Z0}, {X0, Y0, Z0}};
    static constexpr int32_t Faces[12][3] = {{0, 1, 3}, {1, 2, 3}, {1, 4, 5}, {0, 4, 1}, {6, 5, 4}, {4, 7, 6},
                                             {3, 2, 6}, {6, 7, 3}, {1, 6, 2}, {5, 6, 1}, {0, 3, 4}, {3, 7, 4}};
    Hull.Points.insert(Hull.Points.end(), Corners, Corners + 8);
    for (const auto& F : Faces) {
        Hull.Triangles.push_back({{Base + F[0], Base + F[1], Base + F[2]}});
    }
}

void QuickHull(const WorkMesh& Mesh, WorkMesh& Hull) { ComputeExactHull(Mesh, Hull); }

float DefaultHullEpsilon() { return 1e-4f; }

} // namespace hs_cleave
