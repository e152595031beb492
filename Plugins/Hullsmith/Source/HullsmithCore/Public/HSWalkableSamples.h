// Walkable clearance: the free space above a source's upward-facing surfaces, sampled once per request as
// points with a clearance radius each, and the questions asked of a shape about it (does it intrude, and on
// how many samples and how deeply). The set also serves as a general set of protected spheres.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSTriangleMesh.h"
#include "HSTypes.h"

struct HULLSMITHCORE_API FHSWalkableSamples
{
	// Sample positions in the mesh's space (cm), in build order.
	TArray<FVector> Points;
	// Per point: radius of the ball around it that must stay free of collision; in (0, NegativeSpaceRadius].
	TArray<double> Clearances;
	// Point indices by x ascending, equal x by index.
	TArray<int32> SortedOrder;
	// x of the points in SortedOrder order.
	TArray<double> SortedX;
	// The largest clearance; 0 without points.
	double MaxClearance = 0.0;

	int32 Num() const { return Points.Num(); }
	bool IsEmpty() const { return Points.Num() == 0; }
	void Reset();
	// Fills SortedOrder, SortedX and MaxClearance from Points and Clearances (a set of protected spheres made
	// by hand needs this before it is checked).
	void BuildSortedIndex();

	// True when the shape leaves every sample's clearance free. Otherwise false with OutMessage naming the
	// intruded-on sample built first ("Collision intrudes %.4f cm into sampled walkable clearance at %s. ..."),
	// the shape's preparation text, or "Walkable clearance cancelled.". OutMessage is emptied first. An empty
	// set passes every shape without preparing it.
	bool CheckWalkableClearance(const FHSShape& Shape, const FHSCancellationToken& Token, FString& OutMessage) const;
	// The number of samples the shape intrudes on (by more than 1e-5 cm), -1 when the shape cannot be
	// prepared; OutMaxDepth (when given) receives the deepest intrusion, 0 when none. No cancellation poll.
	int32 MeasureWalkableIntrusion(const FHSShape& Shape, double* OutMaxDepth = nullptr) const;
};

// Fills Out with the walkable-clearance samples of Mesh under Settings. Out and OutError are emptied first;
// true with an empty set when bProtectWalkableClearance is off. On every failure Out is left empty (never a
// partial set). bOutCancelled, when given, tells a stop by the token ("Walkable clearance cancelled.") from
// a failure (an invalid mesh or settings): the caller reports a stop as the standard cancelled result.
HULLSMITHCORE_API bool BuildWalkableSamples(FHSWalkableSamples& Out, const FHSTriangleMesh& Mesh, const FHSDecompositionSettings& Settings,
											const FHSCancellationToken& Token, FString& OutError, bool* bOutCancelled = nullptr);

// The sample heights above a walkable surface for a tolerance T, a height H and a radius R: min(2T, H),
// then from max(T + R, 4T) in steps of max(2R, 2T) while below H (at most 15 heights so far), then H.
HULLSMITHCORE_API TArray<double> ComputeWalkableSampleHeights(double Tolerance, double Height, double Radius);
