// FPositionVertexBuffer: the positions of one level of detail, with an optional CPU copy.
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "Math/Vector.h"

class FPositionVertexBuffer
{
public:
	// Without CPU access the buffer keeps only its vertex count, as a cooked mesh's GPU-only buffer does.
	void Init(const TArray<FVector3f>& InPositions, bool bInNeedsCPUAccess = true);
	void Init(uint32 InNumVertices, bool bInNeedsCPUAccess = true);
	// Drops the CPU copy (the vertex count stays).
	void DiscardCPUData() { Data.Empty(); }

	uint32 GetNumVertices() const { return NumVertices; }
	uint32 GetStride() const { return sizeof(FVector3f); }
	// The CPU copy, or null when there is none.
	const void* GetVertexData() const { return Data.IsEmpty() ? nullptr : Data.GetData(); }
	void* GetVertexData() { return Data.IsEmpty() ? nullptr : Data.GetData(); }

	FVector3f& VertexPosition(uint32 VertexIndex)
	{
		checkf(VertexIndex < static_cast<uint32>(Data.Num()), "Vertex %u of a position buffer with %d CPU vertices", VertexIndex, Data.Num());
		return Data[static_cast<int32>(VertexIndex)];
	}
	const FVector3f& VertexPosition(uint32 VertexIndex) const
	{
		checkf(VertexIndex < static_cast<uint32>(Data.Num()), "Vertex %u of a position buffer with %d CPU vertices", VertexIndex, Data.Num());
		return Data[static_cast<int32>(VertexIndex)];
	}

private:
	TArray<FVector3f> Data;
	uint32 NumVertices = 0;
};
