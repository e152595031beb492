// The fuzz input of the plain-function interface: how bytes become a mesh, settings and a way of running,
// and the checks of the interface's promises on what comes back. Shared by the fuzz target and the
// program that writes its seed corpus.
#pragma once

#include "hs_cleave.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

inline FuzzCase Decode(const uint8_t* Data, size_t Size)
{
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
    // The sampled distance, the candidate planes and the search tree grow with these settings without a
    // bound of the library's own (a run at their largest values takes minutes): fuzz runs keep to sizes
    // a game would ask for.
    S.sample_resolution = Fold(S.sample_resolution, 1, 1000000, 2000);
    S.planes_per_axis = Fold(S.planes_per_axis, 1, 512, 16);
    S.search_iterations = Fold(S.search_iterations, 1, 100000, 32);
    S.search_depth = Fold(S.search_depth, 1, 16, 4);

    if (C.Mode & Parallel) {
        C.Concurrency = 2 + R.U8() % 7;
    }
    if (C.Mode & CancelAfter) {
        C.CancelPolls = R.U16();
    }

    switch (C.Mode & MeshKindMask) {
    case 0: {
        const uint32_t VertexCount = R.U8() % 40;
        const uint32_t TriangleCount = R.U8() % 64;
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
    }
}

} // namespace hs_fuzz
