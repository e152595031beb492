// Character and C-string helpers. Case folding is ASCII only.
#pragma once

#include <cstdlib>
#include <cstring>

#include "CoreTypes.h"

namespace ESearchCase
{
// Supplies character tests and C-string operations on TCHAR text, plus enums naming the case and
// direction choices of a search. FChar works from fixed ASCII ranges, so the locale has no effect
// and characters outside them pass through case folding unchanged. The inline FCString functions
// forward to the C library and keep no state. Strlen takes null as length 0; the other inline ones
// pass their pointers straight on, so those must be valid, terminated strings.
enum Type
{
	CaseSensitive,
	IgnoreCase,
};
}

namespace ESearchDir
{
enum Type
{
	FromStart,
	FromEnd,
};
}

struct FChar
{
	// For 'C', the offset from 'A' is 2, and 'a' + 2 gives 'c'.
	static constexpr TCHAR ToLower(TCHAR C) { return (C >= 'A' && C <= 'Z') ? static_cast<TCHAR>(C - 'A' + 'a') : C; }
	static constexpr TCHAR ToUpper(TCHAR C) { return (C >= 'a' && C <= 'z') ? static_cast<TCHAR>(C - 'a' + 'A') : C; }
	static constexpr bool IsDigit(TCHAR C) { return C >= '0' && C <= '9'; }
	static constexpr bool IsAlpha(TCHAR C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
	static constexpr bool IsAlnum(TCHAR C) { return IsDigit(C) || IsAlpha(C); }
	static constexpr bool IsUpper(TCHAR C) { return C >= 'A' && C <= 'Z'; }
	static constexpr bool IsLower(TCHAR C) { return C >= 'a' && C <= 'z'; }
	static constexpr bool IsWhitespace(TCHAR C)
	{
		return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f';
	}
	static constexpr bool IsHexDigit(TCHAR C) { return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
};

struct FCString
{
	static int32 Strlen(const TCHAR* S) { return S ? static_cast<int32>(std::strlen(S)) : 0; }
	static int32 Strcmp(const TCHAR* A, const TCHAR* B) { return std::strcmp(A, B); }
	static int32 Strncmp(const TCHAR* A, const TCHAR* B, SIZE_T Count) { return std::strncmp(A, B, Count); }
	// Case-insensitive comparison, ASCII folding.
	static int32 Stricmp(const TCHAR* A, const TCHAR* B);
	static int32 Strnicmp(const TCHAR* A, const TCHAR* B, SIZE_T Count);
	static const TCHAR* Strstr(const TCHAR* Haystack, const TCHAR* Needle) { return std::strstr(Haystack, Needle); }
	static const TCHAR* Stristr(const TCHAR* Haystack, const TCHAR* Needle);
	// Leading whitespace is skipped and parsing stops at the first non-digit, so "12abc" gives 12;
	// text without a number gives 0.
	static int32 Atoi(const TCHAR* S) { return static_cast<int32>(std::strtol(S, nullptr, 10)); }
	static int64 Atoi64(const TCHAR* S) { return std::strtoll(S, nullptr, 10); }
	static float Atof(const TCHAR* S) { return std::strtof(S, nullptr); }
	static double Atod(const TCHAR* S) { return std::strtod(S, nullptr); }
	// End, when not null, receives the first unread character; End equal to S means no number was
	// read, which a result of 0 alone cannot show.
	static int32 Strtoi(const TCHAR* S, TCHAR** End, int32 Base) { return static_cast<int32>(std::strtol(S, End, Base)); }
	static bool ToBool(const TCHAR* S);
	static bool IsNumeric(const TCHAR* S);
};
