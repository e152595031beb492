// A small JSON reader for the engine's descriptor files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace UE::Core::Private
{
struct FJsonMember;

struct FJsonValue
{
	enum class EType
	{
		Null,
		Bool,
		Number,
		String,
		Array,
		Object
	};
	EType Type = EType::Null;
	bool Bool = false;
	double Number = 0.0;
	std::string String;
	std::vector<FJsonValue> Array;
	// A named member rather than a pair: a pair of an incomplete type may not be named in a vector
	// member (some standard libraries refuse it).
	std::vector<FJsonMember> Object;

	const FJsonValue* Find(const std::string& Key) const;
};

struct FJsonMember
{
	std::string Name;
	FJsonValue Value;
};

// Parses one JSON document; false with a message (and its byte offset) when it is not valid JSON.
bool ParseJson(const std::string& Text, FJsonValue& OutValue, std::string& OutError);
}
