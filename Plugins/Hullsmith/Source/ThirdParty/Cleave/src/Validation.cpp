/*
 * Screens raw mesh and settings input before decomposition, divides a mesh into its connected
 * pieces, and checks a single piece for usable size and volume. Failed checks throw
 * std::invalid_argument, while the two validators return the largest box side on success. Both
 * measure shape after dividing by that side, so their tolerances mean the same for tiny and huge
 * models. Splitting does no range checks of its own and relies on indices already known to be
 * valid. Loops over vertices, indices and triangles call PollCancellation on each pass.
 */
#include "Validation.h"

#include "Context.h"

#include <cmath>
#include <stdexcept>

namespace hs_cleave {

namespace {

// Largest signed 32-bit value: counts above it cannot be indexed by the 32-bit triangle indices.
constexpr uint64_t MaxCount = 2147483647u;

// The smallest normal double: an extent at or below it cannot be divided by reliably.
constexpr double SmallestNormal = 2.2250738585072014e-308;

// Value in [1, Max], tested as one unsigned comparison of Value - 1, so zero and negatives fail.
bool InRange(int32_t Value, uint32_t Max) { return static_cast<uint32_t>(Value) - 1u <= Max - 1u; }

// Sides 2, 0 and 5 give 5. Because only the largest side counts, a box that is flat along one axis
// still has a usable extent.
double LargestSide(const double (&Min)[3], const double (&Max)[3])
{
    double Extent = Max[0] - Min[0];
    const double Dy = Max[1] - Min[1];
    const double Dz = Max[2] - Min[2];
    if (Dy > Extent) {
        Extent = Dy;
    }
    if (Dz > Extent) {
        Extent = Dz;
    }
    return Extent;
}

bool UsableExtent(double Extent) { return std::isfinite(Extent) && Extent > SmallestNormal; }

} // namespace

// The checks run in dependency order: pointers and counts before any read, finite coordinates
// before the extent, the extent before normalising, and index ranges before triangles look up
// vertices.
double ValidateInput(const hs_cleave_mesh& Mesh, const hs_cleave_settings& Settings)
{
    // Four vertices and four triangles are the minimum because a tetrahedron is the smallest
    // closed triangle mesh.
    if (Mesh.vertices == nullptr || Mesh.indices == nullptr || Mesh.vertex_count < 4u || Mesh.triangle_count < 4u ||
        Mesh.vertex_count > MaxCount || Mesh.triangle_count > MaxCount) {
        throw std::invalid_argument("Expected a non-empty closed triangle mesh with 32-bit indices.");
    }

    const double Threshold = Settings.threshold;
    // A max_hulls of 0 or -1 is refused here, although SolverParams itself defaults to -1.
    if (!(std::isfinite(Threshold) && Threshold > 0.0 && Threshold <= 1.0) || !InRange(Settings.max_hulls, 65536u) ||
        !InRange(Settings.sample_resolution, 1000000u) || !InRange(Settings.planes_per_axis, 512u) ||
        !InRange(Settings.search_iterations, 100000u) || !InRange(Settings.search_depth, 16u)) {
        throw std::invalid_argument("Invalid decomposition settings.");
    }

    // Every vertex counts, also those that no triangle uses.
    const double* Coordinates = Mesh.vertices;
    // Seeded before the first vertex is known to be finite, so the loop below starts at 0 and
    // checks that vertex too.
    double Min[3] = {Coordinates[0], Coordinates[1], Coordinates[2]};
    double Max[3] = {Coordinates[0], Coordinates[1], Coordinates[2]};
    const uint64_t CoordinateCount = Mesh.vertex_count * 3u;
    for (uint64_t I = 0; I < CoordinateCount; ++I) {
        PollCancellation();
        const double Value = Coordinates[I];
        if (!std::isfinite(Value)) {
            throw std::invalid_argument("Mesh contains a non-finite vertex.");
        }
        // Coordinates are interleaved x, y, z: element 7 is the y of vertex 2.
        const int Axis = static_cast<int>(I % 3u);
        if (Value < Min[Axis]) {
            Min[Axis] = Value;
        }
        if (Value > Max[Axis]) {
            Max[Axis] = Value;
        }
    }

    // Finite coordinates can still overflow here: -1e308 and 1e308 on one axis give an infinite
    // side, which is rejected.
    const double Extent = LargestSide(Min, Max);
    if (!UsableExtent(Extent)) {
        throw std::invalid_argument("Mesh has zero or unrepresentable extent.");
    }

    // The whole index array first, so that the triangle tests below may index the vertices.
    const int32_t* Indices = Mesh.indices;
    const uint64_t IndexCount = Mesh.triangle_count * 3u;
    for (uint64_t I = 0; I < IndexCount; ++I) {
        PollCancellation();
        const int32_t Index = Indices[I];
        if (Index < 0 || static_cast<uint64_t>(Index) >= Mesh.vertex_count) {
            throw std::invalid_argument("Mesh contains an out-of-range triangle index.");
        }
    }

    const Vec3 Origin{Min[0], Min[1], Min[2]};
    const auto Normalised = [&](int32_t Index) {
        const double* P = Coordinates + static_cast<size_t>(Index) * 3u;
        return (Vec3{P[0], P[1], P[2]} - Origin) / Extent;
    };
    for (uint64_t T = 0; T < Mesh.triangle_count; ++T) {
        PollCancellation();
        const int32_t I0 = Indices[3u * T];
        const int32_t I1 = Indices[3u * T + 1u];
        const int32_t I2 = Indices[3u * T + 2u];
        if (I0 == I1 || I1 == I2 || I0 == I2) {
            throw std::invalid_argument("Mesh contains a triangle with repeated indices.");
        }
        const Vec3 A = Normalised(I0);
        const Vec3 Normal = Cross(Normalised(I1) - A, Normalised(I2) - A);
        // The squared normal is the square of twice the area. Perpendicular legs of 1e-3 give
        // 1e-12 and pass; legs of 1e-7 give 1e-28 and fail. Distinct indices at the same position
        // are caught here as well.
        if (Dot(Normal, Normal) <= 1e-24) {
            throw std::invalid_argument("Mesh contains a degenerate triangle at its normalized scale.");
        }
    }
    return Extent;
}

// Union-find over vertex indices, then a second pass that copies triangles out. Connection means
// sharing an index, so coincident vertices with different indices stay apart. Components are
// numbered by their first triangle, corner order is kept, and vertices no triangle uses are
// dropped.
std::vector<MeshPiece> SplitConnectedComponents(const std::vector<Vec3>& Points, const std::vector<Triangle>& Triangles)
{
    const size_t VertexCount = Points.size();
    std::vector<int32_t> Parent(VertexCount);
    for (size_t I = 0; I < VertexCount; ++I) {
        PollCancellation();
        Parent[I] = static_cast<int32_t>(I);
    }
    const auto Find = [&Parent](int32_t X) {
        while (Parent[X] != X) {
            PollCancellation();
            // Path halving: on the chain 3, 2, 1, 0, looking up 3 links it to 1 and moves there,
            // then reaches root 0. Roots never change here.
            Parent[X] = Parent[Parent[X]];
            X = Parent[X];
        }
        return X;
    };
    for (const Triangle& T : Triangles) {
        PollCancellation();
        for (int Corner = 1; Corner < 3; ++Corner) {
            const int32_t R0 = Find(T[0]);
            const int32_t Ri = Find(T[Corner]);
            if (R0 != Ri) {
                Parent[Ri] = R0;
            }
        }
    }

    // Root to component number, and each vertex's index within its component; -1 for none yet.
    std::vector<int32_t> ComponentOfRoot(VertexCount, -1);
    std::vector<int32_t> LocalIndex(VertexCount, -1);
    std::vector<MeshPiece> Components;
    for (const Triangle& T : Triangles) {
        PollCancellation();
        // Needs all unions finished; otherwise a later triangle could join two pieces that already
        // had separate numbers. Any corner would give the same root.
        const int32_t Root = Find(T[0]);
        if (ComponentOfRoot[Root] < 0) {
            ComponentOfRoot[Root] = static_cast<int32_t>(Components.size());
            Components.emplace_back();
        }
        // Taken after emplace_back, which may move the existing components.
        MeshPiece& Component = Components[static_cast<size_t>(ComponentOfRoot[Root])];
        Triangle Local;
        for (int Corner = 0; Corner < 3; ++Corner) {
            const int32_t V = T[Corner];
            // Triangles (5,2,7) and (7,2,9) become (0,1,2) and (2,1,3). One table serves all
            // components because a vertex belongs to just one.
            if (LocalIndex[V] < 0) {
                LocalIndex[V] = static_cast<int32_t>(Component.Points.size());
                Component.Points.push_back(Points[static_cast<size_t>(V)]);
            }
            Local[Corner] = LocalIndex[V];
        }
        Component.Triangles.push_back(Local);
    }
    return Components;
}

// Repeats the extent test per piece, since a large mesh can contain a piece too small to measure.
double ValidateComponent(const MeshPiece& Component)
{
    if (Component.Points.empty()) {
        throw std::invalid_argument("A connected component has zero or unrepresentable extent.");
    }
    double Min[3] = {Component.Points[0].x, Component.Points[0].y, Component.Points[0].z};
    double Max[3] = {Min[0], Min[1], Min[2]};
    for (const Vec3& P : Component.Points) {
        PollCancellation();
        for (int Axis = 0; Axis < 3; ++Axis) {
            if (P[Axis] < Min[Axis]) {
                Min[Axis] = P[Axis];
            }
            if (P[Axis] > Max[Axis]) {
                Max[Axis] = P[Axis];
            }
        }
    }
    const double Extent = LargestSide(Min, Max);
    if (!UsableExtent(Extent)) {
        throw std::invalid_argument("A connected component has zero or unrepresentable extent.");
    }

    // Six times the enclosed volume in a frame where the box's largest side is 1; either orientation.
    const Vec3 Origin{Min[0], Min[1], Min[2]};
    // Sums signed tetrahedra from the box's minimum corner; a closed unit cube gives 6 or -6
    // depending on its winding.
    double TripleSum = 0.0;
    for (const Triangle& T : Component.Triangles) {
        PollCancellation();
        const Vec3 A = (Component.Points[static_cast<size_t>(T[0])] - Origin) / Extent;
        const Vec3 B = (Component.Points[static_cast<size_t>(T[1])] - Origin) / Extent;
        const Vec3 C = (Component.Points[static_cast<size_t>(T[2])] - Origin) / Extent;
        TripleSum += Dot(A, Cross(B, C));
    }
    // A closed 1 by 1 by t plate sums to 6t, so t = 1e-16 is rejected. The negated comparison also
    // rejects NaN.
    if (!(std::fabs(TripleSum) > 1e-15)) {
        throw std::invalid_argument("A connected component has no reliably measurable enclosed volume.");
    }
    return Extent;
}

} // namespace hs_cleave
