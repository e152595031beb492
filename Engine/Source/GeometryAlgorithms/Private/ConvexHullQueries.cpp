// Distance to and volume of the convex hull of a point set, in any dimension.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ConvexDecomposition3.h"
#include "ConvexGeometryHelpers.h"
#include "Distance/DistPoint3Triangle3.h"

namespace UE::Geometry
{
namespace ConvexGeometry
{
// Takes the squared length from P to the nearest point of the triangle, so callers can compare
// many triangles without a square root.
double PointTriangleDistanceSquared(const FVector& P, const FVector& A, const FVector& B, const FVector& C)
{
	return (P - ClosestPointOnTriangle3d(P, A, B, C)).SizeSquared();
}

double PointSegmentDistanceSquared(const FVector& P, const FVector& A, const FVector& B)
{
	return (P - ClosestPointOnSegment3d(P, A, B)).SizeSquared();
}

// Adds signed tetrahedra, each spanned by one triangle and a shared origin, so triangles must wind
// counter-clockwise seen from outside. Inward winding makes the sum negative, and the clamp at the
// end turns that into 0.
double SolidHullVolume(const TArray<FVector>& Points, const TArray<FIndex3i>& Triangles)
{
	if (Triangles.Num() == 0)
		return 0.0;
	// Tetrahedra from one corner keep the terms small and exact for a corner's own faces.
	const FVector Origin = Points[Triangles[0].A];
	double SixVolume = 0.0;
	for (const FIndex3i& Triangle : Triangles)
	{
		const FVector A = Points[Triangle.A] - Origin;
		const FVector B = Points[Triangle.B] - Origin;
		const FVector C = Points[Triangle.C] - Origin;
		// A · (B × C) is six times the tetrahedron's signed volume. Triangles touching the origin
		// corner add 0. A cube of side 2 sums to 48, which gives a volume of 8.
		SixVolume += A | (B ^ C);
	}
	return std::max(SixVolume / 6.0, 0.0);
}

// Tests P against each face's plane first and measures distances only when P is outside. At least
// one triangle is required, because the centroid divides by the corner count.
double SolidHullDistanceSquared(const TArray<FVector>& Points, const TArray<FIndex3i>& Triangles, const FVector& P)
{
	// Inside when P is on the inner side of every face; the inner side is the one the hull's centroid is on, so
	// either winding of the triangles serves.
	FVector Centroid(0, 0, 0);
	int32 CornerCount = 0;
	for (const FIndex3i& Triangle : Triangles)
	{
		// Corners shared by several triangles are counted several times. That shifts the average
		// but keeps it strictly inside a solid hull, which is all the side test needs.
		Centroid += Points[Triangle.A] + Points[Triangle.B] + Points[Triangle.C];
		CornerCount += 3;
	}
	Centroid = Centroid / static_cast<double>(CornerCount);
	bool bInside = true;
	for (const FIndex3i& Triangle : Triangles)
	{
		const FVector& A = Points[Triangle.A];
		const FVector Normal = (Points[Triangle.B] - A) ^ (Points[Triangle.C] - A);
		const double CentroidSide = Normal | (Centroid - A);
		const double PointSide = Normal | (P - A);
		// Both comparisons are strict, so a point lying exactly on a face's plane is not put
		// outside by that face, and a triangle with a zero normal decides nothing.
		if ((CentroidSide > 0.0 && PointSide < 0.0) || (CentroidSide < 0.0 && PointSide > 0.0))
		{
			bInside = false;
			break;
		}
	}
	if (bInside)
		return 0.0;
	// From outside, the nearest point of a solid hull lies on its surface, so the minimum over the
	// faces is the distance to the whole hull.
	double Best = std::numeric_limits<double>::max();
	for (const FIndex3i& Triangle : Triangles)
		Best = std::min(Best, PointTriangleDistanceSquared(P, Points[Triangle.A], Points[Triangle.B], Points[Triangle.C]));
	return Best;
}

namespace
{
// The hull of coplanar points as a fan of triangles over its polygon (indices into Points).
TArray<FIndex3i> FlatHullFan(const TArray<FVector>& Points)
{
	// The points must span a plane: the lengths of Axis and V0 are divisors below and would be
	// zero for collinear or coincident points.
	const FVector Origin = Points[0];
	int32 Far = 0;
	for (int32 Index = 1; Index < Points.Num(); ++Index)
		if ((Points[Index] - Origin).SizeSquared() > (Points[Far] - Origin).SizeSquared())
			Far = Index;
	const FVector Axis = Points[Far] - Origin;
	int32 Off = 0;
	// Starting below zero makes the first point win at once, so Off is a valid index whatever the
	// distances are.
	double OffBest = -1.0;
	for (int32 Index = 0; Index < Points.Num(); ++Index)
	{
		// The cross product's squared size is the squared distance from the axis line times the
		// squared axis length. That factor is the same for every point, so the comparison needs no
		// division.
		const double Distance = ((Points[Index] - Origin) ^ Axis).SizeSquared();
		if (Distance > OffBest)
		{
			OffBest = Distance;
			Off = Index;
		}
	}
	const FVector Normal = Axis ^ (Points[Off] - Origin);
	const FVector U = Axis / Axis.Size();
	// U runs along the axis and V lies in the plane at right angles to it, so the two dot products
	// below give planar coordinates that keep distances and angles.
	const FVector V0 = Normal ^ U;
	const FVector V = V0 / V0.Size();

	struct FFlatPoint
	{
		double X, Y;
		int32 Index;
	};
	TArray<FFlatPoint> Flat;
	Flat.Reserve(Points.Num());
	for (int32 Index = 0; Index < Points.Num(); ++Index)
	{
		const FVector D = Points[Index] - Origin;
		Flat.Add({D | U, D | V, Index});
	}
	// Equal coordinates fall back to the index, so duplicates have a fixed order and the result
	// does not depend on how the sort treats ties.
	std::sort(Flat.begin(), Flat.end(), [](const FFlatPoint& A, const FFlatPoint& B) {
		return A.X < B.X || (A.X == B.X && (A.Y < B.Y || (A.Y == B.Y && A.Index < B.Index)));
	});
	auto Cross = [](const FFlatPoint& O, const FFlatPoint& A, const FFlatPoint& B) {
		return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X);
	};
	// Monotone chain.
	TArray<FFlatPoint> Polygon;
	for (int32 Pass = 0; Pass < 2; ++Pass)
	{
		// Start keeps the second pass from popping corners that belong to the first pass's chain.
		const int32 Start = Polygon.Num();
		for (int32 Step = 0; Step < Flat.Num(); ++Step)
		{
			const FFlatPoint& Point = Pass == 0 ? Flat[Step] : Flat[Flat.Num() - 1 - Step];
			// Popping on zero as well as on a right turn removes duplicates and points along an
			// edge. For a square with its centre added, the centre goes and four corners remain.
			while (Polygon.Num() >= Start + 2 && Cross(Polygon[Polygon.Num() - 2], Polygon[Polygon.Num() - 1], Point) <= 0.0)
				Polygon.Pop();
			Polygon.Add(Point);
		}
		// The last point of each pass is the first point of the other, so it is dropped here to
		// appear once in the polygon.
		Polygon.Pop();
	}
	TArray<FIndex3i> Fan;
	// The polygon is convex, so triangles from its first corner cover it without overlap: four
	// corners give two triangles.
	for (int32 Corner = 1; Corner + 1 < Polygon.Num(); ++Corner)
		Fan.Add(FIndex3i(Polygon[0].Index, Polygon[Corner].Index, Polygon[Corner + 1].Index));
	if (Fan.Num() == 0 && Polygon.Num() > 0)
	{
		// Rounding folded the polygon: fall back to the triangle of the three points found above.
		Fan.Add(FIndex3i(0, Far, Off));
	}
	return Fan;
}

// The two points farthest apart along the points' line.
void SegmentEnds(const TArray<FVector>& Points, int32& OutA, int32& OutB)
{
	// On a line, the point farthest from any starting point is an end, and the point farthest from
	// that end is the other. For x values 0, 1, 4, 2 this finds 4, then 0. Coincident points leave
	// both indices at 0.
	OutA = 0;
	for (int32 Index = 1; Index < Points.Num(); ++Index)
		if ((Points[Index] - Points[0]).SizeSquared() > (Points[OutA] - Points[0]).SizeSquared())
			OutA = Index;
	OutB = OutA;
	for (int32 Index = 0; Index < Points.Num(); ++Index)
		if ((Points[Index] - Points[OutA]).SizeSquared() > (Points[OutB] - Points[OutA]).SizeSquared())
			OutB = Index;
}
}

// Points must not be empty, and Dimension must be the one they really span, since it alone selects
// the fan, the segment or the single point.
double LowDimensionHullDistanceSquared(const TArray<FVector>& Points, int32 Dimension, const FVector& P)
{
	if (Dimension >= 2)
	{
		double Best = std::numeric_limits<double>::max();
		for (const FIndex3i& Triangle : FlatHullFan(Points))
			Best = std::min(Best, PointTriangleDistanceSquared(P, Points[Triangle.A], Points[Triangle.B], Points[Triangle.C]));
		return Best;
	}
	if (Dimension == 1)
	{
		int32 A = 0, B = 0;
		SegmentEnds(Points, A, B);
		return PointSegmentDistanceSquared(P, Points[A], Points[B]);
	}
	// With dimension 0 all points coincide, so the first stands for the rest.
	return (P - Points[0]).SizeSquared();
}
}

double ComputeConvexHullVolume(const TArray<FVector>& Points)
{
	if (Points.Num() < 4)
		return 0.0;
	FConvexHull3d Hull;
	if (!Hull.Solve(Points))
		return 0.0;
	return ConvexGeometry::SolidHullVolume(Points, Hull.GetTriangles());
}

double ConvexHullDistanceSquared(const TArray<FVector>& Points, const FVector& P)
{
	if (Points.Num() == 0)
		return -1.0;
	FConvexHull3d Hull;
	// Solve is called only with four or more points. GetDimension is read below under the same
	// count condition, so it follows a Solve that returned false.
	if (Points.Num() >= 4 && Hull.Solve(Points))
		return ConvexGeometry::SolidHullDistanceSquared(Points, Hull.GetTriangles(), P);
	const int32 Dimension = Points.Num() >= 4 ? Hull.GetDimension() : ConvexGeometry::PointSetDimension(Points);
	return ConvexGeometry::LowDimensionHullDistanceSquared(Points, Dimension, P);
}

namespace ConvexGeometry
{
int32 PointSetDimension(const TArray<FVector>& Points)
{
	if (Points.Num() == 0)
		return 0;
	// Looks for a first point that differs from Points[0], because a line needs two distinct
	// points before collinearity means anything. If there is none, the dimension is 0.
	int32 Distinct = -1;
	for (int32 Index = 1; Index < Points.Num(); ++Index)
		if (Points[Index] != Points[0])
		{
			Distinct = Index;
			break;
		}
	if (Distinct < 0)
		return 0;
	for (int32 Index = 1; Index < Points.Num(); ++Index)
		if (Index != Distinct && !ExactPredicates::AreCollinear(Points[0], Points[Distinct], Points[Index]))
			return 2; // fewer than four points here, so at most a plane
	return 1;
}
}
}
