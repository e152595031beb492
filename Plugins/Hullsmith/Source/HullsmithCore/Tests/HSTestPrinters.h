// Readable gtest output for engine arrays.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "CoreMinimal.h"

// Stays in the global namespace beside TArray, because gtest finds PrintTo overloads by
// argument-dependent lookup.
template <typename T>
void PrintTo(const TArray<T>& Array, std::ostream* Stream)
{
	*Stream << "{";
	for (int32 Index = 0; Index < Array.Num(); ++Index)
		*Stream << (Index ? ", " : "") << ::testing::PrintToString(Array[Index]);
	*Stream << "}";
}
