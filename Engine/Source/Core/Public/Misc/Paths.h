// FPaths: the project's folders. The project folder is where Plugins/, Config/, Content/ and Saved/ live:
// by default the checkout this engine was built from, or the HS_PROJECT_DIR environment variable.
#pragma once

#include "Containers/UnrealString.h"
#include "CoreTypes.h"

class FPaths
{
public:
	// Each folder ends with '/'.
	static FString ProjectDir();
	static FString ProjectPluginsDir() { return ProjectDir() + "Plugins/"; }
	static FString ProjectConfigDir() { return ProjectDir() + "Config/"; }
	static FString ProjectContentDir() { return ProjectDir() + "Content/"; }
	// The project's Saved/ folder, unless a run was given a folder of its own (SetProjectSavedDirOverride).
	static FString ProjectSavedDir();
	// Ours: a run's Saved/ folder elsewhere (the Launch option -HSSavedDir=), so parallel runs never share
	// logs and screenshots; empty restores the default.
	static void SetProjectSavedDirOverride(const FString& Dir);
	static FString ProjectLogDir() { return ProjectSavedDir() + "Logs/"; }
	static FString ScreenShotDir() { return ProjectSavedDir() + "Screenshots/"; }
	static FString EngineDir() { return ProjectDir() + "Engine/"; }
	static FString EngineContentDir() { return EngineDir() + "Content/"; }
	// Tests and tools: use another project folder (empty restores the default).
	static void SetProjectDirForTesting(const FString& Dir);

	static FString Combine(const FString& A, const FString& B) { return A / B; }
	template <typename... Rest>
	static FString Combine(const FString& A, const FString& B, const Rest&... More)
	{
		return Combine(A / B, FString(More)...);
	}
	static bool FileExists(const FString& Path);
	static bool DirectoryExists(const FString& Path);
	static FString GetCleanFilename(const FString& Path);
	static FString GetBaseFilename(const FString& Path);
	static FString GetPath(const FString& Path);
	static FString GetExtension(const FString& Path, bool bIncludeDot = false);
};
