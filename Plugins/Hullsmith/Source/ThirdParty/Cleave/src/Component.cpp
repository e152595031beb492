#include "Component.h"

#include "Context.h"
#include "Driver.h"
#include "Manifold.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace hs_cleave {

namespace {

// Longest side of the box (dy only when it exceeds dx, then dz only when it exceeds that) and its centre.
double LongestSide(const Box6& Box)
{
    const double Dx = Box.Max(0) - Box.Min(0);
    const double Dy = Box.Max(1) - Box.Min(1);
    const double Dz = Box.Max(2) - Box.Min(2);
    double Side = Dx;
    if (Dy > Side) {
        Side = Dy;
    }
    if (Dz > Side) {
        Side = Dz;
    }
    return Side;
}

// (min + max) / 2, except where the sum overflows: a box near the largest double (its extent still
// finite) would otherwise get an infinite centre and every point would turn into NaN. Halving first is
// exact there, as both ends are far from the subnormal range.
double Midpoint(double Min, double Max)
{
    const double Centre = (Min + Max) * 0.5;
    return std::isfinite(Centre) ? Centre : Min * 0.5 + Max * 0.5;
}

Vec3 BoxCentre(const Box6& Box)
{
    return {Midpoint(Box.Min(0), Box.Max(0)), Midpoint(Box.Min(1), Box.Max(1)), Midpoint(Box.Min(2), Box.Max(2))};
}

} // namespace

void BuildWorkMesh(WorkMesh& Out, const std::vector<Vec3>& Points, const std::vector<Triangle>& Triangles)
{
    Out.Points.reserve(Out.Points.size() + Points.size());
    for (const Vec3& P : Points) {
        PollCancellation();
        Out.Points.push_back(P);
    }
    Out.Triangles.reserve(Out.Triangles.size() + Triangles.size());
    for (const Triangle& T : Triangles) {
        PollCancellation();
        Out.Triangles.push_back(T);
    }
    Box6 Box;
    for (const Vec3& P : Out.Points) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            if (P[Axis] < Box[2 * Axis]) {
                Box[2 * Axis] = P[Axis];
            }
            if (P[Axis] > Box[2 * Axis + 1]) {
                Box[2 * Axis + 1] = P[Axis];
            }
        }
    }
    Out.Box = Box;
}

Box6 NormalizeWorkMesh(WorkMesh& Mesh)
{
    const Box6 Saved = Mesh.Box;
    const double Side = LongestSide(Saved);
    // The run only normalises validated components; anything else would turn every point into NaN.
    if (!std::isfinite(Side) || !(Side > 0.0)) {
        throw std::logic_error("Cannot normalise a mesh with zero or unrepresentable extent.");
    }
    const Vec3 Centre = BoxCentre(Saved);
    for (Vec3& P : Mesh.Points) {
        PollCancellation();
        const Vec3 Offset = P - Centre;
        P = (Offset + Offset) / Side;
    }
    for (int Axis = 0; Axis < 3; ++Axis) {
        const double Half = (Saved.Max(Axis) - Saved.Min(Axis)) / Side;
        Mesh.Box[2 * Axis] = -Half;
        Mesh.Box[2 * Axis + 1] = Half;
    }
    return Saved;
}

void RestoreNormalization(WorkMesh& Piece, const Box6& Saved)
{
    const double Side = LongestSide(Saved);
    const Vec3 Centre = BoxCentre(Saved);
    for (Vec3& P : Piece.Points) {
        P = P * 0.5 * Side + Centre;
    }
    Piece.Box = Saved;
}

namespace {

SolverParams ComponentParams(double Threshold, int32_t MaxHulls, int32_t SampleResolution, int32_t PlanesPerAxis,
                             int32_t SearchIterations, int32_t SearchDepth, int32_t Seed)
{
    SolverParams Params;
    Params.Threshold = Threshold;
    Params.MaxHulls = MaxHulls;
    Params.SampleResolution = SampleResolution;
    Params.PlanesPerAxis = PlanesPerAxis;
    Params.SearchIterations = SearchIterations;
    Params.SearchDepth = SearchDepth;
    Params.Seed = Seed;
    return Params;
}

// The component's working mesh: normalised, checked, turned outward. False when it is not a 2-manifold.
bool PrepareWorkMesh(const MeshPiece& Component, WorkMesh& Mesh, Box6& Saved)
{
    BuildWorkMesh(Mesh, Component.Points, Component.Triangles);
    Saved = NormalizeWorkMesh(Mesh);
    if (!IsTwoManifold(Mesh)) {
        return false;
    }
    TurnOutward(Mesh);
    return true;
}

} // namespace

std::vector<MeshPiece> DecomposeComponent(const MeshPiece& Component, double Threshold, int32_t MaxHulls,
                                          int32_t SampleResolution, int32_t PlanesPerAxis, int32_t SearchIterations,
                                          int32_t SearchDepth, int32_t Seed, FirstRound* Ahead)
{
    const SolverParams Params =
        ComponentParams(Threshold, MaxHulls, SampleResolution, PlanesPerAxis, SearchIterations, SearchDepth, Seed);

    ReportProgress(0.05, "Validating manifold mesh");
    WorkMesh Mesh;
    Box6 Saved;
    if (!PrepareWorkMesh(Component, Mesh, Saved)) {
        throw std::runtime_error("The mesh is not a 2-manifold!");
    }
    PollCancellation(true);

    std::vector<WorkMesh> Pieces = ComputeDecomposition(Mesh, Params, Ahead);
    ReportProgress(0.95, "Preparing convex pieces");
    std::vector<MeshPiece> Out;
    Out.reserve(Pieces.size());
    for (WorkMesh& Piece : Pieces) {
        RestoreNormalization(Piece, Saved);
        Out.push_back(MeshPiece{std::move(Piece.Points), std::move(Piece.Triangles)});
    }
    return Out;
}

void WorkOutFirstRound(const MeshPiece& Component, double Threshold, int32_t SampleResolution,
                       int32_t PlanesPerAxis, int32_t SearchIterations, int32_t SearchDepth, int32_t Seed,
                       FirstRound& Out)
{
    // The budget is left unset: the first round never reads it.
    const SolverParams Params =
        ComponentParams(Threshold, -1, SampleResolution, PlanesPerAxis, SearchIterations, SearchDepth, Seed);
    WorkMesh Mesh;
    Box6 Saved;
    if (!PrepareWorkMesh(Component, Mesh, Saved)) {
        return;
    }
    try {
        ProcessPart(Mesh, Params, Out.Slot, true);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        Out.Failure = std::current_exception();
    }
    Out.bReady = true;
}

} // namespace hs_cleave
