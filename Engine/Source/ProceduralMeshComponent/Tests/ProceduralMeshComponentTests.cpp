/*
 * Checks the procedural mesh component through its public calls and through reflection. Sections
 * must come back as they were given, convex point clouds must end up as cooked elements in the
 * body setup that a line trace can hit, and the private convex list must be found by name with its
 * element type. The reflection test also relies on a subclass, registered during static
 * initialization, whose member reuses the inherited name.
 */
#include <gtest/gtest.h>

#include "CoreUObject.h"
#include "PhysicsEngine/BodySetup.h"
#include "ProceduralMeshComponent.h"
#include "UObject/UnrealType.h"

namespace
{
TArray<FVector> CubeCorners(double Half)
{
	TArray<FVector> Points;
	// Bits 0, 1 and 2 of Corner pick the signs of X, Y and Z, so Corner 5 (binary 101) gives
	// (Half, -Half, Half).
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Points.Add(FVector((Corner & 1) ? Half : -Half, (Corner & 2) ? Half : -Half, (Corner & 4) ? Half : -Half));
	return Points;
}

// A subclass whose own member of the same name hides the inherited one.
class UShadowingProceduralMesh : public UProceduralMeshComponent
{
public:
	TArray<int32> CollisionConvexElems;
	static bool Register()
	{
		RegisterReflectedMember(FName(TEXT("CollisionConvexElems")), &UShadowingProceduralMesh::CollisionConvexElems);
		return true;
	}
};
// Exists for its side effect: the member is registered before a test looks it up by name.
const bool bShadowingRegistered = UShadowingProceduralMesh::Register();
}

TEST(ProceduralMeshComponentTest, SectionsAreKeptAsGiven)
{
	UProceduralMeshComponent* Component = NewObject<UProceduralMeshComponent>();
	EXPECT_EQ(Component->GetNumSections(), 0);
	EXPECT_EQ(Component->GetProcMeshSection(0), nullptr);
	// Filling section 1 of an empty component also creates an empty section 0. Four indices are no
	// whole number of triangles, and all four must still be kept.
	Component->CreateMeshSection(1, {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)}, {0, 1, 2, 2}, true);
	ASSERT_EQ(Component->GetNumSections(), 2);
	const FProcMeshSection* Section = Component->GetProcMeshSection(1);
	ASSERT_NE(Section, nullptr);
	EXPECT_EQ(Section->ProcVertexBuffer.Num(), 3);
	EXPECT_EQ(Section->ProcIndexBuffer, (TArray<uint32>{0, 1, 2, 2}));
	EXPECT_TRUE(Component->GetProcMeshSection(0)->ProcVertexBuffer.IsEmpty());
	EXPECT_EQ(Component->GetProcMeshSection(-1), nullptr);
}

TEST(ProceduralMeshComponentTest, ConvexCollisionIsCookedIntoTheBodySetup)
{
	UProceduralMeshComponent* Component = NewObject<UProceduralMeshComponent>();
	Component->RegisterComponent();
	Component->SetCollisionConvexMeshes({CubeCorners(5)});
	UBodySetup* BodySetup = Component->GetBodySetup();
	ASSERT_NE(BodySetup, nullptr);
	ASSERT_EQ(BodySetup->AggGeom.ConvexElems.Num(), 1);
	EXPECT_TRUE(BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	EXPECT_EQ(BodySetup->CollisionTraceFlag, CTF_UseComplexAsSimple);

	FHitResult Hit;
	// No section was created, so the hit has to come from the convex element: the ray starts at Z
	// 50 and meets the cube's top face at Z 5.
	EXPECT_TRUE(Component->LineTraceComponent(Hit, FVector(0, 0, 50), FVector(0, 0, -50), FCollisionQueryParams()));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 5.0, 1e-12);
	Component->UnregisterComponent();
}

TEST(ProceduralMeshComponentTest, ReflectedConvexStorageIsFoundWithItsElementType)
{
	UProceduralMeshComponent* Component = NewObject<UProceduralMeshComponent>();
	Component->SetCollisionConvexMeshes({CubeCorners(1), CubeCorners(2)});
	FArrayProperty* Property = FindFProperty<FArrayProperty>(Component, FName(TEXT("CollisionConvexElems")));
	ASSERT_NE(Property, nullptr);
	EXPECT_TRUE(Property->GetInnerType() == typeid(FKConvexElem));
	TArray<FKConvexElem>* Elems = Property->ContainerPtrToValuePtr<TArray<FKConvexElem>>(Component);
	ASSERT_NE(Elems, nullptr);
	EXPECT_EQ(Elems->Num(), 2);
	EXPECT_EQ(Property->ContainerPtrToValuePtr<TArray<int32>>(Component), nullptr) << "typed access checks the type";
	EXPECT_EQ(FindFProperty<FArrayProperty>(Component, FName(TEXT("NoSuchMember"))), nullptr);
	EXPECT_EQ(FindFProperty<FArrayProperty>(Component, FName(TEXT("bUseAsyncCooking"))), nullptr) << "not an array";
	EXPECT_NE(FindFProperty<FProperty>(Component, FName(TEXT("bUseAsyncCooking"))), nullptr);
	EXPECT_EQ(FindFProperty<FProperty>(NewObject<UBodySetup>(), FName(TEXT("CollisionConvexElems"))), nullptr);

	UShadowingProceduralMesh* Shadowing = NewObject<UShadowingProceduralMesh>();
	// The name exists in both classes; the lookup must yield the subclass's int32 array, not the
	// inherited FKConvexElem one.
	FArrayProperty* Own = FindFProperty<FArrayProperty>(Shadowing, FName(TEXT("CollisionConvexElems")));
	ASSERT_NE(Own, nullptr);
	EXPECT_TRUE(Own->GetInnerType() == typeid(int32));
}
