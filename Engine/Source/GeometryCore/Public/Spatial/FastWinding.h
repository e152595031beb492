// TFastWindingTree: the generalised winding number of a triangle mesh at a point, fast. Near a node of the
// mesh AABB tree the triangles' solid angles are summed exactly; far from it (farther than FWNBeta times the
// node's radius) the node is replaced by a second-order expansion of its triangles about their area-weighted
// centre. The walk has one fixed order, so equal meshes and points give bit-equal answers.
//
// Sign convention (the engine's): the value is close to +1 inside a closed surface whose triangles'
// (B - A) x (C - A) point into the enclosed volume, close to -1 inside one whose triangles face outward
// (counter-clockwise seen from outside), and close to 0 outside either.
#pragma once

#include <cmath>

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

	// Precomputes every node's expansion; the AABB tree must be built and stay unchanged.
	void Build()
	{
		Expansions.Reset();
		if (!Tree || !Tree->IsBuilt())
			return;
		Expansions.SetNum(Tree->GetNodes().Num());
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
		// Summed with the outward-positive sign of TriangleSolidAngle, then turned to the engine's sign.
		return -SumNode(0, P) * InverseFourPi;
	}

	// P is inside when the winding number exceeds the threshold.
	bool IsInside(const FVector3d& P, double WindingIsoThreshold = 0.5) const { return FastWindingNumber(P) > WindingIsoThreshold; }

private:
	static constexpr double InverseFourPi = 0.07957747154594767;

	struct FExpansion
	{
		FVector3d Center = FVector3d(0, 0, 0);
		double Radius = 0.0;
		// Sum of the triangles' area vectors: half of (B - A) x (C - A).
		FVector3d Order1 = FVector3d(0, 0, 0);
		// Order2[i][j] = sum of area vector component i times (centroid - Center) component j.
		double Order2[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
	};

	void BuildExpansion(int32 NodeIndex)
	{
		const auto& Node = Tree->GetNodes()[NodeIndex];
		if (!Node.IsLeaf())
		{
			BuildExpansion(Node.Left);
			BuildExpansion(Node.Right);
		}
		const MeshType& Mesh = *Tree->GetMesh();
		const TArray<int32>& Order = Tree->GetTriangleOrder();
		FExpansion Expansion;
		FVector3d WeightedCentre(0, 0, 0);
		double AreaSum = 0.0;
		for (int32 Slot = Node.First; Slot < Node.First + Node.Count; ++Slot)
		{
			const FIndex3i Triangle = Mesh.GetTriangle(Order[Slot]);
			const FVector3d A = Mesh.GetVertex(Triangle.A), B = Mesh.GetVertex(Triangle.B), C = Mesh.GetVertex(Triangle.C);
			const double Area = 0.5 * (B - A).Cross(C - A).Size();
			WeightedCentre += (A + B + C) * (Area / 3.0);
			AreaSum += Area;
		}
		Expansion.Center = AreaSum > 0.0 ? WeightedCentre / AreaSum : Node.Box.Center();
		for (int32 Slot = Node.First; Slot < Node.First + Node.Count; ++Slot)
		{
			const FIndex3i Triangle = Mesh.GetTriangle(Order[Slot]);
			const FVector3d A = Mesh.GetVertex(Triangle.A), B = Mesh.GetVertex(Triangle.B), C = Mesh.GetVertex(Triangle.C);
			const FVector3d AreaVector = (B - A).Cross(C - A) * 0.5;
			const FVector3d Offset = (A + B + C) * (1.0 / 3.0) - Expansion.Center;
			Expansion.Order1 += AreaVector;
			for (int32 I = 0; I < 3; ++I)
				for (int32 J = 0; J < 3; ++J)
					Expansion.Order2[I][J] += AreaVector[I] * Offset[J];
			for (const FVector3d& Corner : {A, B, C})
				Expansion.Radius = std::max(Expansion.Radius, (Corner - Expansion.Center).Size());
		}
		Expansions[NodeIndex] = Expansion;
	}

	// Solid angle of the node's triangles seen from P (outward-positive).
	double SumNode(int32 NodeIndex, const FVector3d& P) const
	{
		const auto& Node = Tree->GetNodes()[NodeIndex];
		const FExpansion& Expansion = Expansions[NodeIndex];
		const FVector3d D = Expansion.Center - P;
		const double Distance = D.Size();
		if (Distance > FWNBeta * Expansion.Radius && Distance > 0.0)
			return FarField(Expansion, D, Distance);
		if (Node.IsLeaf())
		{
			const MeshType& Mesh = *Tree->GetMesh();
			const TArray<int32>& Order = Tree->GetTriangleOrder();
			double Sum = 0.0;
			for (int32 Slot = Node.First; Slot < Node.First + Node.Count; ++Slot)
			{
				const FIndex3i Triangle = Mesh.GetTriangle(Order[Slot]);
				Sum += TriangleSolidAngle(P, Mesh.GetVertex(Triangle.A), Mesh.GetVertex(Triangle.B), Mesh.GetVertex(Triangle.C));
			}
			return Sum;
		}
		return SumNode(Node.Left, P) + SumNode(Node.Right, P);
	}

	// The solid angle of a far patch: the integral of (x - P) . n / |x - P|^3 over it, expanded about its
	// centre (D = centre - P).
	double FarField(const FExpansion& Expansion, const FVector3d& D, double Distance) const
	{
		const double InvCube = 1.0 / (Distance * Distance * Distance);
		double Value = D.Dot(Expansion.Order1) * InvCube;
		if (FWNApproxOrder >= 2)
		{
			double Trace = 0.0;
			double Quadratic = 0.0;
			for (int32 I = 0; I < 3; ++I)
			{
				Trace += Expansion.Order2[I][I];
				for (int32 J = 0; J < 3; ++J)
					Quadratic += D[I] * Expansion.Order2[I][J] * D[J];
			}
			Value += Trace * InvCube - 3.0 * Quadratic * InvCube / (Distance * Distance);
		}
		return Value;
	}

	const TMeshAABBTree3<MeshType>* Tree = nullptr;
	TArray<FExpansion> Expansions;
};
}
