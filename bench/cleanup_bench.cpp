// Speed of CleanupMesh with the generation driver's preparation options (weld 1e-5, capping, boundary
// analysis) on the shared nefertiti scan (skipped when absent), and on generated height-field grids of
// growing size, once with shared vertices and once with three vertices per triangle as a renderer that splits
// every edge stores them (the weld then merges six copies of most vertices). Triangles per second are the
// items per second; a near-constant rate over the sizes means a near-linear clean-up.
#include "HSMeshCleanup.h"
#include "HSTestMeshes.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A wavy grid of Side x Side quads (2 Side^2 triangles).
FHSTriangleMesh MakeGrid(int32 Side)
{
    FHSTriangleMesh Mesh;
    for (int32 Y = 0; Y <= Side; ++Y) {
        for (int32 X = 0; X <= Side; ++X) {
            Mesh.Vertices.Add(FVector(X, Y, 0.25 * std::sin(0.37 * X) * std::cos(0.29 * Y)));
        }
    }
    for (int32 Y = 0; Y < Side; ++Y) {
        for (int32 X = 0; X < Side; ++X) {
            const int32 A = Y * (Side + 1) + X;
            Mesh.Triangles.Add(FIntVector(A, A + 1, A + Side + 2));
            Mesh.Triangles.Add(FIntVector(A, A + Side + 2, A + Side + 1));
        }
    }
    return Mesh;
}

void RunCleanup(benchmark::State& State, const FHSTriangleMesh& Mesh, const FHSMeshCleanupOptions& Options)
{
    FHSMeshCleanupReport Report;
    for (auto _ : State) {
        FHSTriangleMesh Out;
        const bool bOk = CleanupMesh(Mesh, Out, Report, Options);
        if (!bOk) {
            State.SkipWithError(TCHAR_TO_UTF8(*Report.Error));
            return;
        }
        benchmark::DoNotOptimize(Out.Triangles.Num());
    }
    State.SetItemsProcessed(State.iterations() * Mesh.Triangles.Num());
    State.counters["triangles"] = Mesh.Triangles.Num();
    State.counters["welded"] = Report.WeldedVertices;
}

void BM_CleanupNefertiti(benchmark::State& State)
{
    FHSTriangleMesh Mesh;
    if (!hs_core_test::LoadSharedTriangleMesh("nefertiti.obj", Mesh)) {
        State.SkipWithError("shared meshes not present");
        return;
    }
    RunCleanup(State, Mesh, MakeMeshCleanupOptions(true, true));
}
BENCHMARK(BM_CleanupNefertiti)->Unit(benchmark::kMillisecond);

// The grid's open rim is longer than the loop limit, so these measure without capping (the driver's retry
// options).
void BM_CleanupGridShared(benchmark::State& State)
{
    RunCleanup(State, MakeGrid(static_cast<int32>(State.range(0))), MakeMeshCleanupOptions(false, true));
}
BENCHMARK(BM_CleanupGridShared)->Arg(177)->Arg(354)->Arg(708)->Unit(benchmark::kMillisecond);

void BM_CleanupGridSplit(benchmark::State& State)
{
    RunCleanup(State, hs_core_test::Unshared(MakeGrid(static_cast<int32>(State.range(0)))), MakeMeshCleanupOptions(false, true));
}
BENCHMARK(BM_CleanupGridSplit)->Arg(177)->Arg(354)->Arg(708)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
