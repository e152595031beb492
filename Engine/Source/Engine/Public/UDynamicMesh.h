// UDynamicMesh: an object that owns one FDynamicMesh3 and gives read and edit access to it.
#pragma once

#include <utility>

#include "CoreMinimal.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Templates/UniquePtr.h"
#include "UObject/Object.h"

class UDynamicMesh : public UObject
{
public:
	UDynamicMesh() : Mesh(new UE::Geometry::FDynamicMesh3()) {}

	// Read access: ProcessFunc is called with the mesh, which it must not keep.
	template <typename FuncType>
	void ProcessMesh(FuncType&& ProcessFunc) const
	{
		std::forward<FuncType>(ProcessFunc)(static_cast<const UE::Geometry::FDynamicMesh3&>(*Mesh));
	}
	template <typename FuncType>
	void EditMesh(FuncType&& EditFunc)
	{
		std::forward<FuncType>(EditFunc)(*Mesh);
	}

	const UE::Geometry::FDynamicMesh3& GetMeshRef() const { return *Mesh; }
	const UE::Geometry::FDynamicMesh3* GetMeshPtr() const { return Mesh.Get(); }
	void SetMesh(const UE::Geometry::FDynamicMesh3& MoveMesh) { *Mesh = MoveMesh; }
	void SetMesh(UE::Geometry::FDynamicMesh3&& MoveMesh) { *Mesh = std::move(MoveMesh); }
	void Reset() { Mesh->Clear(); }
	bool IsEmpty() const { return Mesh->TriangleCount() == 0; }

private:
	TUniquePtr<UE::Geometry::FDynamicMesh3> Mesh;
};
