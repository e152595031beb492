// FDynamicMesh3: the geometry framework's editable triangle mesh with sparse vertex and triangle IDs.
// Removing an element leaves a gap in its ID range; a later append reuses the most recently freed ID.
// Iteration over valid IDs is in increasing order. Triangles are refused when they would make an edge
// border more than two triangles, repeat an existing triangle, or use an invalid or repeated vertex.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "GeometryTypes.h"
#include "IndexTypes.h"
#include "Math/Vector.h"
#include "Templates/UniquePtr.h"

namespace UE::Geometry
{
class FDynamicMeshAttributeSet;

class FDynamicMesh3
{
public:
	// Codes returned by AppendTriangle when it refuses a triangle.
	static constexpr int32 InvalidID = -1;
	static constexpr int32 NonManifoldID = -2;
	static constexpr int32 DuplicateTriangleID = -3;

	// Valid IDs of one kind, in increasing order.
	class FValidIDRange
	{
	public:
		class FIterator
		{
		public:
			FIterator(const TArray<uint8>* InValid, int32 InIndex) : Valid(InValid), Index(InIndex) { Skip(); }
			int32 operator*() const { return Index; }
			FIterator& operator++()
			{
				++Index;
				Skip();
				return *this;
			}
			bool operator!=(const FIterator& Other) const { return Index != Other.Index; }
			bool operator==(const FIterator& Other) const { return Index == Other.Index; }

		private:
			void Skip()
			{
				while (Index < Valid->Num() && (*Valid)[Index] == 0)
					++Index;
			}
			const TArray<uint8>* Valid;
			int32 Index;
		};

		explicit FValidIDRange(const TArray<uint8>& InValid) : Valid(&InValid) {}
		FIterator begin() const { return FIterator(Valid, 0); }
		FIterator end() const { return FIterator(Valid, Valid->Num()); }

	private:
		const TArray<uint8>* Valid;
	};

	FDynamicMesh3();
	FDynamicMesh3(const FDynamicMesh3& Other);
	FDynamicMesh3(FDynamicMesh3&& Other) noexcept;
	FDynamicMesh3& operator=(const FDynamicMesh3& Other);
	FDynamicMesh3& operator=(FDynamicMesh3&& Other) noexcept;
	~FDynamicMesh3();

	void Clear();

	// Counts of valid elements, and the bounds of the ID ranges (one past the largest ID ever in use).
	int32 VertexCount() const { return NumVertices; }
	int32 TriangleCount() const { return NumTriangles; }
	int32 MaxVertexID() const { return VertexValid.Num(); }
	int32 MaxTriangleID() const { return TriangleValid.Num(); }
	bool IsVertex(int32 VertexID) const { return VertexID >= 0 && VertexID < VertexValid.Num() && VertexValid[VertexID] != 0; }
	bool IsTriangle(int32 TriangleID) const
	{
		return TriangleID >= 0 && TriangleID < TriangleValid.Num() && TriangleValid[TriangleID] != 0;
	}

	FValidIDRange VertexIndicesItr() const { return FValidIDRange(VertexValid); }
	FValidIDRange TriangleIndicesItr() const { return FValidIDRange(TriangleValid); }

	FVector3d GetVertex(int32 VertexID) const
	{
		check(IsVertex(VertexID));
		return Positions[VertexID];
	}
	void SetVertex(int32 VertexID, const FVector3d& Position)
	{
		check(IsVertex(VertexID));
		Positions[VertexID] = Position;
	}
	FIndex3i GetTriangle(int32 TriangleID) const
	{
		check(IsTriangle(TriangleID));
		return Triangles[TriangleID];
	}
	// The valid triangles that use the vertex.
	const TArray<int32>& GetVertexTriangles(int32 VertexID) const
	{
		check(IsVertex(VertexID));
		return VertexTriangles[VertexID];
	}
	// The valid triangle with exactly these three vertices (in any order), or InvalidID.
	int32 FindTriangle(int32 A, int32 B, int32 C) const;
	// Number of triangles bordering the undirected edge (A, B): 0, 1 or 2.
	int32 GetEdgeTriangleCount(int32 A, int32 B) const;

	int32 AppendVertex(const FVector3d& Position);
	// The new triangle's ID, or InvalidID (an invalid or repeated vertex), DuplicateTriangleID (the three
	// vertices already form a triangle) or NonManifoldID (an edge already borders two triangles).
	int32 AppendTriangle(const FIndex3i& Triangle, int32 GroupID = 0);
	int32 AppendTriangle(int32 A, int32 B, int32 C, int32 GroupID = 0) { return AppendTriangle(FIndex3i(A, B, C), GroupID); }

	// Removes a triangle; with bRemoveIsolatedVertices its vertices that no triangle uses any more go too.
	// bPreserveManifold is accepted for the engine's signature and not checked.
	EMeshResult RemoveTriangle(int32 TriangleID, bool bRemoveIsolatedVertices = true, bool bPreserveManifold = false);
	// Removes a vertex and every triangle that uses it (their other vertices stay).
	EMeshResult RemoveVertex(int32 VertexID, bool bPreserveManifold = false);

	// Triangle groups: off until enabled; GetTriangleGroup is -1 while off.
	bool HasTriangleGroups() const { return bHasTriangleGroups; }
	void EnableTriangleGroups(int32 InitialGroup = 0);
	void DiscardTriangleGroups();
	int32 GetTriangleGroup(int32 TriangleID) const
	{
		check(IsTriangle(TriangleID));
		return bHasTriangleGroups ? TriangleGroups[TriangleID] : -1;
	}
	void SetTriangleGroup(int32 TriangleID, int32 GroupID)
	{
		check(IsTriangle(TriangleID) && bHasTriangleGroups);
		TriangleGroups[TriangleID] = GroupID;
	}

	// The optional attribute set (UV layers, material IDs); absent until enabled.
	bool HasAttributes() const { return AttributeSet.IsValid(); }
	void EnableAttributes();
	void DiscardAttributes();
	FDynamicMeshAttributeSet* Attributes() { return AttributeSet.Get(); }
	const FDynamicMeshAttributeSet* Attributes() const { return AttributeSet.Get(); }

private:
	struct FEdgeTriangles
	{
		int32 First = InvalidID;
		int32 Second = InvalidID;
	};

	static uint64 EdgeKey(int32 A, int32 B)
	{
		const uint32 Low = static_cast<uint32>(A < B ? A : B);
		const uint32 High = static_cast<uint32>(A < B ? B : A);
		return (static_cast<uint64>(Low) << 32) | High;
	}
	static int32 Allocate(TArray<uint8>& Valid, TArray<int32>& Free);
	void CopyFrom(const FDynamicMesh3& Other);
	void MoveFrom(FDynamicMesh3& Other);

	TArray<FVector3d> Positions;
	TArray<uint8> VertexValid;
	TArray<int32> FreeVertices;
	TArray<TArray<int32>> VertexTriangles;
	int32 NumVertices = 0;

	TArray<FIndex3i> Triangles;
	TArray<uint8> TriangleValid;
	TArray<int32> FreeTriangles;
	TArray<int32> TriangleGroups;
	bool bHasTriangleGroups = false;
	int32 NumTriangles = 0;

	std::unordered_map<uint64, FEdgeTriangles> Edges;

	TUniquePtr<FDynamicMeshAttributeSet> AttributeSet;
};
}
