/*
 * Reads ini files on demand and answers typed lookups by section and key. GetString resolves the
 * path, has Load parse or reuse the file's entries, and searches them; the other getters convert
 * the string it returns. The cached files are shared state guarded by Lock, and they stay in
 * memory until Flush, so later edits on disk are not seen before then.
 */
#include "Misc/ConfigCacheIni.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Misc/ScopeLock.h"

namespace UE::Core::Private
{
// Declared by hand to match the definitions in CommandLine.cpp; a change to a signature there must
// be repeated here.
bool ParseBoolText(const FString& Text, bool& OutValue);
bool ParseInt32Text(const FString& Text, int32& OutValue);
bool ParseFiniteDoubleText(const FString& Text, double& OutValue);
}

namespace
{
FConfigCacheIni GConfigCache;

FString ResolveConfigPath(const FString& Filename)
{
	// A bare file name is looked up in the project's config directory, while a name containing '/'
	// is used as given.
	if (Filename.Contains(TEXT("/")))
		return Filename;
	return FPaths::ProjectConfigDir() + Filename;
}
}

FConfigCacheIni* GConfig = &GConfigCache;
FString GGameIni = TEXT("DefaultGame.ini");

// The caller must hold Lock, and must keep holding it while using the result: the reference points
// into Files, which a later Load or Flush can change.
const TArray<FConfigCacheIni::FEntry>& FConfigCacheIni::Load(const FString& Path)
{
	for (const auto& File : Files)
		if (File.Key.Equals(Path))
			return File.Value;
	TArray<FEntry> Entries;
	TArray<FString> Lines;
	FString Section;
	if (FFileHelper::LoadFileToStringArray(Lines, *Path))
	{
		for (const FString& RawLine : Lines)
		{
			const FString Line = RawLine.TrimStartAndEnd();
			// Comments are recognised only at the start of a line; a ';' after a value stays part
			// of the value.
			if (Line.IsEmpty() || Line.StartsWith(TEXT(";")) || Line.StartsWith(TEXT("#")))
				continue;
			if (Line.StartsWith(TEXT("[")) && Line.EndsWith(TEXT("]")))
			{
				Section = Line.Mid(1, Line.Len() - 2).TrimStartAndEnd();
				continue;
			}
			int32 Equals = INDEX_NONE;
			// Skips entries before the first section header, lines without '=' and lines with
			// nothing before it.
			if (Section.IsEmpty() || !Line.FindChar('=', Equals) || Equals == 0)
				continue;
			FString Value = Line.Mid(Equals + 1).TrimStartAndEnd();
			// The length test stops a lone quote from counting as both the opening and the closing
			// one.
			if (Value.Len() >= 2 && Value.StartsWith(TEXT("\"")) && Value.EndsWith(TEXT("\"")))
				Value = Value.Mid(1, Value.Len() - 2);
			Entries.Add(FEntry{Section, Line.Left(Equals).TrimStartAndEnd(), Value});
		}
	}
	// A file that could not be read is cached too, with no entries, so it is not tried again until
	// Flush.
	Files.Add(TPair<FString, TArray<FEntry>>(Path, MoveTemp(Entries)));
	return Files.Last().Value;
}

bool FConfigCacheIni::GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename)
{
	FScopeLock Guard(&Lock);
	const TArray<FEntry>& Entries = Load(ResolveConfigPath(Filename));
	// Searching backwards makes the last of several equal keys win.
	for (int32 Index = Entries.Num() - 1; Index >= 0; --Index)
	{
		if (Entries[Index].Section.Equals(Section, ESearchCase::IgnoreCase) && Entries[Index].Key.Equals(Key, ESearchCase::IgnoreCase))
		{
			Value = Entries[Index].Value;
			return true;
		}
	}
	return false;
}

bool FConfigCacheIni::GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename)
{
	FString Text;
	return GetString(Section, Key, Text, Filename) && UE::Core::Private::ParseInt32Text(Text, Value);
}

bool FConfigCacheIni::GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename)
{
	FString Text;
	return GetString(Section, Key, Text, Filename) && UE::Core::Private::ParseFiniteDoubleText(Text, Value);
}

bool FConfigCacheIni::GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename)
{
	FString Text;
	return GetString(Section, Key, Text, Filename) && UE::Core::Private::ParseBoolText(Text, Value);
}

void FConfigCacheIni::Flush()
{
	FScopeLock Guard(&Lock);
	Files.Empty();
}
