/*
 * Turns fitted collision shapes into the engine's aggregate geometry, checking each transform and
 * size before an element is made. Shapes are appended one by one to a local aggregate, and the
 * first failure stops the conversion with its text, so the caller's geometry changes only when all
 * shapes pass. Boxes, spheres and capsules keep a centre and scaled sizes, while convex and
 * cylinder shapes have their transform baked into the vertices. The finished aggregate reaches the
 * caller through a copy that also sets each element's collision flags.
 */
#include "HSConversion.h"

#include "CompGeom/ConvexHull3.h"

namespace
{
constexpr double ZeroScale = 1e-8;
// Applies to the squared length: a quaternion of length 1.004 gives 1.008 and passes, one of
// length 1.01 gives 1.0201 and fails.
constexpr double UnitQuatTolerance = 0.01;

const TCHAR* const InvalidTransformText = TEXT("Collision shape has an invalid transform.");
const TCHAR* const ZeroScaleText = TEXT("Collision shape scale must be nonzero on every axis.");
const TCHAR* const BoxText = TEXT("Box dimensions must be finite and positive.");
const TCHAR* const SphereText = TEXT("Sphere radius must be finite and positive.");
const TCHAR* const CapsuleText = TEXT("Capsule radius must be positive and its segment length nonnegative.");
const TCHAR* const ConvexRangeText = TEXT("Convex shape contains a non-finite vertex or exceeds Chaos float coordinate range.");
const TCHAR* const ConvexSolidText = TEXT("Convex shape requires at least four non-coplanar vertices.");
const TCHAR* const NotFittedText = TEXT("Only fitted collision shapes can be converted to native collision.");

bool IsFiniteVector(const FVector& V)
{
	return FMath::IsFinite(V.X) && FMath::IsFinite(V.Y) && FMath::IsFinite(V.Z);
}

bool IsWithinCoordinateRange(const FVector& V)
{
	// Finiteness is tested first because a NaN component can drop out of a maximum.
	return IsFiniteVector(V) && V.GetAbsMax() <= HSMaxCollisionCoordinate;
}

// A size in single precision: finite and positive as the float the element will hold (a tiny positive double
// would otherwise become a zero-sized element).
bool ToPositiveSize(double Value, float& Out)
{
	if (!FMath::IsFinite(Value) || Value <= 0 || Value > HSMaxCollisionCoordinate)
		return false;
	Out = float(Value);
	return Out > 0;
}

// Unlike a radius, a length may be zero or round to zero as a float; the capsule is then a sphere.
bool ToNonnegativeSize(double Value, float& Out)
{
	if (!FMath::IsFinite(Value) || Value < 0 || Value > HSMaxCollisionCoordinate)
		return false;
	Out = float(Value);
	return true;
}

template <typename ElemType>
void CopyShapeSettings(const FHSShape& Shape, ElemType& Elem)
{
	Elem.SetName(Shape.Name);
	Elem.SetCollisionEnabled(Shape.CollisionEnabled.GetValue());
	Elem.SetContributeToMass(Shape.bContributeToMass);
}

// Appends Shape's element to Geom; false with its text when the engine could not use it.
bool AppendShape(const FHSShape& Shape, FKAggregateGeom& Geom, FString& OutError)
{
	const FQuat& RawRotation = Shape.Transform.GetRotation();
	const FVector& Translation = Shape.Transform.GetTranslation();
	const FVector& Scale3D = Shape.Transform.GetScale3D();
	if (RawRotation.ContainsNaN() || !IsFiniteVector(Translation) || !IsFiniteVector(Scale3D) ||
		FMath::Abs(1.0 - RawRotation.SizeSquared()) > UnitQuatTolerance)
	{
		OutError = InvalidTransformText;
		return false;
	}
	// Sizes use the absolute scale, so a mirrored shape keeps positive dimensions. Placement below
	// keeps the signs, which mirrors convex vertices.
	const FVector Scale = Scale3D.GetAbs();
	if (Scale.GetMin() <= ZeroScale)
	{
		OutError = ZeroScaleText;
		return false;
	}
	// A rotation just off unit length would otherwise scale every vertex it turns.
	const FQuat Rotation = RawRotation.GetNormalized();
	const FTransform Placement(Rotation, Translation, Scale3D);
	const double LargestScale = Scale.GetMax();

	const bool bCentred = Shape.Type == EHSHullType::Box || Shape.Type == EHSHullType::Sphere || Shape.Type == EHSHullType::Capsule;
	if (bCentred && !IsWithinCoordinateRange(Translation))
	{
		// The centre is a single-precision coordinate of the physics engine, like every convex vertex.
		OutError = InvalidTransformText;
		return false;
	}

	switch (Shape.Type)
	{
	case EHSHullType::Box:
	{
		FKBoxElem Box;
		if (!ToPositiveSize(Scale.X * Shape.Dimensions.X, Box.X) || !ToPositiveSize(Scale.Y * Shape.Dimensions.Y, Box.Y) ||
			!ToPositiveSize(Scale.Z * Shape.Dimensions.Z, Box.Z))
		{
			OutError = BoxText;
			return false;
		}
		Box.Center = Translation;
		Box.Rotation = Rotation.Rotator();
		CopyShapeSettings(Shape, Box);
		Geom.BoxElems.Add(MoveTemp(Box));
		return true;
	}
	case EHSHullType::Sphere:
	{
		FKSphereElem Sphere;
		// A sphere cannot stretch by axis, so the largest scale is used and the result covers the
		// scaled shape: radius 10 under scale (1, 2, 3) becomes 30.
		if (!ToPositiveSize(LargestScale * Shape.Radius, Sphere.Radius))
		{
			OutError = SphereText;
			return false;
		}
		Sphere.Center = Translation;
		CopyShapeSettings(Shape, Sphere);
		Geom.SphereElems.Add(MoveTemp(Sphere));
		return true;
	}
	case EHSHullType::Capsule:
	{
		FKSphylElem Capsule;
		// The radius takes the largest scale but the segment only the Z scale: radius 10 and
		// length 20 under scale (3, 1, 2) become 30 and 40.
		if (!ToPositiveSize(LargestScale * Shape.Radius, Capsule.Radius) || !ToNonnegativeSize(Scale.Z * Shape.Length, Capsule.Length))
		{
			OutError = CapsuleText;
			return false;
		}
		Capsule.Center = Translation;
		Capsule.Rotation = Rotation.Rotator();
		CopyShapeSettings(Shape, Capsule);
		Geom.SphylElems.Add(MoveTemp(Capsule));
		return true;
	}
	case EHSHullType::Convex:
	// A cylinder is built from its Vertices alone; its radius and length are not read here, so one
	// without vertices fails the solid test below.
	case EHSHullType::Cylinder:
	{
		FKConvexElem Convex;
		Convex.VertexData.Reserve(Shape.Vertices.Num());
		for (const FVector& Vertex : Shape.Vertices)
		{
			// The range check applies to the placed vertex, since scale and translation can push a
			// small local coordinate out of range.
			const FVector Placed = Placement.TransformPosition(Vertex);
			if (!IsWithinCoordinateRange(Placed))
			{
				OutError = ConvexRangeText;
				return false;
			}
			Convex.VertexData.Add(Placed);
		}
		UE::Geometry::FConvexHull3d Hull;
		// Four points can still be coplanar, so the hull's dimension must come out as 3.
		if (Convex.VertexData.Num() <= 3 || !Hull.Solve(Convex.VertexData) || Hull.GetDimension() != 3)
		{
			OutError = ConvexSolidText;
			return false;
		}
		// The hull was solved over VertexData itself, so its indices fit that array directly.
		// Points inside the hull stay in the array unreferenced.
		for (const UE::Geometry::FIndex3i& Triangle : Hull.GetTriangles())
		{
			Convex.IndexData.Add(Triangle.A);
			Convex.IndexData.Add(Triangle.B);
			Convex.IndexData.Add(Triangle.C);
		}
		// The box is computed from VertexData, so this must follow the last added vertex.
		Convex.UpdateElemBox();
		CopyShapeSettings(Shape, Convex);
		Geom.ConvexElems.Add(MoveTemp(Convex));
		return true;
	}
	default:
		OutError = NotFittedText;
		return false;
	}
}
}

// No shapes is a success that leaves Out empty. On failure Out keeps its old content.
bool FHSCollisionResult::ConvertToAggregateGeom(FKAggregateGeom& Out, FString& OutError) const
{
	OutError.Empty();
	FKAggregateGeom Geom;
	FString Error;
	for (const FHSShape& Shape : Shapes)
		if (!AppendShape(Shape, Geom, Error))
		{
			OutError = Error;
			return false;
		}
	CopyAggregateGeom(Geom, Out);
	return true;
}

void CopyAggregateGeom(const FKAggregateGeom& Source, FKAggregateGeom& Dest)
{
	// Copying onto itself would free the render data for nothing.
	if (&Source == &Dest)
		return;
	Dest.FreeRenderInfo();
	Dest = Source;
	// Setting the flags explicitly means the result does not depend on whether element assignment
	// carries them.
	CopyElementCollisionFlags(Source, Dest);
}

// Elements are paired by index across all kinds. Count and types are checked in full before the
// first write, so a false result leaves Dest unchanged. A box and a sphere against two boxes agree
// in count but fail on type.
bool CopyElementCollisionFlags(const FKAggregateGeom& Source, FKAggregateGeom& Dest)
{
	const int32 Count = Source.GetElementCount();
	if (Count != Dest.GetElementCount())
		return false;
	for (int32 Index = 0; Index < Count; ++Index)
		if (Source.GetElement(Index)->GetShapeType() != Dest.GetElement(Index)->GetShapeType())
			return false;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FKShapeElem* From = Source.GetElement(Index);
		FKShapeElem* To = Dest.GetElement(Index);
		To->SetCollisionEnabled(From->GetCollisionEnabled());
		To->SetContributeToMass(From->GetContributeToMass());
	}
	return true;
}
