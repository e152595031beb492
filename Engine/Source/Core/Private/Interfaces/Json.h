// A small JSON reader for the engine's descriptor files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace UE::Core::Private
{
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
	std::vector<std::pair<std::string, FJsonValue>> Object;

	const FJsonValue* Find(const std::string& Key) const;
};

// Parses one JSON document; false with a message (and its byte offset) when it is not valid JSON.
bool ParseJson(const std::string& Text, FJsonValue& OutValue, std::string& OutError);
}
