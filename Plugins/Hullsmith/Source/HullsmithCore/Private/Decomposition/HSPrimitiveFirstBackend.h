// FHSPrimitiveFirstBackend: the "PrimitiveFirst" backend, the run-time default. Splits the mesh into its
// connected source solids, replaces each solid that a box, sphere or capsule represents well by that primitive,
// and hands every other solid, one at a time, to the Cleave backend with its share of the hull budget left.
#pragma once

#include "CoreMinimal.h"
#include "HSDecompositionBackend.h"

class HULLSMITHCORE_API FHSPrimitiveFirstBackend final : public IHSDecompositionBackend
{
public:
	FName GetName() const override;
	FText GetDisplayName() const override;
	bool IsAvailable() const override { return true; }
	bool IsRuntimeSafe() const override { return true; }
	FHSCollisionResult Generate(const FHSBackendRequest& Request) const override;
};

// One connected source solid.
struct HULLSMITHCORE_API FHSPrimitiveFirstSolid
{
	// The solid's triangles in ascending order, vertices renumbered in order of first use, with the source
	// mesh's attributes (or their defaults) and source maps.
	FHSTriangleMesh Mesh;
	// The accepted primitive; a default shape until one is accepted.
	FHSShape Shape;
	bool bPrimitive = false;
};

// The whole backend: primitives and Cleave pieces in solid order, one summary note, the Cleave runs' warnings,
// notes and thread counts. Never returns a partial collision.
HULLSMITHCORE_API FHSCollisionResult GeneratePrimitiveFirst(const FHSBackendRequest& Request);

// Splits the request mesh into solids joined by shared vertices, numbered in order of their first triangle.
// Fails with Validate's text, with the hull-budget text when MaxHulls is below the solid count, or without
// text when the token stopped the split.
HULLSMITHCORE_API bool SplitConnectedSolids(const FHSBackendRequest& Request, TArray<FHSPrimitiveFirstSolid>& OutSolids, FString& OutError);

// Tries a box, a sphere and a capsule on the solid; keeps the smallest one that holds every vertex (within
// 1e-4) and passes the quality check within the primitive tolerance.
HULLSMITHCORE_API void ClassifySolidAsPrimitive(const FHSBackendRequest& Request, FHSPrimitiveFirstSolid& Solid);

// The failed result: the working result without shapes, bCancelled from the token, and the cancellation text
// while the token is stopped, otherwise Text. Warnings, notes, thread counts, the backend name and the
// non-manifold flag gathered so far stay.
HULLSMITHCORE_API FHSCollisionResult MakePrimitiveFirstFailure(const FHSCollisionResult& Working, const FHSBackendRequest& Request, const FString& Text);

// Passes a residual run's progress (Fraction, Stage) on to Progress, when bound, within the residual range of
// the whole request: 0.2 + 0.7 (Finished + clamp(Fraction, 0, 1)) / Residuals.
HULLSMITHCORE_API void RelayResidualProgress(const FHSProgressCallback& Progress, int32 Finished, int32 Residuals, double Fraction, const FString& Stage);
