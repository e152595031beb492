// The packaged game as a process: its exit status and what it prints.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The defaults of -1 mean no answer: the pipe could not be opened, the process did not exit
// normally, or no summary line was seen.
struct FGameOutput
{
	int ExitStatus = -1;
	std::vector<std::string> Lines;
	// Real seconds from the line announcing the end of the checks to the end of the process.
	double SecondsAfterSummary = -1.0;
};

FGameOutput RunGame(const std::string& Options)
{
	FGameOutput Output;
	// The shell splits Options into arguments, while the quotes keep the game's path whole; 2>&1
	// puts error output into the same stream.
	const std::string Command = std::string("\"") + HS_SMOKE_GAME_PATH + "\" " + Options + " 2>&1";
	FILE* Pipe = popen(Command.c_str(), "r");
	if (Pipe == nullptr)
		return Output;
	std::chrono::steady_clock::time_point SummaryTime;
	bool bSawSummary = false;
	// A line longer than 4095 characters arrives in pieces, and each piece is stored as a line of
	// its own.
	char Buffer[4096];
	while (fgets(Buffer, sizeof(Buffer), Pipe))
	{
		std::string Line(Buffer);
		while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
			Line.pop_back();
		// Only the first line that begins with SMOKE starts the clock; the time is when the line
		// is read here, not when the game wrote it.
		if (!bSawSummary && Line.rfind("SMOKE ", 0) == 0)
		{
			bSawSummary = true;
			SummaryTime = std::chrono::steady_clock::now();
		}
		Output.Lines.push_back(Line);
	}
	// pclose waits for the process to end, so the duration must be taken after it.
	const int Status = pclose(Pipe);
	if (bSawSummary)
		Output.SecondsAfterSummary = std::chrono::duration<double>(std::chrono::steady_clock::now() - SummaryTime).count();
	Output.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
	return Output;
}

// The check lines printed as the checks ran (before the summary's list).
std::vector<std::string> CheckLines(const FGameOutput& Output)
{
	std::vector<std::string> Lines;
	for (const std::string& Line : Output.Lines)
	{
		if (Line == "Check list:")
			break;
		if (Line.rfind("[", 0) == 0)
			Lines.push_back(Line);
	}
	return Lines;
}

bool HasLineStartingWith(const FGameOutput& Output, const std::string& Start)
{
	for (const std::string& Line : Output.Lines)
		if (Line.rfind(Start, 0) == 0)
			return true;
	return false;
}

std::string Joined(const FGameOutput& Output)
{
	std::string Text;
	for (const std::string& Line : Output.Lines)
		Text += Line + "\n";
	return Text;
}
}

TEST(SmokeProcess, FullRunPassesEveryCheckAndExitsZeroAfterDrainingTheLongRequest)
{
	const FGameOutput Output = RunGame("");
	EXPECT_EQ(Output.ExitStatus, 0) << Joined(Output);
	const std::vector<std::string> Checks = CheckLines(Output);
	EXPECT_GE(Checks.size(), 28u) << Joined(Output);
	for (const std::string& Line : Checks)
		EXPECT_EQ(Line.rfind("[PASS] ", 0), 0u) << Line;
	EXPECT_TRUE(HasLineStartingWith(Output, "SMOKE PASSED: CPU generation")) << Joined(Output);
	EXPECT_FALSE(HasLineStartingWith(Output, "The long request completed")) << Joined(Output);
	EXPECT_TRUE(HasLineStartingWith(Output, "HSRuntimeSmoke: exit status 0;")) << Joined(Output);
	// The long request is cancelled and waited for at exit, not run to its end.
	EXPECT_GE(Output.SecondsAfterSummary, 0.0);
	// The lower bound is needed as well: without a summary line the value is -1, which would pass
	// as under ten seconds.
	EXPECT_LT(Output.SecondsAfterSummary, 10.0);
}

TEST(SmokeProcess, FailuresEndTheRunAtTheirCheckWithStatusOne)
{
	struct FCase
	{
		const char* Options;
		// The failing check is counted too: 4 means three passes and then the failure, with no
		// check run after it.
		size_t ChecksRun;
		const char* FailedLine;
	};
	const FCase Cases[] = {
		{"-TestHideAsset=/Hullsmith/Tests/Cube.Cube", 4, "[FAIL] Tagged editor fixture survives cooking as a Static Mesh"},
		{"-TestFakeLoadedModule=HullsmithEditor", 2, "[FAIL] Editor and GPU modules are absent from runtime"},
		{"-TestFakeLoadedModule=HullsmithGPU", 2, "[FAIL] Editor and GPU modules are absent from runtime"},
		{"-TestAddAuthoringData", 5, "[FAIL] Editor authoring user data was stripped from the cooked fixture"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Options);
		const FGameOutput Output = RunGame(Case.Options);
		EXPECT_EQ(Output.ExitStatus, 1) << Joined(Output);
		const std::vector<std::string> Checks = CheckLines(Output);
		// A mismatch must end the test here, because back() on an empty list is undefined.
		ASSERT_EQ(Checks.size(), Case.ChecksRun) << Joined(Output);
		EXPECT_EQ(Checks.back(), Case.FailedLine);
		// Adding 7 skips the prefix "[FAIL] ", so the summary line must go on with the bare check
		// name.
		EXPECT_TRUE(HasLineStartingWith(Output, std::string("SMOKE FAILED: ") + (Case.FailedLine + 7))) << Joined(Output);
	}
}
