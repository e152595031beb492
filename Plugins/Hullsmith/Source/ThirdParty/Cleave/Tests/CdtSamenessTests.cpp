// The triangulation's exact output on a fixed, generated set of small outlines like the cut caps, pinned
// as one digest: triangles (order and corner order), the vertices added at crossings (bit for bit) and
// the failures (kind and text). Any change to the triangulation's code that moves a single bit of it
// moves the digest; the cut caps and with them every decomposition would move too.
#include "Cdt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using CDT::Edge;
using CDT::V2d;

namespace {

// A generator of our own: the standard distributions may differ between library versions.
struct Generator {
    uint64_t State;
    explicit Generator(uint64_t Seed) : State(Seed) {}
    uint64_t Next()
    {
        uint64_t Z = (State += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; } // [0, 1)
    double Range(double Lo, double Hi) { return Lo + (Hi - Lo) * Unit(); }
    uint32_t Below(uint32_t N) { return static_cast<uint32_t>(Next() % N); }
};

struct Digest {
    uint64_t Value = 0x6A09E667F3BCC908ull;
    void Add(uint64_t Word)
    {
        Value ^= Word + 0x9E3779B97F4A7C15ull + (Value << 6) + (Value >> 2);
        Value *= 0xFF51AFD7ED558CCDull;
        Value ^= Value >> 33;
    }
    void Add(double X)
    {
        uint64_t Bits;
        std::memcpy(&Bits, &X, sizeof Bits);
        Add(Bits);
    }
    void Add(const std::string& S)
    {
        Add(static_cast<uint64_t>(S.size()));
        for (unsigned char C : S) {
            Add(static_cast<uint64_t>(C));
        }
    }
};

struct Case {
    std::vector<V2d> Points;
    std::vector<Edge> Edges;
    CDT::VertexInsertionOrder Order = CDT::VertexInsertionOrder::Auto;
    CDT::IntersectingConstraintEdges Mode = CDT::IntersectingConstraintEdges::TryResolve;
    double MinDist = 5e-17; // the cut caps' setting
    bool bStepwise = false; // the three calls instead of TriangulateOutline
    std::vector<V2d> Later;  // stepwise: inserted once the constraints are in

    void AddLoop(const std::vector<V2d>& L)
    {
        const uint32_t Base = static_cast<uint32_t>(Points.size());
        for (size_t I = 0; I < L.size(); ++I) {
            Points.push_back(L[I]);
            Edges.push_back({Base + static_cast<uint32_t>(I), Base + static_cast<uint32_t>((I + 1) % L.size())});
        }
    }
};

constexpr double Pi = 3.14159265358979323846;

// Sorted random angles: a convex polygon on a circle, or a star-shaped one with random radii.
std::vector<V2d> StarLoop(Generator& G, uint32_t N, double Wobble, double Cx, double Cy, double Scale)
{
    std::vector<double> Angles(N);
    for (double& A : Angles) {
        A = G.Range(0.0, 2.0 * Pi);
    }
    std::sort(Angles.begin(), Angles.end());
    std::vector<V2d> L;
    for (double A : Angles) {
        const double R = Scale * (1.0 - Wobble * G.Unit());
        L.push_back({Cx + R * std::cos(A), Cy + R * std::sin(A)});
    }
    return L;
}

// A polygon whose sides are runs of nearly collinear points (off the line by a few units in the last
// place or by a hair), turned and moved off the origin as a cut outline is by its projection.
std::vector<V2d> RunsLoop(Generator& G, uint32_t Sides, uint32_t PerSide, double Noise)
{
    const std::vector<V2d> Corners = StarLoop(G, Sides, 0.1, 0.0, 0.0, 1.0);
    const double Turn = G.Range(0.0, 2.0 * Pi), C = std::cos(Turn), S = std::sin(Turn);
    const double Ox = G.Range(-50.0, 50.0), Oy = G.Range(-50.0, 50.0);
    std::vector<V2d> L;
    for (size_t K = 0; K < Corners.size(); ++K) {
        const V2d& A = Corners[K];
        const V2d& B = Corners[(K + 1) % Corners.size()];
        for (uint32_t I = 0; I < PerSide; ++I) {
            const double T = static_cast<double>(I) / PerSide;
            const double Off = I == 0 ? 0.0 : Noise * G.Range(-1.0, 1.0);
            const double X = A.x + T * (B.x - A.x) - Off * (B.y - A.y);
            const double Y = A.y + T * (B.y - A.y) + Off * (B.x - A.x);
            L.push_back({Ox + C * X - S * Y, Oy + S * X + C * Y});
        }
    }
    return L;
}

// The boundary of a K x K grid square, corner points cocircular, optionally turned by a rounding angle.
std::vector<V2d> GridSquare(uint32_t K, double X0, double Y0, double Step, double Turn)
{
    std::vector<V2d> L;
    const auto Put = [&](double I, double J) {
        const double X = X0 + I * Step, Y = Y0 + J * Step;
        L.push_back({std::cos(Turn) * X - std::sin(Turn) * Y, std::sin(Turn) * X + std::cos(Turn) * Y});
    };
    for (uint32_t I = 0; I < K; ++I) Put(I, 0);
    for (uint32_t I = 0; I < K; ++I) Put(K, I);
    for (uint32_t I = K; I > 0; --I) Put(I, K);
    for (uint32_t I = K; I > 0; --I) Put(0, I);
    return L;
}

Case MakeCase(uint32_t Index)
{
    Generator G(0xC0FFEEull * (Index + 1));
    Case C;
    const uint32_t N = 3 + G.Below(58); // 3..60 points
    switch (Index % 13) {
    case 0: // convex
        C.AddLoop(StarLoop(G, N, 0.0, G.Range(-5, 5), G.Range(-5, 5), G.Range(0.01, 10.0)));
        break;
    case 1: // star-shaped, nonconvex
        C.AddLoop(StarLoop(G, N, 0.6, 0.0, 0.0, 1.0));
        break;
    case 2: // near-collinear runs, a few ulps off
        C.AddLoop(RunsLoop(G, 3 + G.Below(6), 1 + G.Below(10), 1e-16));
        break;
    case 3: // near-collinear runs, within and beyond the minimum distance
        C.AddLoop(RunsLoop(G, 3 + G.Below(4), 2 + G.Below(12), 1e-14));
        C.MinDist = G.Below(2) == 0 ? 5e-17 : 1e-13;
        break;
    case 4: { // cocircular grid squares, exact or turned, with a grid square hole
        const uint32_t K = 1 + G.Below(6);
        const double Turn = G.Below(2) == 0 ? 0.0 : G.Range(0.0, 1.0);
        C.AddLoop(GridSquare(K + 2, 0.0, 0.0, 0.5, Turn));
        if (G.Below(2) == 0) {
            std::vector<V2d> Hole = GridSquare(K, 0.5, 0.5, 0.5, Turn);
            std::reverse(Hole.begin(), Hole.end());
            C.AddLoop(Hole);
        }
        // Inner grid points without constraints: all their circles are shared.
        for (uint32_t I = 1; I < K + 2 && C.Points.size() < 80; I += 2) {
            C.Points.push_back({0.5 * I, 0.25 + 0.5 * I});
        }
        break;
    }
    case 5: { // holes: one or two inner loops, either direction
        C.AddLoop(StarLoop(G, 3 + N / 2, 0.2, 0.0, 0.0, 4.0));
        const uint32_t Holes = 1 + G.Below(2);
        for (uint32_t H = 0; H < Holes; ++H) {
            std::vector<V2d> Hole = StarLoop(G, 3 + G.Below(10), 0.3, H == 0 ? -1.0 : 1.0, 0.0, 0.8);
            if (G.Below(2) == 0) {
                std::reverse(Hole.begin(), Hole.end());
            }
            C.AddLoop(Hole);
        }
        break;
    }
    case 6: { // duplicate-ish points: neighbours an ulp or two apart, sometimes an exact duplicate
        std::vector<V2d> L = StarLoop(G, N, 0.3, 1.0, 1.0, 1.0);
        for (size_t I = 0; I + 1 < L.size(); I += 3) {
            L[I + 1] = {std::nextafter(L[I].x, 10.0), G.Below(2) == 0 ? L[I].y : std::nextafter(L[I].y, -10.0)};
        }
        if (G.Below(4) == 0) {
            L.back() = L[L.size() / 2];
        }
        C.AddLoop(L);
        break;
    }
    case 7: { // crossing constraints: a bow tie, overlapping loops, a segment soup
        const uint32_t Kind = G.Below(3);
        if (Kind == 0) {
            std::vector<V2d> L = StarLoop(G, 4 + G.Below(8), 0.2, 0.0, 0.0, 1.0);
            std::swap(L[0], L[1]);
            C.AddLoop(L);
        } else if (Kind == 1) {
            C.AddLoop(StarLoop(G, 3 + G.Below(20), 0.3, 0.0, 0.0, 1.0));
            C.AddLoop(StarLoop(G, 3 + G.Below(20), 0.3, 0.7, 0.2, 1.0));
        } else {
            for (uint32_t I = 0; I < 2 * (2 + G.Below(10)); ++I) {
                C.Points.push_back({G.Range(-1, 1), G.Range(-1, 1)});
            }
            for (uint32_t I = 0; I + 1 < C.Points.size(); I += 2) {
                C.Edges.push_back({I, I + 1});
            }
        }
        if (G.Below(4) == 0) {
            C.Mode = CDT::IntersectingConstraintEdges::NotAllowed;
        }
        break;
    }
    case 8: { // coarse coordinates: many exact collinearities and cocircularities
        std::vector<V2d> L = StarLoop(G, N, 0.5, 0.0, 0.0, 8.0);
        for (V2d& P : L) {
            P = {std::round(P.x * 2.0) / 2.0, std::round(P.y * 2.0) / 2.0};
        }
        // Rounding may repeat a point: keep the first.
        std::vector<V2d> Kept;
        for (const V2d& P : L) {
            if (Kept.empty() || Kept.back().x != P.x || Kept.back().y != P.y) {
                Kept.push_back(P);
            }
        }
        C.AddLoop(Kept);
        break;
    }
    case 9: { // collinear starts and wholly collinear inputs
        const uint32_t Line = 2 + G.Below(8);
        std::vector<V2d> L;
        for (uint32_t I = 0; I < Line; ++I) {
            L.push_back({0.25 * I, 0.5 * I});
        }
        if (G.Below(3) != 0) {
            L.push_back({G.Range(-1, 1), G.Range(2, 3)});
        }
        C.AddLoop(L);
        C.Order = G.Below(2) == 0 ? CDT::VertexInsertionOrder::AsProvided : CDT::VertexInsertionOrder::Auto;
        break;
    }
    case 10: { // constraints through vertices and repeated or reversed sides
        C.AddLoop(RunsLoop(G, 4, 1 + G.Below(5), 0.0));
        const uint32_t Count = static_cast<uint32_t>(C.Points.size());
        for (uint32_t I = 0; I < 3; ++I) {
            const uint32_t A = G.Below(Count), B = G.Below(Count);
            C.Edges.push_back({A, B});
        }
        C.Edges.push_back(C.Edges.front());
        C.Edges.push_back({C.Edges[1].V2, C.Edges[1].V1});
        break;
    }
    case 11: { // points inserted after the constraints: on them, within the minimum distance, inside
        C.AddLoop(RunsLoop(G, 3 + G.Below(4), 1 + G.Below(6), 0.0));
        C.bStepwise = true;
        C.MinDist = G.Below(3) == 0 ? 5e-17 : 1e-6;
        const size_t Outer = C.Points.size();
        for (uint32_t I = 0; I < 3 + G.Below(12); ++I) {
            const V2d& A = C.Points[G.Below(static_cast<uint32_t>(Outer))];
            const V2d& B = C.Points[(&A - C.Points.data() + 1) % Outer];
            const double T = G.Range(0.05, 0.95);
            const double Off = G.Below(3) == 0 ? 0.0 : G.Range(-2e-6, 2e-6);
            C.Later.push_back({A.x + T * (B.x - A.x) - Off * (B.y - A.y), A.y + T * (B.y - A.y) + Off * (B.x - A.x)});
        }
        break;
    }
    default: { // the step-by-step calls, insertion as provided, and a larger minimum distance
        C.AddLoop(StarLoop(G, N, 0.4, 3.0, -2.0, 0.5));
        C.bStepwise = true;
        C.Order = G.Below(2) == 0 ? CDT::VertexInsertionOrder::AsProvided : CDT::VertexInsertionOrder::Auto;
        C.MinDist = G.Below(2) == 0 ? 0.0 : 1e-3;
        break;
    }
    }
    return C;
}

void AddOutcome(Digest& D, const Case& C)
{
    CDT::Triangulation Cdt(C.Order, C.Mode, C.MinDist);
    uint64_t Kind = 0;
    std::string Message;
    try {
        if (C.bStepwise) {
            Cdt.InsertVertices(C.Points);
            D.Add(static_cast<uint64_t>(Cdt.Triangles.size()));
            for (const CDT::Triangle& T : Cdt.Triangles) {
                D.Add(static_cast<uint64_t>(T.Vertices[0]) << 42 ^ static_cast<uint64_t>(T.Vertices[1]) << 21 ^ T.Vertices[2]);
            }
            Cdt.InsertEdges(C.Edges);
            if (!C.Later.empty()) {
                Cdt.InsertVertices(C.Later);
                D.Add(static_cast<uint64_t>(Cdt.Triangles.size()));
                for (const CDT::Triangle& T : Cdt.Triangles) {
                    D.Add(static_cast<uint64_t>(T.Vertices[0]) << 42 ^ static_cast<uint64_t>(T.Vertices[1]) << 21 ^ T.Vertices[2]);
                }
            }
            Cdt.EraseOuterTrianglesAndHoles();
        } else {
            Cdt.TriangulateOutline(C.Points, C.Edges);
        }
    } catch (const CDT::DuplicateVertexError& E) {
        Kind = 1;
        Message = E.what();
    } catch (const CDT::IntersectingConstraintsError& E) {
        Kind = 2;
        Message = E.what();
    } catch (const CDT::Error& E) {
        Kind = 3;
        Message = E.what();
    }
    D.Add(Kind);
    D.Add(Message);
    if (Kind != 0) {
        return;
    }
    D.Add(static_cast<uint64_t>(Cdt.Vertices.size()));
    for (size_t K = C.Points.size(); K < Cdt.Vertices.size(); ++K) {
        D.Add(Cdt.Vertices[K].x);
        D.Add(Cdt.Vertices[K].y);
    }
    D.Add(static_cast<uint64_t>(Cdt.Triangles.size()));
    for (const CDT::Triangle& T : Cdt.Triangles) {
        D.Add(static_cast<uint64_t>(T.Vertices[0]) << 42 ^ static_cast<uint64_t>(T.Vertices[1]) << 21 ^ T.Vertices[2]);
    }
}

} // namespace

TEST(CdtSameness, SmallOutlinesGiveThePinnedTriangulations)
{
    constexpr uint32_t Cases = 10000;
    Digest All;
    uint32_t Failed = 0, Added = 0;
    // Each case's own digest to a file, to find the first case that moved.
    const char* DumpPath = std::getenv("HS_CDT_SAMENESS_DUMP");
    FILE* Dump = DumpPath != nullptr ? std::fopen(DumpPath, "w") : nullptr;
    for (uint32_t I = 0; I < Cases; ++I) {
        const Case C = MakeCase(I);
        Digest One;
        AddOutcome(One, C);
        All.Add(One.Value);
        if (Dump != nullptr) {
            std::fprintf(Dump, "%u %016llX\n", I, static_cast<unsigned long long>(One.Value));
        }
        // The set must reach the paths it is meant to pin: failures and crossings among them.
        CDT::Triangulation Probe(C.Order, C.Mode, C.MinDist);
        try {
            Probe.TriangulateOutline(C.Points, C.Edges);
            Added += Probe.Vertices.size() > C.Points.size() ? 1u : 0u;
        } catch (const CDT::Error&) {
            ++Failed;
        }
    }
    if (Dump != nullptr) {
        std::fclose(Dump);
    }
    EXPECT_GT(Failed, Cases / 100);
    EXPECT_GT(Added, Cases / 100);
    char Hex[32];
    std::snprintf(Hex, sizeof Hex, "0x%016llX", static_cast<unsigned long long>(All.Value));
    EXPECT_EQ(std::string(Hex), "0xD56CFE06408AFBC4") << "failures " << Failed << ", with added vertices " << Added;
}
