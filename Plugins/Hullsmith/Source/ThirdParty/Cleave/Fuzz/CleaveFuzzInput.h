// The fuzz input of the plain-function interface: how bytes become a mesh, settings and a way of running,
// and the checks of the interface's promises on what comes back. Shared by the fuzz target and the
// program that writes its seed corpus.
#pragma once

#include "hs_cleave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace hs_fuzz {

// Reads the input front to back; past its end every read is zero, so any byte string is an input.
class ByteReader {
public:
    ByteReader(const uint8_t* InData, size_t InSize) : Data(InData), Size(InSize) {}

    uint8_t U8() { return Offset < Size ? Data[Offset++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    double F64()
    {
        const uint64_t Bits = static_cast<uint64_t>(U32()) | (static_cast<uint64_t>(U32()) << 32);
        double Value;
        std::memcpy(&Value, &Bits, sizeof(Value));
        return Value;
    }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Offset = 0;
};

// First byte: what kind of mesh, and how the run is made.
enum Flags : uint8_t {
    MeshKindMask = 0x03,    // 0 raw vertices and indices, 1 perturbed box, 2 two perturbed boxes, 3 perturbed L
    RawSettings = 0x04,     // the settings' bytes as they are (only allowed values are folded, see below)
    Parallel = 0x08,        // a parallel-for callback and a concurrency above 1
    CancelAfter = 0x10,     // the cancel callback answers "stop" after a number of polls
    Callbacks = 0x20,       // progress and message callbacks present
    RawCoordinates = 0x40,  // raw doubles (NaN, infinities, huge values) for the raw mesh's vertices
};

struct FuzzCase {
    uint8_t Mode = 0;
    std::vector<double> Vertices;
    std::vector<int32_t> Indices;
    hs_cleave_settings Settings{};
    int32_t Concurrency = 1;
    uint32_t CancelPolls = 0;
};

inline void AddBox(FuzzCase& C, ByteReader& R, double X0, double Y0, double Z0, double Side)
{
    const int32_t Base = static_cast<int32_t>(C.Vertices.size() / 3);
    for (int I = 0; I < 8; ++I) {
        // Corners moved by up to a third of the side, in 1/384 steps: folds, twists and near-flat faces.
        C.Vertices.push_back(X0 + ((I & 1) ? Side : 0.0) + Side * static_cast<int8_t>(R.U8()) / 384.0);
        C.Vertices.push_back(Y0 + ((I & 2) ? Side : 0.0) + Side * static_cast<int8_t>(R.U8()) / 384.0);
        C.Vertices.push_back(Z0 + ((I & 4) ? Side : 0.0) + Side * static_cast<int8_t>(R.U8()) / 384.0);
    }
    static constexpr int32_t Faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                             {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    for (const auto& F : Faces) {
        for (int K = 0; K < 3; ++K) {
            C.Indices.push_back(Base + F[K]);
        }
    }
}

// An L-shaped prism (six outline corners, extruded), every corner perturbed.
inline void AddLPrism(FuzzCase& C, ByteReader& R)
{
    static constexpr double Outline[6][2] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    for (int Level = 0; Level < 2; ++Level) {
        for (const auto& P : Outline) {
            C.Vertices.push_back(P[0] + static_cast<int8_t>(R.U8()) / 256.0);
            C.Vertices.push_back(P[1] + static_cast<int8_t>(R.U8()) / 256.0);
            C.Vertices.push_back(Level + static_cast<int8_t>(R.U8()) / 256.0);
        }
    }
    // Caps as fans from the reflex corner 3, which sees every other corner of the outline.
    static constexpr int32_t Cap[4][3] = {{3, 4, 5}, {3, 5, 0}, {3, 0, 1}, {3, 1, 2}};
    for (const auto& T : Cap) {
        C.Indices.insert(C.Indices.end(), {T[0], T[2], T[1]});       // bottom, facing down
        C.Indices.insert(C.Indices.end(), {T[0] + 6, T[1] + 6, T[2] + 6}); // top, facing up
    }
    for (int32_t I = 0; I < 6; ++I) {
        const int32_t J = (I + 1) % 6;
        C.Indices.insert(C.Indices.end(), {I, J, J + 6});
        C.Indices.insert(C.Indices.end(), {I, J + 6, I + 6});
    }
}

// Folds an allowed value into the part of its range where a run stays quick; a value outside the
// allowed range is kept, so that the refusal is what gets tested.
inline int32_t Fold(int32_t Value, int32_t Lo, int32_t Hi, int32_t QuickHi)
{
    if (Value < Lo || Value > Hi) {
        return Value;
    }
    return Lo + (Value - Lo) % (QuickHi - Lo + 1);
}

// How far the allowed settings and the raw meshes may reach. Full keeps to the sizes of a light game
// request (the sample resolution of the lighter presets, up to 16 hulls, so that the cutting loop makes
// at most 64 parts, and the search within SearchWork below); Quick keeps every allowed setting near its
// smallest values and the raw meshes small, so that the same paths run some hundred times faster.
// The fuzzers' time limit is there to catch a run out of proportion to what it asks, and a run under
// the sanitizers takes about five times its release time: a strongly folded box at the smallest
// threshold with 64 hulls and the default resolution takes 5 to 7 s in a release build (its 256 parts
// are cut, measured and merged as asked) and 20 to 40 s under the sanitizers.
enum class Budget { Full, Quick };

struct Reach {
    int32_t Resolution, Planes, Iterations, Depth, MaxHulls;
    uint32_t Vertices, Triangles;
    // Bound of the search's whole work, SearchWork below.
    int64_t SearchWork;
};

inline Reach ReachOf(Budget B)
{
    return B == Budget::Full ? Reach{500, 16, 32, 4, 16, 40, 64, int64_t(1) << 14}
                             : Reach{64, 3, 3, 2, 8, 16, 24, int64_t(1) << 62};
}

// The cutting loop searches at most max(32, 4 x max_hulls) parts, each with trial cuts in proportion to
// planes x iterations x depth: 64 x 16 x 32 x 4 = 131,072 at the corner of the full reach. The full
// target keeps the product within its bound (iterations lowered first, then planes, then depth), so
// that each setting still reaches its own largest value while the others are small.
inline int64_t SearchWork(const hs_cleave_settings& S)
{
    const int64_t Parts = std::max<int64_t>(32, 4 * static_cast<int64_t>(S.max_hulls));
    return Parts * S.planes_per_axis * S.search_iterations * S.search_depth;
}

inline void KeepSearchWithin(hs_cleave_settings& S, int64_t Bound)
{
    auto Allowed = [](int32_t Value, int32_t Hi) { return Value >= 1 && Value <= Hi; };
    if (!Allowed(S.max_hulls, 65536) || !Allowed(S.planes_per_axis, 512) || !Allowed(S.search_iterations, 100000) ||
        !Allowed(S.search_depth, 16)) {
        return; // a refused setting stays as it is
    }
    for (int32_t* Setting : {&S.search_iterations, &S.planes_per_axis, &S.search_depth}) {
        while (*Setting > 1 && SearchWork(S) > Bound) {
            *Setting = (*Setting + 1) / 2;
        }
    }
}

inline FuzzCase Decode(const uint8_t* Data, size_t Size, Budget Within = Budget::Full)
{
    const Reach Limit = ReachOf(Within);
    ByteReader R(Data, Size);
    FuzzCase C;
    C.Mode = R.U8();
    hs_cleave_settings& S = C.Settings;
    if (C.Mode & RawSettings) {
        S.threshold = R.F64();
        S.max_hulls = static_cast<int32_t>(R.U32());
        S.sample_resolution = static_cast<int32_t>(R.U32());
        S.planes_per_axis = static_cast<int32_t>(R.U32());
        S.search_iterations = static_cast<int32_t>(R.U32());
        S.search_depth = static_cast<int32_t>(R.U32());
        S.seed = static_cast<int32_t>(R.U32());
    } else {
        S.threshold = std::pow(10.0, -4.0 * R.U16() / 65535.0); // 1e-4 to 1
        S.max_hulls = 1 + R.U8() % 64;
        S.sample_resolution = 1 + R.U16();
        S.planes_per_axis = 1 + R.U8();
        S.search_iterations = 1 + R.U8();
        S.search_depth = 1 + R.U8() % 16;
        S.seed = static_cast<int32_t>(R.U32());
    }
    // Below about 0.3 a strongly folded box is cut to the part limit and merged back, most of a second
    // in a release build and many seconds under the sanitizers; the full budget keeps those runs.
    if (Within == Budget::Quick && S.threshold > 0.0 && S.threshold <= 1.0) {
        S.threshold = 0.3 + 0.7 * S.threshold;
    }
    // The sampled distance, the candidate planes and the search tree grow with these settings without a
    // bound of the library's own (a run at their largest values takes minutes): fuzz runs keep to sizes
    // a game would ask for.
    S.sample_resolution = Fold(S.sample_resolution, 1, 1000000, Limit.Resolution);
    S.planes_per_axis = Fold(S.planes_per_axis, 1, 512, Limit.Planes);
    S.search_iterations = Fold(S.search_iterations, 1, 100000, Limit.Iterations);
    S.search_depth = Fold(S.search_depth, 1, 16, Limit.Depth);
    S.max_hulls = Fold(S.max_hulls, 1, 65536, Limit.MaxHulls);
    KeepSearchWithin(S, Limit.SearchWork);

    if (C.Mode & Parallel) {
        // The target runs every item on the calling thread, so a larger count only repeats the work that
        // other threads would take (the merge screens that many candidates at once); the parallel paths
        // are the same for every count above 1.
        C.Concurrency = 2 + R.U8() % 3;
    }
    if (C.Mode & CancelAfter) {
        C.CancelPolls = R.U16();
    }

    switch (C.Mode & MeshKindMask) {
    case 0: {
        const uint32_t VertexCount = R.U8() % Limit.Vertices;
        const uint32_t TriangleCount = R.U8() % Limit.Triangles;
        for (uint32_t I = 0; I < 3 * VertexCount; ++I) {
            C.Vertices.push_back((C.Mode & RawCoordinates) ? R.F64() : static_cast<int8_t>(R.U8()) / 16.0);
        }
        for (uint32_t I = 0; I < 3 * TriangleCount; ++I) {
            // A few indices past the vertices and a few negative ones.
            const uint8_t B = R.U8();
            C.Indices.push_back(B >= 250 ? static_cast<int32_t>(B) - 256 : static_cast<int32_t>(B % (VertexCount + 2)));
        }
        break;
    }
    case 1:
        AddBox(C, R, 0.0, 0.0, 0.0, 1.0);
        break;
    case 2:
        AddBox(C, R, 0.0, 0.0, 0.0, 1.0);
        AddBox(C, R, 1.5 + R.U8() / 64.0, 0.0, 0.0, 0.25 + R.U8() / 128.0);
        break;
    default:
        AddLPrism(C, R);
        break;
    }
    return C;
}

// ----- The validation paths: malformed records, settings at and past their limits, hostile numbers.

// First two bytes of a record input.
enum RecordFlags : uint16_t {
    NoMesh = 0x0001,          // a null mesh record
    NoSettings = 0x0002,      // a null settings record
    NoVertices = 0x0004,      // a null vertex array behind a non-zero count
    NoIndices = 0x0008,       // a null index array behind a non-zero count
    HugeCounts = 0x0010,      // counts past 32-bit indices (the arrays stay small: they must not be read)
    WithOptions = 0x0020,     // parallel options, from the bytes (size, concurrency, callback or none)
    CancelSoon = 0x0040,      // the cancel callback answers "stop" after a few polls
    UsedResult = 0x0080,      // a result still holding pieces: refused and left to its owner
    NullResult = 0x0100,      // no result record at all
    PlainRun = 0x0200,        // hs_cleave_run instead of hs_cleave_run_parallel
};

struct RecordCase {
    uint16_t Flags = 0;
    std::vector<double> Vertices;
    std::vector<int32_t> Indices;
    uint64_t VertexCount = 0;
    uint64_t TriangleCount = 0;
    hs_cleave_settings Settings{};
    hs_cleave_parallel_options Options{};
    bool bParallelFor = false;
    uint32_t CancelPolls = 0;
};

// A coordinate: mostly small steps, sometimes a hostile number.
inline double RecordCoordinate(ByteReader& R)
{
    const uint8_t B = R.U8();
    static const double Hostile[] = {std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     1.7976931348623157e308,
                                     -1.7976931348623157e308,
                                     4.9406564584124654e-324,
                                     1e-300,
                                     1e200};
    if (B >= 248) {
        return Hostile[B - 248];
    }
    if (B == 247) {
        return R.F64();
    }
    return static_cast<int8_t>(B ^ 0x80) / 8.0; // -16 to 15.875
}

// An index: mostly within the vertices, sometimes just past them or far outside.
inline int32_t RecordIndex(ByteReader& R, uint32_t VertexCount)
{
    const uint8_t B = R.U8();
    static const int32_t Hostile[] = {-1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    if (B >= 253) {
        return Hostile[B - 253];
    }
    return static_cast<int32_t>(B % (VertexCount + 1)); // VertexCount itself is one past the end
}

// An integer setting: a boundary value of [1, Hi] or a raw one. Allowed values are folded into the quick
// range (a run past validation must stay cheap); values outside the range stay, to be refused.
inline int32_t RecordSetting(ByteReader& R, int32_t Hi, int32_t QuickHi)
{
    const uint8_t B = R.U8();
    int32_t Value;
    switch (B % 8) {
    case 0: Value = 0; break;
    case 1: Value = -1; break;
    case 2: Value = Hi + 1; break;
    case 3: Value = std::numeric_limits<int32_t>::min(); break;
    case 4: Value = std::numeric_limits<int32_t>::max(); break;
    case 5: Value = static_cast<int32_t>(R.U32()); break;
    default: Value = 1 + (B >> 3); break;
    }
    return Fold(Value, 1, Hi, QuickHi);
}

inline double RecordThreshold(ByteReader& R)
{
    const uint8_t B = R.U8();
    static const double Values[] = {0.0, -0.0, -0.5, 1.0, std::nextafter(1.0, 2.0), 4.9406564584124654e-324,
                                    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    if (B < 8) {
        return Values[B];
    }
    if (B == 8) {
        return R.F64();
    }
    return B / 256.0;
}

inline RecordCase DecodeRecords(const uint8_t* Data, size_t Size)
{
    ByteReader R(Data, Size);
    RecordCase C;
    C.Flags = R.U16();
    const Reach Limit = ReachOf(Budget::Quick);
    hs_cleave_settings& S = C.Settings;
    S.threshold = RecordThreshold(R);
    if (S.threshold > 0.0 && S.threshold <= 1.0) {
        S.threshold = 0.3 + 0.7 * S.threshold; // allowed: as quick as the quick target's
    }
    S.max_hulls = RecordSetting(R, 65536, Limit.MaxHulls);
    S.sample_resolution = RecordSetting(R, 1000000, Limit.Resolution);
    S.planes_per_axis = RecordSetting(R, 512, Limit.Planes);
    S.search_iterations = RecordSetting(R, 100000, Limit.Iterations);
    S.search_depth = RecordSetting(R, 16, Limit.Depth);
    S.seed = static_cast<int32_t>(R.U32());
    if (C.Flags & WithOptions) {
        const uint8_t B = R.U8();
        C.Options.struct_size = (B & 1) ? static_cast<uint32_t>(sizeof(hs_cleave_parallel_options)) : R.U8();
        C.Options.concurrency = (B & 2) ? 1 + (B >> 5) : static_cast<int32_t>(R.U32());
        C.bParallelFor = (B & 4) == 0; // the target sets the callback unless this bit asks for none
    }
    if (C.Flags & CancelSoon) {
        C.CancelPolls = R.U8();
    }
    // A mesh of up to a dozen vertices: a tetrahedron's worth of triangles when the bytes run short.
    const uint32_t VertexCount = R.U8() % 13;
    const uint32_t TriangleCount = R.U8() % 17;
    for (uint32_t I = 0; I < 3 * VertexCount; ++I) {
        C.Vertices.push_back(RecordCoordinate(R));
    }
    for (uint32_t I = 0; I < 3 * TriangleCount; ++I) {
        C.Indices.push_back(RecordIndex(R, VertexCount));
    }
    C.VertexCount = VertexCount;
    C.TriangleCount = TriangleCount;
    if (C.Flags & HugeCounts) {
        const uint8_t B = R.U8();
        const uint64_t Huge[] = {2147483648u, UINT32_MAX, UINT64_MAX / 3 + 1, UINT64_MAX};
        if (B & 1) {
            C.VertexCount = Huge[(B >> 1) % 4];
        }
        if ((B & 1) == 0 || (B & 8)) {
            C.TriangleCount = Huge[(B >> 4) % 4];
        }
    }
    return C;
}

// ----- Encoding, for the seed corpus: the inverse of Decode for the fields a seed sets.

class ByteWriter {
public:
    std::vector<uint8_t> Bytes;
    void U8(uint8_t V) { Bytes.push_back(V); }
    void U16(uint16_t V)
    {
        U8(static_cast<uint8_t>(V));
        U8(static_cast<uint8_t>(V >> 8));
    }
    void U32(uint32_t V)
    {
        U16(static_cast<uint16_t>(V));
        U16(static_cast<uint16_t>(V >> 16));
    }
    void F64(double D)
    {
        uint64_t Bits;
        std::memcpy(&Bits, &D, sizeof(Bits));
        U32(static_cast<uint32_t>(Bits));
        U32(static_cast<uint32_t>(Bits >> 32));
    }
};

// ----- The interface's promises

[[noreturn]] inline void Broken(const char* What)
{
    std::fprintf(stderr, "cleave fuzz: broken promise: %s\n", What);
    std::abort();
}

inline bool IsZeroed(const hs_cleave_result& Result)
{
    const unsigned char* Bytes = reinterpret_cast<const unsigned char*>(&Result);
    for (size_t I = 0; I < sizeof(Result); ++I) {
        if (Bytes[I] != 0) {
            return false;
        }
    }
    return true;
}

// A piece is a closed surface (every directed edge once, its reverse once) and convex: no corner lies
// above the plane of a face by more than a small share of the piece's size. The share allows for the
// hull's corners being put back on input points after its exact construction on a grid. A flat piece is
// no exception: the hull of points in one plane is a thin closed solid too.

// Triangle T's first corner (into P0) and its unnormalised normal (into N); returns the normal's length.
inline double PieceTriangleNormal(const hs_cleave_piece& Piece, uint64_t T, const double*& P0, double N[3])
{
    const double* V = Piece.vertices;
    P0 = V + 3 * Piece.indices[3 * T];
    const double* P1 = V + 3 * Piece.indices[3 * T + 1];
    const double* P2 = V + 3 * Piece.indices[3 * T + 2];
    const double U[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double W[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
    N[0] = U[1] * W[2] - U[2] * W[1];
    N[1] = U[2] * W[0] - U[0] * W[2];
    N[2] = U[0] * W[1] - U[1] * W[0];
    return std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
}

inline void CheckClosedConvex(const hs_cleave_piece& Piece)
{
    const double* V = Piece.vertices;
    double Lo[3] = {V[0], V[1], V[2]};
    double Hi[3] = {V[0], V[1], V[2]};
    for (uint64_t I = 0; I < Piece.vertex_count; ++I) {
        for (int A = 0; A < 3; ++A) {
            Lo[A] = std::min(Lo[A], V[3 * I + A]);
            Hi[A] = std::max(Hi[A], V[3 * I + A]);
        }
    }
    const double Size = std::max({Hi[0] - Lo[0], Hi[1] - Lo[1], Hi[2] - Lo[2]});
    std::map<std::pair<int32_t, int32_t>, int> Edges;
    for (uint64_t T = 0; T < Piece.triangle_count; ++T) {
        for (int K = 0; K < 3; ++K) {
            const int32_t From = Piece.indices[3 * T + K];
            const int32_t To = Piece.indices[3 * T + (K + 1) % 3];
            if (From == To) {
                Broken("a piece triangle with a repeated corner");
            }
            if (++Edges[{From, To}] > 1) {
                Broken("a piece edge used twice in one direction");
            }
        }
    }
    for (const auto& Entry : Edges) {
        if (Edges.find({Entry.first.second, Entry.first.first}) == Edges.end()) {
            Broken("a piece that is not closed");
        }
    }
    for (uint64_t T = 0; T < Piece.triangle_count; ++T) {
        const double* P0 = nullptr;
        double N[3];
        const double Length = PieceTriangleNormal(Piece, T, P0, N);
        if (!(Length > 0.0)) {
            continue; // a sliver has no plane to be above
        }
        for (uint64_t I = 0; I < Piece.vertex_count; ++I) {
            const double* Q = V + 3 * I;
            const double Above =
                (N[0] * (Q[0] - P0[0]) + N[1] * (Q[1] - P0[1]) + N[2] * (Q[2] - P0[2])) / Length;
            if (Above > 1e-3 * Size) {
                Broken("a piece that is not convex");
            }
        }
    }
}

// A known status, a terminated text, sound pieces within the budget on success, an empty result with a
// text otherwise.
inline void CheckResult(hs_cleave_status Status, const hs_cleave_result& Result, const hs_cleave_settings& Settings)
{
    if (Status != HS_CLEAVE_OK && Status != HS_CLEAVE_FAILED && Status != HS_CLEAVE_CANCELLED) {
        Broken("unknown status");
    }
    if (std::memchr(Result.error, 0, HS_CLEAVE_ERROR_SIZE) == nullptr) {
        Broken("error text without a terminator");
    }
    if (Status != HS_CLEAVE_OK) {
        if (Result.pieces != nullptr || Result.piece_count != 0) {
            Broken("pieces left in a failed or cancelled result");
        }
        if (Result.error[0] == '\0') {
            Broken("a failure without a text");
        }
        return;
    }
    if (Result.piece_count == 0 || Result.pieces == nullptr) {
        Broken("success without pieces");
    }
    if (Result.piece_count > static_cast<uint64_t>(Settings.max_hulls)) {
        Broken("more pieces than the hull budget");
    }
    for (uint64_t P = 0; P < Result.piece_count; ++P) {
        const hs_cleave_piece& Piece = Result.pieces[P];
        if (Piece.vertex_count < 3 || Piece.vertices == nullptr || Piece.triangle_count == 0 ||
            Piece.indices == nullptr) {
            Broken("an empty piece");
        }
        for (uint64_t I = 0; I < 3 * Piece.vertex_count; ++I) {
            if (!std::isfinite(Piece.vertices[I])) {
                Broken("a piece with a non-finite coordinate");
            }
        }
        for (uint64_t I = 0; I < 3 * Piece.triangle_count; ++I) {
            if (Piece.indices[I] < 0 || static_cast<uint64_t>(Piece.indices[I]) >= Piece.vertex_count) {
                Broken("a piece index outside its vertices");
            }
        }
        CheckClosedConvex(Piece);
    }
}

} // namespace hs_fuzz
