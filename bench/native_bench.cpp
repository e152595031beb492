// Benchmark of the Native backend: for each mesh (built-in solids, then the shared OBJ files or those given),
// scaled so its longest side is 100 cm, the plain decomposition and the walkable-clearance refinement at the
// default (Balanced) settings with MaxHulls 32. One row per mesh and path: the fastest time of the repeats,
// the shapes, the collision QA's largest and mean deviation (cm), and the error or the first warning.
//
//     native_bench [--repeat R] [FILE.obj ...]
#include "BenchOptions.h"
#include "HSTestMeshes.h"
#include "TestMeshes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreMinimal.h"
#include "Decomposition/HSNativeBackend.h"
#include "HSCancellation.h"
#include "HSCollisionQA.h"
#include "HSWalkableSamples.h"

namespace {

using Clock = std::chrono::steady_clock;

// Moves the lowest corner to the origin and scales all axes alike, so proportions survive. A mesh
// of 2 by 1 by 0.5 gets the factor 50 and becomes 100 by 50 by 25. A common size makes the
// deviations in centimetres comparable between rows.
FHSTriangleMesh ToPluginMesh(const hs_test::TestMesh& In)
{
    FHSTriangleMesh Out = hs_core_test::ToTriangleMesh(In);
    FBox Box(Out.Vertices);
    // The lower bound keeps a mesh whose points all coincide from dividing by zero.
    const double Scale = 100.0 / std::max(Box.GetSize().GetMax(), 1e-12);
    for (FVector& Vertex : Out.Vertices)
        Vertex = (Vertex - Box.Min) * Scale;
    return Out;
}

// Prints one row for one mesh and path. Repeat must be at least 1, which the option's range asks
// for; otherwise the starting value of Best would be printed as the time.
void RunRow(const std::string& Name, const FHSTriangleMesh& Mesh, bool bWalkable, int Repeat)
{
    FHSDecompositionSettings Settings;
    Settings.MaxHulls = 32;
    Settings.bProtectWalkableClearance = bWalkable;
    const FHSCancellationToken Token;
    const FHSProgressCallback Progress;
    // Stays empty on the plain path, whose row therefore shows 0 samples and 0 seconds.
    FHSWalkableSamples Samples;
    double SampleSeconds = 0.0;
    if (bWalkable) {
        FString Error;
        const auto Start = Clock::now();
        // The samples are built once, before the repeats, and timed in their own column, so the
        // solve time does not include them. If this fails, a short row replaces the usual one and
        // nothing is generated.
        if (!BuildWalkableSamples(Samples, Mesh, Settings, Token, Error)) {
            std::printf("%-16s %-9s samples failed: %s\n", Name.c_str(), "walkable", *Error);
            return;
        }
        SampleSeconds = std::chrono::duration<double>(Clock::now() - Start).count();
    }
    // The request stores addresses of locals and of the caller's mesh, so these must stay alive
    // until the last Generate call returns.
    FHSBackendRequest Request;
    Request.Mesh = &Mesh;
    Request.Settings = &Settings;
    Request.Token = &Token;
    Request.Progress = &Progress;
    Request.WalkableSamples = bWalkable ? &Samples : nullptr;
    double Best = 1e300;
    FHSCollisionResult Result;
    for (int R = 0; R < Repeat; ++R) {
        // A new backend object serves each repeat. Best keeps the minimum time, while Result is
        // simply that of the last run.
        const auto Start = Clock::now();
        Result = FHSNativeBackend().Generate(Request);
        Best = std::min(Best, std::chrono::duration<double>(Clock::now() - Start).count());
    }
    FHSQASettings QA;
    // With no shapes there is nothing to check, so a default report supplies the deviation
    // columns; read them together with the shape count.
    const FHSQAReport Report = Result.Shapes.Num() > 0 ? RunCollisionQA(Mesh, Result.Shapes, QA) : FHSQAReport();
    // An error takes precedence over warnings, and only the first warning is shown. The row cuts
    // the message to 90 characters.
    const FString Message = !Result.Error.IsEmpty() ? Result.Error : (Result.Warnings.Num() > 0 ? Result.Warnings[0] : FString());
    std::printf("%-16s %-9s %6d %6d %9.3f %8.3f %7d %9.3f %9.3f  %.90s\n", Name.c_str(), bWalkable ? "walkable" : "plain",
                Mesh.Vertices.Num(), Samples.Num(), SampleSeconds, Best, Result.Shapes.Num(), Report.MaxDeviation,
                Report.MeanDeviation, *Message);
}

} // namespace

int main(int Argc, char** Argv)
{
    int Repeat = 1;
    std::vector<std::string> Files;
    hs_bench::Options Cli("native_bench", "[FILE.obj ...]",
                          "Times the Native backend's plain decomposition and walkable-clearance refinement on built-in\n"
                          "solids and the given OBJ files (default: the shared closed meshes).");
    Cli.Int("--repeat", "R", 1, 100, Repeat, "runs per mesh and path, the fastest kept (default 1)");
    if (const int Exit = Cli.Parse(Argc, Argv, &Files); Exit >= 0) {
        return Exit;
    }
    std::vector<std::pair<std::string, hs_test::TestMesh>> Meshes = {
        {"u-prism", hs_test::MakeUPrism()},
        {"torus", hs_test::MakeTorus(1.0, 0.3, 24, 12)},
        {"two-boxes", [] {
             // The second box starts at x = 2 where the first ends at x = 1, which gives a mesh of
             // two separate parts.
             hs_test::TestMesh M = hs_test::MakeBox(0, 0, 0, 1, 1, 1);
             hs_test::Append(M, hs_test::MakeBox(2, 0, 0, 3, 1, 0.5));
             return M;
         }()},
    };
    // The default files apply only when none are named; the built-in solids run in either case.
    if (Files.empty())
        for (const char* Name : {"cube-notch.obj", "cylinder.obj", "torus1.obj", "hose.obj", "teddy.obj", "caterpillar.obj"})
            Files.push_back(hs_test::SharedMeshDir() + "/" + Name);
    for (const std::string& File : Files) {
        hs_test::TestMesh Mesh;
        // A file that cannot be loaded gets no row and does not stop the others.
        if (hs_test::LoadObj(File, Mesh))
            Meshes.push_back({hs_bench::BaseName(File), Mesh});
    }
    std::printf("%-16s %-9s %6s %6s %9s %8s %7s %9s %9s  %s\n", "mesh", "path", "verts", "samples", "sample s", "solve s",
                "shapes", "max dev", "mean dev", "error or first warning");
    for (const auto& [Name, Mesh] : Meshes) {
        const FHSTriangleMesh Plugin = ToPluginMesh(Mesh);
        RunRow(Name, Plugin, false, Repeat);
        RunRow(Name, Plugin, true, Repeat);
    }
    return 0;
}
