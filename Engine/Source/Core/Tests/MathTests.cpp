/*
 * Pins down exact numeric results of the math library, from scalar helpers through vectors,
 * rotators, quaternions, transforms, boxes and planes to the seeded random stream. The tests are
 * independent and work on local values, sharing only the NaN and infinity constants. Results that
 * should be reproducible to the last bit are compared with EXPECT_EQ, while those that pass
 * through trigonometry get a small tolerance, often 1e-12. Where the order of operations matters,
 * as in quaternion and transform products, the inputs are chosen so that the wrong order would
 * give a different answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "CoreMinimal.h"

namespace
{
// NaN compares unequal even to itself, so a NaN result has to be checked with IsNaN and never with
// EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
}

TEST(MathTest, MinMaxClampWithNaNPickTheOtherSide)
{
	// Every ordered comparison with NaN is false, so the argument order decides the result: a NaN
	// in first place gives the second argument, and a NaN in second place is returned.
	EXPECT_EQ(FMath::Min(NaN, 1.0), 1.0);
	EXPECT_EQ(FMath::Max(NaN, 1.0), 1.0);
	EXPECT_TRUE(FMath::IsNaN(FMath::Min(1.0, NaN)));
	// The upper bound fits Min(NaN, 1) = 1 followed by Max(1, 0) = 1. Applying the lower bound
	// first would give 0, so the order of the two steps is part of the contract.
	EXPECT_EQ(FMath::Clamp(NaN, 0.0, 1.0), 1.0);
	EXPECT_EQ(FMath::Clamp(-2.0, 0.0, 1.0), 0.0);
	EXPECT_EQ(FMath::Clamp(0.5, 0.0, 1.0), 0.5);
	EXPECT_EQ(FMath::Clamp(7, 1, 5), 5);
	EXPECT_EQ(FMath::Min(2, 3), 2);
	EXPECT_EQ(FMath::Max(2.5, 3), 3.0); // mixed types promote
	EXPECT_EQ(FMath::Min3(4, 2, 3), 2);
}

TEST(MathTest, RoundingFollowsTheEngine)
{
	struct FCase
	{
		double Value;
		int32 Round, Floor, Ceil, Trunc;
	};
	// Halves round towards positive infinity, as floor(x + 0.5) does: 2.5 gives floor(3.0) = 3,
	// but -2.5 gives floor(-2.0) = -2. The value -0.4 tells Floor (-1) apart from Trunc (0).
	const FCase Cases[] = {
		{2.5, 3, 2, 3, 2}, {-2.5, -2, -3, -2, -2}, {-0.4, 0, -1, 0, 0}, {1.49999, 1, 1, 2, 1}, {0.0, 0, 0, 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FMath::RoundToInt(Case.Value), Case.Round) << Case.Value;
		EXPECT_EQ(FMath::FloorToInt(Case.Value), Case.Floor) << Case.Value;
		EXPECT_EQ(FMath::CeilToInt(Case.Value), Case.Ceil) << Case.Value;
		EXPECT_EQ(FMath::TruncToInt(Case.Value), Case.Trunc) << Case.Value;
	}
	// No undefined behaviour for values no int32 can hold.
	EXPECT_EQ(FMath::FloorToInt(NaN), MIN_int32);
	// Even a large positive value gives the negative marker, so the sign of the result says
	// nothing about the direction of the overflow.
	EXPECT_EQ(FMath::FloorToInt(1e20), MIN_int32);
	EXPECT_EQ(FMath::RoundToInt(Inf), MIN_int32);
	// The largest int32 is exact as a double and must still convert normally instead of being
	// caught by the range check.
	EXPECT_EQ(FMath::FloorToInt(2147483647.0), 2147483647);
}

TEST(MathTest, ScalarHelpers)
{
	EXPECT_EQ(FMath::Abs(-3.5), 3.5);
	EXPECT_EQ(FMath::Abs(-3), 3);
	EXPECT_EQ(FMath::Square(3.0), 9.0);
	EXPECT_EQ(FMath::Sqrt(16.0), 4.0);
	EXPECT_TRUE(FMath::IsFinite(1.0));
	EXPECT_FALSE(FMath::IsFinite(Inf));
	EXPECT_FALSE(FMath::IsFinite(NaN));
	EXPECT_TRUE(FMath::IsNaN(NaN));
	EXPECT_DOUBLE_EQ(FMath::DegreesToRadians(180.0), UE_DOUBLE_PI);
	EXPECT_DOUBLE_EQ(FMath::RadiansToDegrees(UE_DOUBLE_HALF_PI), 90.0);
	EXPECT_DOUBLE_EQ(FMath::Sin(UE_DOUBLE_HALF_PI), 1.0);
	EXPECT_DOUBLE_EQ(FMath::Cos(0.0), 1.0);
	EXPECT_EQ(FMath::Acos(1.0000001), 0.0); // clamped, not NaN
	// The input is clamped to -1 first, and the arc cosine of -1 is pi.
	EXPECT_DOUBLE_EQ(FMath::Acos(-2.0), UE_DOUBLE_PI);
	// The tolerances are single-precision constants, so widening them gives the nearest float and
	// not the decimal 1e-8. Code that compares doubles against them uses this slightly smaller
	// limit.
	EXPECT_EQ(double(UE_SMALL_NUMBER), 9.99999993922529e-09);
	EXPECT_EQ(double(UE_KINDA_SMALL_NUMBER), 9.999999747378752e-05);
}

TEST(VectorTest, SafeNormalThresholds)
{
	// Squared length exactly 1: unchanged, bit for bit.
	const FVector Unit(0.6, 0.8, 0.0);
	// The next check depends on 0.36 + 0.64 coming to exactly 1 in doubles, so the test stops here
	// if it does not.
	ASSERT_EQ(Unit.SizeSquared(), 1.0);
	EXPECT_EQ(Unit.GetSafeNormal(), Unit);
	// Below the single-precision 1e-8: the zero vector.
	const double Threshold = double(UE_SMALL_NUMBER);
	// The threshold applies to the squared length: 0.999 squared leaves about 0.998 of it, just
	// below, while the 1.001 used further down gives about 1.002 of it, just above.
	EXPECT_EQ(FVector(std::sqrt(Threshold) * 0.999, 0, 0).GetSafeNormal(), FVector::ZeroVector);
	EXPECT_EQ(FVector::ZeroVector.GetSafeNormal(), FVector::ZeroVector);
	// At or above it: divided by the length.
	const FVector Small(std::sqrt(Threshold) * 1.001, 0, 0);
	EXPECT_DOUBLE_EQ(Small.GetSafeNormal().X, 1.0);
	const FVector V(3, 4, 12);
	const FVector N = V.GetSafeNormal();
	// The length is sqrt(9 + 16 + 144) = 13. With no tolerance allowed, each coordinate must round
	// to the same double as a plain division by 13.
	EXPECT_EQ(N.X, 3.0 / 13.0);
	EXPECT_EQ(N.Y, 4.0 / 13.0);
	EXPECT_EQ(N.Z, 12.0 / 13.0);
	FVector InPlace(0, 0, 5);
	EXPECT_TRUE(InPlace.Normalize());
	EXPECT_EQ(InPlace, FVector(0, 0, 1));
	FVector Tiny(1e-6, 0, 0);
	// The squared length is 1e-12, below the threshold, so Normalize reports that there is no
	// usable direction.
	EXPECT_FALSE(Tiny.Normalize());
}

TEST(VectorTest, ArithmeticAndProducts)
{
	const FVector A(1, 2, 3);
	const FVector B(4, 5, 6);
	EXPECT_EQ(A + B, FVector(5, 7, 9));
	EXPECT_EQ(B - A, FVector(3, 3, 3));
	EXPECT_EQ(A * 2.0, FVector(2, 4, 6));
	EXPECT_EQ(2 * A, FVector(2, 4, 6));
	EXPECT_EQ(A * B, FVector(4, 10, 18));
	// Between vectors, | is the dot product: 4 + 10 + 18 = 32.
	EXPECT_EQ(A | B, 32.0);
	// Between vectors, ^ is the cross product: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
	EXPECT_EQ(A ^ B, FVector(-3, 6, -3));
	EXPECT_EQ(FVector::DotProduct(A, B), 32.0);
	EXPECT_EQ(FVector::CrossProduct(FVector(1, 0, 0), FVector(0, 1, 0)), FVector(0, 0, 1));
	EXPECT_DOUBLE_EQ(FVector(3, 4, 0).Size(), 5.0);
	EXPECT_EQ(FVector::DistSquared(A, B), 27.0);
	EXPECT_EQ(A.GetMax(), 3.0);
	EXPECT_EQ(FVector(-7, 2, 3).GetAbsMax(), 7.0);
	EXPECT_TRUE(FVector(NaN, 0, 0).ContainsNaN());
	// Despite its name, the check also reports infinity, so a false result means that all
	// coordinates are finite.
	EXPECT_TRUE(FVector(0, Inf, 0).ContainsNaN());
	EXPECT_FALSE(A.ContainsNaN());
	EXPECT_EQ(A[2], 3.0);
	const FVector3f F(A);
	EXPECT_EQ(F, FVector3f(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(FVector2D(1, 2) + FVector2D(3, 4), FVector2D(4, 6));
	EXPECT_EQ(FIntVector(1, 2, 3)[1], 2);
	EXPECT_EQ(GetTypeHash(FIntVector(1, 2, 3)), GetTypeHash(FIntVector(1, 2, 3)));
}

TEST(VectorTest, CompactText)
{
	EXPECT_STREQ(*FVector(0, 0, 0).ToCompactString(), "V(0)");
	// With no large coordinate the vector as a whole counts as zero, although 5e-5 alone is far
	// above 1e-8.
	EXPECT_STREQ(*FVector(5e-5, -5e-5, 0).ToCompactString(), "V(0)");
	// Zero coordinates are left out, and the others are labelled and printed with two decimals.
	EXPECT_STREQ(*FVector(1, 0, 2.5).ToCompactString(), "V(X=1.00, Z=2.50)");
	EXPECT_STREQ(*FVector(0, -3.14159, 0).ToCompactString(), "V(Y=-3.14)");
	// A coordinate above 1e-8 but not shown as zero-free still counts once another one is large.
	EXPECT_STREQ(*FVector(1, 1e-6, 0).ToCompactString(), "V(X=1.00, Y=0.00)");
}

TEST(RotatorTest, ForwardDirectionConvention)
{
	// The arguments are pitch, yaw and roll in degrees. Yaw turns +X towards +Y, and positive
	// pitch raises it towards +Z.
	EXPECT_TRUE(FRotator(0, 90, 0).Vector().Equals(FVector(0, 1, 0), 1e-12));
	EXPECT_TRUE(FRotator(90, 0, 0).Vector().Equals(FVector(0, 0, 1), 1e-12));
	EXPECT_TRUE(FRotator(-30, 90, 0).Vector().Equals(FVector(0, std::cos(UE_DOUBLE_PI / 6), -0.5), 1e-12));
	// The quaternion rotates +X to the same forward direction.
	const FRotator R(-52, 38, 0);
	EXPECT_TRUE(R.Quaternion().RotateVector(FVector(1, 0, 0)).Equals(R.Vector(), 1e-12));
	// Positive roll turns +Z towards +Y.
	EXPECT_TRUE(FRotator(0, 0, 90).RotateVector(FVector(0, 0, 1)).Equals(FVector(0, 1, 0), 1e-12));
	// The direction of a vector, back as a rotator.
	const FRotator Look = FVector(0, 750, -433).Rotation();
	EXPECT_NEAR(Look.Yaw, 90.0, 1e-9);
	// The pitch is atan(-433 / 750), which is close to -30 but not equal to it, hence the wider
	// tolerance. A direction says nothing about roll, so roll comes back as 0.
	EXPECT_NEAR(Look.Pitch, -30.0, 0.01);
	EXPECT_EQ(Look.Roll, 0.0);
}

TEST(RotatorTest, QuaternionRoundTripOverTheFittingGrid)
{
	for (int32 PitchStep = 0; PitchStep < 3; ++PitchStep)
		for (int32 YawStep = 0; YawStep < 6; ++YawStep)
			for (int32 RollStep = 0; RollStep < 3; ++RollStep)
			{
				// Pitch stops at 60 degrees, short of straight up, so the angles themselves can be
				// recovered and compared. The grid has 3 * 6 * 3 = 54 rotations.
				const FRotator R(30.0 * PitchStep, 30.0 * YawStep, 30.0 * RollStep);
				const FQuat Q = R.Quaternion();
				EXPECT_NEAR(Q.SizeSquared(), 1.0, 1e-12);
				const FRotator Back = Q.Rotator();
				EXPECT_TRUE(Back.Equals(R, 1e-9)) << R << " came back as " << Back;
				EXPECT_TRUE(FQuat(Back).Equals(Q, 1e-12));
				// The rotator's own rotation agrees with the quaternion's.
				const FVector V(0.3, -1.2, 2.5);
				EXPECT_TRUE(R.RotateVector(V).Equals(Q * V, 1e-12));
			}
}

// At a pitch of 90 or -90 degrees, yaw and roll turn about the same axis, so different angles can
// describe one orientation. The test therefore compares quaternions instead of angles.
TEST(RotatorTest, StraightUpAndDownStillRoundTrip)
{
	for (const FRotator& R : {FRotator(90, 40, 0), FRotator(-90, -70, 0), FRotator(90, 10, 30)})
	{
		const FQuat Q = R.Quaternion();
		const FQuat Back = Q.Rotator().Quaternion();
		EXPECT_TRUE(Back.Equals(Q, 1e-9)) << R;
	}
}

TEST(QuatTest, AxisAngleCompositionAndInverse)
{
	const FQuat About(FVector(0, 0, 1), UE_DOUBLE_HALF_PI);
	EXPECT_TRUE(About.RotateVector(FVector(1, 0, 0)).Equals(FVector(0, 1, 0), 1e-12));
	EXPECT_TRUE(About.UnrotateVector(FVector(0, 1, 0)).Equals(FVector(1, 0, 0), 1e-12));
	const FQuat Twice = About * About;
	EXPECT_TRUE(Twice.RotateVector(FVector(1, 0, 0)).Equals(FVector(-1, 0, 0), 1e-12));
	// A * B applies B first.
	const FQuat AboutX(FVector(1, 0, 0), UE_DOUBLE_HALF_PI);
	// AboutX takes +Y to +Z, and About leaves +Z in place. In the opposite order, +Y would end up
	// at -X, so a swapped product would fail here.
	EXPECT_TRUE((About * AboutX).RotateVector(FVector(0, 1, 0)).Equals(About.RotateVector(AboutX.RotateVector(FVector(0, 1, 0))), 1e-12));
	EXPECT_TRUE((About * About.Inverse()).Equals(FQuat::Identity, 1e-12));
	// The tolerance applies to the squared length: 0.995 squared is about 0.990 and passes, while
	// 0.99 squared is about 0.980 and fails.
	EXPECT_TRUE(FQuat(0, 0, 0, 0.995).IsNormalized());
	EXPECT_FALSE(FQuat(0, 0, 0, 0.99).IsNormalized());
	const FQuat Between = FQuat::FindBetweenNormals(FVector(1, 0, 0), FVector(0, 0, 1));
	EXPECT_TRUE(Between.RotateVector(FVector(1, 0, 0)).Equals(FVector(0, 0, 1), 1e-12));
	// Opposite normals have a zero cross product and so yield no axis. Any perpendicular axis will
	// do, which is why only the rotated vector is checked.
	const FQuat Opposite = FQuat::FindBetweenNormals(FVector(1, 0, 0), FVector(-1, 0, 0));
	EXPECT_TRUE(Opposite.RotateVector(FVector(1, 0, 0)).Equals(FVector(-1, 0, 0), 1e-12));
}

TEST(TransformTest, ScaleThenRotateThenTranslate)
{
	const FTransform T(FQuat(FVector(0, 0, 1), UE_DOUBLE_HALF_PI), FVector(10, 20, 30), FVector(2, 3, 4));
	// (1, 1, 1) scaled to (2, 3, 4), turned a quarter about Z to (-3, 2, 4), moved.
	EXPECT_TRUE(T.TransformPosition(FVector(1, 1, 1)).Equals(FVector(7, 22, 34), 1e-12));
	// Vectors are scaled and rotated but not moved, since a direction has no position.
	EXPECT_TRUE(T.TransformVector(FVector(1, 1, 1)).Equals(FVector(-3, 2, 4), 1e-12));
	// The inverse undoes the steps backwards: removing the translation gives (-3, 2, 4), turning
	// back gives (2, 3, 4), and dividing by the scale gives (1, 1, 1).
	EXPECT_TRUE(T.InverseTransformPosition(FVector(7, 22, 34)).Equals(FVector(1, 1, 1), 1e-12));
	EXPECT_EQ(T.GetLocation(), FVector(10, 20, 30));
	EXPECT_EQ(T.GetScale3D(), FVector(2, 3, 4));
	EXPECT_TRUE(T.GetRotation().Equals(FQuat(FVector(0, 0, 1), UE_DOUBLE_HALF_PI), 0));
	EXPECT_TRUE(FTransform::Identity.TransformPosition(FVector(1, 2, 3)) == FVector(1, 2, 3));
	EXPECT_EQ(FTransform().GetRotation(), FQuat::Identity);
	// A zero scale axis inverts to zero, never to infinity.
	const FTransform Flat(FQuat::Identity, FVector(0, 0, 0), FVector(1, 1, 0));
	const FVector Back = Flat.InverseTransformPosition(FVector(1, 1, 1));
	EXPECT_EQ(Back, FVector(1, 1, 0));
	// Composition applies the left transform first.
	const FTransform Move(FVector(1, 0, 0));
	const FTransform Turn(FQuat(FVector(0, 0, 1), UE_DOUBLE_HALF_PI));
	// The origin moves to (1, 0, 0) and then turns to (0, 1, 0). Turning first would leave it at
	// (1, 0, 0).
	EXPECT_TRUE((Move * Turn).TransformPosition(FVector(0, 0, 0)).Equals(FVector(0, 1, 0), 1e-12));
	EXPECT_TRUE((Move * Move.Inverse()).TransformPosition(FVector(5, 6, 7)).Equals(FVector(5, 6, 7), 1e-12));
}

TEST(BoxTest, GrowthAndQueries)
{
	// An empty box is marked invalid so that the first point sets both corners. Without that,
	// growing from the origin would leave Min at (0, 0, 0) instead of (1, 2, 3).
	FBox Box(ForceInit);
	EXPECT_FALSE(Box.IsValid);
	Box += FVector(1, 2, 3);
	EXPECT_TRUE(Box.IsValid);
	EXPECT_EQ(Box.Min, FVector(1, 2, 3));
	Box += FVector(-1, 4, 0);
	EXPECT_EQ(Box.Min, FVector(-1, 2, 0));
	EXPECT_EQ(Box.Max, FVector(1, 4, 3));
	EXPECT_EQ(Box.GetCenter(), FVector(0, 3, 1.5));
	// The extent is half the size, measured from the centre.
	EXPECT_EQ(Box.GetExtent(), FVector(1, 1, 1.5));
	EXPECT_EQ(Box.GetSize(), FVector(2, 2, 3));
	EXPECT_EQ(Box.GetVolume(), 12.0);
	EXPECT_TRUE(Box.IsInsideOrOn(FVector(1, 4, 3)));
	// IsInside is strict, so a point on the surface fails it, while IsInsideOrOn accepts the same
	// corner. Intersect is inclusive too: touching at a single corner is enough.
	EXPECT_FALSE(Box.IsInside(FVector(1, 4, 3)));
	EXPECT_TRUE(Box.Intersect(FBox(FVector(1, 4, 3), FVector(5, 5, 5))));
	EXPECT_FALSE(Box.Intersect(FBox(FVector(2, 0, 0), FVector(5, 5, 5))));
	// Only X lies outside the box, by 3 - 1 = 2, so the squared distance is 4.
	EXPECT_EQ(Box.ComputeSquaredDistanceToPoint(FVector(3, 3, 1)), 4.0);
	const FBox Moved = Box.TransformBy(FTransform(FVector(10, 0, 0)));
	EXPECT_EQ(Moved.Min, FVector(9, 2, 0));
	EXPECT_EQ(FBox(TArray<FVector>{FVector(0, 0, 0), FVector(1, 1, 1)}).GetVolume(), 1.0);
}

TEST(PlaneTest, SignedDistance)
{
	const FPlane Plane(FVector(0, 0, 2), FVector(0, 0, 1));
	// W is the dot product of the point and the normal, and PlaneDot subtracts it: 5 - 2 = 3 above
	// the plane, 0 - 2 = -2 below.
	EXPECT_EQ(Plane.W, 2.0);
	EXPECT_EQ(Plane.PlaneDot(FVector(5, 5, 5)), 3.0);
	EXPECT_EQ(Plane.PlaneDot(FVector(0, 0, 0)), -2.0);
	// The order of the points sets the normal: (1, 0, 0) cross (0, 1, 0) gives +Z, and swapping
	// the last two points would reverse it.
	const FPlane Through(FVector(0, 0, 1), FVector(1, 0, 1), FVector(0, 1, 1));
	EXPECT_EQ(Through.GetNormal(), FVector(0, 0, 1));
	EXPECT_EQ(Through.W, 1.0);
	// Flipping negates both the normal and W, so the distance changes from 3 - 1 = 2 to -3 + 1 =
	// -2.
	EXPECT_EQ(Through.Flip().PlaneDot(FVector(0, 0, 3)), -2.0);
}

TEST(RandomStreamTest, LinearCongruentialSequence)
{
	FRandomStream Stream(192837);
	uint32 Seed = 192837u;
	for (int32 Step = 0; Step < 100; ++Step)
	{
		// The expected sequence is computed here independently. Unsigned arithmetic wraps modulo
		// 2^32, which the generator relies on and signed arithmetic would not guarantee.
		Seed = Seed * 196314165u + 907633515u;
		// The upper 23 bits of the seed fill the mantissa of a float whose exponent is that of
		// 1.0, giving a value in [1, 2). Subtracting 1 moves it to [0, 1).
		const uint32 Bits = 0x3F800000u | (Seed >> 9);
		float Expected;
		std::memcpy(&Expected, &Bits, sizeof(Expected));
		Expected -= 1.0f;
		const float Fraction = Stream.GetFraction();
		// Each state depends on the one before, so after one mismatch the later steps would only
		// repeat the failure.
		ASSERT_EQ(Fraction, Expected);
		ASSERT_GE(Fraction, 0.0f);
		ASSERT_LT(Fraction, 1.0f);
	}
	FRandomStream A(7), B(7);
	for (int32 Step = 0; Step < 50; ++Step)
	{
		const int32 Index = A.RandHelper(10);
		// Equal seeds stay in step only while both streams draw equally often, so B draws exactly
		// once for each draw of A.
		EXPECT_EQ(Index, B.RandHelper(10));
		EXPECT_GE(Index, 0);
		EXPECT_LT(Index, 10);
	}
	// An empty range gives 0 instead of a division or an invalid index.
	EXPECT_EQ(A.RandHelper(0), 0);
}
