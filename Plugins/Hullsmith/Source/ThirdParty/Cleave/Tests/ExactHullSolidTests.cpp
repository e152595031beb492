// The exact hull is a closed convex solid also where its grid fails it: points the grid leaves flat, and
// sliver faces that single-precision corners would tip over.
#include "Concavity.h"
#include "ExactHull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace hs_cleave;

namespace {

WorkMesh HullOf(const std::vector<Vec3>& Points)
{
    WorkMesh Mesh;
    Mesh.Points = Points;
    WorkMesh Hull;
    ComputeExactHull(Mesh, Hull);
    return Hull;
}

double LargestSide(const std::vector<Vec3>& Points)
{
    double Side = 0.0;
    for (int Axis = 0; Axis < 3; ++Axis) {
        const auto [Lo, Hi] = std::minmax_element(Points.begin(), Points.end(), [Axis](const Vec3& A, const Vec3& B) {
            return A[Axis] < B[Axis];
        });
        Side = std::max(Side, (*Hi)[Axis] - (*Lo)[Axis]);
    }
    return Side;
}

bool IsClosed(const WorkMesh& M)
{
    std::map<std::pair<int32_t, int32_t>, int> Uses;
    for (const Triangle& T : M.Triangles) {
        for (int K = 0; K < 3; ++K) {
            if (++Uses[{T[K], T[(K + 1) % 3]}] > 1) {
                return false;
            }
        }
    }
    for (const auto& [Edge, Count] : Uses) {
        if (Uses.count({Edge.second, Edge.first}) == 0) {
            return false;
        }
    }
    return !M.Triangles.empty();
}

// The greatest height of a corner above the plane of a triangle, over the hull's largest side.
double WorstRise(const WorkMesh& M)
{
    double Worst = 0.0;
    for (const Triangle& T : M.Triangles) {
        const Vec3& A = M.Points[size_t(T[0])];
        const Vec3 N = Cross(M.Points[size_t(T[1])] - A, M.Points[size_t(T[2])] - A);
        if (!(Length(N) > 0.0)) {
            continue;
        }
        for (const Vec3& P : M.Points) {
            Worst = std::max(Worst, Dot(P - A, N) / Length(N));
        }
    }
    return Worst / LargestSide(M.Points);
}

Vec3 Turn(const Vec3& P)
{
    // A fixed turn that lines up with no axis.
    const double C1 = std::cos(0.7), S1 = std::sin(0.7), C2 = std::cos(1.1), S2 = std::sin(1.1);
    const Vec3 Q{C1 * P.x - S1 * P.y, S1 * P.x + C1 * P.y, P.z};
    return {Q.x, C2 * Q.y - S2 * Q.z, S2 * Q.y + C2 * Q.z};
}

} // namespace

TEST(ExactHullSolids, PointsTheGridFlattensGiveAClosedConvexSolid)
{
    struct Case {
        std::string Name;
        std::vector<Vec3> Points;
        double TrueVolume; // 0: flat
    };
    std::vector<Case> Cases;
    // Four corners within an eighth of the plane y = z over a side of 30: their tetrahedron is thinner
    // across than a grid step.
    const Vec3 A{0, -15.875, -16}, B{-15.625, -15.75, -15.875}, C{-15.875, 13.625, 13.625}, D{13.625, 13.625, 13.625};
    Cases.push_back({"thin tetrahedron", {A, B, C, D}, std::fabs(Dot(B - A, Cross(C - A, D - A))) / 6.0});
    std::vector<Vec3> Square;
    for (int I = 0; I < 4; ++I) {
        Square.push_back(Turn({I & 1 ? 1.0 : -1.0, I & 2 ? 1.0 : -1.0, 0.0}));
    }
    Square.push_back(Turn({0.25, -0.5, 0.0}));
    Cases.push_back({"turned flat square", Square, 0.0});

    for (const Case& Set : Cases) {
        SCOPED_TRACE(Set.Name);
        const WorkMesh Hull = HullOf(Set.Points);
        EXPECT_TRUE(IsClosed(Hull));
        EXPECT_LE(WorstRise(Hull), 1e-9);
        const double Side = LargestSide(Set.Points);
        if (Set.TrueVolume > 0.0) {
            // Corners on the grid lie at most a step inside: the volume stays within a few percent.
            EXPECT_NEAR(EnclosedVolume(Hull), Set.TrueVolume, 0.02 * Set.TrueVolume);
        } else {
            // A solid, though no thicker than a millionth of its size.
            EXPECT_GT(EnclosedVolume(Hull), 0.0);
            EXPECT_LT(EnclosedVolume(Hull), 1e-6 * Side * Side * Side);
        }
        for (const Vec3& P : Hull.Points) {
            // Nothing far outside the points' own extent.
            double Nearest = 1e300;
            for (const Vec3& Q : Set.Points) {
                Nearest = std::min(Nearest, Length(P - Q));
            }
            EXPECT_LT(Nearest, 1e-3 * Side);
        }
    }
}

TEST(ExactHullSolids, SliverFacesStayBelowTheirNeighbours)
{
    // A part of a tetrahedron with a two-sided fin: its hull has a sliver face that rounding the corners
    // to single precision tips over, leaving a corner 0.3 % of the size above it.
    const std::vector<Vec3> Points = {
        {-0x1.fffefap-1, -0x1.97ef16p-3, -0x1.76a24p-1}, {-0x1.d6ff98p-1, -0x1.8d4494p-3, -0x1.72a25p-1},
        {-0x1.fd4972p-1, -0x1.8d4494p-3, -0x1.72b2a6p-1}, {-0x1.fd30ep-1, -0x1.8d4498p-3, -0x1.72b29p-1},
        {-0x1.d6e70cp-1, -0x1.8d4498p-3, -0x1.729f44p-1}, {0x1.39dc28p-1, -0x1.8d4498p-3, -0x1.cf02bcp-2},
        {0x1.4bfa9cp-5, 0x1.a6810ap-1, 0x1.8f9c18p-1},    {0x1.ffe668p-1, -0x1.1aee4p-4, -0x1.12b5fp-1},
        {0x1.3642d6p-1, -0x1.8d4498p-3, -0x1.2db464p-1},  {0x1.8c6f5cp-1, -0x1.8d4498p-3, -0x1.0f3ep-1},
    };
    const WorkMesh Hull = HullOf(Points);
    EXPECT_TRUE(IsClosed(Hull));
    EXPECT_LE(WorstRise(Hull), 1e-9);
}
