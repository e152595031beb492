// Runs the packaged game HSRuntimeSmoke headless a number of times (argument 1, default 10) and reports, over
// the runs: the whole run as the game measures it (start-up to the end of exit), its longest frame, the
// process's wall time, and the time from the game's verdict line to the end of the process (the drain of the
// long request). Every run must exit 0.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct FRun
{
	int Status = -1;
	double RunSeconds = -1.0;
	double LongestFrameMs = -1.0;
	double WallSeconds = 0.0;
	double DrainSeconds = -1.0;
};

FRun RunOnce()
{
	FRun Run;
	const auto Start = std::chrono::steady_clock::now();
	std::chrono::steady_clock::time_point Verdict;
	bool bSawVerdict = false;
	FILE* Pipe = popen((std::string("\"") + HS_SMOKE_GAME_PATH + "\" 2>&1").c_str(), "r");
	if (!Pipe)
		return Run;
	char Line[4096];
	while (fgets(Line, sizeof(Line), Pipe))
	{
		if (!bSawVerdict && std::string(Line).rfind("SMOKE ", 0) == 0)
		{
			bSawVerdict = true;
			Verdict = std::chrono::steady_clock::now();
		}
		int Status = 0;
		long long Frames = 0;
		double Seconds = 0.0, LongestMs = 0.0;
		if (std::sscanf(Line, "HSRuntimeSmoke: exit status %d; run %lf s, %lld frames, longest frame %lf ms", &Status, &Seconds, &Frames, &LongestMs) == 4)
		{
			Run.RunSeconds = Seconds;
			Run.LongestFrameMs = LongestMs;
		}
	}
	const int Status = pclose(Pipe);
	const auto End = std::chrono::steady_clock::now();
	Run.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
	Run.WallSeconds = std::chrono::duration<double>(End - Start).count();
	if (bSawVerdict)
		Run.DrainSeconds = std::chrono::duration<double>(End - Verdict).count();
	return Run;
}

void Report(const char* Name, std::vector<double> Values, double Scale, const char* Unit)
{
	std::sort(Values.begin(), Values.end());
	std::printf("%-28s min %9.2f  median %9.2f  max %9.2f %s\n", Name, Values.front() * Scale, Values[Values.size() / 2] * Scale,
		Values.back() * Scale, Unit);
}
}

int main(int ArgC, char** ArgV)
{
	const int Runs = ArgC > 1 ? std::max(1, std::atoi(ArgV[1])) : 10;
	std::vector<double> RunSeconds, LongestFrames, Wall, Drain;
	int Failures = 0;
	for (int Index = 0; Index < Runs; ++Index)
	{
		const FRun Run = RunOnce();
		if (Run.Status != 0 || Run.RunSeconds < 0.0)
		{
			++Failures;
			std::printf("run %d: exit status %d\n", Index + 1, Run.Status);
			continue;
		}
		RunSeconds.push_back(Run.RunSeconds);
		LongestFrames.push_back(Run.LongestFrameMs);
		Wall.push_back(Run.WallSeconds);
		Drain.push_back(Run.DrainSeconds);
	}
	std::printf("HSRuntimeSmoke, %d runs headless (%d failed)\n", Runs, Failures);
	if (!RunSeconds.empty())
	{
		Report("whole run (game's clock)", RunSeconds, 1000.0, "ms");
		Report("longest frame", LongestFrames, 1.0, "ms");
		Report("process wall time", Wall, 1000.0, "ms");
		Report("verdict to process end", Drain, 1000.0, "ms");
	}
	return Failures == 0 ? 0 : 1;
}
