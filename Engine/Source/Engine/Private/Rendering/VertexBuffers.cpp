/*
 * Holds mesh positions, texture coordinates and indices in CPU arrays, and totals the triangles of
 * a mesh's sections. UVs and indices live in raw byte arrays whose element width is picked at run
 * time, so the width flag and the bytes must always change together. The vertex buffers remember
 * their vertex count even when no CPU copy is requested, so a non-zero count doesn't prove there
 * is data to read.
 */
#include <cstring>

#include "RawIndexBuffer.h"
#include "Rendering/PositionVertexBuffer.h"
#include "Rendering/StaticMeshVertexBuffer.h"
#include "StaticMeshResources.h"

void FPositionVertexBuffer::Init(const TArray<FVector3f>& InPositions, bool bInNeedsCPUAccess)
{
	NumVertices = static_cast<uint32>(InPositions.Num());
	Data.Empty();
	if (bInNeedsCPUAccess)
		Data = InPositions;
}

void FPositionVertexBuffer::Init(uint32 InNumVertices, bool bInNeedsCPUAccess)
{
	check(InNumVertices <= static_cast<uint32>(MAX_int32));
	NumVertices = InNumVertices;
	Data.Empty();
	if (bInNeedsCPUAccess)
		Data.SetNum(static_cast<int32>(InNumVertices));
}

void FStaticMeshVertexBuffer::Init(uint32 InNumVertices, uint32 InNumTexCoords, bool bInNeedsCPUAccess)
{
	NumVertices = InNumVertices;
	NumTexCoords = InNumTexCoords;
	TexCoordData.Empty();
	if (bInNeedsCPUAccess)
	{
		// Multiplied in 64 bits so that a large vertex count can't wrap round before the check
		// sees it.
		const uint64 Bytes = static_cast<uint64>(InNumVertices) * GetTexCoordSize();
		check(Bytes <= static_cast<uint64>(MAX_int32));
		// All-zero bytes are (0, 0) in both precisions.
		TexCoordData.SetNumZeroed(static_cast<int32>(Bytes));
	}
}

void FStaticMeshVertexBuffer::SetUseFullPrecisionUVs(bool bUseFull)
{
	if (bUseFull == bUseFullPrecisionUVs)
		return;
	// Without stored UVs there is nothing to convert, so only the flag changes.
	if (TexCoordData.IsEmpty())
	{
		bUseFullPrecisionUVs = bUseFull;
		return;
	}
	// All UVs are decoded before the flag flips, because GetVertexUV interprets the bytes by the
	// current flag. Going from full to half precision rounds values, and switching back doesn't
	// restore them.
	TArray<FVector2f> Stored;
	Stored.Reserve(static_cast<int32>(NumVertices * NumTexCoords));
	for (uint32 Vertex = 0; Vertex < NumVertices; ++Vertex)
		for (uint32 Channel = 0; Channel < NumTexCoords; ++Channel)
			Stored.Add(GetVertexUV(Vertex, Channel));
	bUseFullPrecisionUVs = bUseFull;
	Init(NumVertices, NumTexCoords, true);
	int32 Next = 0;
	for (uint32 Vertex = 0; Vertex < NumVertices; ++Vertex)
		for (uint32 Channel = 0; Channel < NumTexCoords; ++Channel)
			SetVertexUV(Vertex, Channel, Stored[Next++]);
}

uint8* FStaticMeshVertexBuffer::UVAddress(uint32 VertexIndex, uint32 UVIndex)
{
	// Shares the checks and arithmetic of the const overload. Dropping const is valid because this
	// object is itself non-const.
	return const_cast<uint8*>(static_cast<const FStaticMeshVertexBuffer*>(this)->UVAddress(VertexIndex, UVIndex));
}

const uint8* FStaticMeshVertexBuffer::UVAddress(uint32 VertexIndex, uint32 UVIndex) const
{
	checkf(!TexCoordData.IsEmpty(), "The vertex buffer has no CPU copy of its UVs");
	checkf(VertexIndex < NumVertices && UVIndex < NumTexCoords, "UV %u of vertex %u (of %u vertices, %u channels)", UVIndex,
		   VertexIndex, NumVertices, NumTexCoords);
	const uint64 Width = bUseFullPrecisionUVs ? sizeof(FVector2f) : sizeof(FVector2DHalf);
	// Channels of one vertex lie side by side. With 2 channels, UV 1 of vertex 3 is slot 3 * 2 + 1
	// = 7, at byte 56 in full precision or 28 in half.
	return TexCoordData.GetData() + (static_cast<uint64>(VertexIndex) * NumTexCoords + UVIndex) * Width;
}

void FStaticMeshVertexBuffer::SetVertexUV(uint32 VertexIndex, uint32 UVIndex, const FVector2f& UV)
{
	uint8* Address = UVAddress(VertexIndex, UVIndex);
	if (bUseFullPrecisionUVs)
	{
		// Copying bytes avoids treating the raw byte array as a vector object, which alignment and
		// aliasing rules could forbid.
		std::memcpy(Address, &UV, sizeof(FVector2f));
	}
	else
	{
		const FVector2DHalf Half(UV);
		std::memcpy(Address, &Half, sizeof(FVector2DHalf));
	}
}

FVector2f FStaticMeshVertexBuffer::GetVertexUV(uint32 VertexIndex, uint32 UVIndex) const
{
	const uint8* Address = UVAddress(VertexIndex, UVIndex);
	if (bUseFullPrecisionUVs)
	{
		FVector2f UV;
		std::memcpy(&UV, Address, sizeof(FVector2f));
		return UV;
	}
	FVector2DHalf Half;
	std::memcpy(&Half, Address, sizeof(FVector2DHalf));
	return FVector2f(Half);
}

void FRawStaticIndexBuffer::SetIndices(const TArray<uint32>& InIndices, EIndexBufferStride::Type DesiredStride)
{
	bool bNeeds32Bit = false;
	for (const uint32 Index : InIndices)
		bNeeds32Bit |= Index > MAX_uint16;
	checkf(!(bNeeds32Bit && DesiredStride == EIndexBufferStride::Force16Bit), "A 16-bit index buffer cannot hold an index above 65535");
	// AutoDetect stays at 16 bits up to index 65535 and widens the whole buffer if a single index
	// reaches 65536.
	b32Bit = DesiredStride == EIndexBufferStride::Force32Bit || (DesiredStride == EIndexBufferStride::AutoDetect && bNeeds32Bit);
	const int32 Width = b32Bit ? 4 : 2;
	check(static_cast<int64>(InIndices.Num()) * Width <= MAX_int32);
	IndexStorage.SetNumUninitialized(InIndices.Num() * Width);
	for (int32 Position = 0; Position < InIndices.Num(); ++Position)
	{
		if (b32Bit)
		{
			const uint32 Value = InIndices[Position];
			std::memcpy(IndexStorage.GetData() + Position * 4, &Value, 4);
		}
		else
		{
			const uint16 Value = static_cast<uint16>(InIndices[Position]);
			std::memcpy(IndexStorage.GetData() + Position * 2, &Value, 2);
		}
	}
	// Counts indices, not bytes: 6 indices take 12 or 24 bytes of storage.
	CachedNumIndices = InIndices.Num();
}

void FRawStaticIndexBuffer::GetCopy(TArray<uint32>& OutIndices) const
{
	// Reads through the view so that the caller gets 32-bit indices whatever the stored width.
	const FIndexArrayView View = GetArrayView();
	OutIndices.Reset(View.Num());
	for (int32 Position = 0; Position < View.Num(); ++Position)
		OutIndices.Add(View[Position]);
}

int32 FStaticMeshLODResources::GetNumTriangles() const
{
	// Summed in 64 bits and capped at MAX_int32, so a huge total saturates instead of turning
	// negative.
	int64 Total = 0;
	for (const FStaticMeshSection& Section : Sections)
		Total += Section.NumTriangles;
	return static_cast<int32>(Total > MAX_int32 ? MAX_int32 : Total);
}
