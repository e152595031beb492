/*
 * Formats, parses and generates 128-bit identifiers held as four 32-bit words, A to D. Parse
 * accepts each form ToString writes, in either letter case.
 */
#include "Misc/Guid.h"

#include <ostream>
#include <random>

uint32& FGuid::operator[](int32 Index)
{
	check(Index >= 0 && Index < 4);
	return Index == 0 ? A : Index == 1 ? B : Index == 2 ? C : D;
}

const uint32& FGuid::operator[](int32 Index) const
{
	check(Index >= 0 && Index < 4);
	return Index == 0 ? A : Index == 1 ? B : Index == 2 ? C : D;
}

FString FGuid::ToString(EGuidFormats Format) const
{
	switch (Format)
	{
	case EGuidFormats::DigitsWithHyphens:
		// B and C are split into 16-bit halves to give groups of 8-4-4-4-12 digits.
		return FString::Printf("%08X-%04X-%04X-%04X-%04X%08X", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::DigitsWithHyphensInBraces:
		return FString::Printf("{%08X-%04X-%04X-%04X-%04X%08X}", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
	case EGuidFormats::Digits:
	default:
		return FString::Printf("%08X%08X%08X%08X", A, B, C, D);
	}
}

bool FGuid::Parse(const FString& Text, FGuid& OutGuid)
{
	FString Digits = Text.TrimStartAndEnd();
	if (Digits.StartsWith("{") && Digits.EndsWith("}"))
		Digits = Digits.Mid(1, Digits.Len() - 2);
	if (Digits.Len() == 36)
	{
		if (Digits[8] != '-' || Digits[13] != '-' || Digits[18] != '-' || Digits[23] != '-')
			return false;
		// Removes every hyphen, so one in a wrong place leaves fewer than 32 digits and fails the
		// length test below.
		Digits = Digits.Replace("-", "");
	}
	if (Digits.Len() != 32)
		return false;
	uint32 Parts[4] = {};
	for (int32 Index = 0; Index < 32; ++Index)
	{
		const TCHAR C = Digits[Index];
		if (!FChar::IsHexDigit(C))
			return false;
		const uint32 Value = FChar::IsDigit(C) ? uint32(C - '0') : uint32(FChar::ToLower(C) - 'a' + 10);
		// Eight digits fill each word, highest first: "1F" builds up as 1, then 1 * 16 + 15 = 31.
		Parts[Index / 8] = (Parts[Index / 8] << 4) | Value;
	}
	OutGuid = FGuid(Parts[0], Parts[1], Parts[2], Parts[3]);
	return true;
}

FGuid FGuid::NewGuid()
{
	// One generator per thread needs no lock.
	static thread_local std::mt19937 Generator{std::random_device{}()};
	FGuid Result;
	do
	{
		Result = FGuid(Generator(), Generator(), Generator(), Generator());
	} while (!Result.IsValid());
	return Result;
}

std::ostream& operator<<(std::ostream& Stream, const FGuid& Guid)
{
	return Stream << Guid.ToString();
}
