// Exact orientation signs: a floating-point filter first, and where its error bound cannot decide, the exact
// sum of the determinant's products as a non-overlapping expansion of doubles.
#include "CompGeom/ConvexHull3.h"

#include <cmath>

namespace UE::Geometry::ExactPredicates
{
namespace
{
// Relative error bound of the filtered 3x3 determinant (slightly above the classical 7 eps + O(eps^2)).
constexpr double OrientFilterBound = 1.0e-15;

struct FTwo
{
	double Hi;
	double Lo;
};

inline void TwoSum(double A, double B, double& X, double& Y)
{
	X = A + B;
	const double BVirtual = X - A;
	const double AVirtual = X - BVirtual;
	const double BRound = B - BVirtual;
	const double ARound = A - AVirtual;
	Y = ARound + BRound;
}

inline FTwo TwoDiff(double A, double B)
{
	const double X = A - B;
	const double BVirtual = A - X;
	const double AVirtual = X + BVirtual;
	const double BRound = BVirtual - B;
	const double ARound = A - AVirtual;
	return {X, ARound + BRound};
}

inline void TwoProduct(double A, double B, double& X, double& Y)
{
	X = A * B;
	Y = std::fma(A, B, -X);
}

// A growing sum kept exact: components non-overlapping, increasing in magnitude, zeros dropped.
class FExactSum
{
public:
	void Add(double B)
	{
		if (B == 0.0)
			return;
		double Q = B;
		int32 Out = 0;
		for (int32 I = 0; I < Count; ++I)
		{
			double Sum, Err;
			TwoSum(Q, Parts[I], Sum, Err);
			Q = Sum;
			if (Err != 0.0)
				Parts[Out++] = Err;
		}
		if ((Q != 0.0 || Out == 0) && Out < Capacity)
			Parts[Out++] = Q;
		Count = Out;
	}
	int32 Sign() const
	{
		if (Count == 0)
			return 0;
		const double Top = Parts[Count - 1];
		return Top > 0.0 ? 1 : (Top < 0.0 ? -1 : 0);
	}

private:
	// Each Add grows the expansion by at most one component; no caller adds more than 192 terms.
	static constexpr int32 Capacity = 200;
	double Parts[Capacity];
	int32 Count = 0;
};

// Adds Sign * A * B * C exactly (four terms).
inline void AddTripleProduct(FExactSum& Sum, double Sign, double A, double B, double C)
{
	double P, E;
	TwoProduct(A, B, P, E);
	double P1, E1, P2, E2;
	TwoProduct(P, C, P1, E1);
	TwoProduct(E, C, P2, E2);
	Sum.Add(Sign * P1);
	Sum.Add(Sign * E1);
	Sum.Add(Sign * P2);
	Sum.Add(Sign * E2);
}

int32 Orient3DExact(const FVector& A, const FVector& B, const FVector& C, const FVector& D)
{
	const FTwo Rows[3][3] = {
		{TwoDiff(D.X, A.X), TwoDiff(D.Y, A.Y), TwoDiff(D.Z, A.Z)},
		{TwoDiff(B.X, A.X), TwoDiff(B.Y, A.Y), TwoDiff(B.Z, A.Z)},
		{TwoDiff(C.X, A.X), TwoDiff(C.Y, A.Y), TwoDiff(C.Z, A.Z)},
	};
	static constexpr int32 Perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
	static constexpr double PermSign[6] = {1, 1, 1, -1, -1, -1};
	FExactSum Sum;
	for (int32 P = 0; P < 6; ++P)
	{
		const FTwo& U = Rows[0][Perms[P][0]];
		const FTwo& V = Rows[1][Perms[P][1]];
		const FTwo& W = Rows[2][Perms[P][2]];
		for (int32 Mask = 0; Mask < 8; ++Mask)
		{
			const double UX = (Mask & 1) ? U.Lo : U.Hi;
			const double VX = (Mask & 2) ? V.Lo : V.Hi;
			const double WX = (Mask & 4) ? W.Lo : W.Hi;
			if (UX != 0.0 && VX != 0.0 && WX != 0.0)
				AddTripleProduct(Sum, PermSign[P], UX, VX, WX);
		}
	}
	return Sum.Sign();
}

// Exact sign of U1 * V2 - U2 * V1 where each factor is an exact difference.
int32 Cross2Exact(const FTwo& U1, const FTwo& V2, const FTwo& U2, const FTwo& V1)
{
	FExactSum Sum;
	const double A[2] = {U1.Hi, U1.Lo}, B[2] = {V2.Hi, V2.Lo}, C[2] = {U2.Hi, U2.Lo}, D[2] = {V1.Hi, V1.Lo};
	for (int32 I = 0; I < 2; ++I)
		for (int32 J = 0; J < 2; ++J)
		{
			double P, E;
			TwoProduct(A[I], B[J], P, E);
			Sum.Add(P);
			Sum.Add(E);
			TwoProduct(C[I], D[J], P, E);
			Sum.Add(-P);
			Sum.Add(-E);
		}
	return Sum.Sign();
}
}

int32 Orient3DSign(const FVector& A, const FVector& B, const FVector& C, const FVector& D)
{
	const double ADX = D.X - A.X, ADY = D.Y - A.Y, ADZ = D.Z - A.Z;
	const double BDX = B.X - A.X, BDY = B.Y - A.Y, BDZ = B.Z - A.Z;
	const double CDX = C.X - A.X, CDY = C.Y - A.Y, CDZ = C.Z - A.Z;
	const double BYCZ = BDY * CDZ, BZCY = BDZ * CDY;
	const double BZCX = BDZ * CDX, BXCZ = BDX * CDZ;
	const double BXCY = BDX * CDY, BYCX = BDY * CDX;
	const double Det = ADX * (BYCZ - BZCY) + ADY * (BZCX - BXCZ) + ADZ * (BXCY - BYCX);
	const double Permanent = (std::fabs(BYCZ) + std::fabs(BZCY)) * std::fabs(ADX) +
							 (std::fabs(BZCX) + std::fabs(BXCZ)) * std::fabs(ADY) +
							 (std::fabs(BXCY) + std::fabs(BYCX)) * std::fabs(ADZ);
	const double Bound = OrientFilterBound * Permanent;
	if (Det > Bound)
		return 1;
	if (Det < -Bound)
		return -1;
	return Orient3DExact(A, B, C, D);
}

bool AreCollinear(const FVector& A, const FVector& B, const FVector& C)
{
	const FTwo U[3] = {TwoDiff(B.X, A.X), TwoDiff(B.Y, A.Y), TwoDiff(B.Z, A.Z)};
	const FTwo V[3] = {TwoDiff(C.X, A.X), TwoDiff(C.Y, A.Y), TwoDiff(C.Z, A.Z)};
	for (int32 K = 0; K < 3; ++K)
	{
		const int32 I = (K + 1) % 3, J = (K + 2) % 3;
		const double P = U[I].Hi * V[J].Hi, Q = U[J].Hi * V[I].Hi;
		const double Bound = 4.0e-16 * (std::fabs(P) + std::fabs(Q));
		const double Diff = P - Q;
		if (Diff > Bound || Diff < -Bound)
			return false;
		if (Cross2Exact(U[I], V[J], U[J], V[I]) != 0)
			return false;
	}
	return true;
}
}
