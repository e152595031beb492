// Mesh fixtures for the library's tests and benchmarks, made in code, plus an OBJ reader for the
// optional shared meshes beside a developer's checkout.
#pragma once

#include "hs_cleave.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace hs_test {

struct TestMesh {
    std::vector<double> Vertices; // x, y, z per vertex
    std::vector<int32_t> Indices; // three per triangle, counter-clockwise seen from outside

    uint64_t VertexCount() const { return Vertices.size() / 3; }
    uint64_t TriangleCount() const { return Indices.size() / 3; }
    hs_cleave_mesh View() const { return {Vertices.data(), VertexCount(), Indices.data(), TriangleCount()}; }
    void AddVertex(double X, double Y, double Z)
    {
        Vertices.push_back(X);
        Vertices.push_back(Y);
        Vertices.push_back(Z);
    }
    void AddTriangle(int32_t A, int32_t B, int32_t C)
    {
        Indices.push_back(A);
        Indices.push_back(B);
        Indices.push_back(C);
    }
};

// Signed enclosed volume (positive when the triangles face outward).
inline double SignedVolume(const TestMesh& M)
{
    double Sum = 0.0;
    for (size_t T = 0; T + 2 < M.Indices.size(); T += 3) {
        const double* A = &M.Vertices[3 * M.Indices[T]];
        const double* B = &M.Vertices[3 * M.Indices[T + 1]];
        const double* C = &M.Vertices[3 * M.Indices[T + 2]];
        Sum += A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
               A[2] * (B[0] * C[1] - B[1] * C[0]);
    }
    return Sum / 6.0;
}

inline TestMesh MakeBox(double X0, double Y0, double Z0, double X1, double Y1, double Z1)
{
    TestMesh M;
    for (int I = 0; I < 8; ++I) {
        M.AddVertex((I & 1) ? X1 : X0, (I & 2) ? Y1 : Y0, (I & 4) ? Z1 : Z0);
    }
    // Outward faces: -z, +z, -y, +y, -x, +x.
    const int32_t F[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                              {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    for (const auto& T : F) {
        M.AddTriangle(T[0], T[1], T[2]);
    }
    return M;
}

// Unit cube from 0 to 1.
inline TestMesh MakeCube() { return MakeBox(0, 0, 0, 1, 1, 1); }

inline TestMesh MakeTetrahedron(double Scale = 1.0, double Dx = 0.0, double Dy = 0.0, double Dz = 0.0)
{
    TestMesh M;
    M.AddVertex(Dx, Dy, Dz);
    M.AddVertex(Dx + Scale, Dy, Dz);
    M.AddVertex(Dx, Dy + Scale, Dz);
    M.AddVertex(Dx, Dy, Dz + Scale);
    M.AddTriangle(0, 2, 1);
    M.AddTriangle(0, 1, 3);
    M.AddTriangle(0, 3, 2);
    M.AddTriangle(1, 2, 3);
    return M;
}

// The mesh turned by a proper rotation from three angles (about x, then y, then z).
inline TestMesh Rotated(TestMesh M, double Ax, double Ay, double Az)
{
    const double Cx = std::cos(Ax), Sx = std::sin(Ax), Cy = std::cos(Ay), Sy = std::sin(Ay), Cz = std::cos(Az),
                 Sz = std::sin(Az);
    const double R[3][3] = {{Cy * Cz, Sx * Sy * Cz - Cx * Sz, Cx * Sy * Cz + Sx * Sz},
                            {Cy * Sz, Sx * Sy * Sz + Cx * Cz, Cx * Sy * Sz - Sx * Cz},
                            {-Sy, Sx * Cy, Cx * Cy}};
    for (size_t I = 0; I < M.Vertices.size(); I += 3) {
        const double P[3] = {M.Vertices[I], M.Vertices[I + 1], M.Vertices[I + 2]};
        for (int Row = 0; Row < 3; ++Row) {
            M.Vertices[I + Row] = R[Row][0] * P[0] + R[Row][1] * P[1] + R[Row][2] * P[2];
        }
    }
    return M;
}

// Appends Other (as a separate shell) to M.
inline void Append(TestMesh& M, const TestMesh& Other)
{
    const int32_t Base = static_cast<int32_t>(M.VertexCount());
    M.Vertices.insert(M.Vertices.end(), Other.Vertices.begin(), Other.Vertices.end());
    for (int32_t I : Other.Indices) {
        M.Indices.push_back(I + Base);
    }
}

inline TestMesh Translated(TestMesh M, double Dx, double Dy, double Dz)
{
    for (size_t I = 0; I < M.Vertices.size(); I += 3) {
        M.Vertices[I] += Dx;
        M.Vertices[I + 1] += Dy;
        M.Vertices[I + 2] += Dz;
    }
    return M;
}

inline TestMesh InsideOut(TestMesh M)
{
    for (size_t T = 0; T + 2 < M.Indices.size(); T += 3) {
        std::swap(M.Indices[T], M.Indices[T + 1]);
    }
    return M;
}

// Ear-clipping of a simple counter-clockwise polygon (x, y pairs); returns index triples.
inline std::vector<int32_t> EarClip(const std::vector<double>& Poly)
{
    const int32_t N = static_cast<int32_t>(Poly.size() / 2);
    std::vector<int32_t> Left(N);
    for (int32_t I = 0; I < N; ++I) {
        Left[I] = I;
    }
    auto Cross = [&](int32_t A, int32_t B, int32_t C) {
        return (Poly[2 * B] - Poly[2 * A]) * (Poly[2 * C + 1] - Poly[2 * A + 1]) -
               (Poly[2 * B + 1] - Poly[2 * A + 1]) * (Poly[2 * C] - Poly[2 * A]);
    };
    std::vector<int32_t> Out;
    while (Left.size() > 3) {
        const size_t K = Left.size();
        bool bClipped = false;
        for (size_t I = 0; I < K && !bClipped; ++I) {
            const int32_t A = Left[(I + K - 1) % K], B = Left[I], C = Left[(I + 1) % K];
            if (Cross(A, B, C) <= 0) {
                continue;
            }
            bool bInside = false;
            for (int32_t P : Left) {
                if (P != A && P != B && P != C && Cross(A, B, P) >= 0 && Cross(B, C, P) >= 0 && Cross(C, A, P) >= 0) {
                    bInside = true;
                    break;
                }
            }
            if (!bInside) {
                Out.insert(Out.end(), {A, B, C});
                Left.erase(Left.begin() + static_cast<std::ptrdiff_t>(I));
                bClipped = true;
            }
        }
        if (!bClipped) {
            break;
        }
    }
    if (Left.size() == 3) {
        Out.insert(Out.end(), {Left[0], Left[1], Left[2]});
    }
    return Out;
}

// Extrudes a simple counter-clockwise polygon in the xy plane from z = Z0 to Z1.
inline TestMesh MakePrism(const std::vector<double>& Poly, double Z0, double Z1)
{
    TestMesh M;
    const int32_t N = static_cast<int32_t>(Poly.size() / 2);
    for (int32_t I = 0; I < N; ++I) {
        M.AddVertex(Poly[2 * I], Poly[2 * I + 1], Z0);
    }
    for (int32_t I = 0; I < N; ++I) {
        M.AddVertex(Poly[2 * I], Poly[2 * I + 1], Z1);
    }
    const std::vector<int32_t> Cap = EarClip(Poly);
    for (size_t T = 0; T < Cap.size(); T += 3) {
        M.AddTriangle(Cap[T], Cap[T + 2], Cap[T + 1]);                 // bottom faces -z
        M.AddTriangle(N + Cap[T], N + Cap[T + 1], N + Cap[T + 2]);     // top faces +z
    }
    for (int32_t I = 0; I < N; ++I) {
        const int32_t J = (I + 1) % N;
        M.AddTriangle(I, J, N + J);
        M.AddTriangle(I, N + J, N + I);
    }
    return M;
}

// An L-shaped prism: a 2 x 2 square with its upper-right 1 x 1 quarter removed, 1 deep. Volume 3.
inline TestMesh MakeLPrism() { return MakePrism({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.0, 1.0); }

// A U-shaped prism: 3 wide, 2 high, with a 1 x 1.5 slot from the top. Volume 4.5.
inline TestMesh MakeUPrism() { return MakePrism({0, 0, 3, 0, 3, 2, 2, 2, 2, 0.5, 1, 0.5, 1, 2, 0, 2}, 0.0, 1.0); }

// A torus around the z axis.
inline TestMesh MakeTorus(double MajorRadius, double MinorRadius, int Major, int Minor)
{
    TestMesh M;
    const double Pi = 3.14159265358979323846;
    for (int I = 0; I < Major; ++I) {
        const double U = 2.0 * Pi * I / Major;
        for (int J = 0; J < Minor; ++J) {
            const double V = 2.0 * Pi * J / Minor;
            const double R = MajorRadius + MinorRadius * std::cos(V);
            M.AddVertex(R * std::cos(U), R * std::sin(U), MinorRadius * std::sin(V));
        }
    }
    for (int I = 0; I < Major; ++I) {
        for (int J = 0; J < Minor; ++J) {
            const int32_t A = I * Minor + J, B = ((I + 1) % Major) * Minor + J;
            const int32_t C = ((I + 1) % Major) * Minor + (J + 1) % Minor, D = I * Minor + (J + 1) % Minor;
            M.AddTriangle(A, B, C);
            M.AddTriangle(A, C, D);
        }
    }
    return M;
}

// A UV sphere, radius R, optionally with its radius jittered per vertex by a fixed pattern.
inline TestMesh MakeSphere(double Radius, int Stacks, int Slices, double Jitter = 0.0)
{
    TestMesh M;
    const double Pi = 3.14159265358979323846;
    M.AddVertex(0, 0, -Radius);
    for (int I = 1; I < Stacks; ++I) {
        const double Phi = -Pi / 2 + Pi * I / Stacks;
        for (int J = 0; J < Slices; ++J) {
            const double Theta = 2.0 * Pi * J / Slices;
            const double R = Radius * (1.0 + Jitter * std::sin(12.9898 * I + 78.233 * J) * 0.5);
            M.AddVertex(R * std::cos(Phi) * std::cos(Theta), R * std::cos(Phi) * std::sin(Theta), R * std::sin(Phi));
        }
    }
    M.AddVertex(0, 0, Radius);
    const int32_t Top = static_cast<int32_t>(M.VertexCount()) - 1;
    auto Ring = [&](int I, int J) { return 1 + (I - 1) * Slices + (J % Slices); };
    for (int J = 0; J < Slices; ++J) {
        M.AddTriangle(0, Ring(1, J + 1), Ring(1, J));
        M.AddTriangle(Top, Ring(Stacks - 1, J), Ring(Stacks - 1, J + 1));
    }
    for (int I = 1; I + 1 < Stacks; ++I) {
        for (int J = 0; J < Slices; ++J) {
            M.AddTriangle(Ring(I, J), Ring(I, J + 1), Ring(I + 1, J + 1));
            M.AddTriangle(Ring(I, J), Ring(I + 1, J + 1), Ring(I + 1, J));
        }
    }
    return M;
}

// Reads positions and faces of an OBJ file; polygons are fan-triangulated. False when unreadable.
inline bool LoadObj(const std::string& Path, TestMesh& Out)
{
    std::ifstream File(Path);
    if (!File) {
        return false;
    }
    Out = TestMesh();
    std::string Line;
    while (std::getline(File, Line)) {
        std::istringstream In(Line);
        std::string Tag;
        In >> Tag;
        if (Tag == "v") {
            double X = 0, Y = 0, Z = 0;
            In >> X >> Y >> Z;
            Out.AddVertex(X, Y, Z);
        } else if (Tag == "f") {
            std::vector<int32_t> Face;
            std::string Corner;
            while (In >> Corner) {
                long Index = std::strtol(Corner.c_str(), nullptr, 10);
                if (Index < 0) {
                    Index += static_cast<long>(Out.VertexCount()) + 1;
                }
                Face.push_back(static_cast<int32_t>(Index - 1));
            }
            for (size_t I = 1; I + 1 < Face.size(); ++I) {
                Out.AddTriangle(Face[0], Face[I], Face[I + 1]);
            }
        }
    }
    return Out.VertexCount() > 0;
}

#ifdef HS_SHARED_MESH_DIR
inline std::string SharedMeshDir() { return HS_SHARED_MESH_DIR; }
#else
inline std::string SharedMeshDir() { return "../shared/meshes"; }
#endif

// The shared meshes that are closed 2-manifolds, and those that are open.
inline std::vector<std::string> SharedClosedMeshes()
{
    return {"cube-notch.obj", "cylinder.obj", "torus1.obj", "hose.obj", "teddy.obj", "caterpillar.obj"};
}
inline std::vector<std::string> SharedOpenMeshes() { return {"bunny.obj", "teapot.obj"}; }

// Loads a shared mesh by file name; false (so the caller skips) when the folder is not there.
inline bool LoadSharedMesh(const std::string& Name, TestMesh& Out)
{
    struct stat Info;
    const std::string Path = SharedMeshDir() + "/" + Name;
    if (stat(Path.c_str(), &Info) != 0) {
        return false;
    }
    return LoadObj(Path, Out);
}

#ifdef HS_SHARED_CASE_DIR
inline std::string SharedCaseDir() { return HS_SHARED_CASE_DIR; }
#else
inline std::string SharedCaseDir() { return "../shared/cases"; }
#endif

// Reads the library settings a case file names on its first line ("... library settings: threshold 0.11
// max_hulls 1 ..."); false when the line names none or a value is missing.
inline bool ReadCaseSettings(const std::string& Path, hs_cleave_settings& Out)
{
    std::ifstream File(Path);
    std::string Line;
    if (!File || !std::getline(File, Line)) {
        return false;
    }
    const size_t At = Line.find("library settings:");
    if (At == std::string::npos) {
        return false;
    }
    std::istringstream In(Line.substr(At + 17));
    hs_cleave_settings S{};
    int Seen = 0;
    std::string Key;
    double Value = 0.0;
    while (In >> Key >> Value) {
        const int32_t I = static_cast<int32_t>(Value);
        if (Key == "threshold") { S.threshold = Value; }
        else if (Key == "max_hulls") { S.max_hulls = I; }
        else if (Key == "sample_resolution") { S.sample_resolution = I; }
        else if (Key == "planes_per_axis") { S.planes_per_axis = I; }
        else if (Key == "search_iterations") { S.search_iterations = I; }
        else if (Key == "search_depth") { S.search_depth = I; }
        else if (Key == "seed") { S.seed = I; }
        else { return false; }
        ++Seen;
    }
    if (Seen != 7) {
        return false;
    }
    Out = S;
    return true;
}

// 64-bit FNV-1a over the piece count and, per piece, its vertex count and coordinates (little-endian
// integers and IEEE doubles): a fingerprint of a run's pieces for comparing builds.
inline uint64_t PieceHash(const hs_cleave_result& Result)
{
    uint64_t Hash = 0xcbf29ce484222325ull;
    auto Mix = [&Hash](uint64_t Value) {
        for (int Byte = 0; Byte < 8; ++Byte) {
            Hash ^= (Value >> (8 * Byte)) & 0xffu;
            Hash *= 0x100000001b3ull;
        }
    };
    Mix(Result.piece_count);
    for (uint64_t P = 0; P < Result.piece_count; ++P) {
        const hs_cleave_piece& Piece = Result.pieces[P];
        Mix(Piece.vertex_count);
        for (uint64_t C = 0; C < 3 * Piece.vertex_count; ++C) {
            uint64_t Bits = 0;
            std::memcpy(&Bits, &Piece.vertices[C], sizeof(Bits));
            Mix(Bits);
        }
    }
    return Hash;
}

} // namespace hs_test
