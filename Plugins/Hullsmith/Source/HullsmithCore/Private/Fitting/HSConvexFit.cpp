// Convex fitting under a vertex cap: a corner-limited hull scaled until it covers every point, competing
// with two greedy reductions; a box (or tetrahedron) when nothing else works.
#include <algorithm>
#include <cmath>

#include "CompGeom/ConvexHull3.h"
#include "Fitting/HSFittingInternal.h"

namespace HSFitting
{
namespace
{
using UE::Geometry::FConvexHull3d;
using UE::Geometry::FIndex3i;

// Distance beyond a face plane below which a point does not count as outside. The greedy steps
// leave such small overshoots, and the scaling in BuildCoveringHull closes them.
constexpr double ViolationSlack = 2e-4;

// A stop asked by the caller; once seen, it stays.
struct FStopPoll
{
	// May be null or point to an empty callback; both mean that nothing can stop the fit.
	const FHSCancelCallback* Cancel = nullptr;
	bool bStopped = false;

	// Once a stop is seen the callback is not called again, so nested steps agree that the fit is
	// over.
	bool operator()()
	{
		if (!bStopped && Cancel && *Cancel && (*Cancel)())
			bStopped = true;
		return bStopped;
	}
};

// Dividing by the largest component first keeps small triangles alive: legs of 0.001 give a cross
// product of 1e-6, whose squared length of 1e-12 SafeNormalize would turn to zero. Degenerate
// triangles give the zero vector.
FVector UnitNormal(const FVector& P0, const FVector& P1, const FVector& P2)
{
	const FVector N = (P1 - P0) ^ (P2 - P0);
	const double U = std::fmax(std::fabs(N.X), std::fmax(std::fabs(N.Y), std::fabs(N.Z)));
	// fmax passes over a NaN component, so U alone does not reveal one.
	if (!(U > 0.0) || !std::isfinite(U) || N.ContainsNaN())
		return FVector(0, 0, 0);
	return SafeNormalize(N / U);
}

// A unit vector has a component of at least 0.57, so only the zero normal of a degenerate triangle
// passes here.
bool IsNearZero(const FVector& V)
{
	return std::fabs(V.X) <= NearOne && std::fabs(V.Y) <= NearOne && std::fabs(V.Z) <= NearOne;
}

// Sorted distinct corner indices used by the triangles.
TArray<int32> UsedCorners(const TArray<FIndex3i>& Triangles, int32 NumPoints)
{
	TArray<bool> Used;
	Used.SetNum(NumPoints);
	for (const FIndex3i& T : Triangles)
		Used[T.A] = Used[T.B] = Used[T.C] = true;
	TArray<int32> Out;
	for (int32 I = 0; I < NumPoints; ++I)
		if (Used[I])
			Out.Add(I);
	return Out;
}

// Indices must not be empty, since the sum is divided by their count.
FVector CentroidOf(const TArray<FVector>& Points, const TArray<int32>& Indices)
{
	FVector Sum(0, 0, 0);
	for (const int32 I : Indices)
		Sum += Points[I];
	return Sum / static_cast<double>(Indices.Num());
}

// Bounds are inclusive, and a NaN coordinate is never contained.
struct FLimitBox
{
	FVector Min, Max;
	bool Contains(const FVector& P) const
	{
		return P.X >= Min.X && P.X <= Max.X && P.Y >= Min.Y && P.Y <= Max.Y && P.Z >= Min.Z && P.Z <= Max.Z;
	}
};

// Outcome of scaling one candidate hull. With both flags false the candidate was unusable for
// another reason than a negative inflate. Volume is six times the true volume, which is enough for
// comparing candidates.
struct FCoveringHull
{
	bool bSuccess = false;
	bool bCollapsed = false;
	double Coverage = 0.0;
	TArray<FVector> Corners;
	double Volume = 0.0;
};

// Scales the candidate about the centroid G of its corners until each face plane has all points
// behind it. A point's ratio is its distance from G along the face normal over the plane's
// distance K; the largest ratio is the coverage. Since the scale is uniform, the shape and the
// number of corners stay.
FCoveringHull BuildCoveringHull(const TArray<FVector>& Candidate, const TArray<FIndex3i>& Triangles, const TArray<FVector>& All,
								double InflateN, const FLimitBox& Limit)
{
	FCoveringHull Out;
	const TArray<int32> Corners = UsedCorners(Triangles, Candidate.Num());
	if (Corners.Num() <= 3)
		return Out;
	const FVector G = CentroidOf(Candidate, Corners);
	double MinK = std::numeric_limits<double>::infinity();
	double V = 0.0;
	// Starting at 1 means that only a negative inflate can shrink the candidate.
	double Coverage = 1.0;
	for (const FIndex3i& T : Triangles)
	{
		const FVector& P0 = Candidate[T.A];
		const FVector& P1 = Candidate[T.B];
		const FVector& P2 = Candidate[T.C];
		FVector N = UnitNormal(P0, P1, P2);
		// Turned away from G, so the winding of the triangles does not matter.
		if ((N | (P0 - G)) < 0.0)
			N = -N;
		const double K = N | (P0 - G);
		// K is a divisor below; a degenerate face, or one whose plane passes through G, rules out
		// the whole candidate.
		if (!(K > 1e-14))
			return Out;
		MinK = std::fmin(MinK, K);
		V += std::fabs((P0 - G) | ((P1 - G) ^ (P2 - G)));
		for (const FVector& X : All)
			Coverage = std::fmax(Coverage, (N | (X - G)) / K);
	}
	// The nearest face moves by InflateN and farther ones by more: with planes at 2 and 4 and an
	// inflate of 0.1, the scale grows by 0.05 and the faces move 0.1 and 0.2.
	const double Scale = InflateN / MinK + Coverage;
	if (!(Scale > 1e-10))
	{
		Out.bCollapsed = true;
		return Out;
	}
	for (const int32 I : Corners)
	{
		const FVector C = G + (Candidate[I] - G) * Scale;
		// A thin or skewed hull can need a huge scale; corners far outside the points' box make
		// the candidate fail.
		if (C.ContainsNaN() || !Limit.Contains(C))
			return Out;
		Out.Corners.Add(C);
	}
	Out.bSuccess = true;
	Out.Coverage = Coverage;
	Out.Volume = Scale * Scale * Scale * V;
	return Out;
}

// Outward unit normals of a hull's triangles, turned about the centroid of its corners.
TArray<FVector> OutwardNormals(const TArray<FVector>& Points, const TArray<FIndex3i>& Triangles)
{
	const FVector C = CentroidOf(Points, UsedCorners(Triangles, Points.Num()));
	TArray<FVector> Normals;
	for (const FIndex3i& T : Triangles)
	{
		FVector N = UnitNormal(Points[T.A], Points[T.B], Points[T.C]);
		if ((N | (Points[T.A] - C)) < 0.0)
			N = -N;
		Normals.Add(N);
	}
	return Normals;
}

TArray<FVector> Gather(const TArray<FVector>& Points, const TArray<int32>& Indices)
{
	TArray<FVector> Out;
	Out.Reserve(Indices.Num());
	for (const int32 I : Indices)
		Out.Add(Points[I]);
	return Out;
}

// OutH receives the hull corners of all points, OutG a subset of them that grows from a small seed
// by the point farthest outside. False on a stop, a failed hull or fewer than four chosen points.
bool SelectGreedyHullPoints(const TArray<FVector>& All, int32 Cap, TArray<FVector>& OutG, TArray<FVector>& OutH, FStopPoll& Poll)
{
	FConvexHull3d Hull;
	if (!Hull.Solve(All, FMath::Max(512, 4 * Cap)))
		return false;
	OutH = Gather(All, UsedCorners(Hull.GetTriangles(), All.Num()));
	const TArray<FVector>& H = OutH;
	if (H.Num() <= Cap)
	{
		OutG = H;
		return OutG.Num() > 3;
	}
	FConvexHull3d Seed;
	if (!Seed.Solve(H, FMath::Min(Cap, 6)))
		return false;
	TArray<int32> S = UsedCorners(Seed.GetTriangles(), H.Num());
	// A new point can swallow older corners, so the corner count need not rise each round; the
	// bound ends the loop regardless.
	for (int32 Iteration = 0; Iteration < 2 * Cap; ++Iteration)
	{
		if (Poll())
			return false;
		const TArray<FVector> G = Gather(H, S);
		FConvexHull3d GHull;
		if (!GHull.Solve(G))
			break;
		const TArray<FIndex3i>& Triangles = GHull.GetTriangles();
		const TArray<int32> Corners = UsedCorners(Triangles, G.Num());
		if (Corners.Num() >= Cap)
			break;
		const TArray<FVector> Normals = OutwardNormals(G, Triangles);
		int32 Farthest = -1;
		double FarthestDistance = ViolationSlack;
		for (int32 I = 0; I < H.Num(); ++I)
		{
			// Largest signed distance to any face plane: positive when the point lies outside at
			// least one face.
			double Beyond = -std::numeric_limits<double>::infinity();
			for (int32 T = 0; T < Triangles.Num(); ++T)
				Beyond = std::fmax(Beyond, Normals[T] | (H[I] - G[Triangles[T].A]));
			if (Beyond > FarthestDistance)
			{
				FarthestDistance = Beyond;
				Farthest = I;
			}
		}
		if (Farthest < 0)
			break;
		// Corners index G, S indexes H. Points that are no longer corners are dropped here, which
		// frees room under the cap.
		TArray<int32> Next;
		for (const int32 C : Corners)
			Next.Add(S[C]);
		// Adding a point that is already chosen would change nothing, so the loop ends.
		const bool bKnown = Next.Contains(Farthest);
		if (!bKnown)
		{
			Next.Add(Farthest);
			std::sort(Next.begin(), Next.end());
		}
		S = Next;
		if (bKnown)
			break;
	}
	OutG = Gather(H, S);
	return OutG.Num() > 3;
}

// Moves the points of G themselves, so they need no longer be source points. Ends early when no
// face is violated, on a stop or when the hull fails, leaving G as the last round made it.
void PushOutViolatedFaces(TArray<FVector>& G, const TArray<FVector>& H, FStopPoll& Poll)
{
	for (int32 Iteration = 0; Iteration < 12; ++Iteration)
	{
		if (Poll())
			return;
		FConvexHull3d Hull;
		if (!Hull.Solve(G))
			return;
		const TArray<FIndex3i>& Triangles = Hull.GetTriangles();
		const TArray<FVector> Normals = OutwardNormals(G, Triangles);
		TArray<double> Violation;
		TArray<int32> Violated;
		Violation.SetNum(Triangles.Num());
		for (int32 T = 0; T < Triangles.Num(); ++T)
		{
			double Worst = 0.0;
			if (!IsNearZero(Normals[T]))
				for (const FVector& X : H)
					Worst = std::fmax(Worst, Normals[T] | (X - G[Triangles[T].A]));
			Violation[T] = Worst;
			if (Worst > ViolationSlack)
				Violated.Add(T);
		}
		if (Violated.Num() == 0)
			return;
		// Worst faces go first, because each step below allows for what earlier faces already
		// moved the corner.
		std::stable_sort(Violated.begin(), Violated.end(), [&](int32 A, int32 B) { return Violation[A] > Violation[B]; });
		TArray<FVector> Displacement;
		Displacement.SetNumZeroed(G.Num());
		for (const int32 T : Violated)
			for (const int32 Corner : {Triangles[T].A, Triangles[T].B, Triangles[T].C})
			{
				// Aims at half the violation along this normal, less the movement already made:
				// for a violation of 0.02 and 0.004 already moved, the step is 0.006. Moves are
				// applied after the loop, so all steps use the same hull.
				const double Step = Violation[T] * 0.5 - (Normals[T] | Displacement[Corner]);
				if (Step > 0.0)
					Displacement[Corner] += Normals[T] * Step;
			}
		for (int32 I = 0; I < G.Num(); ++I)
			G[I] += Displacement[I];
	}
}
}

bool FitConvexHullShape(const TArray<FVector>& Points, int32 MaxVertices, double InflateN, double TolN, TArray<FVector>& OutCorners,
						FString& OutError, const FHSCancelCallback* Cancel)
{
	OutCorners.Reset();
	FStopPoll Poll{Cancel};
	FBox Box(Points.GetData(), Points.Num());
	FConvexHull3d First;
	if (!First.Solve(Points, MaxVertices) || First.GetDimension() != 3)
	{
		OutError = TEXT("Convex fitting requires at least four non-coplanar points.");
		return false;
	}
	const FVector Centre = Box.GetCenter();
	const FVector BoxHalf = Box.GetExtent();
	// Few corners need more room: a tetrahedron around a box reaches well beyond it.
	const double Grow = MaxVertices < 8 ? 4.0 : 2.0;
	const FVector LimitHalf = (BoxHalf + FVector(std::fabs(InflateN) + TolN)) * Grow;
	const FLimitBox Limit{Centre - LimitHalf, Centre + LimitHalf};

	const FCoveringHull FirstCandidate = BuildCoveringHull(Points, First.GetTriangles(), Points, InflateN, Limit);
	// A hull that needs at most 0.1 percent of growth is taken as it is, without the costly
	// reductions.
	if (FirstCandidate.bSuccess && FirstCandidate.Coverage <= 1.001)
	{
		OutCorners = FirstCandidate.Corners;
		return true;
	}
	const FCoveringHull* Best = FirstCandidate.bSuccess ? &FirstCandidate : nullptr;
	FCoveringHull Reduced[2];
	TArray<FVector> G, H;
	// Pass 0 tries the greedy subset, pass 1 the same subset with its faces pushed out. Both are
	// scaled against all points, and the smallest volume wins.
	if (!Poll() && SelectGreedyHullPoints(Points, MaxVertices, G, H, Poll))
		for (int32 Pass = 0; Pass < 2 && !Poll(); ++Pass)
		{
			if (Pass == 1)
				PushOutViolatedFaces(G, H, Poll);
			if (Poll())
				break;
			FConvexHull3d Hull;
			if (!Hull.Solve(G))
				continue;
			Reduced[Pass] = BuildCoveringHull(G, Hull.GetTriangles(), Points, InflateN, Limit);
			const FCoveringHull& C = Reduced[Pass];
			if (C.bSuccess && C.Corners.Num() <= MaxVertices && (!Best || C.Volume < Best->Volume))
				Best = &C;
		}
	// Reads the latch without polling again; a stop seen earlier discards even a usable candidate.
	if (Poll.bStopped)
	{
		OutError = TEXT("Cancelled");
		return false;
	}
	if (Best)
	{
		OutCorners = Best->Corners;
		return true;
	}
	if (FirstCandidate.bCollapsed)
	{
		OutError = TEXT("Negative inflate collapses the convex hull.");
		return false;
	}
	// The box (or, under a cap below eight, a tetrahedron) around the points.
	FVector Half = BoxHalf + FVector(InflateN);
	if (Half.X < 0.0 || Half.Y < 0.0 || Half.Z < 0.0)
	{
		OutError = TEXT("Negative inflate collapses the convex hull.");
		return false;
	}
	// Keeps a side that the inflate brought to zero from leaving a flat box.
	const double Floor = std::fmax(TolN, 1e-9);
	Half = FVector(std::fmax(Half.X, Floor), std::fmax(Half.Y, Floor), std::fmax(Half.Z, Floor));
	if (MaxVertices >= 8)
	{
		for (int32 SX = -1; SX <= 1; SX += 2)
			for (int32 SY = -1; SY <= 1; SY += 2)
				for (int32 SZ = -1; SZ <= 1; SZ += 2)
					OutCorners.Add(Centre + FVector(SX * Half.X, SY * Half.Y, SZ * Half.Z));
	}
	else
	{
		// Alternate corners of the box, scaled by 3. In units of the half extents one face lies at
		// x + y + z = -1 while the box corner opposite has the sum -3, so a factor of 3 just
		// reaches it.
		static const FVector Signs[4] = {FVector(1, 1, 1), FVector(-1, -1, 1), FVector(-1, 1, -1), FVector(1, -1, -1)};
		for (const FVector& S : Signs)
			OutCorners.Add(Centre + FVector(Half.X * S.X, Half.Y * S.Y, Half.Z * S.Z) * 3.0);
	}
	return true;
}
}
