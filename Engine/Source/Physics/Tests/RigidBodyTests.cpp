#include <gtest/gtest.h>

#include "Chaos/Convex.h"
#include "CoreMinimal.h"
#include "PhysScene.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double BallRadius = 16.0;

TArray<FVector> BoxCorners(const FVector& Min, const FVector& Max)
{
	TArray<FVector> Points;
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Points.Add(FVector((Corner & 1) ? Max.X : Min.X, (Corner & 2) ? Max.Y : Min.Y, (Corner & 4) ? Max.Z : Min.Z));
	return Points;
}

// A cooked convex slab, as a body setup's convex element would become after cooking.
FPhysicsShape CookedSlab(const FVector& Min, const FVector& Max, const FTransform& Placement = FTransform::Identity)
{
	const TSharedPtr<Chaos::FConvex> Convex = Chaos::FConvex::Build(BoxCorners(Min, Max));
	check(Convex.IsValid());
	return FPhysicsShape::MakeConvex(*Convex, Placement);
}

TSharedPtr<const FPhysicsBody> MakeBody(TArray<FPhysicsShape> Shapes,
										ECollisionEnabled::Type BodyCollision = ECollisionEnabled::QueryAndPhysics)
{
	return MakeShared<const FPhysicsBody>(MoveTemp(Shapes), BodyCollision);
}

int32 AddBall(FPhysScene& Scene, const FVector& Location, const FVector& Velocity = FVector(0, 0, 0))
{
	FRigidSphereParams Params;
	Params.Location = Location;
	Params.LinearVelocity = Velocity;
	Params.Radius = BallRadius;
	Params.AngularDamping = 1.5;
	return Scene.AddRigidSphere(Params);
}

FRigidBodyState StateOf(const FPhysScene& Scene, int32 Id)
{
	FRigidBodyState State;
	EXPECT_TRUE(Scene.GetRigidBodyState(Id, State));
	return State;
}

void RunSeconds(FPhysScene& Scene, double Seconds)
{
	for (int32 Frame = 0; Frame < int32(std::lround(Seconds * 60)); ++Frame)
		Scene.Simulate(1.0 / 60.0);
}
}

// Every element kind a body setup can carry holds a dropped ball at its top plus the ball's radius, once the
// bounces (restitution 0.3) have died away.
TEST(RigidBodyTest, DroppedBallRestsOnEachStaticShapeKind)
{
	struct FCase
	{
		const char* Name;
		FPhysicsShape Shape;
		double Top;
	};
	const FCase Cases[] = {
		{"cooked convex", CookedSlab(FVector(-100, -100, -20), FVector(100, 100, 0)), 0.0},
		{"box", FPhysicsShape::MakeBox(FVector(0, 0, -10), FQuat::Identity, FVector(100, 100, 10), FTransform::Identity), 0.0},
		{"sphere", FPhysicsShape::MakeSphere(FVector(0, 0, -50), 50), 0.0},
		{"capsule", FPhysicsShape::MakeCapsule(FVector(-80, 0, -30), FVector(80, 0, -30), 30), 0.0},
	};
	for (const FCase& Case : Cases)
	{
		FPhysScene Scene;
		Scene.AddBody(MakeBody({Case.Shape}));
		const int32 Ball = AddBall(Scene, FVector(0, 0, 120));
		ASSERT_NE(Ball, INDEX_NONE);
		RunSeconds(Scene, 3.0);
		const FRigidBodyState State = StateOf(Scene, Ball);
		EXPECT_NEAR(State.Location.Z, Case.Top + BallRadius, 0.2) << Case.Name;
		EXPECT_NEAR(State.Location.X, 0.0, 0.5) << Case.Name;
		EXPECT_LT(State.LinearVelocity.Size(), 1.0) << Case.Name;
	}
}

// On a 20° ramp the ball rolls rather than slides: its spin follows its speed (ω ≈ v / r) and it keeps
// touching the ramp's surface.
TEST(RigidBodyTest, BallRollsDownARamp)
{
	const double Slope = FMath::DegreesToRadians(20.0);
	const FTransform Tilt(FQuat(FVector(0, 1, 0), Slope), FVector(0, 0, 0));
	FPhysScene Scene;
	Scene.AddBody(MakeBody({CookedSlab(FVector(-600, -100, -20), FVector(600, 100, 0), Tilt)}));
	// Tilting about +Y lowers +X; start on the high side, just above the surface.
	const FVector Normal = Tilt.TransformVector(FVector(0, 0, 1));
	const int32 Ball = AddBall(Scene, Tilt.TransformPosition(FVector(-300, 0, 0)) + Normal * (BallRadius + 0.5));
	RunSeconds(Scene, 1.0);
	const FRigidBodyState State = StateOf(Scene, Ball);
	const double Speed = State.LinearVelocity.Size();
	EXPECT_GT(Speed, 100.0) << "gravity along the slope moves it";
	EXPECT_GT(State.LinearVelocity.X, 0.0) << "downhill";
	EXPECT_NEAR(State.AngularVelocity.Size() * BallRadius / Speed, 1.0, 0.1) << "rolling, not sliding";
	const FVector OnSurface = State.Location - Normal * BallRadius;
	EXPECT_NEAR((OnSurface - Tilt.GetTranslation()) | Normal, 0.0, 0.3) << "still on the ramp";
}

// A 16 cm ball thrown at 650 cm/s against a 12 cm wall stays on its side: the fixed sub-step moves it less
// than a wall's thickness between contacts.
TEST(RigidBodyTest, FastBallStaysOutOfAThinWall)
{
	FPhysScene Scene;
	Scene.AddBody(MakeBody({CookedSlab(FVector(-500, -500, -20), FVector(500, 500, 0)),
							CookedSlab(FVector(100, -500, 0), FVector(112, 500, 200))}));
	const int32 Ball = AddBall(Scene, FVector(0, 0, BallRadius + 0.1), FVector(650, 0, 0));
	double MaxX = -std::numeric_limits<double>::infinity();
	for (int32 Frame = 0; Frame < 60; ++Frame)
	{
		Scene.Simulate(1.0 / 60.0);
		MaxX = FMath::Max(MaxX, StateOf(Scene, Ball).Location.X);
	}
	EXPECT_LT(MaxX, 100.0 - BallRadius + 3.0) << "at most a sub-step's travel into the wall";
	EXPECT_LT(StateOf(Scene, Ball).LinearVelocity.X, 0.0) << "it bounced back";
}

// Balls push each other: a ball rolled into a resting one sets it moving, and they never pass through.
TEST(RigidBodyTest, BallsCollideWithEachOther)
{
	FPhysScene Scene;
	Scene.AddBody(MakeBody({CookedSlab(FVector(-500, -500, -20), FVector(500, 500, 0))}));
	const int32 Resting = AddBall(Scene, FVector(100, 0, BallRadius));
	const int32 Moving = AddBall(Scene, FVector(0, 0, BallRadius), FVector(300, 0, 0));
	double Closest = std::numeric_limits<double>::infinity();
	for (int32 Frame = 0; Frame < 60; ++Frame)
	{
		Scene.Simulate(1.0 / 60.0);
		Closest = FMath::Min(Closest, FVector::Dist(StateOf(Scene, Resting).Location, StateOf(Scene, Moving).Location));
	}
	EXPECT_GT(Closest, 2 * BallRadius - 2.0) << "no deeper than a sub-step's travel";
	EXPECT_GT(StateOf(Scene, Resting).Location.X, 130.0) << "the resting ball was knocked on";
}

// What a ball may stand on: only shapes whose own and whose body's settings both include physics, and a body
// taken out of the scene lets go at once.
TEST(RigidBodyTest, OnlyPhysicsEnabledStaticShapesHoldABall)
{
	struct FCase
	{
		const char* Name;
		ECollisionEnabled::Type Shape;
		ECollisionEnabled::Type Body;
		bool bHolds;
	};
	const FCase Cases[] = {
		{"query and physics", ECollisionEnabled::QueryAndPhysics, ECollisionEnabled::QueryAndPhysics, true},
		{"physics only", ECollisionEnabled::PhysicsOnly, ECollisionEnabled::QueryAndPhysics, true},
		{"query-only element", ECollisionEnabled::QueryOnly, ECollisionEnabled::QueryAndPhysics, false},
		{"probe element", ECollisionEnabled::QueryAndProbe, ECollisionEnabled::QueryAndPhysics, false},
		{"query-only body", ECollisionEnabled::QueryAndPhysics, ECollisionEnabled::QueryOnly, false},
	};
	for (const FCase& Case : Cases)
	{
		FPhysScene Scene;
		FPhysicsShape Floor = CookedSlab(FVector(-100, -100, -20), FVector(100, 100, 0));
		Floor.CollisionEnabled = Case.Shape;
		Scene.AddBody(MakeBody({Floor}, Case.Body));
		const int32 Ball = AddBall(Scene, FVector(0, 0, 40));
		RunSeconds(Scene, 1.0);
		EXPECT_EQ(StateOf(Scene, Ball).Location.Z > 0, Case.bHolds) << Case.Name;
	}

	FPhysScene Scene;
	const TSharedPtr<const FPhysicsBody> Floor = MakeBody({CookedSlab(FVector(-100, -100, -20), FVector(100, 100, 0))});
	Scene.AddBody(Floor);
	const int32 Ball = AddBall(Scene, FVector(0, 0, 40));
	RunSeconds(Scene, 2.0);
	const double RestingZ = StateOf(Scene, Ball).Location.Z;
	Scene.RemoveBody(Floor);
	EXPECT_EQ(Scene.GetNumSimulatedStaticShapes(), 0);
	RunSeconds(Scene, 0.25);
	EXPECT_LT(StateOf(Scene, Ball).Location.Z, RestingZ - 20.0) << "falls as soon as its support is gone";
}

// Checked values only reach the solver: a bad static shape is left out (the others stay), a bad ball is
// refused, and a bad frame length advances nothing.
TEST(RigidBodyTest, BadValuesAreLeftOut)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	FPhysScene Scene;
	FPhysicsShape Good = CookedSlab(FVector(-100, -100, -20), FVector(100, 100, 0));
	FPhysicsShape NonFinite = Good;
	NonFinite.Vertices[0].X = NaN;
	FPhysicsShape ZeroSphere = FPhysicsShape::MakeSphere(FVector(0, 0, 0), 0);
	FPhysicsShape Uncooked;
	Uncooked.Kind = EPhysicsShapeKind::Convex;
	Scene.AddBody(MakeBody({NonFinite, ZeroSphere, Uncooked, Good}));

	FRigidSphereParams Params;
	Params.Radius = 0;
	EXPECT_EQ(Scene.AddRigidSphere(Params), INDEX_NONE);
	Params.Radius = BallRadius;
	Params.Location = FVector(NaN, 0, 0);
	EXPECT_EQ(Scene.AddRigidSphere(Params), INDEX_NONE);
	Params.Location = FVector(0, 0, 60);
	Params.Density = -1;
	EXPECT_EQ(Scene.AddRigidSphere(Params), INDEX_NONE);
	EXPECT_EQ(Scene.GetNumRigidBodies(), 0);

	const int32 Ball = AddBall(Scene, FVector(0, 0, 60));
	EXPECT_EQ(Scene.GetNumSimulatedStaticShapes(), 1) << "only the good slab";
	EXPECT_EQ(Scene.Simulate(NaN), 0);
	EXPECT_EQ(Scene.Simulate(-1.0), 0);
	EXPECT_EQ(StateOf(Scene, Ball).Location.Z, 60.0);
	EXPECT_FALSE(Scene.SetRigidBodyLinearVelocity(Ball, FVector(NaN, 0, 0)));
	RunSeconds(Scene, 2.0);
	EXPECT_NEAR(StateOf(Scene, Ball).Location.Z, BallRadius, 0.2);
}

// Frames of 1/60 s are four sub-steps each, and a remainder carries over instead of being lost.
TEST(RigidBodyTest, SubStepsAreFixed)
{
	FPhysScene Scene;
	AddBall(Scene, FVector(0, 0, 0));
	int32 Steps = 0;
	for (int32 Frame = 0; Frame < 60; ++Frame)
		Steps += Scene.Simulate(1.0 / 60.0);
	EXPECT_EQ(Steps, 240);
	EXPECT_EQ(Scene.Simulate(0.5 / 240.0), 0);
	EXPECT_EQ(Scene.Simulate(0.5 / 240.0), 1);
}

// Two runs of the same scene give the same bits, balls knocking into each other included.
TEST(RigidBodyTest, RunsRepeatBitForBit)
{
	auto Run = [](TArray<FRigidBodyState>& Out)
	{
		FPhysScene Scene;
		Scene.AddBody(MakeBody({CookedSlab(FVector(-200, -200, -20), FVector(200, 200, 0)),
								FPhysicsShape::MakeSphere(FVector(30, 10, 0), 40)}));
		TArray<int32> Balls;
		for (int32 Index = 0; Index < 6; ++Index)
			Balls.Add(AddBall(Scene, FVector(20.0 * std::cos(2.4 * Index), 20.0 * std::sin(2.4 * Index), 80 + 40 * Index)));
		RunSeconds(Scene, 3.0);
		for (int32 Ball : Balls)
			Out.Add(StateOf(Scene, Ball));
	};
	TArray<FRigidBodyState> First, Second;
	Run(First);
	Run(Second);
	ASSERT_EQ(First.Num(), Second.Num());
	for (int32 Index = 0; Index < First.Num(); ++Index)
	{
		EXPECT_EQ(std::memcmp(&First[Index].Location, &Second[Index].Location, sizeof(FVector)), 0) << Index;
		EXPECT_EQ(std::memcmp(&First[Index].LinearVelocity, &Second[Index].LinearVelocity, sizeof(FVector)), 0) << Index;
		EXPECT_EQ(std::memcmp(&First[Index].AngularVelocity, &Second[Index].AngularVelocity, sizeof(FVector)), 0) << Index;
	}
}
