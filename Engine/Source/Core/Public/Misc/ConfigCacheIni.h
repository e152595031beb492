// The game's configuration: INI files under the project's Config/ folder, read once and kept. Sections are
// "[Name]"; entries "Key=Value"; ';' or '#' at the start of a line makes a comment. Section and key names
// ignore case; the last entry of a key wins; a value in double quotes loses them.
#pragma once

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "HAL/CriticalSection.h"

class FConfigCacheIni
{
public:
	// Filename: a path, or a bare file name ("DefaultGame.ini") taken in the project's Config/ folder. A
	// missing or unreadable file has no sections. False (Value unchanged) when the key is absent.
	bool GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename);
	bool GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename);
	bool GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename);
	// True/False, Yes/No, On/Off, 1/0 (any case); any other text counts as absent.
	bool GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename);
	// Forgets what was read, so the next read goes to the files again (tests).
	void Flush();

private:
	struct FEntry
	{
		FString Section;
		FString Key;
		FString Value;
	};
	const TArray<FEntry>& Load(const FString& Path);
	FCriticalSection Lock;
	TArray<TPair<FString, TArray<FEntry>>> Files;
};

// The process's configuration.
extern FConfigCacheIni* GConfig;
// The game configuration file: "DefaultGame.ini" in the project's Config/ folder.
extern FString GGameIni;
