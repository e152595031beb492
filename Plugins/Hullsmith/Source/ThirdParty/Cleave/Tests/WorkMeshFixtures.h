// The library's working forms of the test fixtures: a working mesh from a test mesh, and the axis
// planes the clip and search tests cut with. One copy here, for every test of the internals.
#pragma once

#include "TestMeshes.h"

#include "Types.h"

#include <algorithm>

namespace hs_test {

// A working mesh of the fixture (triangles as given) with its box set from the points.
inline hs_cleave::WorkMesh ToWorkMesh(const TestMesh& M)
{
    hs_cleave::WorkMesh W;
    for (size_t I = 0; I + 2 < M.Vertices.size(); I += 3) {
        const hs_cleave::Vec3 P{M.Vertices[I], M.Vertices[I + 1], M.Vertices[I + 2]};
        W.Points.push_back(P);
        for (int Axis = 0; Axis < 3; ++Axis) {
            W.Box[2 * Axis] = std::min(W.Box[2 * Axis], P[Axis]);
            W.Box[2 * Axis + 1] = std::max(W.Box[2 * Axis + 1], P[Axis]);
        }
    }
    for (size_t T = 0; T + 2 < M.Indices.size(); T += 3) {
        W.Triangles.push_back({{M.Indices[T], M.Indices[T + 1], M.Indices[T + 2]}});
    }
    return W;
}

// The plane x, y or z = Position (Axis 0, 1, 2), its normal along the positive axis.
inline hs_cleave::CutPlane AxisPlane(int Axis, double Position)
{
    hs_cleave::CutPlane P;
    P.a = Axis == 0 ? 1.0 : 0.0;
    P.b = Axis == 1 ? 1.0 : 0.0;
    P.c = Axis == 2 ? 1.0 : 0.0;
    P.d = -Position;
    return P;
}

} // namespace hs_test
