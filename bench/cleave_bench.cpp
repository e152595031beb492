// Benchmark of the decomposition library through its plain-function interface.
//
// Decomposes a built-in set of generated solids and every OBJ file of the folders (or files) given on the
// command line, once serially and once on a pool of N threads behind the parallel_for callback, and prints
// one row per mesh: triangles, pieces, wall times and speed-up, peak memory, hull volume against mesh
// volume, whether the pieces are byte-identical across the thread counts, an FNV-1a hash of the serial run's
// pieces, and the status or error text. An OBJ file whose first line names library settings ("... library
// settings: threshold 0.11 max_hulls 1 ...", as the shared slow cases do) runs with those settings; the
// shared slow cases themselves are added when their folder is beside the checkout.
// Then it measures how long a run takes to return once the cancel callback starts answering "stop".
//
//     cleave_bench [--threads N] [--quick] [folder-or-obj ...]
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
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct BenchOptions {
    int Threads = 0; // 0: hardware threads, capped at 8
    bool bQuick = false;
    std::vector<std::string> Paths;
};

void PrintUsage(FILE* Out)
{
    std::fprintf(Out,
                 "Usage: cleave_bench [--threads N] [--quick] [--help] [FOLDER|FILE.obj ...]\n"
                 "\n"
                 "Decomposes built-in generated solids and every .obj file of the given folders (or the given\n"
                 "files) with hs_cleave_run_parallel, serially and on N threads, and prints one row per mesh.\n"
                 "Then measures the cancellation latency of a long decomposition.\n"
                 "\n"
                 "  --threads N   threads of the parallel runs, 1 to %d (default: hardware threads, at most 8)\n"
                 "  --quick       smaller solids, lighter settings, fewer cancellation runs\n"
                 "  --help        this text\n",
                 HS_CLEAVE_MAX_CONCURRENCY);
}

// 0: run; 1: help shown; 2: bad usage.
int ParseOptions(int Argc, char** Argv, BenchOptions& Options)
{
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        if (Arg == "--help" || Arg == "-h") {
            PrintUsage(stdout);
            return 1;
        }
        if (Arg == "--quick") {
            Options.bQuick = true;
        } else if (Arg == "--threads" || Arg.rfind("--threads=", 0) == 0) {
            std::string Value;
            if (Arg == "--threads") {
                if (I + 1 >= Argc) {
                    std::fprintf(stderr, "cleave_bench: --threads needs a number\n");
                    return 2;
                }
                Value = Argv[++I];
            } else {
                Value = Arg.substr(10);
            }
            char* End = nullptr;
            const long N = std::strtol(Value.c_str(), &End, 10);
            if (Value.empty() || *End != '\0' || N < 1 || N > HS_CLEAVE_MAX_CONCURRENCY) {
                std::fprintf(stderr, "cleave_bench: --threads takes 1 to %d, not '%s'\n", HS_CLEAVE_MAX_CONCURRENCY,
                             Value.c_str());
                return 2;
            }
            Options.Threads = static_cast<int>(N);
        } else if (Arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "cleave_bench: unknown option '%s'\n", Arg.c_str());
            PrintUsage(stderr);
            return 2;
        } else {
            Options.Paths.push_back(Arg);
        }
    }
    return 0;
}

// ----- Meshes

struct BenchMesh {
    std::string Name;
    hs_test::TestMesh Mesh;
    std::string LoadError; // non-empty when the file could not be read
    bool bOwnSettings = false; // a case file that names its settings on its first line
    hs_cleave_settings Settings{};
};

// Revolves a closed profile (radius, z) around the z axis. The first and last profile points lie on the
// axis; the triangles are turned to face outward.
hs_test::TestMesh Revolve(const std::vector<std::pair<double, double>>& Profile, int Slices)
{
    hs_test::TestMesh M;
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
    return hs_test::SignedVolume(M) < 0.0 ? hs_test::InsideOut(M) : M;
}

// A bowl: an outer hemisphere, a flat rim and an inner hemisphere, revolved; open side up.
hs_test::TestMesh MakeBowl(double Outer, double Inner, int Steps, int Slices)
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
hs_test::TestMesh MakeStarPrism()
{
    const double Pi = 3.14159265358979323846;
    std::vector<double> Poly;
    for (int I = 0; I < 10; ++I) {
        const double A = Pi / 2 + 2.0 * Pi * I / 10;
        const double R = (I % 2 == 0) ? 1.0 : 0.4;
        Poly.push_back(R * std::cos(A));
        Poly.push_back(R * std::sin(A));
    }
    return hs_test::MakePrism(Poly, 0.0, 0.3);
}

std::vector<BenchMesh> BuiltInMeshes(bool bQuick)
{
    std::vector<BenchMesh> Out;
    Out.push_back({"L prism", hs_test::MakeLPrism(), {}});
    Out.push_back({"U prism", hs_test::MakeUPrism(), {}});
    Out.push_back({"star prism", MakeStarPrism(), {}});
    Out.push_back({"torus", bQuick ? hs_test::MakeTorus(1.0, 0.35, 24, 12) : hs_test::MakeTorus(1.0, 0.35, 48, 24), {}});
    Out.push_back({"bowl", bQuick ? MakeBowl(1.0, 0.85, 6, 16) : MakeBowl(1.0, 0.85, 12, 32), {}});
    Out.push_back({"jittered sphere",
                   bQuick ? hs_test::MakeSphere(1.0, 10, 16, 0.2) : hs_test::MakeSphere(1.0, 20, 32, 0.2), {}});
    return Out;
}

bool IsDirectory(const std::string& Path)
{
    struct stat Info;
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool EndsWithObj(const std::string& Name)
{
    if (Name.size() < 4) {
        return false;
    }
    std::string Tail = Name.substr(Name.size() - 4);
    std::transform(Tail.begin(), Tail.end(), Tail.begin(), [](unsigned char C) { return std::tolower(C); });
    return Tail == ".obj";
}

std::string BaseName(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

void AddObjFile(const std::string& Path, std::vector<BenchMesh>& Out)
{
    BenchMesh M;
    M.Name = BaseName(Path);
    if (!hs_test::LoadObj(Path, M.Mesh)) {
        M.LoadError = "could not read the OBJ file";
    }
    M.bOwnSettings = hs_test::ReadCaseSettings(Path, M.Settings);
    Out.push_back(std::move(M));
}

void AddPath(const std::string& Path, std::vector<BenchMesh>& Out)
{
    if (!IsDirectory(Path)) {
        AddObjFile(Path, Out);
        return;
    }
    std::vector<std::string> Files;
    if (DIR* Dir = opendir(Path.c_str())) {
        while (dirent* Entry = readdir(Dir)) {
            const std::string Name = Entry->d_name;
            if (EndsWithObj(Name) && !IsDirectory(Path + "/" + Name)) {
                Files.push_back(Name);
            }
        }
        closedir(Dir);
    }
    std::sort(Files.begin(), Files.end());
    for (const std::string& Name : Files) {
        AddObjFile(Path + "/" + Name, Out);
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

struct RunOutcome {
    hs_cleave_status Status = HS_CLEAVE_FAILED;
    std::string Error;
    double Seconds = 0.0;
    double PeakMiB = 0.0;
    std::vector<std::string> Messages;
    hs_cleave_result Result{};
};

struct CallbackRecord {
    std::vector<std::string>* Messages = nullptr;
    std::atomic<bool>* bStop = nullptr;

    static void OnMessage(void* User, const char* Text)
    {
        CallbackRecord& R = *static_cast<CallbackRecord*>(User);
        if (R.Messages != nullptr) {
            R.Messages->emplace_back(Text);
        }
    }
    static int32_t OnCancel(void* User)
    {
        CallbackRecord& R = *static_cast<CallbackRecord*>(User);
        return (R.bStop != nullptr && R.bStop->load(std::memory_order_relaxed)) ? 1 : 0;
    }
};

// The pool behind the parallel_for callback: Threads - 1 pool threads plus the calling thread.
struct Parallelism {
    int Threads = 1;
    hs_test::TestThreadPool* Pool = nullptr;

    hs_cleave_parallel_options Options() const { return Pool->Options(Threads); }
};

// OnStart, when given, is called just before the run starts (after the memory probe's own work).
template <class StartFn>
void Decompose(const hs_test::TestMesh& Mesh, const hs_cleave_settings& Settings, const Parallelism& Parallel,
               RunOutcome& Out, std::atomic<bool>* bStop, StartFn&& OnStart)
{
    CallbackRecord Record{&Out.Messages, bStop};
    hs_cleave_callbacks Callbacks{};
    Callbacks.user = &Record;
    Callbacks.cancel = &CallbackRecord::OnCancel;
    Callbacks.message = &CallbackRecord::OnMessage;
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
    const Clock::time_point Start = Clock::now();
    Out.Status = hs_cleave_run_parallel(&View, &Settings, &Callbacks, bParallel ? &Options : nullptr, &Out.Result);
    Out.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    Out.PeakMiB = Memory.PeakMiB();
    Out.Error = Out.Result.error;
}

void Decompose(const hs_test::TestMesh& Mesh, const hs_cleave_settings& Settings, const Parallelism& Parallel,
               RunOutcome& Out)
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

bool SameResults(const RunOutcome& L, const RunOutcome& R)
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

std::string StatusText(const RunOutcome& Run)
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

hs_cleave_settings Preset(bool bQuick)
{
    hs_cleave_settings S{};
    S.threshold = 0.05;
    S.max_hulls = 32;
    S.sample_resolution = bQuick ? 1000 : 2000;
    S.planes_per_axis = bQuick ? 12 : 20;
    S.search_iterations = bQuick ? 60 : 150;
    S.search_depth = 3;
    S.seed = 1234;
    return S;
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

void BenchmarkMeshes(const std::vector<BenchMesh>& Meshes, const hs_cleave_settings& Settings,
                     const Parallelism& Parallel)
{
    std::printf("\n%-22s %8s %6s %9s %9s %7s %15s %9s %5s %16s  %s\n", "mesh", "tris", "pieces", "t1 s", "tN s",
                "speedup", "peak MiB 1/N", "hull/vol", "same", "piece hash", "status");
    std::vector<Note> Notes;
    for (const BenchMesh& M : Meshes) {
        if (!M.LoadError.empty()) {
            std::printf("%-22s %8s %6s %9s %9s %7s %15s %9s %5s %16s  %s\n", M.Name.c_str(), "-", "-", "-", "-", "-",
                        "-", "-", "-", "-", M.LoadError.c_str());
            std::fflush(stdout);
            continue;
        }
        const hs_cleave_settings& Used = M.bOwnSettings ? M.Settings : Settings;
        if (M.bOwnSettings) {
            PrintSettings(("  " + M.Name + " runs with its own settings").c_str(), Used);
        }
        RunOutcome Serial;
        Decompose(M.Mesh, Used, Parallelism{1, nullptr}, Serial);
        RunOutcome Threaded;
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
        char Memory[48];
        std::snprintf(Memory, sizeof(Memory), "%.1f / %.1f", Serial.PeakMiB, Threaded.PeakMiB);
        const double Speedup = Threaded.Seconds > 0.0 ? Serial.Seconds / Threaded.Seconds : 0.0;
        std::string Status = StatusText(Serial);
        if (Threaded.Status != Serial.Status || Threaded.Error != Serial.Error) {
            Status += " | N threads: " + StatusText(Threaded);
        }
        std::printf("%-22s %8llu %6s %9.3f %9.3f %6.2fx %15s %9s %5s %016llx  %s\n", M.Name.c_str(),
                    static_cast<unsigned long long>(M.Mesh.TriangleCount()), Pieces, Serial.Seconds, Threaded.Seconds,
                    Speedup, Memory, Ratio, SameResults(Serial, Threaded) ? "yes" : "NO",
                    static_cast<unsigned long long>(hs_test::PieceHash(Serial.Result)), Status.c_str());
        std::fflush(stdout);
        for (const std::string& Text : Serial.Messages) {
            Notes.push_back({M.Name, Text});
        }
        hs_cleave_free_result(&Serial.Result);
        hs_cleave_free_result(&Threaded.Result);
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
            RunOutcome Run;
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

} // namespace

int main(int Argc, char** Argv)
{
    const Clock::time_point BenchStart = Clock::now();
    BenchOptions Options;
    const int Parsed = ParseOptions(Argc, Argv, Options);
    if (Parsed != 0) {
        return Parsed == 1 ? 0 : 2;
    }
    int Threads = Options.Threads;
    if (Threads == 0) {
        const unsigned Hardware = std::thread::hardware_concurrency();
        Threads = static_cast<int>(std::clamp(Hardware == 0 ? 1u : Hardware, 1u, 8u));
    }

    std::vector<BenchMesh> Meshes = BuiltInMeshes(Options.bQuick);
    for (const std::string& Path : Options.Paths) {
        AddPath(Path, Meshes);
    }
    // The shared slow cases, when they are beside the checkout: tiny solids whose settings once took
    // seconds to minutes; each runs with the settings its first line names.
    const std::string SlowCases = hs_test::SharedCaseDir() + "/cleave-slow";
    if (IsDirectory(SlowCases)) {
        AddPath(SlowCases, Meshes);
    }

    // The pool's threads plus the calling thread, which helps while it waits.
    hs_test::ThreadPoolOptions PoolOptions;
    PoolOptions.Threads = std::max(1, Threads - 1);
    PoolOptions.bCallerHelps = true;
    hs_test::TestThreadPool Pool(PoolOptions);
    const Parallelism Parallel{Threads, Threads > 1 ? &Pool : nullptr};

    const hs_cleave_settings Settings = Preset(Options.bQuick);
    std::printf("cleave_bench: decomposition through hs_cleave_run_parallel, serial (t1) and on N = %d threads (tN)%s\n",
                Threads, Options.bQuick ? ", quick" : "");
    PrintSettings("Settings", Settings);
    std::printf("peak MiB: rise of the process's peak resident set during each run (VmHWM reset through\n"
                "/proc/self/clear_refs after malloc_trim; the getrusage max-RSS rise where that is refused),\n"
                "serial / N threads. hull/vol: summed piece volume over mesh volume (pieces overlap and cover the\n"
                "mesh, so about 1 or more; exact hulls sit on a fine grid and may fall a hair short).\n"
                "same: the pieces (and the status and error) are byte-identical at 1 and N threads.\n");

    BenchmarkMeshes(Meshes, Settings, Parallel);

    // A long decomposition to cancel: the built-in torus with heavier search settings.
    hs_cleave_settings Heavy = Settings;
    Heavy.search_iterations = Options.bQuick ? 400 : 2000;
    Heavy.sample_resolution = 4000;
    std::printf("\n");
    PrintSettings("Cancellation settings (torus)", Heavy);
    const hs_test::TestMesh Torus = hs_test::MakeTorus(1.0, 0.35, 48, 24);
    const std::vector<double> Delays = Options.bQuick ? std::vector<double>{0.1} : std::vector<double>{0.05, 0.25, 1.0};
    MeasureCancellation(Torus, Heavy, Parallel, Delays);
    std::printf("\nTotal %.1f s\n", std::chrono::duration<double>(Clock::now() - BenchStart).count());
    return 0;
}
