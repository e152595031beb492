// The collision objects a component or mesh holds by raw pointer are reported to the collector, so they live
// exactly as long as their holder shows them.
#include <gtest/gtest.h>

#include "Components/DynamicMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "CoreUObject.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "PhysicsEngine/BodySetup.h"

// The weak pointers watch without holding, so each collection shows what the component alone keeps
// alive: first the mesh and its body setup both survive, then both go.
TEST(CollisionReferenceTest, AStaticMeshComponentKeepsItsMeshAliveUntilItShowsAnother)
{
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, false);
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(World);
	// In the transient package: nothing but the component holds it.
	UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, NAME_None, RF_Transient);
	Mesh->CreateBodySetup();
	TWeakObjectPtr<UStaticMesh> WeakMesh(Mesh);
	TWeakObjectPtr<UBodySetup> WeakBodySetup(Mesh->GetBodySetup());
	// From here the component is the mesh's only holder, and the body setup is reached through the
	// mesh.
	Component->SetStaticMesh(Mesh);

	CollectGarbage();
	// The test stops here if the mesh was collected, since the lines below still work through it.
	ASSERT_TRUE(WeakMesh.IsValid());
	EXPECT_TRUE(WeakBodySetup.IsValid());
	EXPECT_EQ(Component->GetBodySetup(), WeakBodySetup.Get());

	Component->SetStaticMesh(nullptr);
	CollectGarbage();
	EXPECT_FALSE(WeakMesh.IsValid());
	EXPECT_FALSE(WeakBodySetup.IsValid());
	World->DestroyWorld(false);
	// Collecting after the world is destroyed keeps its objects from lingering into the next test.
	CollectGarbage();
}

TEST(CollisionReferenceTest, AMeshMarkedAsGarbageLeavesTheComponentWithoutMesh)
{
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, false);
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>(World);
	UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, NAME_None, RF_Transient);
	Component->SetStaticMesh(Mesh);
	// The component still points at the mesh when it is marked. The collection has to clear that
	// pointer, or the component would go on handing out a freed object. The local Mesh must not be
	// used after it.
	Mesh->MarkAsGarbage();
	CollectGarbage();
	EXPECT_EQ(Component->GetStaticMesh(), nullptr);
	EXPECT_EQ(Component->GetBodySetup(), nullptr);
	World->DestroyWorld(false);
	CollectGarbage();
}

TEST(CollisionReferenceTest, ADynamicMeshComponentKeepsItsBodySetupWhateverItsOuter)
{
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, false);
	UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(World);
	Component->UpdateCollision(false);
	TWeakObjectPtr<UBodySetup> WeakBodySetup(Component->GetBodySetup());
	// Without a body setup to begin with, surviving the collection would prove nothing.
	ASSERT_TRUE(WeakBodySetup.IsValid());
	CollectGarbage();
	EXPECT_TRUE(WeakBodySetup.IsValid());
	EXPECT_EQ(Component->GetBodySetup(), WeakBodySetup.Get());
	World->DestroyWorld(false);
	CollectGarbage();
}
