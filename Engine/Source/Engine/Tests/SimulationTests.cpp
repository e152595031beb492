#include <gtest/gtest.h>

#include "Components/LineBatchComponent.h"
#include "Components/StaticMeshComponent.h"
#include "CoreUObject.h"
#include "Engine/CookedContentTestHooks.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "PhysicsEngine/BodySetup.h"

#include <cmath>
#include <limits>

namespace
{
const TCHAR* const SpherePath = TEXT("/Engine/BasicShapes/Sphere.Sphere");
const TCHAR* const MaterialPath = TEXT("/Engine/BasicShapes/BasicShapeMaterial.BasicShapeMaterial");

// A game world with a 400 cm floor slab whose top is at z = 0.
class SimulationTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		World = UWorld::CreateWorld(EWorldType::Game, false, FName(TEXT("SimulationWorld")));
		UStaticMesh* FloorMesh = NewObject<UStaticMesh>(World);
		FloorMesh->CreateBodySetup();
		FKBoxElem Box(400, 400, 40);
		Box.Center = FVector(0, 0, -20);
		FloorMesh->GetBodySetup()->AggGeom.BoxElems.Add(Box);
		Floor = World->SpawnActor<AStaticMeshActor>();
		Floor->GetStaticMeshComponent()->SetStaticMesh(FloorMesh);
		World->BeginPlay();
	}
	void TearDown() override
	{
		World->DestroyWorld(false);
		CollectGarbage();
	}

	// A demo ball: the basic sphere at 0.32 scale (radius 16), simulated.
	AStaticMeshActor* DropBall(const FVector& Location)
	{
		AStaticMeshActor* Ball = World->SpawnActor<AStaticMeshActor>();
		Ball->SetActorLocation(Location);
		Ball->SetMobility(EComponentMobility::Movable);
		UStaticMeshComponent* Mesh = Ball->GetStaticMeshComponent();
		Mesh->SetStaticMesh(LoadObject<UStaticMesh>(nullptr, SpherePath));
		Mesh->SetWorldScale3D(FVector(0.32));
		EXPECT_TRUE(Mesh->SetCollisionProfileName(FName(TEXT("PhysicsActor"))));
		Mesh->SetUseCCD(true);
		Mesh->SetAngularDamping(1.5f);
		Mesh->SetSimulatePhysics(true);
		return Ball;
	}
	void RunFrames(int32 Frames)
	{
		for (int32 Frame = 0; Frame < Frames; ++Frame)
		{
			World->Tick(1.0f / 60.0f);
			World->StepPhysics(1.0f / 60.0f);
		}
	}

	UWorld* World = nullptr;
	AStaticMeshActor* Floor = nullptr;
};
}

// The engine's basic sphere and shape material load by path: a 50 cm sphere with one sphere element, and a
// material whose one vector parameter is "Color". A hidden asset loads as missing.
TEST(EngineContentTest, BasicSphereAndMaterialLoadByPath)
{
	UStaticMesh* Sphere = LoadObject<UStaticMesh>(nullptr, SpherePath);
	ASSERT_NE(Sphere, nullptr) << *UE::AssetLoading::GetLastLoadError();
	ASSERT_NE(Sphere->GetBodySetup(), nullptr);
	ASSERT_EQ(Sphere->GetBodySetup()->AggGeom.SphereElems.Num(), 1);
	EXPECT_EQ(Sphere->GetBodySetup()->AggGeom.SphereElems[0].Radius, 50.0f);
	EXPECT_EQ(Sphere->GetBodySetup()->AggGeom.GetElementCount(), 1);
	const FPositionVertexBuffer& Positions = Sphere->GetRenderData()->LODResources[0].VertexBuffers.PositionVertexBuffer;
	for (uint32 Index = 0; Index < Positions.GetNumVertices(); ++Index)
		EXPECT_NEAR(FVector(Positions.VertexPosition(Index)).Size(), 50.0, 1e-4);

	UMaterialInterface* Material = LoadObject<UMaterial>(nullptr, MaterialPath);
	ASSERT_NE(Material, nullptr) << *UE::AssetLoading::GetLastLoadError();
	FLinearColor Color;
	EXPECT_TRUE(Material->GetVectorParameterValue(FName(TEXT("Color")), Color));
	EXPECT_FALSE(Material->GetVectorParameterValue(FName(TEXT("Roughness")), Color));

	UE::AssetLoading::SetAssetHiddenForTesting(SpherePath, true);
	EXPECT_EQ(LoadObject<UStaticMesh>(nullptr, SpherePath), nullptr);
	UE::AssetLoading::SetAssetHiddenForTesting(SpherePath, false);
}

// A dynamic instance overrides its parent's parameter and falls back to the parent for the rest; a component
// holds it in its slot.
TEST(EngineContentTest, MaterialInstanceOverridesItsParent)
{
	UMaterial* Parent = NewObject<UMaterial>();
	Parent->SetVectorParameterDefault(FName(TEXT("Color")), FLinearColor(1, 1, 1, 1));
	Parent->SetVectorParameterDefault(FName(TEXT("Tint")), FLinearColor(0.5f, 0.5f, 0.5f, 1));
	EXPECT_EQ(UMaterialInstanceDynamic::Create(nullptr, nullptr), nullptr);
	UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(Parent, nullptr);
	ASSERT_NE(Instance, nullptr);
	Instance->SetVectorParameterValue(FName(TEXT("Color")), FLinearColor(0.21f, 0.75f, 0.55f, 1));
	FLinearColor Value;
	ASSERT_TRUE(Instance->GetVectorParameterValue(FName(TEXT("Color")), Value));
	EXPECT_EQ(Value, FLinearColor(0.21f, 0.75f, 0.55f, 1));
	ASSERT_TRUE(Instance->GetVectorParameterValue(FName(TEXT("Tint")), Value));
	EXPECT_EQ(Value, FLinearColor(0.5f, 0.5f, 0.5f, 1));
	ASSERT_TRUE(Parent->GetVectorParameterValue(FName(TEXT("Color")), Value));
	EXPECT_EQ(Value, FLinearColor(1, 1, 1, 1)) << "the parent is untouched";

	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>();
	EXPECT_EQ(Component->GetMaterial(0), nullptr);
	Component->SetMaterial(0, Instance);
	EXPECT_EQ(Component->GetMaterial(0), Instance);
	EXPECT_EQ(Component->GetMaterial(-1), nullptr);
	EXPECT_EQ(Component->GetMaterial(7), nullptr);
}

// Lines are recorded in order until flushed; a line with a non-finite end is not.
TEST(EngineContentTest, LineBatchRecordsLines)
{
	ULineBatchComponent* Lines = NewObject<ULineBatchComponent>();
	Lines->DrawLine(FVector(0, 0, 0), FVector(1, 0, 0), FLinearColor(1, 0, 0, 1), 0, 0.9f);
	Lines->DrawLine(FVector(0, 0, 0), FVector(std::numeric_limits<double>::quiet_NaN(), 0, 0), FLinearColor::White, 0);
	Lines->DrawLine(FVector(0, 1, 0), FVector(0, 2, 0), FLinearColor(0, 1, 0, 1), 0, 0.5f);
	ASSERT_EQ(Lines->GetLines().Num(), 2);
	EXPECT_EQ(Lines->GetLines()[0].Thickness, 0.9f);
	EXPECT_EQ(Lines->GetLines()[1].End, FVector(0, 2, 0));
	Lines->Flush();
	EXPECT_EQ(Lines->GetLines().Num(), 0);
}

// A ball made as the demonstration makes it (basic sphere at 0.32, "PhysicsActor", simulated) falls onto the
// floor and rests with its centre 16 cm above it; its actor follows the body.
TEST_F(SimulationTest, BallRestsOnTheFloorAndLetsGoOnNoCollision)
{
	AStaticMeshActor* Ball = DropBall(FVector(0, 0, 210));
	UStaticMeshComponent* Mesh = Ball->GetStaticMeshComponent();
	ASSERT_TRUE(Mesh->IsSimulatingPhysics());
	EXPECT_EQ(Mesh->GetCollisionObjectType(), ECC_PhysicsBody);
	EXPECT_TRUE(Mesh->GetUseCCD());
	RunFrames(240);
	EXPECT_NEAR(Ball->GetActorLocation().Z, 16.0, 0.2);
	EXPECT_LT(Mesh->GetPhysicsLinearVelocity().Size(), 1.0);

	// The floor's collision goes at once: the ball falls in the very next frames.
	Floor->GetStaticMeshComponent()->SetCollisionEnabled(ECollisionEnabled::NoCollision);
	RunFrames(10);
	EXPECT_LT(Ball->GetActorLocation().Z, 10.0);
	EXPECT_LT(Mesh->GetPhysicsLinearVelocity().Z, -100.0);
}

// Velocity can be set and read back; destroying the actor takes its body out of the scene at once; a ball
// whose mesh has no sphere element, or that is scaled to nothing, gets no body.
TEST_F(SimulationTest, BodiesFollowTheirComponents)
{
	AStaticMeshActor* Ball = DropBall(FVector(0, 0, 100));
	Ball->GetStaticMeshComponent()->SetPhysicsLinearVelocity(FVector(0, 0, 300));
	EXPECT_EQ(Ball->GetStaticMeshComponent()->GetPhysicsLinearVelocity(), FVector(0, 0, 300));
	EXPECT_EQ(World->GetPhysicsScene()->GetNumRigidBodies(), 1);
	Ball->Destroy();
	EXPECT_EQ(World->GetPhysicsScene()->GetNumRigidBodies(), 0);

	AStaticMeshActor* Flat = DropBall(FVector(0, 0, 100));
	Flat->GetStaticMeshComponent()->SetWorldScale3D(FVector(1, 1, 0));
	EXPECT_FALSE(Flat->GetStaticMeshComponent()->IsSimulatingPhysics());
	AStaticMeshActor* Boxy = World->SpawnActor<AStaticMeshActor>();
	Boxy->GetStaticMeshComponent()->SetStaticMesh(Floor->GetStaticMeshComponent()->GetStaticMesh());
	Boxy->GetStaticMeshComponent()->SetSimulatePhysics(true);
	EXPECT_FALSE(Boxy->GetStaticMeshComponent()->IsSimulatingPhysics());
	EXPECT_EQ(World->GetPhysicsScene()->GetNumRigidBodies(), 0);
}
