/*
 * Implements a string class over the byte string in Data: comparing, searching, slicing, trimming,
 * replacing, splitting, formatting and hashing. The substring searches share MatchesAt, and the
 * slicing methods clamp their counts to the string instead of failing. Methods that return a new
 * string leave this one untouched, whereas ReplaceInline and PathAppend change it in place.
 * Positions count bytes, so a multi-byte UTF-8 character takes up several of them.
 */
#include "Containers/UnrealString.h"

#include <cstdarg>
#include <cstdio>
#include <ostream>

namespace
{
bool CharsEqual(TCHAR A, TCHAR B, ESearchCase::Type SearchCase)
{
	return SearchCase == ESearchCase::CaseSensitive ? A == B : FChar::ToLower(A) == FChar::ToLower(B);
}

bool MatchesAt(const std::string& Data, size_t Position, const TCHAR* SubStr, size_t SubLen, ESearchCase::Type SearchCase)
{
	// Rejects a match that would run past the end, so the loop below can index Data without
	// further checks.
	if (Position + SubLen > Data.size())
		return false;
	for (size_t Index = 0; Index < SubLen; ++Index)
		if (!CharsEqual(Data[Position + Index], SubStr[Index], SearchCase))
			return false;
	return true;
}
}

bool FString::Equals(const FString& Other, ESearchCase::Type SearchCase) const
{
	// Case folding works byte by byte and cannot change the length, so differing sizes settle the
	// answer at once.
	if (Data.size() != Other.Data.size())
		return false;
	if (SearchCase == ESearchCase::CaseSensitive)
		return Data == Other.Data;
	for (size_t Index = 0; Index < Data.size(); ++Index)
		if (FChar::ToLower(Data[Index]) != FChar::ToLower(Other.Data[Index]))
			return false;
	return true;
}

int32 FString::Compare(const FString& Other, ESearchCase::Type SearchCase) const
{
	if (SearchCase == ESearchCase::CaseSensitive)
	{
		const int Result = Data.compare(Other.Data);
		// The standard compare promises only a sign, so its result is brought down to -1, 0 or 1.
		return Result < 0 ? -1 : (Result > 0 ? 1 : 0);
	}
	return FCString::Stricmp(Data.c_str(), Other.Data.c_str());
}

// Returns the index of the match, or INDEX_NONE. When searching from the start, StartPosition is
// the first index tried, other negative values count as 0, and an empty SubStr matches right there
// if the index lies within the string.
int32 FString::Find(const TCHAR* SubStr, ESearchCase::Type SearchCase, ESearchDir::Type SearchDir, int32 StartPosition) const
{
	if (!SubStr)
		return INDEX_NONE;
	const size_t SubLen = std::char_traits<char>::length(SubStr);
	if (SearchDir == ESearchDir::FromStart)
	{
		size_t Start = StartPosition == INDEX_NONE ? 0 : static_cast<size_t>(StartPosition < 0 ? 0 : StartPosition);
		for (size_t Position = Start; Position + SubLen <= Data.size(); ++Position)
			if (MatchesAt(Data, Position, SubStr, SubLen, SearchCase))
				return static_cast<int32>(Position);
		return INDEX_NONE;
	}
	// Sizes are unsigned, so without this test the subtraction below would wrap round for a SubStr
	// longer than the string.
	if (SubLen > Data.size())
		return INDEX_NONE;
	// From the end: StartPosition, when given, is the position the match must start before.
	int64 Position = static_cast<int64>(Data.size() - SubLen);
	// Looking for "abc" in "abcabc" from the end gives 3; with StartPosition 3 the search begins
	// at 2 and gives 0. A StartPosition of 0 leaves no position to try.
	if (StartPosition != INDEX_NONE)
		Position = std::min<int64>(Position, static_cast<int64>(StartPosition) - 1);
	for (; Position >= 0; --Position)
		if (MatchesAt(Data, static_cast<size_t>(Position), SubStr, SubLen, SearchCase))
			return static_cast<int32>(Position);
	return INDEX_NONE;
}

bool FString::StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase) const
{
	if (!Prefix)
		return false;
	const size_t PrefixLen = std::char_traits<char>::length(Prefix);
	// An empty prefix counts as no match here, although Find accepts an empty text.
	return PrefixLen > 0 && MatchesAt(Data, 0, Prefix, PrefixLen, SearchCase);
}

bool FString::EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase) const
{
	if (!Suffix)
		return false;
	const size_t SuffixLen = std::char_traits<char>::length(Suffix);
	// The length test has to come before the subtraction, which would otherwise wrap round for a
	// long suffix.
	return SuffixLen > 0 && SuffixLen <= Data.size() && MatchesAt(Data, Data.size() - SuffixLen, Suffix, SuffixLen, SearchCase);
}

bool FString::FindChar(TCHAR Char, int32& OutIndex) const
{
	const size_t Position = Data.find(Char);
	OutIndex = Position == std::string::npos ? INDEX_NONE : static_cast<int32>(Position);
	return OutIndex != INDEX_NONE;
}

bool FString::FindLastChar(TCHAR Char, int32& OutIndex) const
{
	const size_t Position = Data.rfind(Char);
	OutIndex = Position == std::string::npos ? INDEX_NONE : static_cast<int32>(Position);
	return OutIndex != INDEX_NONE;
}

FString FString::Left(int32 Count) const
{
	const int32 Clamped = std::clamp(Count, 0, Len());
	return FString(Data.substr(0, static_cast<size_t>(Clamped)));
}

FString FString::LeftChop(int32 Count) const
{
	// Chopping 2 from "abcdef" asks for Left(4), which is "abcd"; a negative Count chops nothing.
	return Left(Len() - std::clamp(Count, 0, Len()));
}

FString FString::Right(int32 Count) const
{
	const int32 Clamped = std::clamp(Count, 0, Len());
	return FString(Data.substr(static_cast<size_t>(Len() - Clamped)));
}

FString FString::RightChop(int32 Count) const
{
	// Chopping 2 from "abcdef" asks for Right(4), which is "cdef".
	return Right(Len() - std::clamp(Count, 0, Len()));
}

FString FString::Mid(int32 Start, int32 Count) const
{
	if (Count < 0)
		return FString();
	const int64 From = std::clamp<int64>(Start, 0, Len());
	// The end is taken from the unclamped Start, so a negative Start uses up part of Count: on
	// "abcdef", Start -2 and Count 5 give "abc". The 64-bit sum keeps a very large Count from
	// overflowing.
	const int64 To = std::clamp<int64>(static_cast<int64>(Start) + Count, From, Len());
	return FString(Data.substr(static_cast<size_t>(From), static_cast<size_t>(To - From)));
}

FString FString::TrimStart() const
{
	size_t First = 0;
	while (First < Data.size() && FChar::IsWhitespace(Data[First]))
		++First;
	return FString(Data.substr(First));
}

FString FString::TrimEnd() const
{
	size_t Last = Data.size();
	while (Last > 0 && FChar::IsWhitespace(Data[Last - 1]))
		--Last;
	return FString(Data.substr(0, Last));
}

FString FString::TrimStartAndEnd() const
{
	return TrimStart().TrimEnd();
}

FString FString::ToLower() const
{
	std::string Result = Data;
	for (char& C : Result)
		C = FChar::ToLower(C);
	return FString(std::move(Result));
}

FString FString::ToUpper() const
{
	std::string Result = Data;
	for (char& C : Result)
		C = FChar::ToUpper(C);
	return FString(std::move(Result));
}

FString FString::LeftPad(int32 ChCount) const
{
	const int32 Pad = ChCount - Len();
	return Pad > 0 ? ChrN(Pad, ' ') + *this : *this;
}

FString FString::RightPad(int32 ChCount) const
{
	const int32 Pad = ChCount - Len();
	return Pad > 0 ? *this + ChrN(Pad, ' ') : *this;
}

FString FString::Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase) const
{
	FString Result(*this);
	Result.ReplaceInline(From, To, SearchCase);
	return Result;
}

// Builds the result in one pass over the old text and returns the number of replacements. Inserted
// text is not scanned again, so the pass ends even when To contains From: replacing "aa" by "b" in
// "aaa" gives "ba" and a count of 1.
int32 FString::ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase)
{
	if (!From || !*From || Data.empty())
		return 0;
	const size_t FromLen = std::char_traits<char>::length(From);
	const std::string ToText = To ? To : "";
	std::string Result;
	Result.reserve(Data.size());
	int32 Count = 0;
	size_t Position = 0;
	while (Position < Data.size())
	{
		if (MatchesAt(Data, Position, From, FromLen, SearchCase))
		{
			Result += ToText;
			Position += FromLen;
			++Count;
		}
		else
		{
			Result += Data[Position++];
		}
	}
	Data = std::move(Result);
	return Count;
}

bool FString::Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase,
					ESearchDir::Type SearchDir) const
{
	// The delimiter itself goes into neither part. When it is not found, both outputs keep their
	// old contents.
	const int32 Position = Find(InS, SearchCase, SearchDir);
	if (Position == INDEX_NONE)
		return false;
	// Copies first: an output may alias this string.
	FString LeftPart = Left(Position);
	FString RightPart = Mid(Position + InS.Len());
	if (LeftS)
		*LeftS = std::move(LeftPart);
	if (RightS)
		*RightS = std::move(RightPart);
	return true;
}

// Cuts the text at each delimiter, matching case exactly, and returns the number of pieces. "a,,b"
// gives "a", "" and "b", or just "a" and "b" with bCullEmpty. Without a delimiter the whole string
// is the single piece.
int32 FString::ParseIntoArray(TArray<FString>& OutArray, const TCHAR* Delimiter, bool bCullEmpty) const
{
	OutArray.Reset();
	const size_t DelimLen = Delimiter ? std::char_traits<char>::length(Delimiter) : 0;
	if (DelimLen == 0)
	{
		if (!(bCullEmpty && Data.empty()))
			OutArray.Add(*this);
		return OutArray.Num();
	}
	size_t Start = 0;
	while (true)
	{
		const size_t Found = Data.find(Delimiter, Start);
		const size_t End = Found == std::string::npos ? Data.size() : Found;
		if (!(bCullEmpty && End == Start))
			OutArray.Add(FString(Data.substr(Start, End - Start)));
		// The piece after the last delimiter has been added by now, so a text ending in a
		// delimiter yields a final empty piece unless those are culled.
		if (Found == std::string::npos)
			break;
		Start = Found + DelimLen;
	}
	return OutArray.Num();
}

FString FString::SanitizeFloat(double Value, int32 MinFractionalDigits)
{
	// Six decimals, trailing zeros dropped down to MinFractionalDigits (as the engine does).
	std::string Text = PrintfImpl("%f", Value).Data;
	const size_t Dot = Text.find('.');
	if (Dot == std::string::npos) // inf or nan
		return FString(std::move(Text));
	// Keep is the length up to which zeros may be dropped. For 1.5 with one digit, "1.500000" has
	// its dot at 1, Keep is 3 and "1.5" remains; for 2.0 with no digits, "2." remains and loses
	// its dot below.
	const size_t Keep = Dot + 1 + static_cast<size_t>(std::max(MinFractionalDigits, 0));
	size_t End = Text.size();
	while (End > Keep && Text[End - 1] == '0')
		--End;
	Text.resize(End);
	if (Text.back() == '.')
		Text.pop_back();
	else
		while (Text.size() < Keep)
			Text += '0';
	return FString(std::move(Text));
}

FString FString::Join(const TArray<FString>& Parts, const TCHAR* Separator)
{
	FString Result;
	for (int32 Index = 0; Index < Parts.Num(); ++Index)
	{
		if (Index > 0)
			Result += Separator;
		Result += Parts[Index];
	}
	return Result;
}

FString FString::PrintfImpl(const TCHAR* Format, ...)
{
	if (!Format)
		return FString();
	char Small[256];
	va_list Args;
	va_start(Args, Format);
	va_list Copy;
	// The first vsnprintf uses up Args, so a second pass over a longer text needs its own copy,
	// which each path must end.
	va_copy(Copy, Args);
	const int Needed = std::vsnprintf(Small, sizeof(Small), Format, Args);
	va_end(Args);
	FString Result;
	if (Needed < 0)
	{
		va_end(Copy);
		return Result;
	}
	// Needed leaves out the terminator, so a text of 255 characters still fits the buffer and one
	// of 256 takes the second pass.
	if (static_cast<size_t>(Needed) < sizeof(Small))
	{
		Result.Data.assign(Small, static_cast<size_t>(Needed));
	}
	else
	{
		Result.Data.resize(static_cast<size_t>(Needed));
		std::vsnprintf(Result.Data.data(), static_cast<size_t>(Needed) + 1, Format, Copy);
	}
	va_end(Copy);
	return Result;
}

FString& FString::PathAppend(const FString& Other)
{
	// Joins with exactly one slash where the two parts meet: "a" with "b", and "a/" with "/b",
	// both give "a/b". If either side is empty no slash is added.
	if (!Data.empty() && Data.back() != '/' && !Other.Data.empty() && Other.Data.front() != '/')
		Data += '/';
	if (!Data.empty() && Data.back() == '/' && !Other.Data.empty() && Other.Data.front() == '/')
		Data += Other.Data.substr(1);
	else
		Data += Other.Data;
	return *this;
}

uint32 GetTypeHash(const FString& Text)
{
	// FNV-1a over the lower-cased text: equal strings (ignoring case) hash equal.
	uint32 Hash = 2166136261u;
	for (char C : Text.View())
	{
		// Where char is signed, bytes from 0x80 up would be sign-extended and alter the upper bits
		// of the hash without this cast.
		Hash ^= static_cast<unsigned char>(FChar::ToLower(C));
		Hash *= 16777619u;
	}
	return Hash;
}

std::ostream& operator<<(std::ostream& Stream, const FString& Text)
{
	return Stream << Text.ToStdString();
}

FString LexToString(int32 Value) { return FString::Printf("%d", Value); }
FString LexToString(uint32 Value) { return FString::Printf("%u", Value); }
FString LexToString(int64 Value) { return FString::Printf("%lld", Value); }
FString LexToString(uint64 Value) { return FString::Printf("%llu", Value); }
FString LexToString(float Value) { return FString::SanitizeFloat(Value); }
FString LexToString(double Value) { return FString::SanitizeFloat(Value); }
