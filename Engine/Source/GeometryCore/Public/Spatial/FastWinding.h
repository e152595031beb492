// TFastWindingTree: the generalised winding number of a triangle mesh at a point, fast. Near a node of the
// mesh AABB tree the triangles' solid angles are summed exactly; far from it (farther than FWNBeta times the
// node's radius) the node is replaced by a second-order expansion of its triangles about their area-weighted
// centre. The walk has one fixed order, so equal meshes and points give bit-equal answers.
//
// Sign convention (the engine's): the value is close to +1 inside a closed surface whose triangles'
// (B - A) x (C - A) point into the enclosed volume, close to -1 inside one whose triangles face outward
// (counter-clockwise seen from outside), and close to 0 outside either.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "IndexTypes.h"
#include "Math/Vector.h"
#include "Spatial/MeshAABBTree3.h"

namespace UE::Geometry
{
// Signed solid angle of triangle ABC seen from P, positive when P lies on the side its (B - A) x (C - A)
// points away from; 0 when P is a corner.
inline double TriangleSolidAngle(const FVector3d& P, const FVector3d& A, const FVector3d& B, const FVector3d& C)
{
	const FVector3d DA = A - P;
	const FVector3d DB = B - P;
	const FVector3d DC = C - P;
	const double LA = DA.Size();
	const double LB = DB.Size();
	const double LC = DC.Size();
	const double Numerator = DA.Dot(DB.Cross(DC));
	const double Denominator = LA * LB * LC + DA.Dot(DB) * LC + DA.Dot(DC) * LB + DB.Dot(DC) * LA;
	return 2.0 * std::atan2(Numerator, Denominator);
}

template <typename MeshType>
class TFastWindingTree
{
public:
	// A node is approximated once the query point is farther from its centre than FWNBeta times its radius.
	double FWNBeta = 2.0;
	// 1: dipole term only; 2: with the first-order correction (the default).
	int32 FWNApproxOrder = 2;

	TFastWindingTree() = default;
	explicit TFastWindingTree(const TMeshAABBTree3<MeshType>* InTree, bool bAutoBuild = true) { SetTree(InTree, bAutoBuild); }

	void SetTree(const TMeshAABBTree3<MeshType>* InTree, bool bAutoBuild = true)
	{
		Tree = InTree;
		Expansions.Reset();
		if (bAutoBuild)
			Build();
	}

	// Precomputes every node's expansion and a flat copy of the triangles in tree order; the AABB tree must be
	// built, and FWNBeta set, before this.
	void Build()
	{
		Expansions.Reset();
		Reaches.Reset();
		Corners.Reset();
		if (!Tree || !Tree->IsBuilt())
			return;
		const MeshType& Mesh = *Tree->GetMesh();
		const TArray<int32>& Order = Tree->GetTriangleOrder();
		Corners.SetNumUninitialized(Order.Num() * 3);
		for (int32 Slot = 0; Slot < Order.Num(); ++Slot)
		{
			const FIndex3i Triangle = Mesh.GetTriangle(Order[Slot]);
			Corners[3 * Slot] = Mesh.GetVertex(Triangle.A);
			Corners[3 * Slot + 1] = Mesh.GetVertex(Triangle.B);
			Corners[3 * Slot + 2] = Mesh.GetVertex(Triangle.C);
		}
		Expansions.SetNum(Tree->GetNodes().Num());
		Reaches.SetNum(Tree->GetNodes().Num());
		BuildExpansion(0);
	}

	bool IsBuilt() const { return Tree && Expansions.Num() > 0 && Expansions.Num() == Tree->GetNodes().Num(); }

	// The winding number at P by the convention above; 0 for an empty tree, NaN for a non-finite point.
	double FastWindingNumber(const FVector3d& P) const
	{
		if (!IsBuilt())
			return 0.0;
		if (!std::isfinite(P.X) || !std::isfinite(P.Y) || !std::isfinite(P.Z))
			return std::numeric_limits<double>::quiet_NaN();
		const auto& Nodes = Tree->GetNodes();
		// Depth-first, left child first: one fixed order of summation.
		double Sum = 0.0;
		int32 Stack[128];
		int32 StackSize = 0;
		Stack[StackSize++] = 0;
		while (StackSize > 0)
		{
			const int32 NodeIndex = Stack[--StackSize];
			const FReach& Reach = Reaches[NodeIndex];
			const FVector3d D = Reach.Center - P;
			const double DistanceSquared = D.Dot(D);
			if (DistanceSquared > Reach.FarSquared && DistanceSquared > 0.0)
			{
				Sum += FarField(Expansions[NodeIndex], D, DistanceSquared);
				continue;
			}
			const auto& Node = Nodes[NodeIndex];
			if (Node.IsLeaf())
			{
				const FVector3d* Corner = Corners.GetData() + 3 * Node.First;
				for (int32 Index = 0; Index < Node.Count; ++Index, Corner += 3)
					Sum += TriangleSolidAngle(P, Corner[0], Corner[1], Corner[2]);
				continue;
			}
			Stack[StackSize++] = Node.Right;
			Stack[StackSize++] = Node.Left;
		}
		// Summed with the outward-positive sign of TriangleSolidAngle, then turned to the engine's sign.
		return -Sum * InverseFourPi;
	}

	// P is inside when the winding number exceeds the threshold.
	bool IsInside(const FVector3d& P, double WindingIsoThreshold = 0.5) const { return FastWindingNumber(P) > WindingIsoThreshold; }

private:
	static constexpr double InverseFourPi = 0.07957747154594767;

	// What the walk reads at every node it visits, apart from the expansion it reads only when far.
	struct FReach
	{
		FVector3d Center = FVector3d(0, 0, 0);
		// (FWNBeta times the radius) squared: nearer points sum the node's children.
		double FarSquared = 0.0;
	};

	struct FExpansion
	{
		FVector3d Center = FVector3d(0, 0, 0);
		// Sum of the triangles' area vectors: half of (B - A) x (C - A).
		FVector3d Order1 = FVector3d(0, 0, 0);
		// Order2[i][j] = sum of area vector component i times (centroid - Center) component j, and its trace.
		double Order2[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
		double Trace = 0.0;
	};

	void BuildExpansion(int32 NodeIndex)
	{
		const auto& Node = Tree->GetNodes()[NodeIndex];
		if (!Node.IsLeaf())
		{
			BuildExpansion(Node.Left);
			BuildExpansion(Node.Right);
		}
		FExpansion Expansion;
		FVector3d WeightedCentre(0, 0, 0);
		double AreaSum = 0.0;
		for (int32 Slot = Node.First; Slot < Node.First + Node.Count; ++Slot)
		{
			const FVector3d& A = Corners[3 * Slot];
			const FVector3d& B = Corners[3 * Slot + 1];
			const FVector3d& C = Corners[3 * Slot + 2];
			const double Area = 0.5 * (B - A).Cross(C - A).Size();
			WeightedCentre += (A + B + C) * (Area / 3.0);
			AreaSum += Area;
		}
		Expansion.Center = AreaSum > 0.0 ? WeightedCentre / AreaSum : Node.Box.Center();
		double Radius = 0.0;
		for (int32 Slot = Node.First; Slot < Node.First + Node.Count; ++Slot)
		{
			const FVector3d& A = Corners[3 * Slot];
			const FVector3d& B = Corners[3 * Slot + 1];
			const FVector3d& C = Corners[3 * Slot + 2];
			const FVector3d AreaVector = (B - A).Cross(C - A) * 0.5;
			const FVector3d Offset = (A + B + C) * (1.0 / 3.0) - Expansion.Center;
			Expansion.Order1 += AreaVector;
			for (int32 I = 0; I < 3; ++I)
				for (int32 J = 0; J < 3; ++J)
					Expansion.Order2[I][J] += AreaVector[I] * Offset[J];
			for (const FVector3d* Corner : {&A, &B, &C})
				Radius = std::max(Radius, (*Corner - Expansion.Center).Size());
		}
		if (FWNApproxOrder < 2)
			for (auto& Row : Expansion.Order2)
				Row[0] = Row[1] = Row[2] = 0.0;
		Expansion.Trace = Expansion.Order2[0][0] + Expansion.Order2[1][1] + Expansion.Order2[2][2];
		Reaches[NodeIndex].Center = Expansion.Center;
		Reaches[NodeIndex].FarSquared = (FWNBeta * Radius) * (FWNBeta * Radius);
		Expansions[NodeIndex] = Expansion;
	}

	// The solid angle of a far patch: the integral of (x - P) . n / |x - P|^3 over it, expanded about its
	// centre (D = centre - P).
	static double FarField(const FExpansion& Expansion, const FVector3d& D, double DistanceSquared)
	{
		const double InvCube = 1.0 / (DistanceSquared * std::sqrt(DistanceSquared));
		const auto& M = Expansion.Order2;
		const double Quadratic = D.X * (M[0][0] * D.X + M[0][1] * D.Y + M[0][2] * D.Z) + D.Y * (M[1][0] * D.X + M[1][1] * D.Y + M[1][2] * D.Z) +
								 D.Z * (M[2][0] * D.X + M[2][1] * D.Y + M[2][2] * D.Z);
		return (D.Dot(Expansion.Order1) + Expansion.Trace - 3.0 * Quadratic / DistanceSquared) * InvCube;
	}

	const TMeshAABBTree3<MeshType>* Tree = nullptr;
	TArray<FExpansion> Expansions;
	TArray<FReach> Reaches;
	// Three corners per triangle, in the tree's triangle order.
	TArray<FVector3d> Corners;
};
}
