// Half-precision floats as vertex buffers store them: FFloat16 (IEEE 754 binary16) and FVector2DHalf.
// Conversion from float rounds to nearest (ties to even); values beyond the half range become infinite.
#pragma once

#include <cstring>

#include "CoreTypes.h"
#include "Math/Vector2D.h"

class FFloat16
{
public:
	uint16 Encoded = 0;

	FFloat16() = default;
	FFloat16(float Value) { Set(Value); }
	FFloat16& operator=(float Value)
	{
		Set(Value);
		return *this;
	}
	operator float() const { return GetFloat(); }

	void Set(float Value);
	float GetFloat() const;
};

struct FVector2DHalf
{
	FFloat16 X;
	FFloat16 Y;

	FVector2DHalf() = default;
	FVector2DHalf(float InX, float InY) : X(InX), Y(InY) {}
	explicit FVector2DHalf(const FVector2f& Vector) : X(Vector.X), Y(Vector.Y) {}
	operator FVector2f() const { return FVector2f(X.GetFloat(), Y.GetFloat()); }
};
