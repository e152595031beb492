// Time of one part's step (search, refinement and cut) and of whole decompositions in the normalised
// frame, serial and on a pool of threads.
#include "DecompositionFixtures.h"

#include "Driver.h"
#include "TreeSearch.h"

#include <benchmark/benchmark.h>

using namespace hs_cleave;
using namespace hs_test;

namespace {

// Only the iteration count varies between callers; the other parameters stay fixed so that the
// timings can be compared.
SolverParams BenchParams(int32_t Iterations)
{
    SolverParams P;
    P.Threshold = 0.05;
    P.MaxHulls = 64;
    P.SampleResolution = 2000;
    P.PlanesPerAxis = 20;
    P.SearchIterations = Iterations;
    P.SearchDepth = 3;
    return P;
}

// A missing teddy.obj does not skip the case: a torus with finer counts than case 1 takes its
// place.
TestMesh Fixture(int Which)
{
    switch (Which) {
    case 0:
        return MakeUPrism();
    case 1:
        return MakeTorus(1.0, 0.35, 48, 24);
    default: {
        TestMesh M;
        return LoadSharedMesh("teddy.obj", M) ? M : MakeTorus(1.0, 0.35, 96, 48);
    }
    }
}

const char* FixtureName(int Which) { return Which == 0 ? "u-prism" : (Which == 1 ? "torus-2k" : "teddy"); }

void BM_ProcessPart(benchmark::State& State)
{
    // Loading and normalising happen before the loop and are not timed. The first argument picks
    // the fixture, the second the search iterations.
    const WorkMesh Mesh = ToNormalizedWorkMesh(Fixture(static_cast<int>(State.range(0))));
    const SolverParams Params = BenchParams(static_cast<int32_t>(State.range(1)));
    State.SetLabel(FixtureName(static_cast<int>(State.range(0))));
    for (auto _ : State) {
        // A fresh slot for each pass keeps one result from reaching the next.
        PartSlot Slot;
        ProcessPart(Mesh, Params, Slot);
        benchmark::DoNotOptimize(Slot.bPositive);
    }
    State.counters["triangles"] = static_cast<double>(Mesh.Triangles.size());
}
BENCHMARK(BM_ProcessPart)->ArgsProduct({{0, 1, 2}, {20, 150}})->Unit(benchmark::kMillisecond);

void BM_Decomposition(benchmark::State& State)
{
    const WorkMesh Mesh = ToNormalizedWorkMesh(Fixture(static_cast<int>(State.range(0))));
    const SolverParams Params = BenchParams(50);
    const int Threads = static_cast<int>(State.range(1));
    State.SetLabel(FixtureName(static_cast<int>(State.range(0))));
    size_t Pieces = 0;
    for (auto _ : State) {
        // The pool is made inside the loop, so starting and stopping its threads is part of the
        // time. The context points to the pool and must be declared after it, so that it is
        // destroyed first.
        TestPool Pool(PoolKind::Threads, Threads);
        ScopedRunContext Context(nullptr, &Pool);
        Pieces = ComputeDecomposition(Mesh, Params).size();
    }
    State.counters["pieces"] = static_cast<double>(Pieces);
}
// Each of the six fixture and thread combinations runs one pass, so its time is a single sample,
// not a mean.
BENCHMARK(BM_Decomposition)->ArgsProduct({{0, 1, 2}, {1, 8}})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
