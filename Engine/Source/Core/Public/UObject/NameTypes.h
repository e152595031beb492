// FName: a case-insensitive, interned name with a number suffix ("Hull_3" is the text "Hull" with number 3).
// Names compare and hash by identity (ignoring case); ToString gives the spelling first seen for the text.
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"

// The number part: 0 means no suffix, N + 1 means the suffix "_N".
#define NAME_NO_NUMBER_INTERNAL 0
#define NAME_INTERNAL_TO_EXTERNAL(x) ((x) - 1)
#define NAME_EXTERNAL_TO_INTERNAL(x) ((x) + 1)

enum EName : uint32
{
	NAME_None = 0,
};

class FName
{
	uint32 ComparisonIndex = 0;
	int32 Number = NAME_NO_NUMBER_INTERNAL;

public:
	FName() = default;
	FName(EName Name) : ComparisonIndex(static_cast<uint32>(Name)) {}
	FName(const TCHAR* Text);
	FName(const FString& Text) : FName(*Text) {}
	// A text and an explicit internal number (0: none; N + 1: suffix "_N").
	FName(const TCHAR* Text, int32 InNumber);
	FName(const FName& Other, int32 InNumber) : ComparisonIndex(Other.ComparisonIndex), Number(InNumber) {}

	bool IsNone() const { return ComparisonIndex == 0 && Number == NAME_NO_NUMBER_INTERNAL; }
	bool IsValid() const { return true; }
	int32 GetNumber() const { return Number; }
	void SetNumber(int32 InNumber) { Number = InNumber; }
	uint32 GetComparisonIndex() const { return ComparisonIndex; }
	FString ToString() const;
	void ToString(FString& Out) const { Out = ToString(); }
	FString GetPlainNameString() const;
	void AppendString(FString& Out) const { Out += ToString(); }

	bool operator==(const FName& Other) const { return ComparisonIndex == Other.ComparisonIndex && Number == Other.Number; }
	bool operator!=(const FName& Other) const { return !(*this == Other); }
	bool operator==(EName Other) const { return *this == FName(Other); }
	// Compares with a text, ignoring case.
	bool operator==(const TCHAR* Text) const;

	// Lexical order: by text ignoring case, then by number. Negative, zero or positive.
	int32 Compare(const FName& Other) const;
	bool LexicalLess(const FName& Other) const { return Compare(Other) < 0; }
	// Order by identity: fast and stable within one process, but not alphabetical.
	bool FastLess(const FName& Other) const
	{
		return ComparisonIndex != Other.ComparisonIndex ? ComparisonIndex < Other.ComparisonIndex : Number < Other.Number;
	}
	// As in the engine, < is the lexical order, so sorting an array of names sorts it alphabetically.
	bool operator<(const FName& Other) const { return Compare(Other) < 0; }
	bool operator>(const FName& Other) const { return Other.Compare(*this) < 0; }

	friend uint32 GetTypeHash(const FName& Name) { return Name.ComparisonIndex * 0x9E3779B1u + static_cast<uint32>(Name.Number); }
};

struct FNameLexicalLess
{
	bool operator()(const FName& A, const FName& B) const { return A.Compare(B) < 0; }
};
struct FNameFastLess
{
	bool operator()(const FName& A, const FName& B) const { return A.FastLess(B); }
};

std::ostream& operator<<(std::ostream& Stream, const FName& Name);
inline FString LexToString(const FName& Name) { return Name.ToString(); }
