// Incremental convex hull: a face's farthest outside point is added next; each addition removes the faces
// that see it and closes the hole with a fan from the new corner to the horizon. Visibility is decided by exact
// orientation signs, distances (double) only pick the order.
#include "CompGeom/ConvexHull3.h"

#include <cmath>
#include <queue>
#include <vector>

namespace UE::Geometry
{
namespace
{
// An outside point with its coordinates beside it, so that reassigning points walks contiguous memory.
struct FOutsidePoint
{
	FVector P;
	int32 Index;
};

struct FHullFace
{
	int32 V[3];
	int32 N[3]; // neighbour across edge V[i] -> V[(i + 1) % 3]
	std::vector<FOutsidePoint> Outside;
	int32 Farthest = -1;
	double FarthestDistance = 0.0;
	uint32 Generation = 0;
	bool bAlive = false;
};

struct FQueueEntry
{
	double Distance;
	int32 Point;
	int32 Face;
	uint32 Generation;
};

struct FQueueOrder
{
	// Largest distance first, then the lowest point index.
	bool operator()(const FQueueEntry& A, const FQueueEntry& B) const
	{
		if (A.Distance != B.Distance)
			return A.Distance < B.Distance;
		return A.Point > B.Point;
	}
};

FVector Cross(const FVector& A, const FVector& B)
{
	return FVector(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
}

double Dot(const FVector& A, const FVector& B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }

class FHullBuilder
{
public:
	FHullBuilder(const TArray<FVector>& InPoints) : Points(InPoints), NumPoints(InPoints.Num()) {}

	// Returns the dimension the points span; on 3 the starting tetrahedron is in Simplex.
	int32 FindSimplex()
	{
		if (NumPoints == 0)
			return 0;
		int32 MinIdx[3] = {0, 0, 0}, MaxIdx[3] = {0, 0, 0};
		for (int32 I = 1; I < NumPoints; ++I)
			for (int32 K = 0; K < 3; ++K)
			{
				if (Points[I][K] < Points[MinIdx[K]][K])
					MinIdx[K] = I;
				if (Points[I][K] > Points[MaxIdx[K]][K])
					MaxIdx[K] = I;
			}
		int32 Axis = -1;
		double Spread = 0.0;
		for (int32 K = 0; K < 3; ++K)
		{
			const double S = Points[MaxIdx[K]][K] - Points[MinIdx[K]][K];
			if (S > Spread)
			{
				Spread = S;
				Axis = K;
			}
		}
		if (Axis < 0)
			return 0;
		const int32 I0 = MinIdx[Axis], I1 = MaxIdx[Axis];
		const FVector& A = Points[I0];
		const FVector& B = Points[I1];

		// Farthest from the line, checked exactly; a scan for any exact witness when rounding hid it.
		const FVector AB = B - A;
		int32 I2 = -1;
		double Best = -1.0;
		for (int32 I = 0; I < NumPoints; ++I)
		{
			const FVector C = Cross(Points[I] - A, AB);
			const double D = Dot(C, C);
			if (D > Best)
			{
				Best = D;
				I2 = I;
			}
		}
		if (ExactPredicates::AreCollinear(A, B, Points[I2]))
		{
			I2 = -1;
			for (int32 I = 0; I < NumPoints && I2 < 0; ++I)
				if (!ExactPredicates::AreCollinear(A, B, Points[I]))
					I2 = I;
			if (I2 < 0)
				return 1;
		}
		const FVector& C = Points[I2];
		const FVector Normal = Cross(B - A, C - A);
		int32 I3 = -1;
		Best = -1.0;
		for (int32 I = 0; I < NumPoints; ++I)
		{
			const double D = std::fabs(Dot(Points[I] - A, Normal));
			if (D > Best)
			{
				Best = D;
				I3 = I;
			}
		}
		if (ExactPredicates::Orient3DSign(A, B, C, Points[I3]) == 0)
		{
			I3 = -1;
			for (int32 I = 0; I < NumPoints && I3 < 0; ++I)
				if (ExactPredicates::Orient3DSign(A, B, C, Points[I]) != 0)
					I3 = I;
			if (I3 < 0)
				return 2;
		}
		Simplex[0] = I0;
		Simplex[1] = I1;
		Simplex[2] = I2;
		Simplex[3] = I3;
		return 3;
	}

	bool Build(int32 MaxCorners)
	{
		int32 V0 = Simplex[0], V1 = Simplex[1], V2 = Simplex[2];
		const int32 D = Simplex[3];
		// The base must face away from the fourth corner.
		if (ExactPredicates::Orient3DSign(Points[V0], Points[V1], Points[V2], Points[D]) > 0)
			std::swap(V1, V2);
		const int32 F0 = NewFace(V0, V1, V2);
		const int32 F1 = NewFace(V1, V0, D);
		const int32 F2 = NewFace(V2, V1, D);
		const int32 F3 = NewFace(V0, V2, D);
		// Edges: F0 (v0v1, v1v2, v2v0); F1 (v1v0, v0d, dv1); F2 (v2v1, v1d, dv2); F3 (v0v2, v2d, dv0).
		SetNeighbours(F0, F1, F2, F3);
		SetNeighbours(F1, F0, F3, F2);
		SetNeighbours(F2, F0, F1, F3);
		SetNeighbours(F3, F0, F2, F1);

		VertexMark.assign(NumPoints, 0);
		HorizonStart.assign(NumPoints, -1);
		const int32 First[4] = {F0, F1, F2, F3};
		for (int32 I = 0; I < NumPoints; ++I)
		{
			if (I == Simplex[0] || I == Simplex[1] || I == Simplex[2] || I == Simplex[3])
				continue;
			AssignPoint({Points[I], I}, First, 4);
		}
		bGlobalOrder = MaxCorners > 0;
		for (const int32 F : First)
			Enqueue(F);

		int32 NumCorners = 4;
		std::vector<int32> Visible, Walk, NewFaces;
		std::vector<FIndex3i> Horizon; // (from, to, outer face)
		std::vector<FOutsidePoint> Orphans;
		while (!Queue.empty() || !Pending.empty())
		{
			if (MaxCorners > 0 && NumCorners >= MaxCorners)
				break;
			FQueueEntry Entry;
			if (bGlobalOrder)
			{
				Entry = Queue.top();
				Queue.pop();
			}
			else
			{
				Entry = Pending.back();
				Pending.pop_back();
			}
			const FHullFace& Top = Faces[Entry.Face];
			if (!Top.bAlive || Top.Generation != Entry.Generation)
				continue;
			const int32 P = Entry.Point;
			const FVector& Apex = Points[P];

			// Faces that see the new corner, found by a walk over neighbours from the one it was taken from.
			++Epoch;
			Visible.clear();
			Walk.clear();
			Walk.push_back(Entry.Face);
			MarkFace(Entry.Face, true);
			while (!Walk.empty())
			{
				const int32 F = Walk.back();
				Walk.pop_back();
				Visible.push_back(F);
				for (int32 E = 0; E < 3; ++E)
				{
					const int32 G = Faces[F].N[E];
					if (FaceEpoch[G] == Epoch)
						continue;
					const FHullFace& Other = Faces[G];
					const bool bSees = ExactPredicates::Orient3DSign(Points[Other.V[0]], Points[Other.V[1]],
																	 Points[Other.V[2]], Apex) > 0;
					MarkFace(G, bSees);
					if (bSees)
						Walk.push_back(G);
				}
			}

			// The horizon: edges of visible faces whose neighbour stays, chained into one loop.
			Horizon.clear();
			for (const int32 F : Visible)
				for (int32 E = 0; E < 3; ++E)
				{
					const int32 G = Faces[F].N[E];
					if (FaceVisible[G])
						continue;
					const int32 From = Faces[F].V[E], To = Faces[F].V[(E + 1) % 3];
					if (HorizonStart[From] >= 0)
						return false; // not a simple loop: cannot happen with exact signs
					HorizonStart[From] = static_cast<int32>(Horizon.size());
					Horizon.push_back(FIndex3i(From, To, G));
				}
			const int32 NumHorizon = static_cast<int32>(Horizon.size());
			std::vector<int32> Order;
			Order.reserve(NumHorizon);
			int32 Cur = 0;
			bool bLoop = NumHorizon >= 3;
			for (int32 K = 0; K < NumHorizon && bLoop; ++K)
			{
				Order.push_back(Cur);
				Cur = HorizonStart[Horizon[Cur].B];
				if (Cur < 0)
					bLoop = false;
			}
			bLoop = bLoop && Cur == 0;
			for (const FIndex3i& H : Horizon)
				HorizonStart[H.A] = -1;
			if (!bLoop)
				return false;

			// Corners of the removed faces that are not on the horizon leave the hull.
			const uint32 HorizonTag = 2 * Epoch, RemovedTag = 2 * Epoch + 1;
			for (const FIndex3i& H : Horizon)
				VertexMark[H.A] = HorizonTag;
			int32 Removed = 0;
			for (const int32 F : Visible)
				for (const int32 V : Faces[F].V)
					if (VertexMark[V] != HorizonTag && VertexMark[V] != RemovedTag)
					{
						VertexMark[V] = RemovedTag;
						++Removed;
					}

			// Outside points of the removed faces wait for the new ones.
			Orphans.clear();
			for (const int32 F : Visible)
			{
				for (const FOutsidePoint& Q : Faces[F].Outside)
					if (Q.Index != P)
						Orphans.push_back(Q);
				KillFace(F);
			}

			NewFaces.assign(NumHorizon, -1);
			for (int32 K = 0; K < NumHorizon; ++K)
			{
				const FIndex3i& H = Horizon[Order[K]];
				NewFaces[K] = NewFace(H.A, H.B, P);
			}
			for (int32 K = 0; K < NumHorizon; ++K)
			{
				const FIndex3i& H = Horizon[Order[K]];
				FHullFace& Face = Faces[NewFaces[K]];
				Face.N[0] = H.C;
				Face.N[1] = NewFaces[(K + 1) % NumHorizon];
				Face.N[2] = NewFaces[(K + NumHorizon - 1) % NumHorizon];
				FHullFace& Outer = Faces[H.C];
				for (int32 E = 0; E < 3; ++E)
					if (Outer.V[E] == H.B && Outer.V[(E + 1) % 3] == H.A)
						Outer.N[E] = NewFaces[K];
			}
			for (const FOutsidePoint& Q : Orphans)
				AssignPoint(Q, NewFaces.data(), NumHorizon);
			for (const int32 F : NewFaces)
				Enqueue(F);
			NumCorners += 1 - Removed;
		}
		return true;
	}

	void Emit(TArray<FIndex3i>& Out) const
	{
		Out.Reset();
		for (const FHullFace& F : Faces)
			if (F.bAlive)
				Out.Add(FIndex3i(F.V[0], F.V[1], F.V[2]));
	}

private:
	int32 NewFace(int32 A, int32 B, int32 C)
	{
		int32 Index;
		if (!FreeFaces.empty())
		{
			Index = FreeFaces.back();
			FreeFaces.pop_back();
		}
		else
		{
			Index = static_cast<int32>(Faces.size());
			Faces.emplace_back();
			FaceEpoch.push_back(0);
			FaceVisible.push_back(0);
		}
		FHullFace& F = Faces[Index];
		F.Generation += 1;
		F.Outside.clear(); // keeps its capacity for reuse
		F.Farthest = -1;
		F.FarthestDistance = 0.0;
		F.V[0] = A;
		F.V[1] = B;
		F.V[2] = C;
		F.N[0] = F.N[1] = F.N[2] = -1;
		F.bAlive = true;
		FaceEpoch[Index] = 0;
		FaceVisible[Index] = 0;
		return Index;
	}

	void KillFace(int32 F)
	{
		Faces[F].bAlive = false;
		FreeFaces.push_back(F);
	}

	void SetNeighbours(int32 F, int32 N0, int32 N1, int32 N2)
	{
		Faces[F].N[0] = N0;
		Faces[F].N[1] = N1;
		Faces[F].N[2] = N2;
	}

	void MarkFace(int32 F, bool bVisible)
	{
		FaceEpoch[F] = Epoch;
		FaceVisible[F] = bVisible ? 1 : 0;
	}

	// Gives the point to the first candidate face it lies strictly outside of; inside all of them it is dropped.
	void AssignPoint(const FOutsidePoint& Q, const int32* Candidates, int32 NumCandidates)
	{
		const FVector& X = Q.P;
		for (int32 K = 0; K < NumCandidates; ++K)
		{
			FHullFace& F = Faces[Candidates[K]];
			const FVector& A = Points[F.V[0]];
			const FVector& B = Points[F.V[1]];
			const FVector& C = Points[F.V[2]];
			if (ExactPredicates::Orient3DSign(A, B, C, X) <= 0)
				continue;
			const FVector N = Cross(B - A, C - A);
			const double Len = std::sqrt(Dot(N, N));
			double Distance = Len > 0.0 ? Dot(X - A, N) / Len : 0.0;
			if (!std::isfinite(Distance))
				Distance = 0.0;
			F.Outside.push_back(Q);
			if (F.Farthest < 0 || Distance > F.FarthestDistance ||
				(Distance == F.FarthestDistance && Q.Index < F.Farthest))
			{
				F.Farthest = Q.Index;
				F.FarthestDistance = Distance;
			}
			return;
		}
	}

	void Enqueue(int32 F)
	{
		const FHullFace& Face = Faces[F];
		if (Face.Farthest < 0)
			return;
		if (bGlobalOrder)
			Queue.push({Face.FarthestDistance, Face.Farthest, F, Face.Generation});
		else
			Pending.push_back({Face.FarthestDistance, Face.Farthest, F, Face.Generation});
	}

	const TArray<FVector>& Points;
	const int32 NumPoints;
	int32 Simplex[4] = {-1, -1, -1, -1};
	std::vector<FHullFace> Faces;
	std::vector<int32> FreeFaces;
	std::vector<uint32> FaceEpoch;
	std::vector<uint8> FaceVisible;
	std::vector<uint32> VertexMark;
	std::vector<int32> HorizonStart;
	// With a corner limit the globally farthest point comes next (so the corners kept are the most extreme);
	// without one, any order gives the same hull and the newest face's farthest point is cheapest.
	bool bGlobalOrder = false;
	std::priority_queue<FQueueEntry, std::vector<FQueueEntry>, FQueueOrder> Queue;
	std::vector<FQueueEntry> Pending;
	uint32 Epoch = 0;
};
}

bool FConvexHull3d::Solve(const TArray<FVector>& Points, int32 MaxCorners)
{
	Triangles.Reset();
	Dimension = 0;
	for (const FVector& P : Points)
		if (!std::isfinite(P.X) || !std::isfinite(P.Y) || !std::isfinite(P.Z))
			return false;
	FHullBuilder Builder(Points);
	Dimension = Builder.FindSimplex();
	// A solid needs four corners; a smaller positive limit cannot be met.
	if (Dimension < 3 || MaxCorners < 0 || (MaxCorners > 0 && MaxCorners < 4))
		return false;
	if (!Builder.Build(MaxCorners))
		return false;
	Builder.Emit(Triangles);
	return true;
}
}
