// GetTypeHash for the basic types, and hash combining. Maps and sets find a key's hash by calling
// GetTypeHash(Key) (argument-dependent lookup), so each type declares its own beside itself.
#pragma once

#include <cstring>
#include <type_traits>

#include "CoreTypes.h"

inline constexpr uint32 HashCombine(uint32 A, uint32 C)
{
	uint32 B = 0x9e3779b9;
	A += B;
	A -= B;
	A -= C;
	A ^= (C >> 13);
	B -= C;
	B -= A;
	B ^= (A << 8);
	C -= A;
	C -= B;
	C ^= (B >> 13);
	A -= B;
	A -= C;
	A ^= (C >> 12);
	B -= C;
	B -= A;
	B ^= (A << 16);
	C -= A;
	C -= B;
	C ^= (B >> 5);
	A -= B;
	A -= C;
	A ^= (C >> 3);
	B -= C;
	B -= A;
	B ^= (A << 10);
	C -= A;
	C -= B;
	C ^= (B >> 15);
	return C;
}

inline constexpr uint32 HashCombineFast(uint32 A, uint32 B)
{
	return A ^ (B + 0x9e3779b9 + (A << 6) + (A >> 2));
}

template <typename T>
	requires(std::is_integral_v<T> && sizeof(T) <= 4)
inline constexpr uint32 GetTypeHash(T Value)
{
	return static_cast<uint32>(Value);
}

template <typename T>
	requires(std::is_integral_v<T> && sizeof(T) == 8)
inline constexpr uint32 GetTypeHash(T Value)
{
	return static_cast<uint32>(Value) + (static_cast<uint32>(static_cast<uint64>(Value) >> 32) * 23);
}

template <typename T>
	requires std::is_enum_v<T>
inline constexpr uint32 GetTypeHash(T Value)
{
	return GetTypeHash(static_cast<std::underlying_type_t<T>>(Value));
}

inline uint32 GetTypeHash(float Value)
{
	// +0 and -0 compare equal, so they must hash equal.
	if (Value == 0.0f)
		Value = 0.0f;
	uint32 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return Bits;
}

inline uint32 GetTypeHash(double Value)
{
	if (Value == 0.0)
		Value = 0.0;
	uint64 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	return GetTypeHash(Bits);
}

inline uint32 GetTypeHash(const void* Pointer)
{
	const UPTRINT Bits = reinterpret_cast<UPTRINT>(Pointer);
	return GetTypeHash(static_cast<uint64>(Bits >> 4));
}

template <typename T>
inline uint32 GetTypeHash(T* Pointer)
{
	return GetTypeHash(static_cast<const void*>(Pointer));
}

namespace UE::Core::Private
{
// The hasher and equality the hashed containers use: GetTypeHash and operator==.
struct FTypeHasher
{
	template <typename T>
	size_t operator()(const T& Value) const
	{
		return static_cast<size_t>(GetTypeHash(Value));
	}
};
struct FTypeEqual
{
	template <typename T>
	bool operator()(const T& A, const T& B) const
	{
		return A == B;
	}
};
}
