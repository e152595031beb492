/*
 * Presents nine typed shape lists as one indexed sequence. ForEachList fixes their order, and the
 * total count, lookup by index and emptying all go through it, so the indexes from zero up to
 * GetElementCount() - 1 are the ones GetElement can resolve.
 */
#include "PhysicsEngine/AggregateGeom.h"

namespace
{
// Walks the nine lists in the combined order; Visit returns true to stop.
template <typename AggregateType, typename VisitType>
void ForEachList(AggregateType& Geom, VisitType&& Visit)
{
	// The || operators run left to right and stop at the first true. A list left out here would be
	// neither counted, found nor emptied.
	Visit(Geom.SphereElems) || Visit(Geom.BoxElems) || Visit(Geom.SphylElems) || Visit(Geom.ConvexElems) ||
		Visit(Geom.TaperedCapsuleElems) || Visit(Geom.LevelSetElems) || Visit(Geom.SkinnedLevelSetElems) ||
		Visit(Geom.MLLevelSetElems) || Visit(Geom.SkinnedTriangleMeshElems);
}

template <typename ElemType, typename AggregateType>
ElemType* FindElement(AggregateType& Geom, int32 InIndex)
{
	ElemType* Found = nullptr;
	if (InIndex < 0)
		return nullptr;
	// Index within the lists still ahead. With 2 spheres and 3 boxes, index 3 passes the spheres
	// with 1 remaining and picks the second box. Past the last element no list matches and Found
	// stays null.
	int32 Remaining = InIndex;
	ForEachList(Geom, [&](auto& List) {
		if (Remaining < List.Num())
		{
			// Points into the list's own storage, so the result is good only until that list is
			// changed.
			Found = &List[Remaining];
			return true;
		}
		Remaining -= List.Num();
		return false;
	});
	return Found;
}
}

int32 FKAggregateGeom::GetElementCount() const
{
	int32 Count = 0;
	ForEachList(*this, [&](const auto& List) {
		Count += List.Num();
		return false;
	});
	return Count;
}

int32 FKAggregateGeom::GetElementCount(EAggCollisionShape::Type Type) const
{
	switch (Type)
	{
	case EAggCollisionShape::Sphere: return SphereElems.Num();
	case EAggCollisionShape::Box: return BoxElems.Num();
	case EAggCollisionShape::Sphyl: return SphylElems.Num();
	case EAggCollisionShape::Convex: return ConvexElems.Num();
	case EAggCollisionShape::TaperedCapsule: return TaperedCapsuleElems.Num();
	case EAggCollisionShape::LevelSet: return LevelSetElems.Num();
	case EAggCollisionShape::SkinnedLevelSet: return SkinnedLevelSetElems.Num();
	case EAggCollisionShape::MLLevelSet: return MLLevelSetElems.Num();
	case EAggCollisionShape::SkinnedTriangleMesh: return SkinnedTriangleMeshElems.Num();
	default: return 0;
	}
}

FKShapeElem* FKAggregateGeom::GetElement(int32 InIndex)
{
	return FindElement<FKShapeElem>(*this, InIndex);
}

const FKShapeElem* FKAggregateGeom::GetElement(int32 InIndex) const
{
	return FindElement<const FKShapeElem>(*this, InIndex);
}

void FKAggregateGeom::EmptyElements()
{
	ForEachList(*this, [](auto& List) {
		List.Empty();
		// Returning false carries the walk on to the next list, so none is skipped.
		return false;
	});
}
