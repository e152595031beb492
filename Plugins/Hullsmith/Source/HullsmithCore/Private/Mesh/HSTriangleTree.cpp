#include "HSTriangleTree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
// A stack that keeps its first 64 entries inline and moves to the heap only for deeper trees, so a query
// allocates nothing in practice.
template <typename T>
class TQueryStack
{
public:
	void Push(const T& Value)
	{
		if (Heap.empty() && Size < InlineCapacity)
		{
			Inline[Size++] = Value;
			return;
		}
		if (Heap.empty())
			Heap.assign(Inline, Inline + Size);
		Heap.push_back(Value);
		++Size;
	}
	bool Pop(T& Out)
	{
		if (Size == 0)
			return false;
		--Size;
		if (Heap.empty())
		{
			Out = Inline[Size];
		}
		else
		{
			Out = Heap.back();
			Heap.pop_back();
		}
		return true;
	}

private:
	static constexpr int32 InlineCapacity = 64;
	T Inline[InlineCapacity];
	std::vector<T> Heap;
	int32 Size = 0;
};

bool IsFiniteVector(const FVector& V)
{
	return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

double Axis(const FVector& V, int32 Index)
{
	return Index == 0 ? V.X : (Index == 1 ? V.Y : V.Z);
}

// Length of the point's excess over the box on each axis (0 inside).
double BoxDistance(const FBox& Box, const FVector& P)
{
	const double DX = std::max({Box.Min.X - P.X, P.X - Box.Max.X, 0.0});
	const double DY = std::max({Box.Min.Y - P.Y, P.Y - Box.Max.Y, 0.0});
	const double DZ = std::max({Box.Min.Z - P.Z, P.Z - Box.Max.Z, 0.0});
	return std::sqrt(DX * DX + DY * DY + DZ * DZ);
}

// Three times the centroid coordinate of a triangle on an axis.
double CentroidSum(const FHSTriangleTree& Tree, int32 Triangle, int32 AxisIndex)
{
	const FIntVector& Corners = Tree.Triangles[Triangle];
	return Axis(Tree.Vertices[Corners.X], AxisIndex) + Axis(Tree.Vertices[Corners.Y], AxisIndex) +
		   Axis(Tree.Vertices[Corners.Z], AxisIndex);
}

struct FCentroidLess
{
	const FHSTriangleTree* Tree;
	int32 AxisIndex;
	bool operator()(int32 A, int32 B) const
	{
		const double SumA = CentroidSum(*Tree, A, AxisIndex);
		const double SumB = CentroidSum(*Tree, B, AxisIndex);
		return SumA < SumB || (SumA == SumB && A < B);
	}
};
}

void SortTrianglesByCentroid(int32* Begin, int32* End, const FHSTriangleTree& Tree, int32 AxisIndex)
{
	check(AxisIndex >= 0 && AxisIndex < 3);
	// std::sort is an introsort: quicksort falling back to heap sort, so the worst case stays n log n.
	std::sort(Begin, End, FCentroidLess{&Tree, AxisIndex});
}

namespace
{
// One triangle of the range being split, with its centroid sums on the three axes, so the split reads the
// vertices once per level and sorts contiguous keys.
struct FSplitKey
{
	double Sum[3];
	int32 Triangle;
};

// Reused by every node of a build on this thread; each node is done with it before its children run.
thread_local std::vector<FSplitKey> GSplitKeys;
}

bool FHSTriangleTree::Build(const FHSTriangleMesh& Mesh, FString& OutError)
{
	Vertices.Empty();
	Triangles.Empty();
	TriangleOrder.Empty();
	Nodes.Empty();
	if (!Mesh.Validate(OutError))
		return false;
	Vertices = Mesh.Vertices;
	Triangles = Mesh.Triangles;
	const int32 NumTriangles = Triangles.Num();
	TriangleOrder.SetNumUninitialized(NumTriangles);
	for (int32 Index = 0; Index < NumTriangles; ++Index)
		TriangleOrder[Index] = Index;
	Nodes.Reserve(NumTriangles / 2 + 1);
	BuildNode(0, NumTriangles);
	// The split keys of a large mesh need not stay with the thread.
	std::vector<FSplitKey>().swap(GSplitKeys);
	return true;
}

int32 FHSTriangleTree::BuildNode(int32 First, int32 Count)
{
	check(First >= 0 && Count >= 0 && First + Count <= TriangleOrder.Num());
	const bool bSplits = Count > MaxLeafTriangles;
	std::vector<FSplitKey>& Keys = GSplitKeys;
	if (bSplits)
		Keys.resize(static_cast<size_t>(Count));
	FBox Corners(ForceInit);
	FBox Centroids(ForceInit);
	for (int32 Position = First; Position < First + Count; ++Position)
	{
		const int32 TriangleIndex = TriangleOrder[Position];
		const FIntVector& Triangle = Triangles[TriangleIndex];
		const FVector& A = Vertices[Triangle.X];
		const FVector& B = Vertices[Triangle.Y];
		const FVector& C = Vertices[Triangle.Z];
		Corners += A;
		Corners += B;
		Corners += C;
		const double SumX = A.X + B.X + C.X;
		const double SumY = A.Y + B.Y + C.Y;
		const double SumZ = A.Z + B.Z + C.Z;
		Centroids += FVector(SumX / 3.0, SumY / 3.0, SumZ / 3.0);
		if (bSplits)
			Keys[static_cast<size_t>(Position - First)] = FSplitKey{{SumX, SumY, SumZ}, TriangleIndex};
	}
	FHSTriangleTreeNode Node;
	Node.Bounds = Corners;
	Node.First = First;
	Node.Count = Count;
	const int32 NodeIndex = Nodes.Add(Node);
	if (!bSplits)
		return NodeIndex;

	const FVector Extent = Centroids.GetExtent();
	const int32 SplitAxis = (Extent.X >= Extent.Y && Extent.X >= Extent.Z) ? 0 : (Extent.Y >= Extent.Z ? 1 : 2);
	const int32 LeftCount = Count / 2;
	// The same strict total order as SortTrianglesByCentroid. A full sort of the range gives the same halves as
	// selecting its median; only halves that become leaves keep their sorted order, so only those are sorted,
	// and children above the leaf size order their own range again. This keeps the build at O(T log T).
	auto Less = [SplitAxis](const FSplitKey& A, const FSplitKey& B) {
		return A.Sum[SplitAxis] < B.Sum[SplitAxis] || (A.Sum[SplitAxis] == B.Sum[SplitAxis] && A.Triangle < B.Triangle);
	};
	const auto Begin = Keys.begin();
	const auto Middle = Begin + LeftCount;
	const auto End = Begin + Count;
	std::nth_element(Begin, Middle, End, Less);
	if (LeftCount <= MaxLeafTriangles)
		std::sort(Begin, Middle, Less);
	if (Count - LeftCount <= MaxLeafTriangles)
		std::sort(Middle, End, Less);
	for (int32 Offset = 0; Offset < Count; ++Offset)
		TriangleOrder[First + Offset] = Keys[static_cast<size_t>(Offset)].Triangle;

	const int32 Left = BuildNode(First, LeftCount);
	const int32 Right = BuildNode(First + LeftCount, Count - LeftCount);
	Nodes[NodeIndex].Left = Left;
	Nodes[NodeIndex].Right = Right;
	return NodeIndex;
}

FVector ClosestPointOnSegment(const FVector& P, const FVector& A, const FVector& B)
{
	const FVector AB = B - A;
	const double LengthSquared = AB | AB;
	double Parameter = 0.0;
	if (LengthSquared > 1e-30)
		Parameter = std::clamp(((P - A) | AB) / LengthSquared, 0.0, 1.0);
	return A + AB * Parameter;
}

bool RayTriangleDistance(const FVector& Origin, const FVector& Dir, const FVector& A, const FVector& B, const FVector& C,
						 double& OutDistance)
{
	// Barycentric coordinates (U, V) of the plane crossing and its distance, each over one determinant.
	const FVector E1 = B - A;
	const FVector E2 = C - A;
	const FVector PVec = Dir ^ E2;
	const double Det = E1 | PVec;
	if (!(std::abs(Det) > 1e-14))
		return false;
	const FVector TVec = Origin - A;
	const double U = (TVec | PVec) / Det;
	if (U < 0.0 || U > 1.0)
		return false;
	const FVector QVec = TVec ^ E1;
	const double V = (Dir | QVec) / Det;
	if (V < 0.0 || U + V > 1.0)
		return false;
	const double T = (E2 | QVec) / Det;
	if (T < 0.0)
		return false;
	OutDistance = T;
	return true;
}

FVector ClosestPointOnTriangle(const FVector& P, const FVector& A, const FVector& B, const FVector& C)
{
	const FVector AB = B - A;
	const FVector AC = C - A;
	if ((AB ^ AC).SizeSquared() > 1e-28)
	{
		// Voronoi regions of the corners, then the edges, then the interior.
		const FVector AP = P - A;
		const FVector BP = P - B;
		const FVector CP = P - C;
		const double S1 = AB | AP;
		const double S2 = AC | AP;
		const double S3 = AB | BP;
		const double S4 = AC | BP;
		const double S5 = AB | CP;
		const double S6 = AC | CP;
		const double VC = S1 * S4 - S3 * S2;
		const double VB = S5 * S2 - S1 * S6;
		const double VA = S3 * S6 - S5 * S4;
		if (S1 <= 0.0 && S2 <= 0.0)
			return A;
		if (S3 >= 0.0 && S4 <= S3)
			return B;
		if (VC <= 0.0 && S1 >= 0.0 && S3 <= 0.0)
			return A + AB * (S1 / (S1 - S3));
		if (S6 >= 0.0 && S5 <= S6)
			return C;
		if (VB <= 0.0 && S2 >= 0.0 && S6 <= 0.0)
			return A + AC * (S2 / (S2 - S6));
		if (VA <= 0.0 && S4 - S3 >= 0.0 && S5 - S6 >= 0.0)
			return B + (C - B) * ((S4 - S3) / ((S4 - S3) + (S5 - S6)));
		const double Sum = VA + VB + VC;
		return A + AB * (VB / Sum) + AC * (VC / Sum);
	}
	// Degenerate: the nearest of the three edges, earlier edges winning ties.
	const FVector OnAB = ClosestPointOnSegment(P, A, B);
	const FVector OnBC = ClosestPointOnSegment(P, B, C);
	const FVector OnCA = ClosestPointOnSegment(P, C, A);
	FVector Best = OnAB;
	double BestSquared = (OnAB - P).SizeSquared();
	const double BCSquared = (OnBC - P).SizeSquared();
	if (BCSquared < BestSquared)
	{
		Best = OnBC;
		BestSquared = BCSquared;
	}
	if ((OnCA - P).SizeSquared() < BestSquared)
		Best = OnCA;
	return Best;
}

double FHSTriangleTree::FindNearestTriangle(const FVector& Point, FVector& OutClosestPoint, int32& OutTriangle) const
{
	OutTriangle = -1;
	if (Nodes.IsEmpty() || !IsFiniteVector(Point))
		return DBL_MAX;

	struct FEntry
	{
		int32 Node;
		double BoxDistance;
	};
	TQueryStack<FEntry> Stack;
	Stack.Push({0, BoxDistance(Nodes[0].Bounds, Point)});
	double BestSquared = DBL_MAX;
	FVector BestPoint;
	int32 BestTriangle = -1;
	FEntry Entry;
	while (Stack.Pop(Entry))
	{
		// The best may have improved since the node was pushed.
		if (Entry.BoxDistance * Entry.BoxDistance > BestSquared)
			continue;
		const FHSTriangleTreeNode& Node = Nodes[Entry.Node];
		if (Node.Left < 0)
		{
			for (int32 Position = Node.First; Position < Node.First + Node.Count; ++Position)
			{
				const int32 TriangleIndex = TriangleOrder[Position];
				const FIntVector& Triangle = Triangles[TriangleIndex];
				const FVector Closest = ClosestPointOnTriangle(Point, Vertices[Triangle.X], Vertices[Triangle.Y], Vertices[Triangle.Z]);
				const double DistanceSquared = (Closest - Point).SizeSquared();
				if (DistanceSquared < BestSquared)
				{
					BestSquared = DistanceSquared;
					BestPoint = Closest;
					BestTriangle = TriangleIndex;
				}
			}
			continue;
		}
		const double LeftDistance = BoxDistance(Nodes[Node.Left].Bounds, Point);
		const double RightDistance = BoxDistance(Nodes[Node.Right].Bounds, Point);
		// The nearer child is taken next; the right one on a tie.
		if (LeftDistance < RightDistance)
		{
			Stack.Push({Node.Right, RightDistance});
			Stack.Push({Node.Left, LeftDistance});
		}
		else
		{
			Stack.Push({Node.Left, LeftDistance});
			Stack.Push({Node.Right, RightDistance});
		}
	}
	// Nothing found only when every squared distance overflowed: report nothing rather than a made-up distance.
	if (BestTriangle < 0)
		return DBL_MAX;
	OutClosestPoint = BestPoint;
	OutTriangle = BestTriangle;
	return std::sqrt(BestSquared);
}

bool FHSTriangleTree::RayCast(const FVector& Origin, const FVector& Direction, FVector& OutHitPoint, int32& OutTriangle,
							  double MaxDistance) const
{
	OutTriangle = -1;
	if (!IsFiniteVector(Direction) || !std::isfinite(MaxDistance))
		return false;

	// Unit direction; squared length below 1e-8 makes it zero. A finite direction too long to square is
	// scaled down first, so it still has a direction.
	FVector Scaled = Direction;
	double LengthSquared = Scaled.SizeSquared();
	if (!std::isfinite(LengthSquared))
	{
		const double Largest = std::max({std::abs(Direction.X), std::abs(Direction.Y), std::abs(Direction.Z)});
		Scaled = FVector(Direction.X / Largest, Direction.Y / Largest, Direction.Z / Largest);
		LengthSquared = Scaled.SizeSquared();
	}
	FVector Dir(0, 0, 0);
	if (LengthSquared == 1.0)
	{
		Dir = Scaled;
	}
	else if (LengthSquared >= 1e-8)
	{
		const double Length = std::sqrt(LengthSquared);
		Dir = FVector(Scaled.X / Length, Scaled.Y / Length, Scaled.Z / Length);
	}
	if (Nodes.IsEmpty() || (std::abs(Dir.X) <= 1e-4 && std::abs(Dir.Y) <= 1e-4 && std::abs(Dir.Z) <= 1e-4) ||
		!IsFiniteVector(Origin) || MaxDistance < 0.0)
		return false;

	double BestDistance = MaxDistance;
	int32 BestTriangle = -1;
	TQueryStack<int32> Stack;
	Stack.Push(0);
	int32 NodeIndex;
	while (Stack.Pop(NodeIndex))
	{
		const FHSTriangleTreeNode& Node = Nodes[NodeIndex];
		double Entry = 0.0;
		double Exit = BestDistance;
		bool bMisses = false;
		for (int32 AxisIndex = 0; AxisIndex < 3 && !bMisses; ++AxisIndex)
		{
			const double D = Axis(Dir, AxisIndex);
			const double O = Axis(Origin, AxisIndex);
			const double Min = Axis(Node.Bounds.Min, AxisIndex);
			const double Max = Axis(Node.Bounds.Max, AxisIndex);
			if (std::abs(D) >= 1e-15)
			{
				double Near = (Min - O) / D;
				double Far = (Max - O) / D;
				if (Near > Far)
					std::swap(Near, Far);
				Entry = std::max(Entry, Near);
				Exit = std::min(Exit, Far);
			}
			else if (O < Min || O > Max)
			{
				bMisses = true;
			}
		}
		if (bMisses || Entry > Exit)
			continue;

		if (Node.Left >= 0)
		{
			Stack.Push(Node.Left);
			Stack.Push(Node.Right);
			continue;
		}
		for (int32 Position = Node.First; Position < Node.First + Node.Count; ++Position)
		{
			const int32 TriangleIndex = TriangleOrder[Position];
			const FIntVector& Triangle = Triangles[TriangleIndex];
			double T;
			if (!RayTriangleDistance(Origin, Dir, Vertices[Triangle.X], Vertices[Triangle.Y], Vertices[Triangle.Z], T))
				continue;
			if (T < BestDistance || (T == BestDistance && (BestTriangle < 0 || TriangleIndex < BestTriangle)))
			{
				BestDistance = T;
				BestTriangle = TriangleIndex;
			}
		}
	}
	if (BestTriangle < 0)
		return false;
	OutTriangle = BestTriangle;
	OutHitPoint = Origin + Dir * BestDistance;
	return true;
}
