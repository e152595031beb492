/*
 * Answers line traces and sphere sweeps against placed shapes with closed-form tests, and forwards
 * simulated spheres to a rigid body world. A query becomes a ray with a unit direction, and shapes
 * are grown by the sweep radius, so traces and sweeps share one path. The nearest hit is picked
 * first among the shapes of a body, then among the bodies of the scene. Convex shapes depend on
 * FinishPolytope having made planes, windings, bounds and edges agree with the placed corners. The
 * rigid body world is created by the first request for a sphere, and queries do not see its
 * spheres.
 */
#include "PhysScene.h"

#include "RigidBodyWorld.h"

#include <cmath>
#include <limits>

namespace
{
// Any finite distance beats this, so a fresh hit record accepts the first real candidate. It also
// serves as the open end of the interval in RayPolytopeExact.
constexpr double NoHit = std::numeric_limits<double>::infinity();
// Directions shorter than this (squared) make a query of zero length.
constexpr double ZeroLengthSquared = 1e-24;

// A query along a ray: Start + t·Direction (unit) for t in [0, Length], with the moving sphere's radius
// (0 for a line trace). Every shape test inflates the shape by SweepRadius and traces the ray against it.
struct FQueryRay
{
	FVector Start;
	FVector Direction;
	// Stays 0 for a point query, where the tests then reject any entry with T above 0.
	double Length = 0;
	double SweepRadius = 0;
};

// Passed in and out of the shape tests: T holds the best distance so far on entry, and an entry
// hit must be strictly nearer to replace it. Successive tests on the same record therefore leave
// the nearest one.
struct FShapeHit
{
	double T = NoHit;
	FVector Normal = FVector(0, 0, 0);
	// Set together with T = 0. The start-inside branches do not compare against the incoming T, so
	// QueryShapes has to rank them itself.
	bool bStartInside = false;
};

FVector ClosestPointOnSegment(const FVector& P, const FVector& A, const FVector& B)
{
	// Projects P onto the line and clamps to the ends. With A = (0,0,0), B = (10,0,0) and P =
	// (13,4,0), S is 130 / 100 = 1.3, clamped to 1, which gives B.
	const FVector AB = B - A;
	const double LengthSquared = AB | AB;
	// Coinciding ends have no direction; returning A avoids dividing by zero.
	if (LengthSquared <= 0)
		return A;
	const double S = FMath::Clamp(((P - A) | AB) / LengthSquared, 0.0, 1.0);
	return A + AB * S;
}

// First t at which the ray comes within Radius of Centre; false when it never does within the ray.
bool RaySphere(const FQueryRay& Ray, const FVector& Centre, double Radius, FShapeHit& Out)
{
	const FVector M = Ray.Start - Centre;
	// C is the squared distance to the centre minus the squared radius, so zero or less means the
	// start is inside or on the sphere.
	const double C = (M | M) - Radius * Radius;
	if (C <= 0)
	{
		Out = {0, M.GetSafeNormal(), true};
		return true;
	}
	const double B = M | Ray.Direction;
	// The start is outside here, so a ray that does not head towards the centre can never reach
	// the sphere.
	if (B >= 0)
		return false;
	// Because Direction is unit length, the quadratic is t² + 2Bt + C = 0. Start (-10,0,0),
	// direction +X, a centre at the origin and radius 3 give B = -10, C = 91, discriminant 9 and T
	// = 10 - 3 = 7.
	const double Discriminant = B * B - C;
	if (Discriminant < 0)
		return false;
	const double T = -B - std::sqrt(Discriminant);
	if (T > Ray.Length || T >= Out.T)
		return false;
	Out = {FMath::Max(T, 0.0), (Ray.Start + Ray.Direction * T - Centre).GetSafeNormal(), false};
	return true;
}

// First t at which the ray comes within Radius of the segment's interior (the side of the round cylinder).
bool RayCylinderSide(const FQueryRay& Ray, const FVector& A, const FVector& B, double Radius, FShapeHit& Out)
{
	const FVector Axis = B - A;
	const double AxisLengthSquared = Axis | Axis;
	if (AxisLengthSquared <= 0)
		return false;
	const FVector M = Ray.Start - A;
	// Removing the part along the axis from start and direction turns the cylinder into a circle
	// in the plane across it. DPerp is not unit length, so QA stays in the quadratic.
	const FVector MPerp = M - Axis * ((M | Axis) / AxisLengthSquared);
	const FVector DPerp = Ray.Direction - Axis * ((Ray.Direction | Axis) / AxisLengthSquared);
	const double QA = DPerp | DPerp;
	if (QA <= 1e-300)
		return false; // parallel to the axis: only the end caps can be met
	const double QB = MPerp | DPerp;
	const double QC = (MPerp | MPerp) - Radius * Radius;
	const double Discriminant = QB * QB - QA * QC;
	if (Discriminant < 0)
		return false;
	const double T = (-QB - std::sqrt(Discriminant)) / QA;
	// A negative T means the infinite cylinder was entered behind the start. If the start lies
	// inside it but beyond an end, the end spheres find the hit.
	if (T < 0 || T > Ray.Length || T >= Out.T)
		return false;
	const FVector P = Ray.Start + Ray.Direction * T;
	const double S = ((P - A) | Axis) / AxisLengthSquared;
	// Points past either end belong to the infinite cylinder but not to this segment.
	if (S < 0 || S > 1)
		return false;
	Out = {T, (P - (A + Axis * S)).GetSafeNormal(), false};
	return true;
}

// Needs the start test first: RayCylinderSide looks for an entry point and reports nothing for a
// start that is already inside.
bool RayCapsule(const FQueryRay& Ray, const FVector& A, const FVector& B, double Radius, FShapeHit& Out)
{
	const FVector Closest = ClosestPointOnSegment(Ray.Start, A, B);
	if (FVector::DistSquared(Ray.Start, Closest) <= Radius * Radius)
	{
		Out = {0, (Ray.Start - Closest).GetSafeNormal(), true};
		return true;
	}
	// All three tests must run, which |= ensures because it does not short-circuit. They share
	// Out, so the nearest of side and end caps remains.
	bool bHit = RayCylinderSide(Ray, A, B, Radius, Out);
	bHit |= RaySphere(Ray, A, Radius, Out);
	bHit |= RaySphere(Ray, B, Radius, Out);
	return bHit;
}

// Expects P on the plane of the face and does not check its height. The face must wind
// counter-clockwise seen from outside, otherwise the edge normals point inwards.
bool IsInsideFacePolygon(const FPhysicsShape& Shape, int32 FaceIndex, const FVector& P)
{
	const TArray<int32>& Face = Shape.Faces[FaceIndex];
	const FVector Normal = Shape.Planes[FaceIndex].GetNormal();
	// Grows with the largest side of the shape, so a point on an edge shared by two faces is not
	// lost to rounding in both.
	const double Tolerance = 1e-12 * FMath::Max(1.0, (Shape.Bounds.Max - Shape.Bounds.Min).GetMax());
	for (int32 Index = 0; Index < Face.Num(); ++Index)
	{
		const FVector& A = Shape.Vertices[Face[Index]];
		const FVector& B = Shape.Vertices[Face[(Index + 1) % Face.Num()]];
		// For an edge along +X on a face with normal +Z the cross product gives -Y, which is
		// outside since the polygon lies on the +Y side.
		const FVector EdgeNormal = ((B - A) ^ Normal).GetSafeNormal(); // points out of the polygon
		if (((P - A) | EdgeNormal) > Tolerance)
			return false;
	}
	return true;
}

// Returns 0 with P itself as the closest point when P is inside or on the surface. Otherwise it
// takes the minimum over the faces that P is in front of.
double PointPolytopeDistanceSquared(const FPhysicsShape& Shape, const FVector& P, FVector& OutClosest)
{
	bool bInside = true;
	for (const FPlane& Plane : Shape.Planes)
		if (Plane.PlaneDot(P) > 0)
		{
			bInside = false;
			break;
		}
	if (bInside)
	{
		OutClosest = P;
		return 0;
	}
	double Best = NoHit;
	for (int32 FaceIndex = 0; FaceIndex < Shape.Faces.Num(); ++FaceIndex)
	{
		const FPlane& Plane = Shape.Planes[FaceIndex];
		const double Height = Plane.PlaneDot(P);
		if (Height <= 0)
			continue; // the nearest boundary point of a convex body lies on a face that P is in front of
		const FVector Projected = P - Plane.GetNormal() * Height;
		// When the projection falls within the polygon, the height is already the shortest
		// distance to this face, so its edges need no look.
		if (IsInsideFacePolygon(Shape, FaceIndex, Projected))
		{
			if (Height * Height < Best)
			{
				Best = Height * Height;
				OutClosest = Projected;
			}
			continue;
		}
		const TArray<int32>& Face = Shape.Faces[FaceIndex];
		// The projection missed the polygon, so the closest point of this face is on its outline.
		// Corners are covered by the clamping in ClosestPointOnSegment.
		for (int32 Index = 0; Index < Face.Num(); ++Index)
		{
			const FVector Closest = ClosestPointOnSegment(P, Shape.Vertices[Face[Index]], Shape.Vertices[Face[(Index + 1) % Face.Num()]]);
			const double DistanceSquared = FVector::DistSquared(P, Closest);
			if (DistanceSquared < Best)
			{
				Best = DistanceSquared;
				OutClosest = Closest;
			}
		}
	}
	return Best;
}

// A line against the polytope: the segment clipped by every face plane.
bool RayPolytopeExact(const FQueryRay& Ray, const FPhysicsShape& Shape, FShapeHit& Out)
{
	// Clips the whole line rather than the query's range, so that Enter at or below 0 can tell
	// that the start is inside.
	double Enter = -NoHit;
	double Exit = NoHit;
	FVector EnterNormal(0, 0, 0);
	for (const FPlane& Plane : Shape.Planes)
	{
		const double Height = Plane.PlaneDot(Ray.Start);
		const double Approach = Plane.GetNormal() | Ray.Direction;
		// Parallel to the plane: the ray stays on one side for good, so it either misses the solid
		// or is not limited by this face.
		if (Approach == 0)
		{
			if (Height > 0)
				return false;
			continue;
		}
		// A height of 6 and an approach of -0.5 give T = 12. Facing planes are entered and the
		// others are left, so the solid lies between the latest entry and the earliest exit.
		const double T = -Height / Approach;
		if (Approach < 0)
		{
			if (T > Enter)
			{
				// The last plane to be entered is the one actually hit, hence its normal is kept.
				Enter = T;
				EnterNormal = Plane.GetNormal();
			}
		}
		else
			Exit = FMath::Min(Exit, T);
		if (Enter > Exit)
			return false;
	}
	// The solid lies entirely behind the start.
	if (Exit < 0)
		return false;
	if (Enter <= 0)
	{
		// There is no entry face for a start inside, so the normal opposes the direction of
		// travel.
		Out = {0, -Ray.Direction, true};
		return true;
	}
	if (Enter > Ray.Length || Enter >= Out.T)
		return false;
	Out = {Enter, EnterNormal, false};
	return true;
}

// A sphere against the polytope: the ray against the polytope grown by the radius, whose boundary is made of
// the faces pushed out, round cylinders about the edges and spheres about the corners.
// Clips the ray by every face plane pushed out by Offset. False when nothing of the ray is left; otherwise
// whether the start lies inside all of them.
bool ClipByPlanes(const FQueryRay& Ray, const FPhysicsShape& Shape, double Offset, bool& bOutStartInside)
{
	// Unlike RayPolytopeExact, this begins with the query's own range, so planes reached after the
	// end reject the ray too.
	double Enter = 0;
	double Exit = Ray.Length;
	bOutStartInside = true;
	for (const FPlane& Plane : Shape.Planes)
	{
		const double Height = Plane.PlaneDot(Ray.Start) - Offset;
		// Complete only when the function returns true; an early return leaves the remaining
		// planes unchecked.
		bOutStartInside &= Height <= 0;
		const double Approach = Plane.GetNormal() | Ray.Direction;
		if (Approach == 0)
		{
			if (Height > 0)
				return false;
			continue;
		}
		const double T = -Height / Approach;
		if (Approach < 0)
			Enter = FMath::Max(Enter, T);
		else
			Exit = FMath::Min(Exit, T);
		if (Enter > Exit)
			return false;
	}
	return true;
}

// Rejects with the pushed-out planes, then tests for overlap at the start, and then lets faces,
// edges and corners compete for the smallest T in Out.
bool RayPolytopeInflated(const FQueryRay& Ray, const FPhysicsShape& Shape, FShapeHit& Out)
{
	const double Radius = Ray.SweepRadius;
	// The planes pushed out by the radius enclose the grown polytope: a ray that misses them misses it, and a
	// start outside them is farther than the radius from the polytope.
	bool bStartInsidePushedPlanes = false;
	if (!ClipByPlanes(Ray, Shape, Radius, bStartInsidePushedPlanes))
		return false;
	FVector Closest;
	if (bStartInsidePushedPlanes && PointPolytopeDistanceSquared(Shape, Ray.Start, Closest) <= Radius * Radius)
	{
		// With the sphere's centre inside the polytope, the closest point is the start itself and
		// no direction can be formed, so the normal falls back to opposing the motion.
		const FVector Away = (Ray.Start - Closest).GetSafeNormal();
		Out = {0, Away.IsZero() ? -Ray.Direction : Away, true};
		return true;
	}
	bool bHit = false;
	for (int32 FaceIndex = 0; FaceIndex < Shape.Faces.Num(); ++FaceIndex)
	{
		const FPlane& Plane = Shape.Planes[FaceIndex];
		const double Approach = Plane.GetNormal() | Ray.Direction;
		// A convex body is first met through a surface facing the motion, so faces turned away or
		// parallel are skipped.
		if (Approach >= 0)
			continue;
		// The distance at which the sphere's surface reaches the plane: height 10, radius 2 and
		// approach -1 give T = 8.
		const double T = -(Plane.PlaneDot(Ray.Start) - Radius) / Approach;
		if (T < 0 || T > Ray.Length || T >= Out.T)
			continue;
		// Goes from the sphere's centre back to the face. The touch must lie in the real polygon,
		// because beyond its outline the grown surface is round and belongs to the edge and corner
		// tests.
		const FVector Touch = Ray.Start + Ray.Direction * T - Plane.GetNormal() * Radius;
		if (!IsInsideFacePolygon(Shape, FaceIndex, Touch))
			continue;
		Out = {T, Plane.GetNormal(), false};
		bHit = true;
	}
	for (const UE::Geometry::FIndex2i& Edge : Shape.Edges)
		bHit |= RayCylinderSide(Ray, Shape.Vertices[Edge.A], Shape.Vertices[Edge.B], Radius, Out);
	for (const FVector& Vertex : Shape.Vertices)
		bHit |= RaySphere(Ray, Vertex, Radius, Out);
	return bHit;
}

bool RayBoxOverlaps(const FQueryRay& Ray, const FBox& Box)
{
	// Slab test on the box grown by the sweep radius; a cheap rejection only.
	double Enter = 0;
	double Exit = Ray.Length;
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		const double Origin = Ray.Start[Axis];
		const double Direction = Ray.Direction[Axis];
		const double Low = Box.Min[Axis] - Ray.SweepRadius;
		const double High = Box.Max[Axis] + Ray.SweepRadius;
		// Handled apart to avoid dividing by zero; inside the slab, this axis sets no limit.
		if (Direction == 0)
		{
			if (Origin < Low || Origin > High)
				return false;
			continue;
		}
		double T0 = (Low - Origin) / Direction;
		double T1 = (High - Origin) / Direction;
		// A negative direction meets the high side first. Origin 20, direction -1, Low 5 and High
		// 9 give 15 and 11, swapped to enter at 11 and leave at 15.
		if (T0 > T1)
			std::swap(T0, T1);
		Enter = FMath::Max(Enter, T0);
		Exit = FMath::Min(Exit, T1);
		if (Enter > Exit)
			return false;
	}
	return true;
}

// Round shapes take the sweep radius as an addition to their own, which makes the grown test
// exact. A convex grown by a radius is no longer a polytope, hence its separate sweep test.
bool QueryShape(const FQueryRay& Ray, const FPhysicsShape& Shape, FShapeHit& Out)
{
	switch (Shape.Kind)
	{
	case EPhysicsShapeKind::Sphere:
		return RaySphere(Ray, Shape.Centre, Shape.Radius + Ray.SweepRadius, Out);
	case EPhysicsShapeKind::Capsule:
		return RayCapsule(Ray, Shape.SegmentA, Shape.SegmentB, Shape.Radius + Ray.SweepRadius, Out);
	case EPhysicsShapeKind::Convex:
		if (!RayBoxOverlaps(Ray, Shape.Bounds))
			return false;
		return Ray.SweepRadius > 0 ? RayPolytopeInflated(Ray, Shape, Out) : RayPolytopeExact(Ray, Shape, Out);
	}
	return false;
}

bool QueryShapes(const TArray<FPhysicsShape>& Shapes, const FVector& Start, const FVector& End, double SweepRadius,
				 FPhysicsQueryHit& OutHit)
{
	// Cleared first, so a miss leaves a default result rather than one from an earlier query.
	OutHit = FPhysicsQueryHit();
	const FVector Delta = End - Start;
	const double LengthSquared = Delta | Delta;
	FQueryRay Ray;
	Ray.Start = Start;
	Ray.SweepRadius = SweepRadius;
	if (LengthSquared > ZeroLengthSquared)
	{
		Ray.Length = std::sqrt(LengthSquared);
		Ray.Direction = Delta / Ray.Length;
	}
	else
		Ray.Direction = FVector(0, 0, 1); // a point query: only a start inside can hit

	FShapeHit Best;
	int32 BestShape = INDEX_NONE;
	for (int32 Index = 0; Index < Shapes.Num(); ++Index)
	{
		if (!CollisionEnabledHasQuery(Shapes[Index].CollisionEnabled))
			continue;
		FShapeHit Candidate;
		// Handing over the best distance lets the shape tests drop anything that is not nearer.
		Candidate.T = Best.T;
		// The second condition matters at T = 0: a shape containing the start replaces one that is
		// merely touched there. Between two shapes that both contain the start, the earlier one
		// stays.
		if (QueryShape(Ray, Shapes[Index], Candidate) && (Candidate.T < Best.T || (Candidate.bStartInside && !Best.bStartInside)))
		{
			Best = Candidate;
			BestShape = Index;
		}
	}
	if (BestShape == INDEX_NONE)
		return false;
	OutHit.bBlockingHit = true;
	OutHit.bStartPenetrating = Best.bStartInside;
	OutHit.Distance = Best.T;
	// Fraction of the way from Start to End; a point query has no length to divide by and reports
	// 0.
	OutHit.Time = Ray.Length > 0 ? Best.T / Ray.Length : 0.0;
	OutHit.Location = Start + Ray.Direction * Best.T;
	OutHit.ImpactNormal = Best.Normal;
	// Location is the centre of the moving sphere, so the contact is one radius back along the
	// normal. Sweeping radius 2 from z = 10 to z = 0 onto a floor at 0 gives distance 8, time 0.8,
	// location z = 2 and impact z = 0.
	OutHit.ImpactPoint = OutHit.Location - Best.Normal * SweepRadius;
	OutHit.ElementIndex = Shapes[BestShape].ElementIndex;
	return true;
}

// Neighbouring faces name their common edge in opposite directions; sorting the two indices makes
// both produce the same key. Edges are appended, so this expects a shape without any.
void CollectEdges(FPhysicsShape& Shape)
{
	TSet<uint64> Seen;
	for (const TArray<int32>& Face : Shape.Faces)
		for (int32 Index = 0; Index < Face.Num(); ++Index)
		{
			const int32 A = FMath::Min(Face[Index], Face[(Index + 1) % Face.Num()]);
			const int32 B = FMath::Max(Face[Index], Face[(Index + 1) % Face.Num()]);
			// The casts to uint32 keep the lower index from spilling into the upper half. Edge 2-6
			// becomes 2 · 2^32 + 6.
			const uint64 Key = (uint64(uint32(A)) << 32) | uint32(B);
			if (!Seen.Contains(Key))
			{
				Seen.Add(Key);
				Shape.Edges.Add(UE::Geometry::FIndex2i(A, B));
			}
		}
}

// Planes from the placed corners: an affine map keeps faces flat, but not their normals.
void FinishPolytope(FPhysicsShape& Shape)
{
	Shape.Bounds = FBox(Shape.Vertices);
	// The mean of the corners lies inside a convex body, which makes it the reference for telling
	// outward from inward below.
	FVector Inside(0, 0, 0);
	for (const FVector& Vertex : Shape.Vertices)
		Inside += Vertex;
	Inside /= double(Shape.Vertices.Num());
	Shape.Planes.Reset();
	for (TArray<int32>& Face : Shape.Faces)
	{
		// Sums over all edges instead of crossing two, so collinear corners do no harm. For the
		// top of a box with half extents 1 the sum is (0, 0, 8).
		FVector Normal(0, 0, 0);
		for (int32 Index = 0; Index < Face.Num(); ++Index)
		{
			const FVector& A = Shape.Vertices[Face[Index]];
			const FVector& B = Shape.Vertices[Face[(Index + 1) % Face.Num()]];
			Normal.X += (A.Y - B.Y) * (A.Z + B.Z);
			Normal.Y += (A.Z - B.Z) * (A.X + B.X);
			Normal.Z += (A.X - B.X) * (A.Y + B.Y);
		}
		Normal = Normal.GetSafeNormal();
		// Averaging over the corners spreads rounding instead of trusting a single one.
		double Offset = 0;
		for (int32 Index : Face)
			Offset += Normal | Shape.Vertices[Index];
		Offset /= Face.Num();
		if ((Normal | Inside) - Offset > 0)
		{
			// A mirroring map turned the face around: keep it counter-clockwise from outside.
			Normal = -Normal;
			Offset = -Offset;
			// Normal, offset and winding must flip together, because IsInsideFacePolygon derives
			// its edge normals from both winding and normal.
			std::reverse(Face.begin(), Face.end());
		}
		// One plane is added per face in the same order, so Planes[i] belongs to Faces[i]; the
		// tests above index both with one number.
		Shape.Planes.Add(FPlane(Normal, Offset));
	}
	CollectEdges(Shape);
}
}

bool CollisionEnabledHasQuery(ECollisionEnabled::Type CollisionEnabled)
{
	return CollisionEnabled == ECollisionEnabled::QueryOnly || CollisionEnabled == ECollisionEnabled::QueryAndPhysics ||
		   CollisionEnabled == ECollisionEnabled::QueryAndProbe;
}

bool CollisionEnabledHasPhysics(ECollisionEnabled::Type CollisionEnabled)
{
	// QueryAndProbe is absent here although it counts for queries: such shapes answer traces but
	// are not handed to the simulation.
	return CollisionEnabled == ECollisionEnabled::PhysicsOnly || CollisionEnabled == ECollisionEnabled::QueryAndPhysics;
}

FPhysicsShape FPhysicsShape::MakeSphere(const FVector& Centre, double Radius)
{
	FPhysicsShape Shape;
	Shape.Kind = EPhysicsShapeKind::Sphere;
	Shape.Centre = Centre;
	Shape.Radius = Radius;
	Shape.Bounds = FBox::BuildAABB(Centre, FVector(Radius));
	return Shape;
}

FPhysicsShape FPhysicsShape::MakeCapsule(const FVector& A, const FVector& B, double Radius)
{
	FPhysicsShape Shape;
	Shape.Kind = EPhysicsShapeKind::Capsule;
	Shape.SegmentA = A;
	Shape.SegmentB = B;
	Shape.Centre = (A + B) * 0.5;
	Shape.Radius = Radius;
	// A and B are the centres of the end caps, so the box reaches a radius past them: ends at z =
	// -5 and 5 with radius 2 span -7 to 7.
	Shape.Bounds = FBox(A.ComponentMin(B) - FVector(Radius), A.ComponentMax(B) + FVector(Radius));
	return Shape;
}

FPhysicsShape FPhysicsShape::MakeBox(const FVector& Centre, const FQuat& Rotation, const FVector& HalfExtents,
									 const FTransform& Transform)
{
	FPhysicsShape Shape;
	Shape.Kind = EPhysicsShapeKind::Convex;
	// Corner c has bit 0 for +X, bit 1 for +Y, bit 2 for +Z.
	for (int32 Corner = 0; Corner < 8; ++Corner)
	{
		// Corner 5 is binary 101, so it sits at +X, -Y, +Z. The box's own rotation is applied
		// about its centre before the transform places the corner.
		const FVector Local((Corner & 1) ? HalfExtents.X : -HalfExtents.X, (Corner & 2) ? HalfExtents.Y : -HalfExtents.Y,
							(Corner & 4) ? HalfExtents.Z : -HalfExtents.Z);
		Shape.Vertices.Add(Transform.TransformPosition(Centre + Rotation.RotateVector(Local)));
	}
	// In order -X, +X, -Y, +Y, -Z, +Z, wound counter-clockwise from outside. The numbers follow
	// the corner bits, so the two must change together.
	Shape.Faces = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
	Shape.Centre = Transform.TransformPosition(Centre);
	FinishPolytope(Shape);
	return Shape;
}

FPhysicsShape FPhysicsShape::MakeConvex(const Chaos::FConvex& Convex, const FTransform& Transform)
{
	FPhysicsShape Shape;
	Shape.Kind = EPhysicsShapeKind::Convex;
	// Corners are kept in their original order, since the copied faces refer to them by index.
	for (const FVector& Vertex : Convex.GetVertices())
		Shape.Vertices.Add(Transform.TransformPosition(Vertex));
	Shape.Faces = Convex.GetFaces();
	FinishPolytope(Shape);
	// Must follow FinishPolytope, which fills in Bounds.
	Shape.Centre = Shape.Bounds.GetCenter();
	return Shape;
}

FPhysicsBody::FPhysicsBody(TArray<FPhysicsShape>&& InShapes, ECollisionEnabled::Type InBodyCollision)
	: Shapes(MoveTemp(InShapes)), BodyCollision(InBodyCollision)
{
	// Walks the member, because the argument has been moved from by now.
	for (const FPhysicsShape& Shape : Shapes)
		Bounds += Shape.Bounds;
}

bool FPhysicsBody::LineTrace(const FVector& Start, const FVector& End, FPhysicsQueryHit& OutHit) const
{
	return QueryShapes(Shapes, Start, End, 0.0, OutHit);
}

bool FPhysicsBody::SweepSphere(const FVector& Start, const FVector& End, double SphereRadius, FPhysicsQueryHit& OutHit) const
{
	// A negative radius is treated as 0, which makes the sweep a line trace.
	return QueryShapes(Shapes, Start, End, FMath::Max(SphereRadius, 0.0), OutHit);
}

FPhysScene::FPhysScene() = default;
FPhysScene::~FPhysScene() = default;

void FPhysScene::AddBody(const TSharedPtr<const FPhysicsBody>& Body)
{
	// Null and repeated bodies are ignored, so the query loop can dereference entries without
	// checking.
	if (Body.IsValid() && Bodies.Find(Body) == INDEX_NONE)
	{
		Bodies.Add(Body);
		// The rigid body world receives a raw pointer; the shared pointer in Bodies keeps the
		// object alive meanwhile.
		if (RigidWorld)
			RigidWorld->AddStaticBody(Body.Get());
	}
}

void FPhysScene::RemoveBody(const TSharedPtr<const FPhysicsBody>& Body)
{
	// Taken out of the simulation before the scene gives up its own reference.
	if (RigidWorld && Body.IsValid())
		RigidWorld->RemoveStaticBody(Body.Get());
	Bodies.Remove(Body);
}

int32 FPhysScene::AddRigidSphere(const FRigidSphereParams& Params)
{
	if (!RigidWorld)
	{
		RigidWorld = MakeUnique<FRigidBodyWorld>();
		// Bodies added before the world existed have not been passed on yet, so they are caught up
		// here. Later ones arrive through AddBody.
		for (const TSharedPtr<const FPhysicsBody>& Body : Bodies)
			RigidWorld->AddStaticBody(Body.Get());
	}
	return RigidWorld->AddSphere(Params);
}

void FPhysScene::RemoveRigidBody(int32 Id)
{
	if (RigidWorld)
		RigidWorld->RemoveSphere(Id);
}

bool FPhysScene::GetRigidBodyState(int32 Id, FRigidBodyState& OutState) const
{
	return RigidWorld && RigidWorld->GetState(Id, OutState);
}

bool FPhysScene::SetRigidBodyLinearVelocity(int32 Id, const FVector& Velocity)
{
	return RigidWorld && RigidWorld->SetLinearVelocity(Id, Velocity);
}

bool FPhysScene::SetRigidBodyAngularVelocity(int32 Id, const FVector& Velocity)
{
	return RigidWorld && RigidWorld->SetAngularVelocity(Id, Velocity);
}

int32 FPhysScene::GetNumRigidBodies() const
{
	return RigidWorld ? RigidWorld->NumSpheres() : 0;
}

int32 FPhysScene::GetNumSimulatedStaticShapes() const
{
	// Reads 0 until a sphere has been requested, even if the scene already holds bodies.
	return RigidWorld ? RigidWorld->NumStaticGeoms() : 0;
}

int32 FPhysScene::Simulate(double DeltaSeconds)
{
	// Returns the number of sub-steps run. Time passed before the world exists is not saved up.
	return RigidWorld ? RigidWorld->Simulate(DeltaSeconds) : 0;
}

bool FPhysScene::LineTraceSingle(const FVector& Start, const FVector& End, FPhysicsQueryHit& OutHit) const
{
	return SweepSphereSingle(Start, End, 0.0, OutHit);
}

bool FPhysScene::SweepSphereSingle(const FVector& Start, const FVector& End, double SphereRadius, FPhysicsQueryHit& OutHit) const
{
	OutHit = FPhysicsQueryHit();
	bool bAny = false;
	for (const TSharedPtr<const FPhysicsBody>& Body : Bodies)
	{
		FPhysicsQueryHit Hit;
		const bool bHit = SphereRadius > 0 ? Body->SweepSphere(Start, End, SphereRadius, Hit) : Body->LineTrace(Start, End, Hit);
		// The strict comparison leaves ties, such as two bodies that both contain the start, with
		// the earlier entry in Bodies.
		if (bHit && (!bAny || Hit.Distance < OutHit.Distance))
		{
			OutHit = Hit;
			bAny = true;
		}
	}
	return bAny;
}
