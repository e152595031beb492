/*
 * Tests both directions of the target adapters: reading a triangle mesh out of a component or
 * Static Mesh, and turning fitted shapes into its native collision. The same cube is built for the
 * different kinds of target, so one downward trace can show that applied collision works in the
 * physics scene and not just in the arrays. Refused calls are checked by their exact error text
 * and by what they leave behind, using a sentinel mesh for extraction and the target's own state
 * for applying. The fixture makes a game world per test and resets the cooking mode afterwards;
 * the tests at the end work on shapes alone and need no world.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Components/DynamicMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "CoreUObject.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "HSTargetAdapters.h"
#include "MeshDescription.h"
#include "PhysicsEngine/BodySetup.h"
#include "ProceduralMeshComponent.h"
#include "UObject/UnrealType.h"

namespace
{
constexpr double CubeHalf = 10.0;

// The corners of an axis-aligned cube: bit 0 is +X, bit 1 +Y, bit 2 +Z.
TArray<FVector> CubeCorners(double Half)
{
	// The order matters, because CubeTriangles refers to these positions by number. Corner 6 is
	// binary 110 and gives (-Half, Half, Half).
	TArray<FVector> Points;
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Points.Add(FVector((Corner & 1) ? Half : -Half, (Corner & 2) ? Half : -Half, (Corner & 4) ? Half : -Half));
	return Points;
}

// Its 12 triangles, counter-clockwise seen from outside.
const TArray<FIntVector> CubeTriangles = {
	FIntVector(0, 2, 3), FIntVector(0, 3, 1), FIntVector(4, 5, 7), FIntVector(4, 7, 6), FIntVector(0, 1, 5), FIntVector(0, 5, 4),
	FIntVector(2, 6, 7), FIntVector(2, 7, 3), FIntVector(0, 4, 6), FIntVector(0, 6, 2), FIntVector(1, 3, 7), FIntVector(1, 7, 5),
};

// The cancel flag and the error keep their defaults, so the result counts as a successful one
// until a test changes it.
FHSCollisionResult MakeResult(const FHSShape& Shape)
{
	FHSCollisionResult Result;
	Result.Shapes.Add(Shape);
	return Result;
}

// The name is set so that tests can look for it on the native element and see that shape settings
// travel with the geometry.
FHSShape MakeConvexCube()
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Convex;
	Shape.Vertices = CubeCorners(CubeHalf);
	Shape.Name = FName(TEXT("Hull_001"));
	return Shape;
}

// Dimensions are full side lengths, so a half side of 10 becomes 20. The box is the same solid as
// MakeConvexCube, and ExpectTopFaceHit fits both.
FHSShape MakeBoxCube()
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Box;
	Shape.Dimensions = FVector(2 * CubeHalf);
	Shape.Name = FName(TEXT("Hull_001"));
	return Shape;
}

// A value no extraction of the cube can give, since its corners lie at plus or minus 10. Finding
// it afterwards shows that a refused call did not write to its output.
FHSTriangleMesh MakeSentinelMesh()
{
	FHSTriangleMesh Mesh;
	Mesh.Vertices = {FVector(7, 7, 7)};
	return Mesh;
}

void ExpectSentinelMesh(const FHSTriangleMesh& Mesh)
{
	// Must be an ASSERT: it leaves this helper before Vertices[0] is read from an empty array.
	ASSERT_EQ(Mesh.Vertices.Num(), 1);
	EXPECT_EQ(Mesh.Vertices[0], FVector(7, 7, 7));
	EXPECT_TRUE(Mesh.Triangles.IsEmpty());
}

// A trace straight down onto the top face of the cube at the component's origin.
void ExpectTopFaceHit(UPrimitiveComponent* Component)
{
	FHitResult Hit;
	const FVector Origin = Component->GetComponentLocation();
	// The offset (1, 2) keeps the ray off the centre and off both diagonals of the top face, so it
	// does not meet an edge between two triangles.
	ASSERT_TRUE(Component->LineTraceComponent(Hit, Origin + FVector(1, 2, 100), Origin + FVector(1, 2, -100), FCollisionQueryParams()));
	EXPECT_FALSE(Hit.bStartPenetrating);
	// For a component at height 25 the trace starts at 125 and meets the top face at 35, a
	// distance of 90.
	EXPECT_NEAR(Hit.ImpactPoint.Z, Origin.Z + CubeHalf, 1e-9);
	EXPECT_NEAR(Hit.Distance, 100 - CubeHalf, 1e-9);
	EXPECT_NEAR(Hit.ImpactNormal.Z, 1.0, 1e-12);
	EXPECT_EQ(Hit.GetComponent(), Component);
}

class HSTargetAdapterTest : public ::testing::Test
{
protected:
	// The world must be of a game type, because Static Meshes are accepted only inside one.
	void SetUp() override { World = UWorld::CreateWorld(EWorldType::Game, false); }
	void TearDown() override
	{
		for (UPrimitiveComponent* Component : Registered)
			Component->UnregisterComponent();
		// The cooking mode is static and outlives the test. Resetting it here also covers a test
		// that stops at a failed ASSERT or ends with another mode set.
		UBodySetup::SetCookingTestMode(EBodySetupCookingTestMode::Normal);
		World->DestroyWorld(false);
	}

	template <typename T>
	T* MakeRegistered()
	{
		T* Component = NewObject<T>(World);
		// A place away from the origin exposes a mix-up of local and world coordinates: collision
		// built in the wrong space would not be where the trace looks.
		Component->SetWorldLocation(FVector(300, -40, 25));
		Component->RegisterComponent();
		Registered.Add(Component);
		return Component;
	}

	// The lambda uses the corner numbers as vertex ids, which holds because the component's mesh
	// is still empty.
	UDynamicMeshComponent* MakeDynamicMeshCube()
	{
		UDynamicMeshComponent* Component = MakeRegistered<UDynamicMeshComponent>();
		Component->GetDynamicMesh()->EditMesh([](UE::Geometry::FDynamicMesh3& Mesh) {
			for (const FVector& Corner : CubeCorners(CubeHalf))
				Mesh.AppendVertex(Corner);
			// The engine's dynamic meshes wind the other way round.
			for (const FIntVector& Triangle : CubeTriangles)
				Mesh.AppendTriangle(Triangle.X, Triangle.Z, Triangle.Y);
		});
		return Component;
	}

	UProceduralMeshComponent* MakeProceduralCube()
	{
		UProceduralMeshComponent* Component = MakeRegistered<UProceduralMeshComponent>();
		TArray<int32> Indices;
		// Flattens the triangles to 36 indices and keeps their winding, unlike the dynamic mesh
		// above.
		for (const FIntVector& Triangle : CubeTriangles)
			Indices.Append({Triangle.X, Triangle.Y, Triangle.Z});
		Component->CreateMeshSection(0, CubeCorners(CubeHalf), Indices, true);
		return Component;
	}

	// The defaults, with the test's World as Outer, give a mesh the adapters accept. Tests pass
	// another Outer or other flags to break one condition at a time.
	UStaticMesh* MakeRuntimeStaticMesh(UObject* Outer, EObjectFlags Flags = RF_Transient)
	{
		FMeshDescription Description;
		for (const FVector& Corner : CubeCorners(CubeHalf))
			Description.CreateVertex(FVector3f(Corner));
		for (const FIntVector& Triangle : CubeTriangles)
			Description.CreateTriangle(Triangle.X, Triangle.Y, Triangle.Z);
		UStaticMesh* Mesh = NewObject<UStaticMesh>(Outer, NAME_None, Flags);
		FBuildMeshDescriptionsParams Params;
		// The mesh data must stay readable on the CPU for extraction to get at it.
		Params.bAllowCpuAccess = true;
		// An EXPECT, because a GoogleTest ASSERT cannot be used in a function that returns a
		// value.
		EXPECT_TRUE(Mesh->BuildFromMeshDescriptions({&Description}, Params));
		return Mesh;
	}

	UWorld* World = nullptr;
	// Filled by MakeRegistered and emptied of registrations in TearDown, before the world is
	// destroyed. A component registered by other means would be missed.
	TArray<UPrimitiveComponent*> Registered;
};
}

TEST_F(HSTargetAdapterTest, ExtractionRejectsBadTargetsAndSettingsWithTheirTexts)
{
	UProceduralMeshComponent* Procedural = MakeProceduralCube();
	UProceduralMeshComponent* OutOfRange = MakeRegistered<UProceduralMeshComponent>();
	// The first triangle is good, so the check has to reach the second one. Its index 8 is one
	// past the last of the 8 vertices.
	TArray<int32> BadIndices = {0, 1, 2, 0, 2, 8};
	OutOfRange->CreateMeshSection(0, CubeCorners(CubeHalf), BadIndices, true);
	UProceduralMeshComponent* Wrapping = MakeRegistered<UProceduralMeshComponent>();
	// The section is made with good indices first. The large values do not fit an int32, so they
	// are written into its unsigned buffer afterwards.
	Wrapping->CreateMeshSection(0, CubeCorners(CubeHalf), {0, 1, 2}, true);
	UProceduralMeshComponent* WrappingHigh = MakeRegistered<UProceduralMeshComponent>();
	WrappingHigh->CreateMeshSection(0, CubeCorners(CubeHalf), {0, 1, 2}, true);
	// 2^31 + 1 and 2^32 - 1: as int32 they would read as negative numbers, or wrap to 1 after a careless mask.
	Wrapping->GetProcMeshSection(0)->ProcIndexBuffer[2] = 0x80000001u;
	WrappingHigh->GetProcMeshSection(0)->ProcIndexBuffer[1] = 0xFFFFFFFFu;
	UDynamicMeshComponent* Garbage = MakeDynamicMeshCube();
	// The pointer stays non-null, so a null test alone would let this target through.
	Garbage->MarkAsGarbage();
	UDynamicMeshComponent* NoMeshObject = MakeDynamicMeshCube();
	// Here the component itself stays valid and only the mesh object inside it is gone, which has
	// an error text of its own.
	NoMeshObject->GetDynamicMesh()->MarkAsGarbage();
	// Three meshes that each miss one condition: the first is not transient, the second has no
	// world, and the third belongs to an editor world.
	UStaticMesh* Asset = MakeRuntimeStaticMesh(World, RF_NoFlags);
	UStaticMesh* Worldless = MakeRuntimeStaticMesh(nullptr);
	UWorld* EditorWorld = UWorld::CreateWorld(EWorldType::Editor, false);
	UStaticMesh* InEditor = MakeRuntimeStaticMesh(EditorWorld);

	FHSRuntimeSettings Good;
	FHSRuntimeSettings NaNBudget;
	// NaN compares false with any number, so a plain test for less than zero would accept it.
	NaNBudget.TimeBudgetSeconds = std::numeric_limits<double>::quiet_NaN();
	FHSRuntimeSettings NegativeBudget;
	NegativeBudget.TimeBudgetSeconds = -1;
	FHSRuntimeSettings InfiniteBudget;
	InfiniteBudget.TimeBudgetSeconds = std::numeric_limits<double>::infinity();
	FHSRuntimeSettings SectionMinusOne;
	// The procedural cube has section 0 only, so -1 and 1 are the nearest values outside the range
	// on either side.
	SectionMinusOne.MeshSection = -1;
	FHSRuntimeSettings SectionPastEnd;
	SectionPastEnd.MeshSection = 1;

	const char* const StaticText = "Runtime Static Mesh collision requires a transient, runtime-created mesh with a game-world outer. Use the editor bake API for assets.";
	struct FCase
	{
		const char* What;
		UObject* Target;
		const FHSRuntimeSettings* Settings;
		const char* Text;
	};
	const FCase Cases[] = {
		{"null target", nullptr, &Good, "A valid collision target is required."},
		{"garbage target", Garbage, &Good, "A valid collision target is required."},
		{"NaN budget", Procedural, &NaNBudget, "Time budget must be finite and nonnegative."},
		{"negative budget", Procedural, &NegativeBudget, "Time budget must be finite and nonnegative."},
		{"infinite budget", Procedural, &InfiniteBudget, "Time budget must be finite and nonnegative."},
		{"dynamic mesh without its mesh object", NoMeshObject, &Good, "Dynamic Mesh has no valid geometry."},
		{"static mesh asset", Asset, &Good, StaticText},
		{"static mesh without a world", Worldless, &Good, StaticText},
		{"static mesh in an editor world", InEditor, &Good, StaticText},
		{"section -1", Procedural, &SectionMinusOne, "Procedural Mesh section does not exist."},
		{"section past the end", Procedural, &SectionPastEnd, "Procedural Mesh section does not exist."},
		{"index out of range", OutOfRange, &Good, "Mesh contains invalid or repeated triangle vertex indices."},
		{"index above 2^31", Wrapping, &Good, "Mesh contains invalid or repeated triangle vertex indices."},
		{"index 2^32-1", WrappingHigh, &Good, "Mesh contains invalid or repeated triangle vertex indices."},
		{"unsupported object", NewObject<UBodySetup>(World), &Good, "Target must be a Dynamic Mesh Component, a Procedural Mesh Component, or a runtime Static Mesh."},
	};
	// Mesh and Error are new in each pass, so a text or mesh left by an earlier case cannot
	// satisfy a later one.
	for (const FCase& Case : Cases)
	{
		FHSTriangleMesh Mesh = MakeSentinelMesh();
		FString Error;
		EXPECT_FALSE(ExtractTargetMesh(Case.Target, *Case.Settings, Mesh, Error)) << Case.What;
		EXPECT_STREQ(*Error, Case.Text) << Case.What;
		ExpectSentinelMesh(Mesh);
	}
	// The fixture knows only its own World, so this second one has to be destroyed here.
	EditorWorld->DestroyWorld(false);
}

TEST_F(HSTargetAdapterTest, ExtractionReadsEveryKindOfTarget)
{
	FHSRuntimeSettings Settings;
	FString Error;
	FHSTriangleMesh FromDynamic;
	ASSERT_TRUE(ExtractTargetMesh(MakeDynamicMeshCube(), Settings, FromDynamic, Error)) << *Error;
	EXPECT_EQ(FromDynamic.Vertices.Num(), 8);
	EXPECT_EQ(FromDynamic.Triangles.Num(), 12);

	FHSTriangleMesh FromStatic;
	ASSERT_TRUE(ExtractTargetMesh(MakeRuntimeStaticMesh(World), Settings, FromStatic, Error)) << *Error;
	EXPECT_EQ(FromStatic.Triangles.Num(), 12);

	// Seven indices: two triangles, the seventh index ignored.
	UProceduralMeshComponent* Procedural = MakeRegistered<UProceduralMeshComponent>();
	Procedural->CreateMeshSection(0, CubeCorners(CubeHalf), {0, 2, 3, 0, 3, 1, 5}, false);
	FHSTriangleMesh FromProcedural;
	ASSERT_TRUE(ExtractTargetMesh(Procedural, Settings, FromProcedural, Error)) << *Error;
	// The eight corners come back in their order although the two triangles use only 0 to 3, so
	// extraction does not drop unused vertices. The indices keep their order as well.
	EXPECT_EQ(FromProcedural.Vertices, CubeCorners(CubeHalf));
	EXPECT_EQ(FromProcedural.Triangles, (TArray<FIntVector>{FIntVector(0, 2, 3), FIntVector(0, 3, 1)}));
	EXPECT_TRUE(FromProcedural.MaterialIds.IsEmpty());
}

TEST_F(HSTargetAdapterTest, ApplyRejectsBadTargetsAndResultsWithTheTargetUnchanged)
{
	UDynamicMeshComponent* Component = MakeDynamicMeshCube();
	// The box in this result and in the next is good, so only the cancel flag or the earlier error
	// can be the cause of the refusal.
	FHSCollisionResult Cancelled = MakeResult(MakeBoxCube());
	Cancelled.bCancelled = true;
	FHSCollisionResult Failed = MakeResult(MakeBoxCube());
	Failed.Error = TEXT("Earlier failure.");
	FHSShape BadBox = MakeBoxCube();
	// The box becomes 20 x 0 x 20; a zero side counts as invalid, not as a flat box.
	BadBox.Dimensions.Y = 0;
	FHSShape Decompose = MakeBoxCube();
	Decompose.Type = EHSHullType::AutoDecompose;
	struct FCase
	{
		const char* What;
		UObject* Target;
		FHSCollisionResult Result;
		const char* Text;
	};
	// In the "bad shape before the kind" case both the shape and the target are wrong. The
	// expected text is the shape's, which fixes the order of the two checks.
	const FCase Cases[] = {
		{"null target", nullptr, MakeResult(MakeBoxCube()), "Target or generated collision is no longer valid."},
		{"cancelled result", Component, Cancelled, "Target or generated collision is no longer valid."},
		{"failed result", Component, Failed, "Target or generated collision is no longer valid."},
		{"no shapes", Component, FHSCollisionResult(), "Target or generated collision is no longer valid."},
		{"bad shape", Component, MakeResult(BadBox), "Box dimensions must be finite and positive."},
		{"bad shape before the kind", NewObject<UBodySetup>(World), MakeResult(Decompose), "Only fitted collision shapes can be converted to native collision."},
		{"unsupported object", NewObject<UBodySetup>(World), MakeResult(MakeBoxCube()), "Unsupported collision target."},
	};
	for (const FCase& Case : Cases)
	{
		FString Error;
		EXPECT_FALSE(ApplyShapesToTarget(Case.Target, Case.Result, Error)) << Case.What;
		EXPECT_STREQ(*Error, Case.Text) << Case.What;
		// Component never receives collision in this test, so its element count stays 0 and it has
		// no body setup, whichever target the case used.
		EXPECT_EQ(Component->AggGeom.GetElementCount(), 0) << Case.What;
		EXPECT_EQ(Component->GetBodySetup(), nullptr) << Case.What;
	}
}

TEST_F(HSTargetAdapterTest, CubeOnADynamicMeshComponentBecomesACookedConvexHitFromAbove)
{
	UDynamicMeshComponent* Component = MakeDynamicMeshCube();
	// Both switches start in the state that applying has to deal with. The test traces right after
	// the call and runs no frame, so cooking must be finished on return, and the caller's
	// asynchronous setting must be back. Complex-as-simple has to be off for the new shapes to be
	// used.
	Component->bUseAsyncCooking = true;
	Component->SetComplexAsSimpleCollisionEnabled(true, true);
	FHSCollisionResult Result = MakeResult(MakeConvexCube());
	// Values other than those of an untouched shape, so that the checks on the cooked element show
	// they were carried over.
	Result.Shapes[0].CollisionEnabled = ECollisionEnabled::QueryOnly;
	Result.Shapes[0].bContributeToMass = false;
	FString Error;
	ASSERT_TRUE(ApplyShapesToTarget(Component, Result, Error)) << *Error;
	EXPECT_TRUE(Component->bUseAsyncCooking) << "restored";
	EXPECT_FALSE(Component->GetComplexAsSimpleCollisionEnabled());
	ASSERT_EQ(Component->AggGeom.ConvexElems.Num(), 1);
	UBodySetup* BodySetup = Component->GetBodySetup();
	ASSERT_NE(BodySetup, nullptr);
	// The component's own shapes and the body setup's copy are checked separately: the first is
	// what was stored, the second is what was cooked.
	ASSERT_EQ(BodySetup->AggGeom.ConvexElems.Num(), 1);
	const FKConvexElem& Cooked = BodySetup->AggGeom.ConvexElems[0];
	ASSERT_TRUE(Cooked.GetChaosConvexMesh().IsValid());
	// The hull of the 8 corners has 6 flat sides; a count of 12 would mean that coplanar triangles
	// were not merged.
	EXPECT_EQ(Cooked.GetChaosConvexMesh()->NumFaces(), 6);
	EXPECT_EQ(Cooked.GetCollisionEnabled(), ECollisionEnabled::QueryOnly);
	EXPECT_FALSE(Cooked.GetContributeToMass());
	EXPECT_EQ(Cooked.GetName(), FName(TEXT("Hull_001")));
	ExpectTopFaceHit(Component);

	// A box stays a box element on this kind of target.
	ASSERT_TRUE(ApplyShapesToTarget(Component, MakeResult(MakeBoxCube()), Error)) << *Error;
	// The second call replaces the collision. The convex from the first call must be gone, and the
	// body setup holds one element, not two.
	EXPECT_EQ(Component->AggGeom.BoxElems.Num(), 1);
	EXPECT_EQ(Component->AggGeom.ConvexElems.Num(), 0);
	EXPECT_EQ(Component->GetBodySetup()->AggGeom.GetElementCount(), 1);
	ExpectTopFaceHit(Component);
}

TEST_F(HSTargetAdapterTest, CubeOnAProceduralMeshComponentBecomesOneConvexHitFromAbove)
{
	UProceduralMeshComponent* Component = MakeProceduralCube();
	Component->bUseAsyncCooking = true;
	// A box goes in, but this kind of target stores convex elements only, so the checks below
	// expect one convex with the box's 8 corners.
	FHSCollisionResult Result = MakeResult(MakeBoxCube());
	Result.Shapes[0].CollisionEnabled = ECollisionEnabled::QueryOnly;
	FString Error;
	ASSERT_TRUE(ApplyShapesToTarget(Component, Result, Error)) << *Error;
	EXPECT_TRUE(Component->bUseAsyncCooking) << "restored";
	EXPECT_FALSE(Component->bUseComplexAsSimpleCollision);
	UBodySetup* BodySetup = Component->GetBodySetup();
	ASSERT_NE(BodySetup, nullptr);
	EXPECT_EQ(BodySetup->CollisionTraceFlag, CTF_UseSimpleAndComplex);
	ASSERT_EQ(BodySetup->AggGeom.GetElementCount(), 1);
	ASSERT_EQ(BodySetup->AggGeom.ConvexElems.Num(), 1);
	EXPECT_EQ(BodySetup->AggGeom.ConvexElems[0].VertexData.Num(), 8);
	EXPECT_TRUE(BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	EXPECT_EQ(BodySetup->AggGeom.ConvexElems[0].GetCollisionEnabled(), ECollisionEnabled::QueryOnly);
	// The component's own list is read by its reflected name. It is checked beside the body setup
	// because the name has to be present in the component's storage too.
	const TArray<FKConvexElem>* Own = FindFProperty<FArrayProperty>(Component, FName(TEXT("CollisionConvexElems")))
										  ->ContainerPtrToValuePtr<TArray<FKConvexElem>>(Component);
	ASSERT_EQ(Own->Num(), 1);
	EXPECT_EQ((*Own)[0].GetName(), FName(TEXT("Hull_001")));
	ExpectTopFaceHit(Component);
}

// With another project default, the procedural body setup's effective flag changes when it is set, and the
// body setup is cooked again: its convex must still have its cooked mesh afterwards.
TEST_F(HSTargetAdapterTest, ProceduralTraceFlagChangeCooksAgain)
{
	// The default is static and shared by later tests. It is set before the component is made, so
	// the body setup meets it from the start.
	UBodySetup::SetProjectDefaultCollisionTraceFlag(CTF_UseSimpleAsComplex);
	UProceduralMeshComponent* Component = MakeProceduralCube();
	FString Error;
	// The outcome is kept in a variable and asserted only after the default is put back. An ASSERT
	// around the call itself would leave the changed default behind on failure.
	const bool bApplied = ApplyShapesToTarget(Component, MakeResult(MakeConvexCube()), Error);
	UBodySetup::SetProjectDefaultCollisionTraceFlag(CTF_UseSimpleAndComplex);
	ASSERT_TRUE(bApplied) << *Error;
	UBodySetup* BodySetup = Component->GetBodySetup();
	EXPECT_EQ(BodySetup->CollisionTraceFlag, CTF_UseSimpleAndComplex);
	EXPECT_TRUE(BodySetup->bCreatedPhysicsMeshes);
	EXPECT_TRUE(BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	EXPECT_EQ(BodySetup->AggGeom.ConvexElems[0].GetName(), FName(TEXT("Hull_001"))) << "settings survive the second cook";
	ExpectTopFaceHit(Component);
}

TEST_F(HSTargetAdapterTest, CubeOnARuntimeStaticMeshIsCookedAndItsComponentsHitFromAbove)
{
	UStaticMesh* Mesh = MakeRuntimeStaticMesh(World);
	UStaticMeshComponent* First = MakeRegistered<UStaticMeshComponent>();
	First->SetStaticMesh(Mesh);
	UStaticMeshComponent* Second = MakeRegistered<UStaticMeshComponent>();
	// Moved away from First, so that the two traces cannot meet each other's collision.
	Second->SetWorldLocation(FVector(-500, 0, 0));
	Second->SetStaticMesh(Mesh);
	FHitResult Hit;
	// The control: the same column that is hit later is empty before collision is applied, so the
	// hit must come from the call below.
	EXPECT_FALSE(First->LineTraceComponent(Hit, FVector(300, -40, 200), FVector(300, -40, -200), FCollisionQueryParams()));

	FString Error;
	ASSERT_TRUE(ApplyShapesToTarget(Mesh, MakeResult(MakeConvexCube()), Error)) << *Error;
	ASSERT_NE(Mesh->GetBodySetup(), nullptr);
	EXPECT_EQ(Mesh->GetBodySetup()->CollisionTraceFlag, CTF_UseSimpleAndComplex);
	EXPECT_TRUE(Mesh->GetBodySetup()->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	// Only the mesh was passed to the call. Both components that use it must have picked up the
	// new collision without being registered again by the test.
	ExpectTopFaceHit(First);
	ExpectTopFaceHit(Second);
}

TEST_F(HSTargetAdapterTest, StaticMeshWhoseWorldBecameAnEditorWorldIsRefused)
{
	UStaticMesh* Mesh = MakeRuntimeStaticMesh(World);
	// The mesh was acceptable when it was made. The change stands for one that happens between
	// extraction and applying, so applying must look at the world again.
	World->WorldType = EWorldType::Editor;
	FString Error;
	EXPECT_FALSE(ApplyShapesToTarget(Mesh, MakeResult(MakeConvexCube()), Error));
	EXPECT_STREQ(*Error, "Static Mesh no longer belongs to a runtime game world.");
	EXPECT_EQ(Mesh->GetBodySetup(), nullptr);
	// With the world back to a game world, the missing transient flag is the only reason left for
	// the second refusal.
	World->WorldType = EWorldType::Game;

	Mesh->ClearFlags(RF_Transient);
	EXPECT_FALSE(ApplyShapesToTarget(Mesh, MakeResult(MakeConvexCube()), Error));
	EXPECT_STREQ(*Error, "Static Mesh no longer belongs to a runtime game world.");
}

// Cooking hooks: the failure is reported, and the Dynamic Mesh Component keeps the shapes it was already
// given (the documented partial update).
TEST_F(HSTargetAdapterTest, CookingFailureAndUnavailableCookingGiveTheirTexts)
{
	struct FCase
	{
		EBodySetupCookingTestMode Mode;
		const char* Text;
	};
	const FCase Cases[] = {
		{EBodySetupCookingTestMode::Fail, "The platform failed to cook the generated collision."},
		{EBodySetupCookingTestMode::Unavailable, "The platform did not create a Chaos convex mesh. Runtime cooking may be unavailable."},
	};
	for (const FCase& Case : Cases)
	{
		UBodySetup::SetCookingTestMode(Case.Mode);
		UDynamicMeshComponent* Dynamic = MakeDynamicMeshCube();
		// The result's own Error as the output, as the asynchronous action passes it.
		FHSCollisionResult Result = MakeResult(MakeConvexCube());
		// The output string lies inside the const input. A non-empty Error marks an input as
		// failed, so the input has to be judged before anything is written to the output.
		EXPECT_FALSE(ApplyShapesToTarget(Dynamic, Result, Result.Error));
		EXPECT_STREQ(*Result.Error, Case.Text);
		EXPECT_EQ(Dynamic->AggGeom.ConvexElems.Num(), 1) << "partly changed";

		FString Error;
		// The other two kinds of target must report the same text for the same cooking mode.
		EXPECT_FALSE(ApplyShapesToTarget(MakeProceduralCube(), MakeResult(MakeConvexCube()), Error));
		EXPECT_STREQ(*Error, Case.Text);
		EXPECT_FALSE(ApplyShapesToTarget(MakeRuntimeStaticMesh(World), MakeResult(MakeConvexCube()), Error));
		EXPECT_STREQ(*Error, Case.Text);
	}
	UBodySetup::SetCookingTestMode(EBodySetupCookingTestMode::Normal);
	// Boxes need no cooked convex: with cooking unavailable they still pass.
	UBodySetup::SetCookingTestMode(EBodySetupCookingTestMode::Unavailable);
	// The mode is left as it is at the end; TearDown sets it back to normal.
	FString Error;
	EXPECT_TRUE(ApplyShapesToTarget(MakeDynamicMeshCube(), MakeResult(MakeBoxCube()), Error)) << *Error;
}

TEST_F(HSTargetAdapterTest, ValidationOfCookedCollision)
{
	FString Error;
	EXPECT_FALSE(ValidateCookedCollision(nullptr, Error));
	EXPECT_STREQ(*Error, "The platform failed to cook the generated collision.");
	UBodySetup* BodySetup = NewObject<UBodySetup>(World);
	// With no convex element there is no cooked mesh to look for, so a body setup of boxes alone
	// passes.
	BodySetup->AggGeom.BoxElems.Add(FKBoxElem(1, 1, 1));
	BodySetup->CreatePhysicsMeshes();
	EXPECT_TRUE(ValidateCookedCollision(BodySetup, Error));
	// A flat convex cannot be cooked: the failed flag is set.
	BodySetup->AggGeom.ConvexElems.AddDefaulted();
	// Four points in the plane Z = 0 enclose no volume.
	BodySetup->AggGeom.ConvexElems[0].VertexData = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)};
	// The meshes were already created above. Without the invalidation the next call would keep
	// them and not look at the new convex.
	BodySetup->InvalidatePhysicsData();
	BodySetup->CreatePhysicsMeshes();
	EXPECT_TRUE(BodySetup->bFailedToCreatePhysicsMeshes);
	EXPECT_FALSE(ValidateCookedCollision(BodySetup, Error));
	EXPECT_STREQ(*Error, "The platform failed to cook the generated collision.");
}

namespace
{
// A procedural component whose member of the expected name holds boxes, not convex elements.
class UMislaidProceduralMesh : public UProceduralMeshComponent
{
public:
	// Hides the base class's member of the same name. Writing convex elements into this array
	// through its reflected address would corrupt it, so the adapter has to compare the element
	// type and not just find the name.
	TArray<FKBoxElem> CollisionConvexElems;
	static bool Register()
	{
		RegisterReflectedMember(FName(TEXT("CollisionConvexElems")), &UMislaidProceduralMesh::CollisionConvexElems);
		return true;
	}
};
// Runs the registration during static initialisation, before a test can look the member up.
const bool bMislaidRegistered = UMislaidProceduralMesh::Register();
}

TEST_F(HSTargetAdapterTest, ProceduralStorageOfAnotherElementTypeIsNeverWritten)
{
	UMislaidProceduralMesh* Component = MakeRegistered<UMislaidProceduralMesh>();
	// One box of side 3 acts as the witness: its count and size must be the same after the
	// refusal.
	Component->CollisionConvexElems.Add(FKBoxElem(3, 3, 3));
	FString Error;
	EXPECT_FALSE(ApplyShapesToTarget(Component, MakeResult(MakeConvexCube()), Error));
	EXPECT_STREQ(*Error, "Procedural Mesh does not expose its expected reflected collision storage.");
	ASSERT_EQ(Component->CollisionConvexElems.Num(), 1);
	EXPECT_EQ(Component->CollisionConvexElems[0].X, 3.0f);
	EXPECT_EQ(Component->GetBodySetup(), nullptr);
	// The flag still has its initial value, so the storage is checked before other properties of
	// the component are changed.
	EXPECT_TRUE(Component->bUseComplexAsSimpleCollision) << "untouched";
}

TEST(HSShapePointsTest, BoxCornersInOrder)
{
	FHSShape Box;
	Box.Type = EHSHullType::Box;
	Box.Dimensions = FVector(2, 4, 6);
	Box.Transform.SetTranslation(FVector(10, 0, 0));
	const TArray<FVector> Points = ShapeToConvexPoints(Box);
	// X changes slowest and Z fastest, unlike CubeCorners, where X is the lowest bit. Half of (2,
	// 4, 6) is (1, 2, 3), and the translation of 10 puts X at 9 and 11. The values are exact in
	// floating point, so the arrays can be compared without a tolerance.
	const TArray<FVector> Expected = {FVector(9, -2, -3), FVector(9, -2, 3), FVector(9, 2, -3), FVector(9, 2, 3),
									  FVector(11, -2, -3), FVector(11, -2, 3), FVector(11, 2, -3), FVector(11, 2, 3)};
	EXPECT_EQ(Points, Expected);
}

TEST(HSShapePointsTest, SphereAndCapsuleRings)
{
	FHSShape Sphere;
	Sphere.Type = EHSHullType::Sphere;
	Sphere.Radius = 10;
	const TArray<FVector> SpherePoints = ShapeToConvexPoints(Sphere);
	ASSERT_EQ(SpherePoints.Num(), 312);
	// The points lie slightly outside the sphere, at 10.173 for a radius of 10. The capsule below
	// grows by the same ratio, from 5 to 5.087.
	for (const FVector& Point : SpherePoints)
		EXPECT_NEAR(Point.Size(), 10.173323801209992, 1e-12);

	FHSShape Capsule;
	Capsule.Type = EHSHullType::Capsule;
	Capsule.Radius = 5;
	Capsule.Length = 20;
	const TArray<FVector> CapsulePoints = ShapeToConvexPoints(Capsule);
	ASSERT_EQ(CapsulePoints.Num(), 336);
	// Zero is a usable start for both, because the capsule is centred on the origin and reaches to
	// either side of it.
	double Lowest = 0, Highest = 0;
	int32 AtUpperRim = 0, AtLowerRim = 0;
	for (const FVector& Point : CapsulePoints)
	{
		Lowest = FMath::Min(Lowest, Point.Z);
		Highest = FMath::Max(Highest, Point.Z);
		// Every point lies on the capsule grown by the ring factor.
		const FVector Axis(0, 0, FMath::Clamp(Point.Z, -10.0, 10.0));
		// Clamping Z to half the length gives the nearest point of the capsule's core segment. The
		// topmost point at 15.087 clamps to 10, which leaves a distance of 5.087. Length therefore
		// covers the cylinder without the caps.
		EXPECT_NEAR((Point - Axis).Size(), 5.086661900604996, 1e-12);
		// A comparison adds 0 or 1. The width test counts only points at the full ring radius, not
		// others that happen to lie at that height.
		AtUpperRim += FMath::Abs(Point.Z - 10) < 1e-12 && Point.Size2D() > 5;
		AtLowerRim += FMath::Abs(Point.Z + 10) < 1e-12 && Point.Size2D() > 5;
	}
	EXPECT_NEAR(Lowest, -15.086661900604996, 1e-12);
	EXPECT_NEAR(Highest, 15.086661900604996, 1e-12);
	EXPECT_EQ(AtUpperRim, 24);
	EXPECT_EQ(AtLowerRim, 24) << "the added ring closes the cylinder's lower end";

	// Without a cylinder the extra ring of 24 is left out: 336 - 24 = 312, the same count as for
	// the sphere.
	Capsule.Length = 0;
	EXPECT_EQ(ShapeToConvexPoints(Capsule).Num(), 312);
	FHSShape Decompose;
	Decompose.Type = EHSHullType::AutoDecompose;
	// This type describes a way to make shapes and has no points of its own; the answer is an
	// empty array.
	EXPECT_TRUE(ShapeToConvexPoints(Decompose).IsEmpty());
}

TEST(HSShapePointsTest, ConvexSettingsCopyNeedsEqualCounts)
{
	TArray<FHSShape> Shapes;
	Shapes.AddDefaulted(2);
	Shapes[1].Name = FName(TEXT("Second"));
	Shapes[1].CollisionEnabled = ECollisionEnabled::NoCollision;
	Shapes[1].bContributeToMass = false;
	TArray<FKConvexElem> One;
	One.AddDefaulted();
	// Two shapes against one element: the call refuses and leaves the element's name unset.
	EXPECT_FALSE(CopyConvexElementSettings(Shapes, One));
	EXPECT_EQ(One[0].GetName(), NAME_None);
	TArray<FKConvexElem> Two;
	Two.AddDefaulted(2);
	EXPECT_TRUE(CopyConvexElementSettings(Shapes, Two));
	// Settings are matched by position, so the second shape's values must arrive on the second
	// element.
	EXPECT_EQ(Two[1].GetName(), FName(TEXT("Second")));
	EXPECT_EQ(Two[1].GetCollisionEnabled(), ECollisionEnabled::NoCollision);
	EXPECT_FALSE(Two[1].GetContributeToMass());
}
