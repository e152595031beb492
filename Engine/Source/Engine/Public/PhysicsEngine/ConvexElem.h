// FKConvexElem: a convex hull given by its points; cooking attaches the cooked (Chaos) convex mesh.
#pragma once

#include "Chaos/Convex.h"
#include "PhysicsEngine/ShapeElem.h"

struct ENGINE_API FKConvexElem : public FKShapeElem
{
	FKConvexElem() : FKShapeElem(EAggCollisionShape::Convex) {}

	// The bounding box of VertexData (in the element's own space).
	void UpdateElemBox();
	FTransform GetTransform() const { return Transform; }
	void SetTransform(const FTransform& InTransform) { Transform = InTransform; }

	// The cooked mesh, or null before cooking and when cooking made none. Copies share it.
	const TSharedPtr<Chaos::FConvex>& GetChaosConvexMesh() const { return ChaosConvex; }
	void SetChaosConvexMesh(TSharedPtr<Chaos::FConvex>&& InChaosConvex) { ChaosConvex = MoveTemp(InChaosConvex); }
	void ResetChaosConvexMesh() { ChaosConvex.Reset(); }

	TArray<FVector> VertexData;
	// Triangles of the hull, three indices into VertexData each (may be empty: cooking builds its own hull).
	TArray<int32> IndexData;
	FBox ElemBox;

private:
	FTransform Transform = FTransform::Identity;
	TSharedPtr<Chaos::FConvex> ChaosConvex;
};
