// Shared value types of the decomposition: points, triangles, working meshes, parameters, planes.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace hs_cleave {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    double& operator[](int Axis) { return Axis == 0 ? x : (Axis == 1 ? y : z); }
    double operator[](int Axis) const { return Axis == 0 ? x : (Axis == 1 ? y : z); }
};

inline Vec3 operator+(const Vec3& A, const Vec3& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
inline Vec3 operator-(const Vec3& A, const Vec3& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
inline Vec3 operator*(const Vec3& A, double S) { return {A.x * S, A.y * S, A.z * S}; }
inline Vec3 operator*(double S, const Vec3& A) { return {A.x * S, A.y * S, A.z * S}; }
inline Vec3 operator/(const Vec3& A, double S) { return {A.x / S, A.y / S, A.z / S}; }
inline bool operator==(const Vec3& A, const Vec3& B) { return A.x == B.x && A.y == B.y && A.z == B.z; }
inline double Dot(const Vec3& A, const Vec3& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
inline Vec3 Cross(const Vec3& A, const Vec3& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
inline double Length(const Vec3& A) { return std::sqrt(Dot(A, A)); }

// Three vertex indices, counter-clockwise seen from outside.
struct Triangle {
    int32_t v[3] = {0, 0, 0};

    int32_t& operator[](int I) { return v[I]; }
    int32_t operator[](int I) const { return v[I]; }
};
inline bool operator==(const Triangle& A, const Triangle& B)
{
    return A.v[0] == B.v[0] && A.v[1] == B.v[1] && A.v[2] == B.v[2];
}

// Axis-aligned box in the order min x, max x, min y, max y, min z, max z.
struct Box6 {
    double v[6] = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};

    double& operator[](int I) { return v[I]; }
    double operator[](int I) const { return v[I]; }
    double Min(int Axis) const { return v[2 * Axis]; }
    double Max(int Axis) const { return v[2 * Axis + 1]; }
};

// The working mesh of the decomposition: parts, halves, hulls and pieces are all of this type.
// Its box is whatever the producing operation last set (empty box when built from no points).
struct WorkMesh {
    Box6 Box;
    std::vector<Vec3> Points;
    std::vector<Triangle> Triangles;
};

// A component handed in, or a piece handed out: points and triangles in the component's frame.
struct MeshPiece {
    std::vector<Vec3> Points;
    std::vector<Triangle> Triangles;
};

// Parameters of one component's decomposition.
struct SolverParams {
    double Threshold = 0.05;
    int32_t MaxHulls = -1;
    int32_t SampleResolution = 2000;
    int32_t PlanesPerAxis = 20;
    int32_t SearchIterations = 150;
    int32_t SearchDepth = 3;
    int32_t Seed = 1234;
    double VolumeWeight = 0.3;
    std::string ApproximationMode = "ch";
};

// A plane a x + b y + c z + d = 0; its positive side is where the value is positive.
struct CutPlane {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    uint8_t flag = 0;
};

} // namespace hs_cleave
