// Hostile inputs through the whole library: seeded generators of broken, degenerate, extreme and merely
// strange meshes and settings, each run serially and through a real thread pool. Whatever comes in, a run
// must end with a sound record: OK with well-formed finite pieces that are the same on any threads, or
// FAILED with a short terminated text, never CANCELLED without a cancel, never a crash, hang or sanitizer
// report. Where the outcome of a case is known, it is checked too.
#include "RunHelpers.h"
#include "TestMeshes.h"
#include "TestThreadPool.h"

#include "Clip.h"
#include "Concavity.h"
#include "Types.h"
#include "hs_cleave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using hs_test::Rotated;
using hs_test::TestMesh;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Pi = 3.14159265358979323846;

const char* const CancelledText = "Collision generation was cancelled.";
const char* const NotManifoldText = "The mesh is not a 2-manifold!";
const char* const BudgetText =
    "The hull budget is smaller than the number of connected components; increase MaxHulls or combine the source "
    "geometry.";

// Deterministic draws from a 64-bit Mersenne Twister (its sequence is fixed by the standard); the
// distributions are spelled out here so that the cases do not depend on the standard library's.
class Draw {
public:
    explicit Draw(uint64_t Seed) : Engine(Seed) {}

    uint64_t Bits() { return Engine(); }
    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Engine() >> 11) * 0x1.0p-53; }
    double Range(double Lo, double Hi) { return Lo + (Hi - Lo) * Unit(); }
    // Uniform in [Lo, Hi], integers.
    int64_t Int(int64_t Lo, int64_t Hi) { return Lo + static_cast<int64_t>(Engine() % static_cast<uint64_t>(Hi - Lo + 1)); }
    bool Chance(double P) { return Unit() < P; }
    // 10^x for x uniform in [LogLo, LogHi].
    double LogRange(double LogLo, double LogHi) { return std::pow(10.0, Range(LogLo, LogHi)); }
    template <class T>
    const T& Pick(const std::vector<T>& Items)
    {
        return Items[static_cast<size_t>(Int(0, static_cast<int64_t>(Items.size()) - 1))];
    }

private:
    std::mt19937_64 Engine;
};

// For longer hunts by hand: HS_HOSTILE_SEED shifts every family's generator to other cases,
// HS_HOSTILE_SCALE multiplies the number of drawn cases, and HS_HOSTILE_LOG prints every case with the
// seconds of its serial and parallel runs and its error text. Unset, the cases are the fixed ones below.
uint64_t FamilySeed(uint64_t Family)
{
    const char* Text = std::getenv("HS_HOSTILE_SEED");
    return Text != nullptr ? Family + 0x9E3779B97F4A7C15ull * std::strtoull(Text, nullptr, 10) : Family;
}

int Cases(int Count)
{
    const char* Text = std::getenv("HS_HOSTILE_SCALE");
    const long Scale = Text != nullptr ? std::strtol(Text, nullptr, 10) : 1;
    return Scale > 1 ? Count * static_cast<int>(std::min(Scale, 1000L)) : Count;
}

// Seeds that sit at the edges of the 32-bit range, and some ordinary ones.
const std::vector<int32_t> SpecialSeeds = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1, 0,
                                           1, 1234, -1234567};

int32_t DrawSeed(Draw& D) { return D.Chance(0.5) ? D.Pick(SpecialSeeds) : static_cast<int32_t>(D.Bits()); }

// Modest effort: enough to cut, quick under the sanitizers. Thresholds stay above 0.03: tighter ones
// mostly make runs slower rather than more hostile. A budget far below the number of parts the
// cutting makes means long forced merges, so small budgets are drawn less often.
hs_cleave_settings DrawSettings(Draw& D, int32_t MaxHullsLo = 1, int32_t MaxHullsHi = 64)
{
    hs_cleave_settings S;
    S.threshold = D.LogRange(-1.5, -0.5);
    const int32_t Lo = D.Chance(0.3) ? MaxHullsLo : std::max(MaxHullsLo, std::min<int32_t>(16, MaxHullsHi));
    S.max_hulls = static_cast<int32_t>(D.Int(Lo, MaxHullsHi));
    S.sample_resolution = static_cast<int32_t>(D.Int(300, 600));
    S.planes_per_axis = static_cast<int32_t>(D.Int(3, 10));
    S.search_iterations = static_cast<int32_t>(D.Int(10, 20));
    S.search_depth = static_cast<int32_t>(D.Int(1, 3));
    S.seed = DrawSeed(D);
    return S;
}

hs_cleave_settings Modest(int32_t MaxHulls = 16, double Threshold = 0.05, int32_t Seed = 1234)
{
    return {Threshold, MaxHulls, 400, 6, 12, 2, Seed};
}

// ---------------------------------------------------------------------------------------------------
// Mesh makers and transforms

TestMesh Scaled(TestMesh M, double Sx, double Sy, double Sz)
{
    for (size_t I = 0; I < M.Vertices.size(); I += 3) {
        M.Vertices[I] *= Sx;
        M.Vertices[I + 1] *= Sy;
        M.Vertices[I + 2] *= Sz;
    }
    return M;
}

TestMesh Scaled(const TestMesh& M, double S) { return Scaled(M, S, S, S); }

// The mesh moved and scaled so that its box is centred on C and its longest side spans C - Half to
// C + Half, computed so that nothing overflows on the way even for Half near the largest double.
TestMesh Placed(TestMesh M, double Cx, double Cy, double Cz, double Half)
{
    double Min[3] = {Inf, Inf, Inf}, Max[3] = {-Inf, -Inf, -Inf};
    for (size_t I = 0; I < M.Vertices.size(); ++I) {
        Min[I % 3] = std::min(Min[I % 3], M.Vertices[I]);
        Max[I % 3] = std::max(Max[I % 3], M.Vertices[I]);
    }
    const double Side = std::max({Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]});
    const double C[3] = {Cx, Cy, Cz};
    for (size_t I = 0; I < M.Vertices.size(); ++I) {
        const int Axis = static_cast<int>(I % 3);
        const double Unit = (M.Vertices[I] - (Min[Axis] + Max[Axis]) * 0.5) / Side * 2.0; // -1 to 1
        M.Vertices[I] = Unit * Half + C[Axis];
    }
    return M;
}

TestMesh RandomlyRotated(const TestMesh& M, Draw& D)
{
    return Rotated(M, D.Range(0, 2 * Pi), D.Range(0, 2 * Pi), D.Range(0, 2 * Pi));
}

// Two shells glued into one vertex numbering: Other's vertex J becomes Shared[J] when that is not -1.
TestMesh AppendSharing(TestMesh M, const TestMesh& Other, const std::vector<int32_t>& Shared)
{
    std::vector<int32_t> Map(Other.VertexCount());
    for (size_t J = 0; J < Map.size(); ++J) {
        if (J < Shared.size() && Shared[J] >= 0) {
            Map[J] = Shared[J];
        } else {
            Map[J] = static_cast<int32_t>(M.VertexCount());
            M.AddVertex(Other.Vertices[3 * J], Other.Vertices[3 * J + 1], Other.Vertices[3 * J + 2]);
        }
    }
    for (size_t T = 0; T < Other.Indices.size(); T += 3) {
        M.AddTriangle(Map[Other.Indices[T]], Map[Other.Indices[T + 1]], Map[Other.Indices[T + 2]]);
    }
    return M;
}

// Splits the mesh edge (A, B) at A + t (B - A) + Lift in the triangles that use it (only in the first
// one when bOneSide: a T-junction that leaves the shell open). A tiny t makes slivers.
TestMesh SplitEdge(TestMesh M, int32_t A, int32_t B, double T, const double Lift[3], bool bOneSide = false)
{
    const int32_t Mid = static_cast<int32_t>(M.VertexCount());
    const double* Pa = &M.Vertices[3 * A];
    const double* Pb = &M.Vertices[3 * B];
    M.AddVertex(Pa[0] + T * (Pb[0] - Pa[0]) + Lift[0], Pa[1] + T * (Pb[1] - Pa[1]) + Lift[1],
                Pa[2] + T * (Pb[2] - Pa[2]) + Lift[2]);
    std::vector<int32_t> Out;
    bool bDone = false;
    for (size_t Tri = 0; Tri < M.Indices.size(); Tri += 3) {
        const int32_t V[3] = {M.Indices[Tri], M.Indices[Tri + 1], M.Indices[Tri + 2]};
        bool bSplit = false;
        for (int K = 0; K < 3 && !bSplit; ++K) {
            const int32_t P = V[K], Q = V[(K + 1) % 3], R = V[(K + 2) % 3];
            if (((P == A && Q == B) || (P == B && Q == A)) && !(bOneSide && bDone)) {
                Out.insert(Out.end(), {P, Mid, R, Mid, Q, R});
                bSplit = true;
                bDone = true;
            }
        }
        if (!bSplit) {
            Out.insert(Out.end(), {V[0], V[1], V[2]});
        }
    }
    M.Indices = std::move(Out);
    return M;
}

// A regular N-gon prism along z with both caps fanned from a centre vertex (coplanar fans).
TestMesh MakeFannedCylinder(int N, double Radius, double Height)
{
    TestMesh M;
    for (int I = 0; I < N; ++I) {
        const double A = 2 * Pi * I / N;
        M.AddVertex(Radius * std::cos(A), Radius * std::sin(A), 0.0);
    }
    for (int I = 0; I < N; ++I) {
        const double A = 2 * Pi * I / N;
        M.AddVertex(Radius * std::cos(A), Radius * std::sin(A), Height);
    }
    const int32_t Bottom = 2 * N, Top = 2 * N + 1;
    M.AddVertex(0, 0, 0);
    M.AddVertex(0, 0, Height);
    for (int32_t I = 0; I < N; ++I) {
        const int32_t J = (I + 1) % N;
        M.AddTriangle(Bottom, J, I);
        M.AddTriangle(Top, N + I, N + J);
        M.AddTriangle(I, J, N + J);
        M.AddTriangle(I, N + J, N + I);
    }
    return M;
}

// A box whose six faces are each a fan of 4 K coplanar triangles around the face centre.
TestMesh MakeFannedBox(int K)
{
    TestMesh M;
    auto Face = [&](const double O[3], const double U[3], const double V[3]) {
        // Boundary of the unit square O + s U + t V, counter-clockwise seen along U x V.
        std::vector<int32_t> Ring;
        const double Corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int Side = 0; Side < 4; ++Side) {
            for (int Step = 0; Step < K; ++Step) {
                const double F = static_cast<double>(Step) / K;
                const double S = Corners[Side][0] + F * (Corners[(Side + 1) % 4][0] - Corners[Side][0]);
                const double T = Corners[Side][1] + F * (Corners[(Side + 1) % 4][1] - Corners[Side][1]);
                Ring.push_back(static_cast<int32_t>(M.VertexCount()));
                M.AddVertex(O[0] + S * U[0] + T * V[0], O[1] + S * U[1] + T * V[1], O[2] + S * U[2] + T * V[2]);
            }
        }
        const int32_t Centre = static_cast<int32_t>(M.VertexCount());
        M.AddVertex(O[0] + 0.5 * (U[0] + V[0]), O[1] + 0.5 * (U[1] + V[1]), O[2] + 0.5 * (U[2] + V[2]));
        for (size_t I = 0; I < Ring.size(); ++I) {
            M.AddTriangle(Centre, Ring[I], Ring[(I + 1) % Ring.size()]);
        }
    };
    // Outward normal = U x V for every face.
    const double Faces[6][3][3] = {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                                   {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                                   {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const auto& F : Faces) {
        Face(F[0], F[1], F[2]);
    }
    // The faces do not share vertices yet: weld equal positions so the shell is closed.
    std::vector<int32_t> Remap(M.VertexCount());
    TestMesh Welded;
    for (size_t I = 0; I < M.VertexCount(); ++I) {
        int32_t Found = -1;
        for (size_t J = 0; J < Welded.VertexCount() && Found < 0; ++J) {
            if (std::fabs(Welded.Vertices[3 * J] - M.Vertices[3 * I]) < 1e-12 &&
                std::fabs(Welded.Vertices[3 * J + 1] - M.Vertices[3 * I + 1]) < 1e-12 &&
                std::fabs(Welded.Vertices[3 * J + 2] - M.Vertices[3 * I + 2]) < 1e-12) {
                Found = static_cast<int32_t>(J);
            }
        }
        if (Found < 0) {
            Found = static_cast<int32_t>(Welded.VertexCount());
            Welded.AddVertex(M.Vertices[3 * I], M.Vertices[3 * I + 1], M.Vertices[3 * I + 2]);
        }
        Remap[I] = Found;
    }
    for (int32_t Index : M.Indices) {
        Welded.Indices.push_back(Remap[Index]);
    }
    return Welded;
}

// A cone over a star polygon whose base is fanned from its centre: the base fan covers the plane twice
// where the star's points overlap (Step 2 of N walks round twice), so the solid crosses itself.
TestMesh MakeFoldedFanCone(int N, int Step)
{
    TestMesh M;
    for (int I = 0; I < N; ++I) {
        const double A = 2 * Pi * I * Step / N;
        M.AddVertex(std::cos(A), std::sin(A), 0.0);
    }
    const int32_t Centre = N, Apex = N + 1;
    M.AddVertex(0, 0, 0);
    M.AddVertex(0, 0, 1);
    for (int32_t I = 0; I < N; ++I) {
        const int32_t J = (I + 1) % N;
        M.AddTriangle(Centre, J, I);
        M.AddTriangle(Apex, I, J);
    }
    return M;
}

// The sphere's closed topology with every vertex moved at random by up to Amplitude: small amplitudes
// keep a valid solid, large ones make it cross itself.
TestMesh Jittered(TestMesh M, Draw& D, double Amplitude)
{
    for (double& C : M.Vertices) {
        C += D.Range(-Amplitude, Amplitude);
    }
    return M;
}

// Every corner of every triangle refers, with probability P, to a fresh copy of its vertex (same
// coordinates, another index).
TestMesh DuplicatedCorners(TestMesh M, Draw& D, double P)
{
    for (int32_t& Index : M.Indices) {
        if (D.Chance(P)) {
            const int32_t Copy = static_cast<int32_t>(M.VertexCount());
            M.AddVertex(M.Vertices[3 * Index], M.Vertices[3 * Index + 1], M.Vertices[3 * Index + 2]);
            Index = Copy;
        }
    }
    return M;
}

TestMesh WithExtraVertex(TestMesh M, double X, double Y, double Z)
{
    M.AddVertex(X, Y, Z);
    return M;
}

TestMesh MakeNeedleTetrahedron(double Height)
{
    // Face (0, 1, 2) is a needle of width Height; the apex keeps the solid's volume measurable.
    TestMesh M;
    M.AddVertex(0, 0, 0);
    M.AddVertex(1, 0, 0);
    M.AddVertex(0.5, Height, 0);
    M.AddVertex(0.5, 0.3, 1);
    M.AddTriangle(0, 2, 1);
    M.AddTriangle(0, 1, 3);
    M.AddTriangle(1, 2, 3);
    M.AddTriangle(2, 0, 3);
    return M;
}

// ---------------------------------------------------------------------------------------------------
// Running and checking

hs_test::TestThreadPool& SharedPool()
{
    // Pool threads run with flush-to-zero and rounding toward zero, and the caller helps: the pieces must
    // still match the serial run bit for bit.
    static hs_test::TestThreadPool Pool({.Threads = 3, .bSetThreadFloatControl = true, .bCallerHelps = true});
    return Pool;
}

using Outcome = hs_test::RunOutcome;

// Box of the vertices the triangles use (indices already checked in range by the caller).
void UsedBox(const TestMesh& M, double Min[3], double Max[3])
{
    for (int Axis = 0; Axis < 3; ++Axis) {
        Min[Axis] = Inf;
        Max[Axis] = -Inf;
    }
    for (int32_t Index : M.Indices) {
        for (int Axis = 0; Axis < 3; ++Axis) {
            const double C = M.Vertices[3 * static_cast<size_t>(Index) + Axis];
            Min[Axis] = std::min(Min[Axis], C);
            Max[Axis] = std::max(Max[Axis], C);
        }
    }
}

void CheckRecord(const TestMesh& Mesh, const hs_cleave_settings& Settings, int StopAt, hs_cleave_result& Result,
                 const Outcome& Out);

// One run with every check of the record that holds whatever the input. StopAt > 0 cancels from that
// cancel call on (at that call only, when bOnlyOnce: a single "stop" must be enough).
Outcome RunChecked(const TestMesh& Mesh, const hs_cleave_settings& Settings, bool bParallel, int StopAt = 0,
                   bool bOnlyOnce = false)
{
    hs_test::CallbackRecorder Watch;
    Watch.StopAtCall = StopAt;
    Watch.bStopOnlyOnce = bOnlyOnce;
    const hs_cleave_parallel_options Options = SharedPool().Options(4);
    hs_test::RunSetup Setup;
    Setup.Recorder = &Watch;
    Setup.Options = bParallel ? &Options : nullptr;
    Setup.bPlainEntry = !bParallel;
    Setup.Inspect = [&](hs_cleave_result& Result, const Outcome& Out) { CheckRecord(Mesh, Settings, StopAt, Result, Out); };
    const Outcome Out = hs_test::RunMesh(Mesh, Settings, Setup);

    // Progress and messages: on the calling thread only, with texts, never decreasing, within 0 to 1,
    // from "Validating input" at 0 to "Complete" at 1 on success.
    EXPECT_FALSE(Watch.bOffCaller) << "a progress report or message off the calling thread";
    EXPECT_FALSE(Watch.bBadText) << "a progress stage or message without text";
    for (size_t I = 0; I < Watch.Progress.size(); ++I) {
        const double Value = Watch.Progress[I].first;
        EXPECT_TRUE(Value >= 0.0 && Value <= 1.0) << "progress " << Value;
        if (I > 0) {
            EXPECT_GE(Value, Watch.Progress[I - 1].first) << "progress went back at " << Watch.Progress[I].second;
        }
    }
    if (!Watch.Progress.empty()) {
        EXPECT_EQ(Watch.Progress.front(), std::make_pair(0.0, std::string("Validating input")));
    }
    if (Out.Status == HS_CLEAVE_OK) {
        EXPECT_FALSE(Watch.Progress.empty());
        if (!Watch.Progress.empty()) {
            EXPECT_EQ(Watch.Progress.back(), std::make_pair(1.0, std::string("Complete")));
        }
    }
    return Out;
}

// The checks of the library's record that hold whatever the input.
void CheckRecord(const TestMesh& Mesh, const hs_cleave_settings& Settings, int StopAt, hs_cleave_result& Result,
                 const Outcome& Out)
{
    EXPECT_NE(std::memchr(Result.error, '\0', sizeof(Result.error)), nullptr) << "error text not terminated";
    switch (Out.Status) {
    case HS_CLEAVE_OK: {
        EXPECT_TRUE(Out.Error.empty()) << Out.Error;
        EXPECT_NE(Result.pieces, nullptr);
        EXPECT_GE(Result.piece_count, 1u);
        EXPECT_LE(Result.piece_count, static_cast<uint64_t>(Settings.max_hulls));
        double Min[3], Max[3];
        UsedBox(Mesh, Min, Max);
        double Extent = 0.0;
        for (int Axis = 0; Axis < 3; ++Axis) {
            Extent = std::max(Extent, Max[Axis] - Min[Axis]);
        }
        for (uint64_t P = 0; P < Result.piece_count && Result.pieces != nullptr; ++P) {
            const hs_cleave_piece& Piece = Result.pieces[P];
            EXPECT_GE(Piece.vertex_count, 4u);
            EXPECT_GE(Piece.triangle_count, 4u);
            EXPECT_NE(Piece.vertices, nullptr);
            EXPECT_NE(Piece.indices, nullptr);
            if (Piece.vertices == nullptr || Piece.indices == nullptr) {
                continue;
            }
            bool bFinite = true, bInBox = true, bIndices = true;
            for (uint64_t I = 0; I < Piece.vertex_count * 3; ++I) {
                const double C = Piece.vertices[I];
                const int Axis = static_cast<int>(I % 3);
                bFinite = bFinite && std::isfinite(C);
                // Pieces are hulls of the solid's points and of cut points inside its box.
                const double Slack = 1e-6 * Extent;
                bInBox = bInBox && C >= Min[Axis] - Slack && C <= Max[Axis] + Slack;
            }
            for (uint64_t I = 0; I < Piece.triangle_count * 3; ++I) {
                bIndices = bIndices && Piece.indices[I] >= 0 &&
                           static_cast<uint64_t>(Piece.indices[I]) < Piece.vertex_count;
            }
            EXPECT_TRUE(bFinite) << "piece " << P << " has a non-finite coordinate";
            EXPECT_TRUE(bInBox) << "piece " << P << " leaves the solid's box";
            EXPECT_TRUE(bIndices) << "piece " << P << " has an index out of range";
        }
        break;
    }
    case HS_CLEAVE_FAILED:
        EXPECT_FALSE(Out.Error.empty()) << "a failure without a text";
        EXPECT_LT(Out.Error.size(), static_cast<size_t>(HS_CLEAVE_ERROR_SIZE));
        EXPECT_EQ(Result.pieces, nullptr);
        EXPECT_EQ(Result.piece_count, 0u);
        break;
    case HS_CLEAVE_CANCELLED:
        EXPECT_GT(StopAt, 0) << "cancelled without a cancel";
        EXPECT_EQ(Out.Error, CancelledText);
        EXPECT_EQ(Result.pieces, nullptr);
        EXPECT_EQ(Result.piece_count, 0u);
        break;
    default:
        ADD_FAILURE() << "unknown status " << Out.Status;
        break;
    }
    hs_cleave_free_result(&Result);
    hs_cleave_free_result(&Result); // a freed record is empty: freeing it again is harmless
    EXPECT_EQ(Result.pieces, nullptr);
    EXPECT_EQ(Result.piece_count, 0u);
}

std::string Describe(const hs_cleave_settings& S)
{
    char Text[256];
    std::snprintf(Text, sizeof(Text), "threshold %.17g max_hulls %d resolution %d planes %d iterations %d depth %d seed %d",
                  S.threshold, S.max_hulls, S.sample_resolution, S.planes_per_axis, S.search_iterations, S.search_depth,
                  S.seed);
    return Text;
}

// Serial and parallel runs of one case: both sound, and the same outcome to the bit.
Outcome RunBothWays(const std::string& Name, const TestMesh& Mesh, const hs_cleave_settings& Settings)
{
    SCOPED_TRACE(Name + " | " + Describe(Settings));
    const auto T0 = std::chrono::steady_clock::now();
    const Outcome Serial = RunChecked(Mesh, Settings, false);
    const auto T1 = std::chrono::steady_clock::now();
    const Outcome Parallel = RunChecked(Mesh, Settings, true);
    const auto T2 = std::chrono::steady_clock::now();
    if (std::getenv("HS_HOSTILE_LOG") != nullptr) {
        std::fprintf(stderr, "%8.3f s %8.3f s  %s | %s | %s\n", std::chrono::duration<double>(T1 - T0).count(),
                     std::chrono::duration<double>(T2 - T1).count(), Name.c_str(), Describe(Settings).c_str(),
                     Serial.Error.c_str());
    }
    EXPECT_EQ(Serial.Status, Parallel.Status);
    EXPECT_EQ(Serial.Error, Parallel.Error);
    EXPECT_TRUE(Serial.SamePieces(Parallel)) << "serial and parallel pieces differ";
    return Serial;
}

// A case whose outcome is known: the status, and the exact text of a failure (empty: any text).
void ExpectOutcome(const std::string& Name, const TestMesh& Mesh, const hs_cleave_settings& Settings,
                   hs_cleave_status Status, const std::string& Error = {})
{
    const Outcome Run = RunBothWays(Name, Mesh, Settings);
    EXPECT_EQ(Run.Status, Status) << Name << ": " << Run.Error;
    if (!Error.empty()) {
        EXPECT_EQ(Run.Error, Error) << Name;
    }
}

// The fixtures every family starts from.
struct Fixture {
    std::string Name;
    TestMesh Mesh;
};

std::vector<Fixture> BaseSolids()
{
    return {{"cube", hs_test::MakeCube()},
            {"tetrahedron", hs_test::MakeTetrahedron()},
            {"L prism", hs_test::MakeLPrism()},
            {"U prism", hs_test::MakeUPrism()},
            {"torus", hs_test::MakeTorus(1.0, 0.35, 6, 4)},
            {"sphere", hs_test::MakeSphere(1.0, 5, 7, 0.3)}};
}

// ---------------------------------------------------------------------------------------------------
// Families

TEST(HostileInput, RandomIndexSoupOverRandomPoints)
{
    Draw D(FamilySeed(0x50u));
    for (int Case = 0; Case < Cases(60); ++Case) {
        TestMesh M;
        const int Points = static_cast<int>(D.Int(4, 24));
        const bool bGrid = D.Chance(0.4); // on a coarse grid: repeated, coplanar and collinear points
        for (int I = 0; I < Points; ++I) {
            if (bGrid) {
                M.AddVertex(static_cast<double>(D.Int(0, 2)), static_cast<double>(D.Int(0, 2)),
                            static_cast<double>(D.Int(0, 2)));
            } else {
                M.AddVertex(D.Range(-1, 1), D.Range(-1, 1), D.Range(-1, 1));
            }
        }
        const int Triangles = static_cast<int>(D.Int(4, 40));
        for (int T = 0; T < Triangles; ++T) {
            int32_t V[3];
            do {
                for (int32_t& C : V) {
                    C = static_cast<int32_t>(D.Int(0, Points - 1));
                }
            } while (D.Chance(0.95) && (V[0] == V[1] || V[1] == V[2] || V[0] == V[2]));
            M.AddTriangle(V[0], V[1], V[2]);
        }
        if (D.Chance(0.1)) {
            M.Indices[static_cast<size_t>(D.Int(0, static_cast<int64_t>(M.Indices.size()) - 1))] =
                D.Chance(0.5) ? -1 : Points;
        }
        RunBothWays("soup " + std::to_string(Case), M, DrawSettings(D));
    }
}

TEST(HostileInput, ClosedTopologyOverRandomOrJitteredPoints)
{
    Draw D(FamilySeed(0x51u));
    const std::vector<Fixture> Bases = BaseSolids();
    for (int Case = 0; Case < Cases(30); ++Case) {
        const Fixture& Base = D.Pick(Bases);
        // From a faint tremble (a valid solid) to points anywhere in the box (a shell through itself).
        const double Amplitude = D.LogRange(-6, 0.3);
        const TestMesh M = Jittered(Base.Mesh, D, Amplitude);
        RunBothWays(Base.Name + " jittered by " + std::to_string(Amplitude), M, DrawSettings(D));
    }
}

TEST(HostileInput, DuplicateVerticesSameCoordinatesOtherIndices)
{
    Draw D(FamilySeed(0x52u));
    const std::vector<Fixture> Bases = BaseSolids();
    for (const Fixture& Base : Bases) {
        // Unused exact copies of every vertex change nothing.
        TestMesh Copies = Base.Mesh;
        const size_t Count = Copies.VertexCount();
        for (size_t I = 0; I < Count; ++I) {
            Copies.AddVertex(Copies.Vertices[3 * I], Copies.Vertices[3 * I + 1], Copies.Vertices[3 * I + 2]);
        }
        const hs_cleave_settings Light = {0.1, 16, 300, 5, 8, 2, 1234};
        ExpectOutcome(Base.Name + " with unused copies", Copies, Light, HS_CLEAVE_OK);
        // Every triangle moved onto the copies: a closed shell again, with the originals left unused.
        TestMesh Renamed = Copies;
        for (int32_t& Index : Renamed.Indices) {
            Index += static_cast<int32_t>(Count);
        }
        const Outcome Original = RunBothWays(Base.Name, Base.Mesh, Light);
        const Outcome OnCopies = RunBothWays(Base.Name + " on copies of its vertices", Renamed, Light);
        EXPECT_EQ(OnCopies.Status, HS_CLEAVE_OK) << OnCopies.Error;
        EXPECT_TRUE(OnCopies.SamePieces(Original)) << Base.Name << ": the numbering of unused vertices matters";

        // Corners that use copies tear the shell open along seams (or into single triangles).
        for (double P : {0.05, 0.3, 1.0}) {
            RunBothWays(Base.Name + " with corners on copies " + std::to_string(P), DuplicatedCorners(Base.Mesh, D, P),
                        DrawSettings(D));
        }
        // Every triangle on its own three copies: as many open one-triangle components as triangles.
        const TestMesh Soup = DuplicatedCorners(Base.Mesh, D, 1.0);
        ExpectOutcome(Base.Name + " torn into triangles, small budget", Soup, Modest(2), HS_CLEAVE_FAILED, BudgetText);
        ExpectOutcome(Base.Name + " torn into triangles", Soup, Modest(65536), HS_CLEAVE_FAILED);
    }
}

TEST(HostileInput, ClosedShellsWithSliversNearTheDegenerateLimit)
{
    Draw D(FamilySeed(0x53u));
    const std::vector<Fixture> Bases = BaseSolids();
    for (int Case = 0; Case < Cases(40); ++Case) {
        const Fixture& Base = D.Pick(Bases);
        TestMesh M = Base.Mesh;
        const int Splits = static_cast<int>(D.Int(1, 4));
        for (int S = 0; S < Splits; ++S) {
            const size_t Tri = static_cast<size_t>(D.Int(0, static_cast<int64_t>(M.TriangleCount()) - 1));
            const int K = static_cast<int>(D.Int(0, 2));
            const int32_t A = M.Indices[3 * Tri + K], B = M.Indices[3 * Tri + (K + 1) % 3];
            // Close to an end of the edge: a sliver whose doubled area is near the 1e-12 limit.
            const double T = D.Chance(0.5) ? D.LogRange(-13, -4) : 1.0 - D.LogRange(-13, -4);
            const double Lift = D.Chance(0.5) ? 0.0 : D.LogRange(-14, -6);
            const double LiftVector[3] = {Lift * D.Range(-1, 1), Lift * D.Range(-1, 1), Lift * D.Range(-1, 1)};
            M = SplitEdge(M, A, B, T, LiftVector);
        }
        RunBothWays(Base.Name + " with slivers " + std::to_string(Case), M, DrawSettings(D));
    }
    // A split on one side of an edge only: a T-junction, so the shell is open there.
    for (const Fixture& Base : Bases) {
        const double NoLift[3] = {0, 0, 0};
        const TestMesh M = SplitEdge(Base.Mesh, Base.Mesh.Indices[0], Base.Mesh.Indices[1], 0.5, NoLift, true);
        ExpectOutcome(Base.Name + " with a T-junction", M, Modest(), HS_CLEAVE_FAILED, NotManifoldText);
    }
    // A needle face of width h: the limit on the doubled area (1e-12) sits between 1e-13 and 1e-11.
    for (double H : {1e-13, 5e-13, 1.1e-12, 2e-12, 1e-11, 1e-9, 1e-6, 1e-3}) {
        RunBothWays("needle tetrahedron " + std::to_string(H), MakeNeedleTetrahedron(H), DrawSettings(D));
    }
    ExpectOutcome("needle below the limit", MakeNeedleTetrahedron(1e-13), Modest(), HS_CLEAVE_FAILED,
                  "Mesh contains a degenerate triangle at its normalized scale.");
}

TEST(HostileInput, NeedlesAndLongThinRods)
{
    Draw D(FamilySeed(0x54u));
    for (double Aspect : {10.0, 1e3, 1e5, 1e6, 3e6, 1e7}) {
        const TestMesh Rod = hs_test::MakeBox(0, 0, 0, Aspect, 1, 1);
        RunBothWays("rod " + std::to_string(Aspect), Rod, DrawSettings(D));
        RunBothWays("rotated rod " + std::to_string(Aspect), RandomlyRotated(Rod, D), DrawSettings(D));
        RunBothWays("fanned rod " + std::to_string(Aspect), Scaled(MakeFannedCylinder(12, 1, 1), 1, 1, Aspect),
                    DrawSettings(D));
        // A bent rod: concave, so it is cut along its length.
        RunBothWays("L rod " + std::to_string(Aspect), Scaled(hs_test::MakeLPrism(), Aspect, 1, 1), DrawSettings(D));
    }
    ExpectOutcome("moderate rod", hs_test::MakeBox(0, 0, 0, 1e3, 1, 1), Modest(), HS_CLEAVE_OK);
    // End faces of a 1e7 : 1 rod have a doubled area of 1e-14 at normalised scale.
    ExpectOutcome("rod too thin", hs_test::MakeBox(0, 0, 0, 1e7, 1, 1), Modest(), HS_CLEAVE_FAILED,
                  "Mesh contains a degenerate triangle at its normalized scale.");
}

TEST(HostileInput, CoplanarFans)
{
    Draw D(FamilySeed(0x55u));
    for (int N : {3, 4, 7, 16, 64}) {
        ExpectOutcome("fanned cylinder " + std::to_string(N), MakeFannedCylinder(N, 1, 0.5), DrawSettings(D),
                      HS_CLEAVE_OK);
        RunBothWays("flat fanned disc " + std::to_string(N), MakeFannedCylinder(N, 1, 1e-7), DrawSettings(D));
        RunBothWays("folded fan cone " + std::to_string(N), MakeFoldedFanCone(N | 1, 2), DrawSettings(D));
    }
    for (int K : {1, 2, 5}) {
        ExpectOutcome("fanned box " + std::to_string(K), MakeFannedBox(K), DrawSettings(D), HS_CLEAVE_OK);
        RunBothWays("rotated fanned box " + std::to_string(K), RandomlyRotated(MakeFannedBox(K), D), DrawSettings(D));
    }
}

TEST(HostileInput, CoincidentNestedAndTouchingShells)
{
    Draw D(FamilySeed(0x56u));
    const TestMesh Cube = hs_test::MakeCube();
    for (int Round = 0; Round < 3; ++Round) {
        hs_cleave_settings S = DrawSettings(D);

        TestMesh Twice = Cube;
        hs_test::Append(Twice, Cube);
        S.max_hulls = 1;
        ExpectOutcome("same cube twice, one hull", Twice, S, HS_CLEAVE_FAILED, BudgetText);
        S.max_hulls = 2;
        ExpectOutcome("same cube twice", Twice, S, HS_CLEAVE_OK);

        S = DrawSettings(D, 2);
        const std::vector<int32_t> AllShared = {0, 1, 2, 3, 4, 5, 6, 7};
        ExpectOutcome("same cube twice on the same vertices", AppendSharing(Cube, Cube, AllShared), S,
                      HS_CLEAVE_FAILED, NotManifoldText);
        // Every face twice, once each way round: the enclosed volume cancels out.
        ExpectOutcome("cube and its inside-out twin on the same vertices",
                      AppendSharing(Cube, hs_test::InsideOut(Cube), AllShared), S, HS_CLEAVE_FAILED,
                      "A connected component has no reliably measurable enclosed volume.");

        const TestMesh Outer = hs_test::MakeBox(-1, -1, -1, 2, 2, 2);
        TestMesh Nested = Outer;
        hs_test::Append(Nested, Cube);
        ExpectOutcome("cube inside a cube", Nested, S, HS_CLEAVE_OK);
        TestMesh Hollow = Outer;
        hs_test::Append(Hollow, hs_test::InsideOut(Cube));
        ExpectOutcome("cube with a cube-shaped cavity", Hollow, S, HS_CLEAVE_OK);
        TestMesh SameShell = Outer;
        hs_test::Append(SameShell, hs_test::InsideOut(Outer));
        RunBothWays("cube inside itself, inside out", SameShell, S);

        // Touching at a corner: Other's vertex 0 at the cube's vertex 7 (1, 1, 1).
        const TestMesh Other = hs_test::Translated(Cube, 1, 1, 1);
        TestMesh CornerApart = Cube;
        hs_test::Append(CornerApart, Other);
        ExpectOutcome("cubes touching at a corner, own vertices", CornerApart, S, HS_CLEAVE_OK);
        RunBothWays("cubes touching at a shared corner vertex", AppendSharing(Cube, Other, {7}), S);

        // Touching along an edge: Other's vertices 0 and 4 at the cube's 3 and 7.
        const TestMesh EdgeNeighbour = hs_test::Translated(Cube, 1, 1, 0);
        TestMesh EdgeApart = Cube;
        hs_test::Append(EdgeApart, EdgeNeighbour);
        ExpectOutcome("cubes touching along an edge, own vertices", EdgeApart, S, HS_CLEAVE_OK);
        ExpectOutcome("cubes sharing an edge's vertices", AppendSharing(Cube, EdgeNeighbour, {3, -1, -1, -1, 7}), S,
                      HS_CLEAVE_FAILED, NotManifoldText);

        // Face to face: Other's face x = 0 on the cube's face x = 1.
        const TestMesh FaceNeighbour = hs_test::Translated(Cube, 1, 0, 0);
        TestMesh FaceApart = Cube;
        hs_test::Append(FaceApart, FaceNeighbour);
        ExpectOutcome("cubes face to face, own vertices", FaceApart, S, HS_CLEAVE_OK);
        RunBothWays("cubes sharing a face's vertices", AppendSharing(Cube, FaceNeighbour, {1, -1, 3, -1, 5, -1, 7}), S);

        // Overlapping cubes joined at one vertex: one component through itself.
        const TestMesh Overlap = hs_test::Translated(Cube, 0.5, 0.4, 0.3);
        std::vector<int32_t> OneShared(8, -1);
        OneShared[0] = 7;
        RunBothWays("overlapping cubes joined at a vertex", AppendSharing(Cube, Overlap, OneShared), S);
        TestMesh OverlapApart = Cube;
        hs_test::Append(OverlapApart, Overlap);
        ExpectOutcome("overlapping cubes, own vertices", OverlapApart, S, HS_CLEAVE_OK);
    }
}

TEST(HostileInput, SelfIntersectingClosedSolids)
{
    Draw D(FamilySeed(0x57u));
    // A spindle torus: the tube is wider than the ring, so the surface passes through the axis twice.
    for (double Minor : {1.2, 2.0}) {
        ExpectOutcome("spindle torus " + std::to_string(Minor), hs_test::MakeTorus(1.0, Minor, 10, 8), DrawSettings(D),
                      HS_CLEAVE_FAILED, NotManifoldText);
    }
    // A prism over a figure of eight, its caps fanned from one corner so they overlap themselves.
    {
        const std::vector<double> Eight = {0, 0, 2, 2, 2, 0, 0, 2};
        TestMesh M;
        const int N = 4;
        for (int I = 0; I < N; ++I) {
            M.AddVertex(Eight[2 * I], Eight[2 * I + 1], 0);
        }
        for (int I = 0; I < N; ++I) {
            M.AddVertex(Eight[2 * I], Eight[2 * I + 1], 1);
        }
        for (int I = 1; I + 1 < N; ++I) {
            M.AddTriangle(0, I + 1, I);
            M.AddTriangle(N, N + I, N + I + 1);
        }
        for (int I = 0; I < N; ++I) {
            const int J = (I + 1) % N;
            M.AddTriangle(I, J, N + J);
            M.AddTriangle(I, N + J, N + I);
        }
        RunBothWays("bow-tie prism", M, DrawSettings(D));
    }
    // One vertex of a sphere pushed out through the opposite side.
    for (int Case = 0; Case < Cases(6); ++Case) {
        TestMesh M = hs_test::MakeSphere(1.0, 6, 8);
        const size_t V = static_cast<size_t>(D.Int(0, static_cast<int64_t>(M.VertexCount()) - 1));
        const double Push = D.Range(-3, -1.2);
        for (int Axis = 0; Axis < 3; ++Axis) {
            M.Vertices[3 * V + Axis] *= Push;
        }
        RunBothWays("sphere with a vertex pushed through " + std::to_string(Case), M, DrawSettings(D));
    }
}

TEST(HostileInput, InsideOutShellsAreTurnedOutward)
{
    Draw D(FamilySeed(0x58u));
    for (const Fixture& Base : BaseSolids()) {
        const hs_cleave_settings S = DrawSettings(D);
        ExpectOutcome(Base.Name + " inside out", hs_test::InsideOut(Base.Mesh), S, HS_CLEAVE_OK);
        ExpectOutcome(Base.Name + " inside out, rotated", RandomlyRotated(hs_test::InsideOut(Base.Mesh), D), S,
                      HS_CLEAVE_OK);
    }
    // Half the faces turned: a shell that is closed but not consistently oriented.
    TestMesh Mixed = hs_test::MakeLPrism();
    for (size_t T = 0; T < Mixed.Indices.size(); T += 6) {
        std::swap(Mixed.Indices[T], Mixed.Indices[T + 1]);
    }
    ExpectOutcome("L prism with every other face turned", Mixed, Modest(), HS_CLEAVE_FAILED, NotManifoldText);
}

TEST(HostileInput, HugeTinyAndMixedScales)
{
    Draw D(FamilySeed(0x59u));
    const std::vector<Fixture> Bases = {{"cube", hs_test::MakeCube()}, {"L prism", hs_test::MakeLPrism()}};
    // The frame is what is under test here, not the cutting: the cheapest settings that still cut.
    const auto Quick = [](Draw& D) { return hs_cleave_settings{0.1, 16, 300, 6, 10, 2, DrawSeed(D)}; };
    const std::string Unrepresentable = "Mesh has zero or unrepresentable extent.";
    for (const Fixture& Base : Bases) {
        for (double Scale : {1e150, 1e300, 1e-300, 3e-306}) {
            ExpectOutcome(Base.Name + " scaled by " + std::to_string(std::log10(Scale)), Scaled(Base.Mesh, Scale),
                          Quick(D), HS_CLEAVE_OK);
        }
        // Extents that overflow to infinity, and extents below the smallest normal double.
        ExpectOutcome(Base.Name + " spanning beyond the largest double", Placed(Base.Mesh, 0, 0, 0, 1e308), Modest(),
                      HS_CLEAVE_FAILED, Unrepresentable);
        ExpectOutcome(Base.Name + " spanning nearly the largest double", Placed(Base.Mesh, 0, 0, 0, 0.85e308),
                      Quick(D), HS_CLEAVE_OK);
        ExpectOutcome(Base.Name + " of subnormal size", Scaled(Base.Mesh, 1e-310), Modest(), HS_CLEAVE_FAILED,
                      Unrepresentable);
        // Just above the smallest normal extent: its corners and their differences are partly subnormal.
        RunBothWays(Base.Name + " just above the smallest normal size", Scaled(Base.Mesh, 1.5e-308), Quick(D));
        // Far from the origin: near the largest double (the sum of its box's ends overflows), and so far
        // out that a unit size is lost to rounding.
        ExpectOutcome(Base.Name + " near the largest double", Placed(Base.Mesh, 1.5e308, -1.5e308, 1.5e308, 2e307),
                      Quick(D), HS_CLEAVE_OK);
        ExpectOutcome(Base.Name + " touching the largest double", Placed(Base.Mesh, 1.69e308, 0, 0, 1e307), Quick(D),
                      HS_CLEAVE_OK);
        ExpectOutcome(Base.Name + " at 1e300", hs_test::Translated(Scaled(Base.Mesh, 1e290), 1e300, -1e300, 1e300),
                      Quick(D), HS_CLEAVE_OK);
        ExpectOutcome(Base.Name + " lost to rounding at 1e17",
                      hs_test::Translated(Scaled(Base.Mesh, 0.4), 1e17, 1e17, 1e17), Modest(), HS_CLEAVE_FAILED);
        RunBothWays(Base.Name + " at 1e9", hs_test::Translated(Base.Mesh, 1e9, -1e9, 1e9), Quick(D));

        // One unused vertex far away widens the whole mesh's extent.
        for (double Far : {1e3, 1e6, 1e12, 1e300}) {
            RunBothWays(Base.Name + " with an unused vertex at " + std::to_string(std::log10(Far)),
                        WithExtraVertex(Base.Mesh, Far, -Far, Far), Quick(D));
        }
        ExpectOutcome(Base.Name + " with an unused vertex a little away", WithExtraVertex(Base.Mesh, 50, 50, 50),
                      Quick(D), HS_CLEAVE_OK);
        ExpectOutcome(Base.Name + " with unused vertices at both ends of the range",
                      WithExtraVertex(WithExtraVertex(Base.Mesh, 1e308, 0, 0), -1e308, 0, 0), Modest(), HS_CLEAVE_FAILED,
                      Unrepresentable);
        for (double Bad : {NaN, Inf, -Inf}) {
            ExpectOutcome(Base.Name + " with a non-finite unused vertex", WithExtraVertex(Base.Mesh, 0, Bad, 0), Modest(),
                          HS_CLEAVE_FAILED, "Mesh contains a non-finite vertex.");
            TestMesh Used = Base.Mesh;
            Used.Vertices[static_cast<size_t>(D.Int(0, static_cast<int64_t>(Used.Vertices.size()) - 1))] = Bad;
            ExpectOutcome(Base.Name + " with a non-finite used vertex", Used, Modest(), HS_CLEAVE_FAILED,
                          "Mesh contains a non-finite vertex.");
        }
    }
}

TEST(HostileInput, ExtremelyFlatSolids)
{
    Draw D(FamilySeed(0x5Au));
    for (double Thickness : {1e-3, 1e-6, 1e-9, 1e-10, 3e-11, 1e-12}) {
        const std::string T = std::to_string(Thickness);
        const TestMesh Plate = hs_test::MakeBox(0, 0, 0, 1, 1, Thickness);
        RunBothWays("plate " + T, Plate, DrawSettings(D));
        RunBothWays("rotated plate " + T, RandomlyRotated(Plate, D), DrawSettings(D));
        // Concave and flat: cut in a nearly flat frame.
        RunBothWays("flat L " + T, Scaled(hs_test::MakeLPrism(), 1, 1, Thickness), DrawSettings(D));
        RunBothWays("flat U, rotated " + T, RandomlyRotated(Scaled(hs_test::MakeUPrism(), 1, 1, Thickness), D),
                    DrawSettings(D));
    }
    RunBothWays("flat torus", Scaled(hs_test::MakeTorus(1.0, 0.35, 6, 4), 1, 1, 1e-7), DrawSettings(D));
    // A tetrahedron whose apex lies just above the plane of its base but outside it: four large faces
    // folded flat onto each other, the enclosed volume near the measurable limit.
    for (double Height : {1e-16, 1e-15, 3e-15, 1e-13, 1e-10, 1e-6}) {
        TestMesh Folded;
        Folded.AddVertex(0, 0, 0);
        Folded.AddVertex(1, 0, 0);
        Folded.AddVertex(0, 1, 0);
        Folded.AddVertex(1, 1, Height);
        Folded.AddTriangle(0, 2, 1);
        Folded.AddTriangle(0, 1, 3);
        Folded.AddTriangle(1, 2, 3);
        Folded.AddTriangle(2, 0, 3);
        RunBothWays("folded flat tetrahedron " + std::to_string(std::log10(Height)), Folded, DrawSettings(D));
    }
    ExpectOutcome("plate 1 x 1 x 1e-9", hs_test::MakeBox(0, 0, 0, 1, 1, 1e-9), Modest(), HS_CLEAVE_OK);
    ExpectOutcome("plate too thin", hs_test::MakeBox(0, 0, 0, 1, 1, 1e-13), Modest(), HS_CLEAVE_FAILED,
                  "Mesh contains a degenerate triangle at its normalized scale.");
}

TEST(HostileInput, ManyComponents)
{
    Draw D(FamilySeed(0x5Bu));
    // Small tetrahedra on a grid, each its own component, in shuffled order and sizes.
    auto Scatter = [&D](int Count, double SizeLo, double SizeHi) {
        TestMesh M;
        const int Side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(Count))));
        for (int I = 0; I < Count; ++I) {
            const double Size = D.Range(SizeLo, SizeHi);
            hs_test::Append(M, hs_test::MakeTetrahedron(Size, I % Side, (I / Side) % Side, I / (Side * Side)));
        }
        return M;
    };
    const TestMesh Many = Scatter(150, 0.05, 0.5);
    hs_cleave_settings S = DrawSettings(D);
    S.max_hulls = 150;
    ExpectOutcome("150 tetrahedra, budget 150", Many, S, HS_CLEAVE_OK);
    S.max_hulls = 149;
    ExpectOutcome("150 tetrahedra, budget 149", Many, S, HS_CLEAVE_FAILED, BudgetText);
    S.max_hulls = 65536;
    ExpectOutcome("150 tetrahedra, largest budget", Many, S, HS_CLEAVE_OK);
    S.max_hulls = 1;
    ExpectOutcome("150 tetrahedra, one hull", Many, S, HS_CLEAVE_FAILED, BudgetText);

    // Tiny ones beside a concave solid that needs cutting, sharing one budget: the L prism, processed
    // last, gets what the tetrahedra leave.
    TestMesh Mixed = hs_test::MakeLPrism();
    hs_test::Append(Mixed, hs_test::Translated(Scatter(50, 1e-4, 1e-2), 3, 0, 0));
    for (int32_t Budget : {51, 53, 200}) {
        S = DrawSettings(D);
        S.max_hulls = Budget;
        RunBothWays("L prism and 50 tiny tetrahedra, budget " + std::to_string(Budget), Mixed, S);
    }
    // Tetrahedra through one another: separate components all the same.
    TestMesh Crowd;
    for (int I = 0; I < 100; ++I) {
        hs_test::Append(Crowd, hs_test::MakeTetrahedron(D.Range(0.5, 1.5), D.Range(0, 1), D.Range(0, 1), D.Range(0, 1)));
    }
    S = DrawSettings(D);
    S.max_hulls = 100;
    ExpectOutcome("100 overlapping tetrahedra", Crowd, S, HS_CLEAVE_OK);
}

TEST(HostileInput, SettingsAtTheirLimits)
{
    const std::vector<Fixture> Solids = {{"tetrahedron", hs_test::MakeTetrahedron()},
                                         {"cube", hs_test::MakeCube()},
                                         {"L prism", hs_test::MakeLPrism()},
                                         {"U prism", hs_test::MakeUPrism()},
                                         {"torus", hs_test::MakeTorus(1.0, 0.35, 6, 4)}};
    struct Row {
        std::string Name;
        hs_cleave_settings Settings;
        size_t Solids; // the first this many of the solids above
    };
    // With one search iteration the search keeps its first shuffled candidate; every part is reseeded
    // with the same seed, so parts with as many candidates all take the same list position and a U
    // prism is sliced into thousands of parts (minutes). Those rows stop at the L prism.
    std::vector<Row> Table = {
        {"deepest search, one iteration", {0.05, 16, 400, 8, 1, 16, 1234}, 3},
        {"most planes, one iteration", {0.05, 16, 300, 512, 1, 2, 1234}, 3},
        {"most planes, deepest search", {0.05, 16, 300, 512, 1, 16, 7}, 2},
        {"one plane per axis", {0.05, 16, 400, 1, 12, 3, 1234}, 5},
        {"threshold 1", {1.0, 16, 400, 6, 12, 2, 1234}, 5},
        {"smallest everything but the threshold", {0.05, 1, 1, 1, 1, 1, 0}, 3},
        {"largest budget", {0.05, 65536, 400, 6, 12, 2, 1234}, 5},
        {"one sample", {0.05, 16, 1, 6, 12, 2, 1234}, 5},
    };
    for (int32_t Seed : SpecialSeeds) {
        Table.push_back({"seed " + std::to_string(Seed), {0.05, 16, 300, 6, 10, 2, Seed}, 3});
    }
    for (const Row& R : Table) {
        for (size_t S = 0; S < R.Solids; ++S) {
            ExpectOutcome(Solids[S].Name + ", " + R.Name, Solids[S].Mesh, R.Settings, HS_CLEAVE_OK);
        }
    }
}

TEST(HostileInput, CountsAndArraysOutsideTheirLimitsAreRefusedUnread)
{
    // Counts beyond 32 bits are refused before a single coordinate or index is read, so the arrays
    // here can be far shorter than the counts claim (the sanitizer would see any read past them).
    const TestMesh Cube = hs_test::MakeCube();
    const std::string Shape = "Expected a non-empty closed triangle mesh with 32-bit indices.";
    const uint64_t TooMany[] = {2147483648ull, 4294967296ull, UINT64_MAX};
    const hs_cleave_settings S = Modest();
    for (const uint64_t Count : TooMany) {
        for (const bool bVertices : {true, false}) {
            hs_cleave_mesh Record = Cube.View();
            (bVertices ? Record.vertex_count : Record.triangle_count) = Count;
            for (const bool bParallel : {false, true}) {
                hs_cleave_result Result;
                std::memset(&Result, 0, sizeof(Result));
                const hs_cleave_parallel_options Options = SharedPool().Options(4);
                const hs_cleave_status Status = bParallel
                                                    ? hs_cleave_run_parallel(&Record, &S, nullptr, &Options, &Result)
                                                    : hs_cleave_run(&Record, &S, nullptr, &Result);
                EXPECT_EQ(Status, HS_CLEAVE_FAILED);
                EXPECT_EQ(std::string(Result.error), Shape) << Count;
                hs_cleave_free_result(&Result);
            }
        }
    }
    TestMesh Three = hs_test::MakeTetrahedron();
    Three.Indices.resize(9);
    ExpectOutcome("three triangles", Three, S, HS_CLEAVE_FAILED, Shape);
    TestMesh FewPoints = hs_test::MakeTetrahedron();
    FewPoints.Vertices.resize(9);
    ExpectOutcome("three vertices", FewPoints, S, HS_CLEAVE_FAILED, Shape);
}

TEST(HostileInput, SettingsJustOutsideTheirLimitsAreRefused)
{
    const TestMesh Cube = hs_test::MakeCube();
    const hs_cleave_settings Good = Modest();
    std::vector<hs_cleave_settings> Bad;
    for (double T : {0.0, -0.0, -1e-300, 1.0000000000000002, NaN, Inf, -Inf, 4.9e-324 * -1}) {
        hs_cleave_settings S = Good;
        S.threshold = T;
        Bad.push_back(S);
    }
    const int32_t Min = std::numeric_limits<int32_t>::min();
    for (int32_t V : {0, -1, Min, 65537}) {
        hs_cleave_settings S = Good;
        S.max_hulls = V;
        Bad.push_back(S);
    }
    for (int32_t V : {0, Min, 1000001}) {
        hs_cleave_settings S = Good;
        S.sample_resolution = V;
        Bad.push_back(S);
        S = Good;
        S.planes_per_axis = V == 1000001 ? 513 : V;
        Bad.push_back(S);
        S = Good;
        S.search_iterations = V == 1000001 ? 100001 : V;
        Bad.push_back(S);
        S = Good;
        S.search_depth = V == 1000001 ? 17 : V;
        Bad.push_back(S);
    }
    for (const hs_cleave_settings& S : Bad) {
        ExpectOutcome("refused settings", Cube, S, HS_CLEAVE_FAILED, "Invalid decomposition settings.");
    }
}

// Thresholds far below what the hulls can resolve are accepted settings, but no part ever meets them, so
// the run cuts every part down to the smallest cuttable size (tens of thousands of parts, minutes of
// work). Such a run must stay sound and stoppable: it is cancelled after a fixed number of cancel calls.
TEST(HostileInput, TinyThresholdsNeverCrashAndStayStoppable)
{
    const std::vector<Fixture> Solids = {{"tetrahedron", hs_test::MakeTetrahedron()},
                                         {"cube", hs_test::MakeCube()},
                                         {"L prism", hs_test::MakeLPrism()},
                                         {"torus", hs_test::MakeTorus(1.0, 0.35, 6, 4)}};
    for (const Fixture& Solid : Solids) {
        for (double Threshold : {1e-4, 1e-9, 4.9e-324}) {
            for (int32_t MaxHulls : {1, 64}) {
                const hs_cleave_settings S = {Threshold, MaxHulls, 300, 4, 10, 2, 1234};
                for (const bool bParallel : {false, true}) {
                    SCOPED_TRACE(Solid.Name + " | " + Describe(S) + (bParallel ? " parallel" : " serial"));
                    const Outcome Run = RunChecked(Solid.Mesh, S, bParallel, 1500);
                    EXPECT_TRUE(Run.Status == HS_CLEAVE_CANCELLED || Run.Status == HS_CLEAVE_OK) << Run.Error;
                }
            }
        }
    }
}

// Several runs at once on different threads, each on its own mix of hostile cases, serial and through
// the pool: every outcome must equal the case's run alone (the clip's reused buffers, the random
// generator and the callback context are per thread, and a failed or cancelled run leaves nothing).
TEST(HostileInput, ConcurrentRunsMatchTheirSoloRuns)
{
    Draw D(FamilySeed(0x5Cu));
    struct Case {
        std::string Name;
        TestMesh Mesh;
        hs_cleave_settings Settings;
        int StopAt;
    };
    std::vector<Case> Cases;
    for (const Fixture& Base : BaseSolids()) {
        Cases.push_back({Base.Name, Base.Mesh, DrawSettings(D, 8), 0});
        Cases.push_back({Base.Name + " jittered", Jittered(Base.Mesh, D, 0.5), DrawSettings(D), 0});
        Cases.push_back({Base.Name + " cancelled", Base.Mesh, DrawSettings(D, 8), static_cast<int>(D.Int(1, 40))});
    }
    Cases.push_back({"needle", MakeNeedleTetrahedron(1e-11), Modest(), 0});
    Cases.push_back({"thin plate", Rotated(hs_test::MakeBox(0, 0, 0, 1, 1, 1e-7), 0.3, 0.2, 0.1), Modest(), 0});

    std::vector<Outcome> Solo;
    for (const Case& C : Cases) {
        Solo.push_back(RunChecked(C.Mesh, C.Settings, false, C.StopAt));
    }
    constexpr int Threads = 4;
    std::vector<std::vector<std::pair<size_t, Outcome>>> Seen(Threads);
    std::vector<std::thread> Runners;
    for (int T = 0; T < Threads; ++T) {
        Runners.emplace_back([&, T] {
            for (size_t K = 0; K < Cases.size(); ++K) {
                const size_t I = (K * 7 + static_cast<size_t>(T) * 5) % Cases.size();
                const bool bParallel = (K + static_cast<size_t>(T)) % 2 == 1;
                Seen[T].emplace_back(I, RunChecked(Cases[I].Mesh, Cases[I].Settings, bParallel, Cases[I].StopAt));
            }
        });
    }
    for (std::thread& Runner : Runners) {
        Runner.join();
    }
    for (int T = 0; T < Threads; ++T) {
        for (const auto& [I, Run] : Seen[T]) {
            SCOPED_TRACE(Cases[I].Name + " on thread " + std::to_string(T));
            // A cancelled case stops at the same call only serially; on the pool it just stops.
            EXPECT_EQ(Run.Status, Solo[I].Status) << Run.Error;
            if (Cases[I].StopAt == 0) {
                EXPECT_EQ(Run.Error, Solo[I].Error);
                EXPECT_TRUE(Run.SamePieces(Solo[I]));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// The cut of a solid whose vertices tremble about the plane

// True when every directed edge of the mesh has exactly one reverse once equal points are taken as one
// (the halves of a cut hold a border point and a mesh vertex at the same place).
bool ClosedOnceWelded(const hs_cleave::WorkMesh& Mesh)
{
    std::map<std::tuple<double, double, double>, int32_t> Weld;
    std::vector<int32_t> Same(Mesh.Points.size());
    for (size_t I = 0; I < Mesh.Points.size(); ++I) {
        const hs_cleave::Vec3& P = Mesh.Points[I];
        Same[I] = Weld.emplace(std::make_tuple(P.x, P.y, P.z), static_cast<int32_t>(I)).first->second;
    }
    std::map<std::pair<int32_t, int32_t>, int> Edges;
    for (const hs_cleave::Triangle& T : Mesh.Triangles) {
        for (int K = 0; K < 3; ++K) {
            ++Edges[{Same[static_cast<size_t>(T[K])], Same[static_cast<size_t>(T[(K + 1) % 3])]}];
        }
    }
    for (const auto& [Edge, Count] : Edges) {
        const auto Reverse = Edges.find({Edge.second, Edge.first});
        if (Count != 1 || Reverse == Edges.end() || Reverse->second != 1) {
            return false;
        }
    }
    return true;
}

// A ring whose two equators lie on the cutting plane, every equator vertex trembling up to 3e-5 off it
// and one of them within the plane's 1e-6 tolerance. Its edges towards the ring's top and bottom rise
// at less than 45 degrees, so their lines meet the plane beyond that vertex by more than the segment
// test's slack. Such a cut used to split the triangles there at a point their neighbours never used:
// both halves came out open (almost every trembling pattern), and when the gap broke the cut's outline
// the cap was lost, the halves' volumes became meaningless and the decomposition cut on and on (a
// 48-triangle ring with ordinary settings made 47000 parts and a merge of 23000 pieces).
TEST(HostileInput, ACutThroughTremblingEquatorsKeepsBothHalvesClosed)
{
    Draw D(FamilySeed(0x5Du));
    const double Pi = 3.14159265358979323846;
    const int Major = 6, Minor = 4;
    for (int Case = 0; Case < Cases(200); ++Case) {
        hs_cleave::WorkMesh Ring;
        const int OnPlane = static_cast<int>(D.Int(0, 2 * Major - 1));
        int Equator = 0;
        for (int I = 0; I < Major; ++I) {
            for (int J = 0; J < Minor; ++J) {
                const double U = 2 * Pi * I / Major, V = 2 * Pi * J / Minor;
                const double R = 1 + 0.35 * std::cos(V);
                double Z = 0.35 * std::sin(V);
                if (J % 2 == 0) {
                    Z = Equator++ == OnPlane ? D.Range(-9e-7, 9e-7) : D.Range(-3e-5, 3e-5);
                }
                Ring.Points.push_back({R * std::cos(U), R * std::sin(U), Z});
            }
        }
        for (int I = 0; I < Major; ++I) {
            for (int J = 0; J < Minor; ++J) {
                const int32_t A = I * Minor + J, B = ((I + 1) % Major) * Minor + J;
                const int32_t C = ((I + 1) % Major) * Minor + (J + 1) % Minor, E = I * Minor + (J + 1) % Minor;
                Ring.Triangles.push_back({{A, B, C}});
                Ring.Triangles.push_back({{A, C, E}});
            }
        }
        for (const hs_cleave::Vec3& P : Ring.Points) {
            for (int Axis = 0; Axis < 3; ++Axis) {
                Ring.Box[2 * Axis] = std::min(Ring.Box[2 * Axis], P[Axis]);
                Ring.Box[2 * Axis + 1] = std::max(Ring.Box[2 * Axis + 1], P[Axis]);
            }
        }
        ASSERT_TRUE(ClosedOnceWelded(Ring));
        hs_cleave::CutPlane Plane;
        Plane.c = 1.0;
        hs_cleave::WorkMesh Positive, Negative;
        ASSERT_TRUE(hs_cleave::ClipByPlane(Ring, Positive, Negative, Plane));
        EXPECT_TRUE(ClosedOnceWelded(Positive)) << "case " << Case;
        EXPECT_TRUE(ClosedOnceWelded(Negative)) << "case " << Case;
        // Cut points within 1e-4 of each other are one, so the cap is flat only to about that.
        const double Whole = hs_cleave::EnclosedVolume(Ring);
        EXPECT_NEAR(hs_cleave::EnclosedVolume(Positive) + hs_cleave::EnclosedVolume(Negative), Whole, 1e-4 * Whole);
        EXPECT_NEAR(hs_cleave::EnclosedVolume(Positive), Whole / 2, 1e-3 * Whole);
    }
}

// ---------------------------------------------------------------------------------------------------
// Cancellation at every point of a run

void CancelEverywhere(const std::string& Name, const TestMesh& Mesh, const hs_cleave_settings& Settings, int Runs)
{
    for (const bool bParallel : {false, true}) {
        SCOPED_TRACE(Name + (bParallel ? " parallel" : " serial"));
        const Outcome Full = RunChecked(Mesh, Settings, bParallel);
        ASSERT_EQ(Full.Status, HS_CLEAVE_OK) << Full.Error;
        ASSERT_GT(Full.CancelCalls, 8);
        // Every call for the first few, then spread over the whole run, and one past its end.
        std::vector<int> StopAts;
        for (int N = 1; N <= 12; ++N) {
            StopAts.push_back(N);
        }
        const int Stride = std::max(1, Full.CancelCalls / Runs);
        for (int N = 13; N <= Full.CancelCalls; N += Stride) {
            StopAts.push_back(N);
        }
        StopAts.push_back(Full.CancelCalls);
        StopAts.push_back(Full.CancelCalls + 1);
        for (size_t I = 0; I < StopAts.size(); ++I) {
            const int StopAt = StopAts[I];
            // Every other run answers "stop" once only and "go on" afterwards: a single answer must end it.
            const bool bOnlyOnce = I % 2 == 1;
            SCOPED_TRACE("cancel " + std::string(bOnlyOnce ? "at" : "from") + " call " + std::to_string(StopAt));
            const Outcome Run = RunChecked(Mesh, Settings, bParallel, StopAt, bOnlyOnce);
            if (bParallel && Run.CancelCalls < StopAt) {
                // On threads the work done ahead (and so the polls) follows the timing: a run that was
                // never told to stop ends as the full run did.
                EXPECT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
                EXPECT_TRUE(Run.SamePieces(Full));
            } else if (StopAt <= Full.CancelCalls || bParallel) {
                EXPECT_EQ(Run.Status, HS_CLEAVE_CANCELLED) << Run.Error;
                EXPECT_GE(Run.CancelCalls, StopAt);
                if (!bParallel) {
                    // Serially the same questions come in the same order until the run is told to stop.
                    EXPECT_EQ(Run.CancelCalls, StopAt);
                }
            } else {
                EXPECT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
                EXPECT_TRUE(Run.SamePieces(Full));
            }
        }
    }
}

TEST(HostileInputCancel, LPrismStopsCleanlyAtAnyPoll)
{
    CancelEverywhere("L prism", hs_test::MakeLPrism(), {0.02, 8, 400, 8, 15, 2, 1234}, 60);
}

TEST(HostileInputCancel, TorusStopsCleanlyAtAnyPoll)
{
    CancelEverywhere("torus", hs_test::MakeTorus(1.0, 0.35, 10, 6), {0.05, 12, 400, 8, 12, 2, 77}, 60);
}

// ---------------------------------------------------------------------------------------------------
// Once a fault: the exact hull lies up to a grid step inside the true hull, and a convex part read as
// concave against it was cut again and again (a rotated cube became 5 pieces at threshold 0.01 and tens
// of thousands at 0.001). A convex part is now accepted as its own hull (BoundsTests has more).
TEST(HostileInput, AConvexSolidIsOnePieceAtSmallThresholds)
{
    const TestMesh Cube = Rotated(hs_test::MakeCube(), 0.3, 0.5, 0.7);
    for (double Threshold : {0.01, 0.005, 0.001, 1e-9}) {
        const Outcome Run = RunChecked(Cube, Modest(64, Threshold), false);
        EXPECT_EQ(Run.Status, HS_CLEAVE_OK) << Run.Error;
        EXPECT_EQ(Run.Vertices.size(), 1u) << "threshold " << Threshold;
    }
}

} // namespace
