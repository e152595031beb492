// The value types of a generation request and its outcome, and the quality presets.
// Distances are in centimetres, angles in degrees, times in seconds.
#pragma once

#include "CoreMinimal.h"
#include "Physics/CollisionEnabled.h"

struct FKAggregateGeom;

// The kind of one collision shape.
enum class EHSHullType : uint8
{
	Convex = 0,       // the convex hull of Vertices (shape-local points placed by Transform)
	Box = 1,          // an oriented box centred at the translation; Dimensions are its full side lengths
	Sphere = 2,       // a sphere of Radius centred at the translation
	Capsule = 3,      // along local Z: Radius, and Length between the two hemisphere centres
	Cylinder = 4,     // a convex polyhedron standing for a cylinder; converts like Convex
	AutoDecompose = 5 // not a shape: asks for a decomposition instead of one fitted shape
};

enum class EHSQualityPreset : uint8
{
	Draft = 0,
	Balanced = 1,
	Precise = 2,
	Turbo = 3
};

// Where authoring reads its mesh from (part of the reflected surface; nothing at run time reads it).
enum class EHSAuthoringMeshSource : uint8
{
	Automatic = 0,
	Source = 1,
	RenderFallback = 2
};

// Everything a generation request asks for. Ranges are checked when generation starts.
struct HULLSMITHCORE_API FHSDecompositionSettings
{
	// The backend to run, by its registry name ("Hullcast" is served by Cleave with a warning).
	FName BackendName = FName(TEXT("Cleave"));
	// Concavity threshold relative to the mesh's bounding box: finite, in (0, 1].
	double Threshold = 0.05;
	// Hull budget: the most shapes one result may hold, 1 to 1024.
	int32 MaxHulls = 32;
	// The most vertices one convex shape may keep, 4 to 255.
	int32 MaxVertices = 64;
	// Surface samples of the Cleave concavity measure, 100 to 1000000.
	int32 SampleResolution = 2000;
	// Tree-search iterations of Cleave, 1 to 10000.
	int32 SearchIterations = 60;
	// Tree-search depth of Cleave, 1 to 10.
	int32 SearchDepth = 3;
	// Seed of Cleave's random choices.
	int32 Seed = 42;
	// Clean the mesh first, close open surfaces automatically, cover thin painted regions.
	bool bPreprocess = true;
	// Let vertex-budget simplification replace a convex by a fitting box, sphere or capsule.
	bool bPreferPrimitives = false;
	// Largest surface deviation (cm) of an accepted primitive; also the neighbour margin when merging.
	double PrimitiveTolerance = 0.25;
	// Relative volume growth allowed when two neighbouring convexes merge; 0 merges only tiny shapes.
	double MergeTolerance = 0.0;
	// Shapes of a smaller volume (cm³) are merged into a neighbour.
	double MinVolume = 0.001;
	// Keep collision out of the source's sampled empty space (forces the Native backend).
	bool bProtectNegativeSpace = false;
	// Radius (cm) of the protected empty space, and the cap of a walkable clearance; above 0.
	double NegativeSpaceRadius = 5.0;
	// Keep collision out of the sampled space above walkable surfaces (forces the Native backend).
	bool bProtectWalkableClearance = false;
	// Steepest walkable surface, 0 up to but not including 90.
	double WalkableSlopeDegrees = 45.0;
	// Margin (cm) taken off every clearance; above 0 and below the height.
	double WalkableClearanceTolerance = 0.25;
	// Highest sample above a walkable surface (cm).
	double WalkableClearanceHeight = 180.0;
	// Sample budget of the walkable clearance, 64 to 262144.
	int32 WalkableMaxSamples = 1024;

	bool operator==(const FHSDecompositionSettings& Other) const;
	bool operator!=(const FHSDecompositionSettings& Other) const { return !(*this == Other); }
};

// Settings of a single-shape fit. Ranges are checked by the fitter.
struct HULLSMITHCORE_API FHSFitSettings
{
	// The most vertices of a fitted convex, 4 to 65536.
	int32 MaxVertices = 64;
	// Distance (cm) added outward to the fitted shape; negative shrinks it.
	double Inflate = 0.0;
	// Fitting tolerance (cm), above 0.
	double Tolerance = 0.01;
	// Fit boxes aligned with the axes instead of the smallest oriented box.
	bool bUseAxisAlignedBox = false;
	// Sides of the polyhedron that stands for a cylinder, 3 to 128.
	int32 CylinderSides = 16;

	bool operator==(const FHSFitSettings& Other) const;
	bool operator!=(const FHSFitSettings& Other) const { return !(*this == Other); }
};

// One collision shape.
struct HULLSMITHCORE_API FHSShape
{
	// Identity; shapes still at zero get (0, 0, 0, n) when a result is finished.
	FGuid HullId;
	// Shapes still unnamed get "Hull_%03d" when a result is finished.
	FName Name;
	EHSHullType Type = EHSHullType::Convex;
	// Places the shape: a local point v maps to R·(S∘v) + T.
	FTransform Transform = FTransform::Identity;
	// Full side lengths of a box.
	FVector Dimensions = FVector(0, 0, 0);
	// Radius of a sphere or capsule.
	double Radius = 0.0;
	// Segment length of a capsule.
	double Length = 0.0;
	// Shape-local points of a convex or cylinder.
	TArray<FVector> Vertices;
	// Copied onto the engine collision element.
	TEnumAsByte<ECollisionEnabled::Type> CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	bool bContributeToMass = true;

	// Member by member: exact numbers, names by identity, texts case-sensitively.
	bool operator==(const FHSShape& Other) const;
	bool operator!=(const FHSShape& Other) const { return !(*this == Other); }
};

// The outcome of one request. It succeeded when Error is empty, bCancelled is false and Shapes is not empty.
struct HULLSMITHCORE_API FHSCollisionResult
{
	TArray<FHSShape> Shapes;
	// The one failure text; empty means success.
	FString Error;
	// Texts the user should read, in the order they arose.
	TArray<FString> Warnings;
	// Informative texts (what a fallback did).
	TArray<FString> Notes;
	// Wall time of the request from its start to its end.
	double SolveSeconds = 0.0;
	// The backend whose shapes the result holds.
	FName BackendUsed;
	// The request was cancelled or ran out of its time budget.
	bool bCancelled = false;
	// Threads the Cleave solve was allowed (its own included), and those that ran its work items.
	int32 SolverThreads = 0;
	int32 SolverThreadsUsed = 0;
	// Fingerprint of the Cleave pieces; 0 unless a Cleave solve set it.
	uint64 SolverOutputHash = 0;
	// Not reflected: the Cleave solve failed because the mesh is not a 2-manifold (the driver then retries
	// with Native). Copied and moved with the rest.
	bool bNonManifoldFailure = false;

	bool operator==(const FHSCollisionResult& Other) const;
	bool operator!=(const FHSCollisionResult& Other) const { return !(*this == Other); }

	// Turns Shapes into engine collision elements (HSConversion.h). On success Out holds exactly the converted
	// elements and OutError is empty; on failure Out is unchanged and OutError holds the first bad shape's text.
	bool ConvertToAggregateGeom(FKAggregateGeom& Out, FString& OutError) const;
};

// The defaults, changed as the preset asks; any value that is not a preset gives the defaults.
HULLSMITHCORE_API FHSDecompositionSettings MakeSettingsForPreset(EHSQualityPreset Preset);
