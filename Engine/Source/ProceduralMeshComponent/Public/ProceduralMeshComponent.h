// UProceduralMeshComponent: a component built from mesh sections made in code. Its simple collision is a
// list of convex elements given as point clouds (CollisionConvexElems, private as in the engine and reachable
// by reflection); setting them rebuilds and cooks the component's body setup.
#pragma once

#include "Components/PrimitiveComponent.h"
#include "CoreMinimal.h"
#include "PhysicsEngine/ConvexElem.h"

class UBodySetup;

struct PROCEDURALMESHCOMPONENT_API FProcMeshVertex
{
	FVector Position = FVector(0, 0, 0);
	FVector Normal = FVector(0, 0, 1);
	FVector2D UV0 = FVector2D(0, 0);
};

struct PROCEDURALMESHCOMPONENT_API FProcMeshSection
{
	TArray<FProcMeshVertex> ProcVertexBuffer;
	// Three indices per triangle, into ProcVertexBuffer (the section keeps what it is given).
	TArray<uint32> ProcIndexBuffer;
	FBox SectionLocalBox;
	bool bEnableCollision = false;
	bool bSectionVisible = true;

	void Reset() { *this = FProcMeshSection(); }
};

class PROCEDURALMESHCOMPONENT_API UProceduralMeshComponent : public UPrimitiveComponent
{
public:
	// Replaces (or adds, growing the section list) section SectionIndex.
	void CreateMeshSection(int32 SectionIndex, const TArray<FVector>& Vertices, const TArray<int32>& Triangles, bool bCreateCollision);
	void ClearMeshSection(int32 SectionIndex);
	void ClearAllMeshSections();
	// The section, or null when SectionIndex is out of range.
	FProcMeshSection* GetProcMeshSection(int32 SectionIndex);
	void SetProcMeshSection(int32 SectionIndex, const FProcMeshSection& Section);
	int32 GetNumSections() const { return ProcMeshSections.Num(); }

	// Convex collision: each point cloud becomes one convex element; the body setup is rebuilt and cooked.
	void AddCollisionConvexMesh(TArray<FVector> ConvexVerts);
	void ClearCollisionConvexMeshes();
	void SetCollisionConvexMeshes(const TArray<TArray<FVector>>& ConvexMeshes);

	// Trace against the section triangles instead of the convex elements.
	bool bUseComplexAsSimpleCollision = true;
	// Cooking is always synchronous in the stand-in; the flag is kept for callers.
	bool bUseAsyncCooking = false;

	UBodySetup* GetBodySetup() override;
	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	void UpdateCollision();

	TArray<FProcMeshSection> ProcMeshSections;
	TArray<FKConvexElem> CollisionConvexElems;
	UBodySetup* ProcMeshBodySetup = nullptr;

	static bool RegisterReflectedMembers();
	static const bool bReflectedMembersRegistered;
};
