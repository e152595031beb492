// Small fixed index tuples of the geometry framework: FIndex2i (an edge), FIndex3i (a triangle).
#pragma once

#include "CoreTypes.h"
#include "Templates/TypeHash.h"

namespace UE::Geometry
{
// An ordered pair: (3, 7) and (7, 3) compare unequal, so code that treats an edge as undirected
// must sort the ends first. The default is (0, 0), which reads as real indices; a missing pair has
// to be set to Invalid().
struct FIndex2i
{
	int32 A = 0;
	int32 B = 0;

	constexpr FIndex2i() = default;
	constexpr FIndex2i(int32 InA, int32 InB) : A(InA), B(InB) {}
	static constexpr FIndex2i Invalid() { return FIndex2i(-1, -1); }

	int32& operator[](int32 Index)
	{
		check(Index >= 0 && Index < 2);
		return Index == 0 ? A : B;
	}
	int32 operator[](int32 Index) const
	{
		check(Index >= 0 && Index < 2);
		return Index == 0 ? A : B;
	}
	constexpr bool operator==(const FIndex2i& Other) const { return A == Other.A && B == Other.B; }
	constexpr bool operator!=(const FIndex2i& Other) const { return !(*this == Other); }
	bool Contains(int32 Value) const { return A == Value || B == Value; }
};

// Corner order counts in both == and the hash, so (1, 2, 3) and (2, 3, 1) are different keys
// although they wind the same way.
struct FIndex3i
{
	int32 A = 0;
	int32 B = 0;
	int32 C = 0;

	constexpr FIndex3i() = default;
	constexpr FIndex3i(int32 InA, int32 InB, int32 InC) : A(InA), B(InB), C(InC) {}
	static constexpr FIndex3i Zero() { return FIndex3i(0, 0, 0); }
	static constexpr FIndex3i Invalid() { return FIndex3i(-1, -1, -1); }

	int32& operator[](int32 Index)
	{
		check(Index >= 0 && Index < 3);
		return Index == 0 ? A : (Index == 1 ? B : C);
	}
	int32 operator[](int32 Index) const
	{
		check(Index >= 0 && Index < 3);
		return Index == 0 ? A : (Index == 1 ? B : C);
	}
	constexpr bool operator==(const FIndex3i& Other) const { return A == Other.A && B == Other.B && C == Other.C; }
	constexpr bool operator!=(const FIndex3i& Other) const { return !(*this == Other); }
	bool Contains(int32 Value) const { return A == Value || B == Value || C == Value; }
	// Position (0, 1, 2) of Value, or -1.
	int32 IndexOf(int32 Value) const { return A == Value ? 0 : (B == Value ? 1 : (C == Value ? 2 : -1)); }

	friend uint32 GetTypeHash(const FIndex3i& Index)
	{
		// Hashes exactly the three members that == compares, so equal triples get equal hashes.
		// The leading :: picks the global overload for int32 over this friend's own name.
		return HashCombine(HashCombine(::GetTypeHash(Index.A), ::GetTypeHash(Index.B)), ::GetTypeHash(Index.C));
	}
};
}
