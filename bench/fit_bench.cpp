// Speed of FitShape per kind and of RunCollisionQA, on the shared meshes (skipped when absent) and on
// 10^5-point clouds, and of the 3D convex hull on 10^5 and 10^6 points. Usage: fit_bench [--quick]
#include "BenchOptions.h"
#include "CompGeom/ConvexHull3.h"
#include "HSCollisionQA.h"
#include "HSShapeFitting.h"
#include "HSTestMeshes.h"
#include "TestMeshes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using hs_core_test::FromTestMesh;

namespace {

// Returns the mean time per call. Work runs at least once, then repeats until 0.2 s have passed or
// 50 runs are done: work of 30 ms runs 7 times, work of 1 ms stops at 50 runs. Since Work may run
// many times, it must give the same result when repeated.
double Seconds(const std::function<void()>& Work)
{
    // Repeat short work so that one line is not dominated by the clock.
    int Runs = 0;
    const auto Start = std::chrono::steady_clock::now();
    double Elapsed = 0.0;
    do {
        Work();
        ++Runs;
        Elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    } while (Elapsed < 0.2 && Runs < 50);
    return Elapsed / Runs;
}

// The generator is seeded by the caller, so the same build gets the same cloud for the same kind,
// count and seed. A kind that matches neither name below falls through to the uniform box.
TArray<FVector> Cloud(const char* Kind, int Count, unsigned Seed)
{
    std::mt19937 Gen(Seed);
    std::normal_distribution<double> N;
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    TArray<FVector> Points;
    for (int I = 0; I < Count; ++I) {
        if (std::strcmp(Kind, "sphere-surface") == 0) {
            // Three independent normal draws have no preferred direction, so normalising them
            // spreads the points evenly over the sphere of radius 50.
            const FVector P(N(Gen), N(Gen), N(Gen));
            Points.Add(P.GetSafeNormal() * 50.0);
        } else if (std::strcmp(Kind, "gaussian") == 0) {
            // The factors are standard deviations, so this cloud has no hard border and a few far
            // points decide its extent.
            Points.Add(FVector(N(Gen) * 40, N(Gen) * 20, N(Gen) * 10));
        } else {
            // U spans -1 to 1, so the factors are half sizes: the box measures 160 by 60 by 24.
            Points.Add(FVector(U(Gen) * 80, U(Gen) * 30, U(Gen) * 12));
        }
    }
    return Points;
}

// Mesh may be null, as it is for the clouds, which have no triangles to check a shape against;
// then only the fits are timed.
void BenchFits(const std::string& Name, const TArray<FVector>& Points, const FHSTriangleMesh* Mesh)
{
    struct FKind {
        const char* Name;
        EHSHullType Type;
    };
    const FKind Kinds[] = {{"box", EHSHullType::Box}, {"sphere", EHSHullType::Sphere}, {"capsule", EHSHullType::Capsule},
                           {"cylinder", EHSHullType::Cylinder}, {"convex64", EHSHullType::Convex}};
    TArray<FHSShape> Shapes;
    for (const FKind& Kind : Kinds) {
        FHSShape Shape;
        FString Error;
        bool bOk = false;
        // The lambda writes to the locals by reference, so bOk, Shape and Error hold the outcome
        // of the last repeat.
        const double T = Seconds([&] { bOk = FitShape(Points, Kind.Type, FHSFitSettings(), Shape, Error); });
        std::printf("%-22s %8d pts  FitShape %-9s %10.3f ms  %s\n", Name.c_str(), Points.Num(), Kind.Name, T * 1e3,
                    bOk ? "ok" : *Error);
        if (bOk)
            Shapes.Add(Shape);
    }
    if (Mesh && Shapes.Num() > 0) {
        FHSQASettings Settings;
        Settings.SamplesPerShape = 256;
        for (int S = 0; S < Shapes.Num(); ++S) {
            // Shapes are checked one at a time, so the deviation printed is that of a single
            // primitive standing for the entire mesh.
            const TArray<FHSShape> One = {Shapes[S]};
            FHSQAReport Report;
            const double T = Seconds([&] { Report = RunCollisionQA(*Mesh, One, Settings); });
            std::printf("%-22s %8d vts  RunCollisionQA %-9s %6.3f ms  max deviation %.4g %s\n", Name.c_str(),
                        Mesh->Vertices.Num(), Kinds[S].Name, T * 1e3, Report.MaxDeviation, *Report.Error);
        }
    }
}

void BenchHull(const char* Kind, int Count)
{
    const TArray<FVector> Points = Cloud(Kind, Count, 7u);
    UE::Geometry::FConvexHull3d Hull;
    bool bOk = false;
    const double T = Seconds([&] { bOk = Hull.Solve(Points); });
    std::printf("hull %-17s %8d pts  %10.3f ms  %d triangles %s\n", Kind, Count, T * 1e3, Hull.GetTriangles().Num(),
                bOk ? "" : "FAILED");
    // The same Hull object is solved again, so the triangle count printed next belongs to the
    // limited hull and the unlimited one must be printed before this.
    const double TL = Seconds([&] { bOk = Hull.Solve(Points, 64); });
    std::printf("hull %-17s %8d pts  %10.3f ms  limit 64: %d triangles\n", Kind, Count, TL * 1e3, Hull.GetTriangles().Num());
}
}

int main(int Argc, char** Argv)
{
    bool bQuick = false;
    hs_bench::Options Cli("fit_bench", "", "Times the primitive fits and the point-cloud hull on the shared meshes and on clouds.");
    Cli.Flag("--quick", bQuick, "the first mesh found and fewer clouds");
    // A result of zero or more is an exit code to return at once; a negative one means carry on.
    if (const int Exit = Cli.Parse(Argc, Argv); Exit >= 0) {
        return Exit;
    }
    for (const char* Name : {"bunny.obj", "teapot.obj", "teddy.obj", "caterpillar.obj", "nefertiti.obj"}) {
        hs_test::TestMesh Source;
        if (!hs_test::LoadSharedMesh(Name, Source)) {
            std::printf("%-22s skipped (not found)\n", Name);
            continue;
        }
        const FHSTriangleMesh Mesh = FromTestMesh(Source);
        BenchFits(Name, Mesh.Vertices, &Mesh);
        // Missing meshes continue before reaching this point, so a quick run stops after the first
        // mesh that really loads, not after the first name.
        if (bQuick)
            break;
    }
    for (const char* Kind : {"box-volume", "gaussian", "sphere-surface"})
        BenchFits(std::string("cloud ") + Kind, Cloud(Kind, 100000, 3u), nullptr);
    // The quick option drops the million-point hulls but keeps the smaller ones.
    for (const char* Kind : {"box-volume", "gaussian", "sphere-surface"}) {
        BenchHull(Kind, 100000);
        if (!bQuick)
            BenchHull(Kind, 1000000);
    }
    return 0;
}
