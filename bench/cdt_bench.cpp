// Triangulation of cap outlines as the clipping makes them: one closed loop, sometimes with holes,
// from ten to a few thousand points, many of them nearly collinear.
#include "Cdt.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Outline {
    std::vector<CDT::V2d> Points;
    std::vector<CDT::Edge> Edges;
};

void AddLoop(Outline& O, const std::vector<CDT::V2d>& L)
{
    const uint32_t Base = static_cast<uint32_t>(O.Points.size());
    for (size_t I = 0; I < L.size(); ++I) {
        O.Points.push_back(L[I]);
        O.Edges.push_back({Base + static_cast<uint32_t>(I), Base + static_cast<uint32_t>((I + 1) % L.size())});
    }
}

// A wobbly star-shaped loop: concave, with long nearly straight runs.
Outline WobblyLoop(int N, uint64_t Seed)
{
    std::mt19937_64 Random(Seed);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<CDT::V2d> L;
    for (int I = 0; I < N; ++I) {
        const double A = 2.0 * 3.14159265358979323846 * I / N;
        const double R = 1.0 + 0.3 * std::sin(5.0 * A) + 0.05 * U(Random);
        L.push_back({R * std::cos(A), R * std::sin(A)});
    }
    Outline O;
    AddLoop(O, L);
    return O;
}

// A square frame whose sides are dense runs of collinear points, with a square hole.
Outline CollinearFrame(int PerSide)
{
    std::vector<CDT::V2d> Outer, Inner;
    for (int Side = 0; Side < 4; ++Side) {
        for (int I = 0; I < PerSide; ++I) {
            const double T = static_cast<double>(I) / PerSide;
            const double X[4] = {T, 1.0, 1.0 - T, 0.0};
            const double Y[4] = {0.0, T, 1.0, 1.0 - T};
            Outer.push_back({X[Side] * 10.0, Y[Side] * 10.0});
            Inner.push_back({3.0 + X[3 - Side] * 4.0, 3.0 + Y[3 - Side] * 4.0});
        }
    }
    Outline O;
    AddLoop(O, Outer);
    AddLoop(O, Inner);
    return O;
}

// The frame turned by an angle and moved off the origin: its runs are straight and its corners
// cocircular only up to the rounding, the way a box's cut outline comes out of the projection into the
// cut plane. Most in-circle tests there are beyond the rounded filter.
Outline TurnedFrame(int PerSide)
{
    Outline O = CollinearFrame(PerSide);
    const double C = std::cos(0.3), S = std::sin(0.3);
    for (CDT::V2d& P : O.Points) {
        P = {37.25 + C * P.x - S * P.y, -11.5 + S * P.x + C * P.y};
    }
    return O;
}

void Run(benchmark::State& State, const Outline& O)
{
    for (auto _ : State) {
        CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Cdt.InsertVertices(O.Points);
        Cdt.InsertEdges(O.Edges);
        Cdt.EraseOuterTrianglesAndHoles();
        benchmark::DoNotOptimize(Cdt.Triangles.data());
    }
    State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(O.Points.size()));
}

// Outlines like the caps a search makes on small solids: 10 to 60 points, a convex-ish polygon whose
// sides are runs of points a few units in the last place off the line (a box's cut through its
// triangulated faces), turned and moved as the projection leaves them; every fourth with a hole.
std::vector<Outline> CapOutlines(size_t Count)
{
    std::mt19937_64 Random(7);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<Outline> All;
    while (All.size() < Count) {
        const int Corners = 3 + static_cast<int>(U(Random) * 6.0);
        const int Total = 10 + static_cast<int>(U(Random) * 51.0);
        const double Turn = 6.283185307179586 * U(Random), C = std::cos(Turn), S = std::sin(Turn);
        const double Ox = 100.0 * U(Random) - 50.0, Oy = 100.0 * U(Random) - 50.0;
        std::vector<CDT::V2d> Corner;
        for (int K = 0; K < Corners; ++K) {
            const double A = 6.283185307179586 * (K + 0.3 * U(Random)) / Corners;
            Corner.push_back({std::cos(A), std::sin(A)});
        }
        const auto Place = [&](double X, double Y) { return CDT::V2d{Ox + C * X - S * Y, Oy + S * X + C * Y}; };
        std::vector<CDT::V2d> L;
        const bool bHole = All.size() % 4 == 3;
        const int OnOuter = bHole ? Total - Total / 4 : Total;
        for (int K = 0; K < Corners; ++K) {
            const CDT::V2d& A = Corner[static_cast<size_t>(K)];
            const CDT::V2d& B = Corner[static_cast<size_t>((K + 1) % Corners)];
            const int Run = std::max(1, OnOuter / Corners);
            for (int I = 0; I < Run; ++I) {
                const double T = static_cast<double>(I) / Run;
                L.push_back(Place(A.x + T * (B.x - A.x), A.y + T * (B.y - A.y)));
            }
        }
        Outline O;
        AddLoop(O, L);
        if (bHole) {
            std::vector<CDT::V2d> Hole;
            const int N = std::max(3, Total / 4);
            for (int I = N; I-- > 0;) {
                const double A = 6.283185307179586 * I / N;
                Hole.push_back(Place(0.3 * std::cos(A), 0.3 * std::sin(A)));
            }
            AddLoop(O, Hole);
        }
        All.push_back(std::move(O));
    }
    return All;
}

// The triangulation as the cut caps call it, over a fixed set of such outlines; time per outline.
void BM_CdtCapOutlines(benchmark::State& State)
{
    const std::vector<Outline> All = CapOutlines(512);
    size_t Next = 0;
    for (auto _ : State) {
        const Outline& O = All[Next];
        Next = Next + 1 < All.size() ? Next + 1 : 0;
        CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Cdt.TriangulateOutline(O.Points, O.Edges);
        benchmark::DoNotOptimize(Cdt.Triangles.data());
    }
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}

void BM_CdtWobblyLoop(benchmark::State& State) { Run(State, WobblyLoop(static_cast<int>(State.range(0)), 1)); }
void BM_CdtCollinearFrame(benchmark::State& State) { Run(State, CollinearFrame(static_cast<int>(State.range(0)))); }
void BM_CdtTurnedFrame(benchmark::State& State) { Run(State, TurnedFrame(static_cast<int>(State.range(0)))); }

void BM_CdtRandomPoints(benchmark::State& State)
{
    std::mt19937_64 Random(5);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    std::vector<CDT::V2d> Points(static_cast<size_t>(State.range(0)));
    for (CDT::V2d& P : Points) {
        P = {U(Random), U(Random)};
    }
    for (auto _ : State) {
        CDT::Triangulation Cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::TryResolve, 5e-17);
        Cdt.InsertVertices(Points);
        benchmark::DoNotOptimize(Cdt.Triangles.data());
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}

} // namespace

BENCHMARK(BM_CdtCapOutlines);
BENCHMARK(BM_CdtWobblyLoop)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Arg(100000);
BENCHMARK(BM_CdtCollinearFrame)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_CdtTurnedFrame)->Arg(4)->Arg(64)->Arg(512);
BENCHMARK(BM_CdtRandomPoints)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
