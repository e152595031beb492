// Benchmark of the decomposition library through its plain-function interface.
//
// Decomposes a built-in set of generated solids and every OBJ file of the folders (or files) given on the
// command line (without any: the shared meshes and the shared slow cases beside the checkout), once
// serially and once on a pool of N threads behind the parallel_for callback, and prints one row per
// mesh: triangles, pieces, wall times and speed-up, CPU use, peak memory, hull volume against mesh volume,
// whether the pieces are byte-identical across the thread counts, the golden hash of the serial run's
// pieces and whether it matches the recorded one, and the status or error text. An OBJ file whose first
// line names library settings ("... library settings: threshold 0.11 max_hulls 1 ...", as the shared
// slow cases do) runs with those settings.
// Then it measures how long a run takes to return once the cancel callback starts answering "stop".
//
//     cleave_bench [--threads N] [--quick] [--no-builtin] [--only TEXT] [--no-cancel] [folder-or-obj ...]
//
// (cleave_bench --only knot --no-cancel times the trefoil knot alone.)
#include "BenchOptions.h"
#include "GoldenHashes.h"
#include "RunHelpers.h"
#include "TestMeshes.h"
#include "TestThreadPool.h"

#include "hs_cleave.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct BenchOptions {
    int Threads = 0; // 0: hardware threads, capped at 8
    bool bQuick = false;
    bool bNoBuiltIn = false;
    bool bNoCancel = false;
    std::string Only; // non-empty: only the built-in solids whose name contains it
    std::vector<std::string> Paths;
};

// -1: run; otherwise the exit code.
int ParseOptions(int Argc, char** Argv, BenchOptions& Options)
{
    hs_bench::Options Cli("cleave_bench", "[FOLDER|FILE.obj ...]",
                          "Decomposes built-in generated solids and every .obj file of the given folders (or the given\n"
                          "files; without any, the shared meshes and slow cases beside the checkout) with\n"
                          "hs_cleave_run_parallel, serially and on N threads, and prints one row per mesh. Then\n"
                          "measures the cancellation latency of a long decomposition.");
    Cli.Int("--threads", "N", 1, HS_CLEAVE_MAX_CONCURRENCY, Options.Threads,
            "threads of the parallel runs (default: hardware threads, at most 8)");
    Cli.Flag("--quick", Options.bQuick, "smaller solids, lighter settings, fewer cancellation runs");
    Cli.Flag("--no-builtin", Options.bNoBuiltIn, "leave out the built-in solids (to time one mesh alone)");
    Cli.Text("--only", "TEXT", Options.Only,
             "of the built-in solids only those whose name contains TEXT (and no shared meshes unless named)");
    Cli.Flag("--no-cancel", Options.bNoCancel, "leave out the cancellation latency runs");
    return Cli.Parse(Argc, Argv, &Options.Paths);
}

// ----- Meshes

struct BenchMesh {
    std::string Name;
    hs_test::TestMesh Mesh;
    std::string LoadError; // non-empty when the file could not be read
    bool bOwnSettings = false; // a case file that names its settings on its first line
    hs_cleave_settings Settings{};
    // Where the golden table knows this mesh from; unknown meshes (any other file) have no golden hash.
    bool bKnown = false;
    hs_test::GoldenSource Source = hs_test::GoldenSource::SharedMesh;
};

std::vector<BenchMesh> BuiltInMeshes(bool bQuick)
{
    std::vector<BenchMesh> Out;
    for (hs_test::NamedMesh& Solid : hs_test::BenchSolids(bQuick)) {
        BenchMesh M;
        M.Name = Solid.Name;
        M.Mesh = std::move(Solid.Mesh);
        M.bKnown = true;
        M.Source = bQuick ? hs_test::GoldenSource::BenchQuickSolid : hs_test::GoldenSource::BenchSolid;
        Out.push_back(std::move(M));
    }
    return Out;
}

// The folder a path lies in, resolved, so a shared mesh is known however it was named.
std::string RealFolder(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    const std::string Folder = Slash == std::string::npos ? "." : Path.substr(0, Slash);
    char* Real = realpath(Folder.c_str(), nullptr);
    if (Real == nullptr) {
        return Folder;
    }
    std::string Out = Real;
    std::free(Real);
    return Out;
}

void AddPath(const std::string& Path, std::vector<BenchMesh>& Out)
{
    const std::string SharedMeshes = RealFolder(hs_test::SharedMeshDir() + "/x");
    const std::string SlowCases = RealFolder(hs_test::SharedCaseDir() + "/cleave-slow/x");
    for (const std::string& File : hs_bench::ObjFiles(Path)) {
        BenchMesh M;
        M.Name = hs_bench::BaseName(File);
        if (!hs_test::LoadObj(File, M.Mesh)) {
            M.LoadError = "could not read the OBJ file";
        }
        M.bOwnSettings = hs_test::ReadCaseSettings(File, M.Settings);
        const std::string Folder = RealFolder(File);
        M.bKnown = Folder == SharedMeshes || Folder == SlowCases;
        M.Source = Folder == SlowCases ? hs_test::GoldenSource::SlowCase : hs_test::GoldenSource::SharedMesh;
        Out.push_back(std::move(M));
    }
}

// ----- Memory: the rise of the resident set's high-water mark during one run.

long ReadStatusKiB(const char* Key)
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    const size_t KeyLength = std::strlen(Key);
    while (std::getline(Status, Line)) {
        if (Line.compare(0, KeyLength, Key) == 0) {
            return std::strtol(Line.c_str() + KeyLength, nullptr, 10);
        }
    }
    return -1;
}

// Resets the kernel's high-water mark (VmHWM) to the current resident set; false where that is refused.
bool ResetPeakResident()
{
    FILE* File = std::fopen("/proc/self/clear_refs", "w");
    if (File == nullptr) {
        return false;
    }
    const bool bOk = std::fputs("5", File) >= 0;
    return std::fclose(File) == 0 && bOk;
}

struct MemoryProbe {
    bool bPerRun = false;
    long StartKiB = 0;

    void Start()
    {
        malloc_trim(0); // hand freed memory back, so earlier runs do not hide this one's growth
        bPerRun = ResetPeakResident();
        StartKiB = bPerRun ? ReadStatusKiB("VmRSS:") : MaxRssKiB();
    }
    // Peak rise in MiB during the run.
    double PeakMiB() const
    {
        const long Peak = bPerRun ? ReadStatusKiB("VmHWM:") : MaxRssKiB();
        return Peak > StartKiB ? (Peak - StartKiB) / 1024.0 : 0.0;
    }
    static long MaxRssKiB()
    {
        rusage Usage{};
        getrusage(RUSAGE_SELF, &Usage);
        return Usage.ru_maxrss;
    }
};

// ----- Runs

struct TimedRun {
    hs_cleave_status Status = HS_CLEAVE_FAILED;
    std::string Error;
    double Seconds = 0.0;
    double CpuSeconds = 0.0; // user + system time of the whole process during the run
    double PeakMiB = 0.0;
    std::vector<std::string> Messages;
    hs_cleave_result Result{};
};

// User plus system CPU seconds of the whole process so far (every thread, the pool's too).
double ProcessCpuSeconds()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
           static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
}

// The pool behind the parallel_for callback: Threads - 1 pool threads plus the calling thread.
struct Parallelism {
    int Threads = 1;
    hs_test::TestThreadPool* Pool = nullptr;

    hs_cleave_parallel_options Options() const { return Pool->Options(Threads); }
};

// OnStart, when given, is called just before the run starts (after the memory probe's own work).
template <class StartFn>
void Decompose(const hs_test::TestMesh& Mesh, const hs_cleave_settings& Settings, const Parallelism& Parallel,
               TimedRun& Out, std::atomic<bool>* bStop, StartFn&& OnStart)
{
    hs_test::CallbackRecorder Record;
    if (bStop != nullptr) {
        Record.Cancel = [bStop](int) { return bStop->load(std::memory_order_relaxed); };
    }
    hs_cleave_callbacks Callbacks = Record.Callbacks;
    Callbacks.progress = nullptr; // the bench times the work, not the recording of progress
    const hs_cleave_mesh View = Mesh.View();
    hs_cleave_parallel_options Options{};
    const bool bParallel = Parallel.Threads > 1 && Parallel.Pool != nullptr;
    if (bParallel) {
        Options = Parallel.Options();
    }
    std::memset(&Out.Result, 0, sizeof(Out.Result));
    MemoryProbe Memory;
    Memory.Start();
    OnStart();
    const double CpuStart = ProcessCpuSeconds();
    const Clock::time_point Start = Clock::now();
    Out.Status = hs_cleave_run_parallel(&View, &Settings, &Callbacks, bParallel ? &Options : nullptr, &Out.Result);
    Out.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    Out.CpuSeconds = ProcessCpuSeconds() - CpuStart;
    Out.Messages = Record.Messages;
    Out.PeakMiB = Memory.PeakMiB();
    Out.Error = Out.Result.error;
}

void Decompose(const hs_test::TestMesh& Mesh, const hs_cleave_settings& Settings, const Parallelism& Parallel,
               TimedRun& Out)
{
    Decompose(Mesh, Settings, Parallel, Out, nullptr, [] {});
}

double PieceVolume(const hs_cleave_piece& Piece)
{
    double Sum = 0.0;
    for (uint64_t T = 0; T < Piece.triangle_count; ++T) {
        const double* A = &Piece.vertices[3 * Piece.indices[3 * T]];
        const double* B = &Piece.vertices[3 * Piece.indices[3 * T + 1]];
        const double* C = &Piece.vertices[3 * Piece.indices[3 * T + 2]];
        Sum += A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
               A[2] * (B[0] * C[1] - B[1] * C[0]);
    }
    return Sum / 6.0;
}

bool SameResults(const TimedRun& L, const TimedRun& R)
{
    if (L.Status != R.Status || L.Error != R.Error || L.Result.piece_count != R.Result.piece_count) {
        return false;
    }
    for (uint64_t I = 0; I < L.Result.piece_count; ++I) {
        const hs_cleave_piece& A = L.Result.pieces[I];
        const hs_cleave_piece& B = R.Result.pieces[I];
        if (A.vertex_count != B.vertex_count || A.triangle_count != B.triangle_count ||
            std::memcmp(A.vertices, B.vertices, A.vertex_count * 3 * sizeof(double)) != 0 ||
            std::memcmp(A.indices, B.indices, A.triangle_count * 3 * sizeof(int32_t)) != 0) {
            return false;
        }
    }
    return true;
}

std::string StatusText(const TimedRun& Run)
{
    switch (Run.Status) {
    case HS_CLEAVE_OK:
        return "ok";
    case HS_CLEAVE_CANCELLED:
        return "cancelled";
    default:
        return "failed: " + Run.Error;
    }
}

void PrintSettings(const char* Label, const hs_cleave_settings& S)
{
    std::printf("%s: threshold %.3g, max_hulls %d, sample_resolution %d, planes_per_axis %d, "
                "search_iterations %d, search_depth %d, seed %d\n",
                Label, S.threshold, S.max_hulls, S.sample_resolution, S.planes_per_axis, S.search_iterations,
                S.search_depth, S.seed);
}

struct Note {
    std::string Mesh;
    std::string Text;
};

// CPU seconds per wall second of a run: about 1 for a serial run, up to N for a run that keeps N
// threads busy.
std::string CpuUse(const TimedRun& Run)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.2f", Run.Seconds > 0.0 ? Run.CpuSeconds / Run.Seconds : 0.0);
    return Text;
}

void BenchmarkMeshes(const std::vector<BenchMesh>& Meshes, const hs_cleave_settings& Settings,
                     const Parallelism& Parallel)
{
    const char* Header = "\n%-22s %8s %6s %9s %9s %7s %11s %15s %9s %5s %16s %6s  %s\n";
    const char* Row = "%-22s %8s %6s %9s %9s %7s %11s %15s %9s %5s %16s %6s  %s\n";
    std::printf(Header, "mesh", "tris", "pieces", "t1 s", "tN s", "speedup", "cpu 1/N", "peak MiB 1/N", "hull/vol",
                "same", "golden hash", "golden", "status");
    std::vector<Note> Notes;
    std::vector<std::string> Moved;
    int Checked = 0;
    for (const BenchMesh& M : Meshes) {
        if (!M.LoadError.empty()) {
            std::printf(Row, M.Name.c_str(), "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", M.LoadError.c_str());
            std::fflush(stdout);
            continue;
        }
        const hs_cleave_settings& Used = M.bOwnSettings ? M.Settings : Settings;
        if (M.bOwnSettings) {
            PrintSettings(("  " + M.Name + " runs with its own settings").c_str(), Used);
        }
        TimedRun Serial;
        Decompose(M.Mesh, Used, Parallelism{1, nullptr}, Serial);
        TimedRun Threaded;
        Decompose(M.Mesh, Used, Parallel, Threaded);

        char Pieces[32] = "-";
        char Ratio[32] = "-";
        if (Serial.Status == HS_CLEAVE_OK) {
            std::snprintf(Pieces, sizeof(Pieces), "%llu", static_cast<unsigned long long>(Serial.Result.piece_count));
            double HullVolume = 0.0;
            for (uint64_t I = 0; I < Serial.Result.piece_count; ++I) {
                HullVolume += PieceVolume(Serial.Result.pieces[I]);
            }
            const double MeshVolume = hs_test::SignedVolume(M.Mesh);
            if (MeshVolume != 0.0) {
                std::snprintf(Ratio, sizeof(Ratio), "%.4f", HullVolume / MeshVolume);
            }
        }
        char Triangles[32];
        std::snprintf(Triangles, sizeof(Triangles), "%llu", static_cast<unsigned long long>(M.Mesh.TriangleCount()));
        char T1[32];
        char TN[32];
        char Speedup[32];
        std::snprintf(T1, sizeof(T1), "%.3f", Serial.Seconds);
        std::snprintf(TN, sizeof(TN), "%.3f", Threaded.Seconds);
        std::snprintf(Speedup, sizeof(Speedup), "%.2fx", Threaded.Seconds > 0.0 ? Serial.Seconds / Threaded.Seconds : 0.0);
        const std::string Cpu = CpuUse(Serial) + " / " + CpuUse(Threaded);
        char Memory[48];
        std::snprintf(Memory, sizeof(Memory), "%.1f / %.1f", Serial.PeakMiB, Threaded.PeakMiB);
        std::string Status = StatusText(Serial);
        if (Threaded.Status != Serial.Status || Threaded.Error != Serial.Error) {
            Status += " | N threads: " + StatusText(Threaded);
        }
        const uint64_t Hash = hs_test::GoldenHash(Serial.Status, Serial.Result);
        char HashText[32];
        std::snprintf(HashText, sizeof(HashText), "%016llx", static_cast<unsigned long long>(Hash));
        const hs_test::GoldenCase* Golden = M.bKnown ? hs_test::FindGoldenCase(M.Source, M.Name, Used) : nullptr;
        const char* GoldenText = "-";
        if (Golden != nullptr) {
            ++Checked;
            GoldenText = Golden->Hash == Hash ? "ok" : "MOVED";
            if (Golden->Hash != Hash) {
                Moved.push_back(M.Name);
            }
        }
        std::printf(Row, M.Name.c_str(), Triangles, Pieces, T1, TN, Speedup, Cpu.c_str(), Memory, Ratio,
                    SameResults(Serial, Threaded) ? "yes" : "NO", HashText, GoldenText, Status.c_str());
        std::fflush(stdout);
        for (const std::string& Text : Serial.Messages) {
            Notes.push_back({M.Name, Text});
        }
        hs_cleave_free_result(&Serial.Result);
        hs_cleave_free_result(&Threaded.Result);
    }
    if (Moved.empty()) {
        std::printf("\nGolden hashes: %d of %zu rows recorded, none moved.\n", Checked, Meshes.size());
    } else {
        std::string List;
        for (const std::string& Name : Moved) {
            List += (List.empty() ? "" : ", ") + Name;
        }
        std::printf("\nGolden hashes: %d of %zu rows recorded; MOVED: %s.\n", Checked, Meshes.size(), List.c_str());
    }
    if (!Notes.empty()) {
        std::printf("\nMessages of the serial runs:\n");
        for (const Note& N : Notes) {
            std::printf("  %-20s %s\n", N.Mesh.c_str(), N.Text.c_str());
        }
    }
}

// ----- Cancellation latency

struct CancelTimer {
    std::mutex Mutex;
    std::condition_variable Wake;
    bool bRunStarted = false;
    bool bRunEnded = false;
    Clock::time_point StartedAt{};
    std::atomic<bool> bStop{false};
    Clock::time_point CancelledAt{};
    bool bFired = false;
};

void MeasureCancellation(const hs_test::TestMesh& Mesh, const hs_cleave_settings& Settings,
                         const Parallelism& Parallel, const std::vector<double>& Delays)
{
    std::printf("\nCancellation latency: from the moment the cancel callback starts answering 'stop' (set by another\n"
                "thread, the delay after the run started) until hs_cleave_run_parallel returns:\n");
    std::printf("%8s %10s %12s %12s  %s\n", "threads", "delay ms", "latency ms", "run ms", "status");
    std::vector<Parallelism> Runs = {Parallelism{1, nullptr}};
    if (Parallel.Threads > 1) {
        Runs.push_back(Parallel);
    }
    for (const Parallelism& P : Runs) {
        for (double Delay : Delays) {
            CancelTimer Timer;
            std::thread Canceller([&Timer, Delay] {
                std::unique_lock<std::mutex> Lock(Timer.Mutex);
                Timer.Wake.wait(Lock, [&Timer] { return Timer.bRunStarted; });
                const Clock::time_point Deadline =
                    Timer.StartedAt + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Delay));
                if (Timer.Wake.wait_until(Lock, Deadline, [&Timer] { return Timer.bRunEnded; })) {
                    return; // the run ended first
                }
                Timer.CancelledAt = Clock::now();
                Timer.bFired = true;
                Timer.bStop.store(true, std::memory_order_relaxed);
            });
            TimedRun Run;
            Decompose(Mesh, Settings, P, Run, &Timer.bStop, [&Timer] {
                {
                    std::lock_guard<std::mutex> Lock(Timer.Mutex);
                    Timer.StartedAt = Clock::now();
                    Timer.bRunStarted = true;
                }
                Timer.Wake.notify_all();
            });
            const Clock::time_point Returned = Clock::now();
            {
                std::lock_guard<std::mutex> Lock(Timer.Mutex);
                Timer.bRunEnded = true;
            }
            Timer.Wake.notify_all();
            Canceller.join();
            char Latency[32] = "-";
            if (Timer.bFired) {
                std::snprintf(Latency, sizeof(Latency), "%.2f",
                              std::chrono::duration<double, std::milli>(Returned - Timer.CancelledAt).count());
            }
            std::string Status = StatusText(Run);
            if (!Timer.bFired) {
                Status += " (finished before the cancel)";
            }
            std::printf("%8d %10.0f %12s %12.1f  %s\n", P.Threads, Delay * 1000.0, Latency, Run.Seconds * 1000.0,
                        Status.c_str());
            std::fflush(stdout);
            hs_cleave_free_result(&Run.Result);
        }
    }
}

// A long decomposition to cancel: the built-in torus with heavier search settings.
void MeasureCancellationOfTorus(const hs_cleave_settings& Settings, const Parallelism& Parallel, bool bQuick)
{
    hs_cleave_settings Heavy = Settings;
    Heavy.search_iterations = bQuick ? 400 : 2000;
    Heavy.sample_resolution = 4000;
    std::printf("\n");
    PrintSettings("Cancellation settings (torus)", Heavy);
    const hs_test::TestMesh Torus = hs_test::MakeTorus(1.0, 0.35, 48, 24);
    const std::vector<double> Delays = bQuick ? std::vector<double>{0.1} : std::vector<double>{0.05, 0.25, 1.0};
    MeasureCancellation(Torus, Heavy, Parallel, Delays);
}

} // namespace

int main(int Argc, char** Argv)
{
    const Clock::time_point BenchStart = Clock::now();
    BenchOptions Options;
    if (const int Exit = ParseOptions(Argc, Argv, Options); Exit >= 0) {
        return Exit;
    }
    int Threads = Options.Threads;
    if (Threads == 0) {
        const unsigned Hardware = std::thread::hardware_concurrency();
        Threads = static_cast<int>(std::clamp(Hardware == 0 ? 1u : Hardware, 1u, 8u));
    }

    std::vector<BenchMesh> Meshes;
    if (!Options.bNoBuiltIn) {
        Meshes = BuiltInMeshes(Options.bQuick);
        if (!Options.Only.empty()) {
            std::erase_if(Meshes, [&Options](const BenchMesh& M) { return M.Name.find(Options.Only) == std::string::npos; });
        }
    }
    std::vector<std::string> Paths = Options.Paths;
    if (Paths.empty() && Options.Only.empty()) {
        // The shared meshes (nefertiti, caterpillar and the small ones) and the shared slow cases, when
        // they are beside the checkout: tiny solids whose settings once took seconds to minutes, each run
        // with the settings its first line names.
        for (const std::string& Folder : {hs_test::SharedMeshDir(), hs_test::SharedCaseDir() + "/cleave-slow"}) {
            if (hs_bench::IsDirectory(Folder)) {
                Paths.push_back(Folder);
            }
        }
    }
    for (const std::string& Path : Paths) {
        AddPath(Path, Meshes);
    }

    // The pool's threads plus the calling thread, which helps while it waits.
    hs_test::ThreadPoolOptions PoolOptions;
    PoolOptions.Threads = std::max(1, Threads - 1);
    PoolOptions.bCallerHelps = true;
    hs_test::TestThreadPool Pool(PoolOptions);
    const Parallelism Parallel{Threads, Threads > 1 ? &Pool : nullptr};

    const hs_cleave_settings Settings = hs_test::BenchSettings(Options.bQuick);
    std::printf("cleave_bench: decomposition through hs_cleave_run_parallel, serial (t1) and on N = %d threads (tN)%s\n",
                Threads, Options.bQuick ? ", quick" : "");
    PrintSettings("Settings", Settings);
    std::printf("peak MiB: rise of the process's peak resident set during each run (VmHWM reset through\n"
                "/proc/self/clear_refs after malloc_trim; the getrusage max-RSS rise where that is refused),\n"
                "serial / N threads. hull/vol: summed piece volume over mesh volume (pieces overlap and cover the\n"
                "mesh, so about 1 or more; exact hulls sit on a fine grid and may fall a hair short).\n"
                "same: the pieces (and the status and error) are byte-identical at 1 and N threads.\n"
                "cpu: process CPU seconds (user + system) over wall seconds of the run, serial / N threads.\n"
                "golden: the serial run's hash against the one recorded for this mesh and settings (ok, MOVED;\n"
                "- where none is recorded).\n");

    BenchmarkMeshes(Meshes, Settings, Parallel);

    if (!Options.bNoCancel) {
        MeasureCancellationOfTorus(Settings, Parallel, Options.bQuick);
    }
    std::printf("\nTotal %.1f s\n", std::chrono::duration<double>(Clock::now() - BenchStart).count());
    return 0;
}
