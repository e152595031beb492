/*
 * Checks how modules are loaded and shut down, how plugin descriptors are found and parsed, and
 * how paths are taken apart. Two small modules write their startup and shutdown into one shared
 * event list, from which the module test reads the order. The plugin tests use both the real
 * project folder and a temporary one; the temporary one replaces global state, so the test has to
 * put the real folder back and refresh the list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CoreMinimal.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"

namespace
{
// The list is built on first use, so it does not depend on the initialisation order of globals. It
// lives as long as the process, so a test must reset it before counting entries.
TArray<FString>& Events()
{
	static TArray<FString> List;
	return List;
}

class FFirstTestModule : public IModuleInterface
{
public:
	void StartupModule() override { Events().Add(FString("First up")); }
	void ShutdownModule() override { Events().Add(FString("First down")); }
};

class FSecondTestModule : public IModuleInterface
{
public:
	void StartupModule() override
	{
		// A module may load the modules it needs while it starts.
		FModuleManager::Get().LoadModule(TEXT("CoreTestFirst"));
		// The event is added after the nested load returns, so First up always precedes Second up.
		Events().Add(FString("Second up"));
	}
	void ShutdownModule() override { Events().Add(FString("Second down")); }
};
}

// Registration ties a name to a class without starting it, so a module can be registered and still
// not loaded.
IMPLEMENT_MODULE(FFirstTestModule, CoreTestFirst)
IMPLEMENT_MODULE(FSecondTestModule, CoreTestSecond)

TEST(ModuleManagerTest, LoadQueryAndShutDownInReverseOrder)
{
	FModuleManager& Manager = FModuleManager::Get();
	Events().Reset();
	EXPECT_TRUE(Manager.IsModuleRegistered(TEXT("CoreTestFirst")));
	EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("CoreTestSecond")));
	EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("HullsmithEditor")));
	// An unregistered name gives a null pointer, which callers have to check.
	EXPECT_EQ(Manager.LoadModule(TEXT("HullsmithGPU")), nullptr);

	IModuleInterface* Second = Manager.LoadModule(TEXT("CoreTestSecond"));
	ASSERT_NE(Second, nullptr);
	EXPECT_EQ(Manager.LoadModule(TEXT("coretestsecond")), Second); // loaded once, found by any case
	// Nothing here loads the first module directly; it is up only because the second one loaded it
	// while starting.
	EXPECT_TRUE(Manager.IsModuleLoaded(TEXT("CoreTestFirst")));
	EXPECT_EQ(FModuleManager::GetModulePtr<FSecondTestModule>(TEXT("CoreTestSecond")), Second);

	// Loading of the second module begins first, yet the first module goes down last. The order
	// thus follows completed startups, which keeps a dependency alive while its user shuts down.
	Manager.UnloadModulesAtShutdown();
	EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("CoreTestFirst")));
	EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("CoreTestSecond")));
	const TArray<FString> Expected{FString("First up"), FString("Second up"), FString("Second down"), FString("First down")};
	ASSERT_EQ(Events().Num(), Expected.Num());
	for (int32 Index = 0; Index < Expected.Num(); ++Index)
		EXPECT_TRUE(Events()[Index].Equals(Expected[Index])) << Events()[Index];
	// Unloading a module that is already down reports false and adds no event.
	EXPECT_FALSE(Manager.UnloadModule(TEXT("CoreTestFirst")));
}

TEST(PluginManagerTest, FindsTheHullsmithDescriptor)
{
	TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(FString("Hullsmith"));
	ASSERT_TRUE(Plugin.IsValid());
	const FPluginDescriptor& Descriptor = Plugin->GetDescriptor();
	EXPECT_STREQ(*Descriptor.VersionName, "1.0.0");
	EXPECT_EQ(Descriptor.Version, 1);
	EXPECT_STREQ(*Descriptor.FriendlyName, "Hullsmith");
	// The count is asserted because the checks below index the array; the modules must also keep
	// this order.
	ASSERT_EQ(Descriptor.Modules.Num(), 3);
	EXPECT_EQ(Descriptor.Modules[0].Name, FName("HullsmithCleave"));
	EXPECT_EQ(Descriptor.Modules[1].Name, FName("HullsmithCore"));
	EXPECT_EQ(Descriptor.Modules[2].Name, FName("HullsmithRuntime"));
	EXPECT_TRUE(IPluginManager::Get().FindPlugin(FString("hullsmith")).IsValid());
	EXPECT_FALSE(IPluginManager::Get().FindPlugin(FString("HullsmithGPU")).IsValid());
	EXPECT_TRUE(Plugin->GetBaseDir().EndsWith("Plugins/Hullsmith"));
}

TEST(PluginManagerTest, DiscoversNestedPluginsAndSkipsBrokenOnes)
{
	namespace fs = std::filesystem;
	// The process id keeps test runs that happen at the same time out of each other's folders.
	const fs::path Root = fs::temp_directory_path() / ("hs_plugins_" + std::to_string(::getpid()));
	// The extra Group level shows that the search descends below the direct children of Plugins.
	fs::create_directories(Root / "Plugins" / "Group" / "Nested");
	fs::create_directories(Root / "Plugins" / "Broken");
	std::ofstream(Root / "Plugins" / "Group" / "Nested" / "Nested.uplugin")
		<< R"({"FileVersion": 3, "Version": 4, "VersionName": "2.1 \u00b7 beta", "Modules": [{"Name": "NestedRuntime", "Type": "Runtime"}]})";
	// The JSON ends in the middle of a value. Such a descriptor must be skipped without stopping
	// the discovery of the others.
	std::ofstream(Root / "Plugins" / "Broken" / "Broken.uplugin") << R"({"FileVersion": 3, "Version": )";
	FPaths::SetProjectDirForTesting(FString(Root.string()));
	IPluginManager::Get().RefreshPluginsList();
	TSharedPtr<IPlugin> Nested = IPluginManager::Get().FindPlugin(FString("Nested"));
	ASSERT_TRUE(Nested.IsValid());
	EXPECT_STREQ(*Nested->GetDescriptor().VersionName, "2.1 \xC2\xB7 beta");
	EXPECT_EQ(Nested->GetDescriptor().Version, 4);
	EXPECT_FALSE(IPluginManager::Get().FindPlugin(FString("Broken")).IsValid());
	// The refresh replaces the old list instead of adding to it, so plugins of the previous
	// project directory are gone.
	EXPECT_FALSE(IPluginManager::Get().FindPlugin(FString("Hullsmith")).IsValid());
	// The directory override and the plugin list are global, so both are restored for the tests
	// that run later.
	FPaths::SetProjectDirForTesting(FString());
	IPluginManager::Get().RefreshPluginsList();
	EXPECT_TRUE(IPluginManager::Get().FindPlugin(FString("Hullsmith")).IsValid());
	fs::remove_all(Root);
}

TEST(PluginManagerTest, DescriptorErrors)
{
	struct FCase
	{
		const char* Text;
		bool bValid;
	};
	// The rows show that the root must be an object, that FileVersion and each module's Name are
	// required, and that text after the closing brace is an error. An empty module list and
	// escaped quotes are accepted.
	const FCase Cases[] = {
		{"", false},
		{"[1, 2]", false},
		{"{\"Version\": 1}", false},
		{"{\"FileVersion\": 3, \"Modules\": [{\"Type\": \"Runtime\"}]}", false},
		{"{\"FileVersion\": 3} trailing", false},
		{"{\"FileVersion\": 3, \"Modules\": []}", true},
		{"{\"FileVersion\": 3, \"VersionName\": \"x\\\"y\"}", true},
	};
	for (const FCase& Case : Cases)
	{
		FPluginDescriptor Descriptor;
		FText Reason;
		EXPECT_EQ(Descriptor.Read(FString(Case.Text), Reason), Case.bValid) << Case.Text;
		// Reason and result must agree: a failure always explains itself, and a success leaves the
		// reason empty.
		EXPECT_EQ(Reason.IsEmpty(), Case.bValid) << Case.Text;
	}
	FPluginDescriptor Missing;
	FText Reason;
	EXPECT_FALSE(Missing.Load(FString("/nonexistent/none.uplugin"), Reason));
}

TEST(PathsTest, ProjectFoldersAndPieces)
{
	EXPECT_TRUE(FPaths::ProjectDir().EndsWith("/"));
	EXPECT_TRUE(FPaths::DirectoryExists(FPaths::ProjectPluginsDir()));
	EXPECT_TRUE(FPaths::FileExists(FPaths::ProjectPluginsDir() / "Hullsmith/Hullsmith.uplugin"));
	EXPECT_STREQ(*FPaths::Combine(FString("a"), FString("b"), FString("c.txt")), "a/b/c.txt");
	EXPECT_STREQ(*FPaths::GetCleanFilename(FString("x/y/z.log")), "z.log");
	// The base name drops folder and extension, the extension comes without its dot, and the path
	// has no trailing slash.
	EXPECT_STREQ(*FPaths::GetBaseFilename(FString("x/y/z.log")), "z");
	EXPECT_STREQ(*FPaths::GetExtension(FString("x/y/z.log")), "log");
	EXPECT_STREQ(*FPaths::GetPath(FString("x/y/z.log")), "x/y");
}
