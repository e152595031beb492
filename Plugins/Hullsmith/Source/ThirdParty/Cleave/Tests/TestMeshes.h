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
#include <utility>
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

// Two triangles per cell of a Rows x Columns grid of vertices (row-major) that wraps both ways, as a
// torus's surface does.
inline void AddClosedGrid(TestMesh& M, int Rows, int Columns)
{
    for (int I = 0; I < Rows; ++I) {
        for (int J = 0; J < Columns; ++J) {
            const int32_t A = I * Columns + J, B = ((I + 1) % Rows) * Columns + J;
            const int32_t C = ((I + 1) % Rows) * Columns + (J + 1) % Columns, D = I * Columns + (J + 1) % Columns;
            M.AddTriangle(A, B, C);
            M.AddTriangle(A, C, D);
        }
    }
}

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
    AddClosedGrid(M, Major, Minor);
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

// Revolves a closed profile (radius, z) around the z axis. The first and last profile points lie on the
// axis; the triangles are turned to face outward.
inline TestMesh Revolve(const std::vector<std::pair<double, double>>& Profile, int Slices)
{
    TestMesh M;
    const double Pi = 3.14159265358979323846;
    const int Rings = static_cast<int>(Profile.size()) - 2;
    M.AddVertex(0.0, 0.0, Profile.front().second);
    for (int R = 1; R <= Rings; ++R) {
        for (int S = 0; S < Slices; ++S) {
            const double Angle = 2.0 * Pi * S / Slices;
            M.AddVertex(Profile[R].first * std::cos(Angle), Profile[R].first * std::sin(Angle), Profile[R].second);
        }
    }
    M.AddVertex(0.0, 0.0, Profile.back().second);
    const int32_t Last = static_cast<int32_t>(M.VertexCount()) - 1;
    auto Ring = [Slices](int R, int S) { return static_cast<int32_t>(1 + (R - 1) * Slices + (S % Slices)); };
    for (int S = 0; S < Slices; ++S) {
        M.AddTriangle(0, Ring(1, S), Ring(1, S + 1));
        M.AddTriangle(Last, Ring(Rings, S + 1), Ring(Rings, S));
    }
    for (int R = 1; R < Rings; ++R) {
        for (int S = 0; S < Slices; ++S) {
            M.AddTriangle(Ring(R, S), Ring(R + 1, S), Ring(R + 1, S + 1));
            M.AddTriangle(Ring(R, S), Ring(R + 1, S + 1), Ring(R, S + 1));
        }
    }
    return SignedVolume(M) < 0.0 ? InsideOut(M) : M;
}

// A bowl: an outer hemisphere, a flat rim and an inner hemisphere, revolved; open side up.
inline TestMesh MakeBowl(double Outer, double Inner, int Steps, int Slices)
{
    const double Pi = 3.14159265358979323846;
    std::vector<std::pair<double, double>> Profile;
    for (int I = 0; I <= Steps; ++I) { // outer surface, bottom pole to rim
        const double A = -Pi / 2 + (Pi / 2) * I / Steps;
        Profile.emplace_back(I == 0 ? 0.0 : Outer * std::cos(A), Outer * std::sin(A));
    }
    for (int I = 0; I <= Steps; ++I) { // inner surface, rim down to the inner pole
        const double A = (Pi / 2) * I / Steps;
        Profile.emplace_back(I == Steps ? 0.0 : Inner * std::cos(-A), Inner * std::sin(-A));
    }
    return Revolve(Profile, Slices);
}

// A five-pointed star, extruded.
inline TestMesh MakeStarPrism()
{
    const double Pi = 3.14159265358979323846;
    std::vector<double> Poly;
    for (int I = 0; I < 10; ++I) {
        const double A = Pi / 2 + 2.0 * Pi * I / 10;
        const double R = (I % 2 == 0) ? 1.0 : 0.4;
        Poly.push_back(R * std::cos(A));
        Poly.push_back(R * std::sin(A));
    }
    return MakePrism(Poly, 0.0, 0.3);
}

// A tube of radius TubeRadius around the (P, Q) torus knot r = 2 + cos(Q t), z = -sin(Q t), turning P
// times around the z axis; Segments rings along the knot, Sides points per ring, 2 Segments Sides
// triangles. The ring frame is the knot's Frenet frame, which is periodic because the curve never goes
// straight, so the tube closes without a seam.
inline TestMesh MakeTorusKnot(int P, int Q, double TubeRadius, int Segments, int Sides)
{
    TestMesh M;
    const double Pi = 3.14159265358979323846;
    for (int I = 0; I < Segments; ++I) {
        const double T = 2.0 * Pi * I / Segments;
        const double R = 2.0 + std::cos(Q * T), Dr = -Q * std::sin(Q * T), Ddr = -Q * Q * std::cos(Q * T);
        const double C = std::cos(P * T), S = std::sin(P * T);
        const double Point[3] = {R * C, R * S, -std::sin(Q * T)};
        const double D1[3] = {Dr * C - P * R * S, Dr * S + P * R * C, -Q * std::cos(Q * T)};
        const double D2[3] = {Ddr * C - 2.0 * P * Dr * S - P * P * R * C, Ddr * S + 2.0 * P * Dr * C - P * P * R * S,
                              Q * Q * std::sin(Q * T)};
        auto Normalized = [](double V[3]) {
            const double L = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
            V[0] /= L;
            V[1] /= L;
            V[2] /= L;
        };
        double Tangent[3] = {D1[0], D1[1], D1[2]};
        Normalized(Tangent);
        double Binormal[3] = {D1[1] * D2[2] - D1[2] * D2[1], D1[2] * D2[0] - D1[0] * D2[2],
                              D1[0] * D2[1] - D1[1] * D2[0]};
        Normalized(Binormal);
        const double Normal[3] = {Binormal[1] * Tangent[2] - Binormal[2] * Tangent[1],
                                  Binormal[2] * Tangent[0] - Binormal[0] * Tangent[2],
                                  Binormal[0] * Tangent[1] - Binormal[1] * Tangent[0]};
        for (int J = 0; J < Sides; ++J) {
            const double A = 2.0 * Pi * J / Sides;
            const double Cn = TubeRadius * std::cos(A), Sb = TubeRadius * std::sin(A);
            M.AddVertex(Point[0] + Cn * Normal[0] + Sb * Binormal[0], Point[1] + Cn * Normal[1] + Sb * Binormal[1],
                        Point[2] + Cn * Normal[2] + Sb * Binormal[2]);
        }
    }
    AddClosedGrid(M, Segments, Sides);
    return SignedVolume(M) < 0.0 ? InsideOut(M) : M;
}

struct NamedMesh {
    std::string Name;
    TestMesh Mesh;
};

// The benchmark's generated solids (quick: smaller ones), shared with the golden tests that pin them.
inline std::vector<NamedMesh> BenchSolids(bool bQuick)
{
    std::vector<NamedMesh> Out;
    Out.push_back({"L prism", MakeLPrism()});
    Out.push_back({"U prism", MakeUPrism()});
    Out.push_back({"star prism", MakeStarPrism()});
    Out.push_back({"torus", bQuick ? MakeTorus(1.0, 0.35, 24, 12) : MakeTorus(1.0, 0.35, 48, 24)});
    Out.push_back({"bowl", bQuick ? MakeBowl(1.0, 0.85, 6, 16) : MakeBowl(1.0, 0.85, 12, 32)});
    Out.push_back({"jittered sphere", bQuick ? MakeSphere(1.0, 10, 16, 0.2) : MakeSphere(1.0, 20, 32, 0.2)});
    // Long and knotted, so the search has to cut it many times; 20,800 triangles (2,400 quick).
    Out.push_back({"trefoil knot", bQuick ? MakeTorusKnot(2, 3, 0.35, 100, 12) : MakeTorusKnot(2, 3, 0.35, 400, 26)});
    return Out;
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

// ----- Settings shared by the tests and the benchmarks

// Small effort settings: enough to cut concave solids, quick under the sanitizers.
inline hs_cleave_settings QuickSettings(int32_t MaxHulls = 8, double Threshold = 0.05)
{
    return {Threshold, MaxHulls, 400, 8, 24, 2, 1234};
}

// A lighter search for the shared meshes, so a whole table of them stays quick.
inline hs_cleave_settings SharedMeshSettings() { return {0.05, 16, 500, 8, 20, 2, 1234}; }

// The end-to-end tests' settings: a deeper search than QuickSettings, still well under a second.
inline hs_cleave_settings EndToEndSettings() { return {0.05, 64, 1000, 10, 30, 3, 1234}; }
// The end-to-end tests' settings for the shared meshes: the same budget, a lighter search.
inline hs_cleave_settings EndToEndSharedSettings() { return {0.05, 64, 500, 10, 20, 2, 1234}; }

// cleave_bench's settings (quick: lighter, for a fast look).
inline hs_cleave_settings BenchSettings(bool bQuick)
{
    return bQuick ? hs_cleave_settings{0.05, 32, 1000, 12, 60, 3, 1234}
                  : hs_cleave_settings{0.05, 32, 2000, 20, 150, 3, 1234};
}

inline bool SameSettings(const hs_cleave_settings& A, const hs_cleave_settings& B)
{
    return A.threshold == B.threshold && A.max_hulls == B.max_hulls && A.sample_resolution == B.sample_resolution &&
           A.planes_per_axis == B.planes_per_axis && A.search_iterations == B.search_iterations &&
           A.search_depth == B.search_depth && A.seed == B.seed;
}

} // namespace hs_test
