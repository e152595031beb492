/*
 * Resolves the project and saved directories and splits path strings into their parts. A directory
 * comes from the override set in code, if there is one; the project directory then falls back to
 * the environment and last to the compiled-in default. One mutex guards both overrides. The
 * splitting functions work purely on text and know '/' as the one separator.
 */
#include "Misc/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#ifndef HS_DEFAULT_PROJECT_DIR
#define HS_DEFAULT_PROJECT_DIR "./"
#endif

namespace
{
std::mutex GPathMutex;
FString GProjectDirOverride;

FString WithSlash(FString Dir)
{
	if (!Dir.IsEmpty() && !Dir.EndsWith("/"))
		Dir += "/";
	return Dir;
}
}

FString FPaths::ProjectDir()
{
	{
		std::lock_guard Lock(GPathMutex);
		// An empty override means none is set, so passing an empty string to the setter restores
		// the normal lookup.
		if (!GProjectDirOverride.IsEmpty())
			return GProjectDirOverride;
	}
	if (const char* FromEnvironment = std::getenv("HS_PROJECT_DIR"); FromEnvironment && *FromEnvironment)
		return WithSlash(FString(FromEnvironment));
	return WithSlash(FString(HS_DEFAULT_PROJECT_DIR));
}

namespace
{
FString GSavedDirOverride;
}

FString FPaths::ProjectSavedDir()
{
	{
		std::lock_guard Lock(GPathMutex);
		if (!GSavedDirOverride.IsEmpty())
			return GSavedDirOverride;
	}
	// The lock is released by now, as ProjectDir takes the same non-recursive mutex.
	return ProjectDir() + "Saved/";
}

void FPaths::SetProjectSavedDirOverride(const FString& Dir)
{
	std::lock_guard Lock(GPathMutex);
	GSavedDirOverride = Dir.IsEmpty() ? FString() : WithSlash(Dir);
}

void FPaths::SetProjectDirForTesting(const FString& Dir)
{
	std::lock_guard Lock(GPathMutex);
	GProjectDirOverride = WithSlash(Dir);
}

bool FPaths::FileExists(const FString& Path)
{
	std::error_code Error;
	// The error_code overload turns a failed query into false instead of an exception.
	return std::filesystem::is_regular_file(std::filesystem::path(*Path), Error);
}

bool FPaths::DirectoryExists(const FString& Path)
{
	std::error_code Error;
	return std::filesystem::is_directory(std::filesystem::path(*Path), Error);
}

FString FPaths::GetCleanFilename(const FString& Path)
{
	int32 Slash = INDEX_NONE;
	Path.FindLastChar('/', Slash);
	return Slash == INDEX_NONE ? Path : Path.Mid(Slash + 1);
}

FString FPaths::GetBaseFilename(const FString& Path)
{
	const FString Clean = GetCleanFilename(Path);
	int32 Dot = INDEX_NONE;
	// Just the last extension goes: "a/b.tar.gz" gives "b.tar".
	return Clean.FindLastChar('.', Dot) ? Clean.Left(Dot) : Clean;
}

FString FPaths::GetPath(const FString& Path)
{
	int32 Slash = INDEX_NONE;
	return Path.FindLastChar('/', Slash) ? Path.Left(Slash) : FString();
}

FString FPaths::GetExtension(const FString& Path, bool bIncludeDot)
{
	const FString Clean = GetCleanFilename(Path);
	int32 Dot = INDEX_NONE;
	if (!Clean.FindLastChar('.', Dot))
		return FString();
	return Clean.Mid(bIncludeDot ? Dot : Dot + 1);
}
