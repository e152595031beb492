// The synchronous path and the library's small functions.
#include <limits>
#include <thread>

#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "HSBackendRegistry.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeTestSupport.h"
#include "MeshDescription.h"
#include "ProceduralMeshComponent.h"

using namespace HSRuntimeTest;

namespace
{
// Checks the synchronous entry points of UHSRuntimeCollisionLibrary, which have their result ready
// when they return, together with its small query functions. A request goes in as a target and
// settings; the outcome is a returned FHSCollisionResult, or a bool with the result in an out
// parameter. Tests of refused or expired requests first give the target some collision and then
// check that it is still the only one there. HasBackend asks the registry, so that a test can skip
// itself in a build without the backend it needs.
class HSRuntimeLibraryTest : public FGameFixture
{
protected:
	static bool HasBackend(const TCHAR* Name) { return FHSBackendRegistry::Get().FindBackend(FName(Name)).IsValid(); }
};

TEST_F(HSRuntimeLibraryTest, RejectedRequestsSayWhyAndLeaveTheTargetAlone)
{
	// The cube is checked after every row, also where the target is another object or null.
	UDynamicMeshComponent* Cube = MakeCubeComponent();
	GivePreviousCollision(Cube);
	// Loaded from a package, not made at run time: not transient.
	UStaticMesh* AssetMesh = NewObject<UStaticMesh>(World);
	// A near miss: a UStaticMesh can be a target, but the component that shows one cannot.
	UStaticMeshComponent* NotATarget = NewObject<UStaticMeshComponent>(World);

	// The table below holds pointers to these settings, so they have to stay in scope until the
	// loop ends.
	FHSRuntimeSettings Defaults;
	FHSRuntimeSettings NegativeBudget;
	NegativeBudget.TimeBudgetSeconds = -1.0;
	FHSRuntimeSettings InfiniteBudget;
	InfiniteBudget.TimeBudgetSeconds = std::numeric_limits<double>::infinity();
	FHSRuntimeSettings Hullcast;
	Hullcast.Decomposition.BackendName = FName(TEXT("Hullcast"));
	const struct
	{
		const char* Why;
		UObject* Target;
		const FHSRuntimeSettings* Settings;
		const TCHAR* Error;
	} Cases[] = {
		{"null target", nullptr, &Defaults, TEXT("A valid collision target is required.")},
		{"negative budget", Cube, &NegativeBudget, TEXT("Time budget must be finite and nonnegative.")},
		{"infinite budget", Cube, &InfiniteBudget, TEXT("Time budget must be finite and nonnegative.")},
		{"unsupported object", NotATarget, &Defaults, TEXT("Target must be a Dynamic Mesh Component, a Procedural Mesh Component, or a runtime Static Mesh.")},
		{"non-transient static mesh", AssetMesh, &Defaults,
			TEXT("Runtime Static Mesh collision requires a transient, runtime-created mesh with a game-world outer. Use the editor bake API for assets.")},
		{"unavailable backend", Cube, &Hullcast, TEXT("The selected backend is not runtime-safe or is unavailable.")},
	};
	for (const auto& Case : Cases)
	{
		SCOPED_TRACE(Case.Why);
		const FHSCollisionResult Result = UHSRuntimeCollisionLibrary::GenerateCollision(Case.Target, *Case.Settings);
		EXPECT_EQ(Result.Error, FString(Case.Error));
		EXPECT_TRUE(Result.Shapes.IsEmpty());
		// A refusal is not a cancellation: bCancelled stays false, which lets a caller tell a bad
		// request from one that ran out of time.
		EXPECT_FALSE(Result.bCancelled);
		EXPECT_TRUE(HasOnlyPreviousCollision(Cube));
	}
}

TEST_F(HSRuntimeLibraryTest, OffTheGameThreadNothingIsRead)
{
	UDynamicMeshComponent* Cube = MakeCubeComponent();
	GivePreviousCollision(Cube);
	FHSCollisionResult Result;
	// A leftover shape, so that the check for empty Shapes proves a reset and not just an
	// untouched default.
	Result.Shapes.AddDefaulted();
	// Starts as true, so that the false expected below can only come from the call.
	bool bReturned = true;
	std::thread Worker([&] { bReturned = UHSRuntimeCollisionLibrary::GenerateForDynamicMesh(Cube, FHSRuntimeSettings(), Result); });
	Worker.join();
	EXPECT_FALSE(bReturned);
	EXPECT_EQ(Result.Error, FString(TEXT("Collision generation must start on the game thread.")));
	EXPECT_TRUE(Result.Shapes.IsEmpty()) << "the caller's result is reset first";
	EXPECT_TRUE(HasOnlyPreviousCollision(Cube));
}

TEST_F(HSRuntimeLibraryTest, AnExpiredBudgetGivesTheCancelledText)
{
	UDynamicMeshComponent* Torus = MakeTorusComponent();
	GivePreviousCollision(Torus);
	FHSRuntimeSettings Settings;
	Settings.Decomposition.BackendName = FName(TEXT("Cleave"));
	// Finite and nonnegative, so the request is accepted, and then it expires during the work.
	// That gives bCancelled and the cancelled text in place of the budget error.
	Settings.TimeBudgetSeconds = 1e-12;
	FHSCollisionResult Result;
	EXPECT_FALSE(UHSRuntimeCollisionLibrary::GenerateForDynamicMesh(Torus, Settings, Result));
	EXPECT_TRUE(Result.bCancelled);
	EXPECT_EQ(Result.Error, FString(TEXT("Collision generation was cancelled or exceeded its time budget.")));
	EXPECT_TRUE(Result.Shapes.IsEmpty());
	EXPECT_TRUE(HasOnlyPreviousCollision(Torus));
}

TEST_F(HSRuntimeLibraryTest, ACubeThroughTheDefaultsGetsOneBoxThatTracesHit)
{
	if (!HasBackend(TEXT("PrimitiveFirst")))
		GTEST_SKIP() << "the PrimitiveFirst backend is not in this build";
	UDynamicMeshComponent* Cube = MakeCubeComponent();
	// Away from the origin, so that a mix-up of local and world space in the applied shape would
	// make the traces below miss or hit at the wrong height.
	Cube->SetWorldLocation(FVector(200, -50, 30));
	GivePreviousCollision(Cube);

	const FHSCollisionResult Result = UHSRuntimeCollisionLibrary::GenerateCollision(Cube, FHSRuntimeSettings());
	ASSERT_TRUE(UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(Result)) << *Result.Error;
	EXPECT_EQ(Result.BackendUsed, FName(TEXT("PrimitiveFirst")));
	ASSERT_EQ(Result.Shapes.Num(), 1);
	EXPECT_EQ(Result.Shapes[0].Type, EHSHullType::Box);
	// One element in total, and that one a box, means that the previous collision was replaced and
	// not added to.
	const FKAggregateGeom& Shapes = Cube->GetSimpleCollisionShapes();
	EXPECT_EQ(Shapes.GetElementCount(), 1);
	EXPECT_EQ(Shapes.BoxElems.Num(), 1);

	FHitResult Hit;
	// The trace runs straight down, 3 and 2 units off the centre in X and Y, from 100 above the
	// centre to 100 below it. It meets the top face first, at Z = 30 + CubeHalf.
	ASSERT_TRUE(Cube->LineTraceComponent(Hit, FVector(203, -48, 130), FVector(203, -48, -70), FCollisionQueryParams()));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 30 + CubeHalf, 1e-3);
	// The face lies at X = 200 + CubeHalf, so this trace passes a further CubeHalf outside it.
	// Bounds that were far too wide would be hit here.
	EXPECT_FALSE(Cube->LineTraceComponent(Hit, FVector(200 + 2 * CubeHalf, -50, 130), FVector(200 + 2 * CubeHalf, -50, -70), FCollisionQueryParams()))
		<< "the cube's collision ends at its faces";
}

TEST_F(HSRuntimeLibraryTest, TheProceduralSectionComesFromItsOwnArgument)
{
	UProceduralMeshComponent* Component = NewObject<UProceduralMeshComponent>(World);
	TArray<FVector> Corners;
	// The bits of Corner choose the signs: bit 0 for X, bit 1 for Y, bit 2 for Z. Corner 5 is
	// binary 101 and gives (5, -5, 5).
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Corners.Add(FVector((Corner & 1) ? 5 : -5, (Corner & 2) ? 5 : -5, (Corner & 4) ? 5 : -5));
	// Twelve triangles, two to a face. The first two, 0 2 3 and 0 3 1, use the corners with bit 2
	// clear and so make the face at Z = -5.
	const TArray<int32> Indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
	Component->CreateMeshSection(0, Corners, Indices, true);
	Component->CreateMeshSection(1, Corners, Indices, true);

	FHSRuntimeSettings Settings;
	// Sections 0 and 1 exist and section 2 does not. If this 0 were used in place of the argument,
	// a section would be found and the expected error would not appear.
	Settings.MeshSection = 0; // overridden by the Section argument
	FHSCollisionResult Result;
	EXPECT_FALSE(UHSRuntimeCollisionLibrary::GenerateForProceduralMesh(Component, 2, Settings, Result));
	EXPECT_EQ(Result.Error, FString(TEXT("Procedural Mesh section does not exist.")));
}

TEST_F(HSRuntimeLibraryTest, UsableMeansNoErrorNotCancelledAndSomeShape)
{
	// The two variants below start from this usable result and break one condition each, so a
	// failure points to the condition that was missed. The default result covers the third, having
	// no shapes.
	FHSCollisionResult WithShape;
	WithShape.Shapes.AddDefaulted();
	FHSCollisionResult ShapeAndError = WithShape;
	ShapeAndError.Error = TEXT("Something went wrong.");
	FHSCollisionResult ShapeAndCancelled = WithShape;
	ShapeAndCancelled.bCancelled = true;
	EXPECT_TRUE(UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(WithShape));
	EXPECT_FALSE(UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(ShapeAndError));
	EXPECT_FALSE(UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(ShapeAndCancelled));
	EXPECT_FALSE(UHSRuntimeCollisionLibrary::IsCollisionResultSuccessful(FHSCollisionResult()));
}

TEST_F(HSRuntimeLibraryTest, RuntimeBackendsAreSortedAndNeverHullcast)
{
	const TArray<FName> Names = UHSRuntimeCollisionLibrary::GetRuntimeBackends();
	ASSERT_FALSE(Names.IsEmpty());
	EXPECT_TRUE(Names.Contains(FName(TEXT("Cleave"))));
	EXPECT_FALSE(Names.Contains(FName(TEXT("Hullcast"))));
	// The comparison is strict, so it rules out duplicates as well as a wrong order. Lower case on
	// both sides keeps capitals from affecting the order.
	for (int32 Index = 1; Index < Names.Num(); ++Index)
		EXPECT_LT(Names[Index - 1].ToString().ToLower(), Names[Index].ToString().ToLower());
	// The exact list is compared only when four backends are present; a build with fewer is still
	// held to the checks above.
	if (Names.Num() == 4)
	{
		EXPECT_EQ(Names, TArray<FName>({FName(TEXT("Cleave")), FName(TEXT("Native")), FName(TEXT("PrimitiveFirst")), FName(TEXT("Primitives"))}));
	}
}

TEST_F(HSRuntimeLibraryTest, TheRuntimeDefaultsAskForPrimitivesFirstWithinFiveSeconds)
{
	const FHSRuntimeSettings Settings;
	EXPECT_EQ(Settings.Decomposition.BackendName, FName(TEXT("PrimitiveFirst")));
	EXPECT_EQ(Settings.TimeBudgetSeconds, 5.0);
	EXPECT_EQ(Settings.MeshSection, 0);
	// With the backend name set back to its plain default, one comparison of the whole struct
	// shows whether another setting differs.
	FHSDecompositionSettings Rest = Settings.Decomposition;
	Rest.BackendName = FHSDecompositionSettings().BackendName;
	EXPECT_EQ(Rest, FHSDecompositionSettings()) << "everything but the backend keeps the generation defaults";
}
}
