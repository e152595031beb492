// Frames, principal axes, the minimum enclosing sphere and the axial (capsule, cylinder) fits.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Fitting/HSFittingInternal.h"
#include "Math/RandomStream.h"

namespace HSFitting
{
namespace
{
// Replacement of a second direction that is parallel to the first.
FVector ReplaceParallel(const FVector& First, const FVector& Second)
{
	// Both directions are expected at unit length, so a dot product near 1 or -1 means parallel.
	// The replacement is Z, or X when First itself lies close to Z, so the cross product that
	// follows does not vanish.
	if (std::fabs(std::fabs(First | Second) - 1.0) <= 1e-8)
		return std::fabs(First.Z) >= 1.0 - NearOne ? FVector(1, 0, 0) : FVector(0, 0, 1);
	return Second;
}
}

bool FFrame::IsOrthonormal() const
{
	constexpr double Slack = 1e-6;
	// Written as negated comparisons so that NaN axes fail.
	if (!(std::fabs((X | X) - 1.0) <= Slack && std::fabs((Y | Y) - 1.0) <= Slack && std::fabs((Z | Z) - 1.0) <= Slack))
		return false;
	if (!(std::fabs(X | Y) <= Slack && std::fabs(Y | Z) <= Slack && std::fabs(Z | X) <= Slack))
		return false;
	// Rejects mirrored frames, which no quaternion can represent.
	return ((X ^ Y) | Z) > 0.0;
}

// Expects an orthonormal frame. Each branch takes the square root for the component that is surely
// not small, so the divisions by S stay stable. For a half turn about X the diagonal is 1, -1, -1:
// the second branch gets S = 4, hence x = 1 and w = 0.
FQuat FFrame::ToQuat() const
{
	// Matrix with columns X, Y, Z.
	const double M00 = X.X, M10 = X.Y, M20 = X.Z;
	const double M01 = Y.X, M11 = Y.Y, M21 = Y.Z;
	const double M02 = Z.X, M12 = Z.Y, M22 = Z.Z;
	const double Trace = M00 + M11 + M22;
	FQuat Q;
	if (Trace > 0.0)
	{
		const double S = 0.5 / std::sqrt(Trace + 1.0);
		Q = FQuat((M21 - M12) * S, (M02 - M20) * S, (M10 - M01) * S, 0.25 / S);
	}
	else if (M00 > M11 && M00 > M22)
	{
		const double S = 2.0 * std::sqrt(1.0 + M00 - M11 - M22);
		Q = FQuat(0.25 * S, (M01 + M10) / S, (M02 + M20) / S, (M21 - M12) / S);
	}
	else if (M11 > M22)
	{
		const double S = 2.0 * std::sqrt(1.0 + M11 - M00 - M22);
		Q = FQuat((M01 + M10) / S, 0.25 * S, (M12 + M21) / S, (M02 - M20) / S);
	}
	else
	{
		const double S = 2.0 * std::sqrt(1.0 + M22 - M00 - M11);
		Q = FQuat((M02 + M20) / S, (M12 + M21) / S, 0.25 * S, (M10 - M01) / S);
	}
	// Removes the rounding left by axes that are only nearly orthonormal.
	const double Size = Q.Size();
	return Q * (1.0 / Size);
}

// The helper U only has to differ from the axis. For the axis (0, 0, 1) it is X, which gives X =
// (0, -1, 0) and Y = (1, 0, 0). An axis too short to normalise gives an all-zero frame.
FFrame FrameFromZ(const FVector& InAxis)
{
	const FVector A = SafeNormalize(InAxis);
	const FVector U = std::fabs(A.Z) >= 1.0 - NearOne ? FVector(1, 0, 0) : FVector(0, 0, 1);
	FFrame F;
	F.X = SafeNormalize(U ^ A);
	F.Y = A ^ F.X;
	F.Z = A;
	return F;
}

// X keeps its direction and Z gives way: X = (1, 0, 0) with Z = (1, 0, 1) yields Z = (0, 0, 1).
FFrame FrameFromXZ(const FVector& InX, const FVector& InZ)
{
	const FVector X = SafeNormalize(InX);
	const FVector Z = ReplaceParallel(X, SafeNormalize(InZ));
	FFrame F;
	F.Y = SafeNormalize(Z ^ X);
	F.Z = X ^ F.Y;
	F.X = X;
	return F;
}

// As FrameFromXZ, but Y is the direction that gives way to X.
FFrame FrameFromXY(const FVector& InX, const FVector& InY)
{
	const FVector X = SafeNormalize(InX);
	const FVector Y = ReplaceParallel(X, SafeNormalize(InY));
	FFrame F;
	F.Z = SafeNormalize(X ^ Y);
	F.Y = F.Z ^ X;
	F.X = X;
	return F;
}

FFrame FrameFromQuat(const FQuat& Q)
{
	return {Q.RotateVector(FVector(1, 0, 0)), Q.RotateVector(FVector(0, 1, 0)), Q.RotateVector(FVector(0, 0, 1))};
}

// Jacobi's method: each rotation zeroes the largest off-diagonal entry of the symmetric matrix,
// while V gathers the rotations and ends with the eigenvectors in its columns. The matrix is not
// divided by the point count, since that would not change the directions.
void ComputePrincipalAxes(const TArray<FVector>& Points, FVector OutAxes[6])
{
	FVector Mean(0, 0, 0);
	for (const FVector& P : Points)
		Mean += P;
	if (Points.Num() > 0)
		Mean = Mean / static_cast<double>(Points.Num());
	double A[3][3] = {};
	for (const FVector& P : Points)
	{
		const FVector D = P - Mean;
		for (int32 I = 0; I < 3; ++I)
			for (int32 J = 0; J < 3; ++J)
				A[I][J] += D[I] * D[J];
	}
	double V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	static constexpr int32 Pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
	for (int32 Rotation = 0; Rotation < 24; ++Rotation)
	{
		int32 P = 0, Q = 1;
		double Largest = std::fabs(A[0][1]);
		for (int32 K = 1; K < 3; ++K)
			if (std::fabs(A[Pairs[K][0]][Pairs[K][1]]) > Largest)
			{
				Largest = std::fabs(A[Pairs[K][0]][Pairs[K][1]]);
				P = Pairs[K][0];
				Q = Pairs[K][1];
			}
		// Ends when the matrix is diagonal enough, and also on NaN.
		if (!(Largest >= 1e-14))
			break;
		// The angle that makes the new A[P][Q] zero. atan2 also handles equal diagonal entries:
		// with 2 and 2 on the diagonal and 1 beside it, the angle is 45 degrees.
		const double Theta = 0.5 * std::atan2(2.0 * A[P][Q], A[Q][Q] - A[P][P]);
		const double C = std::cos(Theta), S = std::sin(Theta);
		// J: identity except J[p][p] = J[q][q] = c, J[p][q] = s, J[q][p] = -s; A <- J^T A J, V <- V J.
		double J[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		J[P][P] = C;
		J[Q][Q] = C;
		J[P][Q] = S;
		J[Q][P] = -S;
		double AJ[3][3], NewA[3][3], NewV[3][3];
		for (int32 I = 0; I < 3; ++I)
			for (int32 K = 0; K < 3; ++K)
			{
				AJ[I][K] = A[I][0] * J[0][K] + A[I][1] * J[1][K] + A[I][2] * J[2][K];
				NewV[I][K] = V[I][0] * J[0][K] + V[I][1] * J[1][K] + V[I][2] * J[2][K];
			}
		for (int32 I = 0; I < 3; ++I)
			for (int32 K = 0; K < 3; ++K)
				NewA[I][K] = J[0][I] * AJ[0][K] + J[1][I] * AJ[1][K] + J[2][I] * AJ[2][K];
		for (int32 I = 0; I < 3; ++I)
			for (int32 K = 0; K < 3; ++K)
			{
				A[I][K] = NewA[I][K];
				V[I][K] = NewV[I][K];
			}
		// Clears the rounding residue, so the entry just removed is not picked again for noise.
		A[P][Q] = A[Q][P] = 0.0;
	}
	for (int32 K = 0; K < 3; ++K)
		OutAxes[K] = SafeNormalize(FVector(V[0][K], V[1][K], V[2][K]));
	OutAxes[3] = FVector(1, 0, 0);
	OutAxes[4] = FVector(0, 1, 0);
	OutAxes[5] = FVector(0, 0, 1);
}

namespace
{
// A negative R2 marks the empty ball, which has every point outside.
struct FBall
{
	FVector Centre = FVector(0, 0, 0);
	double R2 = -1.0;

	bool IsOutside(const FVector& X) const
	{
		// The slack is relative above a squared radius of 1 and absolute below it. Without it,
		// rounding could put a point that defines the ball outside it.
		return R2 < 0.0 || (X - Centre).SizeSquared() > R2 + std::fmax(R2, 1.0) * 1e-12;
	}
};

FBall Diametral(const FVector& A, const FVector& B)
{
	FBall S;
	S.Centre = (A + B) * 0.5;
	S.R2 = (A - S.Centre).SizeSquared();
	return S;
}

// Smallest ball with all three points on its surface, its centre in their plane. For (0, 0, 0),
// (2, 0, 0) and (0, 2, 0) the centre is (1, 1, 0) and R2 is 2.
FBall Through3(const FVector& P0, const FVector& P1, const FVector& P2)
{
	const FVector A = P1 - P0, B = P2 - P0;
	const FVector C = A ^ B;
	const double C2 = C.SizeSquared();
	if (2.0 * C2 > 1e-28)
	{
		FBall S;
		S.Centre = P0 + ((B * A.SizeSquared() - A * B.SizeSquared()) ^ C) / (2.0 * C2);
		S.R2 = (S.Centre - P0).SizeSquared();
		return S;
	}
	// Nearly collinear: the longest pair as a diameter.
	const FVector* Ends[3][2] = {{&P0, &P1}, {&P0, &P2}, {&P1, &P2}};
	int32 Best = 0;
	double BestLength = (P1 - P0).SizeSquared();
	for (int32 K = 1; K < 3; ++K)
	{
		const double L = (*Ends[K][1] - *Ends[K][0]).SizeSquared();
		if (L > BestLength)
		{
			BestLength = L;
			Best = K;
		}
	}
	return Diametral(*Ends[Best][0], *Ends[Best][1]);
}

// Ball through four points. Det is six times the signed volume of their tetrahedron; near zero the
// points are almost coplanar and the formula would divide by next to nothing.
FBall Through4(const FVector& P0, const FVector& P1, const FVector& P2, const FVector& P3)
{
	const FVector A = P1 - P0, B = P2 - P0, C = P3 - P0;
	const double Det = A | (B ^ C);
	if (std::fabs(Det) > 1e-14)
	{
		FBall S;
		S.Centre = P0 + ((B ^ C) * A.SizeSquared() + (C ^ A) * B.SizeSquared() + (A ^ B) * C.SizeSquared()) / (2.0 * Det);
		S.R2 = (S.Centre - P0).SizeSquared();
		return S;
	}
	const FVector P[4] = {P0, P1, P2, P3};
	FBall Best;
	// This ball about the mean holds all four points, so the fallback has a valid answer before
	// smaller balls through two or three of them are tried.
	Best.Centre = (P0 + P1 + P2 + P3) * 0.25;
	Best.R2 = 0.0;
	for (const FVector& X : P)
		Best.R2 = std::fmax(Best.R2, (X - Best.Centre).SizeSquared());
	auto Consider = [&](const FBall& S)
	{
		if (!(S.R2 < Best.R2))
			return;
		for (const FVector& X : P)
			if (S.IsOutside(X))
				return;
		Best = S;
	};
	for (int32 I = 0; I < 4; ++I)
		for (int32 J = I + 1; J < 4; ++J)
			Consider(Diametral(P[I], P[J]));
	for (int32 I = 0; I < 4; ++I)
		for (int32 J = I + 1; J < 4; ++J)
			for (int32 K = J + 1; K < 4; ++K)
				Consider(Through3(P[I], P[J], P[K]));
	return Best;
}
}

// The fixed seed makes the result repeatable for the same input, and the shuffle keeps the nested
// rescans rare on average. Without points the centre is the origin and the squared radius stays
// -1.
void FitMinimumEnclosingSphere(const TArray<FVector>& Points, FVector& OutCentre, double& OutRadiusSquared)
{
	const int32 N = Points.Num();
	TArray<int32> Order;
	Order.SetNum(N);
	for (int32 I = 0; I < N; ++I)
		Order[I] = I;
	if (N >= 2)
	{
		FRandomStream Stream(192837);
		for (int32 I = N - 1; I >= 1; --I)
		{
			const int32 J = Stream.RandHelper(I + 1);
			if (J != I)
				std::swap(Order[I], Order[J]);
		}
	}
	FBall S;
	for (int32 I = 0; I < N; ++I)
	{
		const FVector& P = Points[Order[I]];
		// Before each round S holds all earlier points in the order. A point outside must lie on
		// the surface of the new ball, so the ball is rebuilt from the earlier points with this
		// one fixed; the inner loops do the same with two and three fixed points.
		if (!S.IsOutside(P))
			continue;
		S.Centre = P;
		S.R2 = 0.0;
		for (int32 J = 0; J < I; ++J)
		{
			const FVector& Q1 = Points[Order[J]];
			if (!S.IsOutside(Q1))
				continue;
			S = Diametral(P, Q1);
			for (int32 K = 0; K < J; ++K)
			{
				const FVector& Q2 = Points[Order[K]];
				if (!S.IsOutside(Q2))
					continue;
				S = Through3(P, Q1, Q2);
				for (int32 M = 0; M < K; ++M)
				{
					const FVector& Q3 = Points[Order[M]];
					if (S.IsOutside(Q3))
						S = Through4(P, Q1, Q2, Q3);
				}
			}
		}
	}
	OutCentre = S.Centre;
	OutRadiusSquared = S.R2;
}

// Axis must have unit length, or the projection below is wrong. The circle around the flattened
// points fixes the centre line; the cylinder is then exact, while the capsule also searches for
// its radius.
FAxialFit FitAxialShapeAlongAxis(const TArray<FVector>& Points, const FVector& Axis, bool bCapsule)
{
	const int32 N = Points.Num();
	TArray<FVector> Projected;
	TArray<double> T;
	Projected.SetNum(N);
	T.SetNum(N);
	double TMin = std::numeric_limits<double>::infinity(), TMax = -TMin;
	for (int32 I = 0; I < N; ++I)
	{
		T[I] = Points[I] | Axis;
		// Without their part along the axis the points lie in one plane, so the enclosing sphere
		// gives their enclosing circle.
		Projected[I] = Points[I] - Axis * T[I];
		TMin = std::fmin(TMin, T[I]);
		TMax = std::fmax(TMax, T[I]);
	}
	FVector O;
	double R2;
	FitMinimumEnclosingSphere(Projected, O, R2);
	TArray<double> D2;
	D2.SetNum(N);
	for (int32 I = 0; I < N; ++I)
	{
		D2[I] = (Projected[I] - O).SizeSquared();
		// The enclosing test allows a hair of slack; the circle must still hold every point.
		R2 = std::fmax(R2, D2[I]);
	}
	const double R0 = std::sqrt(std::fmax(R2, 0.0));

	FAxialFit Fit;
	Fit.Axis = Axis;
	if (!bCapsule)
	{
		Fit.Radius = R0;
		Fit.Length = TMax - TMin;
		Fit.Centre = O + Axis * ((TMin + TMax) * 0.5);
		Fit.Cost = UE_DOUBLE_PI * R0 * R0 * Fit.Length;
		return Fit;
	}
	// Points in ascending order along the axis. The lower end is the least t + g and g >= 0, so once t
	// reaches the end found so far no later point can lower it (and likewise from the top): the ends come
	// out exactly as from a scan of every point, touching only the points near them.
	struct FAlong
	{
		double T;
		double D2;
	};
	std::vector<FAlong> Sorted(N);
	for (int32 I = 0; I < N; ++I)
		Sorted[I] = {T[I], D2[I]};
	std::sort(Sorted.begin(), Sorted.end(), [](const FAlong& A, const FAlong& B) { return A.T < B.T; });
	// Shortest capsule of radius R on the centre line that holds every point. A point at height t
	// and distance d from the line lets the lower end rise to t + sqrt(R^2 - d^2): for R = 5, d =
	// 3 and t = 0 that is 4, and the upper end may sink to -4. R must be at least R0.
	auto Evaluate = [&](double R)
	{
		FAxialFit F;
		F.Axis = Axis;
		double E0 = TMax, E1 = TMin;
		for (int32 I = 0; I < N && Sorted[I].T < E0; ++I)
			E0 = std::fmin(E0, Sorted[I].T + std::sqrt(std::fmax(R * R - Sorted[I].D2, 0.0)));
		for (int32 I = N - 1; I >= 0 && Sorted[I].T > E1; --I)
			E1 = std::fmax(E1, Sorted[I].T - std::sqrt(std::fmax(R * R - Sorted[I].D2, 0.0)));
		F.Radius = R;
		// When the ends cross, a single sphere is enough; the middle between them still meets both
		// limits.
		F.Length = std::fmax(E1 - E0, 0.0);
		F.Centre = O + Axis * ((E0 + E1) * 0.5);
		F.Cost = UE_DOUBLE_PI * R * R * F.Length + 4.0 / 3.0 * UE_DOUBLE_PI * R * R * R;
		return F;
	};
	Fit = Evaluate(R0);
	const double Half = (TMax - TMin) * 0.5;
	// At this radius one sphere around the middle holds everything, so larger radii only add
	// volume. A half height of 4 and an R0 of 3 give 5.
	const double R1 = std::sqrt(Half * Half + R0 * R0);
	const FAxialFit Wide = Evaluate(R1);
	if (Wide.Cost < Fit.Cost)
		Fit = Wide;
	double Lo = R0, Hi = R1;
	// Ternary search: each pass keeps two thirds of the range, about 1e-5 of it after 28.
	// Comparing every sample with Fit keeps the best one even if the cost has more than one
	// minimum.
	for (int32 Iteration = 0; Iteration < 28; ++Iteration)
	{
		const double M1 = Lo + (Hi - Lo) / 3.0, M2 = Hi - (Hi - Lo) / 3.0;
		const FAxialFit F1 = Evaluate(M1), F2 = Evaluate(M2);
		if (F1.Cost < Fit.Cost)
			Fit = F1;
		if (F2.Cost < Fit.Cost)
			Fit = F2;
		if (F2.Cost < F1.Cost)
			Lo = M1;
		else
			Hi = M2;
	}
	return Fit;
}

// Tries six start axes, then tilts the cheapest in ever finer steps. Cost is the volume, so the
// result is the smallest shape tried, not a proven optimum.
FAxialFit FitAxialShape(const TArray<FVector>& Points, bool bCapsule)
{
	FVector Axes[6];
	ComputePrincipalAxes(Points, Axes);
	FAxialFit Best;
	Best.Axis = FVector(0, 0, 1);
	// Strict comparisons let the earlier axis win a tie and never accept a NaN cost.
	Best.Cost = std::numeric_limits<double>::infinity();
	for (const FVector& Axis : Axes)
	{
		const FAxialFit Fit = FitAxialShapeAlongAxis(Points, Axis, bCapsule);
		if (Fit.Cost < Best.Cost)
			Best = Fit;
	}
	for (const double StepDegrees : {15.0, 5.0, 1.0})
	{
		// Fixed for the whole step, so the four tilts start from the same axis even when one of
		// them becomes Best. Each step thus turns the axis at most once, by 21 degrees in all.
		const FVector Start = Best.Axis;
		const FFrame Frame = FrameFromZ(Start);
		const double Step = FMath::DegreesToRadians(StepDegrees);
		for (const FVector& Row : {Frame.X, Frame.Y})
			for (const double Angle : {-Step, Step})
			{
				const FAxialFit Fit = FitAxialShapeAlongAxis(Points, FQuat(Row, Angle).RotateVector(Start), bCapsule);
				if (Fit.Cost < Best.Cost)
					Best = Fit;
			}
	}
	return Best;
}
}
