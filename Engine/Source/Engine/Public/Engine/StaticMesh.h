// UStaticMesh: a static mesh asset or a mesh made at run time, with its render data.
#pragma once

#include "CoreMinimal.h"
#include "StaticMeshResources.h"
#include "Templates/UniquePtr.h"
#include "UObject/Object.h"

class FMeshDescription;
class UBodySetup;

// How BuildFromMeshDescriptions builds render data.
struct ENGINE_API FBuildMeshDescriptionsParams
{
	// Keep a CPU-readable copy of the built data (run-time collision reads it).
	bool bAllowCpuAccess = false;
	// Accepted for the engine's signature; every build here is a fast build.
	bool bFastBuild = true;
	// Make an empty body setup for the mesh when it has none.
	bool bBuildSimpleCollision = false;
};
class UAssetUserData;

class UStaticMesh : public UObject
{
public:
	// Keep the CPU copy of the render data (needed to read the mesh at run time).
	bool bAllowCPUAccess = false;
	// The level of detail collision is built from.
	int32 LODForCollision = 0;

	FStaticMeshRenderData* GetRenderData() { return RenderData.Get(); }
	const FStaticMeshRenderData* GetRenderData() const { return RenderData.Get(); }
	void SetRenderData(TUniquePtr<FStaticMeshRenderData>&& InRenderData) { RenderData = std::move(InRenderData); }
	// Builds one level of detail per description (one section each, material 0, one UV channel at zero). False,
	// with the mesh unchanged, for no description, an empty one, or more than the 32-bit index range.
	bool BuildFromMeshDescriptions(const TArray<const FMeshDescription*>& MeshDescriptions,
								   const FBuildMeshDescriptionsParams& Params = FBuildMeshDescriptionsParams());

	// The mesh's collision; null until one is created.
	UBodySetup* GetBodySetup() const { return BodySetup; }
	// Makes the body setup (inside this mesh) when there is none.
	void CreateBodySetup();
	// Ours, for tests: replace or drop the body setup.
	void SetBodySetup(UBodySetup* InBodySetup) { BodySetup = InBodySetup; }

	int32 GetNumLODs() const { return RenderData.IsValid() ? RenderData->LODResources.Num() : 0; }

	bool GetAllowCPUAccess() const { return bAllowCPUAccess; }
	void SetAllowCPUAccess(bool bInAllowCPUAccess) { bAllowCPUAccess = bInAllowCPUAccess; }
	int32 GetLODForCollision() const { return LODForCollision; }
	void SetLODForCollision(int32 InLODForCollision) { LODForCollision = InLODForCollision; }

	// Asset user data: extra objects the asset carries; entries may be null (as in a cooked asset whose
	// user-data class was not packaged).
	const TArray<UAssetUserData*>* GetAssetUserDataArray() const { return &AssetUserData; }
	void AddAssetUserData(UAssetUserData* InUserData);
	void AddReferencedObjects(FReferenceCollector& Collector) override;
	// Cooked text after the class line (see Plugins/Hullsmith/Content/Tests/Cube.hsasset): "cpuaccess",
	// "lodforcollision", then per level of detail "lod <index>", "positions <count>" and one "x y z" line per
	// vertex, "triangles <count>" and one "a b c" line per triangle; finally "userdata <count>" and one line per
	// entry: "null" or the name of a user-data class. Optionally then "spheres <count>" and one "x y z radius"
	// line per simple-collision sphere element (ours: the mesh's body setup, query and physics).
	bool LoadCookedText(FCookedTextReader& Reader, FString& OutError) override;

protected:
	TArray<UAssetUserData*> AssetUserData;

private:
	TUniquePtr<FStaticMeshRenderData> RenderData;
	UBodySetup* BodySetup = nullptr;
};
