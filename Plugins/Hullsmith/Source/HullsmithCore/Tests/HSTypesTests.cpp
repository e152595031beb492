/*
 * Pins the defaults, numbering, layout and copy behaviour of the plain data types that settings,
 * shapes and results are carried in, and the table that MakeSettingsForPreset fills. The tests
 * share no state and can run in any order. They build on one another in meaning: the preset cases
 * start from default settings, so the first test fixes the values that the preset test leaves
 * unwritten. Changing a default, moving a member or renumbering an enumerator therefore needs a
 * matching edit here.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "HSTypes.h"

TEST(HSTypesTest, DefaultSettingsMatchTheTable)
{
	const FHSDecompositionSettings S;
	EXPECT_EQ(S.BackendName, FName("Cleave"));
	// Exact comparison also pins the width of some members: 0.05 has no exact binary form, so a
	// float member would widen to a different double and fail. Values such as 0.25 or 45.0 would
	// pass either way.
	EXPECT_EQ(S.Threshold, 0.05);
	EXPECT_EQ(S.MaxHulls, 32);
	EXPECT_EQ(S.MaxVertices, 64);
	EXPECT_EQ(S.SampleResolution, 2000);
	EXPECT_EQ(S.SearchIterations, 60);
	EXPECT_EQ(S.SearchDepth, 3);
	EXPECT_EQ(S.Seed, 42);
	EXPECT_TRUE(S.bPreprocess);
	EXPECT_FALSE(S.bPreferPrimitives);
	EXPECT_EQ(S.PrimitiveTolerance, 0.25);
	EXPECT_EQ(S.MergeTolerance, 0.0);
	EXPECT_EQ(S.MinVolume, 0.001);
	EXPECT_FALSE(S.bProtectNegativeSpace);
	EXPECT_EQ(S.NegativeSpaceRadius, 5.0);
	EXPECT_FALSE(S.bProtectWalkableClearance);
	EXPECT_EQ(S.WalkableSlopeDegrees, 45.0);
	EXPECT_EQ(S.WalkableClearanceTolerance, 0.25);
	EXPECT_EQ(S.WalkableClearanceHeight, 180.0);
	EXPECT_EQ(S.WalkableMaxSamples, 1024);

	const FHSFitSettings Fit;
	EXPECT_EQ(Fit.MaxVertices, 64);
	EXPECT_EQ(Fit.Inflate, 0.0);
	EXPECT_EQ(Fit.Tolerance, 0.01);
	EXPECT_FALSE(Fit.bUseAxisAlignedBox);
	EXPECT_EQ(Fit.CylinderSides, 16);
}

TEST(HSTypesTest, EnumValues)
{
	// The numbers themselves are the contract. Inserting a hull type before AutoDecompose, say,
	// would shift it from 5 to 6 and fail here, even though code that uses the names would still
	// compile.
	EXPECT_EQ(static_cast<uint8>(EHSHullType::Convex), 0);
	EXPECT_EQ(static_cast<uint8>(EHSHullType::Box), 1);
	EXPECT_EQ(static_cast<uint8>(EHSHullType::Sphere), 2);
	EXPECT_EQ(static_cast<uint8>(EHSHullType::Capsule), 3);
	EXPECT_EQ(static_cast<uint8>(EHSHullType::Cylinder), 4);
	EXPECT_EQ(static_cast<uint8>(EHSHullType::AutoDecompose), 5);
	EXPECT_EQ(static_cast<uint8>(EHSQualityPreset::Draft), 0);
	EXPECT_EQ(static_cast<uint8>(EHSQualityPreset::Turbo), 3);
	EXPECT_EQ(static_cast<uint8>(EHSAuthoringMeshSource::RenderFallback), 2);
	// One byte is also what keeps the casts above honest: in a wider enum, a value of 256 would be
	// cut to 0 by the cast and pass for Convex.
	EXPECT_EQ(sizeof(EHSHullType), 1u);
	EXPECT_EQ(sizeof(EHSQualityPreset), 1u);
}

// The members keep the order of the reflected declaration.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
TEST(HSTypesTest, MemberOrder)
{
	// offsetof is only guaranteed for standard-layout types, hence the silenced warning around
	// this test. It cannot be applied to a bit-field, so turning one of the listed flags into a
	// bit-field would stop this from compiling.
	const size_t Settings[] = {
		offsetof(FHSDecompositionSettings, BackendName), offsetof(FHSDecompositionSettings, Threshold),
		offsetof(FHSDecompositionSettings, MaxHulls), offsetof(FHSDecompositionSettings, MaxVertices),
		offsetof(FHSDecompositionSettings, SampleResolution), offsetof(FHSDecompositionSettings, SearchIterations),
		offsetof(FHSDecompositionSettings, SearchDepth), offsetof(FHSDecompositionSettings, Seed),
		offsetof(FHSDecompositionSettings, bPreprocess), offsetof(FHSDecompositionSettings, bPreferPrimitives),
		offsetof(FHSDecompositionSettings, PrimitiveTolerance), offsetof(FHSDecompositionSettings, MergeTolerance),
		offsetof(FHSDecompositionSettings, MinVolume), offsetof(FHSDecompositionSettings, bProtectNegativeSpace),
		offsetof(FHSDecompositionSettings, NegativeSpaceRadius), offsetof(FHSDecompositionSettings, bProtectWalkableClearance),
		offsetof(FHSDecompositionSettings, WalkableSlopeDegrees), offsetof(FHSDecompositionSettings, WalkableClearanceTolerance),
		offsetof(FHSDecompositionSettings, WalkableClearanceHeight), offsetof(FHSDecompositionSettings, WalkableMaxSamples),
	};
	// Each offset must be strictly greater than the one before, so sizes and padding may change
	// but order may not. The printed index is that of the later member: 8 means bPreprocess does
	// not come after Seed.
	for (size_t Index = 1; Index < std::size(Settings); ++Index)
		EXPECT_LT(Settings[Index - 1], Settings[Index]) << Index;
	const size_t Fit[] = {offsetof(FHSFitSettings, MaxVertices), offsetof(FHSFitSettings, Inflate), offsetof(FHSFitSettings, Tolerance),
						  offsetof(FHSFitSettings, bUseAxisAlignedBox), offsetof(FHSFitSettings, CylinderSides)};
	for (size_t Index = 1; Index < std::size(Fit); ++Index)
		EXPECT_LT(Fit[Index - 1], Fit[Index]) << Index;
	const size_t Shape[] = {offsetof(FHSShape, HullId), offsetof(FHSShape, Name), offsetof(FHSShape, Type),
							offsetof(FHSShape, Transform), offsetof(FHSShape, Dimensions), offsetof(FHSShape, Radius),
							offsetof(FHSShape, Length), offsetof(FHSShape, Vertices), offsetof(FHSShape, CollisionEnabled),
							offsetof(FHSShape, bContributeToMass)};
	for (size_t Index = 1; Index < std::size(Shape); ++Index)
		EXPECT_LT(Shape[Index - 1], Shape[Index]) << Index;
	const size_t Result[] = {offsetof(FHSCollisionResult, Shapes), offsetof(FHSCollisionResult, Error),
							 offsetof(FHSCollisionResult, Warnings), offsetof(FHSCollisionResult, Notes),
							 offsetof(FHSCollisionResult, SolveSeconds), offsetof(FHSCollisionResult, BackendUsed),
							 offsetof(FHSCollisionResult, bCancelled), offsetof(FHSCollisionResult, SolverThreads),
							 offsetof(FHSCollisionResult, SolverThreadsUsed), offsetof(FHSCollisionResult, SolverOutputHash),
							 offsetof(FHSCollisionResult, bNonManifoldFailure)};
	for (size_t Index = 1; Index < std::size(Result); ++Index)
		EXPECT_LT(Result[Index - 1], Result[Index]) << Index;
}
#pragma GCC diagnostic pop

TEST(HSTypesTest, PresetTable)
{
	struct FCase
	{
		EHSQualityPreset Preset;
		FHSDecompositionSettings Expected;
	};
	// Each expected value starts from the defaults and sets only what its preset changes. Draft,
	// for example, keeps a SearchDepth of 3 while its hull count drops from 32 to 12.
	FHSDecompositionSettings Draft;
	Draft.MaxHulls = 12;
	Draft.Threshold = 0.1;
	Draft.SampleResolution = 500;
	Draft.SearchIterations = 20;
	FHSDecompositionSettings Precise;
	Precise.MaxHulls = 64;
	Precise.Threshold = 0.025;
	Precise.SampleResolution = 500;
	Precise.SearchDepth = 4;
	FHSDecompositionSettings Turbo;
	Turbo.BackendName = FName("Hullcast");
	// Balanced is expected to equal the plain defaults. The last two rows lie outside the named
	// presets, 4 being the first value after Turbo and 255 the largest that fits in a byte, and
	// must fall back to the defaults too.
	const FCase Cases[] = {
		{EHSQualityPreset::Draft, Draft},
		{EHSQualityPreset::Balanced, FHSDecompositionSettings()},
		{EHSQualityPreset::Precise, Precise},
		{EHSQualityPreset::Turbo, Turbo},
		{static_cast<EHSQualityPreset>(4), FHSDecompositionSettings()},
		{static_cast<EHSQualityPreset>(255), FHSDecompositionSettings()},
	};
	for (const FCase& Case : Cases)
		EXPECT_TRUE(MakeSettingsForPreset(Case.Preset) == Case.Expected) << int(Case.Preset);
	// The members the table does not name stay at their defaults.
	EXPECT_EQ(MakeSettingsForPreset(EHSQualityPreset::Precise).SearchIterations, 60);
	EXPECT_EQ(MakeSettingsForPreset(EHSQualityPreset::Draft).SearchDepth, 3);
	// FName comparison ignores case, so the equality check above would accept "hullcast".
	// Comparing the text pins the spelling as well.
	EXPECT_STREQ(*MakeSettingsForPreset(EHSQualityPreset::Turbo).BackendName.ToString(), "Hullcast");
	EXPECT_EQ(MakeSettingsForPreset(EHSQualityPreset::Turbo).MaxHulls, 32);
}

TEST(HSTypesTest, DefaultShapeAndResult)
{
	const FHSShape Shape;
	EXPECT_FALSE(Shape.HullId.IsValid());
	EXPECT_TRUE(Shape.Name.IsNone());
	EXPECT_EQ(Shape.Type, EHSHullType::Convex);
	EXPECT_TRUE(Shape.Transform.Identical(FTransform::Identity));
	EXPECT_EQ(Shape.Dimensions, FVector(0, 0, 0));
	EXPECT_EQ(Shape.Radius, 0.0);
	EXPECT_EQ(Shape.Length, 0.0);
	EXPECT_TRUE(Shape.Vertices.IsEmpty());
	// The member is a one-byte wrapper around an enum, so its value is read as an integer, and the
	// size check below makes sure that the wrapper adds no storage.
	EXPECT_EQ(Shape.CollisionEnabled.GetIntValue(), 3);
	EXPECT_EQ(sizeof(Shape.CollisionEnabled), 1u);
	EXPECT_TRUE(Shape.bContributeToMass);

	// A default result has no error and is not cancelled, yet it does not count as a success,
	// because success also needs at least one shape.
	const FHSCollisionResult Result;
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Result.Error.IsEmpty());
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	EXPECT_TRUE(Result.Notes.IsEmpty());
	EXPECT_EQ(Result.SolveSeconds, 0.0);
	EXPECT_EQ(Result.BackendUsed, NAME_None);
	EXPECT_FALSE(Result.bCancelled);
	EXPECT_EQ(Result.SolverThreads, 0);
	EXPECT_EQ(Result.SolverThreadsUsed, 0);
	EXPECT_EQ(Result.SolverOutputHash, 0u);
	EXPECT_FALSE(Result.bNonManifoldFailure);
}

TEST(HSTypesTest, CopyAndMoveGoMemberByMember)
{
	FHSCollisionResult Result;
	FHSShape Box;
	Box.Type = EHSHullType::Box;
	Box.Dimensions = FVector(100, 50, 20);
	Box.Vertices.Add(FVector(1, 2, 3));
	// Add stores a copy, so Box still owns its vertex and can be moved from on its own at the end
	// of the test.
	Result.Shapes.Add(Box);
	Result.Error = TEXT("The mesh is not a 2-manifold!");
	Result.Warnings.Add(FString("Warning."));
	Result.SolveSeconds = 1.5;
	Result.BackendUsed = FName("Cleave");
	Result.SolverThreads = 8;
	Result.SolverOutputHash = 0x1234;
	Result.bNonManifoldFailure = true;

	// Taken before the move, because afterwards Result no longer holds its arrays and texts and
	// could not serve as the reference for Moved.
	const FHSCollisionResult Copy = Result;
	EXPECT_TRUE(Copy == Result);
	EXPECT_TRUE(Copy.bNonManifoldFailure);
	EXPECT_EQ(Copy.Shapes[0].Dimensions, FVector(100, 50, 20));

	FHSCollisionResult Moved = MoveTemp(Result);
	EXPECT_TRUE(Moved == Copy);
	// A moved-from value keeps its scalars and has empty arrays and strings.
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(Result.Error.IsEmpty());
	EXPECT_TRUE(Result.Warnings.IsEmpty());
	// A memberwise move merely copies scalars. A hand-written move that reset them to zero would
	// fail here.
	EXPECT_EQ(Result.SolveSeconds, 1.5);
	EXPECT_EQ(Result.SolverThreads, 8);
	EXPECT_EQ(Result.SolverOutputHash, 0x1234u);
	EXPECT_TRUE(Result.bNonManifoldFailure);

	FHSShape MovedShape = MoveTemp(Box);
	EXPECT_TRUE(Box.Vertices.IsEmpty());
	EXPECT_EQ(Box.Dimensions, FVector(100, 50, 20));
	EXPECT_EQ(MovedShape.Vertices.Num(), 1);
}

// FString's own == ignores case, so a result equality built on it would treat "Failed." and
// "FAILED." as equal. The second half checks the same for texts held inside an array, where the
// element comparison decides.
TEST(HSTypesTest, ResultEqualityComparesTextsExactly)
{
	FHSCollisionResult A, B;
	A.Error = TEXT("Failed.");
	B.Error = TEXT("FAILED.");
	EXPECT_FALSE(A == B);
	B.Error = TEXT("Failed.");
	EXPECT_TRUE(A == B);
	A.Notes.Add(FString("note"));
	B.Notes.Add(FString("Note"));
	EXPECT_FALSE(A == B);
}
