// FHSNativeBackend: the "Native" backend. Decomposes the prepared mesh with the engine's convex decomposition,
// optionally steered by protected negative space; with walkable-clearance samples it runs the walkable
// refinement instead. Also the pieces both paths share: the dynamic-mesh conversion, the negative-space
// settings and reading a decomposition part back into points.
#pragma once

#include "ConvexDecomposition3.h"
#include "CoreMinimal.h"
#include "HSDecompositionBackend.h"

class HULLSMITHCORE_API FHSNativeBackend final : public IHSDecompositionBackend
{
public:
	FName GetName() const override;
	FText GetDisplayName() const override;
	bool IsAvailable() const override { return true; }
	bool IsRuntimeSafe() const override { return true; }
	FHSCollisionResult Generate(const FHSBackendRequest& Request) const override;
};

// The plain path: decompose, split while under the hull budget, merge down to it.
HULLSMITHCORE_API FHSCollisionResult GenerateNativeDecomposition(const FHSBackendRequest& Request);

// Clears DynamicMesh and fills it with the mesh's vertices (in order, ids from 0) and its triangles, wound opposite
// to the winding in which the mesh encloses positive volume (six times the signed volume about the box centre
// above -VolumeTolerance counts as positive). False with the manifold text when a triangle is refused.
HULLSMITHCORE_API bool ConvertToDynamicMesh(
	const FHSTriangleMesh& Mesh, double VolumeTolerance, UE::Geometry::FDynamicMesh3& DynamicMesh, FString& OutError);

// The engine's defaults with the target count, tolerance and minimum radius taken from the settings.
HULLSMITHCORE_API UE::Geometry::FNegativeSpaceSampleSettings MakeNegativeSpaceSettings(const FHSDecompositionSettings& Settings);

// The part's points in the source's space: the corners of its hull triangles (ids ascending), or every live
// vertex when it has no hull triangles. False when no point was found or PartIndex is not a part's index.
HULLSMITHCORE_API bool GetNativePartPoints(
	const UE::Geometry::FConvexDecomposition3& Decomposition, int32 PartIndex, TArray<FVector>& OutPoints);

// The walkable-clearance refinement (its own file).
struct FHSWalkableSamples;
HULLSMITHCORE_API FHSCollisionResult GenerateNativeWalkableRefinement(const FHSBackendRequest& Request, const FHSWalkableSamples& Samples);
