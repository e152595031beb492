#include "Chaos/Convex.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "CompGeom/ConvexHull3.h"

namespace Chaos
{
namespace
{
// Two hull triangles are one face when their normals differ by less than this (about 0.01°) and each one's
// corners lie on the other's plane within the distance tolerance below.
constexpr double CoplanarNormalDot = 1.0 - 1e-8;
// Distance tolerance relative to the hull's size.
constexpr double CoplanarRelativeDistance = 1e-9;

struct FTrianglePlane
{
	FVector Normal;
	double Offset = 0;
};

int32 FindRoot(TArray<int32>& Parent, int32 Index)
{
	while (Parent[Index] != Index)
	{
		Parent[Index] = Parent[Parent[Index]];
		Index = Parent[Index];
	}
	return Index;
}

// Newell's normal of a closed loop: robust for nearly degenerate polygons, length twice the area.
// The unit vector along Raw, or zero for a zero or non-finite Raw. Not GetSafeNormal: its tolerance is
// absolute, and a thin sliver face of a hull in centimetres is well below it but still a face of the hull.
FVector UnitOrZero(const FVector& Raw)
{
	const double Length = Raw.Size();
	return Length > 0.0 && std::isfinite(Length) ? Raw / Length : FVector(0, 0, 0);
}

FVector LoopNormal(const TArray<FVector>& Points, const TArray<int32>& Loop)
{
	FVector Normal(0, 0, 0);
	for (int32 Index = 0; Index < Loop.Num(); ++Index)
	{
		const FVector& A = Points[Loop[Index]];
		const FVector& B = Points[Loop[(Index + 1) % Loop.Num()]];
		Normal.X += (A.Y - B.Y) * (A.Z + B.Z);
		Normal.Y += (A.Z - B.Z) * (A.X + B.X);
		Normal.Z += (A.X - B.X) * (A.Y + B.Y);
	}
	return Normal;
}
}

FConvex::FConvex(TArray<FVector>&& InVertices, TArray<FPlane>&& InPlanes, TArray<TArray<int32>>&& InFaces)
	: Vertices(MoveTemp(InVertices)), Planes(MoveTemp(InPlanes)), Faces(MoveTemp(InFaces)), Bounds(Vertices)
{
}

TSharedPtr<FConvex> FConvex::Build(const TArray<FVector>& Points)
{
	if (Points.Num() < 4)
		return nullptr;
	for (const FVector& Point : Points)
		if (Point.ContainsNaN())
			return nullptr;

	UE::Geometry::FConvexHull3d Hull;
	if (!Hull.Solve(Points) || Hull.GetDimension() < 3)
		return nullptr;
	const TArray<UE::Geometry::FIndex3i>& Triangles = Hull.GetTriangles();
	if (Triangles.Num() < 4)
		return nullptr;

	const FBox PointBounds(Points);
	const double Size = FMath::Max((PointBounds.Max - PointBounds.Min).GetMax(), 1e-300);
	const double DistanceTolerance = Size * CoplanarRelativeDistance;

	const int32 NumTriangles = Triangles.Num();
	TArray<FTrianglePlane> TrianglePlanes;
	TrianglePlanes.SetNum(NumTriangles);
	for (int32 T = 0; T < NumTriangles; ++T)
	{
		const FVector& A = Points[Triangles[T].A];
		const FVector Normal = UnitOrZero((Points[Triangles[T].B] - A) ^ (Points[Triangles[T].C] - A));
		TrianglePlanes[T] = {Normal, Normal | A};
	}

	// Triangles meet along directed edges; the neighbour across (A, B) holds (B, A).
	TMap<uint64, int32> EdgeOwner;
	auto EdgeKey = [](int32 From, int32 To) { return (uint64(uint32(From)) << 32) | uint32(To); };
	for (int32 T = 0; T < NumTriangles; ++T)
		for (int32 Corner = 0; Corner < 3; ++Corner)
			EdgeOwner.Add(EdgeKey(Triangles[T][Corner], Triangles[T][(Corner + 1) % 3]), T);

	auto OnPlaneOf = [&](int32 T, int32 Other) {
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const FVector& P = Points[Triangles[T][Corner]];
			if (FMath::Abs((TrianglePlanes[Other].Normal | P) - TrianglePlanes[Other].Offset) > DistanceTolerance)
				return false;
		}
		return true;
	};

	TArray<int32> Parent;
	Parent.SetNum(NumTriangles);
	std::iota(Parent.begin(), Parent.end(), 0);
	for (int32 T = 0; T < NumTriangles; ++T)
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32* Neighbour = EdgeOwner.Find(EdgeKey(Triangles[T][(Corner + 1) % 3], Triangles[T][Corner]));
			if (!Neighbour || *Neighbour <= T)
				continue;
			const int32 Other = *Neighbour;
			if ((TrianglePlanes[T].Normal | TrianglePlanes[Other].Normal) >= CoplanarNormalDot && OnPlaneOf(T, Other) &&
				OnPlaneOf(Other, T))
				Parent[FindRoot(Parent, T)] = FindRoot(Parent, Other);
		}

	// Each group's boundary: its directed edges whose reverse is not in the group, chained into one loop.
	TMap<int32, int32> GroupOfRoot;
	TArray<TArray<int32>> GroupTriangles;
	for (int32 T = 0; T < NumTriangles; ++T)
	{
		const int32 Root = FindRoot(Parent, T);
		int32* Group = GroupOfRoot.Find(Root);
		if (!Group)
		{
			GroupOfRoot.Add(Root, GroupTriangles.Num());
			GroupTriangles.AddDefaulted();
			Group = GroupOfRoot.Find(Root);
		}
		GroupTriangles[*Group].Add(T);
	}

	TMap<int32, int32> VertexRemap;
	TArray<FVector> Vertices;
	TArray<FPlane> Planes;
	TArray<TArray<int32>> Faces;
	for (const TArray<int32>& Group : GroupTriangles)
	{
		TSet<uint64> GroupEdges;
		for (int32 T : Group)
			for (int32 Corner = 0; Corner < 3; ++Corner)
				GroupEdges.Add(EdgeKey(Triangles[T][Corner], Triangles[T][(Corner + 1) % 3]));
		TMap<int32, int32> NextOnBoundary;
		for (int32 T : Group)
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				const int32 From = Triangles[T][Corner];
				const int32 To = Triangles[T][(Corner + 1) % 3];
				if (!GroupEdges.Contains(EdgeKey(To, From)))
					NextOnBoundary.Add(From, To);
			}
		if (NextOnBoundary.Num() < 3)
			return nullptr;
		TArray<int32> Loop;
		int32 Current = NextOnBoundary.begin()->Key;
		const int32 First = Current;
		do
		{
			Loop.Add(Current);
			const int32* Next = NextOnBoundary.Find(Current);
			if (!Next || Loop.Num() > NextOnBoundary.Num())
				return nullptr; // a face with a hole or a pinch: not a convex hull's face
			Current = *Next;
		} while (Current != First);
		if (Loop.Num() != NextOnBoundary.Num())
			return nullptr;

		const FVector Normal = UnitOrZero(LoopNormal(Points, Loop));
		if (Normal.IsZero())
			return nullptr;
		double Offset = 0;
		for (int32 Index : Loop)
			Offset += Normal | Points[Index];
		Offset /= Loop.Num();

		TArray<int32> Face;
		for (int32 Index : Loop)
		{
			int32* Remapped = VertexRemap.Find(Index);
			if (!Remapped)
			{
				VertexRemap.Add(Index, Vertices.Num());
				Vertices.Add(Points[Index]);
				Remapped = VertexRemap.Find(Index);
			}
			Face.Add(*Remapped);
		}
		Planes.Add(FPlane(Normal, Offset));
		Faces.Add(MoveTemp(Face));
	}
	if (Faces.Num() < 4 || Vertices.Num() < 4)
		return nullptr;
	return MakeShared<FConvex>(MoveTemp(Vertices), MoveTemp(Planes), MoveTemp(Faces));
}
}
