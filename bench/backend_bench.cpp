// Benchmark of the Cleave backend against the library called directly.
//
// For each mesh (built-in generated solids, then the OBJ files of the folders or files given, or of the
// shared mesh folder when none is given) it runs, with the default (Balanced) settings:
//   - the library directly: hs_cleave_run (1 thread), and hs_cleave_run_parallel on a plain std::thread
//     pool of N - 1 threads with the calling thread taking items too (N threads);
//   - the registry's Cleave backend at hs.Cleave.MaxThreads 1 and N (helpers lent as engine tasks).
// Each is repeated and the fastest time kept. One row per mesh: the times, the backend's overhead over
// the direct call at each thread count, the thread scaling of both, the threads the backend's solve
// actually used, and whether every run gave the same pieces (by the output hash).
//
//     backend_bench [--threads N] [--repeat R] [--quick] [folder-or-obj ...]
#include "BenchOptions.h"
#include "HSTestMeshes.h"
#include "TestMeshes.h"
#include "TestThreadPool.h"

#include "hs_cleave.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreMinimal.h"
#include "Decomposition/HSCleaveBackend.h"
#include "HAL/IConsoleManager.h"
#include "HSBackendRegistry.h"
#include "HSCancellation.h"
#include "Tasks/Task.h"

namespace {

using Clock = std::chrono::steady_clock;

struct BenchOptions {
    int Threads = 8;
    int Repeat = 3;
    bool bQuick = false;
    std::vector<std::string> Paths;
};

// -1: run; otherwise the exit code.
int ParseOptions(int Argc, char** Argv, BenchOptions& Options)
{
    hs_bench::Options Cli("backend_bench", "[FOLDER|FILE.obj ...]",
                          "Runs built-in solids and OBJ meshes through the Cleave backend (hs.Cleave.MaxThreads 1 and N)\n"
                          "and through the library directly (serial, and a std::thread pool of N threads), and prints\n"
                          "the backend's overhead and the thread scaling. Without paths it reads the shared mesh folder\n"
                          "when present.");
    Cli.Int("--threads", "N", 2, 64, Options.Threads, "threads of the parallel runs (default 8)");
    Cli.Int("--repeat", "R", 1, 50, Options.Repeat, "runs of each kind per mesh, the fastest kept (default 3)");
    Cli.Flag("--quick", Options.bQuick, "smaller solids, Draft-like settings, one run each (whatever --repeat says)");
    const int Exit = Cli.Parse(Argc, Argv, &Options.Paths);
    if (Options.bQuick) {
        Options.Repeat = 1;
    }
    return Exit;
}

// ----- Meshes

struct BenchMesh {
    std::string Name;
    hs_test::TestMesh Mesh;
    bool bLoaded = true;
};

std::vector<BenchMesh> BuiltInMeshes(bool bQuick)
{
    std::vector<BenchMesh> Out;
    Out.push_back({"L prism", hs_test::MakeLPrism()});
    Out.push_back({"U prism", hs_test::MakeUPrism()});
    Out.push_back({"star prism", hs_test::MakeStarPrism()});
    Out.push_back({"torus", bQuick ? hs_test::MakeTorus(1.0, 0.35, 24, 12) : hs_test::MakeTorus(1.0, 0.35, 48, 24)});
    Out.push_back({"jittered sphere", bQuick ? hs_test::MakeSphere(1.0, 10, 16, 0.2) : hs_test::MakeSphere(1.0, 20, 32, 0.2)});
    return Out;
}

void AddPath(const std::string& Path, std::vector<BenchMesh>& Out)
{
    for (const std::string& File : hs_bench::ObjFiles(Path)) {
        BenchMesh M;
        M.Name = hs_bench::BaseName(File);
        M.bLoaded = hs_test::LoadObj(File, M.Mesh);
        Out.push_back(std::move(M));
    }
}

// ----- Runs

struct RunResult {
    double Seconds = 1e300;
    bool bOk = false;
    std::string Error;
    uint64 Hash = 0;
    int Pieces = 0;
    int ThreadsUsed = 0;
};

// The library's records exactly as the backend fills them from these settings.
hs_cleave_settings LibrarySettings(const FHSDecompositionSettings& S)
{
    hs_cleave_settings Out{};
    Out.threshold = S.Threshold;
    Out.max_hulls = S.MaxHulls;
    Out.sample_resolution = S.SampleResolution;
    Out.planes_per_axis = 20;
    Out.search_iterations = S.SearchIterations;
    Out.search_depth = S.SearchDepth;
    Out.seed = S.Seed;
    return Out;
}

void Keep(RunResult& Best, const RunResult& Run)
{
    const double Fastest = std::min(Best.Seconds, Run.Seconds);
    Best = Run;
    Best.Seconds = Fastest;
}

// The library directly; Pool null: hs_cleave_run.
RunResult RunDirect(const hs_test::TestMesh& Mesh, const hs_cleave_settings& Settings, hs_test::TestThreadPool* Pool,
                    int Threads)
{
    const hs_cleave_mesh View = Mesh.View();
    hs_cleave_result Result;
    std::memset(&Result, 0, sizeof(Result));
    hs_cleave_parallel_options Options{};
    if (Pool != nullptr) {
        Options = Pool->Options(Threads);
    }
    const Clock::time_point Start = Clock::now();
    const hs_cleave_status Status = Pool != nullptr ? hs_cleave_run_parallel(&View, &Settings, nullptr, &Options, &Result)
                                                    : hs_cleave_run(&View, &Settings, nullptr, &Result);
    RunResult Out;
    Out.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    Out.bOk = Status == HS_CLEAVE_OK;
    if (Out.bOk) {
        // The same fingerprint the backend computes, over the same vertex bytes.
        TArray<FHSShape> Shapes;
        for (uint64_t P = 0; P < Result.piece_count; ++P) {
            FHSShape& Shape = Shapes.Emplace_GetRef();
            for (uint64_t V = 0; V < Result.pieces[P].vertex_count; ++V) {
                const double* Point = Result.pieces[P].vertices + 3 * V;
                Shape.Vertices.Add(FVector(Point[0], Point[1], Point[2]));
            }
        }
        Out.Hash = ComputeSolverOutputHash(Shapes);
        Out.Pieces = Shapes.Num();
    } else {
        Out.Error = std::string(Result.error, strnlen(Result.error, HS_CLEAVE_ERROR_SIZE));
    }
    Out.ThreadsUsed = Pool != nullptr ? Threads : 1;
    hs_cleave_free_result(&Result);
    return Out;
}

RunResult RunBackend(const IHSDecompositionBackend& Backend, const FHSTriangleMesh& Mesh,
                     const FHSDecompositionSettings& Settings, int MaxThreads)
{
    IConsoleManager::Get().FindConsoleVariable(TEXT("hs.Cleave.MaxThreads"))->Set(MaxThreads);
    const FHSCancellationToken Token;
    const FHSProgressCallback Progress;
    FHSBackendRequest Request;
    Request.Mesh = &Mesh;
    Request.Settings = &Settings;
    Request.Token = &Token;
    Request.Progress = &Progress;
    const Clock::time_point Start = Clock::now();
    const FHSCollisionResult Result = Backend.Generate(Request);
    RunResult Out;
    Out.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    Out.bOk = Result.Error.IsEmpty() && !Result.bCancelled;
    Out.Error = *Result.Error;
    Out.Hash = Result.SolverOutputHash;
    Out.Pieces = Result.Shapes.Num();
    Out.ThreadsUsed = Result.SolverThreadsUsed;
    return Out;
}

std::string Percent(double Backend, double Direct)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%+.1f%%", 100.0 * (Backend / Direct - 1.0));
    return Text;
}

} // namespace

int main(int Argc, char** Argv)
{
    BenchOptions Options;
    if (const int Exit = ParseOptions(Argc, Argv, Options); Exit >= 0) {
        return Exit;
    }

    std::vector<BenchMesh> Meshes = BuiltInMeshes(Options.bQuick);
    if (Options.Paths.empty()) {
        if (hs_bench::IsDirectory(hs_test::SharedMeshDir())) {
            AddPath(hs_test::SharedMeshDir(), Meshes);
        }
    } else {
        for (const std::string& Path : Options.Paths) {
            AddPath(Path, Meshes);
        }
    }

    FHSDecompositionSettings Settings; // Balanced
    if (Options.bQuick) {
        Settings.Threshold = 0.1;
        Settings.SampleResolution = 500;
        Settings.SearchIterations = 20;
    }
    const hs_cleave_settings Direct = LibrarySettings(Settings);

    // Enough workers that every helper of a solve can run at once.
    UE::Tasks::StartWorkers(std::max(Options.Threads, 2), std::max(Options.Threads / 2, 1));
    TSharedPtr<IHSDecompositionBackend> Backend = FHSBackendRegistry::Get().FindBackend(FName(TEXT("Cleave")));
    if (!Backend.IsValid()) {
        std::fprintf(stderr, "backend_bench: the Cleave backend is not registered\n");
        return 1;
    }
    // N threads in all: the calling thread plus N - 1 pool threads, as the backend's solve uses its own
    // thread plus N - 1 helper tasks.
    hs_test::TestThreadPool Pool({.Threads = Options.Threads - 1, .bCallerHelps = true});
    const int N = Options.Threads;

    std::printf("Settings: threshold %.3g, max_hulls %d, sample_resolution %d, planes_per_axis %d, search_iterations %d, "
                "search_depth %d, seed %d; best of %d; workers %d foreground + %d background\n\n",
                Direct.threshold, Direct.max_hulls, Direct.sample_resolution, Direct.planes_per_axis,
                Direct.search_iterations, Direct.search_depth, Direct.seed, Options.Repeat,
                UE::Tasks::GetNumForegroundWorkers(), UE::Tasks::GetNumBackgroundWorkers());
    std::printf("%-17s %6s %6s | %9s %9s %8s | %9s %9s %8s | %7s %7s %5s | %s\n", "mesh", "tris", "pieces", "direct 1",
                "backend 1", "overhead", "direct N", "backend N", "overhead", "scale d", "scale b", "used", "same");
    std::printf("%-17s %6s %6s | %9s %9s %8s | %9s %9s %8s | %7s %7s %5s |\n", "", "", "", "s", "s", "", "s", "s", "", "", "",
                "");

    double SumDirect1 = 0, SumBackend1 = 0, SumDirectN = 0, SumBackendN = 0;
    const Clock::time_point BenchStart = Clock::now();
    for (const BenchMesh& M : Meshes) {
        if (!M.bLoaded) {
            std::printf("%-17s could not read the OBJ file\n", M.Name.c_str());
            continue;
        }
        const FHSTriangleMesh PluginMesh = hs_core_test::ToTriangleMesh(M.Mesh);
        RunResult D1, B1, DN, BN;
        // Interleaved, so that a slow moment of the machine does not fall on one kind only.
        for (int R = 0; R < Options.Repeat; ++R) {
            Keep(D1, RunDirect(M.Mesh, Direct, nullptr, 1));
            Keep(B1, RunBackend(*Backend, PluginMesh, Settings, 1));
            Keep(DN, RunDirect(M.Mesh, Direct, &Pool, N));
            Keep(BN, RunBackend(*Backend, PluginMesh, Settings, N));
        }
        if (!D1.bOk) {
            std::printf("%-17s %6llu %6s | failed: %s (backend: %s)\n", M.Name.c_str(),
                        static_cast<unsigned long long>(M.Mesh.TriangleCount()), "-", D1.Error.c_str(),
                        B1.Error == D1.Error && BN.Error == D1.Error ? "same text" : B1.Error.c_str());
            continue;
        }
        const bool bSame = B1.bOk && DN.bOk && BN.bOk && B1.Hash == D1.Hash && DN.Hash == D1.Hash && BN.Hash == D1.Hash;
        SumDirect1 += D1.Seconds;
        SumBackend1 += B1.Seconds;
        SumDirectN += DN.Seconds;
        SumBackendN += BN.Seconds;
        std::printf("%-17s %6llu %6d | %9.3f %9.3f %8s | %9.3f %9.3f %8s | %6.2fx %6.2fx %5d | %s\n", M.Name.c_str(),
                    static_cast<unsigned long long>(M.Mesh.TriangleCount()), D1.Pieces, D1.Seconds, B1.Seconds,
                    Percent(B1.Seconds, D1.Seconds).c_str(), DN.Seconds, BN.Seconds,
                    Percent(BN.Seconds, DN.Seconds).c_str(), D1.Seconds / DN.Seconds, B1.Seconds / BN.Seconds,
                    BN.ThreadsUsed, bSame ? "yes" : "NO");
    }
    if (SumDirect1 > 0) {
        std::printf("%-17s %6s %6s | %9.3f %9.3f %8s | %9.3f %9.3f %8s | %6.2fx %6.2fx\n", "all (sum)", "", "", SumDirect1,
                    SumBackend1, Percent(SumBackend1, SumDirect1).c_str(), SumDirectN, SumBackendN,
                    Percent(SumBackendN, SumDirectN).c_str(), SumDirect1 / SumDirectN, SumBackend1 / SumBackendN);
    }
    std::printf("\nN = %d. overhead: backend time over the direct call at the same thread count. scale: 1-thread time over\n"
                "N-thread time (d: direct, b: backend). used: most threads that ran work items in one region of the\n"
                "backend's N-thread solve. same: all four runs gave the same output hash.\n",
                N);
    std::printf("Total %.1f s\n", std::chrono::duration<double>(Clock::now() - BenchStart).count());
    UE::Tasks::StopWorkers();
    return 0;
}
