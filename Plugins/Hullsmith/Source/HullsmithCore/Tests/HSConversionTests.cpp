/*
 * Checks the step from fitted shapes to the engine's FKAggregateGeom, and the two helpers that
 * copy flags or whole aggregates between such objects. Small builders make one shape with one
 * unusual property, ConvertToAggregateGeom turns a list of them into elements, and the tests
 * compare the elements with values worked out by hand. A conversion either replaces the output
 * completely or fails with a text and leaves it alone. To see the difference, tests start from an
 * output that already holds a named capsule and look for it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HSConversion.h"
#include "HSTestMeshes.h"
#include "HSTypes.h"

using hs_core_test::MakeConvexShape;

namespace
{
FHSShape MakeBoxShape(const FVector& Dimensions, const FTransform& Transform = FTransform::Identity)
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Box;
	Shape.Dimensions = Dimensions;
	Shape.Transform = Transform;
	return Shape;
}

// Length is the capsule's straight segment without the round ends, so 0 is a valid capsule.
// Spheres leave it at 0.
FHSShape MakeRoundShape(EHSHullType Type, double Radius, double Length = 0, const FTransform& Transform = FTransform::Identity)
{
	FHSShape Shape;
	Shape.Type = Type;
	Shape.Radius = Radius;
	Shape.Length = Length;
	Shape.Transform = Transform;
	return Shape;
}

// The corner order matters: tests look up vertex 1 as (10, 0, 0) and expect index 4 for a point
// appended later.
const TArray<FVector> Tetrahedron = {FVector(0, 0, 0), FVector(10, 0, 0), FVector(0, 10, 0), FVector(0, 0, 10)};

// The quaternion is handed over as given. The NaN and off-length cases need it to reach the
// conversion without being normalised on the way.
FTransform WithRotation(const FQuat& Rotation)
{
	FTransform Transform;
	Transform.SetRotation(Rotation);
	return Transform;
}

FTransform WithScale(const FVector& Scale)
{
	FTransform Transform;
	Transform.SetScale3D(Scale);
	return Transform;
}

FTransform WithTranslation(const FVector& Translation)
{
	FTransform Transform;
	Transform.SetTranslation(Translation);
	return Transform;
}

// An aggregate that already holds something, so that an untouched output can be told from an emptied one.
FKAggregateGeom MakeSentinelAggregate()
{
	FKAggregateGeom Geom;
	FKSphylElem Capsule(7, 3);
	Capsule.SetName(FName(TEXT("Sentinel")));
	Geom.SphylElems.Add(Capsule);
	return Geom;
}

void ExpectSentinel(const FKAggregateGeom& Geom)
{
	// A failed ASSERT leaves only this helper, not the calling test. It is needed here because the
	// lines below index element 0.
	ASSERT_EQ(Geom.GetElementCount(), 1);
	ASSERT_EQ(Geom.SphylElems.Num(), 1);
	EXPECT_EQ(Geom.SphylElems[0].GetName(), FName(TEXT("Sentinel")));
	EXPECT_EQ(Geom.SphylElems[0].Radius, 7.0f);
}
}

TEST(HSConversionTest, TetrahedronWithInteriorPointAndBoxKeepListOrderAndCounts)
{
	FHSCollisionResult Result;
	TArray<FVector> Points = Tetrahedron;
	Points.Add(FVector(1, 1, 1)); // inside: kept in the points, not in the triangles
	Result.Shapes.Add(MakeConvexShape(Points, WithTranslation(FVector(100, 0, 0))));
	Result.Shapes.Last().Name = FName(TEXT("Hull_001"));
	// Settings that differ from the defaults, so that the checks below can tell a copied flag from
	// one left as constructed. The box keeps its defaults for contrast.
	Result.Shapes.Last().CollisionEnabled = ECollisionEnabled::QueryOnly;
	Result.Shapes.Last().bContributeToMass = false;
	Result.Shapes.Add(MakeBoxShape(FVector(2, 4, 6)));
	Result.Shapes.Last().Name = FName(TEXT("Hull_002"));

	FKAggregateGeom Geom = MakeSentinelAggregate();
	// Text left from an earlier call must be cleared on success, or a caller that tests the error
	// would see a failure.
	FString Error = TEXT("stale");
	ASSERT_TRUE(Result.ConvertToAggregateGeom(Geom, Error)) << *Error;
	EXPECT_TRUE(Error.IsEmpty());
	ASSERT_EQ(Geom.GetElementCount(), 2);
	EXPECT_EQ(Geom.SphylElems.Num(), 0);
	// The box list comes before the convex list, whatever the shape order.
	EXPECT_EQ(Geom.GetElement(0)->GetShapeType(), EAggCollisionShape::Box);
	EXPECT_EQ(Geom.GetElement(1)->GetShapeType(), EAggCollisionShape::Convex);
	EXPECT_EQ(Geom.GetElement(0)->GetName(), FName(TEXT("Hull_002")));

	const FKConvexElem& Convex = Geom.ConvexElems[0];
	ASSERT_EQ(Convex.VertexData.Num(), 5);
	EXPECT_EQ(Convex.VertexData[4], FVector(101, 1, 1));
	// A tetrahedron has four faces of three corners each, 12 indices, and the interior point adds
	// none.
	EXPECT_EQ(Convex.IndexData.Num(), 12);
	for (int32 Index : Convex.IndexData)
		EXPECT_TRUE(Index >= 0 && Index < 4) << "the interior point is no hull corner";
	// The bounds are those of the moved vertices: X runs from 0 + 100 to 10 + 100.
	EXPECT_EQ(Convex.ElemBox.Min, FVector(100, 0, 0));
	EXPECT_EQ(Convex.ElemBox.Max, FVector(110, 10, 10));
	// The shape's translation is already in the vertices. If the element carried it too, the hull
	// would be moved twice.
	EXPECT_TRUE(Convex.GetTransform().Identical(FTransform::Identity));
	EXPECT_EQ(Convex.GetName(), FName(TEXT("Hull_001")));
	EXPECT_EQ(Convex.GetCollisionEnabled(), ECollisionEnabled::QueryOnly);
	EXPECT_FALSE(Convex.GetContributeToMass());

	const FKBoxElem& Box = Geom.BoxElems[0];
	// Sides are passed on as full lengths, not halved into extents.
	EXPECT_EQ(Box.X, 2.0f);
	EXPECT_EQ(Box.Y, 4.0f);
	EXPECT_EQ(Box.Z, 6.0f);
	EXPECT_TRUE(Box.GetContributeToMass());
}

TEST(HSConversionTest, PrimitiveSizesTakeTheScale)
{
	FHSCollisionResult Result;
	// A negative factor mirrors the box, which leaves its size positive: 1 * |-2| = 2 on Y.
	Result.Shapes.Add(MakeBoxShape(FVector(1, 1, 1), WithScale(FVector(1, -2, 1))));
	// A sphere has one radius for three factors, and the largest counts: 1 * 3 = 3.
	Result.Shapes.Add(MakeRoundShape(EHSHullType::Sphere, 1, 0, WithScale(FVector(1, 2, 3))));
	// The radius takes the larger of the X and Y factors, 2 * 3 = 6, and the segment takes the
	// size of the Z factor, 5 * |-2| = 10.
	Result.Shapes.Add(MakeRoundShape(EHSHullType::Capsule, 2, 5, WithScale(FVector(3, 1, -2))));
	Result.Shapes.Add(MakeRoundShape(EHSHullType::Capsule, 2, 0));
	FKAggregateGeom Geom;
	FString Error;
	ASSERT_TRUE(Result.ConvertToAggregateGeom(Geom, Error)) << *Error;
	EXPECT_EQ(Geom.BoxElems[0].X, 1.0f);
	EXPECT_EQ(Geom.BoxElems[0].Y, 2.0f);
	EXPECT_EQ(Geom.BoxElems[0].Z, 1.0f);
	EXPECT_EQ(Geom.SphereElems[0].Radius, 3.0f);
	EXPECT_EQ(Geom.SphylElems[0].Radius, 6.0f);
	EXPECT_EQ(Geom.SphylElems[0].Length, 10.0f);
	// Elements are grouped by type, so the fourth shape is the second entry in the capsule list.
	EXPECT_EQ(Geom.SphylElems[1].Length, 0.0f);
}

TEST(HSConversionTest, EmptyResultEmptiesTheOutput)
{
	FKAggregateGeom Geom = MakeSentinelAggregate();
	FString Error;
	// No shapes is a success, not an error, and the old capsule must still go.
	EXPECT_TRUE(FHSCollisionResult().ConvertToAggregateGeom(Geom, Error));
	EXPECT_EQ(Geom.GetElementCount(), 0);
}

// Each bad shape comes second, after a good one, so the test also shows that nothing of the first reaches
// the output.
TEST(HSConversionTest, BadShapesFailWithTheirTextAndLeaveTheOutputUnchanged)
{
	const double Inf = std::numeric_limits<double>::infinity();
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	struct FCase
	{
		const char* What;
		FHSShape Shape;
		const char* Text;
	};
	// A valid box apart from its type, so the type alone can be the reason for the refusal.
	FHSShape AutoDecompose = MakeBoxShape(FVector(1, 1, 1));
	AutoDecompose.Type = EHSHullType::AutoDecompose;
	FHSShape BeyondEnum = MakeBoxShape(FVector(1, 1, 1));
	BeyondEnum.Type = static_cast<EHSHullType>(9);
	// Enough points to pass a count of four, but they all lie in the plane Z = 0 and span no
	// volume.
	const TArray<FVector> Coplanar = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)};
	const TArray<FVector> Three = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)};
	TArray<FVector> Huge = Tetrahedron;
	// Finite as a double, but above the largest float, about 3.4e38. A check for finite doubles
	// alone would accept it.
	Huge.Add(FVector(1e39, 0, 0));
	TArray<FVector> NonFinite = Tetrahedron;
	NonFinite.Add(FVector(0, NaN, 0));

	// The element sizes are floats, so limits are tested in float terms: 1e-50 is positive as a
	// double but becomes 0 as a float. The scaled convex has harmless vertices and fails only
	// after the transform, where 10 * 1e38 = 1e39 is out of range. The quaternion of length 0.99
	// has a squared length of 0.9801, almost 2% off, and is refused; 0.995 gives 0.990025 and is
	// accepted in the test below.
	const FCase Cases[] = {
		{"NaN rotation", MakeBoxShape(FVector(1, 1, 1), WithRotation(FQuat(NaN, 0, 0, 1))), "Collision shape has an invalid transform."},
		{"infinite translation", MakeBoxShape(FVector(1, 1, 1), WithTranslation(FVector(0, Inf, 0))), "Collision shape has an invalid transform."},
		{"NaN scale", MakeBoxShape(FVector(1, 1, 1), WithScale(FVector(1, 1, NaN))), "Collision shape has an invalid transform."},
		{"quaternion 1% short", MakeBoxShape(FVector(1, 1, 1), WithRotation(FQuat(0, 0, 0, 0.99))), "Collision shape has an invalid transform."},
		{"box centre beyond float range", MakeBoxShape(FVector(1, 1, 1), WithTranslation(FVector(1e300, 0, 0))), "Collision shape has an invalid transform."},
		{"sphere centre beyond float range", MakeRoundShape(EHSHullType::Sphere, 1, 0, WithTranslation(FVector(0, -1e39, 0))), "Collision shape has an invalid transform."},
		{"capsule centre beyond float range", MakeRoundShape(EHSHullType::Capsule, 1, 1, WithTranslation(FVector(0, 0, 4e38))), "Collision shape has an invalid transform."},
		{"tiny scale", MakeBoxShape(FVector(1, 1, 1), WithScale(FVector(1, 1e-9, 1))), "Collision shape scale must be nonzero on every axis."},
		{"zero box side", MakeBoxShape(FVector(1, 0, 1)), "Box dimensions must be finite and positive."},
		{"negative box side", MakeBoxShape(FVector(-1, 1, 1)), "Box dimensions must be finite and positive."},
		{"box side beyond float range", MakeBoxShape(FVector(1, 1, 1e39)), "Box dimensions must be finite and positive."},
		{"box side that is zero in float", MakeBoxShape(FVector(1e-50, 1, 1)), "Box dimensions must be finite and positive."},
		{"zero sphere", MakeRoundShape(EHSHullType::Sphere, 0), "Sphere radius must be finite and positive."},
		{"infinite sphere", MakeRoundShape(EHSHullType::Sphere, Inf), "Sphere radius must be finite and positive."},
		{"zero capsule radius", MakeRoundShape(EHSHullType::Capsule, 0, 1), "Capsule radius must be positive and its segment length nonnegative."},
		{"negative capsule length", MakeRoundShape(EHSHullType::Capsule, 1, -1), "Capsule radius must be positive and its segment length nonnegative."},
		{"convex vertex beyond float range", MakeConvexShape(Huge), "Convex shape contains a non-finite vertex or exceeds Chaos float coordinate range."},
		{"convex vertex NaN", MakeConvexShape(NonFinite), "Convex shape contains a non-finite vertex or exceeds Chaos float coordinate range."},
		{"convex scaled beyond float range", MakeConvexShape(Tetrahedron, WithScale(FVector(1e38, 1, 1))), "Convex shape contains a non-finite vertex or exceeds Chaos float coordinate range."},
		{"three vertices", MakeConvexShape(Three), "Convex shape requires at least four non-coplanar vertices."},
		{"coplanar vertices", MakeConvexShape(Coplanar), "Convex shape requires at least four non-coplanar vertices."},
		{"auto-decompose", AutoDecompose, "Only fitted collision shapes can be converted to native collision."},
		{"beyond the enum", BeyondEnum, "Only fitted collision shapes can be converted to native collision."},
	};
	for (const FCase& Case : Cases)
	{
		FHSCollisionResult Result;
		Result.Shapes.Add(MakeBoxShape(FVector(1, 1, 1)));
		Result.Shapes.Add(Case.Shape);
		// Built anew for each case, so damage done by one case cannot show up as a failure of the
		// next.
		FKAggregateGeom Geom = MakeSentinelAggregate();
		FString Error;
		EXPECT_FALSE(Result.ConvertToAggregateGeom(Geom, Error)) << Case.What;
		EXPECT_STREQ(*Error, Case.Text) << Case.What;
		ExpectSentinel(Geom);
	}
}

TEST(HSConversionTest, QuaternionWithinOnePercentIsNormalisedBeforeUse)
{
	FHSCollisionResult Result;
	Result.Shapes.Add(MakeConvexShape(Tetrahedron, WithRotation(FQuat(0, 0, 0, 0.995))));
	FKAggregateGeom Geom;
	FString Error;
	ASSERT_TRUE(Result.ConvertToAggregateGeom(Geom, Error)) << *Error;
	// Unnormalised, the quaternion would shrink every vertex by 0.995² (to 9.9 instead of 10).
	for (int32 Index = 0; Index < 4; ++Index)
		EXPECT_NEAR(Geom.ConvexElems[0].VertexData[Index].Size(), Tetrahedron[Index].Size(), 1e-12) << Index;

	// A rotated box keeps its rotation as a rotator of the normalised quaternion.
	const FQuat Turn(FVector(0, 0, 1), FMath::DegreesToRadians(30.0));
	FHSCollisionResult Rotated;
	// Scaling by 1.004 makes the squared length about 1.008, still close enough to be accepted. It
	// is too long for the 1e-9 bounds below unless it is normalised first.
	Rotated.Shapes.Add(MakeBoxShape(FVector(1, 1, 1), WithRotation(Turn * 1.004)));
	// Geom still holds the convex from the first conversion, and this call replaces it.
	ASSERT_TRUE(Rotated.ConvertToAggregateGeom(Geom, Error)) << *Error;
	EXPECT_NEAR(Geom.BoxElems[0].Rotation.Yaw, 30.0, 1e-9);
	EXPECT_NEAR(Geom.BoxElems[0].Rotation.Pitch, 0.0, 1e-9);
}

TEST(HSConversionTest, ConvexVerticesAreScaledRotatedThenTranslated)
{
	// The uneven scale makes the order visible. Turning before scaling would take (10, 0, 0) to
	// (0, 10, 0) and leave Y at 10; moving first would give (15, 0, 0), then (30, 0, 0), and end
	// with Y at 30.
	FTransform Transform(FQuat(FVector(0, 0, 1), FMath::DegreesToRadians(90.0)), FVector(5, 0, 0), FVector(2, 1, 1));
	FHSCollisionResult Result;
	Result.Shapes.Add(MakeConvexShape(Tetrahedron, Transform));
	FKAggregateGeom Geom;
	FString Error;
	ASSERT_TRUE(Result.ConvertToAggregateGeom(Geom, Error)) << *Error;
	// (10, 0, 0) scaled to (20, 0, 0), turned to (0, 20, 0), moved to (5, 20, 0).
	EXPECT_NEAR(Geom.ConvexElems[0].VertexData[1].X, 5.0, 1e-12);
	EXPECT_NEAR(Geom.ConvexElems[0].VertexData[1].Y, 20.0, 1e-12);
}

TEST(HSConversionTest, FlagCopyRefusesALayoutMismatchAndCopiesOnlyFlags)
{
	FKAggregateGeom OneSphere;
	OneSphere.SphereElems.Add(FKSphereElem(1));
	OneSphere.SphereElems[0].SetCollisionEnabled(ECollisionEnabled::NoCollision);
	FKAggregateGeom OneBox;
	OneBox.BoxElems.Add(FKBoxElem(1, 1, 1));
	// Both hold one element, so comparing total counts would not be enough. The lists must match
	// type by type.
	EXPECT_FALSE(CopyElementCollisionFlags(OneSphere, OneBox));
	EXPECT_EQ(OneBox.BoxElems[0].GetCollisionEnabled(), ECollisionEnabled::QueryAndPhysics);

	FKAggregateGeom TwoSpheres = OneSphere;
	TwoSpheres.SphereElems.Add(FKSphereElem(2));
	FKAggregateGeom Dest = OneSphere;
	// Different from the NoCollision in the source, so a copy that began before the refusal would
	// show.
	Dest.SphereElems[0].SetCollisionEnabled(ECollisionEnabled::QueryOnly);
	EXPECT_FALSE(CopyElementCollisionFlags(TwoSpheres, Dest));
	EXPECT_EQ(Dest.SphereElems[0].GetCollisionEnabled(), ECollisionEnabled::QueryOnly);

	FKAggregateGeom Source;
	Source.SphereElems.Add(FKSphereElem(1));
	Source.SphereElems[0].SetCollisionEnabled(ECollisionEnabled::PhysicsOnly);
	Source.SphereElems[0].SetContributeToMass(false);
	Source.SphereElems[0].SetName(FName(TEXT("Source")));
	// The source's radius is 1, so 42 surviving below proves that the geometry was not copied
	// along with the flags.
	Dest.SphereElems[0].Radius = 42;
	ASSERT_TRUE(CopyElementCollisionFlags(Source, Dest));
	EXPECT_EQ(Dest.SphereElems[0].GetCollisionEnabled(), ECollisionEnabled::PhysicsOnly);
	EXPECT_FALSE(Dest.SphereElems[0].GetContributeToMass());
	EXPECT_EQ(Dest.SphereElems[0].Radius, 42.0f);
	EXPECT_NE(Dest.SphereElems[0].GetName(), FName(TEXT("Source")));

	FKAggregateGeom Empty;
	// Two empty aggregates have the same layout, so there is nothing to copy and the call
	// succeeds.
	EXPECT_TRUE(CopyElementCollisionFlags(FKAggregateGeom(), Empty));
}

TEST(HSConversionTest, AggregateCopyIsWholeAndSafeOnItself)
{
	FKAggregateGeom Source;
	Source.ConvexElems.AddDefaulted();
	Source.ConvexElems[0].VertexData = Tetrahedron;
	Source.ConvexElems[0].SetCollisionEnabled(ECollisionEnabled::QueryOnly);
	FKAggregateGeom Dest = MakeSentinelAggregate();
	CopyAggregateGeom(Source, Dest);
	ASSERT_EQ(Dest.GetElementCount(), 1);
	EXPECT_EQ(Dest.ConvexElems[0].VertexData, Tetrahedron);
	EXPECT_EQ(Dest.ConvexElems[0].GetCollisionEnabled(), ECollisionEnabled::QueryOnly);
	// A copy that emptied the destination before reading the source would leave nothing here,
	// since both are the same object.
	CopyAggregateGeom(Dest, Dest);
	EXPECT_EQ(Dest.GetElementCount(), 1);
}
