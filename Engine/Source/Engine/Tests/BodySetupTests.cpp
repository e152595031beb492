/*
 * Checks collision geometry from raw elements up to queries: element lists and bounds, the choice
 * of trace flag, convex cooking, static mesh builds from mesh descriptions, and component bodies
 * with and without a world. Objects are built in code with small integer sizes, so expected hits
 * can be worked out by hand. The project trace flag and the cooking test mode are static on
 * UBodySetup and shared by the whole process, so the tests that change them put them back at the
 * end. Bodies come from registered components, which is why elements are added to the body setup
 * before registration.
 */
#include <gtest/gtest.h>

#include "Components/StaticMeshComponent.h"
#include "CoreUObject.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "MeshDescription.h"
#include "PhysicsEngine/BodySetup.h"
#include "StaticMeshResources.h"

TEST(AggregateGeomTest, CombinedIndexRunsThroughTheListsInOrder)
{
	// The lists are filled in a different order from the combined one, so the result can't depend
	// on insertion order. Two boxes make the later offsets differ from a plain one-per-kind count.
	FKAggregateGeom Geom;
	Geom.ConvexElems.AddDefaulted();
	Geom.SkinnedTriangleMeshElems.AddDefaulted();
	Geom.BoxElems.AddDefaulted(2);
	Geom.SphereElems.AddDefaulted();
	Geom.LevelSetElems.AddDefaulted();
	Geom.SphylElems.AddDefaulted();
	Geom.TaperedCapsuleElems.AddDefaulted();
	Geom.MLLevelSetElems.AddDefaulted();
	Geom.SkinnedLevelSetElems.AddDefaulted();
	// With one sphere and two boxes, index 0 is the sphere, 1 and 2 are the boxes and 3 is the
	// sphyl. Code that stores a combined index relies on this order, so moving a list changes what
	// old indices mean.
	const EAggCollisionShape::Type Expected[] = {
		EAggCollisionShape::Sphere,			 EAggCollisionShape::Box,			  EAggCollisionShape::Box,
		EAggCollisionShape::Sphyl,			 EAggCollisionShape::Convex,		  EAggCollisionShape::TaperedCapsule,
		EAggCollisionShape::LevelSet,		 EAggCollisionShape::SkinnedLevelSet, EAggCollisionShape::MLLevelSet,
		EAggCollisionShape::SkinnedTriangleMesh,
	};
	ASSERT_EQ(Geom.GetElementCount(), 10);
	for (int32 Index = 0; Index < 10; ++Index)
	{
		ASSERT_NE(Geom.GetElement(Index), nullptr);
		EXPECT_EQ(Geom.GetElement(Index)->GetShapeType(), Expected[Index]) << Index;
	}
	// Both ends out of range give null instead of asserting: 10 is one past the last element.
	EXPECT_EQ(Geom.GetElement(10), nullptr);
	EXPECT_EQ(Geom.GetElement(-1), nullptr);
	// Index 2 minus the one sphere leaves 1, the second box. The address comparison shows that the
	// element itself is returned and not a copy.
	EXPECT_EQ(Geom.GetElement(2), &Geom.BoxElems[1]);
	EXPECT_EQ(Geom.GetElementCount(EAggCollisionShape::Box), 2);
	Geom.EmptyElements();
	EXPECT_EQ(Geom.GetElementCount(), 0);
}

TEST(AggregateGeomTest, ConvexElementBoxFollowsItsPoints)
{
	FKConvexElem Convex;
	// Each bound comes from a different mix of points: the minimum takes X from the second, Y from
	// the third and Z from the second, so a box built from a single point or the wrong axis fails.
	Convex.VertexData = {FVector(1, 2, 3), FVector(-4, 5, 0), FVector(2, -1, 7)};
	Convex.UpdateElemBox();
	EXPECT_EQ(Convex.ElemBox.Min, FVector(-4, -1, 0));
	EXPECT_EQ(Convex.ElemBox.Max, FVector(2, 5, 7));
}

TEST(BodySetupTest, TraceFlagDefaultIsTheProjectSetting)
{
	UBodySetup* BodySetup = NewObject<UBodySetup>();
	EXPECT_EQ(BodySetup->CollisionTraceFlag, CTF_UseDefault);
	// CTF_UseDefault is stored as it is and resolved on reading, so a later change of the project
	// default reaches existing body setups.
	EXPECT_EQ(BodySetup->GetCollisionTraceFlag(), CTF_UseSimpleAndComplex);
	UBodySetup::SetProjectDefaultCollisionTraceFlag(CTF_UseSimpleAsComplex);
	EXPECT_EQ(BodySetup->GetCollisionTraceFlag(), CTF_UseSimpleAsComplex);
	// An explicit flag on the body setup wins over the project default, which is still
	// CTF_UseSimpleAsComplex here.
	BodySetup->CollisionTraceFlag = CTF_UseComplexAsSimple;
	EXPECT_EQ(BodySetup->GetCollisionTraceFlag(), CTF_UseComplexAsSimple);
	// The default is static, so it must go back to the value seen at the start or later tests
	// would resolve CTF_UseDefault differently.
	UBodySetup::SetProjectDefaultCollisionTraceFlag(CTF_UseSimpleAndComplex);
}

TEST(BodySetupTest, CookingBuildsEveryConvexAndInvalidationDropsThem)
{
	UBodySetup* BodySetup = NewObject<UBodySetup>();
	BodySetup->AggGeom.ConvexElems.AddDefaulted(2);
	BodySetup->AggGeom.ConvexElems[0].VertexData = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)};
	// The fifth point has a coordinate sum of 0.3, well under the 2 of the slanted face, so it
	// lies inside the tetrahedron. That is why both elements are expected to end with 4 vertices.
	BodySetup->AggGeom.ConvexElems[1].VertexData = {FVector(0, 0, 0), FVector(2, 0, 0), FVector(0, 2, 0), FVector(0, 0, 2), FVector(0.1, 0.1, 0.1)};
	BodySetup->CreatePhysicsMeshes();
	EXPECT_TRUE(BodySetup->bCreatedPhysicsMeshes);
	EXPECT_FALSE(BodySetup->bFailedToCreatePhysicsMeshes);
	for (const FKConvexElem& Convex : BodySetup->AggGeom.ConvexElems)
	{
		ASSERT_TRUE(Convex.GetChaosConvexMesh().IsValid());
		EXPECT_EQ(Convex.GetChaosConvexMesh()->NumVertices(), 4);
	}
	// Invalidation clears the created flag as well as the meshes, while the source VertexData
	// stays; element 0 is cooked again below without being refilled.
	BodySetup->InvalidatePhysicsData();
	EXPECT_FALSE(BodySetup->bCreatedPhysicsMeshes);
	EXPECT_FALSE(BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());

	// One degenerate convex: it gets no mesh and the failure is reported; the good one still cooks.
	BodySetup->AggGeom.ConvexElems[1].VertexData = {FVector(0, 0, 0), FVector(1, 1, 1), FVector(2, 2, 2), FVector(3, 3, 3)};
	BodySetup->CreatePhysicsMeshes();
	EXPECT_TRUE(BodySetup->bFailedToCreatePhysicsMeshes);
	EXPECT_TRUE(BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	EXPECT_FALSE(BodySetup->AggGeom.ConvexElems[1].GetChaosConvexMesh().IsValid());
}

TEST(BodySetupTest, CookingHooks)
{
	UBodySetup* BodySetup = NewObject<UBodySetup>();
	BodySetup->AggGeom.ConvexElems.AddDefaulted();
	BodySetup->AggGeom.ConvexElems[0].VertexData = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)};
	// Fail and Unavailable both leave the element without a mesh, but only Fail raises the failure
	// flag. The vertex data is a valid tetrahedron, so the mode alone causes the outcome.
	UBodySetup::SetCookingTestMode(EBodySetupCookingTestMode::Fail);
	BodySetup->CreatePhysicsMeshes();
	EXPECT_TRUE(BodySetup->bFailedToCreatePhysicsMeshes);
	EXPECT_FALSE(BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	BodySetup->InvalidatePhysicsData();
	UBodySetup::SetCookingTestMode(EBodySetupCookingTestMode::Unavailable);
	BodySetup->CreatePhysicsMeshes();
	EXPECT_FALSE(BodySetup->bFailedToCreatePhysicsMeshes);
	EXPECT_FALSE(BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid());
	// The mode is static too; left at Unavailable, it would keep later tests from cooking any
	// convex.
	UBodySetup::SetCookingTestMode(EBodySetupCookingTestMode::Normal);
}

TEST(StaticMeshBuildTest, MeshDescriptionBecomesOneReadableSection)
{
	FMeshDescription Description;
	for (const FVector3f& Corner : {FVector3f(0, 0, 0), FVector3f(1, 0, 0), FVector3f(0, 1, 0), FVector3f(0, 0, 1)})
		Description.CreateVertex(Corner);
	// Four vertices have indices 0 to 3, so 4 is out of range, and the next call repeats a vertex.
	// Rejected triangles add nothing, as the index list checked below shows.
	EXPECT_EQ(Description.CreateTriangle(0, 1, 4), INDEX_NONE);
	EXPECT_EQ(Description.CreateTriangle(0, 0, 1), INDEX_NONE);
	Description.CreateTriangle(0, 2, 1);
	Description.CreateTriangle(0, 1, 3);

	UStaticMesh* Mesh = NewObject<UStaticMesh>();
	FBuildMeshDescriptionsParams Params;
	Params.bAllowCpuAccess = true;
	Params.bBuildSimpleCollision = true;
	ASSERT_TRUE(Mesh->BuildFromMeshDescriptions({&Description}, Params));
	EXPECT_TRUE(Mesh->bAllowCPUAccess);
	EXPECT_NE(Mesh->GetBodySetup(), nullptr);
	ASSERT_EQ(Mesh->GetNumLODs(), 1);
	const FStaticMeshLODResources& LOD = Mesh->GetRenderData()->LODResources[0];
	ASSERT_EQ(LOD.Sections.Num(), 1);
	EXPECT_EQ(LOD.Sections[0].NumTriangles, 2u);
	// The two triangles share vertices 0 and 1, so six indices refer to only four vertices.
	EXPECT_EQ(LOD.GetNumVertices(), 4);
	TArray<uint32> Indices;
	LOD.IndexBuffer.GetCopy(Indices);
	EXPECT_EQ(Indices, (TArray<uint32>{0, 2, 1, 0, 1, 3}));
	EXPECT_EQ(LOD.VertexBuffers.PositionVertexBuffer.VertexPosition(3), FVector3f(0, 0, 1));

	// Without CPU access the counts stay and the copies go; a failed build leaves the mesh as it was.
	UStaticMesh* GpuOnly = NewObject<UStaticMesh>();
	// The default parameters leave CPU access off.
	ASSERT_TRUE(GpuOnly->BuildFromMeshDescriptions({&Description}));
	EXPECT_FALSE(GpuOnly->bAllowCPUAccess);
	EXPECT_EQ(GpuOnly->GetRenderData()->LODResources[0].IndexBuffer.GetArrayView().Num(), 0);
	FMeshDescription Empty;
	// A description without triangles and an empty list of descriptions are both refused. The two
	// triangles from the first build must still be there afterwards.
	EXPECT_FALSE(Mesh->BuildFromMeshDescriptions({&Empty}, Params));
	EXPECT_FALSE(Mesh->BuildFromMeshDescriptions({}, Params));
	EXPECT_EQ(Mesh->GetRenderData()->LODResources[0].Sections[0].NumTriangles, 2u);
}

TEST(StaticMeshComponentTest, PhysicsStateFollowsMeshTransformAndRegistration)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>();
	Mesh->CreateBodySetup();
	Mesh->GetBodySetup()->AggGeom.SphereElems.Add(FKSphereElem(5));
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>();
	Component->SetStaticMesh(Mesh);
	EXPECT_FALSE(Component->IsPhysicsStateCreated()) << "not registered";
	Component->RegisterComponent();
	EXPECT_TRUE(Component->IsPhysicsStateCreated());
	EXPECT_NE(UPrimitiveComponent::GetRegisteredComponents().Find(Component), INDEX_NONE);
	Component->SetWorldLocation(FVector(100, 0, 0));
	FHitResult Hit;
	ASSERT_TRUE(Component->LineTraceComponent(Hit, FVector(100, 0, 50), FVector(100, 0, -50), FCollisionQueryParams()));
	// The sphere of radius 5 sits at Z 0 after the move, so the trace from Z 50 meets it at Z 5.
	// That is 45 of the 100 units, hence a Time of 0.45.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 5.0, 1e-12);
	EXPECT_NEAR(Hit.Time, 0.45, 1e-7);
	// The component stays registered here; losing its mesh is enough to stop it answering traces.
	Component->SetStaticMesh(nullptr);
	EXPECT_FALSE(Component->LineTraceComponent(Hit, FVector(100, 0, 50), FVector(100, 0, -50), FCollisionQueryParams()));
	Component->UnregisterComponent();
	EXPECT_EQ(UPrimitiveComponent::GetRegisteredComponents().Find(Component), INDEX_NONE);
}

TEST(StaticMeshComponentTest, ComponentsInAWorldJoinItsScene)
{
	UWorld* World = UWorld::CreateWorld(EWorldType::Game, false);
	UStaticMesh* Mesh = NewObject<UStaticMesh>(World);
	Mesh->CreateBodySetup();
	Mesh->GetBodySetup()->AggGeom.BoxElems.Add(FKBoxElem(10, 10, 10));
	UStaticMeshComponent* Near = NewObject<UStaticMeshComponent>(World);
	UStaticMeshComponent* Far = NewObject<UStaticMeshComponent>(World);
	// Far stays at the origin, so both boxes lie on the same vertical line and the trace has to
	// choose the nearer one.
	Near->SetWorldLocation(FVector(0, 0, 20));
	for (UStaticMeshComponent* Component : {Near, Far})
	{
		Component->SetStaticMesh(Mesh);
		Component->RegisterComponent();
	}
	FPhysScene* Scene = World->GetPhysicsScene();
	EXPECT_EQ(Scene->GetNumBodies(), 2);
	FPhysicsQueryHit Hit;
	ASSERT_TRUE(Scene->LineTraceSingle(FVector(0, 0, 100), FVector(0, 0, -100), Hit));
	// The box is 10 across, so its top is 5 above its centre: 20 + 5 = 25. The sweep below stops
	// its centre one radius higher, at 27.
	EXPECT_NEAR(Hit.ImpactPoint.Z, 25.0, 1e-12);
	ASSERT_TRUE(Scene->SweepSphereSingle(FVector(0, 0, 100), FVector(0, 0, -100), 2.0, Hit));
	EXPECT_NEAR(Hit.Location.Z, 27.0, 1e-12);

	// The body leaves the scene at once though Near is still registered, so the next trace passes
	// through to the top of Far at Z 5.
	Near->SetCollisionEnabled(ECollisionEnabled::NoCollision);
	EXPECT_EQ(Scene->GetNumBodies(), 1);
	ASSERT_TRUE(Scene->LineTraceSingle(FVector(0, 0, 100), FVector(0, 0, -100), Hit));
	EXPECT_NEAR(Hit.ImpactPoint.Z, 5.0, 1e-12);
	// Both components are unregistered before the world that owns their scene is destroyed.
	Far->UnregisterComponent();
	EXPECT_EQ(Scene->GetNumBodies(), 0);
	Near->UnregisterComponent();
	World->DestroyWorld(false);
}
