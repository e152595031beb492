// Every allowed decomposition setting at its smallest and its largest value, one at a time, on a small
// solid (an L prism, the others at light values): the time, the peak memory and the pieces of each run.
// Each case runs in a child process, so its peak memory is its own and a case over the time limit can be
// stopped without losing the rest of the table.
//
//     bounds_bench [--limit SECONDS] [--threads N] [CASE ...]
//
// CASE names a row ("sample_resolution=max", ...); without any, every row runs.
#include "TestMeshes.h"
#include "TestThreadPool.h"

#include "hs_cleave.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Builds a table of settings that differ from a light base in one field, then forks one child per
// selected row. The child solves the L prism, sends a fixed-size report back through a pipe and
// exits. The parent blocks on that pipe, then collects the child's exit status and memory use, and
// prints the row. Rows run strictly one after another, so they don't compete for the processor,
// and a child that dies costs only its own row.
struct BoundsCase {
    std::string Name;
    hs_cleave_settings Settings;
};

std::vector<BoundsCase> Cases()
{
    // Filled by position, so these values depend on the field order of hs_cleave_settings.
    const hs_cleave_settings Light{0.05, 8, 400, 8, 24, 2, 1234};
    std::vector<BoundsCase> Out;
    // Each row starts from a fresh copy of Light, so a change never carries over into the next
    // row.
    auto Add = [&](const char* Name, auto Change) {
        hs_cleave_settings S = Light;
        Change(S);
        Out.push_back({Name, S});
    };
    Add("light", [](hs_cleave_settings&) {});
    // The smallest positive double, a subnormal, rather than zero.
    Add("threshold=min", [](hs_cleave_settings& S) { S.threshold = DBL_TRUE_MIN; });
    Add("threshold=max", [](hs_cleave_settings& S) { S.threshold = 1.0; });
    Add("max_hulls=min", [](hs_cleave_settings& S) { S.max_hulls = 1; });
    Add("max_hulls=max", [](hs_cleave_settings& S) { S.max_hulls = 65536; });
    Add("sample_resolution=min", [](hs_cleave_settings& S) { S.sample_resolution = 1; });
    Add("sample_resolution=max", [](hs_cleave_settings& S) { S.sample_resolution = 1000000; });
    Add("planes_per_axis=min", [](hs_cleave_settings& S) { S.planes_per_axis = 1; });
    Add("planes_per_axis=max", [](hs_cleave_settings& S) { S.planes_per_axis = 512; });
    Add("search_iterations=min", [](hs_cleave_settings& S) { S.search_iterations = 1; });
    Add("search_iterations=max", [](hs_cleave_settings& S) { S.search_iterations = 100000; });
    Add("search_depth=min", [](hs_cleave_settings& S) { S.search_depth = 1; });
    Add("search_depth=max", [](hs_cleave_settings& S) { S.search_depth = 16; });
    return Out;
}

// Crosses the pipe as raw bytes, so it must stay free of pointers and owning members: the child's
// addresses mean nothing in the parent. That is why the error text is an array held in place.
struct ChildReport {
    int32_t Status;
    uint64_t Pieces;
    double Seconds;
    char Error[HS_CLEAVE_ERROR_SIZE];
};

// In the child: one run, its report written to the pipe.
[[noreturn]] void RunCase(const BoundsCase& Case, int Threads, int Fd)
{
    const hs_test::TestMesh Mesh = hs_test::MakeLPrism();
    const hs_cleave_mesh Input{Mesh.Vertices.data(), Mesh.VertexCount(), Mesh.Indices.data(), Mesh.TriangleCount()};
    hs_cleave_result Result;
    std::memset(&Result, 0, sizeof(Result));
    ChildReport Report{};
    const auto Start = std::chrono::steady_clock::now();
    if (Threads > 1) {
        hs_test::ThreadPoolOptions PoolOptions;
        PoolOptions.Threads = Threads;
        // Lives only inside this branch, so the measured seconds include starting and ending the
        // pool's threads.
        hs_test::TestThreadPool Pool(PoolOptions);
        const hs_cleave_parallel_options Options = Pool.Options(Threads);
        Report.Status = hs_cleave_run_parallel(&Input, &Case.Settings, nullptr, &Options, &Result);
    } else {
        Report.Status = hs_cleave_run(&Input, &Case.Settings, nullptr, &Result);
    }
    Report.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Report.Pieces = Result.piece_count;
    std::snprintf(Report.Error, sizeof(Report.Error), "%s", Result.error);
    hs_cleave_free_result(&Result);
    const bool bWritten = write(Fd, &Report, sizeof(Report)) == static_cast<ssize_t>(sizeof(Report));
    // Ends the child without running the exit handlers or flushing the stdio buffers it inherited
    // from the parent.
    _exit(bWritten ? 0 : 1);
}

} // namespace

int main(int Argc, char** Argv)
{
    double Limit = 300.0;
    int Threads = 1;
    std::vector<std::string> Wanted;
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        if ((Arg == "--limit" || Arg == "--threads") && I + 1 < Argc) {
            char* End = nullptr;
            const double Value = std::strtod(Argv[++I], &End);
            // Rejects text without a number, trailing characters ("5s") and, through the negated
            // comparison, NaN. An option given last, without its value, goes to the usage branch
            // instead.
            if (End == Argv[I] || *End != '\0' || !(Value >= 1.0) || Value > 86400.0) {
                std::fprintf(stderr, "bounds_bench: %s needs a number from 1 to 86400\n", Arg.c_str());
                return 2;
            }
            if (Arg == "--limit") {
                Limit = Value;
            } else {
                // Capped before the cast; a fraction is cut off, so 2.7 gives 2 threads.
                Threads = static_cast<int>(Value > HS_CLEAVE_MAX_CONCURRENCY ? HS_CLEAVE_MAX_CONCURRENCY : Value);
            }
        } else if (Arg == "--help" || Arg.rfind("--", 0) == 0) {
            std::fprintf(Arg == "--help" ? stdout : stderr,
                         "Usage: bounds_bench [--limit SECONDS] [--threads N] [CASE ...]\n");
            return Arg == "--help" ? 0 : 2;
        } else {
            Wanted.push_back(Arg);
        }
    }

    std::printf("%-24s %10s %12s %7s  %s\n", "case", "seconds", "peak MiB", "pieces", "status");
    int Failures = 0;
    for (const BoundsCase& Case : Cases()) {
        if (!Wanted.empty() && std::find(Wanted.begin(), Wanted.end(), Case.Name) == Wanted.end()) {
            continue;
        }
        // Shows the finished rows while a long case runs, and leaves no pending output for the
        // child to inherit.
        std::fflush(stdout);
        int Pipe[2];
        if (pipe(Pipe) != 0) {
            std::perror("bounds_bench: pipe");
            return 1;
        }
        const pid_t Child = fork();
        if (Child < 0) {
            std::perror("bounds_bench: fork");
            return 1;
        }
        if (Child == 0) {
            close(Pipe[0]);
            // Set in the child because fork does not pass alarms on. The default action of SIGALRM
            // ends the process. The limit is rounded to whole seconds (2.5 gives 3), and since it
            // is at least 1 it never becomes 0, which would set no alarm.
            alarm(static_cast<unsigned>(Limit + 0.5));
            RunCase(Case, Threads, Pipe[1]);
        }
        // The parent must drop its write end, or the read below would never see end of file when a
        // child dies without reporting.
        close(Pipe[1]);
        ChildReport Report{};
        const bool bReported = read(Pipe[0], &Report, sizeof(Report)) == static_cast<ssize_t>(sizeof(Report));
        close(Pipe[0]);
        int WaitStatus = 0;
        rusage Usage{};
        // Reaps this child and returns its usage alone, unlike getrusage, which would mix in the
        // earlier children.
        wait4(Child, &WaitStatus, 0, &Usage);
        // Linux gives ru_maxrss in KiB: 51200 becomes 50.0 MiB.
        const double PeakMiB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
        if (!bReported) {
            ++Failures;
            // Only death by SIGALRM counts as the time limit; other endings without a report get
            // the general text.
            const bool bTimedOut = WIFSIGNALED(WaitStatus) && WTERMSIG(WaitStatus) == SIGALRM;
            std::printf("%-24s %10s %12.1f %7s  %s\n", Case.Name.c_str(), bTimedOut ? "over" : "-", PeakMiB, "-",
                        bTimedOut ? "stopped at the time limit" : "the run ended without a report");
            continue;
        }
        std::printf("%-24s %10.3f %12.1f %7llu  %s\n", Case.Name.c_str(), Report.Seconds, PeakMiB,
                    static_cast<unsigned long long>(Report.Pieces),
                    Report.Status == HS_CLEAVE_OK ? "ok" : Report.Error);
    }
    // Only missing reports count as failures; a run that returns an error status still prints its
    // row with the library's text.
    return Failures == 0 ? 0 : 1;
}
