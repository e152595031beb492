// The render data of a static mesh: one set of resources per level of detail, each with its sections,
// vertex buffers and index buffer.
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "RawIndexBuffer.h"
#include "Rendering/PositionVertexBuffer.h"
#include "Rendering/StaticMeshVertexBuffer.h"

// A run of triangles of one material: triangles FirstIndex / 3 to FirstIndex / 3 + NumTriangles - 1.
struct FStaticMeshSection
{
	int32 MaterialIndex = 0;
	uint32 FirstIndex = 0;
	uint32 NumTriangles = 0;
	uint32 MinVertexIndex = 0;
	uint32 MaxVertexIndex = 0;
	bool bEnableCollision = true;
	bool bCastShadow = true;
};

struct FStaticMeshVertexBuffers
{
	FStaticMeshVertexBuffer StaticMeshVertexBuffer;
	FPositionVertexBuffer PositionVertexBuffer;
};

class FStaticMeshLODResources
{
public:
	TArray<FStaticMeshSection> Sections;
	FStaticMeshVertexBuffers VertexBuffers;
	FRawStaticIndexBuffer IndexBuffer;

	int32 GetNumVertices() const { return static_cast<int32>(VertexBuffers.PositionVertexBuffer.GetNumVertices()); }
	int32 GetNumTriangles() const;
};

class FStaticMeshRenderData
{
public:
	TArray<FStaticMeshLODResources> LODResources;
};
