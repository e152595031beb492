// Vertex-budget simplification: turns a backend's successful result into what the engine receives. Small or
// mergeable convexes are merged into neighbours, every convex is refitted within MaxVertices (optionally
// replaced by a fitting box, sphere or capsule), the hull budget is enforced, a warning is given above 32
// elements, and shapes without identity or name get (0, 0, 0, n) and "Hull_%03d". With walkable samples no
// change may push a shape into the sampled clearance.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTypes.h"
#include "HSWalkableSamples.h"

// Shapes above this count draw the element warning.
constexpr int32 HSElementWarningThreshold = 32;

// Works in place on a usable result (an error, a cancel or no shapes: left alone). Samples is null when
// walkable clearance is not protected. A stop by the token gives the standard cancelled result; any other
// failure empties the shapes with the reason in Error.
HULLSMITHCORE_API void SimplifyShapesToBudget(FHSCollisionResult& Result, const FHSDecompositionSettings& Settings,
											  const FHSCancellationToken& Token, const FHSWalkableSamples* Samples);

// A hull of a convex element's own points, of at most MaxVertices corners, grown about their mean as far as
// the samples allow (up to the scale that covers every point, at most 4). Out is a Convex; Uncovered is how
// far the farthest point stays outside it (at least 0). False when the hull is not solid, has more than
// MaxVertices or at most 3 corners, intrudes even unscaled, or cannot be prepared for queries.
HULLSMITHCORE_API bool FitClearanceSafeHull(const TArray<FVector>& Points, int32 MaxVertices, const FHSWalkableSamples& Samples,
											const FHSCancellationToken& Token, FHSShape& Out, double& Uncovered);

// A default Convex whose Vertices are Points[HullIndices[i]] moved from Centre by Scale, in list order.
// The n-th shape (n from 1) without identity gets HullId (0, 0, 0, n), and without a name "Hull_%03d".
HULLSMITHCORE_API void AssignDefaultShapeNames(TArray<FHSShape>& Shapes);

HULLSMITHCORE_API FHSShape MakeScaledHullShape(const TArray<int32>& HullIndices, const FVector& Centre, const TArray<FVector>& Points,
											   double Scale);
