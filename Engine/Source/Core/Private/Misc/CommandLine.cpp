/*
 * Keeps the process command line as one string and parses switches and values out of such strings.
 * SetFromArgV joins the arguments and quotes them in the form FParse::Value reads back; a mutex
 * guards the stored text. The typed Value overloads first extract text, then hand it to strict
 * converters in UE::Core::Private, which the config cache uses as well. A failed parse leaves the
 * caller's output variable unchanged.
 */
#include "Misc/CommandLine.h"

#include <mutex>
#include <string>

#include "Misc/Parse.h"

namespace
{
std::mutex GCommandLineMutex;
std::string& CommandLineText()
{
	static std::string Text;
	return Text;
}
// Get hands out a pointer: keep the text it points to alive until the next Set (one copy per call is not
// needed, the game thread sets the line once at start-up).
thread_local std::string GCommandLineCopy;

// A dash or slash counts as a boundary, so "Port=" is found in "-Port=7" but not in
// "-ReportPort=7".
bool IsWordBoundary(const char* Stream, size_t At)
{
	return At == 0 || Stream[At - 1] == ' ' || Stream[At - 1] == '\t' || Stream[At - 1] == '-' || Stream[At - 1] == '/';
}

char Lower(char C)
{
	return (C >= 'A' && C <= 'Z') ? char(C - 'A' + 'a') : C;
}

bool MatchesAt(const char* Stream, size_t At, const char* Match)
{
	// The terminator test comes first and ends the loop, so a Match longer than the remaining text
	// is not compared beyond its end.
	for (size_t Index = 0; Match[Index]; ++Index)
		if (Stream[At + Index] == '\0' || Lower(Stream[At + Index]) != Lower(Match[Index]))
			return false;
	return true;
}

// Where the value after Match starts, or npos.
size_t FindValue(const char* Stream, const char* Match)
{
	if (!Stream || !Match || !*Match)
		return std::string::npos;
	// Match has to include its own '=', because the value is taken to start right behind it. In
	// "-Port=7777" the match "Port=" is found at 1 and the value starts at 6.
	const size_t MatchLength = std::char_traits<char>::length(Match);
	for (size_t At = 0; Stream[At]; ++At)
		if (IsWordBoundary(Stream, At) && MatchesAt(Stream, At, Match))
			return At + MatchLength;
	return std::string::npos;
}
}

const TCHAR* FCommandLine::Get()
{
	std::lock_guard<std::mutex> Lock(GCommandLineMutex);
	// Copied under the lock into this thread's own string, so a Set on another thread cannot
	// change the text being read. The next Get on the same thread overwrites the copy, so older
	// pointers must not be kept across it.
	GCommandLineCopy = CommandLineText();
	return GCommandLineCopy.c_str();
}

bool FCommandLine::Set(const TCHAR* NewCommandLine)
{
	std::lock_guard<std::mutex> Lock(GCommandLineMutex);
	CommandLineText() = NewCommandLine ? NewCommandLine : "";
	return true;
}

void FCommandLine::Append(const TCHAR* AppendString)
{
	std::lock_guard<std::mutex> Lock(GCommandLineMutex);
	// No separator is inserted; the caller supplies the leading space.
	if (AppendString)
		CommandLineText() += AppendString;
}

bool FCommandLine::SetFromArgV(int32 ArgC, const char* const* ArgV)
{
	std::string Joined;
	// Starts at 1 to skip the program name.
	for (int32 Index = 1; Index < ArgC; ++Index)
	{
		if (!ArgV || !ArgV[Index])
			continue;
		std::string Argument = ArgV[Index];
		// Decided on the raw argument, before quotes and line breaks are stripped. Embedded quotes
		// have to go because Value has no escape for them and would end at the first one.
		const bool bQuote = Argument.find_first_of(" \t\"") != std::string::npos;
		std::string Clean;
		for (char C : Argument)
			if (C != '"' && C != '\n' && C != '\r')
				Clean += C;
		if (!Joined.empty())
			Joined += ' ';
		// Keep "Name=value with spaces" readable by FParse::Value: quote the value part.
		const size_t Equals = Clean.find('=');
		// The argument -Name=My Map becomes -Name="My Map", which keeps the name outside the
		// quotes where FindValue can match it.
		if (bQuote && Equals != std::string::npos)
			Joined += Clean.substr(0, Equals + 1) + "\"" + Clean.substr(Equals + 1) + "\"";
		else if (bQuote)
			Joined += "\"" + Clean + "\"";
		else
			Joined += Clean;
	}
	// Set takes the mutex itself. It is not recursive, so this function must not hold it here.
	return Set(Joined.c_str());
}

bool FParse::Param(const TCHAR* Stream, const TCHAR* Param)
{
	if (!Stream || !Param || !*Param)
		return false;
	const size_t Length = std::char_traits<char>::length(Param);
	for (size_t At = 0; Stream[At]; ++At)
	{
		// A switch must begin with '-' or '/' at the start of the text or after a blank, so the
		// dash inside "a-log" does not count.
		if ((Stream[At] != '-' && Stream[At] != '/') || !(At == 0 || Stream[At - 1] == ' ' || Stream[At - 1] == '\t'))
			continue;
		// Length is added only after a match; otherwise the index could run past the terminator.
		// The character found must end the word, so "log" matches "-log" but not "-logfile" or
		// "-log=1".
		const char After = Stream[At + 1 + (MatchesAt(Stream, At + 1, Param) ? Length : 0)];
		if (MatchesAt(Stream, At + 1, Param) && (After == '\0' || After == ' ' || After == '\t'))
			return true;
	}
	return false;
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator)
{
	const size_t Start = FindValue(Stream, Match);
	if (Start == std::string::npos)
		return false;
	std::string Result;
	size_t At = Start;
	// A quoted value runs to the closing quote or the end of the text, and blanks, commas and
	// brackets inside it are kept.
	if (Stream[At] == '"')
	{
		++At;
		while (Stream[At] && Stream[At] != '"')
			Result += Stream[At++];
	}
	else
	{
		while (Stream[At] && Stream[At] != ' ' && Stream[At] != '\t' && !(bShouldStopOnSeparator && (Stream[At] == ',' || Stream[At] == ')')))
			Result += Stream[At++];
	}
	// An empty value still counts as found: "Name=" returns true with an empty string.
	Value = FString(Result);
	return true;
}

namespace UE::Core::Private
{
// Command-line and config values share one strictness: the whole text must be the number, in range.
bool ParseInt32Text(const FString& Text, int32& OutValue)
{
	if (Text.IsEmpty())
		return false;
	try
	{
		size_t Used = 0;
		const long long Parsed = std::stoll(Text.ToStdString(), &Used, 10);
		// Used falls short of the length for text like "12abc". Parsing as long long lets
		// 2147483648 convert first and then fail the range test.
		if (Used != size_t(Text.Len()) || Parsed < MIN_int32 || Parsed > MAX_int32)
			return false;
		OutValue = int32(Parsed);
		return true;
	}
	catch (...)
	{
		return false;
	}
}

// Finite only: NaN and the infinities fail (x - x is not 0 for them).
bool ParseFiniteDoubleText(const FString& Text, double& OutValue)
{
	if (Text.IsEmpty())
		return false;
	try
	{
		size_t Used = 0;
		const double Parsed = std::stod(Text.ToStdString(), &Used);
		if (Used != size_t(Text.Len()) || Parsed - Parsed != 0.0)
			return false;
		OutValue = Parsed;
		return true;
	}
	catch (...)
	{
		return false;
	}
}
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, int32& Value)
{
	FString Text;
	return FParse::Value(Stream, Match, Text) && UE::Core::Private::ParseInt32Text(Text, Value);
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, double& Value)
{
	FString Text;
	return FParse::Value(Stream, Match, Text) && UE::Core::Private::ParseFiniteDoubleText(Text, Value);
}

bool FParse::Value(const TCHAR* Stream, const TCHAR* Match, float& Value)
{
	double Parsed = 0.0;
	// The range is tested while the number is still a double, because converting one outside
	// float's range is undefined behaviour.
	if (!FParse::Value(Stream, Match, Parsed) || Parsed > 3.4028234663852886e38 || Parsed < -3.4028234663852886e38)
		return false;
	Value = float(Parsed);
	return true;
}

namespace UE::Core::Private
{
bool ParseBoolText(const FString& Text, bool& OutValue)
{
	// The return value reports whether the word was recognised, and OutValue carries its meaning.
	// Unlike FCString::ToBool, text such as "2" is rejected instead of being read as a number.
	for (const TCHAR* Yes : {"true", "yes", "on", "1"})
		if (Text.Equals(Yes, ESearchCase::IgnoreCase))
			return OutValue = true, true;
	for (const TCHAR* No : {"false", "no", "off", "0"})
		if (Text.Equals(No, ESearchCase::IgnoreCase))
			return OutValue = false, true;
	return false;
}
}

bool FParse::Bool(const TCHAR* Stream, const TCHAR* Match, bool& OnOff)
{
	FString Text;
	return FParse::Value(Stream, Match, Text) && UE::Core::Private::ParseBoolText(Text, OnOff);
}
