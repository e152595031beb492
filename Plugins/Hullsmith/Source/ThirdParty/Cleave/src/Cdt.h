// The library's own constrained Delaunay triangulation of a planar cut outline.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace CDT {

struct V2d {
    double x = 0.0;
    double y = 0.0;
};

// A constraint edge between two vertex indices (0-based, in insertion order).
struct Edge {
    uint32_t V1 = 0;
    uint32_t V2 = 0;
};

struct Triangle {
    uint32_t vertices[3] = {0, 0, 0}; // counter-clockwise
};

enum class VertexInsertionOrder { Auto, AsProvided };
enum class IntersectingConstraintEdges { NotAllowed, TryResolve };

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class DuplicateVertexError : public Error {
public:
    using Error::Error;
};
class IntersectingConstraintsError : public Error {
public:
    using Error::Error;
};

class Triangulation {
public:
    Triangulation(VertexInsertionOrder Order, IntersectingConstraintEdges Intersections, double MinDistToConstraintEdge);
    ~Triangulation();
    Triangulation(const Triangulation&) = delete;
    Triangulation& operator=(const Triangulation&) = delete;

    void insertVertices(const std::vector<V2d>& Points);
    void insertEdges(const std::vector<Edge>& Edges);
    // Keeps only triangles inside the constraint outline (by loop parity): outside and holes go.
    void eraseOuterTrianglesAndHoles();

    // Vertex k is input point k; vertices added at constraint crossings follow them.
    std::vector<V2d> vertices;
    std::vector<Triangle> triangles;

private:
    struct Impl;
    std::unique_ptr<Impl> State;
};

} // namespace CDT
