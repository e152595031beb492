// FMath: scalar maths with the engine's semantics, and the engine's constants.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "CoreTypes.h"

// Gives scalar maths fixed results where the standard library leaves them undefined or returns
// NaN: out-of-range conversions, zero divisors, arguments just outside a function's domain. The
// constants come first and serve as the default tolerances further down. Conversions from floating
// point to integers go through two checked truncations in the private namespace, with any floor,
// ceil or half-up step applied beforehand. Range mapping is assembled from the clamp, comparison
// and interpolation helpers, and the random helpers draw on one process-wide source.
#define UE_PI (3.1415926535897932f)
#define UE_DOUBLE_PI (3.141592653589793238462643383279502884197169399)
#define UE_TWO_PI (6.28318530717959f)
#define UE_DOUBLE_TWO_PI (6.2831853071795864769252867665590057683943388)
#define UE_HALF_PI (1.57079632679f)
#define UE_DOUBLE_HALF_PI (1.570796326794896619231321691639751442)
#define UE_INV_PI (0.31830988618f)
#define UE_DOUBLE_INV_PI (0.31830988618379067154)
// The single-precision constants; widened to double where doubles use them (1e-8f is 9.99999993922529e-09).
#define UE_SMALL_NUMBER (1.e-8f)
// The wider tolerance, the default when vectors, rotators and transforms are compared;
// UE_SMALL_NUMBER guards divisions and normalisation instead.
#define UE_KINDA_SMALL_NUMBER (1.e-4f)
#define UE_BIG_NUMBER (3.4e+38f)
#define UE_DOUBLE_SMALL_NUMBER (1.e-8)
#define UE_DOUBLE_KINDA_SMALL_NUMBER (1.e-4)
#define UE_DOUBLE_BIG_NUMBER (3.4e+38)
#define UE_THRESH_VECTOR_NORMALIZED (0.01f)
#define UE_THRESH_QUAT_NORMALIZED (0.01f)
#define UE_DELTA (0.00001f)

// Older spellings still common in engine code.
#define PI UE_PI
// Being macros, these names ignore scope: no file that includes this header can use them for a
// variable or member.
#define SMALL_NUMBER UE_SMALL_NUMBER
#define KINDA_SMALL_NUMBER UE_KINDA_SMALL_NUMBER
#define BIG_NUMBER UE_BIG_NUMBER

namespace UE::Math::Private
{
// Admits two different arithmetic types, but two integers only when they agree in signedness.
// Otherwise -1 beside a uint32 would convert to 4294967295 and compare as the larger. Pairs of one
// type are left to the plain overloads.
template <typename A, typename B>
concept TMixableArithmetic = std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && !std::is_same_v<A, B> &&
							 (std::is_floating_point_v<A> || std::is_floating_point_v<B> ||
							  std::is_signed_v<A> == std::is_signed_v<B>);

// Float to int conversion as the processor does it: NaN and out-of-range values give the lowest int32.
template <typename T>
constexpr int32 TruncToInt32Checked(T Value)
{
	// The negated test sends NaN here too, since every comparison with NaN is false. The lower
	// bound is one below the lowest int32 because -2147483648.5 still truncates into range. As a
	// float that bound rounds to -2147483648, which then fails the test but gets the same value
	// from the return.
	if (!(Value > T(-2147483649.0) && Value < T(2147483648.0)))
		return MIN_int32;
	return static_cast<int32>(Value);
}
template <typename T>
constexpr int64 TruncToInt64Checked(T Value)
{
	// The lower bound is inclusive here: -2^63 is exact in floating point and no double lies
	// between it and -2^63 − 1. The upper bound is excluded because the highest int64 is 2^63 − 1.
	if (!(Value >= T(-9223372036854775808.0) && Value < T(9223372036854775808.0)))
		return MIN_int64;
	return static_cast<int64>(Value);
}
}

struct FMath
{
	// Min and Max pick B whenever the comparison fails, so FMath::Min(NaN, 1.0) is 1.0 (as in the engine).
	template <typename T>
	static constexpr T Min(const T A, const T B)
	{
		// Argument order matters for NaN: Min(1.0, NaN) returns the NaN, while Min(NaN, 1.0) drops
		// it.
		return (A <= B) ? A : B;
	}
	template <typename T>
	static constexpr T Max(const T A, const T B)
	{
		return (A >= B) ? A : B;
	}
	template <typename A, typename B>
		requires UE::Math::Private::TMixableArithmetic<A, B>
	static constexpr auto Min(const A X, const B Y)
	{
		using R = std::common_type_t<A, B>;
		// Both values are converted first, so Min(3, 2.5) compares doubles and gives 2.5. The call
		// cannot come back to this overload, because the constraint rejects two equal types.
		return Min<R>(R(X), R(Y));
	}
	template <typename A, typename B>
		requires UE::Math::Private::TMixableArithmetic<A, B>
	static constexpr auto Max(const A X, const B Y)
	{
		using R = std::common_type_t<A, B>;
		return Max<R>(R(X), R(Y));
	}
	template <typename T>
	static constexpr T Min3(const T A, const T B, const T C)
	{
		// Only a NaN in C survives. One in B also discards A on the way: Min3(1.0, NaN, 5.0) is
		// 5.0.
		return Min(Min(A, B), C);
	}
	template <typename T>
	static constexpr T Max3(const T A, const T B, const T C)
	{
		return Max(Max(A, B), C);
	}
	// X below MinValue gives MinValue, otherwise X below MaxValue gives X, otherwise MaxValue (NaN gives MaxValue).
	template <typename T>
	static constexpr T Clamp(const T X, const T MinValue, const T MaxValue)
	{
		// Expects MinValue ≤ MaxValue. With the bounds swapped, Clamp(5, 10, 0) gives 10 but
		// Clamp(15, 10, 0) gives 0.
		return (X < MinValue) ? MinValue : (X < MaxValue) ? X : MaxValue;
	}
	template <typename T, typename U, typename V>
		requires(std::is_arithmetic_v<T> && std::is_arithmetic_v<U> && std::is_arithmetic_v<V> &&
				 !(std::is_same_v<T, U> && std::is_same_v<T, V>))
	static constexpr auto Clamp(const T X, const U MinValue, const V MaxValue)
	{
		using R = std::common_type_t<T, U, V>;
		// Bounds of another type are not truncated to the type of X: Clamp(7, 0.0, 2.5) gives the
		// double 2.5.
		return Clamp<R>(R(X), R(MinValue), R(MaxValue));
	}
	template <typename T>
	static constexpr T Abs(const T A)
	{
		// The lowest value of a signed integer type has no positive counterpart, so it must not be
		// passed.
		return (A < T(0)) ? -A : A;
	}
	// For a double or float argument these overloads are preferred to the template. They also
	// clear the sign of -0.0, which the template's comparison would leave in place.
	static double Abs(double A) { return std::fabs(A); }
	static float Abs(float A) { return std::fabs(A); }
	template <typename T>
	static constexpr T Sign(const T A)
	{
		// NaN fails both comparisons and gives 0.
		return (A > T(0)) ? T(1) : ((A < T(0)) ? T(-1) : T(0));
	}
	template <typename T>
	static constexpr T Square(const T A)
	{
		return A * A;
	}
	template <typename T>
	static constexpr T Cube(const T A)
	{
		return A * A * A;
	}

	static float Sqrt(float A) { return std::sqrt(A); }
	static double Sqrt(double A) { return std::sqrt(A); }
	// Without this overload an int32 argument would be ambiguous between float and double. A
	// double holds every int32 exactly.
	static double Sqrt(int32 A) { return std::sqrt(static_cast<double>(A)); }
	static float InvSqrt(float A) { return 1.0f / std::sqrt(A); }
	// Has no guard: 0 gives infinity and a negative value NaN, so test the argument first where
	// that matters.
	static double InvSqrt(double A) { return 1.0 / std::sqrt(A); }
	static float Pow(float A, float B) { return std::pow(A, B); }
	static double Pow(double A, double B) { return std::pow(A, B); }
	static float Exp(float A) { return std::exp(A); }
	static double Exp(double A) { return std::exp(A); }
	static float Loge(float A) { return std::log(A); }
	static double Loge(double A) { return std::log(A); }
	static float Log2(float A) { return std::log2(A); }
	static double Log2(double A) { return std::log2(A); }
	static float Sin(float A) { return std::sin(A); }
	static double Sin(double A) { return std::sin(A); }
	static float Cos(float A) { return std::cos(A); }
	static double Cos(double A) { return std::cos(A); }
	static float Tan(float A) { return std::tan(A); }
	static double Tan(double A) { return std::tan(A); }
	// Asin and Acos clamp their argument into [-1, 1] first, so rounding never gives NaN.
	static float Asin(float A) { return std::asin(A < -1.0f ? -1.0f : (A < 1.0f ? A : 1.0f)); }
	static double Asin(double A) { return std::asin(A < -1.0 ? -1.0 : (A < 1.0 ? A : 1.0)); }
	static float Acos(float A) { return std::acos(A < -1.0f ? -1.0f : (A < 1.0f ? A : 1.0f)); }
	// An argument of 1.0000000000000002 counts as 1 and gives 0. A NaN argument fails both
	// comparisons and is also taken as 1.
	static double Acos(double A) { return std::acos(A < -1.0 ? -1.0 : (A < 1.0 ? A : 1.0)); }
	static float Atan(float A) { return std::atan(A); }
	static double Atan(double A) { return std::atan(A); }
	static float Atan2(float Y, float X) { return std::atan2(Y, X); }
	static double Atan2(double Y, double X) { return std::atan2(Y, X); }
	// T is deduced from all three arguments, so Value must have exactly the type the pointers
	// refer to.
	template <typename T>
	static void SinCos(T* ScalarSin, T* ScalarCos, T Value)
	{
		*ScalarSin = std::sin(Value);
		*ScalarCos = std::cos(Value);
	}
	static float Fmod(float X, float Y) { return Y == 0.0f ? 0.0f : std::fmod(X, Y); }
	// A zero divisor gives 0 where std::fmod gives NaN. The result takes the sign of X: Fmod(-370,
	// 360) is -10.
	static double Fmod(double X, double Y) { return Y == 0.0 ? 0.0 : std::fmod(X, Y); }

	template <typename T>
	static constexpr auto DegreesToRadians(const T Degrees)
	{
		// A float stays in single precision; every other type, integers included, is computed in
		// double, so DegreesToRadians(90) is about 1.5708.
		if constexpr (std::is_same_v<T, float>)
			return Degrees * (UE_PI / 180.0f);
		else
			return static_cast<double>(Degrees) * (UE_DOUBLE_PI / 180.0);
	}
	template <typename T>
	static constexpr auto RadiansToDegrees(const T Radians)
	{
		if constexpr (std::is_same_v<T, float>)
			return Radians * (180.0f / UE_PI);
		else
			return static_cast<double>(Radians) * (180.0 / UE_DOUBLE_PI);
	}

	static bool IsNaN(float A) { return std::isnan(A); }
	static bool IsNaN(double A) { return std::isnan(A); }
	static bool IsFinite(float A) { return std::isfinite(A); }
	static bool IsFinite(double A) { return std::isfinite(A); }
	// The tolerance is absolute. Floats near 1 lie about 6e-8 apart, so the default there amounts
	// to exact equality; pass a wider one for computed values. NaN, or two equal infinities,
	// compare as not equal.
	static bool IsNearlyEqual(float A, float B, float Tolerance = UE_SMALL_NUMBER) { return Abs(A - B) <= Tolerance; }
	static bool IsNearlyEqual(double A, double B, double Tolerance = UE_DOUBLE_SMALL_NUMBER) { return Abs(A - B) <= Tolerance; }
	static bool IsNearlyZero(float A, float Tolerance = UE_SMALL_NUMBER) { return Abs(A) <= Tolerance; }
	static bool IsNearlyZero(double A, double Tolerance = UE_DOUBLE_SMALL_NUMBER) { return Abs(A) <= Tolerance; }
	template <typename T>
	static constexpr bool IsPowerOfTwo(T Value)
	{
		// Subtracting 1 flips the lowest set bit and all below it: 8 & 7 is 0, but 12 & 11 is 8.
		// Zero would pass the bit test, hence the first condition.
		return Value > 0 && (Value & (Value - 1)) == 0;
	}

	// Rounding to integers. NaN and values outside the int32 range give MIN_int32 (what the processor's
	// conversion gives), never undefined behaviour.
	static int32 TruncToInt(float F) { return UE::Math::Private::TruncToInt32Checked(F); }
	static int32 TruncToInt(double F) { return UE::Math::Private::TruncToInt32Checked(F); }
	static int32 TruncToInt32(double F) { return UE::Math::Private::TruncToInt32Checked(F); }
	static int64 TruncToInt64(double F) { return UE::Math::Private::TruncToInt64Checked(F); }
	static int32 FloorToInt(float F) { return UE::Math::Private::TruncToInt32Checked(std::floor(F)); }
	// Flooring first sends negatives downwards: FloorToInt(-1.5) is -2, whereas TruncToInt(-1.5)
	// is -1.
	static int32 FloorToInt(double F) { return UE::Math::Private::TruncToInt32Checked(std::floor(F)); }
	static int32 FloorToInt32(double F) { return UE::Math::Private::TruncToInt32Checked(std::floor(F)); }
	static int64 FloorToInt64(double F) { return UE::Math::Private::TruncToInt64Checked(std::floor(F)); }
	static int32 CeilToInt(float F) { return UE::Math::Private::TruncToInt32Checked(std::ceil(F)); }
	static int32 CeilToInt(double F) { return UE::Math::Private::TruncToInt32Checked(std::ceil(F)); }
	static int32 CeilToInt32(double F) { return UE::Math::Private::TruncToInt32Checked(std::ceil(F)); }
	// Rounds half up: FloorToInt(F + 0.5), as the engine does.
	static int32 RoundToInt(float F) { return FloorToInt(F + 0.5f); }
	// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would
	// give -3.
	static int32 RoundToInt(double F) { return FloorToInt(F + 0.5); }
	static int32 RoundToInt32(double F) { return FloorToInt(F + 0.5); }
	static int64 RoundToInt64(double F) { return FloorToInt64(F + 0.5); }
	static float FloorToFloat(float F) { return std::floor(F); }
	static double FloorToDouble(double F) { return std::floor(F); }
	static double FloorToFloat(double F) { return std::floor(F); }
	static float CeilToFloat(float F) { return std::ceil(F); }
	static double CeilToDouble(double F) { return std::ceil(F); }
	static float RoundToFloat(float F) { return std::floor(F + 0.5f); }
	static double RoundToDouble(double F) { return std::floor(F + 0.5); }
	static float TruncToFloat(float F) { return std::trunc(F); }
	static double TruncToDouble(double F) { return std::trunc(F); }
	// Measured from the floor, so Frac(-0.25) is 0.75. A tiny negative input can round up to 1
	// itself.
	static float Frac(float F) { return F - std::floor(F); }
	static double Frac(double F) { return F - std::floor(F); }
	template <typename T>
	static constexpr T DivideAndRoundUp(T Dividend, T Divisor)
	{
		// For a non-negative Dividend and positive Divisor whose sum fits in T: (10 + 3) / 4 is 3
		// and (8 + 3) / 4 is 2.
		return (Dividend + Divisor - 1) / Divisor;
	}

	template <typename T, typename U>
	static constexpr T Lerp(const T& A, const T& B, const U& Alpha)
	{
		// Alpha is not clamped, so values outside 0 to 1 extrapolate. Integer results are
		// truncated: Lerp(0, 10, 0.25) is 2.
		return static_cast<T>(A + Alpha * (B - A));
	}
	static double GetRangePct(double MinValue, double MaxValue, double Value)
	{
		const double Divisor = MaxValue - MinValue;
		// A range with no width becomes a step, 0 below MaxValue and 1 from it on, which avoids
		// dividing by zero. Reversed ranges do work: from 10 to 0, the value 7.5 gives -2.5 / -10
		// = 0.25.
		if (IsNearlyZero(Divisor))
			return (Value >= MaxValue) ? 1.0 : 0.0;
		return (Value - MinValue) / Divisor;
	}
	static double GetMappedRangeValueClamped(double InMin, double InMax, double OutMin, double OutMax, double Value)
	{
		// Clamping the fraction rather than the output lets OutMin exceed OutMax. Mapping 0–10 to
		// 100–200, the value 15 gives 200 here and 250 in the unclamped version.
		const double ClampedPct = Clamp(GetRangePct(InMin, InMax, Value), 0.0, 1.0);
		return Lerp(OutMin, OutMax, ClampedPct);
	}
	static double GetMappedRangeValueUnclamped(double InMin, double InMax, double OutMin, double OutMax, double Value)
	{
		return Lerp(OutMin, OutMax, GetRangePct(InMin, InMax, Value));
	}
	// An angle in degrees brought into (-180, 180].
	static double UnwindDegrees(double A)
	{
		if (!IsFinite(A))
			return A;
		// std::fmod keeps the sign and leaves a value strictly between -360 and 360, so one
		// correction is enough: 270 becomes -90, and -180 becomes 180. Infinities return earlier
		// because fmod would turn them into NaN.
		A = std::fmod(A, 360.0);
		if (A > 180.0)
			A -= 360.0;
		else if (A <= -180.0)
			A += 360.0;
		return A;
	}
	static double UnwindRadians(double A)
	{
		if (!IsFinite(A))
			return A;
		A = std::fmod(A, UE_DOUBLE_TWO_PI);
		if (A > UE_DOUBLE_PI)
			A -= UE_DOUBLE_TWO_PI;
		else if (A <= -UE_DOUBLE_PI)
			A += UE_DOUBLE_TWO_PI;
		return A;
	}

	// Process-wide random numbers (not deterministic across runs; use FRandomStream for that).
	static float FRand();
	static int32 Rand();
	// For large A the product can reach A, as float(2147483647) is 2147483648; the Min keeps the
	// index at A − 1 or below.
	static int32 RandHelper(int32 A) { return A > 0 ? Min(TruncToInt(FRand() * float(A)), A - 1) : 0; }
	static int32 RandRange(int32 MinValue, int32 MaxValue)
	{
		// Both ends are included: 3 to 7 has Range 5 and gives 3 plus 0 to 4. A MaxValue below
		// MinValue makes Range zero or less, and MinValue comes back. The width has to fit in
		// int32.
		const int32 Range = (MaxValue - MinValue) + 1;
		return MinValue + RandHelper(Range);
	}
	static double FRandRange(double MinValue, double MaxValue) { return MinValue + (MaxValue - MinValue) * FRand(); }
};
