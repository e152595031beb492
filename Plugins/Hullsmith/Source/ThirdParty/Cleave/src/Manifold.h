// The 2-manifold check: directed-edge count, edge pairing, self-intersection; orients a passing mesh outward.
#pragma once

#include "Types.h"

#include <cstdint>
#include <vector>

namespace hs_cleave {

// True when every triangle names existing points, no directed edge occurs twice, every edge has its
// reverse, and no two triangles that share no (nearly) coincident corner cross. Reads the mesh only.
// Throws Cancelled from its polls and std::logic_error from the triangle test's impossible cases.
bool IsTwoManifold(const WorkMesh& Mesh);

// Swaps the first two indices of every triangle when the enclosed volume is negative, so a closed
// 2-manifold faces outward; an outward mesh is left as it is.
void TurnOutward(WorkMesh& Mesh);

struct Vec3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Vec2f {
    float x = 0.0f;
    float y = 0.0f;
};

struct BvhNode {
    double BoxMin[3] = {1e10, 1e10, 1e10};
    double BoxMax[3] = {-1e10, -1e10, -1e10};
    int32_t Left = -1;  // node index of an inner node's children; -1 when absent
    int32_t Right = -1;
    int32_t FirstTriangle = 0; // into the hierarchy's own triangle list
    int32_t TriangleCount = 0; // of a leaf; 0 marks an inner node
};

// Bounding-volume hierarchy over a copy of a mesh, for the self-intersection stage. Not for concurrent use:
// a query reuses the hierarchy's traversal stack.
class TriangleBvh {
public:
    // Throws std::invalid_argument when a triangle names a point that does not exist.
    explicit TriangleBvh(const WorkMesh& Mesh);

    // Whether the triangle (three vertex indices of the mesh) crosses a triangle below Node that shares
    // no vertex index with it and has no corner within 1e-5 of one of its own.
    bool IntersectsTriangle(const Triangle& Query, int32_t Node);
    // The same with a traversal stack of the caller's, so that several threads can query one hierarchy.
    bool IntersectsTriangle(const Triangle& Query, int32_t Node, std::vector<int32_t>& Scratch) const;

    const std::vector<BvhNode>& Nodes() const { return NodeList; } // 2T - 1 entries, node 0 the root
    int32_t NodeCount() const { return UsedNodes; }
    const WorkMesh& Mesh() const { return OwnMesh; } // triangles reordered by the build

private:
    void Bound(BvhNode& Node);
    void Build();

    WorkMesh OwnMesh;
    std::vector<BvhNode> NodeList;
    int32_t UsedNodes = 0;
    std::vector<Vec3> Centroids;
    std::vector<int32_t> Stack;
};

// Interval test for two triangles in single precision. Throws std::logic_error "unexpected code path was
// hit" when both normals vanish, and the coplanar-triangles error when a distance triple is all zero late.
bool TriTriIntersect(const Vec3f& V0, const Vec3f& V1, const Vec3f& V2, const Vec3f& U0, const Vec3f& U1,
                     const Vec3f& U2);

// 2D overlap of two triangles taken to lie in one plane, projected along the larger of Na + Nb's components.
bool CoplanarTriTri(const Vec3f& Na, const Vec3f& Nb, const Vec3f T1[3], const Vec3f T2[3]);

// Edge P0P1 against edge U0U1 in the plane of projection; parallel edges on one line hit when they overlap.
bool CoplanarEdgesTouch(const Vec2f& P0, const Vec2f& P1, const Vec2f& U0, const Vec2f& U1);

// Strictly inside; a point on an edge is not inside.
bool PointInTriangle2D(const Vec2f& P, const Vec2f& T0, const Vec2f& T1, const Vec2f& T2);

} // namespace hs_cleave
