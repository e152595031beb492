#include "Generators/MarchingCubes.h"

#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace UE::Geometry
{
namespace
{
constexpr int32 AxisBits = 20;
constexpr uint64_t AxisMask = (uint64_t(1) << AxisBits) - 1;

uint64_t PackKey(int64 I, int64 J, int64 K)
{
	return uint64_t(I) | (uint64_t(J) << AxisBits) | (uint64_t(K) << (2 * AxisBits));
}

// The six tetrahedra of a cell, each a chain of cube corners (bit 1: +x, 2: +y, 4: +z) from the lower to the
// upper corner, so every edge of a tetrahedron runs from a corner to one whose bits include it.
constexpr int32 CellTetrahedra[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7}, {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};

// Corners of each cell face (-x, +x, -y, +y, -z, +z) and the neighbour across it.
constexpr int32 FaceCorners[6][4] = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};
constexpr int32 FaceStep[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

struct FRun
{
	FMarchingCubes& Owner;
	FVector3d Origin;
	double Size = 1.0;
	int64 Cells[3] = {1, 1, 1};
	std::unordered_map<uint64_t, uint8_t> CornerInside;
	std::unordered_map<uint64_t, int32> EdgeVertex;
	std::unordered_set<uint64_t> Enqueued;
	std::deque<uint64_t> Queue;

	explicit FRun(FMarchingCubes& InOwner) : Owner(InOwner) {}

	FVector3d CornerPosition(int64 I, int64 J, int64 K) const
	{
		return FVector3d(Origin.X + double(I) * Size, Origin.Y + double(J) * Size, Origin.Z + double(K) * Size);
	}

	bool FieldInside(const FVector3d& P)
	{
		++Owner.FieldCalls;
		const double Value = Owner.Implicit ? Owner.Implicit(P) : std::numeric_limits<double>::quiet_NaN();
		return std::isfinite(Value) && Value > Owner.IsoValue;
	}

	bool CornerIsInside(int64 I, int64 J, int64 K)
	{
		// The outermost layer is outside, so every surface closes within the grid.
		if (I <= 0 || J <= 0 || K <= 0 || I >= Cells[0] || J >= Cells[1] || K >= Cells[2])
			return false;
		const uint64_t Key = PackKey(I, J, K);
		const auto Found = CornerInside.find(Key);
		if (Found != CornerInside.end())
			return Found->second != 0;
		const bool bInside = FieldInside(CornerPosition(I, J, K));
		CornerInside.emplace(Key, uint8_t(bInside ? 1 : 0));
		return bInside;
	}

	void CellStates(int64 I, int64 J, int64 K, bool OutInside[8])
	{
		for (int32 Corner = 0; Corner < 8; ++Corner)
			OutInside[Corner] = CornerIsInside(I + (Corner & 1), J + ((Corner >> 1) & 1), K + ((Corner >> 2) & 1));
	}

	static bool Mixed(const bool Inside[8])
	{
		for (int32 Corner = 1; Corner < 8; ++Corner)
			if (Inside[Corner] != Inside[0])
				return true;
		return false;
	}

	bool InGrid(int64 I, int64 J, int64 K) const
	{
		return I >= 0 && J >= 0 && K >= 0 && I < Cells[0] && J < Cells[1] && K < Cells[2];
	}

	void TryEnqueue(int64 I, int64 J, int64 K, bool bCheckCrossed)
	{
		if (!InGrid(I, J, K))
			return;
		const uint64_t Key = PackKey(I, J, K);
		if (Enqueued.count(Key))
			return;
		if (bCheckCrossed)
		{
			bool Inside[8];
			CellStates(I, J, K, Inside);
			if (!Mixed(Inside))
				return;
		}
		Enqueued.insert(Key);
		Queue.push_back(Key);
	}

	// One vertex per crossed edge, from the edge's lower corner, so neighbouring cells get the same bits.
	int32 EdgeVertexIndex(int64 I, int64 J, int64 K, int32 LowerCorner, int32 UpperCorner)
	{
		const int64 LI = I + (LowerCorner & 1), LJ = J + ((LowerCorner >> 1) & 1), LK = K + ((LowerCorner >> 2) & 1);
		const int32 Direction = UpperCorner ^ LowerCorner;
		const uint64_t Key = (PackKey(LI, LJ, LK) << 3) | uint64_t(Direction);
		const auto Found = EdgeVertex.find(Key);
		if (Found != EdgeVertex.end())
			return Found->second;
		FVector3d Low = CornerPosition(LI, LJ, LK);
		FVector3d High = CornerPosition(LI + (Direction & 1), LJ + ((Direction >> 1) & 1), LK + ((Direction >> 2) & 1));
		if (Owner.RootMode == ERootfindingModes::Bisection)
		{
			const bool bLowInside = CornerIsInside(LI, LJ, LK);
			for (int32 Step = 0; Step < Owner.RootModeSteps; ++Step)
			{
				const FVector3d Mid = (Low + High) * 0.5;
				if (FieldInside(Mid) == bLowInside)
					Low = Mid;
				else
					High = Mid;
			}
		}
		// The midpoint of the last bracket never lands on a corner, so no triangle collapses there.
		const int32 Index = Owner.Vertices.Add((Low + High) * 0.5);
		EdgeVertex.emplace(Key, Index);
		return Index;
	}

	void Polygonise(int64 I, int64 J, int64 K, const bool Inside[8])
	{
		auto CubeCorner = [&](int32 Corner) {
			return CornerPosition(I + (Corner & 1), J + ((Corner >> 1) & 1), K + ((Corner >> 2) & 1));
		};
		for (const auto& Tet : CellTetrahedra)
		{
			int32 In[4], Out[4];
			int32 NumIn = 0, NumOut = 0;
			for (int32 Local = 0; Local < 4; ++Local)
				(Inside[Tet[Local]] ? In[NumIn++] : Out[NumOut++]) = Local;
			if (NumIn == 0 || NumOut == 0)
				continue;
			// Chain order: the lower local index is the lower corner of the edge.
			auto Edge = [&](int32 A, int32 B) {
				return A < B ? EdgeVertexIndex(I, J, K, Tet[A], Tet[B]) : EdgeVertexIndex(I, J, K, Tet[B], Tet[A]);
			};
			auto EdgeMid = [&](int32 A, int32 B) { return (CubeCorner(Tet[A]) + CubeCorner(Tet[B])) * 0.5; };
			// Orientation is decided on the grid (edge midpoints), never on the found roots, so it is exact.
			FVector3d InsideSum(0, 0, 0), OutsideSum(0, 0, 0);
			for (int32 N = 0; N < NumIn; ++N)
				InsideSum += CubeCorner(Tet[In[N]]);
			for (int32 N = 0; N < NumOut; ++N)
				OutsideSum += CubeCorner(Tet[Out[N]]);
			const FVector3d Outward = OutsideSum / double(NumOut) - InsideSum / double(NumIn);
			if (NumIn == 1 || NumOut == 1)
			{
				const int32 Apex = NumIn == 1 ? In[0] : Out[0];
				const int32* Others = NumIn == 1 ? Out : In;
				const FVector3d M0 = EdgeMid(Apex, Others[0]), M1 = EdgeMid(Apex, Others[1]), M2 = EdgeMid(Apex, Others[2]);
				const bool bKeep = (M1 - M0).Cross(M2 - M0).Dot(Outward) > 0.0;
				const int32 V0 = Edge(Apex, Others[0]), V1 = Edge(Apex, Others[1]), V2 = Edge(Apex, Others[2]);
				Owner.Triangles.Add(bKeep ? FIndex3i(V0, V1, V2) : FIndex3i(V0, V2, V1));
			}
			else
			{
				// The quad (a,c), (a,d), (b,d), (b,c) around the tetrahedron.
				const int32 A = In[0], B = In[1], C = Out[0], D = Out[1];
				const int32 Pairs[4][2] = {{A, C}, {A, D}, {B, D}, {B, C}};
				FVector3d M[4];
				for (int32 N = 0; N < 4; ++N)
					M[N] = EdgeMid(Pairs[N][0], Pairs[N][1]);
				const bool bKeep = (M[2] - M[0]).Cross(M[3] - M[1]).Dot(Outward) > 0.0;
				int32 V[4];
				for (int32 N = 0; N < 4; ++N)
					V[N] = Edge(Pairs[N][0], Pairs[N][1]);
				if (bKeep)
				{
					Owner.Triangles.Add(FIndex3i(V[0], V[1], V[2]));
					Owner.Triangles.Add(FIndex3i(V[0], V[2], V[3]));
				}
				else
				{
					Owner.Triangles.Add(FIndex3i(V[0], V[2], V[1]));
					Owner.Triangles.Add(FIndex3i(V[0], V[3], V[2]));
				}
			}
		}
	}

	bool Cancelled()
	{
		if (Owner.CancelF && Owner.CancelF())
		{
			Owner.bCancelled = true;
			return true;
		}
		return false;
	}

	// Follows the surface from the queued cells; false when cancelled.
	bool Drain()
	{
		const int64 PollCells = std::max<int64>(1, Owner.CancelPollCells);
		while (!Queue.empty())
		{
			const uint64_t Key = Queue.front();
			Queue.pop_front();
			if (++Owner.CellsVisited % PollCells == 0 && Cancelled())
				return false;
			const int64 I = int64(Key & AxisMask), J = int64((Key >> AxisBits) & AxisMask), K = int64(Key >> (2 * AxisBits));
			bool Inside[8];
			CellStates(I, J, K, Inside);
			Polygonise(I, J, K, Inside);
			for (int32 Face = 0; Face < 6; ++Face)
			{
				bool bAny = false, bAll = true;
				for (int32 N = 0; N < 4; ++N)
				{
					bAny = bAny || Inside[FaceCorners[Face][N]];
					bAll = bAll && Inside[FaceCorners[Face][N]];
				}
				// The surface passes into the neighbour only through a face whose corners disagree.
				if (bAny && !bAll)
					TryEnqueue(I + FaceStep[Face][0], J + FaceStep[Face][1], K + FaceStep[Face][2], false);
			}
		}
		return true;
	}
};
}

void FMarchingCubes::Reset()
{
	Vertices.Reset();
	Triangles.Reset();
	CellsVisited = 0;
	FieldCalls = 0;
	CachedCorners = 0;
	bCancelled = false;
	bGridRejected = false;
}

bool FMarchingCubes::GenerateContinuation(const TArray<FVector3d>& Seeds)
{
	Reset();
	const FVector3d Extent = Bounds.Max - Bounds.Min;
	if (!std::isfinite(CubeSize) || CubeSize <= 0.0 || Bounds.IsEmpty() || !std::isfinite(Extent.X) ||
		!std::isfinite(Extent.Y) || !std::isfinite(Extent.Z) || !std::isfinite(Bounds.Min.X) ||
		!std::isfinite(Bounds.Min.Y) || !std::isfinite(Bounds.Min.Z))
	{
		bGridRejected = true;
		return false;
	}
	FRun Run(*this);
	Run.Origin = Bounds.Min;
	Run.Size = CubeSize;
	const double Axes[3] = {Extent.X, Extent.Y, Extent.Z};
	for (int32 Axis = 0; Axis < 3; ++Axis)
	{
		const double Count = std::ceil(Axes[Axis] / CubeSize);
		// The range guard: every corner index must fit its share of the 64-bit keys.
		if (!(Count <= double(MaxCellsPerAxis)))
		{
			bGridRejected = true;
			return false;
		}
		Run.Cells[Axis] = std::max<int64>(1, int64(Count));
	}
	if (Run.Cancelled())
		return false;
	for (const FVector3d& Seed : Seeds)
	{
		if (!std::isfinite(Seed.X) || !std::isfinite(Seed.Y) || !std::isfinite(Seed.Z))
			continue;
		const double Local[3] = {(Seed.X - Run.Origin.X) / CubeSize, (Seed.Y - Run.Origin.Y) / CubeSize,
								 (Seed.Z - Run.Origin.Z) / CubeSize};
		int64 Cell[3];
		bool bNear = true;
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			const double Floor = std::floor(Local[Axis]);
			// A seed more than a cell outside the grid starts nothing.
			if (Floor < -1.0 || Floor > double(Run.Cells[Axis]))
				bNear = false;
			Cell[Axis] = bNear ? int64(Floor) : 0;
		}
		if (!bNear)
			continue;
		for (int64 DK = -1; DK <= 1; ++DK)
			for (int64 DJ = -1; DJ <= 1; ++DJ)
				for (int64 DI = -1; DI <= 1; ++DI)
					Run.TryEnqueue(Cell[0] + DI, Cell[1] + DJ, Cell[2] + DK, true);
		if (!Run.Drain())
		{
			CachedCorners = int64(Run.CornerInside.size());
			Vertices.Reset();
			Triangles.Reset();
			return false;
		}
	}
	CachedCorners = int64(Run.CornerInside.size());
	return true;
}
}
