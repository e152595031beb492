// An optional value with the engine's names, over std::optional.
#pragma once

#include <optional>
#include <utility>

#include "CoreTypes.h"

// Adds engine-style accessors to std::optional, whose constructors and storage it inherits;
// GetValue checks that a value is set, while GetPtrOrNull reports an empty one as null.
template <typename T>
class TOptional : public std::optional<T>
{
	using Super = std::optional<T>;

public:
	using Super::Super;
	TOptional() = default;

	bool IsSet() const { return this->has_value(); }
	T& GetValue()
	{
		check(IsSet());
		return **this;
	}
	const T& GetValue() const
	{
		check(IsSet());
		return **this;
	}
	// May return DefaultValue itself, so a reference kept from a temporary default would dangle.
	const T& Get(const T& DefaultValue) const { return IsSet() ? **this : DefaultValue; }
	T* GetPtrOrNull() { return IsSet() ? &**this : nullptr; }
	const T* GetPtrOrNull() const { return IsSet() ? &**this : nullptr; }
	void Reset() { this->reset(); }
	template <typename... ArgTypes>
	T& Emplace(ArgTypes&&... Args)
	{
		return this->emplace(std::forward<ArgTypes>(Args)...);
	}
};
