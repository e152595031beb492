// Small file helpers: whole files as text, and folders.
#pragma once

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "CoreTypes.h"

class FFileHelper
{
public:
	// The whole file; false (Result unchanged) when it cannot be read.
	static bool LoadFileToString(FString& Result, const TCHAR* Filename);
	// Lines without their line ends.
	static bool LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename);
	// Writes (replaces) the file, making its folder first. The text goes to a temporary file beside it that
	// is then renamed, so a reader never sees half a file.
	static bool SaveStringToFile(const FString& String, const TCHAR* Filename);
	// Appends a line (a line end is added), making the folder first.
	static bool AppendLineToFile(const FString& Line, const TCHAR* Filename);
};

class IFileManager
{
public:
	static IFileManager& Get();
	// Makes a folder (and its parents when bTree); true when it exists afterwards.
	bool MakeDirectory(const TCHAR* Path, bool bTree = false);
	bool DirectoryExists(const TCHAR* Path);
	bool FileExists(const TCHAR* Path);
	bool Delete(const TCHAR* Filename);
	int64 FileSize(const TCHAR* Filename);
};
