// The thin-paint cover: what it grows, adds, skips and leaves uncovered, and what a stop leaves behind.
#include <gtest/gtest.h>

#include <cmath>

#include "HAL/PlatformTime.h"
#include "HSPreparedShape.h"
#include "HSTestMeshes.h"
#include "HSThinPaint.h"

using namespace hs_core_test;

namespace
{
// Bits 0, 1 and 2 of Corner pick Max for X, Y and Z: corner 5 is (Max.X, Min.Y, Max.Z).
FHSShape ConvexBox(const FVector& Min, const FVector& Max)
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Convex;
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Shape.Vertices.Add(FVector(Corner & 1 ? Max.X : Min.X, Corner & 2 ? Max.Y : Min.Y, Corner & 4 ? Max.Z : Min.Z));
	return Shape;
}

FHSShape BoxShape(const FVector& Min, const FVector& Max)
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Box;
	Shape.Transform = FTransform((Min + Max) * 0.5);
	Shape.Dimensions = Max - Min;
	return Shape;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns a box. After a failed preparation the bounds are still read.
FBox WorldBounds(const FHSShape& Shape)
{
	FHSPreparedShape Prepared;
	FString Error;
	EXPECT_TRUE(PrepareShapeForQueries(Prepared, Shape, Error)) << *Error;
	return PreparedShapeBounds(Prepared);
}

// Separate unit right triangles in a row along x, Spacing apart, in the plane z = 0.
FHSTriangleMesh TriangleRow(int32 Count, double Spacing)
{
	FHSTriangleMesh Mesh;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		// At a spacing of 1.5 the unit legs leave gaps of 0.5, and no vertex is shared, so each
		// triangle is a patch of its own.
		const double X = Index * Spacing;
		const int32 First = Mesh.Vertices.Num();
		Mesh.Vertices.Add(FVector(X, 0, 0));
		Mesh.Vertices.Add(FVector(X + 1, 0, 0));
		Mesh.Vertices.Add(FVector(X, 1, 0));
		Mesh.Triangles.Add(FIntVector(First, First + 1, First + 2));
	}
	return Mesh;
}

TArray<int32> AllTriangles(const FHSTriangleMesh& Mesh)
{
	TArray<int32> Out;
	for (int32 Index = 0; Index < Mesh.Triangles.Num(); ++Index)
		Out.Add(Index);
	return Out;
}

// Expected lists Grown, Added, SkippedForBudget and Uncovered in that order. Shapes holds what
// exists before the cover runs, Selection the painted triangle indices.
struct FCoverCase
{
	const char* Name;
	FHSTriangleMesh Mesh;
	TArray<int32> Selection;
	TArray<FHSShape> Shapes;
	int32 MaxHulls;
	FHSThinPaintCounts Expected;
	// Thickness of every added shape along z (0: not checked).
	double AddedThickness;
};

TArray<FCoverCase> CoverCases()
{
	const FHSTriangleMesh Box = MakeBoxMesh(FVector(0, 0, 0), FVector(100, 100, 100));
	// Ends 5 below the painted top face at z = 100. The id and name let the test see that growing
	// keeps the shape's identity.
	FHSShape Kept = ConvexBox(FVector(0, 0, 0), FVector(100, 100, 95));
	Kept.HullId = FGuid(1, 2, 3, 4);
	Kept.Name = FName(TEXT("Kept"));
	// The area is 0.5 * 1 * 2e-5 = 1e-5, small but not zero, so the triangle is expected as
	// uncovered, while the collinear one below counts nowhere.
	FHSTriangleMesh Sliver;
	Sliver.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 2e-5, 0)};
	Sliver.Triangles = {FIntVector(0, 1, 2)};
	FHSTriangleMesh Degenerate;
	Degenerate.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(2, 0, 0)};
	Degenerate.Triangles = {FIntVector(0, 1, 2)};
	// Top face painted (triangles 2 and 3): W = 2, X = 0.5, extrusion depth E0 = 3.
	return {
		{"paint inside the shapes", Box, {2, 3}, {ConvexBox(FVector(-1, -1, -1), FVector(101, 101, 101))}, 32, {0, 0, 0, 0}, 0},
		{"paint near a convex: grown in place", Box, {2, 3}, {Kept}, 32, {1, 0, 0, 0}, 0},
		{"paint near a box: extruded into the solid", Box, {2, 3}, {BoxShape(FVector(0, 0, 0), FVector(100, 100, 95))}, 32, {0, 2, 0, 0}, 3.0},
		{"shapes at the hull budget", Box, {2, 3}, {BoxShape(FVector(0, 0, 0), FVector(100, 100, 95))}, 1, {0, 0, 2, 2}, 0},
		// A plate with nothing behind it: a slab 2X = 0.1 thick (W = 0.2).
		{"one-sided plate", MakeSquareMesh(10, 0), {0, 1}, {}, 32, {0, 2, 0, 0}, 0.1},
		{"near-zero normal seeds nothing", Sliver, {0}, {}, 32, {0, 0, 0, 1}, 0},
		{"zero painted area", Degenerate, {0}, {}, 32, {0, 0, 0, 0}, 0},
		{"bad selection", Box, {99}, {}, 32, {0, 0, 0, 0}, 0},
		// Neighbours 1.5 apart fit together within 2R (about 2.7): merged in pairs at 256, not above.
		{"256 patches merge", TriangleRow(256, 1.5), AllTriangles(TriangleRow(256, 1.5)), {}, 1000, {0, 128, 0, 0}, 0},
		{"257 patches are added one by one", TriangleRow(257, 1.5), AllTriangles(TriangleRow(257, 1.5)), {}, 1000, {0, 257, 0, 0}, 0},
	};
}
}

TEST(ThinPaint, CountsAndShapesByCase)
{
	for (const FCoverCase& Case : CoverCases())
	{
		SCOPED_TRACE(Case.Name);
		FHSDecompositionSettings Settings;
		Settings.MaxHulls = Case.MaxHulls;
		TArray<FHSShape> Shapes = Case.Shapes;
		const FHSThinPaintCounts Counts = CoverThinPaint(Case.Mesh, Case.Selection, Settings, FHSCancellationToken(), nullptr, Shapes);
		EXPECT_EQ(Counts.Grown, Case.Expected.Grown);
		EXPECT_EQ(Counts.Added, Case.Expected.Added);
		EXPECT_EQ(Counts.SkippedForBudget, Case.Expected.SkippedForBudget);
		EXPECT_EQ(Counts.Uncovered, Case.Expected.Uncovered);
		// Guards the indexing below: existing shapes stay at the front and added ones follow. A
		// mismatch ends the whole test, not just this case.
		ASSERT_EQ(Shapes.Num(), Case.Shapes.Num() + Counts.Added);
		if (Counts.Grown == 0)
		{
			for (int32 Index = 0; Index < Case.Shapes.Num(); ++Index)
			{
				EXPECT_EQ(Shapes[Index], Case.Shapes[Index]) << "an existing shape changed";
			}
		}
		if (Counts.Grown == 1)
		{
			EXPECT_EQ(Shapes[0].HullId, Case.Shapes[0].HullId);
			EXPECT_EQ(Shapes[0].Name, Case.Shapes[0].Name);
			EXPECT_NEAR(WorldBounds(Shapes[0]).Max.Z, 100.0, 1e-6);
		}
		for (int32 Index = Case.Shapes.Num(); Index < Shapes.Num(); ++Index)
		{
			EXPECT_EQ(Shapes[Index].Type, EHSHullType::Convex);
			EXPECT_EQ(Shapes[Index].HullId, FGuid());
			if (Case.AddedThickness > 0)
			{
				const FBox Bounds = WorldBounds(Shapes[Index]);
				EXPECT_NEAR(Bounds.Max.Z - Bounds.Min.Z, Case.AddedThickness, 1e-6);
			}
		}
		// The text must equal the name in CoverCases, or the check does not run. A thickness of 3
		// with the top at 100 puts the slabs at z 97 to 100.
		if (std::string(Case.Name) == "paint near a box: extruded into the solid")
		{
			for (int32 Index = 1; Index < Shapes.Num(); ++Index)
			{
				EXPECT_NEAR(WorldBounds(Shapes[Index]).Max.Z, 100.0, 1e-6) << "into the box, not out of it";
			}
		}
	}
}

TEST(ThinPaint, SortIndicesByKeyDescendingBreaksTiesByIndex)
{
	TArray<int32> Indices = {0, 1, 2, 3, 4};
	// 3.0 sits at indices 1 and 3, 2.0 at 4, and 1.0 at 0 and 2; the lower index goes first among
	// equal keys, which leaves one possible result.
	const TArray<double> Keys = {1.0, 3.0, 1.0, 3.0, 2.0};
	SortIndicesByKeyDescending(Indices, Keys);
	EXPECT_EQ(Indices, TArray<int32>({1, 3, 4, 0, 2}));
}

// A deadline passing at the k-th clock reading: the cover either gives the unstopped counts and shapes, or
// the token reads stopped.
TEST(ThinPaint, AStopAnywhereLeavesTheTokenStoppedOrTheFullResult)
{
	for (const FCoverCase& Case : CoverCases())
	{
		if (std::string(Case.Name) != "shapes at the hull budget" && std::string(Case.Name) != "paint near a convex: grown in place" &&
			std::string(Case.Name) != "paint near a box: extruded into the solid")
			continue;
		SCOPED_TRACE(Case.Name);
		FHSDecompositionSettings Settings;
		Settings.MaxHulls = Case.MaxHulls;
		TArray<FHSShape> FullShapes = Case.Shapes;
		FHSThinPaintCounts Full;
		int64 Readings = 0;
		{
			FPlatformTime::SetTestSeconds(1000.0);
			FPlatformTime::SetTestSecondsStepPerRead(1.0);
			FHSCancellationToken Token;
			Token.Deadline = 1e12;
			Full = CoverThinPaint(Case.Mesh, Case.Selection, Settings, Token, nullptr, FullShapes);
			// The clock gains 1 per reading from 1000, so its distance from 1000 measures how many
			// readings the unstopped run took.
			Readings = int64(FPlatformTime::Seconds() - 1000.0);
			// Cleared before the ASSERT below, which may return early and would leave later tests
			// with the stopped clock.
			FPlatformTime::ClearTestSeconds();
		}
		ASSERT_GT(Readings, 2);
		int32 NumStopped = 0;
		// Spreads the stops over the run in steps of Readings / 16, at least 1: 100 readings give
		// K = 0, 6, 12, ..., 96.
		for (int64 K = 0; K <= Readings; K += std::max<int64>(1, Readings / 16))
		{
			FPlatformTime::SetTestSeconds(1000.0);
			FPlatformTime::SetTestSecondsStepPerRead(1.0);
			FHSCancellationToken Token;
			// The half puts the deadline between two readings, so there are no ties: K = 3 gives
			// 1002.5. K = 0 gives 999.5, already past at the first reading.
			Token.Deadline = 1000.0 + double(K) - 0.5;
			TArray<FHSShape> Shapes = Case.Shapes;
			const FHSThinPaintCounts Counts = CoverThinPaint(Case.Mesh, Case.Selection, Settings, Token, nullptr, Shapes);
			// Asked before the test clock is cleared, or real time would decide. This check can
			// itself pass the deadline after a complete run, so a stopped token with full results
			// is accepted.
			const bool bStopped = Token.IsCancelledOrOverBudget();
			FPlatformTime::ClearTestSeconds();
			SCOPED_TRACE(K);
			if (!(Counts == Full) || Shapes != FullShapes)
			{
				// A stop at a poll reads Uncovered 0, one inside a fit just adds nothing: either way only the
				// token tells the caller the counts are not the cover's.
				EXPECT_TRUE(bStopped);
				++NumStopped;
			}
		}
		// Without this the loop would pass even if no deadline had interrupted the cover.
		EXPECT_GT(NumStopped, 0);
	}
}

TEST(ThinPaint, RerunRuleAndTexts)
{
	struct FCase
	{
		int32 MaxHulls;
		FHSThinPaintCounts Counts;
		bool bForceNative;
		bool bStopped;
		// 0 means no rerun. Otherwise it is the added and skipped counts together, here 1 + 2 = 3,
		// which may equal half of MaxHulls but not exceed it.
		int32 Expected;
	};
	const FCase Cases[] = {
		{5, {0, 1, 2, 0}, false, false, 0}, // 3 above half of 5
		{6, {0, 1, 2, 0}, false, false, 3},
		{6, {0, 1, 0, 0}, false, false, 0}, // nothing skipped
		{6, {0, 1, 2, 0}, true, false, 0},
		{6, {0, 1, 2, 0}, false, true, 0},
		{1, {0, 0, 1, 1}, false, false, 0},
	};
	for (const FCase& Case : Cases)
		EXPECT_EQ(ComputeThinPaintRerunHulls(Case.Counts, Case.MaxHulls, Case.bForceNative, Case.bStopped), Case.Expected) << Case.MaxHulls;

	// The three calls append to one Result. The first has a skipped shape and so points to Max
	// Hulls, the second has none and gives the other reason, and the third, with only a grown
	// shape, adds no text.
	FHSCollisionResult Result;
	AppendThinPaintTexts({0, 2, 1, 3}, Result);
	AppendThinPaintTexts({0, 0, 0, 1}, Result);
	AppendThinPaintTexts({1, 0, 0, 0}, Result);
	EXPECT_EQ(Result.Notes, TArray<FString>({FString(TEXT("Added 2 thin collision elements for paint too thin to be solid."))}));
	EXPECT_EQ(Result.Warnings,
			  TArray<FString>({FString(TEXT("3 painted triangles have no collision. Raise Max Hulls, or paint fewer separate thin spots.")),
							   FString(TEXT("1 painted triangles have no collision. They are too small to fit, or collision there would block "
											"protected walkable space."))}));
}

TEST(ThinPaint, WalkableClearanceRefusesASlabThatWouldBlockIt)
{
	// The plate's two triangles give two slabs 0.1 thick; a protected ball over the first (y < x) refuses it.
	const FHSTriangleMesh Plate = MakeSquareMesh(10, 0);
	FHSWalkableSamples Samples;
	// The ball spans z -0.1 to 0.5 and so crosses the plate. Its centre is 4 / sqrt(2), about 2.8,
	// from the diagonal y = x, far more than 0.3, so the second triangle is out of its reach.
	Samples.Points.Add(FVector(7, 3, 0.2));
	Samples.Clearances.Add(0.3);
	Samples.BuildSortedIndex();
	TArray<FHSShape> Shapes;
	const FHSThinPaintCounts Counts = CoverThinPaint(Plate, {0, 1}, FHSDecompositionSettings(), FHSCancellationToken(), &Samples, Shapes);
	EXPECT_EQ(Counts, (FHSThinPaintCounts{0, 1, 0, 1}));
	ASSERT_EQ(Shapes.Num(), 1);
	FString Message;
	EXPECT_TRUE(Samples.CheckWalkableClearance(Shapes[0], FHSCancellationToken(), Message)) << *Message;
	FHSPreparedShape Kept;
	ASSERT_TRUE(PrepareShapeForQueries(Kept, Shapes[0], Message));
	EXPECT_TRUE(PreparedShapeContainsPoint(Kept, FVector(3, 7, 0), 1e-9)) << "the slab over y > x is kept";
	EXPECT_FALSE(PreparedShapeContainsPoint(Kept, FVector(7, 3, 0), 1e-9));
}
