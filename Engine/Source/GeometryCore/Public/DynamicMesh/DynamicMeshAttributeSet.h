// The attribute set of a dynamic mesh: UV layers (overlays of per-corner UV elements) and the per-triangle
// material ID. Enabled attributes start with one UV layer and no material IDs.
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "GeometryTypes.h"
#include "IndexTypes.h"
#include "Math/Vector2D.h"
#include "Templates/UniquePtr.h"

namespace UE::Geometry
{
class FDynamicMesh3;

// A UV layer: a pool of UV elements, and for each triangle either nothing (not set) or three element IDs.
class FDynamicMeshUVOverlay
{
public:
	explicit FDynamicMeshUVOverlay(const FDynamicMesh3* InParent) : ParentMesh(InParent) {}

	const FDynamicMesh3* GetParentMesh() const { return ParentMesh; }

	int32 AppendElement(const FVector2f& Value) { return Elements.Add(Value); }
	int32 ElementCount() const { return Elements.Num(); }
	int32 MaxElementID() const { return Elements.Num(); }
	bool IsElement(int32 ElementID) const { return Elements.IsValidIndex(ElementID); }
	FVector2f GetElement(int32 ElementID) const
	{
		check(IsElement(ElementID));
		return Elements[ElementID];
	}
	void SetElement(int32 ElementID, const FVector2f& Value)
	{
		check(IsElement(ElementID));
		Elements[ElementID] = Value;
	}

	// Sets the triangle's three elements; refused for an invalid triangle or element.
	EMeshResult SetTriangle(int32 TriangleID, const FIndex3i& TriangleElements);
	void UnsetTriangle(int32 TriangleID);
	bool IsSetTriangle(int32 TriangleID) const
	{
		return TriangleID >= 0 && TriangleID < ElementTriangles.Num() && ElementTriangles[TriangleID].A >= 0;
	}
	// The triangle's three element IDs; (-1, -1, -1) when not set.
	FIndex3i GetTriangle(int32 TriangleID) const
	{
		return (TriangleID >= 0 && TriangleID < ElementTriangles.Num()) ? ElementTriangles[TriangleID] : FIndex3i::Invalid();
	}

private:
	friend class FDynamicMeshAttributeSet;
	void OnNewTriangle(int32 TriangleID);

	const FDynamicMesh3* ParentMesh;
	TArray<FVector2f> Elements;
	TArray<FIndex3i> ElementTriangles;
};

// One int32 per triangle (0 for a new triangle).
class FDynamicMeshMaterialAttribute
{
public:
	explicit FDynamicMeshMaterialAttribute(const FDynamicMesh3* InParent) : ParentMesh(InParent) {}

	int32 GetValue(int32 TriangleID) const;
	void SetValue(int32 TriangleID, int32 Value);

private:
	friend class FDynamicMeshAttributeSet;
	void OnNewTriangle(int32 TriangleID);

	const FDynamicMesh3* ParentMesh;
	TArray<int32> Values;
};

class FDynamicMeshAttributeSet
{
public:
	explicit FDynamicMeshAttributeSet(const FDynamicMesh3* InParent);
	// A deep copy that belongs to another mesh.
	FDynamicMeshAttributeSet(const FDynamicMeshAttributeSet& Other, const FDynamicMesh3* InParent);
	FDynamicMeshAttributeSet(const FDynamicMeshAttributeSet&) = delete;
	FDynamicMeshAttributeSet& operator=(const FDynamicMeshAttributeSet&) = delete;

	const FDynamicMesh3* GetParentMesh() const { return ParentMesh; }

	int32 NumUVLayers() const { return UVLayers.Num(); }
	void SetNumUVLayers(int32 Num);
	FDynamicMeshUVOverlay* GetUVLayer(int32 Index) { return UVLayers.IsValidIndex(Index) ? UVLayers[Index].Get() : nullptr; }
	const FDynamicMeshUVOverlay* GetUVLayer(int32 Index) const
	{
		return UVLayers.IsValidIndex(Index) ? UVLayers[Index].Get() : nullptr;
	}
	FDynamicMeshUVOverlay* PrimaryUV() { return GetUVLayer(0); }
	const FDynamicMeshUVOverlay* PrimaryUV() const { return GetUVLayer(0); }

	bool HasMaterialID() const { return MaterialIDAttrib.IsValid(); }
	void EnableMaterialID();
	void DisableMaterialID() { MaterialIDAttrib.Reset(); }
	FDynamicMeshMaterialAttribute* GetMaterialID() { return MaterialIDAttrib.Get(); }
	const FDynamicMeshMaterialAttribute* GetMaterialID() const { return MaterialIDAttrib.Get(); }

	// Kept in step by the parent mesh: a new (or reused) triangle ID starts unset, with material 0.
	void OnNewTriangle(int32 TriangleID);
	void OnRemoveTriangle(int32 TriangleID);
	void Reparent(const FDynamicMesh3* InParent);

private:
	const FDynamicMesh3* ParentMesh;
	TArray<TUniquePtr<FDynamicMeshUVOverlay>> UVLayers;
	TUniquePtr<FDynamicMeshMaterialAttribute> MaterialIDAttrib;
};
}
