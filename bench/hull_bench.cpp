// Speed of the two hull builders (the quick hull's recent hulls forgotten before each call, so it builds)
// on random clouds (10^3 to 10^5 points, 5 * 10^4 among them, in a ball and
// on a sphere) and on the shared meshes' vertex sets (skipped when those are absent).
#include "TestMeshes.h"

#include "ExactHull.h"
#include "Hull.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace hs_cleave;

namespace {

WorkMesh Cloud(size_t Count, bool bOnSphere)
{
    std::mt19937 Random(12345u + uint32_t(Count) + (bOnSphere ? 1u : 0u));
    std::normal_distribution<double> G(0.0, 1.0);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    WorkMesh M;
    while (M.Points.size() < Count) {
        Vec3 P{G(Random), G(Random), G(Random)};
        const double L = Length(P);
        if (L < 1e-9) {
            continue;
        }
        P = P / L * (bOnSphere ? 1.0 : std::cbrt(U(Random)));
        M.Points.push_back(P);
    }
    return M;
}

void Run(benchmark::State& State, const WorkMesh& Mesh, bool bExact)
{
    WorkMesh Hull;
    for (auto _ : State) {
        // Every iteration builds: a repeat would otherwise be answered from the thread's recent hulls.
        ForgetRecentQuickHulls();
        ComputeHull(Mesh, Hull, "ch", bExact);
        benchmark::DoNotOptimize(Hull.Points.data());
    }
    State.counters["points"] = double(Mesh.Points.size());
    State.counters["hull_points"] = double(Hull.Points.size());
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Mesh.Points.size()));
}

// A repeat of the last input: what the recent hulls save a caller that asks again.
void BM_Repeat(benchmark::State& State)
{
    const WorkMesh M = Cloud(size_t(State.range(0)), false);
    WorkMesh Hull;
    ComputeHull(M, Hull, "ch", false);
    for (auto _ : State) {
        ComputeHull(M, Hull, "ch", false);
        benchmark::DoNotOptimize(Hull.Points.data());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(M.Points.size()));
}

void BM_Cloud(benchmark::State& State, bool bExact, bool bOnSphere)
{
    static WorkMesh Cache[2][128];
    const size_t Count = size_t(State.range(0));
    const int Slot = int(std::log10(double(Count)) * 10.0);
    WorkMesh& M = Cache[bOnSphere ? 1 : 0][Slot];
    if (M.Points.size() != Count) {
        M = Cloud(Count, bOnSphere);
    }
    Run(State, M, bExact);
}

void BM_Shared(benchmark::State& State, const std::string& Name, bool bExact)
{
    hs_test::TestMesh T;
    if (!hs_test::LoadSharedMesh(Name, T)) {
        State.SkipWithError("shared mesh not present");
        return;
    }
    WorkMesh M;
    for (size_t I = 0; I + 2 < T.Vertices.size(); I += 3) {
        M.Points.push_back({T.Vertices[I], T.Vertices[I + 1], T.Vertices[I + 2]});
    }
    Run(State, M, bExact);
}

void RegisterAll()
{
    benchmark::RegisterBenchmark("quick/repeat/ball", BM_Repeat)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
    for (bool bExact : {false, true}) {
        const char* Builder = bExact ? "exact" : "quick";
        for (bool bOnSphere : {false, true}) {
            const std::string Name = std::string(Builder) + (bOnSphere ? "/sphere" : "/ball");
            benchmark::RegisterBenchmark(Name.c_str(), BM_Cloud, bExact, bOnSphere)
                ->Arg(1000)
                ->Arg(10000)
                ->Arg(50000)
                ->Arg(100000)
                ->Unit(benchmark::kMicrosecond);
        }
        std::vector<std::string> Names = hs_test::SharedClosedMeshes();
        for (const std::string& N : hs_test::SharedOpenMeshes()) {
            Names.push_back(N);
        }
        for (const std::string& N : Names) {
            const std::string Name = std::string(Builder) + "/mesh/" + N;
            benchmark::RegisterBenchmark(Name.c_str(), BM_Shared, N, bExact)->Unit(benchmark::kMicrosecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
