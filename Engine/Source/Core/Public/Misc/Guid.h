// FGuid: a 128-bit identity in four 32-bit parts; all zero is the invalid (unset) GUID.
#pragma once

#include <iosfwd>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Templates/TypeHash.h"

enum class EGuidFormats
{
	Digits,                  // 00000000000000000000000000000000
	DigitsWithHyphens,       // 00000000-0000-0000-0000-000000000000
	DigitsWithHyphensInBraces // {00000000-0000-0000-0000-000000000000}
};

struct FGuid
{
	uint32 A = 0;
	uint32 B = 0;
	uint32 C = 0;
	uint32 D = 0;

	constexpr FGuid() = default;
	constexpr FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD) : A(InA), B(InB), C(InC), D(InD) {}

	bool IsValid() const { return (A | B | C | D) != 0; }
	void Invalidate() { A = B = C = D = 0; }
	uint32& operator[](int32 Index);
	const uint32& operator[](int32 Index) const;
	FString ToString(EGuidFormats Format = EGuidFormats::Digits) const;
	// Reads the Digits or hyphenated forms; false (OutGuid untouched) for anything else.
	static bool Parse(const FString& Text, FGuid& OutGuid);
	// A random GUID (not deterministic).
	static FGuid NewGuid();

	friend bool operator==(const FGuid& X, const FGuid& Y) { return X.A == Y.A && X.B == Y.B && X.C == Y.C && X.D == Y.D; }
	friend bool operator!=(const FGuid& X, const FGuid& Y) { return !(X == Y); }
	friend bool operator<(const FGuid& X, const FGuid& Y)
	{
		return X.A != Y.A ? X.A < Y.A : X.B != Y.B ? X.B < Y.B : X.C != Y.C ? X.C < Y.C : X.D < Y.D;
	}
	friend uint32 GetTypeHash(const FGuid& Guid) { return HashCombine(HashCombine(Guid.A, Guid.B), HashCombine(Guid.C, Guid.D)); }
};

std::ostream& operator<<(std::ostream& Stream, const FGuid& Guid);
