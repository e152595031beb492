// UStaticMesh: a static mesh asset or a mesh made at run time, with its render data.
#pragma once

#include "CoreMinimal.h"
#include "StaticMeshResources.h"
#include "Templates/UniquePtr.h"
#include "UObject/Object.h"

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
	int32 GetNumLODs() const { return RenderData.IsValid() ? RenderData->LODResources.Num() : 0; }

	bool GetAllowCPUAccess() const { return bAllowCPUAccess; }
	void SetAllowCPUAccess(bool bInAllowCPUAccess) { bAllowCPUAccess = bInAllowCPUAccess; }
	int32 GetLODForCollision() const { return LODForCollision; }
	void SetLODForCollision(int32 InLODForCollision) { LODForCollision = InLODForCollision; }

private:
	TUniquePtr<FStaticMeshRenderData> RenderData;
};
