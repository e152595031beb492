/*
 * Reads a triangle mesh out of a run-time target and writes generated collision back into it. Both
 * directions pick their path by casting the target: Dynamic Mesh component, Static Mesh or
 * Procedural Mesh component. The first two take the shapes as aggregate geometry; the third takes
 * convex point clouds, so its shapes are first turned into points. Each apply path cooks, checks
 * the cooked bodies and only then recreates physics state, so a failed cook is reported before
 * that last step.
 */
#include "HSTargetAdapters.h"

#include <cmath>

#include "Components/DynamicMeshComponent.h"
#include "Components/StaticMeshComponent.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "HSConversion.h"
#include "PhysicsEngine/BodySetup.h"
#include "ProceduralMeshComponent.h"
#include "Templates/Casts.h"
#include "UObject/UnrealType.h"

namespace
{
// Rings around a sphere or capsule: 13 rings 15° apart from pole to pole, 24 points 15° apart on each. The
// radius is pushed out by 1/cos²(7.5°) so that the polyhedron between the points encloses the round shape.
constexpr int32 NumRings = 13;
constexpr int32 PointsPerRing = 24;
// Ring 6 lies at 6 × 15° = 90°, the widest circle. It and the rings before it form the upper half,
// the rings after it the lower half.
constexpr int32 EquatorRing = 6;
constexpr double RingStepDegrees = 15.0;
constexpr double RingRadiusFactor = 1.0173323801209992;

const FName CollisionConvexElemsName(TEXT("CollisionConvexElems"));

bool IsGameWorldObject(const UObject* Object)
{
	const UWorld* World = Object->GetWorld();
	return World && World->IsGameWorld();
}

// Both tests are needed: a saved asset lacks the transient flag, and a transient mesh outside a
// game world fails the world test.
bool IsRuntimeStaticMesh(const UStaticMesh* Mesh)
{
	return Mesh->HasAnyFlags(RF_Transient) && IsGameWorldObject(Mesh);
}

bool ExtractProceduralSection(UProceduralMeshComponent& Component, int32 SectionIndex, FHSTriangleMesh& OutMesh, FString& OutError)
{
	// The range is tested before the lookup, so a negative or too large index ends in the error
	// below.
	const FProcMeshSection* Section = SectionIndex >= 0 && SectionIndex < Component.GetNumSections() ? Component.GetProcMeshSection(SectionIndex) : nullptr;
	if (!Section)
	{
		OutError = TEXT("Procedural Mesh section does not exist.");
		return false;
	}
	// Built apart so that a section that fails validation leaves the caller's mesh as it was.
	FHSTriangleMesh Mesh;
	// Vertices are copied one for one, in order, so the section's indices stay valid without
	// remapping.
	Mesh.Vertices.Reserve(Section->ProcVertexBuffer.Num());
	for (const FProcMeshVertex& Vertex : Section->ProcVertexBuffer)
		Mesh.Vertices.Add(Vertex.Position);
	// An index beyond the int32 range would wrap to a plausible value: it becomes an invalid one instead, for
	// validation to reject.
	auto ToIndex = [](uint32 Index) { return Index > uint32(MAX_int32) ? INDEX_NONE : int32(Index); };
	const TArray<uint32>& Indices = Section->ProcIndexBuffer;
	// Only whole triples are read: 7 indices give 2 triangles and the last index is ignored.
	for (int32 First = 0; First + 2 < Indices.Num(); First += 3)
		Mesh.Triangles.Add(FIntVector(ToIndex(Indices[First]), ToIndex(Indices[First + 1]), ToIndex(Indices[First + 2])));
	if (!Mesh.Validate(OutError))
		return false;
	OutMesh = MoveTemp(Mesh);
	return true;
}

bool ApplyToDynamicMesh(UDynamicMeshComponent& Component, const FKAggregateGeom& Geom, FString& OutError)
{
	// With asynchronous cooking the body could still be unfinished when it is validated below. The
	// component's own setting is put back on every path out.
	const bool bWasAsyncCooking = Component.bUseAsyncCooking;
	Component.bUseAsyncCooking = false;
	// The false arguments put off the rebuild, so that the shapes and their flags are all in place
	// for the single cook in UpdateCollision.
	Component.SetComplexAsSimpleCollisionEnabled(false, false);
	Component.SetSimpleCollisionShapes(Geom, false);
	if (!CopyElementCollisionFlags(Geom, Component.AggGeom))
	{
		Component.bUseAsyncCooking = bWasAsyncCooking;
		OutError = TEXT("Dynamic Mesh changed the collision element layout while copying shapes.");
		return false;
	}
	Component.UpdateCollision(false);
	Component.bUseAsyncCooking = bWasAsyncCooking;

	UBodySetup* BodySetup = Component.GetBodySetup();
	// The body setup holds its own copy of the geometry, so the flags are written there as well,
	// after the cook and before the physics state is recreated.
	if (!BodySetup || !CopyElementCollisionFlags(Geom, BodySetup->AggGeom))
	{
		OutError = TEXT("Dynamic Mesh changed the collision element layout while cooking shapes.");
		return false;
	}
	if (!ValidateCookedCollision(BodySetup, OutError))
		return false;
	Component.RecreatePhysicsState();
	return true;
}

bool ApplyToStaticMesh(UStaticMesh& Mesh, const FKAggregateGeom& Geom, FString& OutError)
{
	// Tested again although extraction did so, because an asynchronous job leaves time between
	// reading the mesh and applying the result.
	if (!IsRuntimeStaticMesh(&Mesh))
	{
		OutError = TEXT("Static Mesh no longer belongs to a runtime game world.");
		return false;
	}
	Mesh.CreateBodySetup();
	UBodySetup* BodySetup = Mesh.GetBodySetup();
	CopyAggregateGeom(Geom, BodySetup->AggGeom);
	BodySetup->CollisionTraceFlag = CTF_UseSimpleAndComplex;
	// The old physics data must go first: CreatePhysicsMeshes does nothing for a body setup
	// already marked as created.
	BodySetup->InvalidatePhysicsData();
	BodySetup->CreatePhysicsMeshes();
	if (!ValidateCookedCollision(BodySetup, OutError))
		return false;
	// The body setup belongs to the mesh and is shared by every component that shows it, so each
	// registered user has to rebuild its physics state to pick up the new shapes.
	for (UPrimitiveComponent* Primitive : UPrimitiveComponent::GetRegisteredComponents())
	{
		UStaticMeshComponent* Component = Cast<UStaticMeshComponent>(Primitive);
		if (Component && !Component->HasAnyFlags(RF_ClassDefaultObject) && Component->GetStaticMesh() == &Mesh)
			Component->RecreatePhysicsState();
	}
	return true;
}

// The component's convex storage, found by reflection: only an array of the engine's convex elements is
// written through.
TArray<FKConvexElem>* FindReflectedConvexElems(UProceduralMeshComponent& Component)
{
	const FArrayProperty* Property = FindFProperty<FArrayProperty>(&Component, CollisionConvexElemsName);
	if (!Property || Property->GetInnerType() != typeid(FKConvexElem))
		return nullptr;
	// Points into the component itself, so writes through it change the component directly.
	return Property->ContainerPtrToValuePtr<TArray<FKConvexElem>>(&Component);
}

bool ApplyToProceduralMesh(UProceduralMeshComponent& Component, const FHSCollisionResult& Result, FString& OutError)
{
	// Looked up before anything is changed, so missing storage leaves the component as it was.
	TArray<FKConvexElem>* ComponentConvexElems = FindReflectedConvexElems(Component);
	if (!ComponentConvexElems)
	{
		OutError = TEXT("Procedural Mesh does not expose its expected reflected collision storage.");
		return false;
	}
	// One cloud per shape in the same order. The settings are later matched to the convex elements
	// by index alone.
	TArray<TArray<FVector>> PointClouds;
	PointClouds.Reserve(Result.Shapes.Num());
	for (const FHSShape& Shape : Result.Shapes)
		PointClouds.Add(ShapeToConvexPoints(Shape));

	const bool bWasAsyncCooking = Component.bUseAsyncCooking;
	Component.bUseComplexAsSimpleCollision = false;
	Component.bUseAsyncCooking = false;
	Component.SetCollisionConvexMeshes(PointClouds);
	Component.bUseAsyncCooking = bWasAsyncCooking;

	UBodySetup* BodySetup = Component.GetBodySetup();
	// Written to both copies: the component's array feeds later collision rebuilds, while the body
	// setup's elements are the ones in use now.
	if (!BodySetup || !CopyConvexElementSettings(Result.Shapes, *ComponentConvexElems) ||
		!CopyConvexElementSettings(Result.Shapes, BodySetup->AggGeom.ConvexElems))
	{
		OutError = TEXT("Procedural Mesh changed the collision element layout while converting shapes.");
		return false;
	}
	// Read before the flag is overwritten, because it resolves the default to the project's
	// setting. If that is already simple and complex, the cook just made is kept; otherwise the
	// data is cooked again under the new flag.
	const ECollisionTraceFlag EffectiveFlag = BodySetup->GetCollisionTraceFlag();
	BodySetup->CollisionTraceFlag = CTF_UseSimpleAndComplex;
	if (EffectiveFlag != CTF_UseSimpleAndComplex)
	{
		BodySetup->InvalidatePhysicsData();
		BodySetup->CreatePhysicsMeshes();
	}
	if (!ValidateCookedCollision(BodySetup, OutError))
		return false;
	Component.RecreatePhysicsState();
	return true;
}

bool ApplyShapes(UObject* Target, const FHSCollisionResult& Result, FString& OutError)
{
	if (!IsValid(Target) || !Result.Error.IsEmpty() || Result.bCancelled || Result.Shapes.IsEmpty())
	{
		OutError = TEXT("Target or generated collision is no longer valid.");
		return false;
	}
	FKAggregateGeom Geom;
	// Done before the target is touched, so a result that cannot be converted changes nothing.
	// This also holds for a Procedural Mesh, whose path does not use Geom.
	if (!Result.ConvertToAggregateGeom(Geom, OutError))
		return false;
	if (UDynamicMeshComponent* DynamicMesh = Cast<UDynamicMeshComponent>(Target))
		return ApplyToDynamicMesh(*DynamicMesh, Geom, OutError);
	if (UStaticMesh* StaticMesh = Cast<UStaticMesh>(Target))
		return ApplyToStaticMesh(*StaticMesh, Geom, OutError);
	if (UProceduralMeshComponent* ProceduralMesh = Cast<UProceduralMeshComponent>(Target))
		return ApplyToProceduralMesh(*ProceduralMesh, Result, OutError);
	OutError = TEXT("Unsupported collision target.");
	return false;
}

// Appends 13 × 24 = 312 points around the local Z axis, or 336 for a capsule with a cylinder part.
// With radius 10 and half length 20, R is about 10.17: ring 0 lies at Z 30.17, ring 6 at Z 20, the
// extra ring at Z -20 and ring 12 at Z -30.17. On the two pole rings the 24 points practically
// coincide.
void AddRingPoints(double Radius, double HalfLength, bool bCapsule, TArray<FVector>& OutPoints)
{
	const double R = Radius * RingRadiusFactor;
	for (int32 Ring = 0; Ring < NumRings; ++Ring)
	{
		const double Theta = FMath::DegreesToRadians(RingStepDegrees * Ring);
		const double Offset = Ring <= EquatorRing ? HalfLength : -HalfLength;
		for (int32 Point = 0; Point < PointsPerRing; ++Point)
		{
			const double Phi = FMath::DegreesToRadians(RingStepDegrees * Point);
			OutPoints.Add(FVector(R * std::sin(Theta) * std::cos(Phi), R * std::sin(Theta) * std::sin(Phi), R * std::cos(Theta) + Offset));
		}
		// With zero length this ring would only repeat the equator.
		if (Ring == EquatorRing && bCapsule && HalfLength > 0)
		{
			// The lower end of the cylinder part, so that both of its ends are present.
			for (int32 Point = 0; Point < PointsPerRing; ++Point)
			{
				const double Phi = FMath::DegreesToRadians(RingStepDegrees * Point);
				OutPoints.Add(FVector(R * std::cos(Phi), R * std::sin(Phi), -HalfLength));
			}
		}
	}
}
}

bool ExtractTargetMesh(UObject* Target, const FHSRuntimeSettings& Settings, FHSTriangleMesh& OutMesh, FString& OutError)
{
	if (!IsValid(Target))
	{
		OutError = TEXT("A valid collision target is required.");
		return false;
	}
	// NaN would slip past the comparison with zero, so finiteness is tested too. Zero is accepted
	// and means no deadline.
	if (!FMath::IsFinite(Settings.TimeBudgetSeconds) || Settings.TimeBudgetSeconds < 0)
	{
		OutError = TEXT("Time budget must be finite and nonnegative.");
		return false;
	}
	if (UDynamicMeshComponent* Component = Cast<UDynamicMeshComponent>(Target))
	{
		FString Error;
		bool bExtracted = false;
		// The callback runs before ProcessMesh returns, so it can fill these locals by reference.
		// Without a mesh bExtracted stays false and the general text below is used.
		if (UDynamicMesh* Mesh = Component->GetDynamicMesh())
			Mesh->ProcessMesh([&](const UE::Geometry::FDynamicMesh3& Source) { bExtracted = ExtractDynamicMesh(Source, OutMesh, Error); });
		if (bExtracted)
			return true;
		OutError = Error.IsEmpty() ? FString(TEXT("Dynamic Mesh has no valid geometry.")) : Error;
		return false;
	}
	if (UStaticMesh* Mesh = Cast<UStaticMesh>(Target))
	{
		if (!IsRuntimeStaticMesh(Mesh))
		{
			OutError = TEXT("Runtime Static Mesh collision requires a transient, runtime-created mesh with a game-world outer. Use the editor bake API for assets.");
			return false;
		}
		return ExtractStaticMeshLOD(Mesh, OutMesh, OutError, -1);
	}
	if (UProceduralMeshComponent* Component = Cast<UProceduralMeshComponent>(Target))
		return ExtractProceduralSection(*Component, Settings.MeshSection, OutMesh, OutError);
	OutError = TEXT("Target must be a Dynamic Mesh Component, a Procedural Mesh Component, or a runtime Static Mesh.");
	return false;
}

bool ApplyShapesToTarget(UObject* Target, const FHSCollisionResult& Result, FString& OutError)
{
	// Callers may pass Result's own Error as OutError: the text is written only once Result is no longer read.
	FString Error;
	// On success OutError keeps whatever text it held.
	const bool bApplied = ApplyShapes(Target, Result, Error);
	if (!bApplied)
		OutError = Error;
	return bApplied;
}

bool ValidateCookedCollision(const UBodySetup* BodySetup, FString& OutError)
{
	if (!BodySetup || BodySetup->bFailedToCreatePhysicsMeshes)
	{
		OutError = TEXT("The platform failed to cook the generated collision.");
		return false;
	}
	// Only convex elements need a cooked mesh; a body made of boxes, spheres or capsules alone
	// passes this loop.
	for (const FKConvexElem& Convex : BodySetup->AggGeom.ConvexElems)
		if (!Convex.GetChaosConvexMesh().IsValid())
		{
			OutError = TEXT("The platform did not create a Chaos convex mesh. Runtime cooking may be unavailable.");
			return false;
		}
	return true;
}

// Builds the points in the shape's local space, then places them with its transform. A type not
// listed here gives an empty array.
TArray<FVector> ShapeToConvexPoints(const FHSShape& Shape)
{
	TArray<FVector> Local;
	switch (Shape.Type)
	{
	case EHSHullType::Convex:
	case EHSHullType::Cylinder:
		Local = Shape.Vertices;
		break;
	case EHSHullType::Box:
	{
		// Dimensions are full edge lengths: (10, 20, 30) gives the eight corners at ±5, ±10 and
		// ±15.
		const FVector Half = Shape.Dimensions * 0.5;
		for (const double SX : {-1.0, 1.0})
			for (const double SY : {-1.0, 1.0})
				for (const double SZ : {-1.0, 1.0})
					Local.Add(FVector(SX * Half.X, SY * Half.Y, SZ * Half.Z));
		break;
	}
	case EHSHullType::Sphere:
		AddRingPoints(Shape.Radius, 0.0, false, Local);
		break;
	case EHSHullType::Capsule:
		// Length covers the cylinder part without the caps; half of it moves each cap away from
		// the centre.
		AddRingPoints(Shape.Radius, Shape.Length * 0.5, true, Local);
		break;
	default:
		break;
	}
	// The rotation is normalised as in the conversion, so a quaternion slightly off unit length does not
	// scale the points.
	const FTransform Placement(Shape.Transform.GetRotation().GetNormalized(), Shape.Transform.GetTranslation(), Shape.Transform.GetScale3D());
	// FTransform scales first, then rotates, then translates.
	TArray<FVector> Points;
	Points.Reserve(Local.Num());
	for (const FVector& Point : Local)
		Points.Add(Placement.TransformPosition(Point));
	return Points;
}

bool CopyConvexElementSettings(const TArray<FHSShape>& Shapes, TArray<FKConvexElem>& Elements)
{
	// A count mismatch is refused before any element is written, since pairing by index would give
	// shapes each other's settings.
	if (Shapes.Num() != Elements.Num())
		return false;
	for (int32 Index = 0; Index < Shapes.Num(); ++Index)
	{
		Elements[Index].SetName(Shapes[Index].Name);
		Elements[Index].SetCollisionEnabled(Shapes[Index].CollisionEnabled.GetValue());
		Elements[Index].SetContributeToMass(Shapes[Index].bContributeToMass);
	}
	return true;
}
