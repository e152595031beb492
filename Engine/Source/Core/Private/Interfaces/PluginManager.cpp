/*
 * Finds plugins below the project's plugin folder and reads their JSON descriptors. The manager
 * scans the folder on the first query and keeps the list until RefreshPluginsList asks for another
 * scan. For each descriptor file found, Load reads the text and Read checks it and fills in the
 * fields; the result is wrapped in an FPlugin. Callers receive shared references to these objects.
 */
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Interfaces/IPluginManager.h"
#include "Interfaces/Json.h"
#include "Misc/Paths.h"

using UE::Core::Private::FJsonValue;

// Fills the descriptor from JSON text. The root must be an object with a numeric FileVersion, and
// each module needs a name. Other fields are optional: one that is missing or of the wrong type
// keeps its default. On failure OutFailReason says why.
bool FPluginDescriptor::Read(const FString& Text, FText& OutFailReason)
{
	FJsonValue Root;
	std::string Error;
	if (!UE::Core::Private::ParseJson(Text.ToStdString(), Root, Error))
	{
		OutFailReason = FText::FromString(FString::Printf("Failed to read the plugin descriptor: %s.", Error.c_str()));
		return false;
	}
	if (Root.Type != FJsonValue::EType::Object)
	{
		OutFailReason = FText::FromString(FString("The plugin descriptor is not a JSON object."));
		return false;
	}
	const FJsonValue* FileVersionValue = Root.Find("FileVersion");
	if (!FileVersionValue || FileVersionValue->Type != FJsonValue::EType::Number)
	{
		OutFailReason = FText::FromString(FString("The plugin descriptor has no FileVersion."));
		return false;
	}
	// Values are gathered here and moved into this object only at the end, so a failure halfway
	// through the modules leaves the descriptor as it was.
	FPluginDescriptor Result;
	Result.FileVersion = static_cast<int32>(FileVersionValue->Number);
	auto ReadString = [&Root](const char* Key, FString& Out) {
		if (const FJsonValue* Value = Root.Find(Key); Value && Value->Type == FJsonValue::EType::String)
			Out = FString(Value->String);
	};
	if (const FJsonValue* Value = Root.Find("Version"); Value && Value->Type == FJsonValue::EType::Number)
		Result.Version = static_cast<int32>(Value->Number);
	ReadString("VersionName", Result.VersionName);
	ReadString("FriendlyName", Result.FriendlyName);
	ReadString("Description", Result.Description);
	ReadString("Category", Result.Category);
	ReadString("CreatedBy", Result.CreatedBy);
	if (const FJsonValue* Value = Root.Find("CanContainContent"); Value && Value->Type == FJsonValue::EType::Bool)
		Result.bCanContainContent = Value->Bool;
	if (const FJsonValue* Modules = Root.Find("Modules"); Modules && Modules->Type == FJsonValue::EType::Array)
	{
		for (const FJsonValue& Module : Modules->Array)
		{
			// Looking up the name before checking the type is harmless, because Find returns null
			// for a value that is not an object.
			const FJsonValue* Name = Module.Find("Name");
			if (Module.Type != FJsonValue::EType::Object || !Name || Name->Type != FJsonValue::EType::String)
			{
				OutFailReason = FText::FromString(FString("A module of the plugin descriptor has no name."));
				return false;
			}
			FModuleDescriptor Descriptor;
			Descriptor.Name = FName(Name->String.c_str());
			if (const FJsonValue* Type = Module.Find("Type"); Type && Type->Type == FJsonValue::EType::String)
				Descriptor.Type = FString(Type->String);
			if (const FJsonValue* Phase = Module.Find("LoadingPhase"); Phase && Phase->Type == FJsonValue::EType::String)
				Descriptor.LoadingPhase = FString(Phase->String);
			Result.Modules.Add(Descriptor);
		}
	}
	*this = MoveTemp(Result);
	return true;
}

bool FPluginDescriptor::Load(const FString& FileName, FText& OutFailReason)
{
	// Binary mode hands the bytes to the parser exactly as they are stored.
	std::ifstream File(*FileName, std::ios::binary);
	if (!File)
	{
		OutFailReason = FText::FromString(FString::Printf("Failed to open the plugin descriptor '%s'.", *FileName));
		return false;
	}
	std::stringstream Contents;
	Contents << File.rdbuf();
	// An empty file opens without trouble and is then refused by the parser with "unexpected end".
	return Read(FString(Contents.str()), OutFailReason);
}

namespace
{
class FPlugin final : public IPlugin
{
	FString Name;
	FString FileName;
	FPluginDescriptor Descriptor;

public:
	FPlugin(FString InName, FString InFileName, FPluginDescriptor InDescriptor)
		: Name(MoveTemp(InName)), FileName(MoveTemp(InFileName)), Descriptor(MoveTemp(InDescriptor))
	{
	}
	const FString& GetName() const override { return Name; }
	// Falls back to the plugin's name when the descriptor gives no friendly one. Either way the
	// reference points into this object and must not outlive it.
	const FString& GetFriendlyName() const override { return Descriptor.FriendlyName.IsEmpty() ? Name : Descriptor.FriendlyName; }
	FString GetDescriptorFileName() const override { return FileName; }
	// The plugin's root is the folder of its descriptor, and the content folder is derived from
	// it.
	FString GetBaseDir() const override { return FPaths::GetPath(FileName); }
	FString GetContentDir() const override { return GetBaseDir() / "Content"; }
	const FPluginDescriptor& GetDescriptor() const override { return Descriptor; }
	bool IsEnabled() const override { return true; }
};

class FPluginManager final : public IPluginManager
{
	std::mutex Mutex;
	bool bDiscovered = false;
	TArray<TSharedRef<IPlugin>> Plugins;

	// A folder holding a descriptor is a plugin, and its subfolders are not searched further.
	void Discover(const std::filesystem::path& Folder, int32 Depth)
	{
		std::error_code Error;
		// The error code overload reports a missing folder as false instead of throwing, so a
		// project without plugins ends up with an empty list. The starting folder has depth 0, and
		// folders more than 8 levels below it are not searched.
		if (Depth > 8 || !std::filesystem::is_directory(Folder, Error))
			return;
		TArray<FString> SubFolders;
		bool bFoundDescriptor = false;
		for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error))
		{
			if (Entry.is_regular_file(Error) && Entry.path().extension() == ".uplugin")
			{
				FPluginDescriptor Descriptor;
				FText Reason;
				const FString FileName(Entry.path().generic_string());
				// A descriptor that fails to load does not mark the folder as a plugin, so its
				// subfolders are still searched.
				if (Descriptor.Load(FileName, Reason))
				{
					// The plugin is named after the descriptor file without its extension, not
					// after any field inside it.
					Plugins.Add(MakeShared<FPlugin>(FString(Entry.path().stem().string()), FileName, MoveTemp(Descriptor)));
					bFoundDescriptor = true;
				}
			}
			else if (Entry.is_directory(Error))
			{
				SubFolders.Add(FString(Entry.path().generic_string()));
			}
		}
		if (bFoundDescriptor)
			return;
		// Directory iteration has no fixed order, so the subfolders are sorted to visit them in
		// the same order on each scan.
		SubFolders.Sort([](const FString& A, const FString& B) { return A.Compare(B) < 0; });
		for (const FString& Sub : SubFolders)
			Discover(std::filesystem::path(*Sub), Depth + 1);
	}

	// Callers must hold Mutex, since this reads and rebuilds the shared list without locking.
	void EnsureDiscovered()
	{
		if (bDiscovered)
			return;
		Plugins.Reset();
		Discover(std::filesystem::path(*FPaths::ProjectPluginsDir()), 0);
		// Set even when nothing was found, so an empty result is kept too and the disk is not
		// searched on each query.
		bDiscovered = true;
	}

public:
	TSharedPtr<IPlugin> FindPlugin(const FString& Name) override
	{
		std::lock_guard Lock(Mutex);
		EnsureDiscovered();
		for (const TSharedRef<IPlugin>& Plugin : Plugins)
			if (Plugin->GetName().Equals(Name, ESearchCase::IgnoreCase))
				return Plugin;
		// Reached when no name matches, compared without regard to case.
		return nullptr;
	}
	TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() override
	{
		std::lock_guard Lock(Mutex);
		EnsureDiscovered();
		return Plugins;
	}
	// Takes no lock itself: GetDiscoveredPlugins does, and the mutex is not recursive. The lists
	// are the same because each FPlugin reports itself as enabled.
	TArray<TSharedRef<IPlugin>> GetEnabledPlugins() override { return GetDiscoveredPlugins(); }
	void RefreshPluginsList() override
	{
		std::lock_guard Lock(Mutex);
		// Clearing the flag forces a new scan, which creates new plugin objects. References handed
		// out earlier keep the old objects and their old descriptors alive.
		bDiscovered = false;
		EnsureDiscovered();
	}
};
}

IPluginManager& IPluginManager::Get()
{
	// Allocated once and not destroyed, so the manager can still be used while other static
	// objects are torn down at exit.
	static FPluginManager* Manager = new FPluginManager;
	return *Manager;
}
