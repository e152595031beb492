/*
 * Checks the storage behind meshes, from half-precision floats through the vertex and index
 * buffers to the static and dynamic mesh objects that hold such data. The buffers are filled, read
 * back and then stripped of their CPU copy, after which the element counts must remain while the
 * data is gone. Half floats are tested first on their own, because the UV buffer's low-precision
 * expectations rest on the same rounding. The mesh object tests end by marking their objects as
 * garbage and collecting them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Components/DynamicMeshComponent.h"
#include "CoreUObject.h"
#include "Engine/StaticMesh.h"
#include "Math/Float16.h"
#include "StaticMeshResources.h"
#include "UDynamicMesh.h"

TEST(Float16Test, ConvertsExactlyRepresentableValuesBothWays)
{
	// Besides plain values this holds the limits of the format: 65504 is the largest finite half,
	// 6.1035e-05 (2^-14) the smallest normal one and 5.96e-08 (2^-24) the smallest subnormal one.
	const float Exact[] = {0.0f, -0.0f, 1.0f, -2.5f, 0.25f, 65504.0f, 6.103515625e-05f, 5.9604644775390625e-08f, 0.333251953125f};
	for (const float Value : Exact)
	{
		EXPECT_EQ(FFloat16(Value).GetFloat(), Value) << Value;
		// Negative zero compares equal to zero, so only the sign bit shows whether the sign
		// survived.
		EXPECT_EQ(std::signbit(FFloat16(Value).GetFloat()), std::signbit(Value)) << Value;
	}
}

TEST(Float16Test, RoundsToNearestEvenAndSaturatesToInfinity)
{
	struct FCase
	{
		float Input;
		float Expected;
	};
	// Halves between 2048 and 4096 are 2 apart, so 2049 lies midway between 2048 and 2050 and goes
	// to the even mantissa, 2048, while 2051 goes up to 2052. 65520 is midway between 65504 and
	// 65536, which is out of range, so it becomes infinity. Near zero the step is 5.96e-08:
	// 2.0e-08 is under half of it and becomes 0, 4.0e-08 is over half and becomes one step.
	const FCase Cases[] = {
		{0.1f, 0.0999755859375f},
		{1.0f + 1.0f / 2048.0f, 1.0f},                   // half way, to even
		{1.0f + 3.0f / 2048.0f, 1.0f + 2.0f / 1024.0f},  // half way, to even (up)
		{2049.0f, 2048.0f},
		{2051.0f, 2052.0f},
		{65520.0f, std::numeric_limits<float>::infinity()},
		{1e10f, std::numeric_limits<float>::infinity()},
		{-1e10f, -std::numeric_limits<float>::infinity()},
		{2.0e-08f, 0.0f},
		{4.0e-08f, 5.9604644775390625e-08f},
		{1e-30f, 0.0f},
	};
	for (const FCase& Case : Cases)
		EXPECT_EQ(FFloat16(Case.Input).GetFloat(), Case.Expected) << Case.Input;
	// NaN is unequal even to itself, so it cannot be a row of the table.
	EXPECT_TRUE(std::isnan(FFloat16(std::numeric_limits<float>::quiet_NaN()).GetFloat()));
}

TEST(StaticMeshBuffersTest, PositionBufferKeepsOrDropsItsCPUCopy)
{
	FPositionVertexBuffer Buffer;
	Buffer.Init(TArray<FVector3f>{FVector3f(1, 2, 3), FVector3f(4, 5, 6)});
	EXPECT_EQ(Buffer.GetNumVertices(), 2u);
	// Three 4-byte floats, without padding.
	EXPECT_EQ(Buffer.GetStride(), 12u);
	ASSERT_NE(Buffer.GetVertexData(), nullptr);
	EXPECT_EQ(Buffer.VertexPosition(1), FVector3f(4, 5, 6));

	FPositionVertexBuffer GpuOnly;
	// With false no CPU copy is kept, yet the vertex count is still known.
	GpuOnly.Init(TArray<FVector3f>{FVector3f(1, 2, 3)}, false);
	EXPECT_EQ(GpuOnly.GetNumVertices(), 1u);
	EXPECT_EQ(GpuOnly.GetVertexData(), nullptr);
	Buffer.DiscardCPUData();
	EXPECT_EQ(Buffer.GetVertexData(), nullptr);
	EXPECT_EQ(Buffer.GetNumVertices(), 2u);
}

TEST(StaticMeshBuffersTest, IndexBufferStoresSixteenOrThirtyTwoBitIndices)
{
	// 65535 is the largest value that fits sixteen bits, so detection must still pick the narrow
	// form: 4 indices of 2 bytes give 8 bytes.
	const TArray<uint32> Small{0, 1, 2, 65535};
	FRawStaticIndexBuffer Sixteen;
	Sixteen.SetIndices(Small, EIndexBufferStride::AutoDetect);
	EXPECT_FALSE(Sixteen.Is32Bit());
	EXPECT_EQ(Sixteen.GetNumIndices(), 4);
	EXPECT_EQ(Sixteen.GetIndexDataSize(), 8);
	EXPECT_EQ(Sixteen.GetArrayView()[3], 65535u);

	FRawStaticIndexBuffer Wide;
	// One index above 65535 widens the whole buffer. The largest 32-bit value must come back
	// unchanged too.
	Wide.SetIndices(TArray<uint32>{0, 70000, 0xFFFFFFFFu}, EIndexBufferStride::AutoDetect);
	EXPECT_TRUE(Wide.Is32Bit());
	const FIndexArrayView View = Wide.GetArrayView();
	EXPECT_TRUE(View.Is32Bit());
	ASSERT_EQ(View.Num(), 3);
	EXPECT_EQ(View[1], 70000u);
	EXPECT_EQ(View[2], 0xFFFFFFFFu);

	FRawStaticIndexBuffer Forced;
	Forced.SetIndices(Small, EIndexBufferStride::Force32Bit);
	EXPECT_TRUE(Forced.Is32Bit());
	TArray<uint32> Copy;
	Forced.GetCopy(Copy);
	EXPECT_EQ(Copy, Small);
	Forced.DiscardCPUData();
	EXPECT_EQ(Forced.GetNumIndices(), 4);
	EXPECT_EQ(Forced.GetIndexDataSize(), 0);
	EXPECT_EQ(Forced.GetArrayView().Num(), 0);
}

TEST(StaticMeshBuffersTest, VertexBufferStoresUVsInEitherPrecision)
{
	FStaticMeshVertexBuffer Buffer;
	Buffer.SetUseFullPrecisionUVs(true);
	Buffer.Init(3, 2);
	EXPECT_EQ(Buffer.GetNumVertices(), 3u);
	EXPECT_EQ(Buffer.GetNumTexCoords(), 2u);
	// The size is per vertex: 2 channels of 2 floats of 4 bytes make 16, and 8 once the floats are
	// halves.
	EXPECT_EQ(Buffer.GetTexCoordSize(), 16u);
	EXPECT_EQ(Buffer.GetVertexUV(2, 1), FVector2f(0, 0));
	Buffer.SetVertexUV(1, 0, FVector2f(0.1f, 0.75f));
	Buffer.SetVertexUV(1, 1, FVector2f(3, 4));
	EXPECT_EQ(Buffer.GetVertexUV(1, 0), FVector2f(0.1f, 0.75f));

	// Switching precision converts the UVs already stored. 0.1 has no exact half and becomes
	// 0.0999755859375, while 0.75, 3 and 4 are exact and stay.
	Buffer.SetUseFullPrecisionUVs(false);
	EXPECT_EQ(Buffer.GetTexCoordSize(), 8u);
	EXPECT_EQ(Buffer.GetVertexUV(1, 0), FVector2f(0.0999755859375f, 0.75f));
	EXPECT_EQ(Buffer.GetVertexUV(1, 1), FVector2f(3, 4));
	Buffer.DiscardCPUData();
	EXPECT_EQ(Buffer.GetTexCoordData(), nullptr);

	FStaticMeshVertexBuffer NoCPU;
	NoCPU.Init(4, 1, false);
	EXPECT_EQ(NoCPU.GetNumVertices(), 4u);
	EXPECT_EQ(NoCPU.GetTexCoordData(), nullptr);
}

TEST(StaticMeshTest, HoldsRenderDataPerLevelOfDetail)
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>(nullptr, NAME_None, RF_Transient);
	EXPECT_FALSE(Mesh->bAllowCPUAccess);
	EXPECT_EQ(Mesh->LODForCollision, 0);
	EXPECT_EQ(Mesh->GetRenderData(), nullptr);
	EXPECT_EQ(Mesh->GetNumLODs(), 0);
	TUniquePtr<FStaticMeshRenderData> RenderData = MakeUnique<FStaticMeshRenderData>();
	RenderData->LODResources.AddDefaulted(2);
	RenderData->LODResources[1].Sections.Add(FStaticMeshSection{3, 0, 4});
	// Ownership moves to the mesh and the local pointer is left empty, so the data is read through
	// the mesh from here on.
	Mesh->SetRenderData(std::move(RenderData));
	EXPECT_EQ(Mesh->GetNumLODs(), 2);
	EXPECT_EQ(Mesh->GetRenderData()->LODResources[1].GetNumTriangles(), 4);
	Mesh->SetLODForCollision(1);
	EXPECT_EQ(Mesh->GetLODForCollision(), 1);
	Mesh->MarkAsGarbage();
	CollectGarbage();
}

TEST(DynamicMeshComponentTest, OwnsAMeshObjectAndGivesReadAccess)
{
	UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>();
	UDynamicMesh* MeshObject = Component->GetDynamicMesh();
	ASSERT_NE(MeshObject, nullptr);
	EXPECT_EQ(MeshObject->GetOuter(), Component);
	EXPECT_TRUE(MeshObject->IsEmpty());
	// Vertices get the ids 0, 1 and 2 in the order they are appended, and the triangle refers to
	// them by these ids.
	MeshObject->EditMesh([](UE::Geometry::FDynamicMesh3& Mesh) {
		Mesh.AppendVertex(FVector3d(0, 0, 0));
		Mesh.AppendVertex(FVector3d(1, 0, 0));
		Mesh.AppendVertex(FVector3d(0, 1, 0));
		Mesh.AppendTriangle(0, 1, 2);
	});
	// No triangle count is negative, so a leftover -1 would show that the callback never ran.
	int32 Seen = -1;
	Component->ProcessMesh([&Seen](const UE::Geometry::FDynamicMesh3& Mesh) { Seen = Mesh.TriangleCount(); });
	EXPECT_EQ(Seen, 1);
	ASSERT_NE(Component->GetMesh(), nullptr);
	EXPECT_EQ(Component->GetMesh()->VertexCount(), 3);

	// The mesh object dies with the component; a component whose mesh is gone reports none.
	UDynamicMeshComponent* Other = NewObject<UDynamicMeshComponent>();
	Other->GetDynamicMesh()->MarkAsGarbage();
	// No collection has run yet: the mark alone is enough for the component to report no mesh and
	// for ProcessMesh to skip its callback.
	EXPECT_EQ(Other->GetDynamicMesh(), nullptr);
	EXPECT_EQ(Other->GetMesh(), nullptr);
	bool bCalled = false;
	Other->ProcessMesh([&bCalled](const UE::Geometry::FDynamicMesh3&) { bCalled = true; });
	EXPECT_FALSE(bCalled);

	TWeakObjectPtr<UDynamicMesh> WeakMesh(MeshObject);
	Component->MarkAsGarbage();
	Other->MarkAsGarbage();
	CollectGarbage();
	EXPECT_FALSE(WeakMesh.IsValid());
}
