#include <gtest/gtest.h>

#include <string>

#include "HSPreparedShape.h"
#include "HSTestMeshes.h"
#include "HSTestPrinters.h"
#include "HSWalkableSamples.h"

using namespace hs_core_test;

namespace
{
FHSDecompositionSettings WalkableSettings()
{
	FHSDecompositionSettings Settings;
	Settings.bProtectWalkableClearance = true;
	return Settings;
}

// A vertical open quad in the plane x = X from y 0 to 100 and z 0 to 300, facing +x or -x.
FHSTriangleMesh MakeWall(double X, bool bFacingPlusX)
{
	FHSTriangleMesh Wall;
	Wall.Vertices = {FVector(X, 0, 0), FVector(X, 100, 0), FVector(X, 100, 300), FVector(X, 0, 300)};
	if (bFacingPlusX)
		Wall.Triangles = {FIntVector(0, 1, 2), FIntVector(0, 2, 3)};
	else
		Wall.Triangles = {FIntVector(0, 2, 1), FIntVector(0, 3, 2)};
	return Wall;
}

FHSWalkableSamples Build(const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings = WalkableSettings())
{
	FHSWalkableSamples Samples;
	FString Error;
	EXPECT_TRUE(BuildWalkableSamples(Samples, Mesh, Settings, FHSCancellationToken(), Error)) << *Error;
	EXPECT_STREQ(*Error, "");
	return Samples;
}

void ExpectEmpty(const FHSWalkableSamples& Samples)
{
	EXPECT_EQ(Samples.Points.Num(), 0);
	EXPECT_EQ(Samples.Clearances.Num(), 0);
	EXPECT_EQ(Samples.SortedOrder.Num(), 0);
	EXPECT_EQ(Samples.SortedX.Num(), 0);
	EXPECT_EQ(Samples.MaxClearance, 0.0);
}
}

TEST(WalkableSamplesTest, SampleHeights)
{
	struct FCase
	{
		double Tolerance, Height, Radius;
		TArray<double> Expected;
	} Cases[] = {
		{0.25, 180, 5, {0.5, 5.25, 15.25, 25.25, 35.25, 45.25, 55.25, 65.25, 75.25, 85.25, 95.25, 105.25, 115.25, 125.25, 135.25, 180}},
		{0.25, 30, 5, {0.5, 5.25, 15.25, 25.25, 30}},
		{60, 100, 5, {100}},
		// The loop height meets the height exactly: not repeated.
		{1, 25, 4, {2, 5, 13, 21, 25}},
		{1, 21, 4, {2, 5, 13, 21}},
		// A wide tolerance steps by 2T.
		{2, 30, 0.5, {4, 8, 12, 16, 20, 24, 28, 30}},
	};
	for (const FCase& Case : Cases)
		EXPECT_EQ(ComputeWalkableSampleHeights(Case.Tolerance, Case.Height, Case.Radius), Case.Expected)
			<< Case.Tolerance << " " << Case.Height << " " << Case.Radius;
}

TEST(WalkableSamplesTest, UpwardSquareGivesEverySampleAboveIt)
{
	const FHSWalkableSamples Samples = Build(MakeSquareMesh(100.0, 0.0, true));
	// Two triangles, four patterns, sixteen heights, all free.
	ASSERT_EQ(Samples.Points.Num(), 128);
	ASSERT_EQ(Samples.Clearances.Num(), 128);
	ASSERT_EQ(Samples.SortedOrder.Num(), 128);
	ASSERT_EQ(Samples.SortedX.Num(), 128);
	EXPECT_NEAR(Samples.Points[0].X, 200.0 / 3.0, 1e-12);
	EXPECT_NEAR(Samples.Points[0].Y, 100.0 / 3.0, 1e-12);
	EXPECT_EQ(Samples.Points[0].Z, 0.5);
	EXPECT_NEAR(Samples.Points[15].Z, 180.0, 1e-12);
	EXPECT_NEAR(Samples.Points[16].X, 40.0, 1e-12); // triangle 0, pattern (0.6, 0.2, 0.2)
	int32 Low = 0;
	for (int32 Index = 0; Index < 128; ++Index)
	{
		// The lowest height keeps its distance less the tolerance; the others are capped at the radius.
		const bool bLowest = Samples.Points[Index].Z == 0.5;
		EXPECT_DOUBLE_EQ(Samples.Clearances[Index], bLowest ? 0.25 : 5.0) << Index;
		Low += bLowest ? 1 : 0;
	}
	EXPECT_EQ(Low, 8);
	EXPECT_EQ(Samples.MaxClearance, 5.0);
	for (int32 Index = 0; Index < 128; ++Index)
	{
		EXPECT_EQ(Samples.SortedX[Index], Samples.Points[Samples.SortedOrder[Index]].X);
		if (Index > 0)
		{
			const int32 Previous = Samples.SortedOrder[Index - 1], Current = Samples.SortedOrder[Index];
			EXPECT_TRUE(Samples.SortedX[Index - 1] < Samples.SortedX[Index] || Previous < Current) << Index;
		}
	}
}

TEST(WalkableSamplesTest, BudgetStridesOverTheCandidates)
{
	FHSDecompositionSettings Settings = WalkableSettings();
	Settings.WalkableMaxSamples = 64;
	const FHSWalkableSamples Samples = Build(MakeSquareMesh(100.0, 0.0, true), Settings);
	// Every second candidate: the even heights of every pattern of both triangles.
	ASSERT_EQ(Samples.Points.Num(), 64);
	EXPECT_EQ(Samples.Points[1].Z, 15.25);
	EXPECT_EQ(Samples.Points[7].Z, 135.25);
	EXPECT_NEAR(Samples.Points[63].X, 20.0, 1e-12); // the last pattern of triangle 1
}

TEST(WalkableSamplesTest, NothingUpwardGivesAnEmptySet)
{
	const FHSWalkableSamples Down = Build(MakeSquareMesh(100.0, 0.0, false));
	ExpectEmpty(Down);
	// Walls only, and a slope steeper than the limit.
	FHSDecompositionSettings Flat = WalkableSettings();
	Flat.WalkableSlopeDegrees = 0.0;
	FHSTriangleMesh Tilted = MakeSquareMesh(100.0, 0.0, true);
	Tilted.Vertices[1].Z = 1.0;
	Tilted.Vertices[2].Z = 1.0;
	ExpectEmpty(Build(Tilted, Flat));
	ExpectEmpty(Build(MakeWall(0.0, true)));
	// A slope of 0 still takes a level floor.
	EXPECT_EQ(Build(MakeSquareMesh(100.0, 0.0, true), Flat).Num(), 128);
}

TEST(WalkableSamplesTest, InvalidSettingsAndMeshes)
{
	using FEdit = void (*)(FHSDecompositionSettings&);
	const std::pair<const char*, FEdit> Edits[] = {
		{"63 samples", [](FHSDecompositionSettings& S) { S.WalkableMaxSamples = 63; }},
		{"262145 samples", [](FHSDecompositionSettings& S) { S.WalkableMaxSamples = 262145; }},
		{"slope 90", [](FHSDecompositionSettings& S) { S.WalkableSlopeDegrees = 90.0; }},
		{"slope below 0", [](FHSDecompositionSettings& S) { S.WalkableSlopeDegrees = -1.0; }},
		{"slope NaN", [](FHSDecompositionSettings& S) { S.WalkableSlopeDegrees = NAN; }},
		{"tolerance 0", [](FHSDecompositionSettings& S) { S.WalkableClearanceTolerance = 0.0; }},
		{"tolerance equal to the height", [](FHSDecompositionSettings& S) { S.WalkableClearanceTolerance = S.WalkableClearanceHeight; }},
		{"height infinite", [](FHSDecompositionSettings& S) { S.WalkableClearanceHeight = INFINITY; }},
		{"radius 0", [](FHSDecompositionSettings& S) { S.NegativeSpaceRadius = 0.0; }},
		{"radius NaN", [](FHSDecompositionSettings& S) { S.NegativeSpaceRadius = NAN; }},
	};
	const FHSTriangleMesh Square = MakeSquareMesh(100.0, 0.0, true);
	for (const auto& [Name, Edit] : Edits)
	{
		FHSDecompositionSettings Settings = WalkableSettings();
		Edit(Settings);
		FHSWalkableSamples Samples = Build(Square);
		FString Error;
		bool bCancelled = true;
		EXPECT_FALSE(BuildWalkableSamples(Samples, Square, Settings, FHSCancellationToken(), Error, &bCancelled)) << Name;
		EXPECT_STREQ(*Error, "Invalid walkable-clearance settings.") << Name;
		EXPECT_FALSE(bCancelled) << Name;
		ExpectEmpty(Samples);
		// Off: nothing is checked.
		Settings.bProtectWalkableClearance = false;
		EXPECT_TRUE(BuildWalkableSamples(Samples, Square, Settings, FHSCancellationToken(), Error)) << Name;
		EXPECT_STREQ(*Error, "");
	}
	// The mesh is checked before the settings.
	FHSDecompositionSettings Settings = WalkableSettings();
	Settings.WalkableMaxSamples = 1;
	FHSWalkableSamples Samples;
	FString Error;
	FString Expected;
	FHSTriangleMesh Broken = Square;
	Broken.Triangles[1].Z = 7;
	ASSERT_FALSE(Broken.Validate(Expected));
	EXPECT_FALSE(BuildWalkableSamples(Samples, Broken, Settings, FHSCancellationToken(), Error));
	EXPECT_STREQ(*Error, *Expected);
}

// A stop is told apart from a failure, and never leaves a partial set behind.
TEST(WalkableSamplesTest, StoppedBuildIsCancelledAndEmpty)
{
	FHSCancellationToken Token;
	Token.Cancel();
	FHSWalkableSamples Samples = Build(MakeSquareMesh(100.0, 0.0, true));
	FString Error;
	bool bCancelled = false;
	EXPECT_FALSE(BuildWalkableSamples(Samples, MakeSquareMesh(100.0, 0.0, true), WalkableSettings(), Token, Error, &bCancelled));
	EXPECT_STREQ(*Error, "Walkable clearance cancelled.");
	EXPECT_TRUE(bCancelled);
	ExpectEmpty(Samples);
	FHSCancellationToken Expired;
	Expired.SetTimeBudget(1e-12);
	EXPECT_FALSE(BuildWalkableSamples(Samples, MakeSquareMesh(100.0, 0.0, true), WalkableSettings(), Expired, Error, &bCancelled));
	EXPECT_TRUE(bCancelled);
}

TEST(WalkableSamplesTest, InsideOfClosedSolidsIsNeverSampled)
{
	// A floor inside a closed box (either winding): the samples below the lid are inside, those above it are
	// stopped by the lid.
	for (const bool bInward : {false, true})
	{
		FHSTriangleMesh Mesh = MakeBoxMesh(FVector(-10, -10, -10), FVector(110, 110, 50), bInward);
		AppendMesh(Mesh, MakeSquareMesh(100.0, 0.0, true));
		const FHSWalkableSamples Samples = Build(Mesh);
		for (const FVector& Point : Samples.Points)
			EXPECT_GT(Point.Z, 50.0) << bInward; // only the lid's own samples
		EXPECT_GT(Samples.Num(), 0);
	}
	// A cavity is empty space: its floor is sampled.
	FHSTriangleMesh Shell = MakeBoxMesh(FVector(-20, -20, -20), FVector(120, 120, 220));
	AppendMesh(Shell, MakeBoxMesh(FVector(0, 0, 0), FVector(100, 100, 200), true));
	const FHSWalkableSamples Cavity = Build(Shell);
	int32 InCavity = 0;
	for (const FVector& Point : Cavity.Points)
		InCavity += Point.Z < 200.0 ? 1 : 0;
	EXPECT_GT(InCavity, 0);
}

TEST(WalkableSamplesTest, BackOfAnOpenSurfaceIsNeverSampled)
{
	// A wall standing on the floor, not touching its samples' rays: a sample nearer to the wall than to the
	// floor stays only on the side the wall faces.
	const double WallX = 41.0;
	for (const bool bFacingPlusX : {false, true})
	{
		FHSTriangleMesh Mesh = MakeSquareMesh(100.0, 0.0, true);
		AppendMesh(Mesh, MakeWall(WallX, bFacingPlusX));
		const FHSWalkableSamples Samples = Build(Mesh);
		EXPECT_LT(Samples.Num(), 128) << bFacingPlusX;
		int32 NearWall = 0;
		for (int32 Index = 0; Index < Samples.Num(); ++Index)
		{
			const FVector& Point = Samples.Points[Index];
			const double WallDistance = std::abs(Point.X - WallX);
			if (WallDistance >= Point.Z)
				continue;
			++NearWall;
			EXPECT_EQ(Point.X > WallX, bFacingPlusX) << *Point.ToString();
			EXPECT_DOUBLE_EQ(Samples.Clearances[Index], FMath::Min(WallDistance - 0.25, 5.0));
		}
		EXPECT_GT(NearWall, 0) << bFacingPlusX;
	}
}

namespace
{
FHSShape MakeBoxShape(const FVector& Centre, const FVector& Size)
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Box;
	Shape.Transform = FTransform(Centre);
	Shape.Dimensions = Size;
	return Shape;
}

// Signed distance to an axis-aligned box, written out independently of the prepared shapes.
double BoxSignedDistance(const FVector& Centre, const FVector& Size, const FVector& P)
{
	const FVector Q(std::abs(P.X - Centre.X) - Size.X / 2, std::abs(P.Y - Centre.Y) - Size.Y / 2, std::abs(P.Z - Centre.Z) - Size.Z / 2);
	const FVector Outside(FMath::Max(Q.X, 0.0), FMath::Max(Q.Y, 0.0), FMath::Max(Q.Z, 0.0));
	return Outside.Size() + FMath::Min(FMath::Max(Q.X, FMath::Max(Q.Y, Q.Z)), 0.0);
}

FHSWalkableSamples MakeSpheres(const TArray<FVector>& Points, const TArray<double>& Clearances)
{
	FHSWalkableSamples Samples;
	Samples.Points = Points;
	Samples.Clearances = Clearances;
	Samples.BuildSortedIndex();
	return Samples;
}
}

TEST(WalkableClearanceTest, IntrusionMessageNamesTheFirstBuiltSample)
{
	const FHSWalkableSamples Samples = Build(MakeSquareMesh(100.0, 0.0, true));
	const FVector First = Samples.Points[0];
	FString Message;
	EXPECT_FALSE(Samples.CheckWalkableClearance(MakeBoxShape(First, FVector(1, 1, 1)), FHSCancellationToken(), Message));
	EXPECT_STREQ(*Message, "Collision intrudes 0.7500 cm into sampled walkable clearance at V(X=66.67, Y=33.33, Z=0.50). Increase the "
						   "hull/vertex budget or reduce decomposition tolerance.");
	// Sample 1 sits in the middle of this box (6 cm deep) but sample 0 was built first: it is named, with its
	// own 0.5 cm.
	EXPECT_FALSE(Samples.CheckWalkableClearance(MakeBoxShape(Samples.Points[1], FVector(2, 2, 10)), FHSCancellationToken(), Message));
	EXPECT_STREQ(*Message, "Collision intrudes 0.5000 cm into sampled walkable clearance at V(X=66.67, Y=33.33, Z=0.50). Increase the "
						   "hull/vertex budget or reduce decomposition tolerance.");
	// Well above every sample: free.
	EXPECT_TRUE(Samples.CheckWalkableClearance(MakeBoxShape(FVector(50, 50, 300), FVector(100, 100, 100)), FHSCancellationToken(), Message));
	EXPECT_STREQ(*Message, "");
}

TEST(WalkableClearanceTest, MeasureCountsEverySampleInReach)
{
	const FHSWalkableSamples Samples = Build(MakeSquareMesh(100.0, 0.0, true));
	struct FCase
	{
		FVector Centre, Size;
	} Cases[] = {{FVector(50, 50, 0.5), FVector(100, 100, 1)}, {FVector(60, 30, 20), FVector(30, 30, 30)}, {FVector(0, 0, 0), FVector(1, 1, 1)},
				 {FVector(50, 50, 400), FVector(10, 10, 10)}, {FVector(66, 33, 90), FVector(3, 3, 200)}};
	for (const FCase& Case : Cases)
	{
		int32 Expected = 0;
		double ExpectedDepth = 0.0;
		for (int32 Index = 0; Index < Samples.Num(); ++Index)
		{
			const double Depth = Samples.Clearances[Index] - BoxSignedDistance(Case.Centre, Case.Size, Samples.Points[Index]);
			if (Depth > 1e-5)
			{
				++Expected;
				ExpectedDepth = FMath::Max(ExpectedDepth, Depth);
			}
		}
		double Depth = -1.0;
		const FHSShape Box = MakeBoxShape(Case.Centre, Case.Size);
		EXPECT_EQ(Samples.MeasureWalkableIntrusion(Box, &Depth), Expected) << *Case.Centre.ToString();
		EXPECT_NEAR(Depth, ExpectedDepth, 1e-9);
		FString Message;
		EXPECT_EQ(Samples.CheckWalkableClearance(Box, FHSCancellationToken(), Message), Expected == 0);
	}
}

TEST(WalkableClearanceTest, TouchingWithinTheSlackDoesNotIntrude)
{
	const FHSWalkableSamples Sphere = MakeSpheres({FVector(0, 0, 0)}, {1.0});
	struct FCase
	{
		double Gap; // distance of the box's near face inside the clearance
		int32 Count;
	} Cases[] = {{0.0, 0}, {4e-6, 0}, {2e-5, 1}, {0.5, 1}};
	for (const FCase& Case : Cases)
	{
		const FHSShape Box = MakeBoxShape(FVector(1.5 - Case.Gap, 0, 0), FVector(1, 1, 1));
		FString Message;
		EXPECT_EQ(Sphere.CheckWalkableClearance(Box, FHSCancellationToken(), Message), Case.Count == 0) << Case.Gap;
		EXPECT_EQ(Sphere.MeasureWalkableIntrusion(Box), Case.Count) << Case.Gap;
	}
}

TEST(WalkableClearanceTest, UnpreparableShapesAndStops)
{
	FHSShape Auto;
	Auto.Type = EHSHullType::AutoDecompose;
	FHSPreparedShape Prepared;
	FString PreparationText;
	ASSERT_FALSE(PrepareShapeForQueries(Prepared, Auto, PreparationText));
	const FHSWalkableSamples Sphere = MakeSpheres({FVector(0, 0, 0), FVector(3, 0, 0)}, {1.0, 1.0});
	FString Message;
	EXPECT_FALSE(Sphere.CheckWalkableClearance(Auto, FHSCancellationToken(), Message));
	EXPECT_STREQ(*Message, *PreparationText);
	EXPECT_EQ(Sphere.MeasureWalkableIntrusion(Auto), -1);
	// An empty set passes anything, unprepared.
	const FHSWalkableSamples Empty;
	EXPECT_TRUE(Empty.CheckWalkableClearance(Auto, FHSCancellationToken(), Message));
	double Depth = -1.0;
	EXPECT_EQ(Empty.MeasureWalkableIntrusion(Auto, &Depth), 0);
	EXPECT_EQ(Depth, 0.0);
	// A stopped token stops a scan that has samples in reach (one without any has nothing to scan).
	FHSCancellationToken Token;
	Token.Cancel();
	EXPECT_FALSE(Sphere.CheckWalkableClearance(MakeBoxShape(FVector(4.2, 0, 0), FVector(1, 1, 1)), Token, Message));
	EXPECT_STREQ(*Message, "Walkable clearance cancelled.");
	EXPECT_TRUE(Sphere.CheckWalkableClearance(MakeBoxShape(FVector(60, 0, 0), FVector(1, 1, 1)), Token, Message));
}
