// TEnumAsByte: an old-style enum stored in one byte.
#pragma once

#include <type_traits>

#include "CoreTypes.h"

// Converts to and from the enum implicitly, so it can replace an enum member while taking one
// byte.
template <typename TEnum>
class TEnumAsByte
{
	uint8 Value = 0;

public:
	using EnumType = TEnum;

	constexpr TEnumAsByte() = default;
	constexpr TEnumAsByte(TEnum InValue) : Value(static_cast<uint8>(InValue)) {}
	// Explicit, so a bare number never turns into the enum unnoticed. Only the low 8 bits are
	// kept: 257 becomes 1.
	explicit constexpr TEnumAsByte(int32 InValue) : Value(static_cast<uint8>(InValue)) {}
	explicit constexpr TEnumAsByte(uint8 InValue) : Value(InValue) {}

	constexpr operator TEnum() const { return static_cast<TEnum>(Value); }
	constexpr TEnum GetValue() const { return static_cast<TEnum>(Value); }
	constexpr uint8 GetIntValue() const { return Value; }
	constexpr bool operator==(TEnum Other) const { return static_cast<TEnum>(Value) == Other; }
	constexpr bool operator==(const TEnumAsByte& Other) const { return Value == Other.Value; }
};
