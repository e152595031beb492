// TMeshAABBTree3: a bounding-box hierarchy over the triangles of a mesh, answering which triangle is nearest
// to a point. MeshType is FDynamicMesh3, TIndexMeshArrayAdapter or anything with MaxTriangleID, IsTriangle,
// GetTriangle (FIndex3i) and GetVertex (FVector3d). The tree keeps a pointer to the mesh, which must outlive
// it and stay unchanged after Build. Read-only after Build, so any number of threads may query it.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "Distance/DistPoint3Triangle3.h"
#include "IndexTypes.h"
#include "Math/Vector.h"

namespace UE::Geometry
{
class FDynamicMesh3;
}

namespace UE::Geometry
{
struct IMeshSpatial
{
	static constexpr int32 InvalidID = -1;

	struct FQueryOptions
	{
		// Triangles farther than this are not reported; the limit itself counts as within.
		double MaxDistance = std::numeric_limits<double>::max();

		FQueryOptions() = default;
		explicit FQueryOptions(double InMaxDistance) : MaxDistance(InMaxDistance) {}
	};
};

// An axis-aligned box of doubles; empty (Min above Max) until a point is added.
struct FAxisAlignedBox3d
{
	FVector3d Min = FVector3d(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
							  std::numeric_limits<double>::max());
	FVector3d Max = FVector3d(-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
							  -std::numeric_limits<double>::max());

	static FAxisAlignedBox3d Empty() { return FAxisAlignedBox3d(); }
	bool IsEmpty() const { return Min.X > Max.X || Min.Y > Max.Y || Min.Z > Max.Z; }
	void Contain(const FVector3d& Point)
	{
		Min = FVector3d(std::min(Min.X, Point.X), std::min(Min.Y, Point.Y), std::min(Min.Z, Point.Z));
		Max = FVector3d(std::max(Max.X, Point.X), std::max(Max.Y, Point.Y), std::max(Max.Z, Point.Z));
	}
	void Contain(const FAxisAlignedBox3d& Other)
	{
		if (!Other.IsEmpty())
		{
			Contain(Other.Min);
			Contain(Other.Max);
		}
	}
	FVector3d Center() const { return (Min + Max) * 0.5; }
	// Squared distance from the point to the box, 0 inside.
	double DistanceSquared(const FVector3d& Point) const
	{
		const double DX = std::max({Min.X - Point.X, 0.0, Point.X - Max.X});
		const double DY = std::max({Min.Y - Point.Y, 0.0, Point.Y - Max.Y});
		const double DZ = std::max({Min.Z - Point.Z, 0.0, Point.Z - Max.Z});
		return DX * DX + DY * DY + DZ * DZ;
	}
};

template <typename MeshType>
class TMeshAABBTree3
{
public:
	// Leaves hold at most this many triangles.
	static constexpr int32 MaxLeafTriangles = 8;

	struct FNode
	{
		FAxisAlignedBox3d Box;
		// The node's range of the triangle order.
		int32 First = 0;
		int32 Count = 0;
		// Children, -1 for a leaf.
		int32 Left = -1;
		int32 Right = -1;
		bool IsLeaf() const { return Left < 0; }
	};

	TMeshAABBTree3() = default;
	explicit TMeshAABBTree3(const MeshType* InMesh, bool bAutoBuild = true) { SetMesh(InMesh, bAutoBuild); }

	void SetMesh(const MeshType* InMesh, bool bAutoBuild = true)
	{
		Mesh = InMesh;
		Nodes.Reset();
		TriangleOrder.Reset();
		if (bAutoBuild)
			Build();
	}
	const MeshType* GetMesh() const { return Mesh; }

	// Builds over the mesh's valid triangles: each node splits its range at the median centroid on the axis of
	// its widest centroid spread, equal centroids ordered by triangle ID, so equal meshes give equal trees.
	void Build()
	{
		Nodes.Reset();
		TriangleOrder.Reset();
		Centroids.Reset();
		if (!Mesh)
			return;
		const int32 MaxID = Mesh->MaxTriangleID();
		Centroids.SetNum(MaxID);
		for (int32 TriangleID = 0; TriangleID < MaxID; ++TriangleID)
		{
			if (!Mesh->IsTriangle(TriangleID))
				continue;
			const FIndex3i Triangle = Mesh->GetTriangle(TriangleID);
			Centroids[TriangleID] = (Mesh->GetVertex(Triangle.A) + Mesh->GetVertex(Triangle.B) + Mesh->GetVertex(Triangle.C)) * (1.0 / 3.0);
			TriangleOrder.Add(TriangleID);
		}
		if (TriangleOrder.Num() > 0)
			BuildNode(0, TriangleOrder.Num());
		Centroids.Empty();
	}

	bool IsBuilt() const { return Nodes.Num() > 0; }
	const TArray<FNode>& GetNodes() const { return Nodes; }
	const TArray<int32>& GetTriangleOrder() const { return TriangleOrder; }

	// The triangle nearest to P within Options.MaxDistance, and its squared distance; of equally near
	// triangles the lowest ID wins. InvalidID with NearestDistSqr the largest double when none is within the
	// limit, the tree is empty or P is not finite.
	int32 FindNearestTriangle(const FVector3d& P, double& NearestDistSqr, const IMeshSpatial::FQueryOptions& Options = IMeshSpatial::FQueryOptions()) const
	{
		NearestDistSqr = std::numeric_limits<double>::max();
		if (Nodes.Num() == 0 || !std::isfinite(P.X) || !std::isfinite(P.Y) || !std::isfinite(P.Z) || std::isnan(Options.MaxDistance) ||
			Options.MaxDistance < 0.0)
			return IMeshSpatial::InvalidID;
		double BestSquared = Options.MaxDistance * Options.MaxDistance;
		int32 BestID = IMeshSpatial::InvalidID;
		int32 Stack[128];
		int32 StackSize = 0;
		Stack[StackSize++] = 0;
		while (StackSize > 0)
		{
			const FNode& Node = Nodes[Stack[--StackSize]];
			if (Node.Box.DistanceSquared(P) > BestSquared)
				continue;
			if (Node.IsLeaf())
			{
				for (int32 Slot = Node.First; Slot < Node.First + Node.Count; ++Slot)
				{
					const int32 TriangleID = TriangleOrder[Slot];
					const double DistSquared = TriangleDistanceSquared(TriangleID, P);
					if (DistSquared < BestSquared || (DistSquared == BestSquared && (BestID < 0 || TriangleID < BestID)))
					{
						BestSquared = DistSquared;
						BestID = TriangleID;
					}
				}
				continue;
			}
			// The nearer child is pushed last, so it is visited first.
			const double LeftSquared = Nodes[Node.Left].Box.DistanceSquared(P);
			const double RightSquared = Nodes[Node.Right].Box.DistanceSquared(P);
			if (LeftSquared <= RightSquared)
			{
				Stack[StackSize++] = Node.Right;
				Stack[StackSize++] = Node.Left;
			}
			else
			{
				Stack[StackSize++] = Node.Left;
				Stack[StackSize++] = Node.Right;
			}
		}
		if (BestID >= 0)
			NearestDistSqr = BestSquared;
		return BestID;
	}

	// The point of the triangle nearest to P.
	FVector3d NearestPointOnTriangle(int32 TriangleID, const FVector3d& P) const
	{
		const FIndex3i Triangle = Mesh->GetTriangle(TriangleID);
		return ClosestPointOnTriangle3d(P, Mesh->GetVertex(Triangle.A), Mesh->GetVertex(Triangle.B), Mesh->GetVertex(Triangle.C));
	}

private:
	double TriangleDistanceSquared(int32 TriangleID, const FVector3d& P) const
	{
		return (NearestPointOnTriangle(TriangleID, P) - P).SizeSquared();
	}

	int32 BuildNode(int32 First, int32 Count)
	{
		const int32 NodeIndex = Nodes.Num();
		Nodes.AddDefaulted();
		FAxisAlignedBox3d Box;
		FAxisAlignedBox3d CentroidBox;
		for (int32 Slot = First; Slot < First + Count; ++Slot)
		{
			const int32 TriangleID = TriangleOrder[Slot];
			const FIndex3i Triangle = Mesh->GetTriangle(TriangleID);
			Box.Contain(Mesh->GetVertex(Triangle.A));
			Box.Contain(Mesh->GetVertex(Triangle.B));
			Box.Contain(Mesh->GetVertex(Triangle.C));
			CentroidBox.Contain(Centroids[TriangleID]);
		}
		Nodes[NodeIndex].Box = Box;
		Nodes[NodeIndex].First = First;
		Nodes[NodeIndex].Count = Count;
		if (Count <= MaxLeafTriangles)
			return NodeIndex;
		const FVector3d Spread = CentroidBox.Max - CentroidBox.Min;
		const int32 Axis = (Spread.X >= Spread.Y && Spread.X >= Spread.Z) ? 0 : (Spread.Y >= Spread.Z ? 1 : 2);
		int32* Begin = TriangleOrder.GetData() + First;
		const int32 Half = Count / 2;
		std::nth_element(Begin, Begin + Half, Begin + Count, [this, Axis](int32 A, int32 B) {
			const double CA = Centroids[A][Axis];
			const double CB = Centroids[B][Axis];
			return CA < CB || (CA == CB && A < B);
		});
		// Depth stays near log2 of the count, far inside the query stack.
		const int32 Left = BuildNode(First, Half);
		const int32 Right = BuildNode(First + Half, Count - Half);
		Nodes[NodeIndex].Left = Left;
		Nodes[NodeIndex].Right = Right;
		return NodeIndex;
	}

	const MeshType* Mesh = nullptr;
	TArray<FNode> Nodes;
	TArray<int32> TriangleOrder;
	TArray<FVector3d> Centroids;
};

using FDynamicMeshAABBTree3 = TMeshAABBTree3<FDynamicMesh3>;
}
