// The packaged game in device-demo mode as a process: the demonstration's log, its exit status, and the run
// switches that end it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct FDemoProcess
{
	int ExitStatus = -1;
	std::vector<std::string> Output;
	std::vector<std::string> Log;
};

class DemoProcessTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Folder = std::filesystem::temp_directory_path() / ("hs_demo_process_" + std::to_string(::getpid()));
		std::filesystem::create_directories(Folder);
	}
	void TearDown() override { std::filesystem::remove_all(Folder); }

	// Runs the game with Options and its own Saved/ folder; collects its output and its demonstration log.
	FDemoProcess Run(const std::string& Options)
	{
		FDemoProcess Result;
		const std::filesystem::path Saved = Folder / "Saved";
		std::filesystem::remove_all(Saved); // each run starts without a log
		const std::string Command = std::string("\"") + HS_SMOKE_GAME_PATH + "\" -HSSavedDir=\"" + Saved.string() + "\" " + Options + " 2>&1";
		FILE* Pipe = popen(Command.c_str(), "r");
		if (!Pipe)
			return Result;
		char Buffer[4096];
		while (fgets(Buffer, sizeof(Buffer), Pipe))
		{
			std::string Line(Buffer);
			while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
				Line.pop_back();
			Result.Output.push_back(Line);
		}
		const int Status = pclose(Pipe);
		Result.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
		std::ifstream Log(Saved / "Logs" / "HSRuntimeDemo.log", std::ios::binary);
		std::string Line;
		while (std::getline(Log, Line))
		{
			if (!Line.empty() && Line.back() == '\r')
				Line.pop_back();
			Result.Log.push_back(Line);
		}
		return Result;
	}
	std::string WriteFile(const std::string& Name, const std::string& Text)
	{
		const std::filesystem::path Path = Folder / Name;
		std::ofstream(Path) << Text;
		return Path.string();
	}
	static bool OutputHas(const FDemoProcess& Process, const std::string& Text)
	{
		for (const std::string& Line : Process.Output)
			if (Line.find(Text) != std::string::npos)
				return true;
		return false;
	}

	std::filesystem::path Folder;
};
}

// The demonstration after the checks, ended by the run limit: its lines in order, and exit status 0.
TEST_F(DemoProcessTest, DeviceDemoLogsItsStepsInOrderAndExitsCleanly)
{
#if defined(__SANITIZE_THREAD__)
	// The run limit is game time, paced to real time: an instrumented generation would not finish inside it.
	GTEST_SKIP() << "the run limit is sized for optimised builds";
#endif
	const FDemoProcess Process = Run("-HSDeviceDemo -HSRunSeconds=16");
	EXPECT_EQ(Process.ExitStatus, 0);
	const std::vector<std::pair<std::string, std::string>> Expected = {
		{"HS_DEVICE_DEMO_SURFACE:", "inner facets=1152"},
		{"HS_DEVICE_DEMO_START:", "sphere=1 material=1"},
		{"HS_DEVICE_DEMO_CHECKS:", "failed=0 state=1"},
		{"HS_DEVICE_DEMO_GAP:", "traces missed 869/869, spheres missed 37/37"},
		{"HS_DEVICE_DEMO_THREADS:", "quality=Smooth"},
		{"HS_DEVICE_DEMO_PASS:", "backend=Cleave preset=Smooth"},
		{"HS_DEVICE_DEMO_QUALITY:", "caught=3/3"},
	};
	// The HUD's layout lines come whenever the layout changes; the steps keep their order around them.
	std::vector<std::string> Steps;
	for (const std::string& Line : Process.Log)
		if (Line.rfind("HS_DEVICE_DEMO_LAYOUT:", 0) != 0)
			Steps.push_back(Line);
	ASSERT_GE(Steps.size(), Expected.size());
	for (size_t Index = 0; Index < Expected.size(); ++Index)
	{
		EXPECT_EQ(Steps[Index].rfind(Expected[Index].first, 0), 0u) << Steps[Index];
		EXPECT_NE(Steps[Index].find(Expected[Index].second), std::string::npos) << Steps[Index];
	}
}

// A scripted Escape ends the demonstration well before the run limit, as an ordinary exit; a bad script stops
// the game before its first frame, naming the file and line.
TEST_F(DemoProcessTest, ScriptedEscapeEndsItAndABadScriptStopsIt)
{
	const std::string Escape = WriteFile("escape.txt", "# leave during the demonstration's first seconds\n3 key Escape press\n");
	const FDemoProcess Ended = Run("-HSDeviceDemo -HSRunSeconds=60 -HSInputScript=\"" + Escape + "\"");
	EXPECT_EQ(Ended.ExitStatus, 0);
	EXPECT_TRUE(OutputHas(Ended, "exit status 0; run ")) << "the game reported its end";
	EXPECT_TRUE(OutputHas(Ended, "HS_DEVICE_DEMO_START:")) << "the demonstration had begun";
	EXPECT_FALSE(OutputHas(Ended, "HS_DEVICE_DEMO_GAP")) << "ended before the first measurement";

	const std::string Bad = WriteFile("bad.txt", "2 key Escape press\n1 key Escape press\n");
	const FDemoProcess Refused = Run("-HSDeviceDemo -HSInputScript=\"" + Bad + "\"");
	EXPECT_EQ(Refused.ExitStatus, 1);
	EXPECT_TRUE(OutputHas(Refused, Bad + ":2: the time goes back"));
	EXPECT_TRUE(OutputHas(Refused, "0 frames"));
	EXPECT_TRUE(Refused.Log.empty());
}
