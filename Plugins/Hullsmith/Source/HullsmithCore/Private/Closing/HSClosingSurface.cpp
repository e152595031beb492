/*
 * Builds closed shells from an open or inconsistently wound mesh by reading a winding field on a
 * grid and extracting its 0.5 level. One step turns each connected component to agree with a
 * source winding field, and another fills missing half-edges with cap triangles. The field is the
 * winding of a capped mesh, raised to 1 in places just in front of a patch mesh. Marching follows
 * it from seeds on the capped mesh, then cleans the result and keeps only closed shells of enough
 * volume. The field context merely points to its trees and patch, so these must stay alive while
 * marching runs.
 */
#include "HSClosingSurface.h"

#include "Mesh/HSUnionFind.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Generators/MarchingCubes.h"
#include "HSMeshCleanup.h"
#include "HSSourceSolids.h"
#include "HSTriangleTree.h"

namespace
{
// The length is twice the triangle's area, which is why callers halve the vector before weighing
// by area.
FVector AreaVector2(const FHSTriangleMesh& Mesh, const FIntVector& T)
{
	const FVector& A = Mesh.Vertices[T.X];
	return (Mesh.Vertices[T.Y] - A) ^ (Mesh.Vertices[T.Z] - A);
}

FVector Centroid(const FHSTriangleMesh& Mesh, const FIntVector& T)
{
	return (Mesh.Vertices[T.X] + Mesh.Vertices[T.Y] + Mesh.Vertices[T.Z]) / 3.0;
}

bool TriangleInRange(const FIntVector& T, int32 NumVertices)
{
	return T.X >= 0 && T.Y >= 0 && T.Z >= 0 && T.X < NumVertices && T.Y < NumVertices && T.Z < NumVertices;
}
}

// Pointers run from the mesh's arrays through the adapter and the tree to the winding object, so
// the mesh must outlive this object and the members must be initialised in that order.
FHSMeshSpatialTrees::FHSMeshSpatialTrees(const FHSTriangleMesh& Mesh)
	: Adapter(&Mesh.Vertices, &Mesh.Triangles), Tree(&Adapter, true), Winding(&Tree, true)
{
}

// The limit applies to the squared length, so vectors shorter than 1e-4 become zero. The
// comparison is negated so that a NaN length gives zero too.
FVector HSNormalizeOrZero(const FVector& V)
{
	const double Squared = V.SizeSquared();
	if (Squared == 1.0)
		return V;
	if (!(Squared >= 1e-8))
		return FVector(0, 0, 0);
	return V / std::sqrt(Squared);
}

// Turns each component so that its area vectors point to the side where the source winding is
// larger in magnitude, which is inward for a closed source. Triangles with bad indices are left
// alone. If the token stops the loop, the result is false and the components handled so far stay
// turned.
bool OrientComponentsByWinding(const FHSFastWindingTree& SourceWinding, FHSTriangleMesh& Mesh, const FHSCancellationToken& Token)
{
	const int32 NumVertices = Mesh.Vertices.Num();
	std::vector<int32> Parent(size_t(std::max(0, NumVertices)));
	std::iota(Parent.begin(), Parent.end(), 0);
	for (const FIntVector& T : Mesh.Triangles)
	{
		if (!TriangleInRange(T, NumVertices))
			continue;
		// Triangles join through shared vertex indices, not equal positions, so parts that share a
		// single index are turned as one.
		const int32 Root = HSFindRoot(Parent, T.X);
		for (const int32 Other : {T.Y, T.Z})
		{
			const int32 OtherRoot = HSFindRoot(Parent, Other);
			if (OtherRoot != Root)
				Parent[OtherRoot] = Root;
		}
	}
	// Components in the order of their first triangle, each with its triangles ascending.
	std::unordered_map<int32, int32> ComponentOfRoot;
	std::vector<std::vector<int32>> Components;
	for (int32 Index = 0; Index < Mesh.Triangles.Num(); ++Index)
	{
		const FIntVector& T = Mesh.Triangles[Index];
		if (!TriangleInRange(T, NumVertices))
			continue;
		const auto Inserted = ComponentOfRoot.emplace(HSFindRoot(Parent, T.X), int32(Components.size()));
		if (Inserted.second)
			Components.emplace_back();
		Components[size_t(Inserted.first->second)].push_back(Index);
	}

	FVector Min(0, 0, 0), Max(0, 0, 0);
	for (int32 Index = 0; Index < NumVertices; ++Index)
	{
		const FVector& P = Mesh.Vertices[Index];
		Min = Index == 0 ? P : FVector(std::min(Min.X, P.X), std::min(Min.Y, P.Y), std::min(Min.Z, P.Z));
		Max = Index == 0 ? P : FVector(std::max(Max.X, P.X), std::max(Max.Y, P.Y), std::max(Max.Z, P.Z));
	}
	// The probe distance follows the mesh's size: a bounds diagonal of 200 gives 0.02.
	const double Eps = 1e-4 * (Max - Min).Size();

	for (const std::vector<int32>& Component : Components)
	{
		if (Token.IsCancelledOrOverBudget())
			return false;
		const size_t Count = Component.size();
		// Components under 64 triangles are tested in full; larger ones give 32 to 63 samples.
		// With 100 triangles the step is 3 and 34 are sampled.
		const size_t Step = std::max<size_t>(1, Count / 32);
		double Sum = 0.0, Total = 0.0;
		for (size_t Position = 0; Position < Count; Position += Step)
		{
			const FIntVector& T = Mesh.Triangles[Component[Position]];
			const FVector C = Centroid(Mesh, T);
			const FVector V = AreaVector2(Mesh, T) * 0.5;
			const double F = V.Size();
			// A half area vector shorter than 1e-4 gives a zero M. Both probes then coincide, so
			// the triangle adds to Total but nothing to Sum.
			const FVector M = HSNormalizeOrZero(V);
			const double Front = std::abs(SourceWinding.FastWindingNumber(C + M * Eps));
			const double Back = std::abs(SourceWinding.FastWindingNumber(C - M * Eps));
			if (std::isfinite(Front) && std::isfinite(Back))
				Sum += (Front - Back) * F;
			Total += F;
		}
		bool bFlip = false;
		// With no sampled area the winding test has nothing to weigh, so the centroid test decides.
		if (Total > 0.0 && std::abs(Sum) >= 0.25 * Total)
		{
			// With a source winding of 1 inside and 0 outside, each sample adds plus or minus its
			// whole area and the magnitude of Sum nears Total. Below a quarter of Total the
			// samples contradict each other too much to decide. A negative Sum means the area
			// vectors face the lower winding.
			bFlip = Sum < 0.0;
		}
		else
		{
			FVector Weighted(0, 0, 0);
			double AreaSum = 0.0;
			for (const int32 Index : Component)
			{
				const FIntVector& T = Mesh.Triangles[Index];
				const double F = (AreaVector2(Mesh, T) * 0.5).Size();
				Weighted += Centroid(Mesh, T) * F;
				AreaSum += F;
			}
			// The floor avoids a division by zero when every triangle is degenerate.
			const FVector Z = Weighted / std::max(AreaSum, 1e-8);
			double Facing = 0.0;
			for (const int32 Index : Component)
			{
				const FIntVector& T = Mesh.Triangles[Index];
				Facing += (Centroid(Mesh, T) - Z) | (AreaVector2(Mesh, T) * 0.5);
			}
			// A positive sum means the area vectors point away from the centroid on balance.
			// Flipping turns them inward, the same convention as the winding test.
			bFlip = Facing > 0.0;
		}
		if (bFlip)
			for (const int32 Index : Component)
				Swap(Mesh.Triangles[Index].Y, Mesh.Triangles[Index].Z);
	}
	return true;
}

// Clips ears until N - 2 triangles are made, all in the loop's own direction and without new
// vertices. Ears are chosen by diagonal length alone; convexity is not tested. A loop with fewer
// than three entries or a bad index adds nothing.
void TriangulateBoundaryLoop(const TArray<FVector>& Positions, const TArray<int32>& Loop, TArray<FIntVector>& Out)
{
	const int32 N = Loop.Num();
	if (N < 3)
		return;
	for (const int32 Vertex : Loop)
		if (Vertex < 0 || Vertex >= Positions.Num())
			return;
	std::vector<int32> Prev(static_cast<size_t>(N)), Next(static_cast<size_t>(N));
	std::vector<bool> Removed(static_cast<size_t>(N), false);
	for (int32 K = 0; K < N; ++K)
	{
		Prev[size_t(K)] = (K - 1 + N) % N;
		Next[size_t(K)] = (K + 1) % N;
	}
	// (d², k, prev, next): smallest closing diagonal first, then the smaller position.
	using FEar = std::tuple<double, int32, int32, int32>;
	std::priority_queue<FEar, std::vector<FEar>, std::greater<FEar>> Ears;
	auto PushEar = [&](int32 K) {
		const int32 P = Prev[size_t(K)], X = Next[size_t(K)];
		Ears.emplace((Positions[Loop[P]] - Positions[Loop[X]]).SizeSquared(), K, P, X);
	};
	for (int32 K = 0; K < N; ++K)
		PushEar(K);
	int32 Remaining = N;
	while (!Ears.empty())
	{
		const auto [DistanceSquared, K, P, X] = Ears.top();
		Ears.pop();
		// Clipping relinks the neighbours but leaves their old entries queued. An entry whose
		// vertex is gone or whose stored neighbours no longer match is stale.
		if (Removed[size_t(K)] || Prev[size_t(K)] != P || Next[size_t(K)] != X)
			continue;
		Out.Add(FIntVector(Loop[P], Loop[K], Loop[X]));
		Removed[size_t(K)] = true;
		Next[size_t(P)] = X;
		Prev[size_t(X)] = P;
		// For a square, the first ear leaves 3 and requeues its neighbours; the second leaves 2
		// and ends the loop with two triangles.
		if (--Remaining < 3)
			break;
		PushEar(P);
		PushEar(X);
	}
}

// Adds cap triangles between existing vertices. A triangle enters and leaves each corner equally
// often, so the missing half-edges balance at every vertex too, and each walk below can only run
// dry back at its start.
void CapOpenBoundaries(FHSTriangleMesh& Mesh)
{
	const int32 NumVertices = Mesh.Vertices.Num();
	std::unordered_map<uint64_t, int32> Balance;
	std::vector<uint64_t> KeyOrder;
	auto KeyOf = [](int32 Lower, int32 Higher) { return (uint64_t(uint32_t(Lower)) << 32) | uint64_t(uint32_t(Higher)); };
	for (const FIntVector& T : Mesh.Triangles)
	{
		if (!TriangleInRange(T, NumVertices))
			continue;
		const int32 C[3] = {T.X, T.Y, T.Z};
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 From = C[Corner], To = C[(Corner + 1) % 3];
			if (From == To)
				continue;
			const uint64_t Key = KeyOf(std::min(From, To), std::max(From, To));
			const auto Inserted = Balance.emplace(Key, 0);
			if (Inserted.second)
				KeyOrder.push_back(Key);
			// Opposite traversals cancel, so a consistently shared edge ends at 0. A lone triangle
			// (0, 1, 2) leaves +1 on edges 0-1 and 1-2 and -1 on edge 0-2.
			Inserted.first->second += From < To ? 1 : -1;
		}
	}
	// The missing half-edges, as a sorted list of targets per vertex.
	std::vector<std::vector<int32>> Targets(size_t(std::max(0, NumVertices)));
	for (const uint64_t Key : KeyOrder)
	{
		const int32 N = Balance[Key];
		const int32 Lower = int32(Key >> 32), Higher = int32(Key & 0xffffffffu);
		// A surplus in one direction is answered by as many half-edges in the other. The lone
		// triangle needs 1 to 0, 2 to 1 and 0 to 2, which the walk closes as the loop 0, 2, 1.
		for (int32 Repeat = 0; Repeat < std::abs(N); ++Repeat)
		{
			if (N > 0)
				Targets[size_t(Higher)].push_back(Lower);
			else
				Targets[size_t(Lower)].push_back(Higher);
		}
	}
	for (std::vector<int32>& List : Targets)
		std::sort(List.begin(), List.end());

	TArray<FIntVector> Caps;
	std::vector<int32> Path;
	std::unordered_map<int32, int32> PositionInPath;
	for (int32 Start = 0; Start < NumVertices; ++Start)
	{
		Path.assign(1, Start);
		PositionInPath.clear();
		PositionInPath.emplace(Start, 0);
		while (!Targets[size_t(Path.back())].empty())
		{
			std::vector<int32>& List = Targets[size_t(Path.back())];
			// The highest index goes first, and popping uses the half-edge up, so none is walked
			// twice.
			const int32 Target = List.back();
			List.pop_back();
			const auto Found = PositionInPath.find(Target);
			if (Found != PositionInPath.end())
			{
				// Meeting a vertex already on the path splits off a loop, and the walk resumes
				// from that vertex, so loops that touch at a vertex are capped separately. An edge
				// lacks only one direction, so a loop has at least three vertices.
				const int32 At = Found->second;
				TArray<int32> Loop;
				for (size_t Index = size_t(At); Index < Path.size(); ++Index)
					Loop.Add(Path[Index]);
				TriangulateBoundaryLoop(Mesh.Vertices, Loop, Caps);
				// The map must forget the vertices cut off, or a later visit would find positions
				// beyond the shortened path.
				for (size_t Index = size_t(At) + 1; Index < Path.size(); ++Index)
					PositionInPath.erase(Path[Index]);
				Path.resize(size_t(At) + 1);
			}
			else
			{
				PositionInPath.emplace(Target, int32(Path.size()));
				Path.push_back(Target);
			}
		}
	}
	for (const FIntVector& Cap : Caps)
		Mesh.Triangles.Add(Cap);
	// Optional per-triangle arrays stay at full length; caps have no material, group, island or source.
	for (TArray<int32>* PerTriangle : {&Mesh.MaterialIds, &Mesh.GroupIds, &Mesh.UVIslandIds, &Mesh.SourceTriangleIds})
		if (!PerTriangle->IsEmpty())
			while (PerTriangle->Num() < Mesh.Triangles.Num())
				PerTriangle->Add(PerTriangle == &Mesh.MaterialIds ? 0 : -1);
}

// Starts from the capped winding and can only raise it: values above 0.5 return at once, and each
// failed patch test falls back to W. A missing capped winding counts as 0.
double EvaluateClosingField(const FHSClosingFieldContext& Context, const FVector& P, double Radius)
{
	const double W = Context.CappedWinding ? Context.CappedWinding->FastWindingNumber(P) : 0.0;
	if (W > 0.5 || !Context.Patch || !Context.PatchTree)
		return W;
	double NearestSquared = 0.0;
	const int32 Nearest = Context.PatchTree->FindNearestTriangle(P, NearestSquared, UE::Geometry::IMeshSpatial::FQueryOptions(Radius));
	if (Nearest < 0 || Nearest >= Context.Patch->Triangles.Num())
		return W;
	const FIntVector& T = Context.Patch->Triangles[Nearest];
	if (!TriangleInRange(T, Context.Patch->Vertices.Num()))
		return W;
	const FVector& A = Context.Patch->Vertices[T.X];
	const FVector& B = Context.Patch->Vertices[T.Y];
	const FVector& C = Context.Patch->Vertices[T.Z];
	const FVector Q = ClosestPointOnTriangle(P, A, B, C);
	const double Distance = (P - Q).Size();
	if (Distance > Radius)
		return W;
	const FVector M = HSNormalizeOrZero((B - A) ^ (C - A));
	// The factor 0.9 is a cosine, so P must lie in front of the patch within about 26 degrees of
	// its normal. A point on the patch has distance 0 and passes. The source winding counts by
	// magnitude, so either orientation of the source will do.
	if (((P - Q) | M) >= 0.9 * Distance && Context.SourceWinding &&
		std::abs(Context.SourceWinding->FastWindingNumber(P)) > 0.5)
		return 1.0;
	return W;
}

// OutMesh is handed on only in the last step, so earlier failures leave it untouched.
bool MarchClosedSurface(const FHSTriangleMesh& Capped, const FHSClosingFieldContext& Context, double CellSize,
						const FHSCancellationToken& Token, FHSTriangleMesh& OutMesh, FHSClosingStats* Stats)
{
	if (Capped.Vertices.IsEmpty() || !std::isfinite(CellSize) || CellSize <= 0.0)
		return false;
	UE::Geometry::FAxisAlignedBox3d Box;
	for (const FVector& P : Capped.Vertices)
		Box.Contain(P);
	const FVector Grow(2.0 * CellSize, 2.0 * CellSize, 2.0 * CellSize);
	Box.Min -= Grow;
	Box.Max += Grow;

	UE::Geometry::FMarchingCubes Mesher;
	// Outside the box the field is -1, below the iso value, so the surface closes before the
	// mesher's bounds. With a cell size of 10 the box grows by 20 and the bounds lie another 11.37
	// out.
	Mesher.Implicit = [&Context, &Box, CellSize](FVector P) {
		// A point on the box's faces is inside it.
		if (P.X < Box.Min.X || P.Y < Box.Min.Y || P.Z < Box.Min.Z || P.X > Box.Max.X || P.Y > Box.Max.Y || P.Z > Box.Max.Z)
			return -1.0;
		return EvaluateClosingField(Context, P, 1.5 * CellSize);
	};
	Mesher.IsoValue = 0.5;
	const FVector Margin(1.137 * CellSize, 1.137 * CellSize, 1.137 * CellSize);
	Mesher.Bounds.Contain(Box.Min - Margin);
	Mesher.Bounds.Contain(Box.Max + Margin);
	Mesher.CubeSize = CellSize;
	Mesher.bParallelCompute = false;
	Mesher.RootMode = UE::Geometry::ERootfindingModes::Bisection;
	// Five halvings narrow each crossing to 1/32 of a cell edge.
	Mesher.RootModeSteps = 5;
	Mesher.CancelF = [&Token] { return Token.IsCancelledOrOverBudget(); };
	// Continuation reaches only surface connected to a seeded cell, so seeds are spread over the
	// whole capped mesh to reach separate shells.
	TArray<FVector> Seeds;
	Seeds.Reserve(Capped.Triangles.Num() + Capped.Vertices.Num());
	for (const FIntVector& T : Capped.Triangles)
		if (TriangleInRange(T, Capped.Vertices.Num()))
			Seeds.Add(Centroid(Capped, T));
	for (const FVector& P : Capped.Vertices)
		Seeds.Add(P);
	const bool bMeshed = Mesher.GenerateContinuation(Seeds);
	// Counted before the checks below, so failed and cancelled runs are included.
	if (Stats)
	{
		++Stats->MarchingRuns;
		Stats->CellsVisited += Mesher.CellsVisited;
		Stats->FieldCalls += Mesher.FieldCalls;
		Stats->CachedCorners += Mesher.CachedCorners;
	}
	if (!bMeshed || Token.IsCancelledOrOverBudget() || Mesher.Triangles.IsEmpty())
		return false;

	FHSTriangleMesh Surface;
	Surface.Vertices = MoveTemp(Mesher.Vertices);
	for (const UE::Geometry::FIndex3i& T : Mesher.Triangles)
		if (T.A != T.B && T.B != T.C && T.C != T.A)
			Surface.Triangles.Add(FIntVector(T.A, T.B, T.C));
	if (Surface.Triangles.IsEmpty())
		return false;

	const FHSMeshCleanupOptions Options = MakeMeshCleanupOptions(true, true);
	FHSTriangleMesh Cleaned;
	FHSMeshCleanupReport Report;
	if (!CleanupMesh(Surface, Cleaned, Report, Options))
		return false;
	FHSSourceSolids Solids;
	if (!AnalyzeSourceSolids(Cleaned, &Solids, &Token))
		return false;

	std::vector<double> Volume(size_t(Solids.NumSolids()), 0.0);
	for (int32 Index = 0; Index < Cleaned.Triangles.Num(); ++Index)
	{
		const int32 Solid = Index < Solids.TriangleSolid.Num() ? Solids.TriangleSolid[Index] : -1;
		if (Solid < 0 || Solid >= Solids.NumSolids())
			continue;
		const FIntVector& T = Cleaned.Triangles[Index];
		// Signed volume of the tetrahedron to the origin. Over a closed shell the sum does not
		// depend on the origin, and it is negative when the area vectors point inward.
		Volume[size_t(Solid)] += (Cleaned.Vertices[T.X] | (Cleaned.Vertices[T.Y] ^ Cleaned.Vertices[T.Z])) / 6.0;
	}
	const double SmallestVolume = std::pow(2.0 * CellSize, 3.0);
	TArray<int32> Kept;
	for (int32 Index = 0; Index < Cleaned.Triangles.Num(); ++Index)
	{
		const int32 Solid = Index < Solids.TriangleSolid.Num() ? Solids.TriangleSolid[Index] : -1;
		if (Solid < 0 || Solid >= Solids.NumSolids())
			continue;
		// A shell must be closed, be its own owner and hold at least eight cells' volume, which is
		// 1000 for a cell size of 5. Negative volumes fail as well.
		if (Solids.Closed[Solid] && Solids.Owner[Solid] == Solid && Volume[size_t(Solid)] >= SmallestVolume)
			Kept.Add(Index);
	}
	if (Kept.IsEmpty())
		return false;
	FString Error;
	return ExtractTriangleSelection(Cleaned, Kept, OutMesh, Error);
}
