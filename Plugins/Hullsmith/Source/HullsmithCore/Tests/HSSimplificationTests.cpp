/*
 * Checks the pass that takes a finished collision result and, in place, refits convexes to the
 * vertex budget, merges shapes, swaps in primitives, enforces the hull budget and fills in missing
 * ids and names. Small hand-built boxes and sphere clouds go through SimplifyShapesToBudget, and
 * the counts, volumes and texts that come back are compared with worked-out values. A pointer to
 * walkable samples switches on the clearance rules; null leaves them off. The last test calls the
 * clearance-aware hull helpers directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HSPreparedShape.h"
#include "HSShapeFitting.h"
#include "HSSimplification.h"
#include "HSTestPrinters.h"

namespace
{
// A Convex whose vertices are the corners of an axis-aligned box.
FHSShape MakeBoxConvex(const FVector& Min, const FVector& Max)
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Convex;
	// The bits of the index pick the side: bit 0 for X, bit 1 for Y and bit 2 for Z, so corner 5
	// is (Max.X, Min.Y, Max.Z). Equal Min.Z and Max.Z give a flat shape with each corner twice,
	// which some tests use on purpose.
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Shape.Vertices.Add(FVector((Corner & 1) ? Max.X : Min.X, (Corner & 2) ? Max.Y : Min.Y, (Corner & 4) ? Max.Z : Min.Z));
	return Shape;
}

// A Convex of Count points spread over a sphere (all on its hull).
FHSShape MakeSphereConvex(const FVector& Centre, double Radius, int32 Count)
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Convex;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		// Heights are the middles of Count equal slices, so the poles are never hit: for 40 points
		// they run from 0.975 to -0.975. The fixed turn per index spreads the points around the
		// axis.
		const double Z = 1.0 - (2.0 * Index + 1.0) / Count;
		// The radius of the circle at that height; the clamp keeps rounding from putting a
		// negative number under the root.
		const double Ring = std::sqrt(FMath::Max(0.0, 1.0 - Z * Z));
		const double Angle = 2.399963229728653 * Index;
		Shape.Vertices.Add(Centre + FVector(Ring * std::cos(Angle), Ring * std::sin(Angle), Z) * Radius);
	}
	return Shape;
}

FHSCollisionResult MakeResult(std::initializer_list<FHSShape> Shapes)
{
	FHSCollisionResult Result;
	for (const FHSShape& Shape : Shapes)
		Result.Shapes.Add(Shape);
	return Result;
}

// Points and Clearances run in parallel: entry i is a sphere around point i that must stay free.
// The index is built last, when both arrays are in place.
FHSWalkableSamples MakeSpheres(const TArray<FVector>& Points, const TArray<double>& Clearances)
{
	FHSWalkableSamples Samples;
	Samples.Points = Points;
	Samples.Clearances = Clearances;
	Samples.BuildSortedIndex();
	return Samples;
}

double Volume(const FHSShape& Shape)
{
	return ComputeLocalShapeVolume(Shape);
}
}

TEST(SimplificationTest, OneShapeIsRefittedWithinTheVertexBudgetAndNamed)
{
	FHSDecompositionSettings Settings;
	// Far below the 200 corners of the input, so the shape cannot pass through unchanged.
	Settings.MaxVertices = 16;
	Settings.MergeTolerance = 0.5;
	FHSCollisionResult Result = MakeResult({MakeSphereConvex(FVector(0, 0, 0), 10.0, 200)});
	SimplifyShapesToBudget(Result, Settings, FHSCancellationToken(), nullptr);
	ASSERT_STREQ(*Result.Error, "");
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.Shapes[0].Type, EHSHullType::Convex);
	EXPECT_LE(Result.Shapes[0].Vertices.Num(), 16);
	EXPECT_GE(Result.Shapes[0].Vertices.Num(), 4);
	// Blank ids and names are filled from the position in the list, counting from one: index 0
	// gets id (0, 0, 0, 1) and the name Hull_001.
	EXPECT_EQ(Result.Shapes[0].HullId, FGuid(0, 0, 0, 1));
	EXPECT_STREQ(*Result.Shapes[0].Name.ToString(), "Hull_001");
	EXPECT_EQ(Result.Warnings.Num(), 0);
	// The refit still covers every source point.
	FHSPreparedShape Prepared;
	FString Error;
	ASSERT_TRUE(PrepareShapeForQueries(Prepared, Result.Shapes[0], Error));
	for (const FVector& Point : MakeSphereConvex(FVector(0, 0, 0), 10.0, 200).Vertices)
		EXPECT_LE(PreparedShapeSignedDistance(Prepared, Point), 1e-6);
}

TEST(SimplificationTest, CylindersBecomeConvexesAndPrimitivesStay)
{
	// The type is switched on a plain point cloud without setting a radius or length, so the refit
	// has to work from the vertices.
	FHSShape Cylinder = MakeSphereConvex(FVector(0, 0, 0), 5.0, 100);
	Cylinder.Type = EHSHullType::Cylinder;
	FHSShape Sphere;
	Sphere.Type = EHSHullType::Sphere;
	Sphere.Radius = 2.0;
	FHSDecompositionSettings Settings;
	Settings.MaxVertices = 12;
	FHSCollisionResult Result = MakeResult({Cylinder, Sphere});
	SimplifyShapesToBudget(Result, Settings, FHSCancellationToken(), nullptr);
	ASSERT_EQ(Result.Shapes.Num(), 2);
	EXPECT_EQ(Result.Shapes[0].Type, EHSHullType::Convex);
	EXPECT_LE(Result.Shapes[0].Vertices.Num(), 12);
	// The primitive keeps its type and size although it sits inside the other shape's cloud.
	EXPECT_EQ(Result.Shapes[1].Type, EHSHullType::Sphere);
	EXPECT_EQ(Result.Shapes[1].Radius, 2.0);
}

TEST(SimplificationTest, MergingFollowsVolumeAndFlags)
{
	const FHSShape Left = MakeBoxConvex(FVector(0, 0, 0), FVector(1, 1, 1));
	const FHSShape Right = MakeBoxConvex(FVector(1.25, 0, 0), FVector(2.25, 1, 1)); // a 0.25 gap
	// The exact growth of this pair: (V(hull) - 2) / 2.
	FHSShape Merged;
	FString FitError;
	TArray<FVector> Both = Left.Vertices;
	Both.Append(Right.Vertices);
	ASSERT_TRUE(FitShape(Both, EHSHullType::Convex, FHSFitSettings(), Merged, FitError));
	const double Growth = (Volume(Merged) - (Volume(Left) + Volume(Right))) / (Volume(Left) + Volume(Right));
	// The hull spans X from 0 to 2.25, so its volume is 2.25 and the growth is (2.25 - 2) / 2 =
	// 0.125.
	EXPECT_NEAR(Growth, 0.125, 1e-9);

	// Well under the 0.001 used as MinVolume below. The two variants differ from it in a single
	// flag each, which isolates the rule under test.
	FHSShape Tiny = MakeBoxConvex(FVector(5, 0, 0), FVector(5.05, 0.05, 0.05)); // 1.25e-4 cm³
	FHSShape TinyQueryOnly = Tiny;
	TinyQueryOnly.CollisionEnabled = ECollisionEnabled::QueryOnly;
	FHSShape TinyMassless = Tiny;
	TinyMassless.bContributeToMass = false;

	// Expected is the number of shapes left. The first two rows use the computed Growth rather
	// than 0.125, so that rounding cannot tip a comparison made right at the limit. In the last
	// row the gap is 2 and the growth (4 - 2) / 2 = 1, far below the tolerance of 10, so it is the
	// distance that prevents the merge.
	struct FCase
	{
		const char* Name;
		FHSCollisionResult Result;
		double MergeTolerance;
		double MinVolume;
		int32 Expected;
	} Cases[] = {
		{"growth exactly at the tolerance merges", MakeResult({Left, Right}), Growth, 0.001, 1},
		{"growth above the tolerance does not", MakeResult({Left, Right}), Growth * (1.0 - 1e-9), 0.001, 2},
		{"no tolerance, no small shapes: nothing", MakeResult({Left, Right, Tiny}), 0.0, 0.0, 3},
		{"a small shape merges into its nearest partner", MakeResult({Left, Right, Tiny}), 0.0, 0.001, 2},
		{"never across collision settings", MakeResult({TinyQueryOnly, Left}), 0.0, 0.001, 2},
		{"never across mass contribution", MakeResult({TinyMassless, Left}), 0.0, 0.001, 2},
		{"two small shapes with different settings", MakeResult({Tiny, TinyQueryOnly}), 1.0, 1.0, 2},
		{"far apart neighbours never merge on volume", MakeResult({Left, MakeBoxConvex(FVector(3, 0, 0), FVector(4, 1, 1))}), 10.0, 0.0, 2},
	};
	// Not const, because the pass edits each row's result in place.
	for (FCase& Case : Cases)
	{
		FHSDecompositionSettings Settings;
		Settings.MergeTolerance = Case.MergeTolerance;
		Settings.MinVolume = Case.MinVolume;
		SimplifyShapesToBudget(Case.Result, Settings, FHSCancellationToken(), nullptr);
		EXPECT_STREQ(*Case.Result.Error, "") << Case.Name;
		EXPECT_EQ(Case.Result.Shapes.Num(), Case.Expected) << Case.Name;
	}
	// The small cube takes in Right (the nearer centre): it keeps its own identity, Right goes; Left is
	// untouched.
	FHSDecompositionSettings Settings;
	// The centre of Tiny is at X 5.025, Right's at 1.75 and Left's at 0.5, which makes Right the
	// nearest partner. The default settings already treat Tiny as small.
	FHSCollisionResult Result = MakeResult({Left, Right, Tiny});
	Result.Shapes[1].Name = FName(TEXT("Right"));
	Result.Shapes[2].Name = FName(TEXT("Tiny"));
	SimplifyShapesToBudget(Result, Settings, FHSCancellationToken(), nullptr);
	ASSERT_EQ(Result.Shapes.Num(), 2);
	// Right stood at index 1 and was removed, so Tiny moves down from index 2 and now carries the
	// merged hull.
	EXPECT_STREQ(*Result.Shapes[1].Name.ToString(), "Tiny");
	EXPECT_NEAR(Volume(Result.Shapes[0]), 1.0, 1e-9);
	EXPECT_GT(Volume(Result.Shapes[1]), 1.0);
	EXPECT_STREQ(*Result.Shapes[0].Name.ToString(), "Hull_001");
}

TEST(SimplificationTest, PreferredPrimitivesKeepIdentityAndBoxesPassUntouched)
{
	FHSDecompositionSettings Settings;
	Settings.bPreferPrimitives = true;
	// The corners form an exact box of 10 * 4 * 2 = 80, so the box primitive adds no volume and is
	// preferred. Id, name and flags are set to non-default values to show that they survive the
	// change of type.
	FHSShape Convex = MakeBoxConvex(FVector(0, 0, 0), FVector(10, 4, 2));
	Convex.HullId = FGuid(1, 2, 3, 4);
	Convex.Name = FName(TEXT("Crate"));
	Convex.CollisionEnabled = ECollisionEnabled::QueryOnly;
	Convex.bContributeToMass = false;
	FHSShape Box;
	Box.Type = EHSHullType::Box;
	Box.Transform = FTransform(FVector(50, 0, 0));
	Box.Dimensions = FVector(3, 3, 3);
	FHSCollisionResult Result = MakeResult({Convex, Box});
	SimplifyShapesToBudget(Result, Settings, FHSCancellationToken(), nullptr);
	ASSERT_STREQ(*Result.Error, "");
	ASSERT_EQ(Result.Shapes.Num(), 2);
	const FHSShape& Fitted = Result.Shapes[0];
	EXPECT_EQ(Fitted.Type, EHSHullType::Box);
	EXPECT_NEAR(Volume(Fitted), 80.0, 1e-6);
	EXPECT_EQ(Fitted.HullId, FGuid(1, 2, 3, 4));
	EXPECT_STREQ(*Fitted.Name.ToString(), "Crate");
	EXPECT_EQ(Fitted.CollisionEnabled, ECollisionEnabled::QueryOnly);
	EXPECT_FALSE(Fitted.bContributeToMass);
	// A box is not refitted; only its blank id and name are filled in. Comparing whole shapes
	// catches a change to any other compared field.
	FHSShape ExpectedBox = Box;
	ExpectedBox.HullId = FGuid(0, 0, 0, 2);
	ExpectedBox.Name = FName(TEXT("Hull_002"));
	EXPECT_EQ(Result.Shapes[1], ExpectedBox);
	// A coarse sphere cloud: every primitive is more than 2% larger than its hull, so it stays a convex.
	FHSCollisionResult Round = MakeResult({MakeSphereConvex(FVector(0, 0, 0), 10.0, 60)});
	SimplifyShapesToBudget(Round, Settings, FHSCancellationToken(), nullptr);
	ASSERT_EQ(Round.Shapes.Num(), 1);
	EXPECT_EQ(Round.Shapes[0].Type, EHSHullType::Convex);
}

TEST(SimplificationTest, ElementWarningAndHullBudget)
{
	// The rows sit on both sides of each limit: 32 shapes are silent, 33 bring one warning, and 65
	// exceed the budget of 64. The failing row expects no warning although it is also above 32.
	struct FCase
	{
		int32 Count;
		int32 MaxHulls;
		const char* Error;
		int32 Warnings;
	} Cases[] = {{32, 64, "", 0}, {33, 64, "", 1}, {65, 64, "Backend exceeded the requested hull budget; no collision was applied.", 0}};
	for (const FCase& Case : Cases)
	{
		FHSCollisionResult Result;
		// Unit cubes at a spacing of 3 leave gaps of 2, so no merging disturbs the counts.
		for (int32 Index = 0; Index < Case.Count; ++Index)
			Result.Shapes.Add(MakeBoxConvex(FVector(3.0 * Index, 0, 0), FVector(3.0 * Index + 1, 1, 1)));
		// One shape has only a name and the next only an id, which shows that the two are filled
		// in independently: index 4 still gets id 5, and index 5 still gets Hull_006.
		Result.Shapes[4].Name = FName(TEXT("Named"));
		Result.Shapes[5].HullId = FGuid(9, 9, 9, 9);
		FHSDecompositionSettings Settings;
		Settings.MaxHulls = Case.MaxHulls;
		SimplifyShapesToBudget(Result, Settings, FHSCancellationToken(), nullptr);
		EXPECT_STREQ(*Result.Error, Case.Error) << Case.Count;
		ASSERT_EQ(Result.Warnings.Num(), Case.Warnings) << Case.Count;
		if (Case.Warnings)
		{
			EXPECT_STREQ(*Result.Warnings[0], "33 collision elements exceed the warning threshold of 32. Consider a lower hull budget or merging.");
		}
		// Going over the budget discards the shapes altogether instead of trimming the list, so
		// the checks on names do not apply.
		if (*Case.Error)
		{
			EXPECT_EQ(Result.Shapes.Num(), 0);
			continue;
		}
		ASSERT_EQ(Result.Shapes.Num(), Case.Count);
		EXPECT_STREQ(*Result.Shapes[0].Name.ToString(), "Hull_001");
		EXPECT_STREQ(*Result.Shapes[4].Name.ToString(), "Named");
		EXPECT_STREQ(*Result.Shapes[31].Name.ToString(), "Hull_032");
		EXPECT_EQ(Result.Shapes[4].HullId, FGuid(0, 0, 0, 5));
		EXPECT_EQ(Result.Shapes[5].HullId, FGuid(9, 9, 9, 9));
		EXPECT_STREQ(*Result.Shapes[5].Name.ToString(), "Hull_006");
	}
}

TEST(SimplificationTest, UnusableResultsAndStops)
{
	FHSCollisionResult Failed = MakeResult({MakeSphereConvex(FVector(0, 0, 0), 1.0, 100)});
	Failed.Error = TEXT("Earlier failure");
	// A result that already carries an error must come back unchanged, with its 100-corner convex
	// not even refitted.
	const FHSCollisionResult FailedBefore = Failed;
	SimplifyShapesToBudget(Failed, FHSDecompositionSettings(), FHSCancellationToken(), nullptr);
	EXPECT_EQ(Failed, FailedBefore);

	FHSCancellationToken Token;
	// Cancelled before the call, so the pass has to stop at its first look at the token. The
	// result is the standard cancelled one: shapes and the warning gathered earlier are both gone.
	Token.Cancel();
	FHSCollisionResult Stopped = MakeResult({MakeSphereConvex(FVector(0, 0, 0), 1.0, 100)});
	Stopped.Warnings.Add(TEXT("gathered before"));
	SimplifyShapesToBudget(Stopped, FHSDecompositionSettings(), Token, nullptr);
	EXPECT_EQ(Stopped, MakeCancelledResult());

	// A refit that cannot be made empties the shapes with the fitter's text.
	FHSCollisionResult Flat = MakeResult({MakeBoxConvex(FVector(0, 0, 0), FVector(1, 1, 0))});
	SimplifyShapesToBudget(Flat, FHSDecompositionSettings(), FHSCancellationToken(), nullptr);
	EXPECT_EQ(Flat.Shapes.Num(), 0);
	EXPECT_FALSE(Flat.Error.IsEmpty());
	// A failed fit and a cancellation must stay distinguishable to the caller.
	EXPECT_FALSE(Flat.bCancelled);
}

TEST(SimplificationTest, WalkableClearanceKeepsOrFailsWithAdvice)
{
	// One protected sphere of radius 1 at the origin.
	const FHSWalkableSamples Samples = MakeSpheres({FVector(0, 0, 0)}, {1.0});
	FHSDecompositionSettings Settings;
	Settings.MaxVertices = 16;

	// Small convexes that already intrude are kept as they were, with one warning for all.
	FHSCollisionResult Kept = MakeResult({MakeBoxConvex(FVector(0.5, -1, -1), FVector(2, 1, 1)), MakeBoxConvex(FVector(-2, -1, -1), FVector(-0.5, 1, 1)),
										  MakeBoxConvex(FVector(5, 5, 5), FVector(6, 6, 6))});
	const FHSCollisionResult KeptBefore = Kept;
	SimplifyShapesToBudget(Kept, Settings, FHSCancellationToken(), &Samples);
	ASSERT_STREQ(*Kept.Error, "");
	ASSERT_EQ(Kept.Warnings.Num(), 1);
	EXPECT_STREQ(*Kept.Warnings[0], "Kept an original convex because simplification would intrude into sampled walkable clearance.");
	ASSERT_EQ(Kept.Shapes.Num(), 3);
	EXPECT_EQ(Kept.Shapes[0].Vertices, KeptBefore.Shapes[0].Vertices);
	EXPECT_EQ(Kept.Shapes[1].Vertices, KeptBefore.Shapes[1].Vertices);

	// A 40-corner convex over the sphere's edge: its refit under 16 corners intrudes and no hull of its own
	// points fits the budget.
	FHSCollisionResult Failed = MakeResult({MakeSphereConvex(FVector(2.5, 0, 0), 2.0, 40)});
	SimplifyShapesToBudget(Failed, Settings, FHSCancellationToken(), &Samples);
	EXPECT_EQ(Failed.Shapes.Num(), 0);
	const std::string Error = *Failed.Error;
	const std::string Head = "The vertex budget cannot preserve sampled walkable clearance: no 16-vertex hull inside a 40-vertex convex "
							 "element keeps the sampled clearance free. Raise the vertex budget. Collision intrudes ";
	// The depth between the two fixed parts of the message depends on the fit, so start and end
	// are checked separately.
	EXPECT_EQ(Error.substr(0, Head.size()), Head);
	EXPECT_NE(Error.find("cm into sampled walkable clearance at V(0)."), std::string::npos) << Error;

	// Without samples the same convex is simply refitted.
	FHSCollisionResult Free = MakeResult({MakeSphereConvex(FVector(2.5, 0, 0), 2.0, 40)});
	SimplifyShapesToBudget(Free, Settings, FHSCancellationToken(), nullptr);
	ASSERT_EQ(Free.Shapes.Num(), 1);
	EXPECT_LE(Free.Shapes[0].Vertices.Num(), 16);

	// Merging never pushes into the clearance: two small cubes on either side of the sphere stay apart.
	FHSDecompositionSettings MergeAll = Settings;
	// Each box has a volume of 0.5, so both count as small and look for a partner. They stop at X
	// = 1.5 and -1.5, clear of the sphere, but their common hull from -2 to 2 would run straight
	// through it.
	MergeAll.MinVolume = 100.0;
	FHSCollisionResult Apart = MakeResult({MakeBoxConvex(FVector(1.5, -0.5, -0.5), FVector(2, 0.5, 0.5)),
										   MakeBoxConvex(FVector(-2, -0.5, -0.5), FVector(-1.5, 0.5, 0.5))});
	SimplifyShapesToBudget(Apart, MergeAll, FHSCancellationToken(), &Samples);
	EXPECT_EQ(Apart.Shapes.Num(), 2);
	// The same two shapes run again without samples. Now they do merge, so it was the clearance
	// that had kept them apart.
	FHSCollisionResult Together = Apart;
	Together.Shapes[0].Name = Together.Shapes[1].Name = FName();
	SimplifyShapesToBudget(Together, MergeAll, FHSCancellationToken(), nullptr);
	EXPECT_EQ(Together.Shapes.Num(), 1);
}

TEST(SimplificationTest, ClearanceSafeHull)
{
	// Cube corners with interior points: the hull is the cube, already covering every point.
	TArray<FVector> Points = MakeBoxConvex(FVector(0, 0, 0), FVector(2, 2, 2)).Vertices;
	// Inserting at the front moves the corners to indices 1 to 8, so the first hull vertex must be
	// Points[1] and not Points[0].
	Points.Insert(FVector(1, 1, 1), 0);
	Points.Add(FVector(0.5, 1.5, 1));
	const FHSWalkableSamples Far = MakeSpheres({FVector(10, 10, 10)}, {1.0});
	FHSShape Hull;
	// Starts at an impossible value so that the check for 0 proves the function wrote it.
	double Uncovered = -1.0;
	ASSERT_TRUE(FitClearanceSafeHull(Points, 8, Far, FHSCancellationToken(), Hull, Uncovered));
	EXPECT_EQ(Hull.Type, EHSHullType::Convex);
	ASSERT_EQ(Hull.Vertices.Num(), 8);
	EXPECT_EQ(Hull.Vertices[0], Points[1]); // corners in ascending point order
	EXPECT_NEAR(Uncovered, 0.0, 1e-9);
	// The edge length is 2, so 2 * 2 * 2 = 8.
	EXPECT_NEAR(ComputeShapeVolume(Hull), 8.0, 1e-9);

	// Each row has one reason to be refused. Eight corners under a cap of 7 fail rather than lose
	// a corner, and the repeated point leaves only three distinct ones, too few for a solid.
	struct FCase
	{
		const char* Name;
		TArray<FVector> Points;
		int32 MaxVertices;
		FHSWalkableSamples Samples;
	} Cases[] = {
		{"more corners than the budget", Points, 7, Far},
		{"a sample inside the hull", Points, 8, MakeSpheres({FVector(1, 1, 1)}, {0.5})},
		{"flat points", MakeBoxConvex(FVector(0, 0, 0), FVector(2, 2, 0)).Vertices, 8, Far},
		{"a tetrahedron's three corners and a repeat", {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 1, 0)}, 8, Far},
	};
	for (const FCase& Case : Cases)
		EXPECT_FALSE(FitClearanceSafeHull(Case.Points, Case.MaxVertices, Case.Samples, FHSCancellationToken(), Hull, Uncovered)) << Case.Name;

	// The scaled hull: listed points moved from the centre.
	const FHSShape Scaled = MakeScaledHullShape({2, 0}, FVector(1, 1, 1), {FVector(3, 1, 1), FVector(0, 0, 0), FVector(1, 1, 2)}, 2.0);
	EXPECT_EQ(Scaled.Type, EHSHullType::Convex);
	EXPECT_EQ(Scaled.Vertices, TArray<FVector>({FVector(1, 1, 3), FVector(5, 1, 1)}));
}
