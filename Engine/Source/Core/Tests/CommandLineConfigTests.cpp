/*
 * Checks command-line parsing, configuration lookup, file helpers and the module manager's test
 * hook. The parsing tests pass fixed text to FParse, while the others work through process-wide
 * state: FCommandLine, FPaths, GConfig and FModuleManager. Tests that need files create a
 * TempProject first, which points the paths at a temporary folder and drops cached configuration,
 * then undoes both when it goes out of scope. A test that changes shared state resets it before it
 * ends, as later tests run in the same process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"

TEST(ParseTest, SwitchesAreWholeWordsAfterADashAndIgnoreCase)
{
	const TCHAR* Line = TEXT("-windowed /Log -HSDeviceDemo Map=Entry -NoSound=1");
	// Each near miss breaks one rule: "HSDevice" stops before the word ends, "DeviceDemo" starts
	// inside it, "Map" has no dash, and "NoSound" is followed by "=" instead of the end of the
	// word.
	const struct
	{
		const TCHAR* Param;
		bool bFound;
	} Cases[] = {
		{TEXT("HSDeviceDemo"), true}, {TEXT("hsdevicedemo"), true}, {TEXT("windowed"), true}, {TEXT("log"), true},
		{TEXT("HSDevice"), false},    {TEXT("DeviceDemo"), false},  {TEXT("Map"), false},    {TEXT("NoSound"), false},
		{TEXT(""), false},
	};
	for (const auto& Case : Cases)
		EXPECT_EQ(FParse::Param(Line, Case.Param), Case.bFound) << Case.Param;
	// A null line is answered with false.
	EXPECT_FALSE(FParse::Param(nullptr, TEXT("x")));
	EXPECT_FALSE(FParse::Param(TEXT("a-HSDeviceDemo"), TEXT("HSDeviceDemo"))) << "a dash inside a word is no switch";
}

TEST(ParseTest, ValuesAfterNameEqualsIgnoreCaseAndHonourQuotes)
{
	const TCHAR* Line = TEXT("-ExecCmds=\"a b,c\" Level=3 -Ratio=0.25 -Big=99999999999 flag=On Bad=x -List=1,2");
	FString Text;
	// The name is passed with its "=". Inside quotes neither the space nor the comma ends the
	// value, and the quotes are stripped.
	EXPECT_TRUE(FParse::Value(Line, TEXT("execcmds="), Text));
	EXPECT_STREQ(*Text, "a b,c");
	EXPECT_TRUE(FParse::Value(Line, TEXT("List="), Text));
	EXPECT_STREQ(*Text, "1") << "stops at a separator";
	// The last argument turns off stopping at separators, so the comma stays in the value.
	EXPECT_TRUE(FParse::Value(Line, TEXT("List="), Text, false));
	EXPECT_STREQ(*Text, "1,2");
	// "vel=" does occur in the line, but inside "Level=3".
	EXPECT_FALSE(FParse::Value(Line, TEXT("vel="), Text)) << "the name starts a word";
	int32 Number = -1;
	EXPECT_TRUE(FParse::Value(Line, TEXT("LEVEL="), Number));
	EXPECT_EQ(Number, 3);
	// 99999999999 is above the int32 maximum of 2147483647 and "x" is no number. Both reads fail
	// and must leave Number at the 3 read from Level.
	EXPECT_FALSE(FParse::Value(Line, TEXT("Big="), Number));
	EXPECT_FALSE(FParse::Value(Line, TEXT("Bad="), Number));
	EXPECT_EQ(Number, 3);
	float Ratio = 0.0f;
	EXPECT_TRUE(FParse::Value(Line, TEXT("Ratio="), Ratio));
	EXPECT_FLOAT_EQ(Ratio, 0.25f);
	bool bFlag = false;
	EXPECT_TRUE(FParse::Bool(Line, TEXT("FLAG="), bFlag));
	EXPECT_TRUE(bFlag);
	EXPECT_FALSE(FParse::Bool(Line, TEXT("Bad="), bFlag));
}

TEST(CommandLineTest, BuiltFromArgumentsWithSpacesQuoted)
{
	const char* Args[] = {"game", "-HSDeviceDemo", "Name=two words", "plain", "with \"quote\""};
	FCommandLine::SetFromArgV(5, Args);
	// The program name is dropped. An argument with a space is quoted after its "=", not as a
	// whole, so that FParse::Value can still find "name=" below. Quotes already inside an argument
	// are removed.
	EXPECT_STREQ(FCommandLine::Get(), "-HSDeviceDemo Name=\"two words\" plain \"with quote\"");
	FString Value;
	EXPECT_TRUE(FParse::Value(FCommandLine::Get(), TEXT("name="), Value));
	EXPECT_STREQ(*Value, "two words");
	EXPECT_TRUE(FParse::Param(FCommandLine::Get(), TEXT("hsdevicedemo")));
	// Clears the process-wide line so that later tests do not see these arguments.
	FCommandLine::Set(TEXT(""));
	EXPECT_STREQ(FCommandLine::Get(), "");
}

namespace
{
// A scoped project folder. Declare it before the first configuration or path lookup of a test, and
// keep one alive at a time: instances in one process share the same folder.
class TempProject
{
public:
	std::filesystem::path Dir;
	TempProject()
	{
		// The process id keeps test programs that run at the same time out of each other's folder.
		Dir = std::filesystem::temp_directory_path() / ("hs_core_cfg_" + std::to_string(::getpid()));
		std::filesystem::create_directories(Dir / "Config");
		FPaths::SetProjectDirForTesting(FString(Dir.string()));
		// Without this, lookups could be answered from values cached for the previous project
		// folder.
		GConfig->Flush();
	}
	// Paths and cache are put back before the folder is deleted, so nothing read from it outlives
	// this object.
	~TempProject()
	{
		FPaths::SetProjectDirForTesting(FString());
		GConfig->Flush();
		std::filesystem::remove_all(Dir);
	}
};
}

// Uses no TempProject on purpose: it reads the project's real configuration and fails if the demo
// is switched on there.
TEST(ConfigTest, TheShippedGameConfigurationHasDeviceDemoOff)
{
	GConfig->Flush();
	// Starts as the opposite of the expected value, so false can only have come from the file.
	bool bDeviceDemo = true;
	EXPECT_TRUE(GConfig->GetBool(TEXT("HSRuntimeSmoke"), TEXT("DeviceDemo"), bDeviceDemo, GGameIni));
	EXPECT_FALSE(bDeviceDemo);
}

TEST(ConfigTest, SectionsKeysCommentsAndBadValues)
{
	TempProject Project;
	// The stream is a temporary, so the file is written and closed at the end of this statement,
	// before GConfig reads it. The text mixes padded, repeated, quoted and commented-out entries,
	// one entry ahead of any section, and a section with CRLF line ends.
	std::ofstream(Project.Dir / "Config" / "DefaultGame.ini") << "; comment\n"
																 "Orphan=1\n"
																 "[HSRuntimeSmoke]\n"
																 "  DeviceDemo = yes \n"
																 "Count=3\n"
																 "Count=4\n"
																 "Quoted=\"a b\"\n"
																 "Junk=maybe\n"
																 "# DeviceDemo=False\n"
																 "[Other]\r\n"
																 "DeviceDemo=False\r\n";
	bool bValue = false;
	// Names match in any case and the spaces around "yes" are ignored.
	EXPECT_TRUE(GConfig->GetBool(TEXT("hsruntimesmoke"), TEXT("devicedemo"), bValue, GGameIni));
	EXPECT_TRUE(bValue);
	// This section ends its lines with CRLF, so the carriage return must not become part of the
	// name or value.
	EXPECT_TRUE(GConfig->GetBool(TEXT("Other"), TEXT("DeviceDemo"), bValue, GGameIni));
	EXPECT_FALSE(bValue);
	// Set to true so that the failed read of "maybe" can be seen to leave it alone.
	bValue = true;
	EXPECT_FALSE(GConfig->GetBool(TEXT("HSRuntimeSmoke"), TEXT("Junk"), bValue, GGameIni));
	EXPECT_TRUE(bValue) << "unchanged";
	EXPECT_FALSE(GConfig->GetBool(TEXT("HSRuntimeSmoke"), TEXT("Missing"), bValue, GGameIni));
	EXPECT_FALSE(GConfig->GetBool(TEXT(""), TEXT("Orphan"), bValue, GGameIni));
	int32 Count = 0;
	EXPECT_TRUE(GConfig->GetInt(TEXT("HSRuntimeSmoke"), TEXT("Count"), Count, GGameIni));
	EXPECT_EQ(Count, 4) << "the last entry wins";
	FString Text;
	EXPECT_TRUE(GConfig->GetString(TEXT("HSRuntimeSmoke"), TEXT("Quoted"), Text, GGameIni));
	EXPECT_STREQ(*Text, "a b");
	// A missing file has nothing.
	EXPECT_FALSE(GConfig->GetBool(TEXT("HSRuntimeSmoke"), TEXT("DeviceDemo"), bValue, FString(TEXT("Missing.ini"))));
}

TEST(FileHelperTest, SaveMakesTheFolderAndLoadReadsItBack)
{
	TempProject Project;
	// The "Deep" folder does not exist yet; saving has to create it.
	const FString File = FPaths::ProjectLogDir() + TEXT("Deep/Test.log");
	EXPECT_TRUE(FFileHelper::SaveStringToFile(TEXT("one\ntwo\n"), *File));
	EXPECT_TRUE(FFileHelper::AppendLineToFile(TEXT("three"), *File));
	TArray<FString> Lines;
	ASSERT_TRUE(FFileHelper::LoadFileToStringArray(Lines, *File));
	// The newline after "three" does not add an empty fourth line.
	ASSERT_EQ(Lines.Num(), 3);
	EXPECT_STREQ(*Lines[2], "three");
	// "one\ntwo\n" is 8 bytes and the appended "three\n" is 6, which makes 14.
	EXPECT_EQ(IFileManager::Get().FileSize(*File), 14);
	EXPECT_TRUE(IFileManager::Get().MakeDirectory(*FPaths::ScreenShotDir(), true));
	EXPECT_TRUE(IFileManager::Get().DirectoryExists(*FPaths::ScreenShotDir()));
	EXPECT_TRUE(FPaths::ScreenShotDir().StartsWith(FPaths::ProjectSavedDir()));
	// A marker value: both failed loads below must leave the output as it was.
	FString Text = TEXT("unchanged");
	EXPECT_FALSE(FFileHelper::LoadFileToString(Text, *(FPaths::ProjectSavedDir() + TEXT("none.txt"))));
	EXPECT_FALSE(FFileHelper::LoadFileToString(Text, *FPaths::ProjectSavedDir())) << "a folder is not a file";
	EXPECT_STREQ(*Text, "unchanged");
	EXPECT_TRUE(IFileManager::Get().Delete(*File));
	EXPECT_FALSE(IFileManager::Get().FileExists(*File));
}

TEST(ModuleManagerTest, ATestHookMakesAnAbsentModuleReadAsLoaded)
{
	const FName Editor(TEXT("HullsmithEditor"));
	EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(Editor));
	FModuleManager::Get().SetModuleLoadedForTesting(Editor, true);
	EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(Editor));
	EXPECT_EQ(FModuleManager::Get().GetModule(Editor), nullptr) << "only the answer is faked";
	// Takes the faked answer back, since the manager is shared with later tests.
	FModuleManager::Get().SetModuleLoadedForTesting(Editor, false);
	EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(Editor));
}
