#include "Math/Float16.h"

void FFloat16::Set(float Value)
{
	uint32 Bits;
	std::memcpy(&Bits, &Value, sizeof(Bits));
	const uint32 Sign = (Bits >> 16) & 0x8000u;
	const uint32 AbsBits = Bits & 0x7FFFFFFFu;
	if (AbsBits >= 0x7F800000u)
	{
		// Infinity stays infinite; NaN stays NaN (quiet, with a payload bit).
		Encoded = static_cast<uint16>(Sign | 0x7C00u | (AbsBits > 0x7F800000u ? 0x0200u : 0u));
		return;
	}
	const int32 Exponent = static_cast<int32>(AbsBits >> 23) - 127 + 15;
	if (Exponent >= 31)
	{
		Encoded = static_cast<uint16>(Sign | 0x7C00u);
		return;
	}
	uint32 Mantissa = AbsBits & 0x007FFFFFu;
	if (Exponent <= 0)
	{
		// Subnormal half (or zero): shift the full significand into place, rounding to nearest even.
		if (Exponent < -10)
		{
			Encoded = static_cast<uint16>(Sign);
			return;
		}
		Mantissa |= 0x00800000u;
		const uint32 Shift = static_cast<uint32>(14 - Exponent);
		uint32 Half = Mantissa >> Shift;
		const uint32 Remainder = Mantissa & ((1u << Shift) - 1u);
		const uint32 Midpoint = 1u << (Shift - 1u);
		if (Remainder > Midpoint || (Remainder == Midpoint && (Half & 1u)))
			++Half;
		Encoded = static_cast<uint16>(Sign | Half);
		return;
	}
	uint32 Half = (static_cast<uint32>(Exponent) << 10) | (Mantissa >> 13);
	const uint32 Remainder = Mantissa & 0x1FFFu;
	// A carry out of the mantissa moves into the exponent, up to infinity: still the correct rounding.
	if (Remainder > 0x1000u || (Remainder == 0x1000u && (Half & 1u)))
		++Half;
	Encoded = static_cast<uint16>(Sign | Half);
}

float FFloat16::GetFloat() const
{
	const uint32 Sign = (static_cast<uint32>(Encoded) & 0x8000u) << 16;
	const uint32 Exponent = (Encoded >> 10) & 0x1Fu;
	uint32 Mantissa = Encoded & 0x3FFu;
	uint32 Bits;
	if (Exponent == 0x1Fu)
	{
		Bits = Sign | 0x7F800000u | (Mantissa << 13);
	}
	else if (Exponent != 0)
	{
		Bits = Sign | ((Exponent - 15u + 127u) << 23) | (Mantissa << 13);
	}
	else if (Mantissa == 0)
	{
		Bits = Sign;
	}
	else
	{
		// Subnormal: normalise.
		int32 Shift = 0;
		while ((Mantissa & 0x400u) == 0)
		{
			Mantissa <<= 1;
			++Shift;
		}
		Mantissa &= 0x3FFu;
		Bits = Sign | (static_cast<uint32>(127 - 15 + 1 - Shift) << 23) | (Mantissa << 13);
	}
	float Value;
	std::memcpy(&Value, &Bits, sizeof(Value));
	return Value;
}
