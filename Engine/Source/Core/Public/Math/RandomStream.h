// FRandomStream: the engine's deterministic random stream, a 32-bit linear congruential generator.
#pragma once

#include <cstring>

#include "CoreTypes.h"
#include "Math/UnrealMathUtility.h"

struct FRandomStream
{
private:
	int32 InitialSeed = 0;
	mutable uint32 Seed = 0;

public:
	FRandomStream() = default;
	explicit FRandomStream(int32 InSeed) { Initialize(InSeed); }

	void Initialize(int32 InSeed)
	{
		InitialSeed = InSeed;
		Seed = static_cast<uint32>(InSeed);
	}
	void Reset() const { Seed = static_cast<uint32>(InitialSeed); }
	int32 GetInitialSeed() const { return InitialSeed; }
	int32 GetCurrentSeed() const { return static_cast<int32>(Seed); }

	// A number in [0, 1): the single-precision number with the exponent of 1.0 and the new seed's top 23
	// bits as its mantissa, minus 1.
	float GetFraction() const
	{
		MutateSeed();
		const uint32 Bits = 0x3F800000u | (Seed >> 9);
		float Result;
		std::memcpy(&Result, &Bits, sizeof(Result));
		return Result - 1.0f;
	}
	float FRand() const { return GetFraction(); }
	uint32 GetUnsignedInt() const
	{
		MutateSeed();
		return Seed;
	}
	// An index below A: the truncation of GetFraction() × A in single precision (0 for A ≤ 0).
	int32 RandHelper(int32 A) const { return A > 0 ? FMath::TruncToInt(GetFraction() * float(A)) : 0; }
	int32 RandRange(int32 Min, int32 Max) const
	{
		const int32 Range = (Max - Min) + 1;
		return Min + RandHelper(Range);
	}
	float FRandRange(float Min, float Max) const { return Min + (Max - Min) * FRand(); }

private:
	void MutateSeed() const { Seed = (Seed * 196314165u) + 907633515u; }
};
