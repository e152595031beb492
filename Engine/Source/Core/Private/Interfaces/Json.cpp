/*
 * Turns JSON text into a tree of FJsonValue by recursive descent. ParseJson runs one FParser over
 * the text; ParseValue picks a method by the next character, and arrays and objects call back into
 * it for their contents. The methods share the position Pos, which moves forward as input is
 * consumed. A failure is recorded once by Fail and passed up as false through each level.
 */
#include "Interfaces/Json.h"

#include <cstdlib>

namespace UE::Core::Private
{
namespace
{
class FParser
{
	// A reference, so the text must outlive the parser.
	const std::string& Text;
	size_t Pos = 0;
	int Depth = 0;

public:
	std::string Error;

	explicit FParser(const std::string& InText) : Text(InText) {}

	bool ParseDocument(FJsonValue& Out)
	{
		if (!ParseValue(Out))
			return false;
		SkipSpace();
		// The text must hold exactly one value, so "1 2" is refused; trailing white space has been
		// skipped by now.
		if (Pos != Text.size())
			return Fail("unexpected text after the value");
		return true;
	}

private:
	bool Fail(const char* Message)
	{
		// Keeps the first message, together with the offset at which parsing stopped.
		if (Error.empty())
			Error = std::string(Message) + " at offset " + std::to_string(Pos);
		return false;
	}
	void SkipSpace()
	{
		while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t' || Text[Pos] == '\n' || Text[Pos] == '\r'))
			++Pos;
	}
	bool Literal(const char* Word)
	{
		const std::string W(Word);
		// Near the end of the text compare sees fewer characters, which counts as a mismatch, so
		// no separate length check is needed.
		if (Text.compare(Pos, W.size(), W) != 0)
			return Fail("unknown literal");
		Pos += W.size();
		return true;
	}
	bool ParseValue(FJsonValue& Out)
	{
		SkipSpace();
		if (Pos >= Text.size())
			return Fail("unexpected end");
		// Bounds the recursion, since deeply nested input could otherwise exhaust the stack. Each
		// value counts as a level, so 256 nested arrays pass if the innermost is empty.
		if (++Depth > 256)
			return Fail("nesting too deep");
		bool bOk = false;
		const char C = Text[Pos];
		if (C == '{')
			bOk = ParseObject(Out);
		else if (C == '[')
			bOk = ParseArray(Out);
		else if (C == '"')
		{
			Out.Type = FJsonValue::EType::String;
			bOk = ParseString(Out.String);
		}
		else if (C == 't')
		{
			Out.Type = FJsonValue::EType::Bool;
			Out.Bool = true;
			bOk = Literal("true");
		}
		else if (C == 'f')
		{
			Out.Type = FJsonValue::EType::Bool;
			Out.Bool = false;
			bOk = Literal("false");
		}
		else if (C == 'n')
		{
			Out.Type = FJsonValue::EType::Null;
			bOk = Literal("null");
		}
		else
			bOk = ParseNumber(Out);
		--Depth;
		return bOk;
	}
	bool ParseNumber(FJsonValue& Out)
	{
		const char* Start = Text.c_str() + Pos;
		char* End = nullptr;
		const double Value = std::strtod(Start, &End);
		// No progress means there is no number here. Since any unrecognised character leads to
		// this method, it is also what refuses the "]" in "[1,]".
		if (End == Start)
			return Fail("expected a value");
		Pos += static_cast<size_t>(End - Start);
		Out.Type = FJsonValue::EType::Number;
		Out.Number = Value;
		return true;
	}
	// Encodes a code point in one to four bytes, six bits in each continuation byte. 0x20AC takes
	// the three-byte form and becomes E2 82 AC.
	static void AppendUtf8(std::string& Out, unsigned CodePoint)
	{
		if (CodePoint < 0x80)
			Out += static_cast<char>(CodePoint);
		else if (CodePoint < 0x800)
		{
			Out += static_cast<char>(0xC0 | (CodePoint >> 6));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
		else if (CodePoint < 0x10000)
		{
			Out += static_cast<char>(0xE0 | (CodePoint >> 12));
			Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
		else
		{
			Out += static_cast<char>(0xF0 | (CodePoint >> 18));
			Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
			Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
		}
	}
	bool ParseHex4(unsigned& Out)
	{
		// Checked once for all four digits, so the loop can read without testing the end.
		if (Pos + 4 > Text.size())
			return Fail("short unicode escape");
		Out = 0;
		for (int I = 0; I < 4; ++I)
		{
			const char H = Text[Pos++];
			Out <<= 4;
			if (H >= '0' && H <= '9')
				Out |= static_cast<unsigned>(H - '0');
			else if (H >= 'a' && H <= 'f')
				Out |= static_cast<unsigned>(H - 'a' + 10);
			else if (H >= 'A' && H <= 'F')
				Out |= static_cast<unsigned>(H - 'A' + 10);
			else
				return Fail("bad unicode escape");
		}
		return true;
	}
	// Expects Pos on the opening quote and leaves it after the closing one. Characters are
	// appended to Out, so callers pass an empty string.
	bool ParseString(std::string& Out)
	{
		++Pos; // opening quote
		while (Pos < Text.size())
		{
			const char C = Text[Pos++];
			if (C == '"')
				return true;
			// Without the cast, bytes of UTF-8 text would be negative where char is signed and be
			// refused as control characters.
			if (static_cast<unsigned char>(C) < 0x20)
				return Fail("control character in a string");
			if (C != '\\')
			{
				Out += C;
				continue;
			}
			if (Pos >= Text.size())
				break;
			const char E = Text[Pos++];
			switch (E)
			{
			case '"': Out += '"'; break;
			case '\\': Out += '\\'; break;
			case '/': Out += '/'; break;
			case 'b': Out += '\b'; break;
			case 'f': Out += '\f'; break;
			case 'n': Out += '\n'; break;
			case 'r': Out += '\r'; break;
			case 't': Out += '\t'; break;
			case 'u':
			{
				unsigned CodePoint = 0;
				if (!ParseHex4(CodePoint))
					return false;
				// Characters above 0xFFFF are written as two escapes. D83D followed by DE00 gives
				// 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
				if (CodePoint >= 0xD800 && CodePoint < 0xDC00 && Pos + 6 <= Text.size() && Text[Pos] == '\\' && Text[Pos + 1] == 'u')
				{
					Pos += 2;
					unsigned Low = 0;
					if (!ParseHex4(Low))
						return false;
					if (Low >= 0xDC00 && Low < 0xE000)
						CodePoint = 0x10000 + ((CodePoint - 0xD800) << 10) + (Low - 0xDC00);
				}
				AppendUtf8(Out, CodePoint);
				break;
			}
			default: return Fail("unknown escape");
			}
		}
		return Fail("unterminated string");
	}
	bool ParseArray(FJsonValue& Out)
	{
		Out.Type = FJsonValue::EType::Array;
		++Pos;
		SkipSpace();
		// The empty array is handled apart because the loop below demands a value first.
		if (Pos < Text.size() && Text[Pos] == ']')
		{
			++Pos;
			return true;
		}
		while (true)
		{
			FJsonValue Item;
			if (!ParseValue(Item))
				return false;
			Out.Array.push_back(std::move(Item));
			SkipSpace();
			if (Pos >= Text.size())
				return Fail("unterminated array");
			if (Text[Pos] == ',')
			{
				++Pos;
				continue;
			}
			if (Text[Pos] == ']')
			{
				++Pos;
				return true;
			}
			return Fail("expected ',' or ']'");
		}
	}
	bool ParseObject(FJsonValue& Out)
	{
		Out.Type = FJsonValue::EType::Object;
		++Pos;
		SkipSpace();
		if (Pos < Text.size() && Text[Pos] == '}')
		{
			++Pos;
			return true;
		}
		while (true)
		{
			SkipSpace();
			if (Pos >= Text.size() || Text[Pos] != '"')
				return Fail("expected a key");
			std::string Key;
			if (!ParseString(Key))
				return false;
			SkipSpace();
			if (Pos >= Text.size() || Text[Pos] != ':')
				return Fail("expected ':'");
			++Pos;
			FJsonValue Value;
			if (!ParseValue(Value))
				return false;
			// Members keep the order of the text, and a repeated key is stored again instead of
			// replacing the earlier one.
			Out.Object.push_back({std::move(Key), std::move(Value)});
			SkipSpace();
			if (Pos >= Text.size())
				return Fail("unterminated object");
			if (Text[Pos] == ',')
			{
				++Pos;
				continue;
			}
			if (Text[Pos] == '}')
			{
				++Pos;
				return true;
			}
			return Fail("expected ',' or '}'");
		}
	}
};
}

const FJsonValue* FJsonValue::Find(const std::string& Key) const
{
	// Returns the first member whose name matches exactly, case included. On a value that is not
	// an object the list is empty, so the result is null. The pointer refers into this value and
	// lasts only as long as its members stay unchanged.
	for (const auto& [Name, Value] : Object)
		if (Name == Key)
			return &Value;
	return nullptr;
}

bool ParseJson(const std::string& Text, FJsonValue& OutValue, std::string& OutError)
{
	FParser Parser(Text);
	// Parsed into a local value, so OutValue keeps its old contents on failure.
	FJsonValue Value;
	if (!Parser.ParseDocument(Value))
	{
		OutError = Parser.Error;
		return false;
	}
	OutValue = std::move(Value);
	return true;
}
}
