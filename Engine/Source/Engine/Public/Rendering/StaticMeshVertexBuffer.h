// FStaticMeshVertexBuffer: the texture coordinates of one level of detail (tangents are not kept here), in
// full (two floats) or half (two half floats) precision per channel, with an optional CPU copy.
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "Math/Float16.h"
#include "Math/Vector2D.h"

class FStaticMeshVertexBuffer
{
public:
	// Every UV starts at (0, 0). Without CPU access only the counts are kept.
	void Init(uint32 InNumVertices, uint32 InNumTexCoords, bool bInNeedsCPUAccess = true);
	// Precision of the stored UVs; changing it converts what is stored.
	void SetUseFullPrecisionUVs(bool bUseFull);
	bool GetUseFullPrecisionUVs() const { return bUseFullPrecisionUVs; }
	void DiscardCPUData() { TexCoordData.Empty(); }

	uint32 GetNumVertices() const { return NumVertices; }
	uint32 GetNumTexCoords() const { return NumTexCoords; }
	// The CPU copy of the UVs, or null when there is none.
	const void* GetTexCoordData() const { return TexCoordData.IsEmpty() ? nullptr : TexCoordData.GetData(); }
	// Bytes of one vertex's UVs (all channels).
	uint32 GetTexCoordSize() const { return NumTexCoords * (bUseFullPrecisionUVs ? sizeof(FVector2f) : sizeof(FVector2DHalf)); }

	void SetVertexUV(uint32 VertexIndex, uint32 UVIndex, const FVector2f& UV);
	// The UV as stored (a half-precision UV comes back rounded).
	FVector2f GetVertexUV(uint32 VertexIndex, uint32 UVIndex) const;

private:
	uint8* UVAddress(uint32 VertexIndex, uint32 UVIndex);
	const uint8* UVAddress(uint32 VertexIndex, uint32 UVIndex) const;

	TArray<uint8> TexCoordData;
	uint32 NumVertices = 0;
	uint32 NumTexCoords = 0;
	bool bUseFullPrecisionUVs = false;
};
