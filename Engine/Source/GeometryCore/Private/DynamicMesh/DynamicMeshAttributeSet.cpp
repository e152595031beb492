/*
 * Stores per-triangle UV element indices and material IDs in arrays indexed directly by the parent
 * mesh's triangle ID. The attribute set owns the layers and passes triangle creation and removal
 * on to each of them. The arrays grow only on demand, so they may be shorter than the mesh's ID
 * range, and a missing slot reads as unset or 0. Each layer keeps its own pointer to the parent
 * mesh, which it asks whether an ID is valid.
 */
#include "DynamicMesh/DynamicMeshAttributeSet.h"

#include "DynamicMesh/DynamicMesh3.h"

namespace UE::Geometry
{
EMeshResult FDynamicMeshUVOverlay::SetTriangle(int32 TriangleID, const FIndex3i& TriangleElements)
{
	if (!ParentMesh->IsTriangle(TriangleID))
		return EMeshResult::Failed_NotATriangle;
	if (!IsElement(TriangleElements.A) || !IsElement(TriangleElements.B) || !IsElement(TriangleElements.C))
		return EMeshResult::Failed_InvalidNeighbourhood;
	// A layer added after the triangle was created has no slot for it yet.
	if (TriangleID >= ElementTriangles.Num())
		OnNewTriangle(TriangleID);
	ElementTriangles[TriangleID] = TriangleElements;
	return EMeshResult::Ok;
}

void FDynamicMeshUVOverlay::UnsetTriangle(int32 TriangleID)
{
	// Only the triangle's reference goes; its elements stay in the pool, where other triangles may
	// use them.
	if (TriangleID >= 0 && TriangleID < ElementTriangles.Num())
		ElementTriangles[TriangleID] = FIndex3i::Invalid();
}

void FDynamicMeshUVOverlay::OnNewTriangle(int32 TriangleID)
{
	// With 3 slots and ID 5, this adds slots 3, 4 and 5.
	while (ElementTriangles.Num() <= TriangleID)
		ElementTriangles.Add(FIndex3i::Invalid());
	// A reused ID already has a slot, so the loop adds nothing and the old value must be cleared
	// here.
	ElementTriangles[TriangleID] = FIndex3i::Invalid();
}

int32 FDynamicMeshMaterialAttribute::GetValue(int32 TriangleID) const
{
	check(ParentMesh->IsTriangle(TriangleID));
	return TriangleID < Values.Num() ? Values[TriangleID] : 0;
}

void FDynamicMeshMaterialAttribute::SetValue(int32 TriangleID, int32 Value)
{
	check(ParentMesh->IsTriangle(TriangleID));
	if (TriangleID >= Values.Num())
		OnNewTriangle(TriangleID);
	Values[TriangleID] = Value;
}

void FDynamicMeshMaterialAttribute::OnNewTriangle(int32 TriangleID)
{
	while (Values.Num() <= TriangleID)
		Values.Add(0);
	Values[TriangleID] = 0;
}

FDynamicMeshAttributeSet::FDynamicMeshAttributeSet(const FDynamicMesh3* InParent) : ParentMesh(InParent)
{
	SetNumUVLayers(1);
}

FDynamicMeshAttributeSet::FDynamicMeshAttributeSet(const FDynamicMeshAttributeSet& Other, const FDynamicMesh3* InParent)
	: ParentMesh(InParent)
{
	for (const TUniquePtr<FDynamicMeshUVOverlay>& Layer : Other.UVLayers)
	{
		TUniquePtr<FDynamicMeshUVOverlay> Copy(new FDynamicMeshUVOverlay(InParent));
		Copy->Elements = Layer->Elements;
		Copy->ElementTriangles = Layer->ElementTriangles;
		UVLayers.Add(std::move(Copy));
	}
	if (Other.MaterialIDAttrib.IsValid())
	{
		MaterialIDAttrib.Reset(new FDynamicMeshMaterialAttribute(InParent));
		MaterialIDAttrib->Values = Other.MaterialIDAttrib->Values;
	}
}

void FDynamicMeshAttributeSet::SetNumUVLayers(int32 Num)
{
	check(Num >= 0);
	// Shrinking destroys the highest-numbered layers, so pointers to them become invalid.
	while (UVLayers.Num() > Num)
		UVLayers.Pop();
	while (UVLayers.Num() < Num)
		UVLayers.Add(TUniquePtr<FDynamicMeshUVOverlay>(new FDynamicMeshUVOverlay(ParentMesh)));
}

void FDynamicMeshAttributeSet::EnableMaterialID()
{
	// Enabling again keeps the existing values.
	if (!MaterialIDAttrib.IsValid())
		MaterialIDAttrib.Reset(new FDynamicMeshMaterialAttribute(ParentMesh));
}

void FDynamicMeshAttributeSet::OnNewTriangle(int32 TriangleID)
{
	for (TUniquePtr<FDynamicMeshUVOverlay>& Layer : UVLayers)
		Layer->OnNewTriangle(TriangleID);
	if (MaterialIDAttrib.IsValid())
		MaterialIDAttrib->OnNewTriangle(TriangleID);
}

void FDynamicMeshAttributeSet::OnRemoveTriangle(int32 TriangleID)
{
	for (TUniquePtr<FDynamicMeshUVOverlay>& Layer : UVLayers)
		Layer->UnsetTriangle(TriangleID);
	if (MaterialIDAttrib.IsValid() && TriangleID < MaterialIDAttrib->Values.Num())
		MaterialIDAttrib->Values[TriangleID] = 0;
}

void FDynamicMeshAttributeSet::Reparent(const FDynamicMesh3* InParent)
{
	ParentMesh = InParent;
	// Layers still holding the old pointer would check triangle IDs against the wrong mesh.
	for (TUniquePtr<FDynamicMeshUVOverlay>& Layer : UVLayers)
		Layer->ParentMesh = InParent;
	if (MaterialIDAttrib.IsValid())
		MaterialIDAttrib->ParentMesh = InParent;
}
}
