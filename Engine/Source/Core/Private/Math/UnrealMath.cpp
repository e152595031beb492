#include <random>

#include "Math/UnrealMathUtility.h"

namespace
{
std::mt19937& GetGenerator()
{
	static thread_local std::mt19937 Generator{std::random_device{}()};
	return Generator;
}
}

float FMath::FRand()
{
	// 24 random bits: every value is exact in single precision and below 1.
	return static_cast<float>(GetGenerator()() >> 8) * (1.0f / 16777216.0f);
}

int32 FMath::Rand()
{
	return static_cast<int32>(GetGenerator()() >> 1);
}
