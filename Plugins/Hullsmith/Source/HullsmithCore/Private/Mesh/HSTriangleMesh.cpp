/*
 * Checks that a mesh is well formed and groups its triangles into UV islands. The island pass
 * walks the corners once, looks up earlier uses of each edge in a hash table, joins triangles
 * whose UVs agree along it, and then numbers the joined sets. The table holds only the index of an
 * edge's latest use; the uses themselves form linked lists inside one growing array.
 */
#include "HSTriangleMesh.h"

#include "Mesh/HSUnionFind.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

// Stops at the first problem and describes it in OutError, which is empty on success. Lengths are
// checked before the vertices and triangles are scanned.
bool FHSTriangleMesh::Validate(FString& OutError) const
{
	OutError.Reset();
	const int32 NumVertices = Vertices.Num();
	const int32 NumTriangles = Triangles.Num();
	if (NumVertices == 0 || NumTriangles == 0)
	{
		OutError = TEXT("Mesh has no vertices or triangles.");
		return false;
	}
	// An empty attribute array means the attribute is absent and passes.
	auto BadLength = [](const TArray<int32>& Array, int32 Expected) { return !Array.IsEmpty() && Array.Num() != Expected; };
	if (BadLength(MaterialIds, NumTriangles) || BadLength(GroupIds, NumTriangles) || BadLength(UVIslandIds, NumTriangles) ||
		BadLength(SourceTriangleIds, NumTriangles) || BadLength(SourceVertexIds, NumVertices))
	{
		OutError = TEXT("Mesh attribute and source-map lengths must match the geometry.");
		return false;
	}
	for (const FVector& Vertex : Vertices)
	{
		if (!std::isfinite(Vertex.X) || !std::isfinite(Vertex.Y) || !std::isfinite(Vertex.Z))
		{
			OutError = TEXT("Mesh contains a non-finite vertex.");
			return false;
		}
	}
	for (const FIntVector& Triangle : Triangles)
	{
		const bool bInRange = Triangle.X >= 0 && Triangle.X < NumVertices && Triangle.Y >= 0 && Triangle.Y < NumVertices &&
							  Triangle.Z >= 0 && Triangle.Z < NumVertices;
		if (!bInRange || Triangle.X == Triangle.Y || Triangle.Y == Triangle.Z || Triangle.Z == Triangle.X)
		{
			OutError = TEXT("Mesh contains invalid or repeated triangle vertex indices.");
			return false;
		}
	}
	return true;
}

namespace
{
// One triangle's use of an undirected edge, with the UVs at the edge's lower and higher vertex.
struct FEdgeUse
{
	FVector2D UVLow;
	FVector2D UVHigh;
	int32 Triangle;
	// Previous use of the same edge, or -1.
	int32 Next;
};

// Open-addressing map from an edge key to the latest use of that edge.
class FEdgeUseTable
{
public:
	explicit FEdgeUseTable(int64 Expected)
	{
		// The table never grows, so it is sized to stay at most half full, and a probe therefore
		// always reaches a free slot. Ten triangles give 30 uses, 61 wanted slots and a capacity
		// of 64, with a shift of 58. The floor of 16 also keeps the shift below 64.
		const uint64 Wanted = static_cast<uint64>(Expected) * 2u + 1u;
		const uint64 Capacity = std::bit_ceil(Wanted < 16u ? uint64(16) : Wanted);
		Mask = Capacity - 1u;
		Shift = 64 - std::countr_zero(Capacity);
		Slots.resize(static_cast<size_t>(Capacity));
	}

	// The head of the edge's list (-1 when new); the slot is created when missing.
	int32& FindOrAdd(uint64 Key)
	{
		uint64 Index = (Key * 0x9E3779B97F4A7C15ull) >> Shift;
		while (true)
		{
			FSlot& Slot = Slots[static_cast<size_t>(Index & Mask)];
			// Slots are never freed, so the first unused one proves the key is not in the table.
			if (!Slot.bUsed)
			{
				Slot.bUsed = true;
				Slot.Key = Key;
				return Slot.Head;
			}
			if (Slot.Key == Key)
				return Slot.Head;
			Index = (Index + 1u) & Mask;
		}
	}

private:
	struct FSlot
	{
		uint64 Key = 0;
		int32 Head = -1;
		bool bUsed = false;
	};
	std::vector<FSlot> Slots;
	uint64 Mask = 0;
	int32 Shift = 0;
};

bool UVsMatch(const FEdgeUse& A, const FEdgeUse& B)
{
	constexpr double Tolerance = 1e-6;
	return std::abs(A.UVLow.X - B.UVLow.X) <= Tolerance && std::abs(A.UVLow.Y - B.UVLow.Y) <= Tolerance &&
		   std::abs(A.UVHigh.X - B.UVHigh.X) <= Tolerance && std::abs(A.UVHigh.Y - B.UVHigh.Y) <= Tolerance;
}
}

void ComputeUVIslands(FHSTriangleMesh& Mesh, const TArray<FVector2D>& CornerUVs)
{
	const int32 NumTriangles = Mesh.Triangles.Num();
	Mesh.UVIslandIds.Init(-1, NumTriangles);
	// The UVs must hold three entries per triangle in corner order; otherwise every island id
	// stays -1. The product is taken in 64 bits so that it cannot overflow.
	if (NumTriangles == 0 || static_cast<int64>(CornerUVs.Num()) != 3 * static_cast<int64>(NumTriangles))
		return;

	// Triangles joined by matching edges end up in one set; the sets are numbered afterwards in the order of
	// their lowest triangle, which is exactly the numbering of a flood fill in index order.
	std::vector<int32> Parent(static_cast<size_t>(NumTriangles));
	std::iota(Parent.begin(), Parent.end(), 0);
	std::vector<FEdgeUse> Uses;
	Uses.reserve(static_cast<size_t>(NumTriangles) * 3u);
	FEdgeUseTable Table(3 * static_cast<int64>(NumTriangles));

	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		const FIntVector& Triangle = Mesh.Triangles[TriangleIndex];
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 NextCorner = (Corner + 1) % 3;
			const int32 From = Triangle[Corner];
			const int32 To = Triangle[NextCorner];
			const FVector2D& UVFrom = CornerUVs[3 * TriangleIndex + Corner];
			const FVector2D& UVTo = CornerUVs[3 * TriangleIndex + NextCorner];
			FEdgeUse Use;
			Use.Triangle = TriangleIndex;
			// Ordering the ends by vertex index lets uses from both sides be compared directly.
			// For 2 to 5 and 5 to 2 alike, UVLow belongs to vertex 2.
			if (From <= To)
			{
				Use.UVLow = UVFrom;
				Use.UVHigh = UVTo;
			}
			else
			{
				Use.UVLow = UVTo;
				Use.UVHigh = UVFrom;
			}
			const uint32 Low = static_cast<uint32>(From <= To ? From : To);
			const uint32 High = static_cast<uint32>(From <= To ? To : From);
			int32& Head = Table.FindOrAdd((static_cast<uint64>(Low) << 32) | High);
			// Every earlier use is compared, not just the latest. If three triangles share an edge
			// and only the first and third agree, the walk passes the second and still joins them.
			for (int32 Earlier = Head; Earlier >= 0; Earlier = Uses[static_cast<size_t>(Earlier)].Next)
			{
				const FEdgeUse& Other = Uses[static_cast<size_t>(Earlier)];
				if (UVsMatch(Use, Other))
				{
					const int32 RootA = HSFindRoot(Parent, TriangleIndex);
					const int32 RootB = HSFindRoot(Parent, Other.Triangle);
					// The smaller root wins, so a set's root is its lowest triangle.
					if (RootA != RootB)
						Parent[static_cast<size_t>(RootA < RootB ? RootB : RootA)] = RootA < RootB ? RootA : RootB;
				}
			}
			// Linked after the walk so that a use is not compared with itself. The size before the
			// push is the index the new use will get.
			Use.Next = Head;
			Head = static_cast<int32>(Uses.size());
			Uses.push_back(Use);
		}
	}

	std::vector<int32> IslandOfRoot(static_cast<size_t>(NumTriangles), -1);
	int32 NextIsland = 0;
	for (int32 TriangleIndex = 0; TriangleIndex < NumTriangles; ++TriangleIndex)
	{
		// Ids are handed out when a root is first met: roots 0, 0, 2, 0, 2 become islands 0, 0, 1,
		// 0, 1.
		int32& Island = IslandOfRoot[static_cast<size_t>(HSFindRoot(Parent, TriangleIndex))];
		if (Island < 0)
			Island = NextIsland++;
		Mesh.UVIslandIds[TriangleIndex] = Island;
	}
}
