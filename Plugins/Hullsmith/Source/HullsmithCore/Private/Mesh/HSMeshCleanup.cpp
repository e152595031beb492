#include "HSMeshCleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "Mesh/HSFlatHashTable.h"
#include "Mesh/HSUnionFind.h"

namespace
{
const TCHAR* InvalidSelectionText = TEXT("Triangle selection contains an invalid index.");
const TCHAR* RequiresGeometryText = TEXT("Mesh cleanup requires geometry and valid tolerances.");
const TCHAR* LengthMismatchText = TEXT("Mesh source-map or attribute length mismatch.");
const TCHAR* CoordinateRangeText = TEXT("Mesh coordinate range is invalid for the requested weld tolerance.");
const TCHAR* InvalidCornerText = TEXT("Triangle has an invalid vertex index.");
const TCHAR* RemovedEverythingText = TEXT("Mesh cleanup removed every triangle.");
const TCHAR* NonManifoldEdgeText = TEXT("Mesh has a non-manifold edge or inconsistent triangle winding.");
const TCHAR* DisconnectedFanText = TEXT("Mesh has disconnected triangle fans at a non-manifold vertex.");
const TCHAR* NotSimpleLoopText = TEXT("Boundary is not a simple loop within the configured edge limit.");
const TCHAR* NotPlanarLoopText = TEXT("Only simple planar boundary loops can be capped automatically.");
const TCHAR* OpenBoundaryWarningFormat = TEXT("Mesh has %d open boundary edges; closed-volume decomposition may require hole filling.");
// The helpers refuse a triangle they cannot index safely with the mesh check's own text.
const TCHAR* BadTriangleText = TEXT("Mesh contains invalid or repeated triangle vertex indices.");

// Smallest weld cell, so that a zero tolerance still has a finite grid.
constexpr double MinWeldCellSize = 1e-12;
// Largest scaled coordinate: the cell index and its neighbours stay well inside int64.
constexpr double MaxWeldCellCoordinate = 9e18;
// Smallest squared length of a loop's area vector (the single-precision 1e-8).
const double MinLoopNormalSquared = static_cast<double>(UE_SMALL_NUMBER);
// Ear clipping: least doubled area of a convex corner, and how far outside an ear a point still counts as in.
constexpr double MinEarCross = 1e-16;
constexpr double EarInsideSlack = -1e-12;

struct FCellKey
{
	int64 X = 0;
	int64 Y = 0;
	int64 Z = 0;
	bool operator==(const FCellKey& Other) const { return X == Other.X && Y == Other.Y && Z == Other.Z; }
};

struct FCellHash
{
	uint64 operator()(const FCellKey& Key) const
	{
		return static_cast<uint64>(Key.X) * 0x9E3779B97F4A7C15ull + static_cast<uint64>(Key.Y) * 0xC2B2AE3D27D4EB4Full +
			   static_cast<uint64>(Key.Z) * 0x165667B19E3779F9ull;
	}
};

// A triangle among those with the same lowest vertex: its two other vertices, ascending, and its index.
struct FTwinCandidate
{
	int32 Middle = 0;
	int32 Highest = 0;
	int32 Triangle = 0;
	bool operator<(const FTwinCandidate& Other) const
	{
		if (Middle != Other.Middle)
			return Middle < Other.Middle;
		return Highest != Other.Highest ? Highest < Other.Highest : Triangle < Other.Triangle;
	}
	bool IsTwinOf(const FTwinCandidate& Other) const { return Middle == Other.Middle && Highest == Other.Highest; }
};

FTwinCandidate MakeTwinCandidate(const FIntVector& Corners, int32 TriangleIndex)
{
	int32 A = Corners.X;
	int32 B = Corners.Y;
	int32 C = Corners.Z;
	if (A > B)
		std::swap(A, B);
	if (B > C)
		std::swap(B, C);
	if (A > B)
		std::swap(A, B);
	return FTwinCandidate{B, C, TriangleIndex};
}

bool IsFiniteVector(const FVector& Vector)
{
	return std::isfinite(Vector.X) && std::isfinite(Vector.Y) && std::isfinite(Vector.Z);
}

// Three distinct corners inside [0, NumVertices): the helpers index per-vertex arrays only through these.
bool IsIndexableTriangle(const FIntVector& Triangle, int32 NumVertices)
{
	return Triangle.X >= 0 && Triangle.X < NumVertices && Triangle.Y >= 0 && Triangle.Y < NumVertices && Triangle.Z >= 0 &&
		   Triangle.Z < NumVertices && Triangle.X != Triangle.Y && Triangle.Y != Triangle.Z && Triangle.Z != Triangle.X;
}

// |A - B| <= Tolerance without overflowing for far-apart points or underflowing for very close ones.
bool IsWithinDistance(const FVector& A, const FVector& B, double Tolerance)
{
	const double DX = std::abs(A.X - B.X);
	const double DY = std::abs(A.Y - B.Y);
	const double DZ = std::abs(A.Z - B.Z);
	const double Largest = std::max(DX, std::max(DY, DZ));
	if (!(Largest <= Tolerance))
		return false;
	if (Largest == 0.0)
		return true;
	if (Largest > 1e-150 && Largest < 1e150)
		return std::sqrt(DX * DX + DY * DY + DZ * DZ) <= Tolerance;
	const double SX = DX / Largest;
	const double SY = DY / Largest;
	const double SZ = DZ / Largest;
	return Largest * std::sqrt(SX * SX + SY * SY + SZ * SZ) <= Tolerance;
}

// Appends the attributes of Source's triangle SourceIndex, or their defaults where Source has none.
void AppendTriangleAttributes(FHSTriangleMesh& Out, const FHSTriangleMesh& Source, int32 SourceIndex)
{
	Out.MaterialIds.Add(Source.MaterialIds.IsEmpty() ? 0 : Source.MaterialIds[SourceIndex]);
	Out.GroupIds.Add(Source.GroupIds.IsEmpty() ? -1 : Source.GroupIds[SourceIndex]);
	Out.UVIslandIds.Add(Source.UVIslandIds.IsEmpty() ? -1 : Source.UVIslandIds[SourceIndex]);
	Out.SourceTriangleIds.Add(Source.SourceTriangleIds.IsEmpty() ? SourceIndex : Source.SourceTriangleIds[SourceIndex]);
}

int32 SourceVertexIdOf(const FHSTriangleMesh& Source, int32 VertexIndex)
{
	return Source.SourceVertexIds.IsEmpty() ? VertexIndex : Source.SourceVertexIds[VertexIndex];
}

// Per vertex, the triangles using it in triangle order, as offsets into one list (vertex v: [Offsets[v],
// Offsets[v + 1])). Triangles the helpers cannot index are left out.
void BuildVertexTriangles(const FHSTriangleMesh& Mesh, std::vector<int32>& Offsets, std::vector<int32>& List)
{
	const int32 NumVertices = Mesh.Vertices.Num();
	const int32 NumTriangles = Mesh.Triangles.Num();
	Offsets.assign(static_cast<size_t>(NumVertices) + 1u, 0);
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
		if (!IsIndexableTriangle(Triangle, NumVertices))
			continue;
		for (int32 Corner = 0; Corner < 3; ++Corner)
			++Offsets[static_cast<size_t>(Triangle[Corner]) + 1u];
	}
	for (size_t Index = 1; Index < Offsets.size(); ++Index)
		Offsets[Index] += Offsets[Index - 1];
	List.resize(static_cast<size_t>(Offsets.back()));
	std::vector<int32> Fill(Offsets.begin(), Offsets.end() - 1);
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
		if (!IsIndexableTriangle(Triangle, NumVertices))
			continue;
		for (int32 Corner = 0; Corner < 3; ++Corner)
			List[static_cast<size_t>(Fill[static_cast<size_t>(Triangle[Corner])]++)] = TriangleIndex;
	}
}

// Every corner's edge (use 3 t + c runs from corner c to corner c + 1 of triangle t), grouped by its lower
// vertex: the uses of vertex v's edges are [Offsets[v], Offsets[v + 1]) of Uses, sorted by (higher vertex, use),
// so the uses of one undirected edge sit together in triangle order. Triangles the helpers cannot index are left
// out. Grouping by vertex keeps the work near-linear and cache-friendly where one big edge map would not be.
struct FGroupedEdgeUses
{
	std::vector<int32> Offsets;
	std::vector<std::pair<int32, int32>> Uses;
};

void GroupEdgeUses(const FHSTriangleMesh& Mesh, FGroupedEdgeUses& Out)
{
	const int32 NumVertices = Mesh.Vertices.Num();
	const int32 NumTriangles = Mesh.Triangles.Num();
	Out.Offsets.assign(static_cast<size_t>(NumVertices) + 1u, 0);
	for (const FIntVector& Triangle : Mesh.Triangles)
	{
		if (!IsIndexableTriangle(Triangle, NumVertices))
			continue;
		for (int32 Corner = 0; Corner < 3; ++Corner)
			++Out.Offsets[static_cast<size_t>(std::min(Triangle[Corner], Triangle[(Corner + 1) % 3])) + 1u];
	}
	for (size_t Index = 1; Index < Out.Offsets.size(); ++Index)
		Out.Offsets[Index] += Out.Offsets[Index - 1];
	Out.Uses.resize(static_cast<size_t>(Out.Offsets.back()));
	std::vector<int32> Fill(Out.Offsets.begin(), Out.Offsets.end() - 1);
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
		if (!IsIndexableTriangle(Triangle, NumVertices))
			continue;
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 From = Triangle[Corner];
			const int32 To = Triangle[(Corner + 1) % 3];
			Out.Uses[static_cast<size_t>(Fill[static_cast<size_t>(std::min(From, To))]++)] = {std::max(From, To), 3 * TriangleIndex + Corner};
		}
	}
	// Uses were filled in triangle order; only buckets with two or more edges need sorting by higher vertex.
	for (int32 Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		auto Begin = Out.Uses.begin() + Out.Offsets[static_cast<size_t>(Vertex)];
		auto End = Out.Uses.begin() + Out.Offsets[static_cast<size_t>(Vertex) + 1u];
		if (End - Begin > 1)
			std::sort(Begin, End);
	}
}

// Calls Visit(Lower, Higher, FirstUse, EndUse) once per undirected edge, by lower then higher vertex; the
// edge's uses [FirstUse, EndUse) are in triangle order.
template <typename VisitType>
void ForEachEdgeGroup(const FGroupedEdgeUses& Grouped, VisitType&& Visit)
{
	const int32 NumVertices = static_cast<int32>(Grouped.Offsets.size()) - 1;
	for (int32 Lower = 0; Lower < NumVertices; ++Lower)
	{
		const size_t BucketEnd = static_cast<size_t>(Grouped.Offsets[static_cast<size_t>(Lower) + 1u]);
		for (size_t First = static_cast<size_t>(Grouped.Offsets[static_cast<size_t>(Lower)]); First < BucketEnd;)
		{
			size_t End = First + 1;
			while (End < BucketEnd && Grouped.Uses[End].first == Grouped.Uses[First].first)
				++End;
			if (!Visit(Lower, Grouped.Uses[First].first, First, End))
				return;
			First = End;
		}
	}
}

double Cross2D(const FVector2D& A, const FVector2D& B)
{
	return A.X * B.Y - A.Y * B.X;
}

bool OnOppositeSides(double A, double B)
{
	return (A > 0.0 && B < 0.0) || (A < 0.0 && B > 0.0);
}

// Each segment's ends lie strictly on opposite sides of the other segment's line.
bool SegmentsCrossProperly(const FVector2D& A, const FVector2D& B, const FVector2D& C, const FVector2D& D)
{
	return OnOppositeSides(Cross2D(B - A, C - A), Cross2D(B - A, D - A)) && OnOppositeSides(Cross2D(D - C, A - C), Cross2D(D - C, B - C));
}

// Merges the input vertices into kept vertices (grid cells of the weld tolerance) and records where each went.
bool WeldVertices(const FHSTriangleMesh& Input, double WeldTolerance, FHSTriangleMesh& Work, std::vector<int32>& Remap, FHSMeshCleanupReport& Report)
{
	const int32 NumVertices = Input.Vertices.Num();
	const FVector Origin = Input.Vertices[0];
	const double InverseCellSize = 1.0 / std::max(WeldTolerance, MinWeldCellSize);
	// Only kept vertices enter the table, so it starts small and grows with them.
	THSFlatHashTable<FCellKey, FCellHash> CellHeads(std::min(NumVertices, 1 << 16));
	// Most of a vertex's 27 cells are empty: a bit per hashed cell (about 32 bits per vertex, an eighth of the
	// table's size) answers most of those lookups without touching the table. A set bit only means "look".
	const uint64 NumFilterBits = std::bit_ceil(static_cast<uint64>(std::max(NumVertices, 64)) * 32u);
	std::vector<uint64> OccupiedCells(static_cast<size_t>(NumFilterBits / 64u), 0u);
	auto FilterBitOf = [NumFilterBits](const FCellKey& Cell) { return HSMixHash(FCellHash()(Cell) ^ 0x5851F42D4C957F2Dull) & (NumFilterBits - 1u); };
	// The kept vertices of one cell form a list through NextInCell, newest first.
	std::vector<int32> NextInCell;
	NextInCell.reserve(static_cast<size_t>(NumVertices));
	Remap.assign(static_cast<size_t>(NumVertices), -1);
	Work.Vertices.Reserve(NumVertices);
	Work.SourceVertexIds.Reserve(NumVertices);

	for (int32 VertexIndex = 0; VertexIndex < NumVertices; ++VertexIndex)
	{
		const FVector& Point = Input.Vertices[VertexIndex];
		const FVector Scaled = (Point - Origin) * InverseCellSize;
		if (!IsFiniteVector(Point) || !IsFiniteVector(Scaled) ||
			std::max(std::abs(Scaled.X), std::max(std::abs(Scaled.Y), std::abs(Scaled.Z))) > MaxWeldCellCoordinate)
		{
			Report.Error = CoordinateRangeText;
			return false;
		}
		const FCellKey Cell{static_cast<int64>(std::floor(Scaled.X)), static_cast<int64>(std::floor(Scaled.Y)),
							static_cast<int64>(std::floor(Scaled.Z))};

		int32 Absorber = -1;
		for (int64 DX = -1; DX <= 1; ++DX)
		{
			for (int64 DY = -1; DY <= 1; ++DY)
			{
				for (int64 DZ = -1; DZ <= 1; ++DZ)
				{
					const FCellKey Neighbor{Cell.X + DX, Cell.Y + DY, Cell.Z + DZ};
					const uint64 Bit = FilterBitOf(Neighbor);
					if ((OccupiedCells[static_cast<size_t>(Bit >> 6)] & (uint64(1) << (Bit & 63u))) == 0)
						continue;
					const int32* Head = CellHeads.Find(Neighbor);
					for (int32 Kept = Head ? *Head : -1; Kept >= 0; Kept = NextInCell[static_cast<size_t>(Kept)])
					{
						if ((Absorber < 0 || Kept < Absorber) && IsWithinDistance(Work.Vertices[Kept], Point, WeldTolerance))
							Absorber = Kept;
					}
				}
			}
		}

		if (Absorber >= 0)
		{
			Remap[static_cast<size_t>(VertexIndex)] = Absorber;
			++Report.WeldedVertices;
			continue;
		}
		const int32 Kept = Work.Vertices.Add(Point);
		Work.SourceVertexIds.Add(SourceVertexIdOf(Input, VertexIndex));
		bool bAdded = false;
		int32& Head = CellHeads.FindOrAdd(Cell, -1, bAdded);
		NextInCell.push_back(Head);
		Head = Kept;
		const uint64 Bit = FilterBitOf(Cell);
		OccupiedCells[static_cast<size_t>(Bit >> 6)] |= uint64(1) << (Bit & 63u);
		Remap[static_cast<size_t>(VertexIndex)] = Kept;
	}
	return true;
}

// Keeps triangles [0, End) that survive welding with three corners, an area above the tolerance and no earlier
// twin. Twins share their lowest vertex, so they are found per lowest vertex rather than through one big set.
void FilterTriangleRange(const FHSTriangleMesh& Input, const std::vector<int32>& Remap, double DegenerateTolerance, int32 End,
						 FHSTriangleMesh& Work, FHSMeshCleanupReport& Report)
{
	const int32 NumKept = Work.Vertices.Num();
	std::vector<FIntVector> Remapped(static_cast<size_t>(End));
	std::vector<uint8> Survives(static_cast<size_t>(End), 0);
	std::vector<int32> Offsets(static_cast<size_t>(NumKept) + 1u, 0);
	for (int32 TriangleIndex = 0; TriangleIndex < End; ++TriangleIndex)
	{
		const FIntVector& Triangle = Input.Triangles[TriangleIndex];
		const int32 A = Remap[static_cast<size_t>(Triangle.X)];
		const int32 B = Remap[static_cast<size_t>(Triangle.Y)];
		const int32 C = Remap[static_cast<size_t>(Triangle.Z)];
		Remapped[static_cast<size_t>(TriangleIndex)] = FIntVector(A, B, C);
		if (A == B || B == C || C == A)
			continue;
		const FVector& PA = Work.Vertices[A];
		const double Area = 0.5 * ((Work.Vertices[B] - PA) ^ (Work.Vertices[C] - PA)).Size();
		if (Area <= DegenerateTolerance)
			continue;
		Survives[static_cast<size_t>(TriangleIndex)] = 1;
		++Offsets[static_cast<size_t>(std::min(A, std::min(B, C))) + 1u];
	}
	for (size_t Index = 1; Index < Offsets.size(); ++Index)
		Offsets[Index] += Offsets[Index - 1];
	std::vector<int32> ByLowest(static_cast<size_t>(Offsets.back()));
	{
		std::vector<int32> Fill(Offsets.begin(), Offsets.end() - 1);
		for (int32 TriangleIndex = 0; TriangleIndex < End; ++TriangleIndex)
		{
			if (!Survives[static_cast<size_t>(TriangleIndex)])
				continue;
			const FIntVector& T = Remapped[static_cast<size_t>(TriangleIndex)];
			ByLowest[static_cast<size_t>(Fill[static_cast<size_t>(std::min(T.X, std::min(T.Y, T.Z)))]++)] = TriangleIndex;
		}
	}
	// Within one lowest vertex, sorted by the other two and then by index: every twin after the first is dropped.
	std::vector<FTwinCandidate> Candidates;
	for (int32 Lowest = 0; Lowest < NumKept; ++Lowest)
	{
		const int32 First = Offsets[static_cast<size_t>(Lowest)];
		const int32 Count = Offsets[static_cast<size_t>(Lowest) + 1u] - First;
		if (Count < 2)
			continue;
		Candidates.clear();
		for (int32 Local = 0; Local < Count; ++Local)
		{
			const int32 TriangleIndex = ByLowest[static_cast<size_t>(First + Local)];
			Candidates.push_back(MakeTwinCandidate(Remapped[static_cast<size_t>(TriangleIndex)], TriangleIndex));
		}
		std::sort(Candidates.begin(), Candidates.end());
		for (size_t Index = 1; Index < Candidates.size(); ++Index)
		{
			if (Candidates[Index].IsTwinOf(Candidates[Index - 1]))
				Survives[static_cast<size_t>(Candidates[Index].Triangle)] = 0;
		}
	}

	Work.Triangles.Reserve(End);
	for (int32 TriangleIndex = 0; TriangleIndex < End; ++TriangleIndex)
	{
		if (!Survives[static_cast<size_t>(TriangleIndex)])
		{
			++Report.RemovedTriangles;
			continue;
		}
		Work.Triangles.Add(Remapped[static_cast<size_t>(TriangleIndex)]);
		AppendTriangleAttributes(Work, Input, TriangleIndex);
	}
}

// Every corner must name an input vertex; the triangles before the first bad one are still filtered, so the
// report counts what was removed up to the failure.
bool FilterTriangles(const FHSTriangleMesh& Input, const std::vector<int32>& Remap, double DegenerateTolerance, FHSTriangleMesh& Work,
					 FHSMeshCleanupReport& Report)
{
	const int32 NumVertices = Input.Vertices.Num();
	const int32 NumTriangles = Input.Triangles.Num();
	int32 FirstInvalid = NumTriangles;
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles && FirstInvalid == NumTriangles; ++TriangleIndex)
	{
		const FIntVector& Triangle = Input.Triangles[TriangleIndex];
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			if (Triangle[Corner] < 0 || Triangle[Corner] >= NumVertices)
				FirstInvalid = TriangleIndex;
		}
	}
	FilterTriangleRange(Input, Remap, DegenerateTolerance, FirstInvalid, Work, Report);
	if (FirstInvalid < NumTriangles)
	{
		Report.Error = InvalidCornerText;
		return false;
	}
	return true;
}

// Splits, checks, counts the open boundary and caps or reports it.
bool AnalyzeBoundaries(FHSTriangleMesh& Work, const FHSMeshCleanupOptions& Options, FHSMeshCleanupReport& Report)
{
	Report.SplitVertices = SplitNonManifoldVertices(Work);
	TArray<FHSEdgeUseRecord> Records;
	FString CheckError;
	if (!CheckManifoldEdges(Work, Records, CheckError))
	{
		Report.Error = CheckError;
		return false;
	}

	// Boundary edges, From to To in the direction of their triangle. The fan check leaves at most one starting
	// at a vertex; a second one is refused rather than silently overwritten.
	const int32 NumVertices = Work.Vertices.Num();
	std::vector<int32> BoundaryNext(static_cast<size_t>(NumVertices), -1);
	std::vector<int32> BoundaryStarts;
	bool bBranchingBoundary = false;
	for (const FHSEdgeUseRecord& Record : Records)
	{
		if (Record.UseCount != 1)
			continue;
		++Report.OpenBoundaryEdges;
		int32& Next = BoundaryNext[static_cast<size_t>(Record.From)];
		if (Next >= 0)
			bBranchingBoundary = true;
		else
			Next = Record.To;
		BoundaryStarts.push_back(Record.From);
	}

	if (!Options.bCapSimplePlanarHoles)
	{
		if (Report.OpenBoundaryEdges > 0)
			Report.Warnings.Add(FString::Printf(OpenBoundaryWarningFormat, Report.OpenBoundaryEdges));
		return true;
	}
	if (bBranchingBoundary)
	{
		Report.Error = NotSimpleLoopText;
		return false;
	}

	std::sort(BoundaryStarts.begin(), BoundaryStarts.end());
	const double PlanarityTolerance = std::max(4.0 * Options.WeldTolerance, 1e-6);
	size_t Cursor = 0;
	while (true)
	{
		while (Cursor < BoundaryStarts.size() && BoundaryNext[static_cast<size_t>(BoundaryStarts[Cursor])] < 0)
			++Cursor;
		if (Cursor == BoundaryStarts.size())
			break;
		const int32 Start = BoundaryStarts[Cursor];
		TArray<int32> Loop;
		int32 Current = Start;
		do
		{
			const int32 Next = BoundaryNext[static_cast<size_t>(Current)];
			if (Next < 0 || Loop.Num() >= Options.MaxBoundaryLoopEdges)
			{
				Report.Error = NotSimpleLoopText;
				return false;
			}
			Loop.Add(Current);
			BoundaryNext[static_cast<size_t>(Current)] = -1;
			Current = Next;
		} while (Current != Start);

		if (Loop.Num() < 3 || !CapPlanarBoundaryLoop(Work, MoveTemp(Loop), PlanarityTolerance, Report.CappedTriangles))
		{
			Report.Error = NotPlanarLoopText;
			return false;
		}
	}

	if (!CheckManifoldEdges(Work, Records, CheckError))
	{
		Report.Error = CheckError;
		return false;
	}
	return true;
}
}

FHSMeshCleanupOptions MakeMeshCleanupOptions(bool bCapSimplePlanarHoles, bool bAnalyzeBoundaries)
{
	FHSMeshCleanupOptions Options;
	Options.WeldTolerance = 1e-5;
	Options.DegenerateTolerance = 1e-10;
	Options.bCapSimplePlanarHoles = bCapSimplePlanarHoles;
	Options.MaxBoundaryLoopEdges = 128;
	Options.bAnalyzeBoundaries = bAnalyzeBoundaries;
	return Options;
}

bool ResolveTriangleSelection(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, TArray<int32>& OutTriangles, FString& OutError)
{
	OutTriangles.Reset();
	if (!Mesh.Validate(OutError))
		return false;
	const int32 NumTriangles = Mesh.Triangles.Num();
	if (Selection.IsEmpty())
	{
		OutTriangles.SetNumUninitialized(NumTriangles);
		std::iota(OutTriangles.begin(), OutTriangles.end(), 0);
		return true;
	}
	std::vector<bool> Selected(static_cast<size_t>(NumTriangles), false);
	for (const int32 TriangleIndex : Selection)
	{
		if (TriangleIndex < 0 || TriangleIndex >= NumTriangles)
		{
			OutError = InvalidSelectionText;
			return false;
		}
		Selected[static_cast<size_t>(TriangleIndex)] = true;
	}
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		if (Selected[static_cast<size_t>(TriangleIndex)])
			OutTriangles.Add(TriangleIndex);
	}
	return true;
}

bool ExtractTriangleSelection(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, FHSTriangleMesh& OutMesh, FString& OutError)
{
	TArray<int32> TriangleIndices;
	if (!ResolveTriangleSelection(Mesh, Selection, TriangleIndices, OutError))
		return false;

	FHSTriangleMesh Extracted;
	std::vector<int32> VertexMap(static_cast<size_t>(Mesh.Vertices.Num()), -1);
	Extracted.Triangles.Reserve(TriangleIndices.Num());
	for (const int32 TriangleIndex : TriangleIndices)
	{
		const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
		FIntVector Mapped;
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			int32& NewIndex = VertexMap[static_cast<size_t>(Triangle[Corner])];
			if (NewIndex < 0)
			{
				NewIndex = Extracted.Vertices.Add(Mesh.Vertices[Triangle[Corner]]);
				Extracted.SourceVertexIds.Add(SourceVertexIdOf(Mesh, Triangle[Corner]));
			}
			Mapped[Corner] = NewIndex;
		}
		Extracted.Triangles.Add(Mapped);
		AppendTriangleAttributes(Extracted, Mesh, TriangleIndex);
	}
	OutMesh = MoveTemp(Extracted);
	return true;
}

bool CleanupMesh(const FHSTriangleMesh& Input, FHSTriangleMesh& OutMesh, FHSMeshCleanupReport& OutReport, const FHSMeshCleanupOptions& Options)
{
	OutReport = FHSMeshCleanupReport();
	const int32 NumVertices = Input.Vertices.Num();
	const int32 NumTriangles = Input.Triangles.Num();
	const bool bValidTolerances = std::isfinite(Options.WeldTolerance) && Options.WeldTolerance >= 0.0 &&
								  std::isfinite(Options.DegenerateTolerance) && Options.DegenerateTolerance >= 0.0;
	if (NumVertices == 0 || NumTriangles == 0 || !bValidTolerances || Options.MaxBoundaryLoopEdges < 3)
	{
		OutReport.Error = RequiresGeometryText;
		return false;
	}
	auto BadLength = [](const TArray<int32>& Array, int32 Expected) { return !Array.IsEmpty() && Array.Num() != Expected; };
	if (BadLength(Input.MaterialIds, NumTriangles) || BadLength(Input.GroupIds, NumTriangles) || BadLength(Input.UVIslandIds, NumTriangles) ||
		BadLength(Input.SourceTriangleIds, NumTriangles) || BadLength(Input.SourceVertexIds, NumVertices))
	{
		OutReport.Error = LengthMismatchText;
		return false;
	}

	FHSTriangleMesh Work;
	std::vector<int32> Remap;
	if (!WeldVertices(Input, Options.WeldTolerance, Work, Remap, OutReport))
		return false;
	if (!FilterTriangles(Input, Remap, Options.DegenerateTolerance, Work, OutReport))
		return false;
	if (Work.Triangles.IsEmpty())
	{
		OutReport.Error = RemovedEverythingText;
		return false;
	}
	if (Options.bAnalyzeBoundaries && !AnalyzeBoundaries(Work, Options, OutReport))
		return false;

	FString ValidateError;
	if (!Work.Validate(ValidateError))
	{
		OutReport.Error = ValidateError;
		return false;
	}
	OutMesh = MoveTemp(Work);
	return true;
}

int32 SplitNonManifoldVertices(FHSTriangleMesh& Mesh)
{
	const int32 NumVertices = Mesh.Vertices.Num();
	const bool bHasSourceVertices = Mesh.SourceVertexIds.Num() == NumVertices && NumVertices > 0;
	std::vector<int32> Offsets;
	std::vector<int32> VertexTriangles;
	BuildVertexTriangles(Mesh, Offsets, VertexTriangles);

	int32 Added = 0;
	// Scratch per vertex: (other corner, local triangle) pairs, local union-find, vertex of each fan's root.
	std::vector<std::pair<int32, int32>> OtherCorners;
	std::vector<int32> Parent;
	std::vector<int32> FanVertexOfRoot;
	for (int32 Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		const int32 First = Offsets[static_cast<size_t>(Vertex)];
		const int32 Count = Offsets[static_cast<size_t>(Vertex) + 1u] - First;
		if (Count < 2)
			continue;

		// Triangles that share a corner other than Vertex share an edge through it and belong to one fan.
		OtherCorners.clear();
		for (int32 Local = 0; Local < Count; ++Local)
		{
			const FIntVector& Triangle = Mesh.Triangles[VertexTriangles[static_cast<size_t>(First + Local)]];
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				if (Triangle[Corner] != Vertex)
					OtherCorners.emplace_back(Triangle[Corner], Local);
			}
		}
		std::sort(OtherCorners.begin(), OtherCorners.end());
		Parent.resize(static_cast<size_t>(Count));
		std::iota(Parent.begin(), Parent.end(), 0);
		for (size_t Index = 1; Index < OtherCorners.size(); ++Index)
		{
			if (OtherCorners[Index].first != OtherCorners[Index - 1].first)
				continue;
			const int32 RootA = HSFindRoot(Parent, OtherCorners[Index - 1].second);
			const int32 RootB = HSFindRoot(Parent, OtherCorners[Index].second);
			if (RootA != RootB)
				Parent[static_cast<size_t>(std::max(RootA, RootB))] = std::min(RootA, RootB);
		}

		// Fans in the order of their first triangle; the first keeps Vertex, each other one gets a copy of it.
		FanVertexOfRoot.assign(static_cast<size_t>(Count), -1);
		for (int32 Local = 0; Local < Count; ++Local)
		{
			int32& FanVertex = FanVertexOfRoot[static_cast<size_t>(HSFindRoot(Parent, Local))];
			if (FanVertex < 0)
			{
				if (Local == 0)
				{
					FanVertex = Vertex;
				}
				else
				{
					const FVector Position = Mesh.Vertices[Vertex];
					FanVertex = Mesh.Vertices.Add(Position);
					if (bHasSourceVertices)
					{
						const int32 SourceVertex = Mesh.SourceVertexIds[Vertex];
						Mesh.SourceVertexIds.Add(SourceVertex);
					}
					++Added;
				}
			}
			if (FanVertex == Vertex)
				continue;
			FIntVector& Triangle = Mesh.Triangles[VertexTriangles[static_cast<size_t>(First + Local)]];
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				if (Triangle[Corner] == Vertex)
					Triangle[Corner] = FanVertex;
			}
		}
	}
	return Added;
}

TArray<TArray<int32>> BuildTriangleNeighbors(const FHSTriangleMesh& Mesh)
{
	TArray<TArray<int32>> Neighbors;
	Neighbors.SetNum(Mesh.Triangles.Num());
	FGroupedEdgeUses Grouped;
	GroupEdgeUses(Mesh, Grouped);
	ForEachEdgeGroup(Grouped, [&](int32, int32, size_t FirstUse, size_t EndUse) {
		for (size_t First = FirstUse; First < EndUse; ++First)
		{
			for (size_t Second = First + 1; Second < EndUse; ++Second)
			{
				const int32 TriangleA = Grouped.Uses[First].second / 3;
				const int32 TriangleB = Grouped.Uses[Second].second / 3;
				Neighbors[TriangleA].Add(TriangleB);
				Neighbors[TriangleB].Add(TriangleA);
			}
		}
		return true;
	});
	for (TArray<int32>& List : Neighbors)
	{
		std::sort(List.begin(), List.end());
		List.SetNum(static_cast<int32>(std::unique(List.begin(), List.end()) - List.begin()));
	}
	return Neighbors;
}

bool CheckManifoldEdges(const FHSTriangleMesh& Mesh, TArray<FHSEdgeUseRecord>& OutRecords, FString& OutError)
{
	OutRecords.Reset();
	OutError.Reset();
	const int32 NumVertices = Mesh.Vertices.Num();
	const int32 NumTriangles = Mesh.Triangles.Num();
	for (const FIntVector& Triangle : Mesh.Triangles)
	{
		if (!IsIndexableTriangle(Triangle, NumVertices))
		{
			OutError = BadTriangleText;
			return false;
		}
	}

	// Each edge's uses in triangle order: a third use, or a second one in the first one's direction, fails.
	// Edges used twice link their two triangles (the neighbour across use 3 t + c).
	FGroupedEdgeUses Grouped;
	GroupEdgeUses(Mesh, Grouped);
	std::vector<int32> NeighborAcross(static_cast<size_t>(NumTriangles) * 3u, -1);
	auto FromOfUse = [&Mesh](int32 Use) { return Mesh.Triangles[Use / 3][Use % 3]; };
	auto ToOfUse = [&Mesh](int32 Use) { return Mesh.Triangles[Use / 3][(Use % 3 + 1) % 3]; };
	bool bManifold = true;
	OutRecords.Reserve(static_cast<int32>(std::min<size_t>(Grouped.Uses.size() / 2u + 1u, static_cast<size_t>(MAX_int32))));
	ForEachEdgeGroup(Grouped, [&](int32 Lower, int32 Higher, size_t FirstUse, size_t EndUse) {
		const int32 First = Grouped.Uses[FirstUse].second;
		const int32 UseCount = static_cast<int32>(EndUse - FirstUse);
		if (UseCount > 2 || (UseCount == 2 && FromOfUse(Grouped.Uses[FirstUse + 1u].second) == FromOfUse(First)))
		{
			bManifold = false;
			return false;
		}
		OutRecords.Add(FHSEdgeUseRecord{Lower, Higher, FromOfUse(First), ToOfUse(First), UseCount});
		if (UseCount == 2)
		{
			const int32 Second = Grouped.Uses[FirstUse + 1u].second;
			NeighborAcross[static_cast<size_t>(First)] = Second / 3;
			NeighborAcross[static_cast<size_t>(Second)] = First / 3;
		}
		return true;
	});
	if (!bManifold)
	{
		OutRecords.Reset();
		OutError = NonManifoldEdgeText;
		return false;
	}

	// One fan per vertex: flooding from its first triangle through edge neighbours that also use the vertex
	// must reach all of its triangles.
	std::vector<int32> Offsets;
	std::vector<int32> VertexTriangles;
	BuildVertexTriangles(Mesh, Offsets, VertexTriangles);
	// VisitedBy[t] is the last vertex whose fan reached t, so nothing needs clearing between vertices.
	std::vector<int32> VisitedBy(static_cast<size_t>(NumTriangles), -1);
	std::vector<int32> Stack;
	for (int32 Vertex = 0; Vertex < NumVertices; ++Vertex)
	{
		const int32 First = Offsets[static_cast<size_t>(Vertex)];
		const int32 Count = Offsets[static_cast<size_t>(Vertex) + 1u] - First;
		if (Count < 2)
			continue;
		int32 Reached = 1;
		Stack.assign(1, VertexTriangles[static_cast<size_t>(First)]);
		VisitedBy[static_cast<size_t>(Stack[0])] = Vertex;
		while (!Stack.empty())
		{
			const int32 TriangleIndex = Stack.back();
			Stack.pop_back();
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				const int32 Neighbor = NeighborAcross[static_cast<size_t>(3 * TriangleIndex + Corner)];
				if (Neighbor < 0 || VisitedBy[static_cast<size_t>(Neighbor)] == Vertex)
					continue;
				const FIntVector& Other = Mesh.Triangles[Neighbor];
				if (Other.X != Vertex && Other.Y != Vertex && Other.Z != Vertex)
					continue;
				VisitedBy[static_cast<size_t>(Neighbor)] = Vertex;
				++Reached;
				Stack.push_back(Neighbor);
			}
		}
		if (Reached < Count)
		{
			OutError = DisconnectedFanText;
			return false;
		}
	}
	return true;
}

bool CapPlanarBoundaryLoop(FHSTriangleMesh& Mesh, TArray<int32> Loop, double PlanarityTolerance, int32& InOutCappedTriangles)
{
	const int32 NumVertices = Mesh.Vertices.Num();
	const int32 Count = Loop.Num();
	if (Count < 3)
		return false;
	// A loop must name distinct vertices of this mesh, or the cap's triangles could not be valid.
	{
		std::vector<int32> Sorted(Loop.begin(), Loop.end());
		std::sort(Sorted.begin(), Sorted.end());
		if (Sorted.front() < 0 || Sorted.back() >= NumVertices || std::adjacent_find(Sorted.begin(), Sorted.end()) != Sorted.end())
			return false;
	}

	// Reversed, the cap's triangles run against the boundary edges.
	std::reverse(Loop.begin(), Loop.end());
	const FVector P0 = Mesh.Vertices[Loop[0]];
	FVector AreaVector(0, 0, 0);
	for (int32 Index = 0; Index < Count; ++Index)
		AreaVector += (Mesh.Vertices[Loop[Index]] - P0) ^ (Mesh.Vertices[Loop[(Index + 1) % Count]] - P0);
	if (!IsFiniteVector(AreaVector) || !(AreaVector.SizeSquared() > MinLoopNormalSquared))
		return false;

	const FVector Normal = AreaVector.GetSafeNormal();
	const FVector Up = std::abs(Normal.Z) >= 0.9999 ? FVector(1, 0, 0) : FVector(0, 0, 1);
	const FVector AxisX = (Up ^ Normal).GetSafeNormal();
	const FVector AxisY = Normal ^ AxisX;

	std::vector<FVector2D> Points(static_cast<size_t>(Count));
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FVector Offset = Mesh.Vertices[Loop[Index]] - P0;
		if (!(std::abs(Normal | Offset) <= PlanarityTolerance))
			return false;
		Points[static_cast<size_t>(Index)] = FVector2D(AxisX | Offset, AxisY | Offset);
	}

	// Edge i runs from loop position i to i + 1; edges that share a position are not compared.
	for (int32 EdgeA = 0; EdgeA < Count; ++EdgeA)
	{
		for (int32 EdgeB = EdgeA + 2; EdgeB < Count; ++EdgeB)
		{
			if (EdgeA == 0 && EdgeB == Count - 1)
				continue;
			if (SegmentsCrossProperly(Points[static_cast<size_t>(EdgeA)], Points[static_cast<size_t>((EdgeA + 1) % Count)],
									  Points[static_cast<size_t>(EdgeB)], Points[static_cast<size_t>((EdgeB + 1) % Count)]))
				return false;
		}
	}

	// The cap's attributes go only into arrays the mesh keeps at full length, so a valid mesh stays valid.
	const int32 NumTrianglesBefore = Mesh.Triangles.Num();
	const bool bMaterials = Mesh.MaterialIds.Num() == NumTrianglesBefore && NumTrianglesBefore > 0;
	const bool bGroups = Mesh.GroupIds.Num() == NumTrianglesBefore && NumTrianglesBefore > 0;
	const bool bIslands = Mesh.UVIslandIds.Num() == NumTrianglesBefore && NumTrianglesBefore > 0;
	const bool bSources = Mesh.SourceTriangleIds.Num() == NumTrianglesBefore && NumTrianglesBefore > 0;

	std::vector<int32> Remaining(static_cast<size_t>(Count));
	std::iota(Remaining.begin(), Remaining.end(), 0);
	while (Remaining.size() > 2)
	{
		const size_t Size = Remaining.size();
		bool bClipped = false;
		for (size_t Position = 0; Position < Size && !bClipped; ++Position)
		{
			const int32 Prev = Remaining[(Position + Size - 1) % Size];
			const int32 Cur = Remaining[Position];
			const int32 Next = Remaining[(Position + 1) % Size];
			const FVector2D& A = Points[static_cast<size_t>(Prev)];
			const FVector2D& B = Points[static_cast<size_t>(Cur)];
			const FVector2D& C = Points[static_cast<size_t>(Next)];
			if (!(Cross2D(B - A, C - A) > MinEarCross))
				continue;
			bool bBlocked = false;
			for (const int32 Other : Remaining)
			{
				if (Other == Prev || Other == Cur || Other == Next)
					continue;
				const FVector2D& R = Points[static_cast<size_t>(Other)];
				if (Cross2D(B - A, R - A) >= EarInsideSlack && Cross2D(C - B, R - B) >= EarInsideSlack && Cross2D(A - C, R - C) >= EarInsideSlack)
				{
					bBlocked = true;
					break;
				}
			}
			if (bBlocked)
				continue;
			Mesh.Triangles.Add(FIntVector(Loop[Prev], Loop[Cur], Loop[Next]));
			if (bMaterials)
				Mesh.MaterialIds.Add(0);
			if (bGroups)
				Mesh.GroupIds.Add(-1);
			if (bIslands)
				Mesh.UVIslandIds.Add(-1);
			if (bSources)
				Mesh.SourceTriangleIds.Add(-1);
			++InOutCappedTriangles;
			Remaining.erase(Remaining.begin() + static_cast<std::ptrdiff_t>(Position));
			bClipped = true;
		}
		if (!bClipped)
			return false;
	}
	return true;
}
