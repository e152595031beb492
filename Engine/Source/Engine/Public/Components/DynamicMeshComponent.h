// UDynamicMeshComponent: a component that shows (and collides with) a UDynamicMesh. It makes its own mesh
// object, inside itself, when it is made.
#pragma once

#include <utility>

#include "CoreMinimal.h"
#include "UDynamicMesh.h"
#include "UObject/Object.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtrTemplates.h"

class UDynamicMeshComponent : public UObject
{
public:
	UDynamicMeshComponent() { MeshObject = NewObject<UDynamicMesh>(this, FName(TEXT("DynamicMesh"))); }

	// The mesh object, or null when it was marked as garbage or destroyed.
	UDynamicMesh* GetDynamicMesh() const { return MeshObject.Get(); }
	void SetDynamicMesh(UDynamicMesh* NewMesh) { MeshObject = NewMesh; }

	const UE::Geometry::FDynamicMesh3* GetMesh() const
	{
		const UDynamicMesh* Mesh = GetDynamicMesh();
		return Mesh ? Mesh->GetMeshPtr() : nullptr;
	}
	// Read access to the mesh; nothing is called when the component has no mesh object.
	template <typename FuncType>
	void ProcessMesh(FuncType&& ProcessFunc) const
	{
		if (const UDynamicMesh* Mesh = GetDynamicMesh())
			Mesh->ProcessMesh(std::forward<FuncType>(ProcessFunc));
	}

private:
	TWeakObjectPtr<UDynamicMesh> MeshObject;
};
