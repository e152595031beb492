// Clipping by the candidate planes of a part, as the tree search does for every part it examines.
#include "TestMeshes.h"

#include "Clip.h"
#include "Random.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace hs_cleave;

namespace {

// Centred on its box, longest side spanning -1 to 1, as the decomposition sees a component.
WorkMesh Normalised(const hs_test::TestMesh& M)
{
    WorkMesh W;
    // The I + 2 bound drops an incomplete triple at the end: with 7 values, the passes at 0 and 3
    // run and 6 is never read. The triangle loop below does the same.
    for (size_t I = 0; I + 2 < M.Vertices.size(); I += 3) {
        W.Points.push_back({M.Vertices[I], M.Vertices[I + 1], M.Vertices[I + 2]});
    }
    for (size_t I = 0; I + 2 < M.Indices.size(); I += 3) {
        W.Triangles.push_back(Triangle{{M.Indices[I], M.Indices[I + 1], M.Indices[I + 2]}});
    }
    // Each axis keeps its minimum at an even index and its maximum at the next odd one, so axis 1
    // uses v[2] and v[3].
    Box6 Box;
    for (const Vec3& P : W.Points) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            Box.v[2 * Axis] = std::min(Box.v[2 * Axis], P[Axis]);
            Box.v[2 * Axis + 1] = std::max(Box.v[2 * Axis + 1], P[Axis]);
        }
    }
    // The longest side sets one scale for all axes, which keeps the proportions. The mesh needs
    // extent on at least one axis, since the scale divides by Side.
    double Side = 0.0;
    Vec3 Centre;
    for (int Axis = 0; Axis < 3; ++Axis) {
        Side = std::max(Side, Box.Max(Axis) - Box.Min(Axis));
        Centre[Axis] = (Box.Min(Axis) + Box.Max(Axis)) * 0.5;
    }
    for (Vec3& P : W.Points) {
        // For a mesh spanning 0 to 4 in x and 0 to 2 in y, Side is 4 and the scale 0.5, so x ends
        // up at -1 to 1 and y at -0.5 to 0.5.
        P = (P - Centre) * (2.0 / Side);
    }
    // The box goes through the same mapping as the points, so both stay in one frame.
    for (int Axis = 0; Axis < 3; ++Axis) {
        W.Box.v[2 * Axis] = (Box.v[2 * Axis] - Centre[Axis]) * (2.0 / Side);
        W.Box.v[2 * Axis + 1] = (Box.v[2 * Axis + 1] - Centre[Axis]) * (2.0 / Side);
    }
    return W;
}

// Every candidate plane (20 per axis) of the mesh, one clip each per iteration.
void ClipAllCandidates(benchmark::State& State, const WorkMesh& Mesh)
{
    // Planes are built before the timed loop, so that only clipping is measured.
    std::vector<CutPlane> Planes;
    BuildAxisCandidatePlanes(Mesh, 20, Planes, false);
    int64_t Failed = 0;
    for (auto _ : State) {
        for (const CutPlane& Plane : Planes) {
            // Fresh outputs for each plane keep one clip's triangles out of the next; creating and
            // freeing them is part of the measured time.
            WorkMesh Positive, Negative;
            // Failures add up over all iterations: 2 failing planes over 10 iterations report 20.
            Failed += ClipByPlane(Mesh, Positive, Negative, Plane) ? 0 : 1;
            benchmark::DoNotOptimize(Positive.Triangles.data());
            benchmark::DoNotOptimize(Negative.Triangles.data());
        }
    }
    // One item is one clip, so 60 planes over 100 iterations count as 6000.
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(Planes.size()));
    State.counters["triangles"] = static_cast<double>(Mesh.Triangles.size());
    State.counters["failed"] = static_cast<double>(Failed);
}

void RegisterAll()
{
    struct Fixture {
        std::string Name;
        hs_test::TestMesh Mesh;
    };
    std::vector<Fixture> Fixtures{
        {"torus_48x24", hs_test::MakeTorus(1.0, 0.35, 48, 24)},
        {"torus_256x128", hs_test::MakeTorus(1.0, 0.35, 256, 128)},
        {"sphere_24x32", hs_test::MakeSphere(1.0, 24, 32, 0.1)},
        {"sphere_128x192", hs_test::MakeSphere(1.0, 128, 192, 0.1)},
    };
    // The largest shared mesh (100k triangles) as well: the clip's cost on large meshes is the one that counts.
    std::vector<std::string> Names = hs_test::SharedClosedMeshes();
    Names.push_back("nefertiti.obj");
    for (const std::string& Name : Names) {
        hs_test::TestMesh Mesh;
        if (hs_test::LoadSharedMesh(Name, Mesh)) {
            Fixtures.push_back({Name, Mesh});
        }
    }
    for (const Fixture& F : Fixtures) {
        const WorkMesh Mesh = Normalised(F.Mesh);
        // The lambda holds its own copy of the mesh, because the benchmark runs from main long
        // after this loop's local is gone.
        benchmark::RegisterBenchmark(("ClipCandidates/" + F.Name).c_str(),
                                     [Mesh](benchmark::State& State) { ClipAllCandidates(State, Mesh); })
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Registration has to come before the run, which only sees benchmarks that already exist.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
