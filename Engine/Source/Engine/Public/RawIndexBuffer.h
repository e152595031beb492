// FRawStaticIndexBuffer: the triangle index list of one level of detail, stored as 16- or 32-bit indices,
// with an optional CPU copy; FIndexArrayView reads it whatever the width.
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"

namespace EIndexBufferStride
{
enum Type
{
	Force16Bit = 1,
	Force32Bit = 2,
	// 16-bit when every index fits, else 32-bit.
	AutoDetect = 3,
};
}

class FIndexArrayView
{
public:
	FIndexArrayView() = default;
	FIndexArrayView(const void* InData, int32 InNumIndices, bool bIn32Bit)
		: UntypedIndexData(InData), NumIndices(InNumIndices), b32Bit(bIn32Bit)
	{
	}

	int32 Num() const { return NumIndices; }
	bool Is32Bit() const { return b32Bit; }
	uint32 operator[](int32 Index) const
	{
		checkf(Index >= 0 && Index < NumIndices, "Index %d of an index view of %d", Index, NumIndices);
		return b32Bit ? static_cast<const uint32*>(UntypedIndexData)[Index] : static_cast<const uint16*>(UntypedIndexData)[Index];
	}

private:
	const void* UntypedIndexData = nullptr;
	int32 NumIndices = 0;
	bool b32Bit = false;
};

class FRawStaticIndexBuffer
{
public:
	// Force16Bit requires every index to fit in 16 bits.
	void SetIndices(const TArray<uint32>& InIndices, EIndexBufferStride::Type DesiredStride);
	// Drops the CPU copy; the index count stays, as for a GPU-only buffer.
	void DiscardCPUData() { IndexStorage.Empty(); }

	int32 GetNumIndices() const { return CachedNumIndices; }
	bool Is32Bit() const { return b32Bit; }
	// Bytes of the CPU copy (0 when there is none).
	int32 GetIndexDataSize() const { return IndexStorage.Num(); }
	// A view of the CPU copy; empty when there is none.
	FIndexArrayView GetArrayView() const
	{
		const int32 Width = b32Bit ? 4 : 2;
		return FIndexArrayView(IndexStorage.GetData(), IndexStorage.Num() / Width, b32Bit);
	}
	void GetCopy(TArray<uint32>& OutIndices) const;

private:
	TArray<uint8> IndexStorage;
	int32 CachedNumIndices = 0;
	bool b32Bit = false;
};
