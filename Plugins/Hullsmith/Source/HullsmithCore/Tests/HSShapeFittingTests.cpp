/*
 * Drives the single-shape fitter with synthetic point clouds whose best box, sphere, capsule,
 * cylinder or convex is known in advance, and compares sizes, placement and enclosure with that
 * answer. The helpers at the top build a ground-truth shape, sample it, fit it and then measure
 * the points against the result through a prepared query shape. Later tests pin the failure
 * contract (fixed texts, untouched output, cancellation polls), bit-for-bit repeatability across
 * threads, and the frame, sphere and volume maths beneath the fitter. Random clouds use fixed
 * seeds and are compared only with fits or bounds of the same cloud, never with stored numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "Fitting/HSFittingInternal.h"
#include "HSPreparedShape.h"
#include "HSShapeFitting.h"
#include "HSTestPrinters.h"

namespace
{
// Takes half extents, unlike the Dimensions field, which holds full ones. X is the outermost loop
// and Z the innermost, so index 0 is (-,-,-) and index 7 is (+,+,+); the bevel test removes index
// 7 and depends on this order.
TArray<FVector> BoxCorners(const FVector& Half, const FTransform& T = FTransform::Identity)
{
	TArray<FVector> Out;
	for (int32 X = -1; X <= 1; X += 2)
		for (int32 Y = -1; Y <= 1; Y += 2)
			for (int32 Z = -1; Z <= 1; Z += 2)
				Out.Add(T.TransformPosition(FVector(X * Half.X, Y * Half.Y, Z * Half.Z)));
	return Out;
}

// A rotation of 0.83 radians about a skew axis, so no box face lines up with a world axis. It is a
// pure function of At, which lets a test call it again later as the ground truth.
FTransform Tilted(const FVector& At = FVector(12, -7, 3))
{
	return FTransform(FQuat(FVector(0.4, -0.3, 0.87).GetSafeNormal(), 0.83), At);
}

// Surface samples of a shape (its own sampler), optionally thinned.
TArray<FVector> Surface(const FHSShape& Shape, int32 Count)
{
	TArray<FVector> Points;
	SampleShapeSurface(Shape, Count, Points);
	return Points;
}

// Dimensions are full edge lengths: (8, 5, 2) spans -4..4, -2.5..2.5 and -1..1 in the local frame.
FHSShape Box(const FVector& Dimensions, const FTransform& T)
{
	FHSShape S;
	S.Type = EHSHullType::Box;
	S.Dimensions = Dimensions;
	S.Transform = T;
	return S;
}

// Length is the distance between the two cap centres, without the caps. A radius of 1.5 and a
// length of 6 make a pill 9 long from tip to tip.
FHSShape Capsule(double Radius, double Length, const FTransform& T)
{
	FHSShape S;
	S.Type = EHSHullType::Capsule;
	S.Radius = Radius;
	S.Length = Length;
	S.Transform = T;
	return S;
}

FHSShape Sphere(double Radius, const FVector& At)
{
	FHSShape S;
	S.Type = EHSHullType::Sphere;
	S.Radius = Radius;
	S.Transform = FTransform(At);
	return S;
}

// Fits where success is expected, and also requires the error text to be empty afterwards. The
// checks are EXPECTs because a function that returns a value cannot use ASSERT, so after a failure
// the caller goes on with whatever Out holds.
FHSShape Fit(const TArray<FVector>& Points, EHSHullType Kind, const FHSFitSettings& Settings = FHSFitSettings())
{
	FHSShape Out;
	FString Error;
	EXPECT_TRUE(FitShape(Points, Kind, Settings, Out, Error)) << *Error;
	EXPECT_TRUE(Error.IsEmpty());
	return Out;
}

// Every point within Slack of the shape.
void ExpectEncloses(const FHSShape& Shape, const TArray<FVector>& Points, double Slack)
{
	FHSPreparedShape P;
	FString Error;
	// ASSERT leaves only this helper; the calling test carries on with its next check.
	ASSERT_TRUE(PrepareShapeForQueries(P, Shape, Error)) << *Error;
	// Signed distances are negative inside the shape, so the maximum has to start far below any
	// real one. Starting at 0 would hide how deep a fully enclosed cloud lies.
	double Worst = -1e300;
	for (const FVector& X : Points)
		Worst = std::fmax(Worst, PreparedShapeSignedDistance(P, X));
	EXPECT_LE(Worst, Slack);
}

// Compares the raw bytes of the doubles, so even 0.0 and -0.0 count as different. Type, rotation,
// translation, dimensions, radius, length and vertices take part; scale, name, id and collision
// flags do not.
bool SameBits(const FHSShape& A, const FHSShape& B)
{
	auto Bits = [](const FHSShape& S)
	{
		// The fields are gathered into one flat array of doubles so that memcmp sees values only
		// and no padding bytes of the struct.
		TArray<double> V = {S.Transform.GetRotation().X, S.Transform.GetRotation().Y, S.Transform.GetRotation().Z,
							S.Transform.GetRotation().W, S.Transform.GetTranslation().X, S.Transform.GetTranslation().Y,
							S.Transform.GetTranslation().Z, S.Dimensions.X, S.Dimensions.Y, S.Dimensions.Z, S.Radius, S.Length};
		for (const FVector& P : S.Vertices)
		{
			V.Add(P.X);
			V.Add(P.Y);
			V.Add(P.Z);
		}
		return V;
	};
	const TArray<double> X = Bits(A), Y = Bits(B);
	// The count test has to come before memcmp, which reads as many doubles from Y as X holds.
	return A.Type == B.Type && X.Num() == Y.Num() && std::memcmp(X.GetData(), Y.GetData(), sizeof(double) * X.Num()) == 0;
}
}

TEST(HSShapeFittingTest, EachKindRecoversItsOwnShape)
{
	// Box: corners plus surface samples, below and above the 512-point reduction.
	const FVector Dims(8, 5, 2);
	for (const int32 Count : {60, 3000})
	{
		const FHSShape Truth = Box(Dims, Tilted());
		const TArray<FVector> Points = Surface(Truth, Count);
		const FHSShape Fitted = Fit(Points, EHSHullType::Box);
		EXPECT_EQ(Fitted.Type, EHSHullType::Box);
		// The product 8 * 5 * 2 = 80 is compared, not the single dimensions, because the fitter
		// may assign the edges to its axes in another order.
		EXPECT_NEAR(Fitted.Dimensions.X * Fitted.Dimensions.Y * Fitted.Dimensions.Z, 80.0, 80.0 * 1e-6) << Count;
		EXPECT_TRUE(Fitted.Transform.GetTranslation().Equals(Tilted().GetTranslation(), 1e-6)) << Count;
		// Same box: its corners are the truth's corners (in some order).
		const TArray<FVector> Want = BoxCorners(Dims * 0.5, Tilted());
		// A box turned by a quarter or half turn about its own axes is the same box with another
		// rotation. Matching corners against the whole wanted set accepts those variants and still
		// catches a wrong tilt.
		for (const FVector& C : BoxCorners(Fitted.Dimensions * 0.5, Fitted.Transform))
			EXPECT_TRUE(std::any_of(Want.begin(), Want.end(), [&](const FVector& W) { return W.Equals(C, 1e-5); })) << Count;
		EXPECT_NEAR(Fitted.Transform.GetRotation().SizeSquared(), 1.0, 1e-12);
		ExpectEncloses(Fitted, Points, 1e-9);
		// The fitter supplies geometry only: name and id stay blank, the scale is one and the
		// collision flags keep their defaults.
		EXPECT_EQ(Fitted.Name, NAME_None);
		EXPECT_EQ(Fitted.HullId, FGuid());
		EXPECT_EQ(Fitted.Transform.GetScale3D(), FVector(1, 1, 1));
		EXPECT_TRUE(Fitted.bContributeToMass);
		EXPECT_EQ(Fitted.CollisionEnabled, ECollisionEnabled::QueryAndPhysics);
	}

	// Sphere.
	const TArray<FVector> Ball = Surface(Sphere(3.5, FVector(1, 2, 3)), 2000);
	const FHSShape S = Fit(Ball, EHSHullType::Sphere);
	EXPECT_NEAR(S.Radius, 3.5, 1e-9);
	EXPECT_TRUE(S.Transform.GetTranslation().Equals(FVector(1, 2, 3), 1e-9));
	// A sphere has no direction, so the rotation must be exactly the identity, not merely close to
	// some rotation.
	EXPECT_EQ(S.Transform.GetRotation(), FQuat::Identity);
	ExpectEncloses(S, Ball, 1e-12);

	// Capsule: the axis search settles on the true axis. Symmetric rings put the principal axis exactly on
	// it; the shape's own (uneven) sampler leaves it a little off, within the search's one-degree steps.
	TArray<FVector> Pill;
	// Thirteen rings run from pole to pole. Rings 0 to 6 form the upper cap, shifted by +3, and
	// rings 7 to 12 the lower one, shifted by -3. Ring 6 is the equator and is added at both
	// heights, so each end of the straight side has a full circle: 13 * 32 + 32 = 448 points, with
	// the poles repeated.
	for (int32 Ring = 0; Ring <= 12; ++Ring)
	{
		const double Polar = UE_DOUBLE_PI * Ring / 12.0; // 0..pi over both caps
		for (int32 I = 0; I < 32; ++I)
		{
			const double A = 2.0 * UE_DOUBLE_PI * I / 32;
			const double Rho = 1.5 * std::sin(Polar), Z = 1.5 * std::cos(Polar);
			const FVector Local(Rho * std::cos(A), Rho * std::sin(A), Z + (Ring <= 6 ? 3.0 : -3.0));
			Pill.Add(Tilted().TransformPosition(Local));
			if (Ring == 6)
				Pill.Add(Tilted().TransformPosition(FVector(Local.X, Local.Y, -3.0)));
		}
	}
	const FHSShape C = Fit(Pill, EHSHullType::Capsule);
	EXPECT_NEAR(C.Radius, 1.5, 1e-6);
	// The cap centres sit at +3 and -3 on the axis, hence 6.
	EXPECT_NEAR(C.Length, 6.0, 1e-6);
	EXPECT_TRUE(C.Transform.GetTranslation().Equals(Tilted().GetTranslation(), 1e-6));
	const FVector TrueAxis = Tilted().GetRotation().GetAxisZ();
	// An axis and its opposite describe the same capsule, so the sign of the dot product is
	// dropped.
	EXPECT_GT(std::fabs(C.Transform.GetRotation().GetAxisZ() | TrueAxis), 1.0 - 1e-9);
	ExpectEncloses(C, Pill, 1e-9);
	const TArray<FVector> Sampled = Surface(Capsule(1.5, 6.0, Tilted()), 3000);
	const FHSShape CS = Fit(Sampled, EHSHullType::Capsule);
	// One percent of slack on radius and length, since the search may stop slightly off the true
	// axis here. Enclosure on the next lines is still held to 1e-9: a tilted fit has to grow
	// rather than leave points out.
	EXPECT_NEAR(CS.Radius, 1.5, 1.5e-2);
	EXPECT_NEAR(CS.Length, 6.0, 6e-2);
	ExpectEncloses(CS, Sampled, 1e-9);

	// Cylinder: two rings and a side of a true cylinder.
	TArray<FVector> Can;
	const FTransform T = Tilted();
	// 64 directions at four heights give 256 points. The two inner heights lie on the side wall
	// and must not affect the length, which is 2.0 - (-2.0) = 4.
	for (int32 I = 0; I < 64; ++I)
	{
		const double A = 2.0 * UE_DOUBLE_PI * I / 64;
		for (const double Z : {-2.0, -0.7, 0.4, 2.0})
			Can.Add(T.TransformPosition(FVector(1.25 * std::cos(A), 1.25 * std::sin(A), Z)));
	}
	FHSFitSettings CylinderSettings;
	CylinderSettings.CylinderSides = 12;
	const FHSShape Cyl = Fit(Can, EHSHullType::Cylinder, CylinderSettings);
	EXPECT_EQ(Cyl.Type, EHSHullType::Cylinder);
	EXPECT_NEAR(Cyl.Radius, 1.25, 1.25e-3);
	EXPECT_NEAR(Cyl.Length, 4.0, 4e-3);
	// Two end rings of 12 corners each.
	EXPECT_EQ(Cyl.Vertices.Num(), 24);
	// The placement of a fitted cylinder is carried by its vertices: the cloud is centred on (12,
	// -7, 3), yet the transform has no translation.
	EXPECT_EQ(Cyl.Transform.GetTranslation(), FVector(0, 0, 0));
	ExpectEncloses(Cyl, Can, 1e-9);
}

TEST(HSShapeFittingTest, InflateAndToleranceActOnTheFittedSize)
{
	const TArray<FVector> Cube = BoxCorners(FVector(0.5, 0.5, 0.5), FTransform(FVector(3, 4, 5)));
	FHSFitSettings Settings;
	FHSShape Out = Fit(Cube, EHSHullType::Box, Settings);
	EXPECT_TRUE(Out.Dimensions.Equals(FVector(1, 1, 1), 1e-12));
	EXPECT_TRUE(Out.Transform.GetTranslation().Equals(FVector(3, 4, 5), 1e-12));
	Settings.Inflate = 0.1;
	// Inflate is added on both sides of each axis: 1 + 2 * 0.1 = 1.2.
	EXPECT_TRUE(Fit(Cube, EHSHullType::Box, Settings).Dimensions.Equals(FVector(1.2, 1.2, 1.2), 1e-12));

	// A flat square gets the tolerance as its thickness.
	const TArray<FVector> Square = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)};
	Settings = FHSFitSettings();
	Settings.Tolerance = 0.01;
	const FHSShape Flat = Fit(Square, EHSHullType::Box, Settings);
	// Which of the three axes ends up as the thin one is not fixed, so the sizes are sorted first.
	// The tolerance acts as a smallest half extent, giving 2 * 0.01 = 0.02 for the flat direction.
	TArray<double> Sorted = {Flat.Dimensions.X, Flat.Dimensions.Y, Flat.Dimensions.Z};
	std::sort(Sorted.begin(), Sorted.end());
	EXPECT_NEAR(Sorted[0], 0.02, 1e-12);
	EXPECT_NEAR(Sorted[1], 1.0, 1e-12);
	EXPECT_NEAR(Sorted[2], 1.0, 1e-12);

	// Axis-aligned: identity rotation and the larger box around the rotated one.
	const TArray<FVector> Turned = BoxCorners(FVector(2, 1, 0.5), Tilted());
	Settings = FHSFitSettings();
	Settings.bUseAxisAlignedBox = true;
	const FHSShape Aligned = Fit(Turned, EHSHullType::Box, Settings);
	EXPECT_EQ(Aligned.Transform.GetRotation(), FQuat::Identity);
	const FBox Bounds(Turned);
	EXPECT_TRUE(Aligned.Dimensions.Equals(Bounds.GetSize(), 1e-12));
	// The turned box itself has a volume of 4 * 2 * 1 = 8. Requiring over one percent more shows
	// that the fitter really gave up the tight orientation.
	EXPECT_GT(Aligned.Dimensions.X * Aligned.Dimensions.Y * Aligned.Dimensions.Z, 8.0 * 1.01);

	// Spheres of two points and of one.
	Settings = FHSFitSettings();
	// The midpoint of the two points is the centre, and half their distance of 2 is the radius.
	const FHSShape Two = Fit({FVector(1, 1, 1), FVector(3, 1, 1)}, EHSHullType::Sphere, Settings);
	EXPECT_NEAR(Two.Radius, 1.0, 1e-12);
	EXPECT_TRUE(Two.Transform.GetTranslation().Equals(FVector(2, 1, 1), 1e-12));
	Settings.Tolerance = 0.25;
	const FHSShape One = Fit({FVector(5, 6, 7)}, EHSHullType::Sphere, Settings);
	// A single point has a radius of zero, which is raised to the tolerance. The comparison is
	// exact because 0.25 must arrive unchanged.
	EXPECT_EQ(One.Radius, 0.25);
	EXPECT_TRUE(One.Transform.GetTranslation().Equals(FVector(5, 6, 7), 1e-12));

	// A straight segment as a capsule: its length, the tolerance as radius.
	TArray<FVector> Segment;
	// The step vector (3, 4, 0) has length 5. With only the tolerance as radius, the whole 5 has
	// to appear as the distance between cap centres.
	for (int32 I = 0; I <= 20; ++I)
		Segment.Add(FVector(1, 2, 3) + FVector(3, 4, 0) * (I / 20.0));
	Settings = FHSFitSettings();
	const FHSShape Rod = Fit(Segment, EHSHullType::Capsule, Settings);
	EXPECT_NEAR(Rod.Length, 5.0, 1e-9);
	EXPECT_NEAR(Rod.Radius, Settings.Tolerance, 1e-12);

	// Cylinder sides capped at half the vertex cap.
	TArray<FVector> Can = BoxCorners(FVector(1, 1, 2));
	Settings = FHSFitSettings();
	Settings.CylinderSides = 16;
	Settings.MaxVertices = 10;
	// A prism has two corners per side, so a cap of 10 leaves 10 / 2 = 5 sides of the 16 asked
	// for, and 5 * 2 = 10 vertices.
	EXPECT_EQ(Fit(Can, EHSHullType::Cylinder, Settings).Vertices.Num(), 10);

	// Sphere and capsule inflate.
	Settings = FHSFitSettings();
	Settings.Inflate = 0.5;
	// The radius of 1 from the two points plus 0.5.
	EXPECT_NEAR(Fit({FVector(1, 1, 1), FVector(3, 1, 1)}, EHSHullType::Sphere, Settings).Radius, 1.5, 1e-12);
}

TEST(HSShapeFittingTest, FailuresGiveTheirTextsAndLeaveTheOutputAlone)
{
	// Static storage lets the captureless lambdas in the table use it.
	static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
	const TArray<FVector> Cube = BoxCorners(FVector(0.5, 0.5, 0.5));
	// Starts from default settings and applies one edit, so a row fails for the field it names and
	// not for a side effect.
	auto With = [](auto Edit)
	{
		FHSFitSettings S;
		Edit(S);
		return S;
	};
	struct FCase
	{
		const char* Name;
		TArray<FVector> Points;
		EHSHullType Kind;
		FHSFitSettings Settings;
		const char* Error;
	};
	const char* Invalid = "Fitting requires points and valid finite settings.";
	// The first rows fail the general settings check. A cap of 5 passes that check but not the
	// cylinder's own, as the smallest prism has 2 * 3 = 6 corners. In the huge range each
	// coordinate is finite, but the extent of 2e308 overflows a double. The box with inflate -0.6
	// would measure 1 - 1.2 = -0.2, and the cube's sphere has a radius of about 0.87, less than
	// the 1.0 taken away.
	const FCase Cases[] = {
		{"no points", {}, EHSHullType::Box, FHSFitSettings(), Invalid},
		{"cap 3", Cube, EHSHullType::Convex, With([](FHSFitSettings& S) { S.MaxVertices = 3; }), Invalid},
		{"cap 65537", Cube, EHSHullType::Convex, With([](FHSFitSettings& S) { S.MaxVertices = 65537; }), Invalid},
		{"sides 2", Cube, EHSHullType::Cylinder, With([](FHSFitSettings& S) { S.CylinderSides = 2; }), Invalid},
		{"sides 129", Cube, EHSHullType::Cylinder, With([](FHSFitSettings& S) { S.CylinderSides = 129; }), Invalid},
		{"tolerance 0", Cube, EHSHullType::Sphere, With([](FHSFitSettings& S) { S.Tolerance = 0; }), Invalid},
		{"tolerance NaN", Cube, EHSHullType::Sphere, With([](FHSFitSettings& S) { S.Tolerance = NaN; }), Invalid},
		{"infinite inflate", Cube, EHSHullType::Box, With([](FHSFitSettings& S) { S.Inflate = INFINITY; }), Invalid},
		{"NaN point", {FVector(0, 0, 0), FVector(1, NaN, 0)}, EHSHullType::Box, FHSFitSettings(),
		 "Point set contains non-finite coordinates."},
		{"huge range", {FVector(-1e308, 0, 0), FVector(1e308, 0, 0)}, EHSHullType::Sphere, FHSFitSettings(),
		 "Mesh coordinate range is too large for reliable fitting."},
		{"box inflate -0.6", Cube, EHSHullType::Box, With([](FHSFitSettings& S) { S.Inflate = -0.6; }),
		 "Negative inflate collapses the fitted box."},
		{"sphere inflate", Cube, EHSHullType::Sphere, With([](FHSFitSettings& S) { S.Inflate = -1.0; }),
		 "Negative inflate collapses the fitted sphere."},
		{"capsule inflate", Cube, EHSHullType::Capsule, With([](FHSFitSettings& S) { S.Inflate = -1.0; }),
		 "Negative inflate collapses the axial shape."},
		{"cylinder cap 5", Cube, EHSHullType::Cylinder, With([](FHSFitSettings& S) { S.MaxVertices = 5; }),
		 "Cylinder fitting needs a vertex cap of at least six."},
		{"convex coplanar", {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)}, EHSHullType::Convex,
		 FHSFitSettings(), "Convex fitting requires at least four non-coplanar points."},
		{"convex collinear", {FVector(0, 0, 0), FVector(1, 1, 1), FVector(2, 2, 2), FVector(3, 3, 3)}, EHSHullType::Convex,
		 FHSFitSettings(), "Convex fitting requires at least four non-coplanar points."},
		{"convex inflate", Cube, EHSHullType::Convex, With([](FHSFitSettings& S) { S.Inflate = -1.0; }),
		 "Negative inflate collapses the convex hull."},
		{"auto decompose", Cube, EHSHullType::AutoDecompose, FHSFitSettings(),
		 "Auto Decompose requires a decomposition backend, not a single-shape fitter."},
	};
	// Holds values no fit in the table would produce, so even a partial write to the output shows
	// up in the comparison.
	FHSShape Sentinel;
	Sentinel.Radius = 42.0;
	Sentinel.Vertices.Add(FVector(1, 2, 3));
	for (const FCase& Case : Cases)
	{
		FHSShape Out = Sentinel;
		// Starts non-empty so that a failure has to replace the old text, not append to it or
		// leave it.
		FString Error = TEXT("stale");
		EXPECT_FALSE(FitShape(Case.Points, Case.Kind, Case.Settings, Out, Error)) << Case.Name;
		EXPECT_STREQ(*Error, Case.Error) << Case.Name;
		EXPECT_TRUE(Out == Sentinel) << Case.Name;
	}
	FString NullError;
	// A null pointer with a count of 3 must be refused before the points are read.
	EXPECT_FALSE(FitShape(nullptr, 3, EHSHullType::Box, FHSFitSettings(), Sentinel, NullError));

	// Cancellation at the start, while scanning, and at the very end.
	for (const int32 StopAt : {1, 2, 3})
	{
		TArray<FVector> Many = Surface(Sphere(1.0, FVector(0, 0, 0)), 5000);
		int32 Calls = 0;
		// Answers true from the StopAt-th call onward. By the poll count given below, stops 1, 2
		// and 3 fall on the initial poll and the two scan polls.
		const FHSCancelCallback Cancel = [&]() { return ++Calls >= StopAt; };
		FHSShape Out = Sentinel;
		FString Error;
		EXPECT_FALSE(FitShape(Many, EHSHullType::Sphere, FHSFitSettings(), Out, Error, Cancel)) << StopAt;
		EXPECT_STREQ(*Error, "Cancelled");
		EXPECT_TRUE(Out == Sentinel);
	}
	// The sphere makes 1 + 2 scan polls + 1 final poll on 5006 points: a stop at the fourth is the last one.
	{
		int32 Calls = 0;
		FHSShape Out;
		FString Error;
		EXPECT_FALSE(FitShape(Surface(Sphere(1.0, FVector(0, 0, 0)), 5000), EHSHullType::Sphere, FHSFitSettings(), Out, Error,
							  [&]() { return ++Calls >= 4; }));
		EXPECT_EQ(Calls, 4);
		// The lambda captures the counter by reference, so it must be reset before the second run.
		// A stop at the fifth call is never reached and the fit succeeds, which proves that the
		// fourth poll is the last.
		Calls = 0;
		EXPECT_TRUE(FitShape(Surface(Sphere(1.0, FVector(0, 0, 0)), 5000), EHSHullType::Sphere, FHSFitSettings(), Out, Error,
							 [&]() { return ++Calls >= 5; }));
	}
}

TEST(HSShapeFittingTest, RepeatedAndConcurrentFitsAreBitIdentical)
{
	// The seed fixes the engine, but the sequence of normal_distribution and the order in which
	// the three arguments are drawn may differ between toolchains. The test therefore only
	// compares fits of this one cloud with each other.
	std::mt19937 Gen(23);
	std::normal_distribution<double> N;
	TArray<FVector> Cloud;
	for (int32 I = 0; I < 2500; ++I)
		Cloud.Add(Tilted().TransformPosition(FVector(N(Gen) * 4, N(Gen) * 2, N(Gen))));
	const EHSHullType Kinds[] = {EHSHullType::Box, EHSHullType::Sphere, EHSHullType::Capsule, EHSHullType::Cylinder,
								 EHSHullType::Convex};
	for (const EHSHullType Kind : Kinds)
	{
		const FHSShape Reference = Fit(Cloud, Kind);
		FHSShape Results[2];
		// Both threads read the same cloud and write to separate result slots and error strings,
		// so they need no lock. Any mutable state shared inside the fitter could show up as a
		// difference in the bits. The return value is not needed: a failed fit would leave a
		// default shape that does not match the reference.
		std::thread A([&] { FString E; FitShape(Cloud, Kind, FHSFitSettings(), Results[0], E); });
		std::thread B([&] { FString E; FitShape(Cloud, Kind, FHSFitSettings(), Results[1], E); });
		A.join();
		B.join();
		EXPECT_TRUE(SameBits(Reference, Fit(Cloud, Kind))) << static_cast<int32>(Kind);
		EXPECT_TRUE(SameBits(Reference, Results[0])) << static_cast<int32>(Kind);
		EXPECT_TRUE(SameBits(Reference, Results[1])) << static_cast<int32>(Kind);
		ExpectEncloses(Reference, Cloud, 1e-9);
	}
}

TEST(HSShapeFittingTest, ConvexUnderACapEnclosesEveryPoint)
{
	FHSFitSettings Settings;
	// A cube under a generous cap: exactly its corners.
	const TArray<FVector> Cube = BoxCorners(FVector(1, 1, 1), FTransform(FVector(5, 5, 5)));
	FHSShape Out = Fit(Cube, EHSHullType::Convex, Settings);
	// Exact equality: hull corners are the input points themselves, unrounded and in input order.
	EXPECT_EQ(Out.Vertices, Cube);
	// Inflated: its corners pushed out by the inflate along every face.
	Settings.Inflate = 0.1;
	Out = Fit(Cube, EHSHullType::Convex, Settings);
	// The loop below indexes eight vertices, so a different count has to end the test here.
	ASSERT_EQ(Out.Vertices.Num(), 8);
	// Each corner is one unit from the centre along every axis, so moving the faces out by 0.1 is
	// the same as scaling by 1.1. That shortcut holds only for a half extent of 1.
	for (int32 I = 0; I < 8; ++I)
		EXPECT_TRUE(Out.Vertices[I].Equals(FVector(5, 5, 5) + (Cube[I] - FVector(5, 5, 5)) * 1.1, 1e-12));

	// The icosahedron under a cap of 8, and clouds under several caps.
	const double Phi = (1.0 + std::sqrt(5.0)) / 2.0;
	// Four sign combinations with three axis orders give the 12 corners.
	TArray<FVector> Ico;
	for (const double A : {-1.0, 1.0})
		for (const double B : {-Phi, Phi})
		{
			Ico.Add(FVector(0, A, B));
			Ico.Add(FVector(A, B, 0));
			Ico.Add(FVector(B, 0, A));
		}
	std::mt19937 Gen(4);
	std::normal_distribution<double> N;
	TArray<FVector> Blob;
	for (int32 I = 0; I < 4000; ++I)
	{
		// Normalising the Gaussian vector spreads directions evenly. The radius varies a little
		// around 10, and the last factor stretches the ball to half axes of about 30, 20 and 10.
		const FVector P(N(Gen), N(Gen), N(Gen));
		Blob.Add(P.GetSafeNormal() * (10.0 + 0.2 * N(Gen)) * FVector(3, 2, 1));
	}
	struct FCase
	{
		const TArray<FVector>* Points;
		int32 Cap;
	};
	// With 12 extreme points and a cap of 8 or 4, no subset of the input can enclose the
	// icosahedron, so the fitter has to place corners outside the cloud. A cap of 4 forces a
	// tetrahedron, the smallest solid there is.
	for (const FCase& Case : {FCase{&Ico, 8}, FCase{&Ico, 4}, FCase{&Blob, 4}, FCase{&Blob, 7}, FCase{&Blob, 8}, FCase{&Blob, 12},
							  FCase{&Blob, 32}, FCase{&Blob, 64}})
	{
		Settings = FHSFitSettings();
		Settings.MaxVertices = Case.Cap;
		const FHSShape Convex = Fit(*Case.Points, EHSHullType::Convex, Settings);
		EXPECT_LE(Convex.Vertices.Num(), Case.Cap);
		EXPECT_GE(Convex.Vertices.Num(), 4);
		const FBox Bounds(*Case.Points);
		// The slack follows the size of the cloud, since rounding grows with the coordinates:
		// about 6e-8 for the blob, which is some 60 across.
		ExpectEncloses(Convex, *Case.Points, 1e-9 * Bounds.GetSize().GetMax());
	}
}

TEST(HSShapeFittingTest, TinyBevelOnALargeBoxCannotShrinkTheBox)
{
	// A large rotated box with one corner cut by a bevel far below the normalisation limit: frames built
	// from its edges collapse and must not be taken for rotations.
	const FVector Half(500, 300, 150);
	TArray<FVector> Points = BoxCorners(Half, Tilted());
	// Index 7 is the (+,+,+) corner, so in the local frame this is (500, 300, 150) up to rounding.
	// The cuts can then be made along the box's own edges.
	const FVector Corner = Tilted().InverseTransformPosition(Points[7]);
	Points.RemoveAt(7);
	// Three points set back 1e-5 along each edge replace the corner, leaving a tiny triangle with
	// sides of about 1.4e-5.
	for (const FVector& Cut : {FVector(-1e-5, 0, 0), FVector(0, -1e-5, 0), FVector(0, 0, -1e-5)})
		Points.Add(Tilted().TransformPosition(Corner + Cut));
	// The lost corner is negligible, so the volume must stay at 1000 * 600 * 300 = 1.8e8, within
	// 180.
	const FHSShape Fitted = Fit(Points, EHSHullType::Box);
	EXPECT_NEAR(Fitted.Dimensions.X * Fitted.Dimensions.Y * Fitted.Dimensions.Z, 8 * Half.X * Half.Y * Half.Z,
				8 * Half.X * Half.Y * Half.Z * 1e-6);
	ExpectEncloses(Fitted, Points, 1e-6);

	// An X of length 1e-6 is too short to normalise and the frame must report it. The (1, 1, 0)
	// below shows that inputs need not have unit length.
	const HSFitting::FFrame Collapsed = HSFitting::FrameFromXZ(FVector(1e-6, 0, 0), FVector(0, 0, 1));
	EXPECT_FALSE(Collapsed.IsOrthonormal());
	EXPECT_TRUE(HSFitting::FrameFromXZ(FVector(1, 1, 0), FVector(0, 0, 1)).IsOrthonormal());
}

TEST(HSShapeFittingTest, FramesAndTheEnclosingSphere)
{
	// Frame to quaternion and back.
	for (const FVector& X : {FVector(1, 0, 0), FVector(0.3, -0.8, 0.2), FVector(0, 0, -1), FVector(-1, 0, 0)})
	{
		const HSFitting::FFrame F = HSFitting::FrameFromXY(X, FVector(0.1, 0.7, 0.3));
		ASSERT_TRUE(F.IsOrthonormal());
		const HSFitting::FFrame Back = HSFitting::FrameFromQuat(F.ToQuat());
		// Axes are compared rather than quaternions because q and -q stand for the same rotation.
		EXPECT_TRUE(Back.X.Equals(F.X, 1e-12) && Back.Y.Equals(F.Y, 1e-12) && Back.Z.Equals(F.Z, 1e-12));
	}
	const HSFitting::FFrame Up = HSFitting::FrameFromZ(FVector(0, 0, 1));
	EXPECT_TRUE(Up.IsOrthonormal());
	// The given direction must survive exactly; X and Y may be any pair that completes the frame.
	EXPECT_EQ(Up.Z, FVector(0, 0, 1));

	// The enclosing sphere is the smallest: a random cloud's sphere touches the cloud and no point sits
	// outside; a regular tetrahedron's is its circumsphere; a cube's is the corners' sphere.
	std::mt19937 Gen(8);
	std::uniform_real_distribution<double> U(-1.0, 1.0);
	TArray<FVector> Cloud;
	for (int32 I = 0; I < 500; ++I)
		Cloud.Add(FVector(U(Gen), U(Gen) * 0.5, U(Gen) * 0.2));
	FVector O;
	double R2;
	// R2 is the squared radius, so the comparisons below use squared distances and need no roots.
	HSFitting::FitMinimumEnclosingSphere(Cloud, O, R2);
	double Far = 0.0;
	for (const FVector& P : Cloud)
		Far = std::fmax(Far, (P - O).SizeSquared());
	EXPECT_LE(Far, R2 * (1 + 1e-9));
	EXPECT_GE(Far, R2 * (1 - 1e-9));
	// No smaller sphere: nudging the centre any way leaves some point farther than the radius.
	for (const FVector& D : {FVector(1, 0, 0), FVector(-1, 0, 0), FVector(0, 1, 0), FVector(0, -1, 0), FVector(0, 0, 1), FVector(0, 0, -1)})
	{
		// At the smallest sphere the touching points surround the centre, so a step in any
		// direction moves away from at least one of them.
		double Moved = 0.0;
		for (const FVector& P : Cloud)
			Moved = std::fmax(Moved, (P - (O + D * 1e-4)).SizeSquared());
		EXPECT_GT(Moved, R2);
	}
	const TArray<FVector> Tetra = {FVector(1, 1, 1), FVector(1, -1, -1), FVector(-1, 1, -1), FVector(-1, -1, 1)};
	HSFitting::FitMinimumEnclosingSphere(Tetra, O, R2);
	// Each corner lies at a squared distance of 1 + 1 + 1 = 3 from the origin.
	EXPECT_NEAR(R2, 3.0, 1e-12);
	EXPECT_TRUE(O.Equals(FVector(0, 0, 0), 1e-12));
}

TEST(HSShapeFittingTest, LocalShapeVolume)
{
	// One shape is reused for each type, so fields set for an earlier type stay in place and must
	// be ignored by later ones.
	FHSShape S;
	S.Transform = Tilted(); // ignored
	S.Type = EHSHullType::Box;
	S.Dimensions = FVector(2, 3, 4);
	EXPECT_EQ(ComputeLocalShapeVolume(S), 24.0);
	S.Type = EHSHullType::Sphere;
	S.Radius = 2.0;
	EXPECT_NEAR(ComputeLocalShapeVolume(S), 32.0 / 3.0 * UE_DOUBLE_PI, 1e-12);
	S.Type = EHSHullType::Capsule;
	S.Length = 3.0;
	// The two caps make one sphere of radius 2, and the straight part adds pi * 2 * 2 * 3 = 12 pi.
	EXPECT_NEAR(ComputeLocalShapeVolume(S), 32.0 / 3.0 * UE_DOUBLE_PI + 12.0 * UE_DOUBLE_PI, 1e-12);
	S.Type = EHSHullType::Convex;
	// The edges are 2, 4 and 1, so the volume is 8. The offset of 9 checks that the hull volume
	// does not depend on where the origin lies.
	S.Vertices = BoxCorners(FVector(1, 2, 0.5), FTransform(FVector(9, 9, 9)));
	EXPECT_NEAR(ComputeLocalShapeVolume(S), 8.0, 1e-12);
	S.Type = EHSHullType::Cylinder;
	// Radius 2 and Length 3 are still set and would give about 37.7; a result of 8 shows that a
	// cylinder is measured by its vertices.
	EXPECT_NEAR(ComputeLocalShapeVolume(S), 8.0, 1e-12);
	S.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)};
	EXPECT_EQ(ComputeLocalShapeVolume(S), 0.0);
}

TEST(HSShapeFittingTest, DegenerateCloudsStillGiveEnclosingPrimitives)
{
	// Says what a convex fit may do with a cloud. The primitives have to succeed on each of them.
	enum class EConvex
	{
		Fits,
		Fails,
		Either // rounding in the normalised frame may lift points off their line or plane
	};
	struct FCloud
	{
		const char* Name;
		TArray<FVector> Points;
		EConvex Convex;
	};
	TArray<FVector> Line, Plane, TiltedLine, TiltedPlane, Repeated, Needle;
	// The planes are grids of 40 by 25 points. The needle is 9990 long but only 2e-7 by 4e-7
	// thick, which is still a real volume, so its convex fit has to succeed.
	for (int32 I = 0; I < 1000; ++I)
	{
		Line.Add(FVector(I * 0.5, 2, 3));
		Plane.Add(FVector((I % 40) * 0.5, (I / 40) * 0.25, -1));
		TiltedLine.Add(FVector(1, 2, 3) + FVector(2, -1, 0.5) * (I / 999.0));
		TiltedPlane.Add(Tilted().TransformPosition(FVector((I % 40) * 0.5, (I / 40) * 0.3, 0)));
		Repeated.Add(FVector(4, 4, 4));
		// A long thin rod with a hair of thickness, far below the single-precision normalisation limit.
		Needle.Add(FVector(I * 10.0, (I % 3) * 1e-7, (I % 5) * 1e-7));
	}
	const FCloud Clouds[] = {{"line", Line, EConvex::Fails},
							 {"plane", Plane, EConvex::Fails},
							 {"tilted line", TiltedLine, EConvex::Either},
							 {"tilted plane", TiltedPlane, EConvex::Either},
							 {"one point repeated", Repeated, EConvex::Fails},
							 {"needle", Needle, EConvex::Fits}};
	for (const FCloud& Cloud : Clouds)
		for (const EHSHullType Kind : {EHSHullType::Box, EHSHullType::Sphere, EHSHullType::Capsule, EHSHullType::Cylinder,
									   EHSHullType::Convex})
		{
			FHSShape Out;
			FString Error;
			const bool bOk = FitShape(Cloud.Points, Kind, FHSFitSettings(), Out, Error);
			// Where a convex fit is allowed to fail, only its text is checked. An unexpected
			// failure falls through to the ASSERT below, and an unexpected success to the check
			// before it.
			if (Kind == EHSHullType::Convex && Cloud.Convex != EConvex::Fits && !bOk)
			{
				EXPECT_STREQ(*Error, "Convex fitting requires at least four non-coplanar points.") << Cloud.Name;
				continue;
			}
			EXPECT_FALSE(Kind == EHSHullType::Convex && Cloud.Convex == EConvex::Fails) << Cloud.Name;
			ASSERT_TRUE(bOk) << Cloud.Name << " " << static_cast<int32>(Kind) << ": " << *Error;
			const FBox Bounds(Cloud.Points);
			// The floor of 1 matters for the repeated point, whose extent is 0 and would otherwise
			// leave no slack at all.
			ExpectEncloses(Out, Cloud.Points, 1e-9 * FMath::Max(1.0, Bounds.GetSize().GetMax()));
		}
}

TEST(HSShapeFittingTest, ConvexReductionCanBeCancelled)
{
	// A dense sphere under a cap of 64: the limited hull does not cover the cloud, so the greedy reduction
	// runs, and it asks the callback between its steps (its cost grows with the cube of the cap).
	const TArray<FVector> Ball = Surface(Sphere(5.0, FVector(1, 2, 3)), 5000);
	FHSFitSettings Settings;
	Settings.MaxVertices = 64;
	const FHSShape Plain = Fit(Ball, EHSHullType::Convex, Settings);
	int32 Calls = 0;
	FHSShape Watched;
	FString Error;
	// The condition is never true, so this callback only counts. The result must match the
	// unwatched fit bit for bit: polling may not influence the geometry.
	ASSERT_TRUE(FitShape(Ball, EHSHullType::Convex, Settings, Watched, Error, [&]() { return ++Calls < 0; }));
	EXPECT_TRUE(SameBits(Plain, Watched));
	// Start, two scan polls and the last one: everything above is the reduction's.
	EXPECT_GT(Calls, 4 + 10);
	Calls = 0;
	FHSShape Out = Plain;
	// Without this change an Out overwritten with the finished fit would equal Before, and the
	// last check could not notice it.
	Out.Radius = 7.0;
	const FHSShape Before = Out;
	EXPECT_FALSE(FitShape(Ball, EHSHullType::Convex, Settings, Out, Error, [&]() { return ++Calls >= 8; }));
	EXPECT_STREQ(*Error, "Cancelled");
	// The start and the scan use up three polls, so the eighth falls inside the reduction. The
	// exact count shows that the callback is not asked again once it has said stop.
	EXPECT_EQ(Calls, 8);
	EXPECT_TRUE(Out == Before);
}
