// FString: the engine's string, holding UTF-8 text. As in the engine, == and < ignore case; Equals and
// Compare default to case-sensitive; Find, Contains, StartsWith, EndsWith and Replace default to ignoring case.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "Misc/CString.h"

// Wraps a std::string and gives it the engine's interface: signed 32-bit lengths and positions,
// null pointers taken as empty text, and case-insensitive operators. Much of the class is thin
// forwarding, with the FString overloads passing their text on as a C string and the Inline forms
// assigning the result of the copying forms. Lengths and indices count UTF-8 code units, so a
// character outside ASCII takes more than one. Text handed on as a C string ends at the first NUL,
// even where Len counts further.
class FString
{
	std::string Data;

public:
	using ElementType = TCHAR;

	FString() = default;
	// A null Text must be replaced here, since constructing a std::string from a null pointer is
	// undefined behaviour.
	FString(const TCHAR* Text) : Data(Text ? Text : "") {}
	FString(const char8_t* Text) : Data(Text ? reinterpret_cast<const char*>(Text) : "") {}
	// Takes exactly Count code units without stopping at a NUL, so Text must have that many
	// readable. A negative Count becomes 0; cast directly to size_t it would be a huge length.
	FString(int32 Count, const TCHAR* Text) : Data(Text ? std::string(Text, static_cast<size_t>(Count > 0 ? Count : 0)) : std::string()) {}
	explicit FString(std::string Text) : Data(std::move(Text)) {}
	explicit FString(std::string_view Text) : Data(Text) {}
	FString(const FString&) = default;
	// A moved-from std::string is valid but unspecified, so the source is cleared to make it
	// reliably empty.
	FString(FString&& Other) noexcept : Data(std::move(Other.Data)) { Other.Data.clear(); }
	FString& operator=(const FString&) = default;
	FString& operator=(FString&& Other) noexcept
	{
		if (this != &Other)
		{
			Data = std::move(Other.Data);
			Other.Data.clear();
		}
		return *this;
	}
	FString& operator=(const TCHAR* Text)
	{
		Data = Text ? Text : "";
		return *this;
	}

	// The text as a NUL-terminated UTF-8 string; never null.
	const TCHAR* operator*() const { return Data.c_str(); }
	// Length in TCHARs (UTF-8 code units).
	int32 Len() const { return static_cast<int32>(Data.size()); }
	bool IsEmpty() const { return Data.empty(); }
	void Empty(int32 Slack = 0)
	{
		// Without slack the memory is offered back through shrink_to_fit. With slack, reserve only
		// ever grows, so Empty(10) on a buffer of 100 keeps the 100. Reset differs in that it
		// never asks to shrink.
		Data.clear();
		if (Slack > 0)
			Data.reserve(static_cast<size_t>(Slack));
		else
			Data.shrink_to_fit();
	}
	void Reset(int32 Slack = 0)
	{
		Data.clear();
		if (Slack > 0)
			Data.reserve(static_cast<size_t>(Slack));
	}
	void Reserve(int32 Count) { Data.reserve(static_cast<size_t>(Count > 0 ? Count : 0)); }
	// Len() itself is out of range, so the terminating NUL cannot be reached through operator[].
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Len(); }
	TCHAR& operator[](int32 Index)
	{
		checkf(IsValidIndex(Index), "String index out of bounds: %d into a string of length %d", Index, Len());
		return Data[static_cast<size_t>(Index)];
	}
	const TCHAR& operator[](int32 Index) const
	{
		checkf(IsValidIndex(Index), "String index out of bounds: %d into a string of length %d", Index, Len());
		return Data[static_cast<size_t>(Index)];
	}
	const std::string& ToStdString() const { return Data; }
	// The view points into Data and is good only until the string is changed or destroyed.
	std::string_view View() const { return Data; }

	// Appending
	FString& operator+=(const FString& Other)
	{
		Data += Other.Data;
		return *this;
	}
	FString& operator+=(const TCHAR* Text)
	{
		// Appending null is a no-op, in line with the constructor treating it as empty.
		if (Text)
			Data += Text;
		return *this;
	}
	FString& operator+=(TCHAR Char)
	{
		Data += Char;
		return *this;
	}
	FString& Append(const FString& Other) { return *this += Other; }
	FString& Append(const TCHAR* Text) { return *this += Text; }
	FString& Append(const TCHAR* Text, int32 Count)
	{
		// Count must not exceed the readable length of Text, because append copies that many units
		// and does not look for a NUL. Zero and negative counts add nothing.
		if (Text && Count > 0)
			Data.append(Text, static_cast<size_t>(Count));
		return *this;
	}
	FString& AppendChar(TCHAR Char) { return *this += Char; }
	FString& AppendChars(const TCHAR* Text, int32 Count) { return Append(Text, Count); }
	void AppendInt(int32 Value) { Data += std::to_string(Value); }
	FString& operator/=(const FString& Other) { return PathAppend(Other); }
	// Wrapped in an FString first, so both forms of /= go through PathAppend, and a null Other
	// arrives there as empty text.
	FString& operator/=(const TCHAR* Other) { return PathAppend(FString(Other)); }

	friend FString operator+(const FString& A, const FString& B)
	{
		FString Result(A);
		Result += B;
		return Result;
	}
	friend FString operator+(FString&& A, const FString& B)
	{
		A += B;
		return std::move(A);
	}
	friend FString operator+(const FString& A, const TCHAR* B)
	{
		FString Result(A);
		Result += B;
		return Result;
	}
	// The left side is a temporary, so its buffer is reused: in A + "x" + "y" the first + copies A
	// and the second appends to that same string. The result is returned by value, as a reference
	// to the temporary would dangle.
	friend FString operator+(FString&& A, const TCHAR* B)
	{
		A += B;
		return std::move(A);
	}
	friend FString operator+(const TCHAR* A, const FString& B)
	{
		FString Result(A);
		Result += B;
		return Result;
	}
	friend FString operator/(const FString& A, const FString& B)
	{
		FString Result(A);
		Result /= B;
		return Result;
	}
	friend FString operator/(const FString& A, const TCHAR* B)
	{
		FString Result(A);
		Result /= B;
		return Result;
	}

	// Comparison. The operators ignore case, like the engine's.
	friend bool operator==(const FString& A, const FString& B) { return A.Equals(B, ESearchCase::IgnoreCase); }
	// Builds a temporary FString from B on each call, and a null B compares like empty text.
	friend bool operator==(const FString& A, const TCHAR* B) { return A.Equals(FString(B), ESearchCase::IgnoreCase); }
	friend bool operator!=(const FString& A, const FString& B) { return !(A == B); }
	friend bool operator!=(const FString& A, const TCHAR* B) { return !(A == B); }
	friend bool operator<(const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; }
	// The remaining orderings are derived from <, so they cannot disagree with it; a change to the
	// case rule belongs in < and == together.
	friend bool operator>(const FString& A, const FString& B) { return B < A; }
	friend bool operator<=(const FString& A, const FString& B) { return !(B < A); }
	friend bool operator>=(const FString& A, const FString& B) { return !(A < B); }
	bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;
	int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;

	// Searching
	int32 Find(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
			   ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
	int32 Find(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
			   ESearchDir::Type SearchDir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const
	{
		// Passed on as a C string, so a SubStr with an embedded NUL is searched for only up to
		// that NUL.
		return Find(*SubStr, SearchCase, SearchDir, StartPosition);
	}
	bool Contains(const TCHAR* SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
				  ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}
	bool Contains(const FString& SubStr, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
				  ESearchDir::Type SearchDir = ESearchDir::FromStart) const
	{
		return Find(*SubStr, SearchCase, SearchDir) != INDEX_NONE;
	}
	bool StartsWith(const TCHAR* Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool StartsWith(const FString& Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		return StartsWith(*Prefix, SearchCase);
	}
	bool EndsWith(const TCHAR* Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	bool EndsWith(const FString& Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
	{
		return EndsWith(*Suffix, SearchCase);
	}
	bool FindChar(TCHAR Char, int32& OutIndex) const;
	bool FindLastChar(TCHAR Char, int32& OutIndex) const;

	// Pieces
	FString Left(int32 Count) const;
	FString LeftChop(int32 Count) const;
	FString Right(int32 Count) const;
	FString RightChop(int32 Count) const;
	FString Mid(int32 Start, int32 Count = MAX_int32) const;
	FString TrimStart() const;
	FString TrimEnd() const;
	FString TrimStartAndEnd() const;
	// The trimmed copy is complete before the move assignment replaces Data, so reading and
	// writing never overlap.
	void TrimStartAndEndInline() { *this = TrimStartAndEnd(); }
	FString ToLower() const;
	FString ToUpper() const;
	void ToLowerInline() { *this = ToLower(); }
	void ToUpperInline() { *this = ToUpper(); }
	FString LeftPad(int32 ChCount) const;
	FString RightPad(int32 ChCount) const;
	FString Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
	int32 ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
	bool Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
			   ESearchDir::Type SearchDir = ESearchDir::FromStart) const;
	// Splits at every Delimiter; empty pieces are dropped when bCullEmpty. Returns the number of pieces.
	int32 ParseIntoArray(TArray<FString>& OutArray, const TCHAR* Delimiter, bool bCullEmpty = true) const;
	bool IsNumeric() const { return FCString::IsNumeric(**this); }
	bool ToBool() const { return FCString::ToBool(**this); }

	// Making
	static FString Chr(TCHAR Char) { return FString(std::string(1, Char)); }
	// Count is in code units: ChrN(3, 'a') is "aaa", and a negative Count gives an empty string. A
	// character that needs several UTF-8 units cannot be repeated this way.
	static FString ChrN(int32 Count, TCHAR Char) { return FString(std::string(static_cast<size_t>(Count > 0 ? Count : 0), Char)); }
	static FString FromInt(int32 Value) { return FString(std::to_string(Value)); }
	// Shortest text that reads back as the same double, with at least MinFractionalDigits decimals.
	static FString SanitizeFloat(double Value, int32 MinFractionalDigits = 1);
	static FString Join(const TArray<FString>& Parts, const TCHAR* Separator);

	// printf-style formatting. Arguments are numbers, enums and C strings (pass an FString as *Str).
	template <typename... ArgTypes>
	static FString Printf(const TCHAR* Format, ArgTypes... Args)
	{
		// An FString cannot travel through C varargs to a %s, so it is rejected here at compile
		// time. Arguments are taken by value, which lets string literals decay to pointers and
		// pass the test.
		static_assert((IsPrintfArg<ArgTypes> && ...),
					  "FString::Printf takes numbers and C strings; pass an FString as *Text");
		return PrintfImpl(Format, ToPrintfArg(Args)...);
	}
	static FString PrintfImpl(const TCHAR* Format, ...);

private:
	// Any pointer type passes, and nothing here compares the arguments with the format, so each
	// specifier has to match its argument.
	template <typename T>
	static constexpr bool IsPrintfArg = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> ||
										std::is_null_pointer_v<T>;
	template <typename T>
	static auto ToPrintfArg(T Value)
	{
		// A scoped enum does not convert to a number by itself, so its underlying value is passed
		// instead. With a uint8 base, value 3 is then promoted to int by the varargs call and
		// matches %d.
		if constexpr (std::is_enum_v<T>)
			return static_cast<std::underlying_type_t<T>>(Value);
		else
			return Value;
	}
	FString& PathAppend(const FString& Other);
};

// Must agree with operator==: "Foo" and "foo" are equal as TMap keys or TSet elements, so they
// have to hash alike or a lookup would miss.
uint32 GetTypeHash(const FString& Text);
std::ostream& operator<<(std::ostream& Stream, const FString& Text);

inline FString LexToString(const FString& Value) { return Value; }
// Needed beside the bool overload: a pointer converts to bool more readily than to FString, so
// without this one a string literal would come out as "true".
inline FString LexToString(const TCHAR* Value) { return FString(Value); }
inline FString LexToString(bool Value) { return FString(Value ? "true" : "false"); }
// The integer overloads cover int and long long but not long. Where size_t is unsigned long, a
// call with one is ambiguous and needs a cast.
FString LexToString(int32 Value);
FString LexToString(uint32 Value);
FString LexToString(int64 Value);
FString LexToString(uint64 Value);
FString LexToString(float Value);
FString LexToString(double Value);

// Text in this engine is UTF-8 already; the conversions are identities kept for engine-style code.
#define TCHAR_TO_UTF8(Text) (static_cast<const char*>(Text))
// The result is the argument's own pointer, so it lives exactly as long as the text behind it.
// Being a static_cast, it refuses unrelated types such as char8_t pointers.
#define UTF8_TO_TCHAR(Text) (static_cast<const TCHAR*>(Text))
#define TCHAR_TO_ANSI(Text) (static_cast<const char*>(Text))
#define ANSI_TO_TCHAR(Text) (static_cast<const TCHAR*>(Text))
