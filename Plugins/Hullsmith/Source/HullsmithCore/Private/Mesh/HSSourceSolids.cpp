/*
 * Splits a triangle mesh into solids, works out which solid lies inside which, and turns triangles
 * so that outermost closed solids with volume get a positive signed volume. The passes build on
 * each other: components by shared vertex index, then volume, box and closedness per solid, then
 * nesting, which reads all of those, then orientation and ownership from parent to child. The mesh
 * is rewritten only in a last loop that follows every cancellation check, so a stopped run leaves
 * it as it was.
 */
#include "HSSourceSolids.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "Mesh/HSUnionFind.h"

namespace
{
// Solids per pass between cancellation polls.
constexpr int32 SolidPollStride = 64;
// A solid's vertices tested for nesting: about this many, at an even stride.
constexpr int32 NestingSampleTarget = 256;
constexpr double InverseFourPi = 0.07957747154594767;
// Relative volume below which a closed solid counts as flat.
constexpr double FlatVolumeFraction = 1e-6;

bool ShouldStop(const FHSCancellationToken* Token)
{
	return Token && Token->IsCancelledOrOverBudget();
}

// Union-find over vertex indices; the smaller root wins a join.
struct FVertexUnion
{
	std::vector<int32> Parent;

	explicit FVertexUnion(int32 Count)
		: Parent(static_cast<size_t>(Count))
	{
		for (int32 Index = 0; Index < Count; ++Index)
			Parent[static_cast<size_t>(Index)] = Index;
	}
	int32 Find(int32 Index) { return HSFindRoot(Parent, Index); }
	void Join(int32 A, int32 B)
	{
		A = Find(A);
		B = Find(B);
		// Joining roots 3 and 7 sets Parent[7] to 3. Equal roots are already one set and must not
		// be relinked.
		if (A != B)
			Parent[static_cast<size_t>(B > A ? B : A)] = B > A ? A : B;
	}
};

struct FEdgeKeyHash
{
	size_t operator()(uint64 Key) const
	{
		const uint64 Larger = Key >> 32;
		const uint64 Smaller = Key & 0xffffffffull;
		// Edge 2-5 hashes to 5 + 23 * 2 = 51, and so does edge 1-28. Such a clash costs time but
		// cannot mix up edges, because the map also compares the full key.
		return size_t(Larger + 23 * Smaller);
	}
};

struct FSolidWork
{
	TArray<int32> Triangles;
	TArray<int32> Vertices;
	FVector BoxMin = FVector(0, 0, 0);
	FVector BoxMax = FVector(0, 0, 0);
	// Sum of the triangles' corner triple products, which is six times the signed volume.
	// Reversing the winding reverses the sign.
	double SixVolume = 0.0;

	double BoxVolume() const
	{
		const FVector Extent = BoxMax - BoxMin;
		return Extent.X * Extent.Y * Extent.Z;
	}
	bool BoxContains(const FSolidWork& Inner) const
	{
		return BoxMin.X <= Inner.BoxMin.X && BoxMin.Y <= Inner.BoxMin.Y && BoxMin.Z <= Inner.BoxMin.Z && BoxMax.X >= Inner.BoxMax.X &&
			   BoxMax.Y >= Inner.BoxMax.Y && BoxMax.Z >= Inner.BoxMax.Z;
	}
};

bool IsTriangleInRange(const FIntVector& Triangle, int32 VertexCount)
{
	return Triangle.X >= 0 && Triangle.X < VertexCount && Triangle.Y >= 0 && Triangle.Y < VertexCount && Triangle.Z >= 0 &&
		   Triangle.Z < VertexCount;
}

int32 Corner(const FIntVector& Triangle, int32 Index)
{
	return Index == 0 ? Triangle.X : (Index == 1 ? Triangle.Y : Triangle.Z);
}

// True when every sampled vertex of Inner has |winding| above one half with respect to Outer's triangles.
bool EnclosesSampledVertices(const FHSTriangleMesh& Mesh, const FSolidWork& Outer, const FSolidWork& Inner, const FHSCancellationToken* Token,
							 bool& bOutStopped)
{
	const int32 Count = Inner.Vertices.Num();
	// With 1000 vertices the stride is 3, giving 334 samples; below 512 vertices it is 1 and every
	// vertex is tested. The lower bound of 1 keeps the loop advancing when there are fewer than
	// 256.
	const int32 Stride = FMath::Max(1, Count / NestingSampleTarget);
	for (int32 Position = 0; Position < Count; Position += Stride)
	{
		if (ShouldStop(Token))
		{
			bOutStopped = true;
			return false;
		}
		const double Winding = ComputeExactWindingNumber(Mesh.Vertices[Inner.Vertices[Position]], Mesh, Outer.Triangles);
		// The absolute value accepts an outer solid of either winding, since nothing has been
		// turned yet. The negated test makes a NaN winding count as not enclosed.
		if (!(std::abs(Winding) > 0.5))
			return false;
	}
	return true;
}
}

void FHSSourceSolids::Reset()
{
	TriangleSolid.Reset();
	Closed.Reset();
	HasVolume.Reset();
	Parent.Reset();
	Owner.Reset();
	Flipped.Reset();
}

// Adds up the signed solid angle of each listed triangle seen from Point and divides by the full
// sphere. For a closed solid of positive volume this gives about 1 inside and 0 outside. The
// indices are used unchecked, so they must name triangles whose corners are in range.
double ComputeExactWindingNumber(const FVector& Point, const FHSTriangleMesh& Mesh, const TArray<int32>& TriangleIndices)
{
	double Sum = 0.0;
	for (const int32 TriangleIndex : TriangleIndices)
	{
		const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
		const FVector A = Mesh.Vertices[Triangle.X] - Point;
		const FVector B = Mesh.Vertices[Triangle.Y] - Point;
		const FVector C = Mesh.Vertices[Triangle.Z] - Point;
		const double LA = A.Size(), LB = B.Size(), LC = C.Size();
		const double Denominator = LA * LB * LC + A.Dot(B) * LC + A.Dot(C) * LB + B.Dot(C) * LA;
		// The quotient is the tangent of half the solid angle. atan2 keeps the right quadrant when
		// the denominator is negative, which happens for solid angles above pi.
		Sum += 2.0 * std::atan2(A.Dot(B.Cross(C)), Denominator);
	}
	return Sum * InverseFourPi;
}

// Returns false only when the token asks to stop; Out, if given, is then left empty. Triangles
// with out-of-range indices are skipped and keep solid -1.
bool AnalyzeSourceSolids(FHSTriangleMesh& Mesh, FHSSourceSolids* Out, const FHSCancellationToken* Token)
{
	if (Out)
		Out->Reset();
	FHSSourceSolids Result;
	const int32 VertexCount = Mesh.Vertices.Num();
	const int32 TriangleCount = Mesh.Triangles.Num();
	Result.TriangleSolid.Init(-1, TriangleCount);

	// Components through shared vertex indices.
	FVertexUnion Union(VertexCount);
	// Only indices link triangles, not positions. A cube whose six faces each have their own four
	// vertices becomes six open solids.
	for (const FIntVector& Triangle : Mesh.Triangles)
	{
		if (!IsTriangleInRange(Triangle, VertexCount))
			continue;
		Union.Join(Triangle.X, Triangle.Y);
		Union.Join(Triangle.X, Triangle.Z);
	}
	TArray<FSolidWork> Solids;
	{
		TArray<int32> SolidOfRoot;
		SolidOfRoot.Init(-1, VertexCount);
		for (int32 TriangleIndex = 0; TriangleIndex < TriangleCount; ++TriangleIndex)
		{
			const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
			if (!IsTriangleInRange(Triangle, VertexCount))
				continue;
			const int32 Root = Union.Find(Triangle.X);
			// Solids are numbered in the order of their lowest triangle, and each one starts with
			// at least one triangle, which the next pass relies on.
			if (SolidOfRoot[Root] < 0)
			{
				SolidOfRoot[Root] = Solids.Num();
				Solids.AddDefaulted();
			}
			Result.TriangleSolid[TriangleIndex] = SolidOfRoot[Root];
			Solids[SolidOfRoot[Root]].Triangles.Add(TriangleIndex);
		}
	}
	const int32 SolidCount = Solids.Num();
	Result.Closed.Init(true, SolidCount);
	Result.HasVolume.Init(false, SolidCount);
	Result.Parent.Init(-1, SolidCount);
	Result.Owner.Init(-1, SolidCount);
	Result.Flipped.Init(false, SolidCount);

	// Volume, box, vertex list and closedness of each solid.
	TArray<int32> VertexSeenBy;
	VertexSeenBy.Init(-1, VertexCount);
	std::unordered_map<uint64, int32, FEdgeKeyHash> EdgeCounts;
	for (int32 SolidIndex = 0; SolidIndex < SolidCount; ++SolidIndex)
	{
		if (SolidIndex % SolidPollStride == 0 && ShouldStop(Token))
			return false;
		FSolidWork& Solid = Solids[SolidIndex];
		// Measuring from a vertex of the solid keeps the products small when the mesh lies far
		// from the world origin. The volume of a closed solid does not depend on this choice.
		const FVector Origin = Mesh.Vertices[Mesh.Triangles[Solid.Triangles[0]].X];
		Solid.BoxMin = Solid.BoxMax = Origin;
		EdgeCounts.clear();
		for (const int32 TriangleIndex : Solid.Triangles)
		{
			const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
			const FVector P0 = Mesh.Vertices[Triangle.X] - Origin;
			const FVector P1 = Mesh.Vertices[Triangle.Y] - Origin;
			const FVector P2 = Mesh.Vertices[Triangle.Z] - Origin;
			Solid.SixVolume += P0.Dot(P1.Cross(P2));
			for (int32 Index = 0; Index < 3; ++Index)
			{
				const int32 E = Corner(Triangle, Index);
				const int32 F = Corner(Triangle, (Index + 1) % 3);
				const FVector& Position = Mesh.Vertices[E];
				Solid.BoxMin = FVector(FMath::Min(Solid.BoxMin.X, Position.X), FMath::Min(Solid.BoxMin.Y, Position.Y), FMath::Min(Solid.BoxMin.Z, Position.Z));
				Solid.BoxMax = FVector(FMath::Max(Solid.BoxMax.X, Position.X), FMath::Max(Solid.BoxMax.Y, Position.Y), FMath::Max(Solid.BoxMax.Z, Position.Z));
				if (VertexSeenBy[E] != SolidIndex)
				{
					VertexSeenBy[E] = SolidIndex;
					Solid.Vertices.Add(E);
				}
				const uint64 Larger = uint64(uint32(E > F ? E : F));
				const uint64 Smaller = uint64(uint32(E > F ? F : E));
				// Neighbours with matching winding walk their edge in opposite directions: 2 to 5
				// adds 1 and 5 to 2 takes 1 away. A total other than 0 means a border or a winding
				// clash, and the solid counts as open.
				EdgeCounts[(Larger << 32) | Smaller] += E < F ? 1 : -1;
			}
		}
		for (const auto& [Key, Count] : EdgeCounts)
			if (Count != 0)
			{
				Result.Closed[SolidIndex] = false;
				break;
			}
		const double DiagonalSquared = (Solid.BoxMax - Solid.BoxMin).SizeSquared();
		// Volume is compared with the cube of the box diagonal, so the result does not depend on
		// the mesh's scale. For a diagonal of 10 the volume must exceed 0.001.
		Result.HasVolume[SolidIndex] = std::abs(Solid.SixVolume) / 6.0 > FlatVolumeFraction * std::sqrt(DiagonalSquared) * DiagonalSquared;
	}

	// Nesting: the enclosing closed solid with the smallest box among those whose winding holds the sampled
	// vertices.
	for (int32 Inner = 0; Inner < SolidCount; ++Inner)
	{
		if (ShouldStop(Token))
			return false;
		const double InnerVolume = Solids[Inner].BoxVolume();
		int32 Accepted = -1;
		double AcceptedVolume = 0.0;
		for (int32 Outer = 0; Outer < SolidCount; ++Outer)
		{
			// Only the outer solid has to be closed and have volume; an open or flat solid can
			// still be given a parent.
			if (Outer == Inner || !Result.Closed[Outer] || !Result.HasVolume[Outer])
				continue;
			const double OuterVolume = Solids[Outer].BoxVolume();
			// A parent's box is strictly larger than its child's, so parent chains cannot loop.
			// The depth count below depends on this to end.
			if (!(OuterVolume > InnerVolume) || !Solids[Outer].BoxContains(Solids[Inner]))
				continue;
			// Skips the costly winding test when the candidate cannot improve on the accepted
			// parent. With enclosing boxes of volume 1000 and then 100, the second replaces the
			// first.
			if (Accepted >= 0 && !(OuterVolume < AcceptedVolume))
				continue;
			bool bStopped = false;
			if (EnclosesSampledVertices(Mesh, Solids[Outer], Solids[Inner], Token, bStopped))
			{
				Accepted = Outer;
				AcceptedVolume = OuterVolume;
			}
			if (bStopped)
				return false;
		}
		Result.Parent[Inner] = Accepted;
	}

	// Orientation and ownership, parents before children.
	TArray<int32> Depth;
	Depth.Init(-1, SolidCount);
	for (int32 SolidIndex = 0; SolidIndex < SolidCount; ++SolidIndex)
	{
		int32 Steps = 0;
		for (int32 Up = Result.Parent[SolidIndex]; Up >= 0; Up = Result.Parent[Up])
			++Steps;
		Depth[SolidIndex] = Steps;
	}
	TArray<int32> VisitOrder;
	for (int32 SolidIndex = 0; SolidIndex < SolidCount; ++SolidIndex)
		VisitOrder.Add(SolidIndex);
	// The index breaks ties, so the order is the same on each run even though the sort is not
	// stable.
	VisitOrder.Sort([&Depth](int32 A, int32 B) { return Depth[A] < Depth[B] || (Depth[A] == Depth[B] && A < B); });
	for (const int32 SolidIndex : VisitOrder)
	{
		const int32 ParentIndex = Result.Parent[SolidIndex];
		if (Result.Closed[SolidIndex] && Result.HasVolume[SolidIndex])
		{
			const bool bNegative = Solids[SolidIndex].SixVolume < 0.0;
			if (ParentIndex < 0)
			{
				Result.Flipped[SolidIndex] = bNegative;
				Result.Owner[SolidIndex] = SolidIndex;
			}
			else
			{
				// A child turns with its parent, so their relative winding is kept: a cavity
				// inside a solid that gets flipped is flipped too.
				Result.Flipped[SolidIndex] = Result.Flipped[ParentIndex];
				const bool bParentNegative = Solids[ParentIndex].SixVolume < 0.0;
				// Opposite signs mark a cavity, which belongs to its parent's owner. For nested
				// solids 0, 1 and 2 with signs plus, minus, plus, the owners are 0, 0 and 2.
				Result.Owner[SolidIndex] = bNegative == bParentNegative ? SolidIndex : Result.Owner[ParentIndex];
			}
		}
		else
		{
			Result.Flipped[SolidIndex] = false;
			Result.Owner[SolidIndex] = SolidIndex;
		}
	}

	for (int32 TriangleIndex = 0; TriangleIndex < TriangleCount; ++TriangleIndex)
	{
		const int32 SolidIndex = Result.TriangleSolid[TriangleIndex];
		// Swapping two corners reverses the winding and keeps the first corner. Per-corner data
		// held elsewhere no longer lines up for these triangles.
		if (SolidIndex >= 0 && Result.Flipped[SolidIndex])
			Swap(Mesh.Triangles[TriangleIndex].Y, Mesh.Triangles[TriangleIndex].Z);
	}
	if (Out)
		*Out = MoveTemp(Result);
	return true;
}
