/*
 * Holds a component's mesh sections and its convex collision hulls, which change independently:
 * section calls touch only ProcMeshSections, hull calls only CollisionConvexElems. A hull call
 * that changes the list ends in UpdateCollision, which copies the hulls into the body setup and
 * rebuilds the physics state. Three members are also registered for reflection by name during
 * static initialisation.
 */
#include "ProceduralMeshComponent.h"

#include "PhysicsEngine/BodySetup.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

namespace
{
FKConvexElem MakeConvexElem(TArray<FVector> Points)
{
	FKConvexElem Convex;
	Convex.VertexData = MoveTemp(Points);
	// Must follow the VertexData assignment, since the box is computed from those points.
	Convex.UpdateElemBox();
	return Convex;
}
}

bool UProceduralMeshComponent::RegisterReflectedMembers()
{
	RegisterReflectedMember(FName(TEXT("CollisionConvexElems")), &UProceduralMeshComponent::CollisionConvexElems);
	RegisterReflectedMember(FName(TEXT("bUseComplexAsSimpleCollision")), &UProceduralMeshComponent::bUseComplexAsSimpleCollision);
	RegisterReflectedMember(FName(TEXT("bUseAsyncCooking")), &UProceduralMeshComponent::bUseAsyncCooking);
	return true;
}

const bool UProceduralMeshComponent::bReflectedMembersRegistered = UProceduralMeshComponent::RegisterReflectedMembers();

void UProceduralMeshComponent::CreateMeshSection(int32 SectionIndex, const TArray<FVector>& Vertices, const TArray<int32>& Triangles,
												 bool bCreateCollision)
{
	if (SectionIndex < 0)
		return;
	FProcMeshSection Section;
	for (const FVector& Position : Vertices)
	{
		FProcMeshVertex Vertex;
		Vertex.Position = Position;
		Section.ProcVertexBuffer.Add(Vertex);
		Section.SectionLocalBox += Position;
	}
	for (int32 Index : Triangles)
		Section.ProcIndexBuffer.Add(uint32(Index));
	Section.bEnableCollision = bCreateCollision;
	SetProcMeshSection(SectionIndex, Section);
}

void UProceduralMeshComponent::ClearMeshSection(int32 SectionIndex)
{
	// Resets the slot in place rather than removing it, so the sections after it keep their
	// indices.
	if (SectionIndex >= 0 && SectionIndex < ProcMeshSections.Num())
		ProcMeshSections[SectionIndex].Reset();
}

void UProceduralMeshComponent::ClearAllMeshSections()
{
	ProcMeshSections.Empty();
}

// The pointer goes straight into the array, so growing it in SetProcMeshSection or emptying it can
// leave the pointer dangling.
FProcMeshSection* UProceduralMeshComponent::GetProcMeshSection(int32 SectionIndex)
{
	return SectionIndex >= 0 && SectionIndex < ProcMeshSections.Num() ? &ProcMeshSections[SectionIndex] : nullptr;
}

void UProceduralMeshComponent::SetProcMeshSection(int32 SectionIndex, const FProcMeshSection& Section)
{
	if (SectionIndex < 0)
		return;
	// Grows to fit, leaving default sections in any gap: setting index 4 when two exist gives
	// five, with 2 and 3 empty.
	if (SectionIndex >= ProcMeshSections.Num())
		ProcMeshSections.SetNum(SectionIndex + 1);
	ProcMeshSections[SectionIndex] = Section;
}

void UProceduralMeshComponent::AddCollisionConvexMesh(TArray<FVector> ConvexVerts)
{
	// Fewer than four points cannot enclose a volume; the list and the physics state stay as they
	// were.
	if (ConvexVerts.Num() < 4)
		return;
	CollisionConvexElems.Add(MakeConvexElem(MoveTemp(ConvexVerts)));
	UpdateCollision();
}

void UProceduralMeshComponent::ClearCollisionConvexMeshes()
{
	CollisionConvexElems.Empty();
	UpdateCollision();
}

void UProceduralMeshComponent::SetCollisionConvexMeshes(const TArray<TArray<FVector>>& ConvexMeshes)
{
	CollisionConvexElems.Empty();
	// Unlike AddCollisionConvexMesh, every entry is kept, even one of fewer than four points.
	for (const TArray<FVector>& Points : ConvexMeshes)
		CollisionConvexElems.Add(MakeConvexElem(Points));
	// Called once after the loop, so many hulls cost a single rebuild.
	UpdateCollision();
}

UBodySetup* UProceduralMeshComponent::GetBodySetup()
{
	return IsValid(ProcMeshBodySetup) ? ProcMeshBodySetup : nullptr;
}

void UProceduralMeshComponent::UpdateCollision()
{
	if (!IsValid(ProcMeshBodySetup))
		ProcMeshBodySetup = NewObject<UBodySetup>(this);
	// Hulls and trace flag go in before the old physics data is dropped and rebuilt; the physics
	// state comes last so that it sees the new setup.
	ProcMeshBodySetup->AggGeom.ConvexElems = CollisionConvexElems;
	ProcMeshBodySetup->CollisionTraceFlag = bUseComplexAsSimpleCollision ? CTF_UseComplexAsSimple : CTF_UseDefault;
	ProcMeshBodySetup->InvalidatePhysicsData();
	ProcMeshBodySetup->CreatePhysicsMeshes();
	RecreatePhysicsState();
}

void UProceduralMeshComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	UPrimitiveComponent::AddReferencedObjects(Collector);
	// Reported so that garbage collection keeps the setup while this component is reachable.
	Collector.AddReferencedObject(ProcMeshBodySetup);
}
