// Line traces and sphere sweeps against every kind of simple collision element, placed by rotated, scaled
// (and mirrored) components, checked against brute-force references: a march along the ray with each shape's
// own inside test for traces, and the earliest contact with any of a dense set of surface samples for sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "Components/StaticMeshComponent.h"
#include "CoreUObject.h"
#include "Engine/StaticMesh.h"
#include "PhysicsEngine/BodySetup.h"

namespace
{
// One element kind with its independent reference. All three functions must describe the same
// solid, and the transform they take is the component's, so the element's own centre and rotation
// have to be applied inside them.
struct FReferenceShape
{
	const char* Name;
	// Fills the body setup with the one element.
	std::function<void(FKAggregateGeom&)> MakeElement;
	// World-space inside test, written from the shape's definition (not from the scene's code).
	std::function<bool(const FVector&, const FTransform&)> IsInside;
	// World-space surface samples.
	std::function<TArray<FVector>(const FTransform&)> SurfaceSamples;
};

// Points on the unit sphere, evenly spread.
TArray<FVector> FibonacciSphere(int32 Count)
{
	TArray<FVector> Points;
	// The golden angle, about 2.4 radians, turns each point away from the previous ones so that
	// they don't line up in columns.
	const double Golden = UE_PI * (3.0 - std::sqrt(5.0));
	for (int32 Index = 0; Index < Count; ++Index)
	{
		// Equal steps in Z cut the sphere into bands of equal area. The half step keeps points off
		// the poles: a Count of 4 gives Z of 0.75, 0.25, -0.25 and -0.75.
		const double Z = 1.0 - 2.0 * (Index + 0.5) / Count;
		const double Ring = std::sqrt(1.0 - Z * Z);
		Points.Add(FVector(Ring * std::cos(Golden * Index), Ring * std::sin(Golden * Index), Z));
	}
	return Points;
}

// A grid on a parallelogram Origin + u·U + v·V, u and v in [0, 1] (or the triangle u + v ≤ 1).
void SampleParallelogram(const FVector& Origin, const FVector& U, const FVector& V, int32 Steps, bool bTriangle, TArray<FVector>& Out)
{
	// Both ends are included so that edges and corners get samples. 90 steps give 91 × 91 = 8281
	// points on a face; the triangle form with 140 steps gives 10011.
	for (int32 I = 0; I <= Steps; ++I)
		for (int32 J = 0; J <= Steps; ++J)
		{
			if (bTriangle && I + J > Steps)
				continue;
			// The casts matter: integer division would put every point but the last of a row on
			// the origin.
			Out.Add(Origin + U * (double(I) / Steps) + V * (double(J) / Steps));
		}
}

// The world-space round shapes, by the engine's convention for scaled components: a sphere takes the
// smallest axis scale; a capsule its radius from the larger of X and Y, its segment from Z.
struct FWorldSphere
{
	FVector Centre;
	double Radius;
};
struct FWorldCapsule
{
	FVector A, B;
	double Radius;
};

// These sizes and placements feed both the collision elements and the references, so a change here
// moves both sides together.
const FVector SphereCentre(2, 1, -1);
constexpr double SphereRadius = 8;
FWorldSphere PlaceSphere(const FTransform& T)
{
	// The scale of (1.5, 0.8, 1.2) gives a radius of 8 × 0.8 = 6.4. The absolute value has to come
	// before the minimum, or the mirrored scale would yield -1.1 and a negative radius.
	return {T.TransformPosition(SphereCentre), SphereRadius * T.GetScale3D().GetAbs().GetMin()};
}

const FVector CapsuleCentre(-1, 2, 0);
const FRotator CapsuleRotation(30, 0, 45);
constexpr double CapsuleRadius = 4;
// Length of the inner segment only; the caps add one radius at each end.
constexpr double CapsuleLength = 12;
FWorldCapsule PlaceCapsule(const FTransform& T)
{
	const FVector Scale = T.GetScale3D().GetAbs();
	// The axis is rotated by the element first and the component second, but never scaled. It
	// stays a unit vector, and the scale enters only through the length and the radius.
	const FVector Axis = T.GetRotation().RotateVector(FQuat(CapsuleRotation).RotateVector(FVector(0, 0, 1)));
	const FVector Centre = T.TransformPosition(CapsuleCentre);
	// For the first transform the half length is 6 × 1.2 = 7.2 and the radius 4 × 1.5 = 6.
	const FVector Half = Axis * (CapsuleLength * 0.5 * Scale.Z);
	return {Centre - Half, Centre + Half, CapsuleRadius * FMath::Max(Scale.X, Scale.Y)};
}

double DistanceToSegment(const FVector& P, const FVector& A, const FVector& B)
{
	const FVector AB = B - A;
	// S is where P projects onto the segment, as a fraction. Clamping it to the ends is what makes
	// the capsule's caps round. A and B must differ, since AB | AB is the divisor.
	const double S = FMath::Clamp(((P - A) | AB) / (AB | AB), 0.0, 1.0);
	return (P - (A + AB * S)).Size();
}

const FVector BoxCentre(1, -2, 3);
const FRotator BoxRotation(20, 35, -10);
// Half extents, whereas FKBoxElem takes full edge lengths, hence the doubling where the element is
// made.
const FVector BoxHalf(8, 5, 3);

const FVector OctahedronCentre(2, 0, 1);
constexpr double OctahedronRadius = 9;

// The order is sphere, box, capsule, convex. CollisionSettingsDecideWhatAnswers picks the box by
// index 1, so new shapes belong at the end.
TArray<FReferenceShape> MakeReferenceShapes()
{
	TArray<FReferenceShape> Shapes;
	Shapes.Add({"sphere",
				[](FKAggregateGeom& Geom) {
					FKSphereElem Sphere(SphereRadius);
					Sphere.Center = SphereCentre;
					Geom.SphereElems.Add(Sphere);
				},
				[](const FVector& P, const FTransform& T) {
					const FWorldSphere S = PlaceSphere(T);
					return (P - S.Centre).Size() <= S.Radius;
				},
				[](const FTransform& T) {
					const FWorldSphere S = PlaceSphere(T);
					TArray<FVector> Samples;
					for (const FVector& Direction : FibonacciSphere(40000))
						Samples.Add(S.Centre + Direction * S.Radius);
					return Samples;
				}});
	Shapes.Add({"box",
				[](FKAggregateGeom& Geom) {
					FKBoxElem Box(2 * BoxHalf.X, 2 * BoxHalf.Y, 2 * BoxHalf.Z);
					Box.Center = BoxCentre;
					Box.Rotation = BoxRotation;
					Geom.BoxElems.Add(Box);
				},
				[](const FVector& P, const FTransform& T) {
					// Undoes the placement in reverse order: component transform, element centre,
					// element rotation. Testing in the box's own space stays right under uneven
					// scale, where the world shape is a sheared box with faces no longer at right
					// angles.
					const FVector Local = FQuat(BoxRotation).UnrotateVector(T.InverseTransformPosition(P) - BoxCentre);
					return FMath::Abs(Local.X) <= BoxHalf.X && FMath::Abs(Local.Y) <= BoxHalf.Y && FMath::Abs(Local.Z) <= BoxHalf.Z;
				},
				[](const FTransform& T) {
					TArray<FVector> Local;
					for (int32 Axis = 0; Axis < 3; ++Axis)
						for (const double Side : {-1.0, 1.0})
						{
							// Starts at the corner with all coordinates negative, then moves the
							// face's own axis to the chosen side. U and V are the full edges along
							// the other two axes; for Axis 1 they run along Z and X.
							FVector Origin = -BoxHalf, U(0, 0, 0), V(0, 0, 0);
							Origin[Axis] = Side * BoxHalf[Axis];
							U[(Axis + 1) % 3] = 2 * BoxHalf[(Axis + 1) % 3];
							V[(Axis + 2) % 3] = 2 * BoxHalf[(Axis + 2) % 3];
							SampleParallelogram(Origin, U, V, 90, false, Local);
						}
					TArray<FVector> Samples;
					// The box is rotated and centred first and the component transform comes last,
					// the exact inverse of the inside test above.
					for (const FVector& Point : Local)
						Samples.Add(T.TransformPosition(BoxCentre + FQuat(BoxRotation).RotateVector(Point)));
					return Samples;
				}});
	Shapes.Add({"capsule",
				[](FKAggregateGeom& Geom) {
					FKSphylElem Capsule(CapsuleRadius, CapsuleLength);
					Capsule.Center = CapsuleCentre;
					Capsule.Rotation = CapsuleRotation;
					Geom.SphylElems.Add(Capsule);
				},
				[](const FVector& P, const FTransform& T) {
					const FWorldCapsule C = PlaceCapsule(T);
					return DistanceToSegment(P, C.A, C.B) <= C.Radius;
				},
				[](const FTransform& T) {
					const FWorldCapsule C = PlaceCapsule(T);
					TArray<FVector> Samples;
					// Points around the segment, pushed out to the radius: the sides and both caps.
					for (const FVector& Direction : FibonacciSphere(20000))
					{
						// Whole spheres are sampled at both ends, so their inner halves lie inside
						// the capsule. They do no harm: a sphere coming from outside reaches the
						// surface before any point within.
						Samples.Add(C.A + Direction * C.Radius);
						Samples.Add(C.B + Direction * C.Radius);
					}
					const FVector Axis = (C.B - C.A).GetSafeNormal();
					// Crossing with a fixed slanted vector gives a direction perpendicular to the
					// axis. It would collapse to zero for an axis parallel to that vector, so keep
					// this in mind when changing the rotations.
					const FVector Side = (Axis ^ FVector(0.3, 0.5, 0.8)).GetSafeNormal();
					const FVector Other = Axis ^ Side;
					for (int32 Along = 0; Along <= 200; ++Along)
						for (int32 Around = 0; Around < 240; ++Around)
						{
							// Around stops at 239, since 240 would repeat angle 0. The points on a
							// ring are 1.5 degrees apart.
							const double Angle = 2 * UE_PI * Around / 240;
							Samples.Add(C.A + (C.B - C.A) * (Along / 200.0) + (Side * std::cos(Angle) + Other * std::sin(Angle)) * C.Radius);
						}
					return Samples;
				}});
	Shapes.Add({"convex",
				[](FKAggregateGeom& Geom) {
					FKConvexElem Convex;
					for (int32 Axis = 0; Axis < 3; ++Axis)
						for (const double Side : {-1.0, 1.0})
						{
							// One corner on each half axis: six points that form an octahedron.
							FVector Corner(0, 0, 0);
							Corner[Axis] = Side * OctahedronRadius;
							Convex.VertexData.Add(OctahedronCentre + Corner);
						}
					Convex.VertexData.Add(OctahedronCentre); // an interior point cooking must drop
					Convex.UpdateElemBox();
					Geom.ConvexElems.Add(Convex);
				},
				[](const FVector& P, const FTransform& T) {
					const FVector Local = T.InverseTransformPosition(P) - OctahedronCentre;
					// An octahedron is the set of points whose absolute coordinates add up to at
					// most its radius. With radius 9, the local point (3, 3, 3) lies exactly on a
					// face and (4, 3, 3) is outside.
					return FMath::Abs(Local.X) + FMath::Abs(Local.Y) + FMath::Abs(Local.Z) <= OctahedronRadius;
				},
				[](const FTransform& T) {
					TArray<FVector> Local;
					for (const double SX : {-1.0, 1.0})
						for (const double SY : {-1.0, 1.0})
							for (const double SZ : {-1.0, 1.0})
							{
								// Each choice of three signs picks one of the eight faces, spanned
								// from corner A by its edges to B and C.
								const FVector A(SX * OctahedronRadius, 0, 0), B(0, SY * OctahedronRadius, 0), C(0, 0, SZ * OctahedronRadius);
								SampleParallelogram(A, B - A, C - A, 140, true, Local);
							}
					TArray<FVector> Samples;
					for (const FVector& Point : Local)
						Samples.Add(T.TransformPosition(OctahedronCentre + Point));
					return Samples;
				}});
	return Shapes;
}

const TArray<FTransform>& ComponentTransforms()
{
	// The scales differ on every axis so that the rules for round shapes are told apart: the
	// smallest is Y in the first and Z in the second, and the larger of X and Y is X in the first
	// and Y in the second. No scale may be zero, as the inside tests invert the transform.
	static const TArray<FTransform> Transforms = {
		FTransform(FQuat(FVector(1, 2, 3).GetSafeNormal(), 0.7), FVector(30, -20, 10), FVector(1.5, 0.8, 1.2)),
		// Mirrored along X: faces turn inside out unless the scene rebuilds their planes.
		FTransform(FQuat(FVector(-2, 1, 0.5).GetSafeNormal(), 2.1), FVector(-15, 40, -5), FVector(-1.1, 1.3, 0.7)),
	};
	return Transforms;
}

class CollisionQueryTest : public ::testing::Test
{
protected:
	// Cooking comes before registration because the physics state is built from the cooked meshes;
	// a convex cooked later would need the state to be recreated.
	UStaticMeshComponent* MakeComponent(const FReferenceShape& Shape, const FTransform& Transform)
	{
		UStaticMesh* Mesh = NewObject<UStaticMesh>();
		Mesh->CreateBodySetup();
		Shape.MakeElement(Mesh->GetBodySetup()->AggGeom);
		Mesh->GetBodySetup()->CreatePhysicsMeshes();
		// EXPECT is used because a fatal ASSERT contains a plain return and won't compile in a
		// function that returns a value.
		EXPECT_FALSE(Mesh->GetBodySetup()->bFailedToCreatePhysicsMeshes);
		UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>();
		Component->SetWorldTransform(Transform);
		Component->SetStaticMesh(Mesh);
		Component->RegisterComponent();
		Components.Add(Component);
		return Component;
	}
	// Takes each component out of the registered set so that it can't leak into later tests. A
	// test may already have unregistered its component, so UnregisterComponent can run here a
	// second time.
	void TearDown() override
	{
		for (UStaticMeshComponent* Component : Components)
			Component->UnregisterComponent();
	}
	// Components to unregister in TearDown. MakeComponent fills it; a test that registers one by
	// itself has to add it.
	TArray<UStaticMeshComponent*> Components;
};

FBox BoundsOf(const TArray<FVector>& Points)
{
	return FBox(Points);
}

struct FRandomRay
{
	FVector Start, End;
};

// Builds a segment that starts well outside the bounds, aims at a random point in or near them and
// runs on for the same distance behind it.
FRandomRay MakeRandomRay(std::mt19937& Random, const FBox& Bounds)
{
	std::uniform_real_distribution<double> Unit(0.0, 1.0);
	const FVector Centre = Bounds.GetCenter();
	const double Reach = (Bounds.Max - Bounds.Min).Size();
	FVector Direction(Unit(Random) * 2 - 1, Unit(Random) * 2 - 1, Unit(Random) * 2 - 1);
	Direction = Direction.GetSafeNormal();
	// The bounds reach at most half a diagonal from their centre, so a start 1.5 diagonals away is
	// outside them. MarchToFirstInside needs this, as it takes the start to be outside.
	const FVector Start = Centre + Direction * Reach * 1.5;
	// Growing the target box by 15 percent on every side lets some rays aim past the shape, so
	// that misses are tested as well.
	const FVector Grow = (Bounds.Max - Bounds.Min) * 0.15;
	const FVector Target(FMath::Lerp(Bounds.Min.X - Grow.X, Bounds.Max.X + Grow.X, Unit(Random)),
						 FMath::Lerp(Bounds.Min.Y - Grow.Y, Bounds.Max.Y + Grow.Y, Unit(Random)),
						 FMath::Lerp(Bounds.Min.Z - Grow.Z, Bounds.Max.Z + Grow.Z, Unit(Random)));
	return {Start, Start + (Target - Start) * 2.0};
}

// The first distance along the segment that is inside, by marching and then bisecting; negative for none.
double MarchToFirstInside(const FRandomRay& Ray, const std::function<bool(const FVector&)>& IsInside, double Step)
{
	const FVector Delta = Ray.End - Ray.Start;
	const double Length = Delta.Size();
	const FVector Direction = Delta / Length;
	// Last distance known to be outside; together with the first inside step it brackets the
	// surface.
	double Previous = 0;
	for (double T = Step; T <= Length; T += Step)
	{
		if (!IsInside(Ray.Start + Direction * T))
		{
			Previous = T;
			continue;
		}
		// Low stays outside and High inside throughout. Sixty halvings shrink the bracket below
		// double precision, so the coarse step decides only which crossings are noticed, not how
		// exact the result is.
		double Low = Previous, High = T;
		for (int32 Iteration = 0; Iteration < 60; ++Iteration)
		{
			const double Mid = (Low + High) * 0.5;
			(IsInside(Ray.Start + Direction * Mid) ? High : Low) = Mid;
		}
		return High;
	}
	return -1;
}

// The earliest moment a sphere moving along the ray touches one of the samples; negative for none.
double EarliestSampleContact(const FRandomRay& Ray, double Radius, const TArray<FVector>& Samples)
{
	const FVector Delta = Ray.End - Ray.Start;
	const double Length = Delta.Size();
	const FVector Direction = Delta / Length;
	double Best = -1;
	for (const FVector& Sample : Samples)
	{
		const FVector ToStart = Ray.Start - Sample;
		// Solves |ToStart + T · Direction| = Radius for T, with Direction of unit length. Starting
		// 10 away and heading straight at the sample with radius 2 gives B = -10, C = 96, a
		// discriminant of 4 and T = 10 - 2 = 8.
		const double B = ToStart | Direction;
		const double C = (ToStart | ToStart) - Radius * Radius;
		const double Discriminant = B * B - C;
		if (Discriminant < 0)
			continue;
		// The smaller root is the moment of first touch; the larger one is where the sphere leaves
		// the sample. A sphere that overlaps the sample at the start gets a negative T and is
		// ignored.
		const double T = -B - std::sqrt(Discriminant);
		if (T >= 0 && T <= Length && (Best < 0 || T < Best))
			Best = T;
	}
	return Best;
}
}

TEST_F(CollisionQueryTest, LineTracesAgreeWithMarchingThroughEachShape)
{
	// The seed is fixed and one generator serves all shapes in turn, so adding or reordering
	// shapes changes the rays of those that follow.
	std::mt19937 Random(1234);
	for (const FReferenceShape& Shape : MakeReferenceShapes())
		for (const FTransform& Transform : ComponentTransforms())
		{
			UStaticMeshComponent* Component = MakeComponent(Shape, Transform);
			const FBox Bounds = BoundsOf(Shape.SurfaceSamples(Transform));
			// Steps and tolerances are fractions of the largest edge of the bounds, so they fit
			// each shape and scale.
			const double Size = (Bounds.Max - Bounds.Min).GetMax();
			int32 Hits = 0, Misses = 0;
			for (int32 Query = 0; Query < 300; ++Query)
			{
				const FRandomRay Ray = MakeRandomRay(Random, Bounds);
				const double Expected = MarchToFirstInside(Ray, [&](const FVector& P) { return Shape.IsInside(P, Transform); }, Size * 1e-3);
				FHitResult Hit;
				const bool bHit = Component->LineTraceComponent(Hit, Ray.Start, Ray.End, FCollisionQueryParams());
				if (Expected < 0)
				{
					// The march can step over a sliver thinner than its step: only a near-tangent hit may differ.
					if (bHit)
					{
						// Two march steps beyond the hit the ray must be outside again, which
						// proves that the chord was too short for the march to be sure of seeing
						// it.
						EXPECT_TRUE(!Shape.IsInside(Hit.ImpactPoint + (Ray.End - Ray.Start).GetSafeNormal() * Size * 2e-3, Transform))
							<< Shape.Name << " query " << Query << " hit at " << Hit.Distance;
					}
					++Misses;
					continue;
				}
				++Hits;
				ASSERT_TRUE(bHit) << Shape.Name << " query " << Query << " expected " << Expected;
				EXPECT_FALSE(Hit.bStartPenetrating);
				// Much tighter than the march step of Size * 1e-3, which works because the
				// reference was refined by bisection.
				EXPECT_NEAR(Hit.Distance, Expected, Size * 1e-7) << Shape.Name << " query " << Query;
				EXPECT_NEAR((Hit.ImpactPoint - Ray.Start).Size(), Hit.Distance, Size * 1e-9);
				EXPECT_NEAR(Hit.ImpactNormal.Size(), 1.0, 1e-9);
				EXPECT_LT(Hit.ImpactNormal | (Ray.End - Ray.Start), 0) << "the normal faces the trace";
			}
			// Guards against a test that passes because hardly any ray did anything: of 300 rays,
			// more than 60 must hit and more than 20 must miss.
			EXPECT_GT(Hits, 60) << Shape.Name;
			EXPECT_GT(Misses, 20) << Shape.Name;
		}
}

TEST_F(CollisionQueryTest, SphereSweepsAgreeWithTheEarliestContactOfSurfaceSamples)
{
	std::mt19937 Random(987);
	std::uniform_real_distribution<double> RadiusPick(1.0, 6.0);
	for (const FReferenceShape& Shape : MakeReferenceShapes())
		for (const FTransform& Transform : ComponentTransforms())
		{
			UStaticMeshComponent* Component = MakeComponent(Shape, Transform);
			// Sampled once per component, since each set holds tens of thousands of points and
			// every query walks through all of them.
			const TArray<FVector> Samples = Shape.SurfaceSamples(Transform);
			const FBox Bounds = BoundsOf(Samples);
			const double Size = (Bounds.Max - Bounds.Min).GetMax();
			int32 Hits = 0;
			for (int32 Query = 0; Query < 120; ++Query)
			{
				const FRandomRay Ray = MakeRandomRay(Random, Bounds);
				const double Radius = RadiusPick(Random);
				const double Expected = EarliestSampleContact(Ray, Radius, Samples);
				FHitResult Hit;
				const bool bHit = Component->SweepComponent(Hit, Ray.Start, Ray.End, FQuat::Identity, FCollisionShape::MakeSphere(Radius));
				// Samples lie on the surface, so no sample is touched before the shape; the gap between samples
				// lets the reference come a little late.
				if (Expected < 0)
				{
					// A sweep that grazes the shape may slip between samples, so a hit is allowed
					// here and only the side its normal faces is checked.
					if (bHit)
					{
						EXPECT_LT(Hit.ImpactNormal | (Ray.End - Ray.Start).GetSafeNormal(), 0) << Shape.Name << " query " << Query;
					}
					continue;
				}
				++Hits;
				ASSERT_TRUE(bHit) << Shape.Name << " query " << Query;
				EXPECT_FALSE(Hit.bStartPenetrating);
				// The two bounds are uneven on purpose. The reference can't be early, so the sweep
				// may exceed it only by rounding; it can be late, so the sweep may come up to Size
				// * 4e-3 sooner.
				EXPECT_LE(Hit.Distance, Expected + Size * 1e-9) << Shape.Name << " query " << Query;
				EXPECT_GE(Hit.Distance, Expected - Size * 4e-3) << Shape.Name << " query " << Query;
				// The centre at contact is one radius from the touched point, which lies on the shape.
				EXPECT_NEAR((Hit.Location - Hit.ImpactPoint).Size(), Radius, 1e-9);
				// Finds the sample closest to the reported point. Without this check, a point at
				// the right distance from the sphere's centre but off the shape would pass.
				double Nearest = 1e300;
				for (const FVector& Sample : Samples)
					Nearest = FMath::Min(Nearest, (Sample - Hit.ImpactPoint).Size());
				EXPECT_LT(Nearest, Size * 1.2e-2) << Shape.Name << " query " << Query;
			}
			EXPECT_GT(Hits, 30) << Shape.Name;
		}
}

TEST_F(CollisionQueryTest, QueriesStartingInsideOrTouchingReportPenetration)
{
	for (const FReferenceShape& Shape : MakeReferenceShapes())
		for (const FTransform& Transform : ComponentTransforms())
		{
			UStaticMeshComponent* Component = MakeComponent(Shape, Transform);
			const TArray<FVector> Samples = Shape.SurfaceSamples(Transform);
			// Each shape is convex and symmetric about its centre, so the middle of the bounds
			// lies inside it.
			const FVector Inside = BoundsOf(Samples).GetCenter();
			ASSERT_TRUE(Shape.IsInside(Inside, Transform)) << Shape.Name;
			FHitResult Hit;
			ASSERT_TRUE(Component->LineTraceComponent(Hit, Inside, Inside + FVector(0, 0, 500), FCollisionQueryParams())) << Shape.Name;
			EXPECT_TRUE(Hit.bStartPenetrating);
			EXPECT_EQ(Hit.Distance, 0.0);
			// A sphere whose centre is just outside but within its radius of the surface.
			const FVector Surface = Samples[Samples.Num() / 3];
			const FVector Outward = (Surface - Inside).GetSafeNormal();
			// The centre is at most 0.5 from the surface, which a sphere of radius 1 overlaps.
			FVector Near = Surface + Outward * 0.5;
			// Some capsule samples lie within the solid, and half a unit outward may not leave it.
			// The sweep check is skipped for such a start.
			if (Shape.IsInside(Near, Transform))
				continue;
			// The sweep moves away from the shape, so a hit can come only from the overlap at the
			// start.
			ASSERT_TRUE(Component->SweepComponent(Hit, Near, Near + Outward * 100, FQuat::Identity, FCollisionShape::MakeSphere(1.0))) << Shape.Name;
			EXPECT_TRUE(Hit.bStartPenetrating) << Shape.Name;
		}
}

TEST_F(CollisionQueryTest, CollisionSettingsDecideWhatAnswers)
{
	const FReferenceShape Box = MakeReferenceShapes()[1];
	UStaticMeshComponent* Component = MakeComponent(Box, FTransform::Identity);
	const FVector Above = FVector(BoxCentre.X, BoxCentre.Y, 100);
	const FVector Below = FVector(BoxCentre.X, BoxCentre.Y, -100);
	FHitResult Hit;
	ASSERT_TRUE(Component->LineTraceComponent(Hit, Above, Below, FCollisionQueryParams()));
	// The box is the only element, so its combined index is 0.
	EXPECT_EQ(Hit.Item, 0);

	Component->SetCollisionEnabled(ECollisionEnabled::NoCollision);
	EXPECT_FALSE(Component->IsPhysicsStateCreated()) << "dropped at once";
	EXPECT_FALSE(Component->LineTraceComponent(Hit, Above, Below, FCollisionQueryParams()));
	// PhysicsOnly refuses queries just as NoCollision does; QueryOnly below brings the answers
	// back without registering again.
	Component->SetCollisionEnabled(ECollisionEnabled::PhysicsOnly);
	EXPECT_FALSE(Component->LineTraceComponent(Hit, Above, Below, FCollisionQueryParams()));
	Component->SetCollisionEnabled(ECollisionEnabled::QueryOnly);
	EXPECT_TRUE(Component->LineTraceComponent(Hit, Above, Below, FCollisionQueryParams()));

	// Per element: a physics-only element takes no queries; the physics state follows on recreation.
	UBodySetup* BodySetup = Component->GetBodySetup();
	BodySetup->AggGeom.BoxElems[0].SetCollisionEnabled(ECollisionEnabled::PhysicsOnly);
	// Editing an element changes only the body setup; the component has to rebuild its physics
	// state to pick it up.
	Component->RecreatePhysicsState();
	EXPECT_FALSE(Component->LineTraceComponent(Hit, Above, Below, FCollisionQueryParams()));
	// A second, queryable element behind it answers with its own index.
	FKSphereElem Sphere(2);
	Sphere.Center = FVector(BoxCentre.X, BoxCentre.Y, -50);
	// The sphere takes combined index 0 and pushes the box to 1, although it was added later.
	BodySetup->AggGeom.SphereElems.Add(Sphere);
	Component->RecreatePhysicsState();
	ASSERT_TRUE(Component->LineTraceComponent(Hit, Above, Below, FCollisionQueryParams()));
	EXPECT_EQ(Hit.Item, 0) << "spheres come first in the combined order";
	// The trace passes through the physics-only box and meets the sphere at its top: -50 + 2 =
	// -48.
	EXPECT_NEAR(Hit.ImpactPoint.Z, -48, 1e-9);

	Component->UnregisterComponent();
	EXPECT_FALSE(Component->LineTraceComponent(Hit, Above, Below, FCollisionQueryParams()));
}

TEST_F(CollisionQueryTest, AnUncookedConvexHasNoCollision)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>();
	Mesh->CreateBodySetup();
	FKConvexElem Convex;
	Convex.VertexData = {FVector(0, 0, 0), FVector(10, 0, 0), FVector(0, 10, 0), FVector(0, 0, 10)};
	Mesh->GetBodySetup()->AggGeom.ConvexElems.Add(Convex);
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>();
	Component->SetStaticMesh(Mesh);
	Component->RegisterComponent();
	// MakeComponent isn't used because it would cook the convex, so the component is handed to
	// TearDown here.
	Components.Add(Component);
	FHitResult Hit;
	// Vertex data alone gives no collision, even though this line runs through the tetrahedron.
	EXPECT_FALSE(Component->LineTraceComponent(Hit, FVector(1, 1, 50), FVector(1, 1, -50), FCollisionQueryParams()));
	Mesh->GetBodySetup()->CreatePhysicsMeshes();
	// Cooking doesn't update a state that already exists, so it is rebuilt before the next trace.
	Component->RecreatePhysicsState();
	ASSERT_TRUE(Component->LineTraceComponent(Hit, FVector(1, 1, 50), FVector(1, 1, -50), FCollisionQueryParams()));
	// The slanted face is X + Y + Z = 10, so at X = 1 and Y = 1 the trace from above meets it at Z
	// = 8.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 8.0, 1e-12);
}
