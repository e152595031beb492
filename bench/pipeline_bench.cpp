// Benchmark and try-out of the whole generation core (RunCollisionPipeline).
//
// Table mode (the default): every mesh (the OBJ files of the folders given, or of the shared mesh folder)
// through every registered backend and the Draft, Balanced and Precise presets: wall time, shapes by kind,
// the quality check's largest deviation, and the failure text of a request that fails.
//
// One-mesh mode: --mesh FILE.obj [--backend NAME] [--preset NAME] [--out SHAPES.obj] prints that result in
// full (shapes by kind, warnings, notes, error, solve seconds, deviation) and can write the shapes as an OBJ.
//
//     pipeline_bench [--backend NAME] [--preset NAME] [folder-or-obj ...]
//     pipeline_bench --mesh FILE.obj [--backend NAME] [--preset NAME] [--out SHAPES.obj]
#include "BenchOptions.h"
#include "HSTestMeshes.h"
#include "TestMeshes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "CoreMinimal.h"
#include "CompGeom/ConvexHull3.h"
#include "HSBackendRegistry.h"
#include "HSCancellation.h"
#include "HSCollisionQA.h"
#include "HSGenerationPipeline.h"
#include "HSTypes.h"

namespace {

// Filled by the command line. A non-empty Mesh selects the one-mesh mode, which ignores Paths;
// empty Backends or Presets mean the mode's defaults, not an empty selection.
struct FOptions {
    std::string Mesh;
    std::string Out;
    std::vector<std::string> Backends;
    std::vector<std::string> Presets;
    std::vector<std::string> Paths;
    bool bProtectWalkable = false;
};

// The comparison ignores case, so "draft" and "Draft" are the same. Out is written only on
// success; on false the caller must not read it.
bool ParsePreset(const std::string& Name, EHSQualityPreset& Out)
{
    const struct { const char* Name; EHSQualityPreset Preset; } Table[] = {
        {"Draft", EHSQualityPreset::Draft}, {"Balanced", EHSQualityPreset::Balanced},
        {"Precise", EHSQualityPreset::Precise}, {"Turbo", EHSQualityPreset::Turbo}};
    for (const auto& Entry : Table)
        if (strcasecmp(Entry.Name, Name.c_str()) == 0) {
            Out = Entry.Preset;
            return true;
        }
    return false;
}

// The counts start at zero and are filled by CountKinds for both modes.
struct FKindCounts {
    int Convex = 0, Box = 0, Sphere = 0, Capsule = 0, Cylinder = 0;
};

FKindCounts CountKinds(const FHSCollisionResult& Result)
{
    FKindCounts Counts;
    for (const FHSShape& Shape : Result.Shapes) {
        switch (Shape.Type) {
        case EHSHullType::Box: ++Counts.Box; break;
        case EHSHullType::Sphere: ++Counts.Sphere; break;
        case EHSHullType::Capsule: ++Counts.Capsule; break;
        case EHSHullType::Cylinder: ++Counts.Cylinder; break;
        // Every type without a case of its own is counted as convex, so the counts always add up
        // to the number of shapes.
        default: ++Counts.Convex; break;
        }
    }
    return Counts;
}

// Gives NaN, printed as "nan", when there are no shapes or the check reports an error. A zero
// there would look like a perfect fit.
double MeasureDeviation(const FHSTriangleMesh& Mesh, const FHSCollisionResult& Result)
{
    if (Result.Shapes.IsEmpty())
        return std::nan("");
    const FHSQAReport Report = RunCollisionQA(Mesh, Result.Shapes, FHSQASettings());
    return Report.Error.IsEmpty() ? Report.MaxDeviation : std::nan("");
}

// Keeps the measured wall time beside the result, which carries its own solve time; the one-mesh
// mode prints both.
struct FRun {
    FHSCollisionResult Result;
    double Seconds = 0.0;
};

FRun RunOnce(const FHSTriangleMesh& Mesh, const FName& Backend, EHSQualityPreset Preset, bool bProtectWalkable)
{
    // The preset supplies a complete settings object, so it has to come first; the backend and the
    // walkable flag are then set on top and would be lost in the other order.
    FHSDecompositionSettings Settings = MakeSettingsForPreset(Preset);
    Settings.BackendName = Backend;
    Settings.bProtectWalkableClearance = bProtectWalkable;
    // The clock starts after the settings are made and stops before the deviation is measured, so
    // the time covers the pipeline call alone.
    const auto Start = std::chrono::steady_clock::now();
    FRun Run;
    Run.Result = RunCollisionPipeline(Mesh, TArray<int32>(), Settings, FHSCancellationToken(), FHSProgressCallback());
    Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    return Run;
}

// Points standing for a shape in world space: convex corners, box corners, or rings over a sphere or capsule.
TArray<FVector> ShapePoints(const FHSShape& Shape)
{
    TArray<FVector> Local;
    switch (Shape.Type) {
    case EHSHullType::Box:
        // Each bit of Corner picks the sign of one axis, and Dimensions holds full side lengths.
        // Corner 5 has bits 0 and 2 set, which gives +X, -Y and +Z.
        for (int Corner = 0; Corner < 8; ++Corner)
            Local.Add(FVector((Corner & 1 ? 0.5 : -0.5) * Shape.Dimensions.X, (Corner & 2 ? 0.5 : -0.5) * Shape.Dimensions.Y,
                              (Corner & 4 ? 0.5 : -0.5) * Shape.Dimensions.Z));
        break;
    case EHSHullType::Sphere:
    case EHSHullType::Capsule: {
        // A sphere is treated as a capsule of zero length, so one loop serves both. Length is the
        // distance between the cap centres: radius 10 and length 40 put the poles at z = 30 and z
        // = -30.
        const double HalfLength = Shape.Type == EHSHullType::Capsule ? 0.5 * Shape.Length : 0.0;
        const int Rings = 8, Segments = 16;
        // Nine rings of 16 points make 144 points. On the first and last ring the sine is
        // practically zero, so their 16 points fall together at a pole; the hull built from them
        // has to cope with repeats.
        for (int Ring = 0; Ring <= Rings; ++Ring) {
            const double Polar = M_PI * Ring / Rings;
            // The sign of the cosine tells the upper cap from the lower one and moves the ring up
            // or down by half the length.
            const double Lift = std::cos(Polar) >= 0 ? HalfLength : -HalfLength;
            for (int Segment = 0; Segment < Segments; ++Segment) {
                const double Azimuth = 2.0 * M_PI * Segment / Segments;
                Local.Add(FVector(Shape.Radius * std::sin(Polar) * std::cos(Azimuth), Shape.Radius * std::sin(Polar) * std::sin(Azimuth),
                                  Shape.Radius * std::cos(Polar) + Lift));
            }
        }
        break;
    }
    // The remaining kinds, cylinders included, are drawn from their stored vertices.
    default:
        Local = Shape.Vertices;
        break;
    }
    // Up to here the points are in the shape's own frame; the transform places them relative to
    // the mesh.
    TArray<FVector> World;
    for (const FVector& Point : Local)
        World.Add(Shape.Transform.TransformPosition(Point));
    return World;
}

// Writes one OBJ object per shape. The faces come from a hull solved over the shape's points, so
// curved kinds appear as faceted approximations. Returns false if the file cannot be opened or
// closed properly.
bool WriteShapesObj(const std::string& Path, const FHSCollisionResult& Result)
{
    FILE* File = std::fopen(Path.c_str(), "w");
    if (!File)
        return false;
    // OBJ vertex numbers start at 1 and run on through the entire file, while the hull's indices
    // start at 0 for each shape. After a box with 8 points Base is 9, so the next shape's triangle
    // 0, 1, 2 is written as 9, 10, 11.
    int Base = 1;
    for (const FHSShape& Shape : Result.Shapes) {
        const TArray<FVector> Points = ShapePoints(Shape);
        UE::Geometry::FConvexHull3d Hull;
        // The skip comes before anything is written, so Base still matches the vertices in the
        // file.
        if (!Hull.Solve(Points))
            continue;
        std::fprintf(File, "o %s\n", *Shape.Name.ToString());
        for (const FVector& Point : Points)
            std::fprintf(File, "v %.9g %.9g %.9g\n", Point.X, Point.Y, Point.Z);
        for (const UE::Geometry::FIndex3i& Triangle : Hull.GetTriangles())
            std::fprintf(File, "f %d %d %d\n", Base + Triangle.A, Base + Triangle.B, Base + Triangle.C);
        // Advances by all the points written, not just those the hull uses, because interior
        // points and repeats take up vertex numbers too.
        Base += Points.Num();
    }
    // Output is buffered, so a full disk may show only when closing flushes the rest.
    return std::fclose(File) == 0;
}

// Names given by the user are kept in their order and are not checked against the registry here;
// without any, the registry supplies the list.
std::vector<FName> ChosenBackends(const FOptions& Options)
{
    std::vector<FName> Names;
    if (!Options.Backends.empty()) {
        for (const std::string& Name : Options.Backends)
            Names.push_back(FName(Name.c_str()));
        return Names;
    }
    for (const FName& Name : FHSBackendRegistry::Get().GetBackendNames(false))
        Names.push_back(Name);
    return Names;
}

// Turns the names into presets in the order given. An unknown name clears bOk and returns the list
// as far as it got, so callers must test bOk before using it. With bOk true the list is never
// empty, which lets RunOneMesh take its front.
std::vector<EHSQualityPreset> ChosenPresets(const FOptions& Options, bool bOneMesh, bool& bOk)
{
    bOk = true;
    std::vector<EHSQualityPreset> Presets;
    for (const std::string& Name : Options.Presets) {
        EHSQualityPreset Preset;
        if (!ParsePreset(Name, Preset)) {
            std::fprintf(stderr, "pipeline_bench: unknown preset '%s'\n", Name.c_str());
            bOk = false;
            return Presets;
        }
        Presets.push_back(Preset);
    }
    // Reached with an empty list only when no preset was named, since an unknown name has already
    // returned.
    if (Presets.empty()) {
        if (bOneMesh)
            Presets = {EHSQualityPreset::Balanced};
        else
            Presets = {EHSQualityPreset::Draft, EHSQualityPreset::Balanced, EHSQualityPreset::Precise};
    }
    return Presets;
}

// Inverse of ParsePreset for the four presets in its table; the default case stands for Turbo.
const char* PresetName(EHSQualityPreset Preset)
{
    switch (Preset) {
    case EHSQualityPreset::Draft: return "Draft";
    case EHSQualityPreset::Balanced: return "Balanced";
    case EHSQualityPreset::Precise: return "Precise";
    default: return "Turbo";
    }
}

// Returns 1 when the mesh cannot be read or the shapes cannot be written, and 2 for an unknown
// preset. A generation that fails is printed as an error line but still returns 0, so scripts must
// read the output.
int RunOneMesh(const FOptions& Options)
{
    hs_test::TestMesh Loaded;
    if (!hs_test::LoadObj(Options.Mesh, Loaded)) {
        std::fprintf(stderr, "pipeline_bench: cannot read '%s'\n", Options.Mesh.c_str());
        return 1;
    }
    bool bOk = true;
    const std::vector<EHSQualityPreset> Presets = ChosenPresets(Options, true, bOk);
    if (!bOk)
        return 2;
    // Only the first named backend counts in this mode, and likewise the first preset; further
    // ones are ignored.
    const FName Backend = Options.Backends.empty() ? FName(TEXT("PrimitiveFirst")) : FName(Options.Backends.front().c_str());
    const FHSTriangleMesh Mesh = hs_core_test::ToTriangleMesh(Loaded);
    const FRun Run = RunOnce(Mesh, Backend, Presets.front(), Options.bProtectWalkable);
    const FHSCollisionResult& Result = Run.Result;
    const FKindCounts Kinds = CountKinds(Result);
    std::printf("mesh       %s (%d vertices, %d triangles)\n", Options.Mesh.c_str(), Mesh.Vertices.Num(), Mesh.Triangles.Num());
    std::printf("request    backend %s, preset %s%s\n", *Backend.ToString(), PresetName(Presets.front()),
                Options.bProtectWalkable ? ", walkable clearance protected" : "");
    // This is the backend the result names, which can differ from the one requested above, for
    // example when walkable protection is on.
    std::printf("backend    %s\n", *Result.BackendUsed.ToString());
    std::printf("shapes     %d (convex %d, box %d, sphere %d, capsule %d, cylinder %d)\n", Result.Shapes.Num(), Kinds.Convex, Kinds.Box,
                Kinds.Sphere, Kinds.Capsule, Kinds.Cylinder);
    std::printf("error      %s\n", Result.Error.IsEmpty() ? "(none)" : *Result.Error);
    std::printf("cancelled  %s\n", Result.bCancelled ? "yes" : "no");
    for (const FString& Warning : Result.Warnings)
        std::printf("warning    %s\n", *Warning);
    for (const FString& Note : Result.Notes)
        std::printf("note       %s\n", *Note);
    // The first figure is what the result reports; the wall time is measured around the entire
    // pipeline call.
    std::printf("solve      %.3f s (wall %.3f s)\n", Result.SolveSeconds, Run.Seconds);
    std::printf("deviation  %.4f cm\n", MeasureDeviation(Mesh, Result));
    if (!Options.Out.empty()) {
        if (!WriteShapesObj(Options.Out, Result)) {
            std::fprintf(stderr, "pipeline_bench: cannot write '%s'\n", Options.Out.c_str());
            return 1;
        }
        std::printf("written    %s\n", Options.Out.c_str());
    }
    return 0;
}

// Runs each readable mesh with each chosen backend and preset, printing Markdown rows. Failed
// generations and unreadable files become rows and do not end the run; only an empty file list or
// an unknown preset gives a non-zero return.
int RunTable(const FOptions& Options)
{
    std::vector<std::string> Files;
    std::vector<std::string> Paths = Options.Paths;
    // The shared folder is a fallback, used only when no path was given and the folder exists.
    if (Paths.empty() && hs_bench::IsDirectory(hs_test::SharedMeshDir()))
        Paths.push_back(hs_test::SharedMeshDir());
    for (const std::string& Path : Paths) {
        const std::vector<std::string> InFolder = hs_bench::ObjFiles(Path);
        Files.insert(Files.end(), InFolder.begin(), InFolder.end());
    }
    if (Files.empty()) {
        std::fprintf(stderr, "pipeline_bench: no OBJ files (give a folder or file, or place ../shared/meshes)\n");
        return 1;
    }
    bool bOk = true;
    const std::vector<EHSQualityPreset> Presets = ChosenPresets(Options, false, bOk);
    if (!bOk)
        return 2;
    const std::vector<FName> Backends = ChosenBackends(Options);

    if (Options.bProtectWalkable)
        std::printf("Walkable clearance protected in every row.\n\n");
    std::printf("| mesh | tris | backend | preset | wall s | shapes | convex/box/sphere/capsule | deviation cm | outcome |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const std::string& File : Files) {
        hs_test::TestMesh Loaded;
        if (!hs_test::LoadObj(File, Loaded)) {
            std::printf("| %s | - | - | - | - | - | - | - | unreadable |\n", File.c_str());
            continue;
        }
        const FHSTriangleMesh Mesh = hs_core_test::ToTriangleMesh(Loaded);
        // Without a slash find_last_of returns npos, and adding 1 wraps it to 0, so the full name
        // is kept; "a/b/bunny.obj" becomes "bunny.obj".
        const std::string Name = File.substr(File.find_last_of('/') + 1);
        for (const FName& Backend : Backends) {
            for (EHSQualityPreset Preset : Presets) {
                const FRun Run = RunOnce(Mesh, Backend, Preset, Options.bProtectWalkable);
                const FKindCounts Kinds = CountKinds(Run.Result);
                // The error text is cut to 90 characters to keep the row readable.
                const std::string Outcome = Run.Result.Error.IsEmpty() ? "ok" : std::string(*Run.Result.Error).substr(0, 90);
                // The table has no cylinder column, so cylinders are added to the convex count: 3
                // convex shapes and 2 cylinders print as 5. The deviation is computed here, after
                // the run's time was taken.
                std::printf("| %s | %d | %s | %s | %.3f | %d | %d/%d/%d/%d | %.4f | %s |\n", Name.c_str(), Mesh.Triangles.Num(),
                            *Backend.ToString(), PresetName(Preset), Run.Seconds, Run.Result.Shapes.Num(), Kinds.Convex + Kinds.Cylinder,
                            Kinds.Box, Kinds.Sphere, Kinds.Capsule, MeasureDeviation(Mesh, Run.Result), Outcome.c_str());
                // Rows can take long to compute; flushing shows each one at once even when the
                // output goes to a pipe or a file.
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

} // namespace

int main(int Argc, char** Argv)
{
    FOptions Options;
    hs_bench::Options Cli("pipeline_bench", "[FOLDER|FILE.obj ...]",
                          "Runs meshes through the generation core. Without --mesh it prints one row per mesh, backend\n"
                          "and preset (all registered backends and Draft, Balanced, Precise unless named; the shared mesh\n"
                          "folder when no path is given). With --mesh it prints that one result in full.");
    Cli.List("--backend", "NAME", Options.Backends, "a registry name (may be repeated); default: every registered backend");
    Cli.List("--preset", "NAME", Options.Presets,
             "Draft, Balanced, Precise or Turbo (may be repeated); default: the first three (one mesh: Balanced)");
    Cli.Text("--mesh", "FILE", Options.Mesh, "one OBJ file, printed in full");
    Cli.Text("--out", "FILE", Options.Out, "with --mesh: write the shapes as an OBJ file");
    Cli.Flag("--walkable", Options.bProtectWalkable, "protect walkable clearance (which runs Native whatever the backend)");
    // Arguments that belong to no option are collected as paths for the table.
    if (const int Exit = Cli.Parse(Argc, Argv, &Options.Paths); Exit >= 0) {
        return Exit;
    }
    // Checked only after parsing, so --out and --mesh may come in either order. The table mode has
    // no single result to write.
    if (!Options.Out.empty() && Options.Mesh.empty()) {
        std::fprintf(stderr, "pipeline_bench: --out needs --mesh\n");
        return 2;
    }
    return Options.Mesh.empty() ? RunTable(Options) : RunOneMesh(Options);
}
