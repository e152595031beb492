// The recorded output of the library: an FNV-1a hash of a run's pieces per case (a mesh and the
// settings it runs with). The golden tests hold every case to its hash; cleave_bench checks its rows
// against the cases it shares, so speed work sees at once which outputs moved.
//
// To update a hash after a deliberate change (a new cost, a different cut): run
//   HS_GOLDEN_LARGE=1 hs_cleave_tests --gtest_filter='Golden*'
// read the "golden <case> 0x..." lines it prints, check the change is the one meant, and paste the new
// values into GoldenCases() below in the same commit as the change, saying why they moved.
#pragma once

#include "TestMeshes.h"

#include "hs_cleave.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hs_test {

// 64-bit FNV-1a over the status, the piece count and, per piece, its vertex count, coordinates (IEEE
// bits), triangle count and indices, each as little-endian 64-bit values; then, for a run that gave an
// error, its length and bytes (so two refusals with different texts differ, and runs without an error
// hash as they always did).
class GoldenHasher {
public:
    explicit GoldenHasher(hs_cleave_status Status, uint64_t PieceCount)
    {
        Mix(static_cast<uint64_t>(static_cast<int64_t>(Status)));
        Mix(PieceCount);
    }
    void Piece(const double* Vertices, uint64_t VertexCount, const int32_t* Indices, uint64_t TriangleCount)
    {
        Mix(VertexCount);
        for (uint64_t C = 0; C < 3 * VertexCount; ++C) {
            uint64_t Bits = 0;
            std::memcpy(&Bits, &Vertices[C], sizeof(Bits));
            Mix(Bits);
        }
        Mix(TriangleCount);
        for (uint64_t I = 0; I < 3 * TriangleCount; ++I) {
            Mix(static_cast<uint64_t>(static_cast<int64_t>(Indices[I])));
        }
    }
    uint64_t Finish(const char* Error)
    {
        const size_t Length = Error == nullptr ? 0 : std::strlen(Error);
        if (Length > 0) {
            Mix(Length);
            for (size_t I = 0; I < Length; ++I) {
                Mix(static_cast<unsigned char>(Error[I]));
            }
        }
        return Hash;
    }

private:
    void Mix(uint64_t Value)
    {
        for (int Byte = 0; Byte < 8; ++Byte) {
            Hash ^= (Value >> (8 * Byte)) & 0xffu;
            Hash *= 0x100000001b3ull;
        }
    }
    uint64_t Hash = 0xcbf29ce484222325ull;
};

// The hash of a run straight from the library's result record.
inline uint64_t GoldenHash(hs_cleave_status Status, const hs_cleave_result& Result)
{
    GoldenHasher Hasher(Status, Result.piece_count);
    for (uint64_t P = 0; P < Result.piece_count; ++P) {
        const hs_cleave_piece& Piece = Result.pieces[P];
        Hasher.Piece(Piece.vertices, Piece.vertex_count, Piece.indices, Piece.triangle_count);
    }
    return Hasher.Finish(Result.error);
}

// Where a case's mesh comes from.
enum class GoldenSource {
    Fixture,         // GoldenFixture(Name): small solids of the test fixtures
    BenchSolid,      // BenchSolids(false), by name
    BenchQuickSolid, // BenchSolids(true), by name
    SharedMesh,      // SharedMeshDir()/Name; skipped when absent
    SlowCase,        // SharedCaseDir()/cleave-slow/Name, with the settings its first line names; skipped when absent
};

struct GoldenCase {
    GoldenSource Source;
    const char* Name;
    hs_cleave_settings Settings;
    uint64_t Hash;
    // Too slow for every test run: checked only when HS_GOLDEN_LARGE is set (and by cleave_bench).
    bool bLarge = false;
};

// The slow cases' settings, as their files name them (checked against the files when they are there).
inline hs_cleave_settings SlowCaseSettings(int Case)
{
    switch (Case) {
    case 1:
        return {0.11, 1, 100, 1, 1, 3, 50};
    case 2:
        return {0.01, 4, 50, 4, 1, 2, 200};
    default:
        return {0.04, 3, 93, 3, 4, 3, 43};
    }
}

inline const std::vector<GoldenCase>& GoldenCases()
{
    using S = GoldenSource;
    const hs_cleave_settings Fixture = QuickSettings(8);
    const hs_cleave_settings Shared = SharedMeshSettings();
    const hs_cleave_settings Bench = BenchSettings(false);
    const hs_cleave_settings BenchQuick = BenchSettings(true);
    static const std::vector<GoldenCase> Cases = {
        {S::Fixture, "l-prism", Fixture, 0x311512baab97d74aull},
        {S::Fixture, "u-prism", Fixture, 0x33ce517dddecf820ull},
        {S::Fixture, "torus", Fixture, 0xa91e361613540122ull},
        {S::Fixture, "sphere", Fixture, 0x71298ea3f3e7d2baull},
        // The benchmark's solids: the quick set under the quick settings on every run (its prisms are the
        // fixtures above); both sets under the benchmark's own settings when large cases are asked for.
        {S::BenchQuickSolid, "star prism", Fixture, 0xb291c74b08508f5bull},
        {S::BenchQuickSolid, "torus", Fixture, 0x4bb2aa1f75ca201eull},
        {S::BenchQuickSolid, "bowl", Fixture, 0x46c2dd4dd9997ddfull},
        {S::BenchQuickSolid, "jittered sphere", Fixture, 0xbc77052a1d41dae9ull},
        {S::BenchQuickSolid, "trefoil knot", Fixture, 0x99c1d259a0a788dfull},
        {S::BenchQuickSolid, "L prism", BenchQuick, 0x9743156b0578dfc6ull, true},
        {S::BenchQuickSolid, "U prism", BenchQuick, 0x110219dff8a852beull, true},
        {S::BenchQuickSolid, "star prism", BenchQuick, 0xe78a305b48abbe4full, true},
        {S::BenchQuickSolid, "torus", BenchQuick, 0xcfcf1b6a381b0e67ull, true},
        {S::BenchQuickSolid, "bowl", BenchQuick, 0xfc14b461b6974070ull, true},
        {S::BenchQuickSolid, "jittered sphere", BenchQuick, 0x73e9ee70f33d1fbcull, true},
        {S::BenchQuickSolid, "trefoil knot", BenchQuick, 0x414b75097e006279ull, true},
        {S::BenchSolid, "L prism", Bench, 0x3b1e50fca521e8faull, true},
        {S::BenchSolid, "U prism", Bench, 0x7da61a97335d6e14ull, true},
        {S::BenchSolid, "star prism", Bench, 0x1e2f2f72dea52b27ull, true},
        {S::BenchSolid, "torus", Bench, 0xa91b47456f9bed52ull, true},
        {S::BenchSolid, "bowl", Bench, 0x3c13cc8ce8656019ull, true},
        {S::BenchSolid, "jittered sphere", Bench, 0xf2c89bc2279215dbull, true},
        {S::BenchSolid, "trefoil knot", Bench, 0x73b766b6969aee4cull, true},
        // The shared meshes; bunny and teapot are open and teddy crosses itself, so those three pin the
        // refusal (status and text).
        {S::SharedMesh, "cube-notch.obj", Shared, 0x52c857f8a845c308ull},
        {S::SharedMesh, "cylinder.obj", Shared, 0x92989dd5dfb94243ull},
        {S::SharedMesh, "torus1.obj", Shared, 0x90c3c187985bcbe8ull},
        {S::SharedMesh, "hose.obj", Shared, 0xbc81fb79f7458ed7ull},
        {S::SharedMesh, "caterpillar.obj", Shared, 0xd4d262a244dfe0fcull},
        {S::SharedMesh, "bunny.obj", Shared, 0xadb5623e829ef208ull},
        {S::SharedMesh, "teapot.obj", Shared, 0xadb5623e829ef208ull},
        {S::SharedMesh, "teddy.obj", Shared, 0xadb5623e829ef208ull},
        {S::SharedMesh, "nefertiti.obj", Shared, 0x929afbe0bada54deull, true},
        // The shared meshes under the benchmark's settings (its rows check these), and the refusals there too.
        {S::SharedMesh, "cube-notch.obj", BenchQuick, 0xb2f4d8d3a36b1404ull, true},
        {S::SharedMesh, "cylinder.obj", BenchQuick, 0x4813bc42ecafd8b8ull, true},
        {S::SharedMesh, "torus1.obj", BenchQuick, 0xde08684a3f6767f0ull, true},
        {S::SharedMesh, "hose.obj", BenchQuick, 0xf00a630d61f39882ull, true},
        {S::SharedMesh, "caterpillar.obj", BenchQuick, 0x8b972905ed042791ull, true},
        {S::SharedMesh, "nefertiti.obj", BenchQuick, 0x06b7b12988975f96ull, true},
        {S::SharedMesh, "bunny.obj", BenchQuick, 0xadb5623e829ef208ull},
        {S::SharedMesh, "teapot.obj", BenchQuick, 0xadb5623e829ef208ull},
        {S::SharedMesh, "teddy.obj", BenchQuick, 0xadb5623e829ef208ull},
        {S::SharedMesh, "cube-notch.obj", Bench, 0xdb32dd390ff821e5ull, true},
        {S::SharedMesh, "cylinder.obj", Bench, 0xf127d368dc6c2eb0ull, true},
        {S::SharedMesh, "torus1.obj", Bench, 0x0c72faa281e63c67ull, true},
        {S::SharedMesh, "hose.obj", Bench, 0xe454d105e6324cd6ull, true},
        {S::SharedMesh, "caterpillar.obj", Bench, 0x8f6f4ceb5efeaa91ull, true},
        {S::SharedMesh, "nefertiti.obj", Bench, 0x03d779c1679aa578ull, true},
        {S::SharedMesh, "bunny.obj", Bench, 0xadb5623e829ef208ull},
        {S::SharedMesh, "teapot.obj", Bench, 0xadb5623e829ef208ull},
        {S::SharedMesh, "teddy.obj", Bench, 0xadb5623e829ef208ull},
        // Tiny solids whose settings once took seconds to minutes.
        {S::SlowCase, "slow-1.obj", SlowCaseSettings(1), 0xbd7a60527ddf0cdeull},
        {S::SlowCase, "slow-2.obj", SlowCaseSettings(2), 0x064262e0128deaabull},
        {S::SlowCase, "slow-3.obj", SlowCaseSettings(3), 0xcc74e38b1ecf6764ull},
    };
    return Cases;
}

// The recorded case for a mesh run with Settings, or null.
inline const GoldenCase* FindGoldenCase(GoldenSource Source, const std::string& Name, const hs_cleave_settings& Settings)
{
    for (const GoldenCase& Case : GoldenCases()) {
        if (Case.Source == Source && Name == Case.Name && SameSettings(Case.Settings, Settings)) {
            return &Case;
        }
    }
    return nullptr;
}

} // namespace hs_test
