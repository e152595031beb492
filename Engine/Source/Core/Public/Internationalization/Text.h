// FText: text shown to users. This engine does not localise: a text is its source string, with the
// namespace and key it was declared under.
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Templates/UnrealTemplate.h"
#include "UObject/NameTypes.h"

class FText
{
	FString SourceString;
	FString Namespace;
	FString Key;

	friend class FTextInspector;

public:
	FText() = default;

	static FText FromString(const FString& Text)
	{
		FText Result;
		Result.SourceString = Text;
		return Result;
	}
	static FText FromString(FString&& Text)
	{
		FText Result;
		Result.SourceString = MoveTemp(Text);
		return Result;
	}
	static FText FromName(const FName& Name) { return FromString(Name.ToString()); }
	static FText AsCultureInvariant(const FString& Text) { return FromString(Text); }
	static FText FromLocalized(const TCHAR* InNamespace, const TCHAR* InKey, const TCHAR* InSource)
	{
		FText Result;
		Result.SourceString = InSource;
		Result.Namespace = InNamespace;
		Result.Key = InKey;
		return Result;
	}
	static const FText& GetEmpty();

	const FString& ToString() const { return SourceString; }
	bool IsEmpty() const { return SourceString.IsEmpty(); }
	bool EqualTo(const FText& Other) const { return SourceString.Equals(Other.SourceString, ESearchCase::CaseSensitive); }
	bool IdenticalTo(const FText& Other) const
	{
		return EqualTo(Other) && Namespace.Equals(Other.Namespace, ESearchCase::CaseSensitive) &&
			   Key.Equals(Other.Key, ESearchCase::CaseSensitive);
	}
};

// Reads the declaration of a text (as the engine's inspector does).
class FTextInspector
{
public:
	static const FString& GetSourceString(const FText& Text) { return Text.SourceString; }
	static FString GetNamespace(const FText& Text) { return Text.Namespace; }
	static FString GetKey(const FText& Text) { return Text.Key; }
};

std::ostream& operator<<(std::ostream& Stream, const FText& Text);

#define NSLOCTEXT(InNamespace, InKey, InTextLiteral) FText::FromLocalized(TEXT(InNamespace), TEXT(InKey), TEXT(InTextLiteral))
// Needs LOCTEXT_NAMESPACE defined as a string literal where it is used.
#define LOCTEXT(InKey, InTextLiteral) FText::FromLocalized(TEXT(LOCTEXT_NAMESPACE), TEXT(InKey), TEXT(InTextLiteral))
#define INVTEXT(InTextLiteral) FText::AsCultureInvariant(FString(TEXT(InTextLiteral)))
