// Speed of the library's most expensive measure (the sampled surface distance) and of the 2-manifold
// check, on the code-made fixtures and, when present, the shared meshes. Meshes are normalised as a run
// normalises its components. A run's callback context is installed so the cancellation polls cost what
// they cost in a run.
#include "Concavity.h"
#include "Context.h"
#include "Hull.h"
#include "Manifold.h"
#include "TestMeshes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

using namespace hs_cleave;

namespace {

WorkMesh Normalised(const hs_test::TestMesh& M)
{
    WorkMesh Out;
    for (size_t I = 0; I < M.Vertices.size(); I += 3) {
        Out.Points.push_back({M.Vertices[I], M.Vertices[I + 1], M.Vertices[I + 2]});
    }
    for (size_t I = 0; I < M.Indices.size(); I += 3) {
        Out.Triangles.push_back(Triangle{{M.Indices[I], M.Indices[I + 1], M.Indices[I + 2]}});
    }
    Vec3 Lo{DBL_MAX, DBL_MAX, DBL_MAX};
    Vec3 Hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Vec3& P : Out.Points) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            Lo[Axis] = std::min(Lo[Axis], P[Axis]);
            Hi[Axis] = std::max(Hi[Axis], P[Axis]);
        }
    }
    const double Side = std::max(Hi.x - Lo.x, std::max(Hi.y - Lo.y, Hi.z - Lo.z));
    const Vec3 Centre = (Lo + Hi) * 0.5;
    for (Vec3& P : Out.Points) {
        const Vec3 D = P - Centre;
        P = (D + D) / Side;
    }
    for (int Axis = 0; Axis < 3; ++Axis) {
        Out.Box[2 * Axis] = (Lo[Axis] - Centre[Axis]) * 2.0 / Side;
        Out.Box[2 * Axis + 1] = (Hi[Axis] - Centre[Axis]) * 2.0 / Side;
    }
    return Out;
}

// The mesh's bounding box as a closed mesh: a stand-in hull with the large flat faces of a real one.
WorkMesh BoxOf(const WorkMesh& M)
{
    hs_test::TestMesh B = hs_test::MakeBox(M.Box[0], M.Box[2], M.Box[4], M.Box[1], M.Box[3], M.Box[5]);
    WorkMesh Out;
    for (size_t I = 0; I < B.Vertices.size(); I += 3) {
        Out.Points.push_back({B.Vertices[I], B.Vertices[I + 1], B.Vertices[I + 2]});
    }
    for (size_t I = 0; I < B.Indices.size(); I += 3) {
        Out.Triangles.push_back(Triangle{{B.Indices[I], B.Indices[I + 1], B.Indices[I + 2]}});
    }
    Out.Box = M.Box;
    return Out;
}

struct NamedMesh {
    std::string Name;
    WorkMesh Mesh;
};

const std::vector<NamedMesh>& Meshes()
{
    static const std::vector<NamedMesh> All = [] {
        std::vector<NamedMesh> Out;
        Out.push_back({"lprism", Normalised(hs_test::MakeLPrism())});
        Out.push_back({"torus", Normalised(hs_test::MakeTorus(1.0, 0.3, 48, 24))});
        Out.push_back({"sphere", Normalised(hs_test::MakeSphere(1.0, 40, 60, 0.1))});
        for (const std::string& Name : hs_test::SharedClosedMeshes()) {
            hs_test::TestMesh M;
            if (hs_test::LoadSharedMesh(Name, M)) {
                Out.push_back({Name.substr(0, Name.size() - 4), Normalised(M)});
            }
        }
        return Out;
    }();
    return All;
}

int32_t NeverCancel(void*) { return 0; }

struct RunContext {
    hs_cleave_callbacks Callbacks{nullptr, &NeverCancel, nullptr, nullptr};
    CallbackContext Context;
    RunContext() { Context.Callbacks = &Callbacks; }
};

// Part against a box hull, no bound: the full cost of both directions (what accepting a part pays).
void SurfaceDistanceFull(benchmark::State& State, const WorkMesh* Part)
{
    const WorkMesh Hull = BoxOf(*Part);
    RunContext Run;
    CallbackContextScope Scope(&Run.Context);
    double Cost = 0.0;
    for (auto _ : State) {
        Cost = SurfaceDistanceCost(*Part, Hull, 2000, 1234, DBL_MAX, nullptr);
        benchmark::DoNotOptimize(Cost);
    }
    State.counters["cost"] = Cost;
}

// Part against its convex hull, the driver's use: most samples lie on a shared face.
void SurfaceDistanceHull(benchmark::State& State, const WorkMesh* Part)
{
    WorkMesh Hull;
    ComputeHull(*Part, Hull, "ch", false);
    RunContext Run;
    CallbackContextScope Scope(&Run.Context);
    double Cost = 0.0;
    for (auto _ : State) {
        Cost = SurfaceDistanceCost(*Part, Hull, 2000, 1234, DBL_MAX, nullptr);
        benchmark::DoNotOptimize(Cost);
    }
    State.counters["cost"] = Cost;
}

// The merge's use: a bound it soon exceeds, so the first direction stops early.
void SurfaceDistanceBounded(benchmark::State& State, const WorkMesh* Part)
{
    const WorkMesh Hull = BoxOf(*Part);
    RunContext Run;
    CallbackContextScope Scope(&Run.Context);
    for (auto _ : State) {
        bool bExceeded = false;
        benchmark::DoNotOptimize(SurfaceDistanceCost(*Part, Hull, 2000, 1234, 0.05, &bExceeded));
    }
}

// A part against itself: every sample finds its own triangle at once (the early stop below 1e-14).
void SurfaceDistanceSelf(benchmark::State& State, const WorkMesh* Part)
{
    RunContext Run;
    CallbackContextScope Scope(&Run.Context);
    for (auto _ : State) {
        benchmark::DoNotOptimize(SurfaceDistanceCost(*Part, *Part, 2000, 1234, DBL_MAX, nullptr));
    }
}

// Sampling alone, both meshes, as the cost does it.
void Sampling(benchmark::State& State, const WorkMesh* Part)
{
    RunContext Run;
    CallbackContextScope Scope(&Run.Context);
    std::vector<Vec3> Samples;
    std::vector<int32_t> Triangles;
    for (auto _ : State) {
        Samples.clear();
        Triangles.clear();
        SampleSurface(*Part, 2000, 1234, Samples, Triangles);
        benchmark::DoNotOptimize(Samples.data());
    }
    State.counters["samples"] = static_cast<double>(Samples.size());
}

void Manifold(benchmark::State& State, const WorkMesh* Mesh)
{
    RunContext Run;
    CallbackContextScope Scope(&Run.Context);
    for (auto _ : State) {
        WorkMesh Copy = *Mesh;
        benchmark::DoNotOptimize(IsTwoManifold(Copy));
    }
}

void HullDistanceBench(benchmark::State& State, const WorkMesh* Mesh)
{
    WorkMesh Moved = *Mesh;
    for (Vec3& P : Moved.Points) {
        P.x += 2.5;
    }
    RunContext Run;
    CallbackContextScope Scope(&Run.Context);
    for (auto _ : State) {
        benchmark::DoNotOptimize(HullDistance(*Mesh, Moved));
    }
}

const bool Registered = [] {
    for (const NamedMesh& M : Meshes()) {
        benchmark::RegisterBenchmark(("SurfaceDistance/full/" + M.Name).c_str(), SurfaceDistanceFull, &M.Mesh)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SurfaceDistance/hull/" + M.Name).c_str(), SurfaceDistanceHull, &M.Mesh)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SurfaceDistance/bounded/" + M.Name).c_str(), SurfaceDistanceBounded, &M.Mesh)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SurfaceDistance/self/" + M.Name).c_str(), SurfaceDistanceSelf, &M.Mesh)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("SampleSurface/" + M.Name).c_str(), Sampling, &M.Mesh)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("HullDistance/" + M.Name).c_str(), HullDistanceBench, &M.Mesh)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("IsTwoManifold/" + M.Name).c_str(), Manifold, &M.Mesh)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
