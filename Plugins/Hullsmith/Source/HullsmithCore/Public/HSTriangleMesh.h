// FHSTriangleMesh: the plugin's triangle mesh, a plain value of seven arrays. The five optional arrays are
// each empty or hold one entry per triangle (SourceVertexIds: one per vertex).
#pragma once

#include "CoreMinimal.h"

struct HULLSMITHCORE_API FHSTriangleMesh
{
	TArray<FVector> Vertices;
	TArray<FIntVector> Triangles;
	TArray<int32> MaterialIds;
	TArray<int32> GroupIds;
	TArray<int32> UVIslandIds;
	TArray<int32> SourceTriangleIds;
	TArray<int32> SourceVertexIds;
};
