// Loading assets by object path from the stand-in's cooked text files.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Interfaces/IPluginManager.h"
#include "Misc/Paths.h"
#include "UObject/CookedText.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtrTemplates.h"

namespace
{
// A cooked asset larger than this is refused rather than read into memory.
constexpr std::streamoff MaxCookedFileBytes = 64ll * 1024 * 1024;

// Guards the hidden set, the loaded map and GLastLoadError. It is not recursive, so Fail, which
// locks it, must not be called while it is held.
std::mutex GLoadMutex;
std::unordered_set<std::string>& HiddenAssets()
{
	static std::unordered_set<std::string> Set;
	return Set;
}
// Weak pointers, so this cache does not keep an asset alive; an entry whose object is gone yields
// null and the asset is read from its file again.
std::unordered_map<std::string, FWeakObjectPtr>& LoadedAssets()
{
	static std::unordered_map<std::string, FWeakObjectPtr> Map;
	return Map;
}

std::string LowerKey(const FString& Path)
{
	return Path.ToLower().ToStdString();
}

bool IsPathCharacter(char C)
{
	return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C == '-' || C == '/' || C == '.' || C == ' ';
}

// "/Hullsmith/Tests/Cube.Cube" -> mount "Hullsmith", relative "Tests/Cube", object "Cube". False for anything
// that is not a plain path of names: empty segments, ".", "..", other characters.
bool SplitObjectPath(const FString& ObjectPath, FString& OutMount, FString& OutRelative, FString& OutPackage, FString& OutObject)
{
	// The outputs are written only after every check has passed, so a refused path leaves them
	// untouched.
	const std::string Path = ObjectPath.ToStdString();
	if (Path.size() < 2 || Path.size() > 1024 || Path[0] != '/')
		return false;
	for (char C : Path)
		if (!IsPathCharacter(C))
			return false;
	const size_t LastSlash = Path.rfind('/');
	// Searching from the last slash leaves an earlier dot in the package path, where the segment
	// check refuses it: "/Game/a.b/C" fails on "a.b".
	const size_t Dot = Path.find('.', LastSlash);
	const std::string PackagePath = Dot == std::string::npos ? Path : Path.substr(0, Dot);
	// Without a dot the last segment doubles as the object name: "/Game/Cube" gives "Cube".
	std::string ObjectName = Dot == std::string::npos ? Path.substr(LastSlash + 1) : Path.substr(Dot + 1);
	if (ObjectName.empty() || ObjectName.find('.') != std::string::npos || ObjectName.find('/') != std::string::npos)
		return false;
	std::vector<std::string> Segments;
	// Drops the leading slash, which would otherwise produce an empty first segment and refuse
	// every path.
	std::stringstream Stream(PackagePath.substr(1));
	std::string Segment;
	while (std::getline(Stream, Segment, '/'))
	{
		// Refusing any dot rules out "." and "..", which could make the file name climb above the
		// content folder.
		if (Segment.empty() || Segment.find('.') != std::string::npos || Segment.front() == ' ' || Segment.back() == ' ')
			return false;
		Segments.push_back(Segment);
	}
	// getline yields no empty segment after a final slash, so that case is tested here:
	// "/Game/Cube/.X" has the package path "/Game/Cube/". Two segments are the minimum, a mount
	// and something inside it.
	if (Segments.size() < 2 || PackagePath.back() == '/')
		return false;
	OutMount = FString(Segments.front());
	std::string Relative;
	for (size_t Index = 1; Index < Segments.size(); ++Index)
		Relative += (Index > 1 ? "/" : "") + Segments[Index];
	OutRelative = FString(Relative);
	OutPackage = FString(PackagePath);
	OutObject = FString(ObjectName);
	return true;
}

FString ContentDirOfMount(const FString& Mount)
{
	if (Mount.Equals(TEXT("Game")))
		return FPaths::ProjectContentDir();
	if (Mount.Equals(TEXT("Engine")))
		return FPaths::EngineContentDir();
	TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(Mount);
	if (Plugin.IsValid() && Plugin->GetDescriptor().bCanContainContent)
		return Plugin->GetContentDir() + TEXT("/");
	// An empty result means that no content folder serves this mount. Otherwise the folder must
	// end in a slash, because the caller appends the relative path directly.
	return FString();
}

FString GLastLoadError;

UObject* Fail(const FString& Error)
{
	std::lock_guard<std::mutex> Lock(GLoadMutex);
	GLastLoadError = Error;
	return nullptr;
}
}

FString ResolveAssetPathToFile(const FString& ObjectPath)
{
	FString Mount, Relative, Package, Object;
	if (!SplitObjectPath(ObjectPath, Mount, Relative, Package, Object))
		return FString();
	const FString ContentDir = ContentDirOfMount(Mount);
	if (ContentDir.IsEmpty())
		return FString();
	// The object name plays no part in the file name: "/Game/Tests/Cube.Cube" becomes
	// "Tests/Cube.hsasset" under the project content folder.
	return ContentDir + Relative + TEXT(".hsasset");
}

// Returns a still living object from an earlier load, or reads, checks and builds the asset from
// its file. Failures return null and leave their reason for GetLastLoadError.
UObject* StaticLoadObject(UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename, uint32 LoadFlags,
	void* Sandbox, bool bAllowObjectReconciliation, void* InstancingContext)
{
	const FString ObjectPath(Name ? Name : TEXT(""));
	FString Mount, Relative, PackageName, ObjectName;
	if (Class == nullptr || !SplitObjectPath(ObjectPath, Mount, Relative, PackageName, ObjectName))
		return Fail(FString(TEXT("Not an object path: ")) + ObjectPath);
	const std::string Key = LowerKey(ObjectPath);
	{
		std::lock_guard<std::mutex> Lock(GLoadMutex);
		// Tested before the cache, so hiding also works on an asset that is already loaded. The
		// error is set directly because Fail would lock the mutex a second time.
		if (HiddenAssets().count(Key))
		{
			GLastLoadError = FString(TEXT("Asset not cooked: ")) + ObjectPath;
			return nullptr;
		}
		auto Found = LoadedAssets().find(Key);
		if (Found != LoadedAssets().end())
			if (UObject* Existing = Found->second.Get())
				return Existing;
	}
	const FString File = ResolveAssetPathToFile(ObjectPath);
	if (File.IsEmpty())
		return Fail(FString(TEXT("No content folder for ")) + ObjectPath);

	// Opening at the end lets tellg report the size; a failed tellg gives -1, which the range
	// check below refuses.
	std::ifstream Stream(File.ToStdString(), std::ios::binary | std::ios::ate);
	if (!Stream)
		return Fail(FString(TEXT("Missing asset file ")) + File);
	const std::streamoff Size = Stream.tellg();
	if (Size < 0 || Size > MaxCookedFileBytes)
		return Fail(FString(TEXT("Asset file too large or unreadable: ")) + File);
	std::string Text(static_cast<size_t>(Size), '\0');
	Stream.seekg(0);
	if (!Stream.read(Text.data(), Size))
		return Fail(FString(TEXT("Asset file unreadable: ")) + File);

	// Braces are needed: with parentheses this would declare a function.
	FCookedTextReader Reader{FString(Text)};
	TArray<FString> Values;
	FString Error;
	if (!Reader.ExpectLine(TEXT("HSCookedAsset"), 1, Values, Error) || !Values[0].Equals(TEXT("1")))
		return Fail(File + TEXT(": not a cooked asset of version 1"));
	if (!Reader.ExpectLine(TEXT("class"), 1, Values, Error))
		return Fail(File + TEXT(": ") + Error);
	// The names must match exactly, so a file holding a subclass of Class is refused too.
	if (!Values[0].Equals(Class->GetName()) || !Class->CanConstruct())
		return Fail(File + TEXT(": holds a ") + Values[0] + TEXT(", not a ") + Class->GetName());

	UPackage* Package = NewObject<UPackage>(nullptr, FName(PackageName), RF_Public);
	// The reader now stands after the "class" line, so LoadCookedText receives only the asset's
	// own lines.
	UObject* Object = Class->Construct(Package, FName(ObjectName), RF_Public);
	if (Object == nullptr || !Object->LoadCookedText(Reader, Error))
	{
		// Marking the package covers the half-loaded object as well: the collector also dooms what
		// lies inside a marked object.
		Package->MarkAsGarbage();
		return Fail(File + TEXT(": ") + Error);
	}
	std::lock_guard<std::mutex> Lock(GLoadMutex);
	// Recorded only after a complete load, so a failed one is never served from the cache.
	LoadedAssets()[Key] = Object;
	GLastLoadError.Empty();
	return Object;
}

// Reached by classes without a loader of their own; it fails the load with a message naming the
// class.
bool UObject::LoadCookedText(FCookedTextReader& Reader, FString& OutError)
{
	OutError = FString(TEXT("class ")) + GetClass()->GetName() + TEXT(" cannot be loaded from a cooked file");
	return false;
}

namespace UE::AssetLoading
{
void SetAssetHiddenForTesting(const FString& ObjectPath, bool bHidden)
{
	std::lock_guard<std::mutex> Lock(GLoadMutex);
	if (bHidden)
		HiddenAssets().insert(LowerKey(ObjectPath));
	else
		HiddenAssets().erase(LowerKey(ObjectPath));
}

void ClearHiddenAssetsForTesting()
{
	std::lock_guard<std::mutex> Lock(GLoadMutex);
	HiddenAssets().clear();
}

FString GetLastLoadError()
{
	std::lock_guard<std::mutex> Lock(GLoadMutex);
	// Returned by value, so the copy is made while the lock is held.
	return GLastLoadError;
}
}

FCookedTextReader::FCookedTextReader(const FString& Text)
{
	std::stringstream Stream(Text.ToStdString());
	std::string Line;
	while (std::getline(Stream, Line))
		Lines.Add(FString(Line));
}

bool FCookedTextReader::NextLine(TArray<FString>& OutWords)
{
	OutWords.Reset();
	while (NextIndex < Lines.Num())
	{
		// Counted from one and including skipped lines, so error messages match the file.
		LineNumber = NextIndex + 1;
		std::string Line = Lines[NextIndex++].ToStdString();
		// A '#' starts a comment anywhere in the line: "size 3 # note" yields "size" and "3".
		// Lines left without words are skipped.
		const size_t Hash = Line.find('#');
		if (Hash != std::string::npos)
			Line.resize(Hash);
		std::stringstream Words(Line);
		std::string Word;
		while (Words >> Word)
			OutWords.Add(FString(Word));
		if (OutWords.Num() > 0)
			return true;
	}
	return false;
}

// NumValues leaves out the keyword, so "class" with 1 value needs two words. A line that does not
// match is consumed all the same, and OutValues then stays unchanged.
bool FCookedTextReader::ExpectLine(const TCHAR* Keyword, int32 NumValues, TArray<FString>& OutValues, FString& OutError)
{
	TArray<FString> Words;
	if (!NextLine(Words))
	{
		OutError = FString(TEXT("ends before \"")) + Keyword + TEXT("\"");
		return false;
	}
	if (!Words[0].Equals(Keyword) || Words.Num() != NumValues + 1)
	{
		OutError = FString::Printf(TEXT("line %d: expected \"%s\" with %d values"), LineNumber, Keyword, NumValues);
		return false;
	}
	OutValues.Reset();
	for (int32 Index = 1; Index < Words.Num(); ++Index)
		OutValues.Add(Words[Index]);
	return true;
}

bool FCookedTextReader::ParseInt(const FString& Word, int64 Min, int64 Max, int64& OutValue)
{
	const std::string Text = Word.ToStdString();
	if (Text.empty())
		return false;
	// strtoll sets errno on overflow but does not clear it on success, so an old error would
	// otherwise refuse a good number.
	errno = 0;
	char* End = nullptr;
	const long long Value = std::strtoll(Text.c_str(), &End, 10);
	// End must reach the end of the word, so "12x" is refused instead of read as 12.
	if (errno != 0 || End != Text.c_str() + Text.size() || Value < Min || Value > Max)
		return false;
	OutValue = Value;
	return true;
}

bool FCookedTextReader::ParseDouble(const FString& Word, double& OutValue)
{
	const std::string Text = Word.ToStdString();
	if (Text.empty())
		return false;
	errno = 0;
	char* End = nullptr;
	const double Value = std::strtod(Text.c_str(), &End);
	// strtod accepts "inf" and "nan" without an error, hence the separate finite check.
	if (errno != 0 || End != Text.c_str() + Text.size() || !std::isfinite(Value))
		return false;
	OutValue = Value;
	return true;
}

bool FCookedTextReader::ParseBool(const FString& Word, bool& OutValue)
{
	// Words are accepted in any letter case; anything else, such as "yes" or "2", fails and leaves
	// OutValue as it was.
	if (Word.Equals(TEXT("true"), ESearchCase::IgnoreCase) || Word.Equals(TEXT("1")))
		OutValue = true;
	else if (Word.Equals(TEXT("false"), ESearchCase::IgnoreCase) || Word.Equals(TEXT("0")))
		OutValue = false;
	else
		return false;
	return true;
}
