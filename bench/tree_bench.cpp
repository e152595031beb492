// Speed of the plugin's triangle tree: building it, and nearest-triangle and ray queries (queries per second
// as items per second), on jittered spheres of growing size and on the shared meshes (skipped when absent).
// Query points lie in a box twice the mesh's size; rays start there and aim at points near the centre.
#include "HSTriangleTree.h"
#include "TestMeshes.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Both source arrays are flat, three values to an entry. Testing Index + 2 drops an incomplete
// last entry (of 7 values, only 0 to 5 are used) and, unlike size() - 2, cannot wrap round on an
// empty array.
FHSTriangleMesh FromTestMesh(const hs_test::TestMesh& Source)
{
    FHSTriangleMesh Mesh;
    for (size_t Index = 0; Index + 2 < Source.Vertices.size(); Index += 3) {
        Mesh.Vertices.Add(FVector(Source.Vertices[Index], Source.Vertices[Index + 1], Source.Vertices[Index + 2]));
    }
    for (size_t Index = 0; Index + 2 < Source.Indices.size(); Index += 3) {
        Mesh.Triangles.Add(FIntVector(Source.Indices[Index], Source.Indices[Index + 1], Source.Indices[Index + 2]));
    }
    return Mesh;
}

// The position in this list is the benchmark argument, so reordering it changes which mesh a
// numbered result refers to.
const std::vector<std::string>& MeshNames()
{
    static const std::vector<std::string> Names = {"teddy.obj", "caterpillar.obj", "bunny.obj", "teapot.obj"};
    return Names;
}

// Argument < 0: a code-made sphere with 2^-Argument-ish triangles; otherwise a shared mesh by index.
bool LoadMesh(int64_t Argument, FHSTriangleMesh& Out)
{
    // -32 gives counts of 16 and 32, and -128 gives 64 and 128, so each step in the registered
    // sizes multiplies their product by sixteen.
    if (Argument < 0) {
        const int Slices = static_cast<int>(-Argument);
        Out = FromTestMesh(hs_test::MakeSphere(10.0, Slices / 2, Slices, 0.1));
        return true;
    }
    hs_test::TestMesh Source;
    // The argument indexes the list unchecked, so it must be below MeshNames().size(). On failure
    // Out is left untouched.
    if (!hs_test::LoadSharedMesh(MeshNames()[static_cast<size_t>(Argument)], Source)) {
        return false;
    }
    Out = FromTestMesh(Source);
    return true;
}

// The two arrays run in parallel: a ray uses the same index in both.
struct FQueries {
    std::vector<FVector> Points;
    std::vector<FVector> Directions;
};

FQueries MakeQueries(const FHSTriangleMesh& Mesh, size_t Count)
{
    const FBox Bounds(Mesh.Vertices);
    const FVector Centre = Bounds.GetCenter();
    const FVector Extent = Bounds.GetExtent();
    // The fixed seed gives the nearest-triangle and ray benchmarks the same points on a given
    // mesh, and repeats them from run to run.
    std::mt19937 Random(4242u);
    std::uniform_real_distribution<double> Unit(-1.0, 1.0);
    FQueries Queries;
    for (size_t Index = 0; Index < Count; ++Index) {
        // Extent is half the box's size and multiplies per axis: with an extent of 10, points fall
        // within 20 of the centre and targets within 3.
        const FVector P = Centre + Extent * FVector(Unit(Random), Unit(Random), Unit(Random)) * 2.0;
        const FVector Target = Centre + Extent * FVector(Unit(Random), Unit(Random), Unit(Random)) * 0.3;
        Queries.Points.push_back(P);
        // Not normalised: the length is the distance from the start to its target.
        Queries.Directions.push_back(Target - P);
    }
    return Queries;
}

void SetLabel(benchmark::State& State, const FHSTriangleMesh& Mesh)
{
    State.SetLabel(std::to_string(Mesh.Triangles.Num()) + " triangles");
}

void BM_Build(benchmark::State& State)
{
    FHSTriangleMesh Mesh;
    if (!LoadMesh(State.range(0), Mesh)) {
        // SkipWithError only marks the run as failed; the return is what keeps the rest of the
        // function from running without a mesh.
        State.SkipWithError("shared mesh not present");
        return;
    }
    FString Error;
    for (auto _ : State) {
        // A new tree for each pass makes every build start from nothing; its destruction is timed
        // too.
        FHSTriangleTree Tree;
        benchmark::DoNotOptimize(Tree.Build(Mesh, Error));
    }
    // Items are triangles here, so the rate reads as triangles built per second; the query
    // benchmarks count one item per query.
    State.SetItemsProcessed(State.iterations() * Mesh.Triangles.Num());
    SetLabel(State, Mesh);
}

void BM_FindNearest(benchmark::State& State)
{
    FHSTriangleMesh Mesh;
    if (!LoadMesh(State.range(0), Mesh)) {
        State.SkipWithError("shared mesh not present");
        return;
    }
    FHSTriangleTree Tree;
    FString Error;
    // Built before the loop, so that only the queries are timed.
    Tree.Build(Mesh, Error);
    const FQueries Queries = MakeQueries(Mesh, 4096);
    size_t Next = 0;
    for (auto _ : State) {
        FVector Closest;
        int32 Triangle;
        benchmark::DoNotOptimize(Tree.FindNearestTriangle(Queries.Points[Next], Closest, Triangle));
        // The mask wraps 4096 back to 0 without a division. It works only because the query count
        // is a power of two, so the two numbers must change together.
        Next = (Next + 1) & 4095u;
    }
    State.SetItemsProcessed(State.iterations());
    SetLabel(State, Mesh);
}

void BM_RayCast(benchmark::State& State)
{
    FHSTriangleMesh Mesh;
    if (!LoadMesh(State.range(0), Mesh)) {
        State.SkipWithError("shared mesh not present");
        return;
    }
    FHSTriangleTree Tree;
    FString Error;
    Tree.Build(Mesh, Error);
    const FQueries Queries = MakeQueries(Mesh, 4096);
    size_t Next = 0;
    for (auto _ : State) {
        FVector Hit;
        int32 Triangle;
        benchmark::DoNotOptimize(Tree.RayCast(Queries.Points[Next], Queries.Directions[Next], Hit, Triangle, 1e9));
        // Same wrap as in BM_FindNearest, tied to the 4096 queries made above.
        Next = (Next + 1) & 4095u;
    }
    State.SetItemsProcessed(State.iterations());
    SetLabel(State, Mesh);
}

// Registers three spheres and one run per shared mesh for each benchmark. Files are not looked for
// here; an absent one shows up as a skipped run.
void Arguments(benchmark::internal::Benchmark* Bench)
{
    for (const int64_t Slices : {-32, -128, -512}) {
        Bench->Arg(Slices);
    }
    for (size_t Index = 0; Index < MeshNames().size(); ++Index) {
        Bench->Arg(static_cast<int64_t>(Index));
    }
}

} // namespace

BENCHMARK(BM_Build)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNearest)->Apply(Arguments);
BENCHMARK(BM_RayCast)->Apply(Arguments);

BENCHMARK_MAIN();
