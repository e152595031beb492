// The stand-in's cooked asset format: a text file of lines, each a list of words separated by spaces or tabs;
// '#' starts a comment, blank lines are skipped. The first line is "HSCookedAsset 1", the second
// "class <ClassName>"; the rest belongs to the class (UObject::LoadCookedText).
#pragma once

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "CoreTypes.h"

class FCookedTextReader
{
public:
	explicit FCookedTextReader(const FString& Text);

	// The next line's words; false at the end of the file.
	bool NextLine(TArray<FString>& OutWords);
	// The next line, which must start with Keyword and have exactly NumValues more words.
	bool ExpectLine(const TCHAR* Keyword, int32 NumValues, TArray<FString>& OutValues, FString& OutError);
	// 1-based number of the line last read (for error texts).
	int32 GetLineNumber() const { return LineNumber; }

	// Strict number parsing: the whole word, finite, in range.
	static bool ParseInt(const FString& Word, int64 Min, int64 Max, int64& OutValue);
	static bool ParseDouble(const FString& Word, double& OutValue);
	static bool ParseBool(const FString& Word, bool& OutValue);

private:
	TArray<FString> Lines;
	int32 NextIndex = 0;
	int32 LineNumber = 0;
};
