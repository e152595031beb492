// The point of a triangle nearest to a query point, and its squared distance.
#pragma once

#include "Math/Vector.h"

namespace UE::Geometry
{
// The point of segment AB nearest to P; a zero-length segment gives A.
inline FVector3d ClosestPointOnSegment3d(const FVector3d& P, const FVector3d& A, const FVector3d& B)
{
	const FVector3d AB = B - A;
	const double LengthSquared = AB.Dot(AB);
	if (!(LengthSquared > 0.0))
		return A;
	double T = (P - A).Dot(AB) / LengthSquared;
	T = T < 0.0 ? 0.0 : (T > 1.0 ? 1.0 : T);
	return A + AB * T;
}

// The point of the edges AB, BC, CA nearest to P, in that order winning ties.
inline FVector3d ClosestPointOnTriangleEdges3d(const FVector3d& P, const FVector3d& A, const FVector3d& B, const FVector3d& C)
{
	const FVector3d OnAB = ClosestPointOnSegment3d(P, A, B);
	const FVector3d OnBC = ClosestPointOnSegment3d(P, B, C);
	const FVector3d OnCA = ClosestPointOnSegment3d(P, C, A);
	const double DAB = (OnAB - P).SizeSquared();
	const double DBC = (OnBC - P).SizeSquared();
	const double DCA = (OnCA - P).SizeSquared();
	if (DAB <= DBC && DAB <= DCA)
		return OnAB;
	return DBC <= DCA ? OnBC : OnCA;
}

// The point of triangle ABC nearest to P, by the Voronoi region of P. A triangle without area (collinear or
// repeated corners) uses its nearest edge instead, AB, BC, CA in that order winning ties, so no division by
// a zero area happens.
inline FVector3d ClosestPointOnTriangle3d(const FVector3d& P, const FVector3d& A, const FVector3d& B, const FVector3d& C)
{
	const FVector3d AB = B - A;
	const FVector3d AC = C - A;
	const FVector3d Normal = AB.Cross(AC);
	if (!(Normal.Dot(Normal) > 0.0))
		return ClosestPointOnTriangleEdges3d(P, A, B, C);
	const FVector3d AP = P - A;
	const double D1 = AB.Dot(AP);
	const double D2 = AC.Dot(AP);
	if (D1 <= 0.0 && D2 <= 0.0)
		return A;
	const FVector3d BP = P - B;
	const double D3 = AB.Dot(BP);
	const double D4 = AC.Dot(BP);
	if (D3 >= 0.0 && D4 <= D3)
		return B;
	const double VC = D1 * D4 - D3 * D2;
	if (VC <= 0.0 && D1 >= 0.0 && D3 <= 0.0)
		return A + AB * (D1 / (D1 - D3));
	const FVector3d CP = P - C;
	const double D5 = AB.Dot(CP);
	const double D6 = AC.Dot(CP);
	if (D6 >= 0.0 && D5 <= D6)
		return C;
	const double VB = D5 * D2 - D1 * D6;
	if (VB <= 0.0 && D2 >= 0.0 && D6 <= 0.0)
		return A + AC * (D2 / (D2 - D6));
	const double VA = D3 * D6 - D5 * D4;
	if (VA <= 0.0 && (D4 - D3) >= 0.0 && (D5 - D6) >= 0.0)
		return B + (C - B) * ((D4 - D3) / ((D4 - D3) + (D5 - D6)));
	const double Sum = VA + VB + VC;
	// Area lost to rounding: the triangle is a sliver, so its nearest edge is its nearest point.
	if (!(Sum > 0.0))
		return ClosestPointOnTriangleEdges3d(P, A, B, C);
	return A + AB * (VB / Sum) + AC * (VC / Sum);
}
}
