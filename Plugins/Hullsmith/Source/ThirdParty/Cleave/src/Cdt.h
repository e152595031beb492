// The library's own constrained Delaunay triangulation of a planar cut outline.
//
// Failures are raised as CDT::Error kinds (std::runtime_error). The long loops make the library's
// counter poll, so a cancellation (hs_cleave::Cancelled) passes out of any call unchanged; an object
// that an exception left part-way refuses further calls with a CDT::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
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
    uint32_t Vertices[3] = {0, 0, 0}; // counter-clockwise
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

// The output invariants: every corner names a vertex, the corners of a triangle are distinct and
// counter-clockwise (exact orientation), and no directed edge occurs twice. False (with the first broken
// rule in Problem) otherwise.
bool ValidateTriangulation(const std::vector<V2d>& Vertices, const std::vector<Triangle>& Triangles,
                           std::string* Problem = nullptr);

class Triangulation {
public:
    // Auto inserts in a fixed spatially coherent order (the result is deterministic); numbering stays
    // that of the input either way. A vertex closer than MinDistToConstraintEdge to a constraint edge
    // counts as lying on it, and the edge runs through it.
    Triangulation(VertexInsertionOrder Order, IntersectingConstraintEdges Intersections, double MinDistToConstraintEdge);
    ~Triangulation();
    Triangulation(const Triangulation&) = delete;
    Triangulation& operator=(const Triangulation&) = delete;

    // An exact duplicate of a vertex raises DuplicateVertexError; a non-finite coordinate, or one beyond
    // 1e64 in magnitude, an Error.
    void InsertVertices(const std::vector<V2d>& Points);
    // Constraints through vertices are split there; crossing constraints are split at their crossing
    // (a new vertex) with TryResolve, or raise IntersectingConstraintsError with NotAllowed.
    void InsertEdges(const std::vector<Edge>& Edges);
    // Keeps only triangles inside the constraint outline (by loop parity): outside and holes go. An
    // edge counts once for every constraint given along it (sides given both ways cancel), but an
    // exact repeat of a constraint (same ends, same direction) counts once. Final: no insertion
    // afterwards.
    void EraseOuterTrianglesAndHoles();
    // InsertVertices, InsertEdges and EraseOuterTrianglesAndHoles in turn, with the same result and the
    // same failures, but Vertices and Triangles are written once, at the end.
    void TriangulateOutline(const std::vector<V2d>& Points, const std::vector<Edge>& Edges);

    // Vertex k is input point k; vertices added at constraint crossings follow them.
    std::vector<V2d> Vertices;
    // Before the erasure the triangulation of the points' convex hull; counter-clockwise in (x, y).
    std::vector<Triangle> Triangles;

private:
    struct Impl;
    static std::unique_ptr<Impl>& SpareState();
    std::unique_ptr<Impl> State;
};

} // namespace CDT
