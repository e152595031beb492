// The collision quality check: how well a set of shapes fits its source mesh.
#pragma once

#include "CoreMinimal.h"
#include "HSCancellation.h"
#include "HSPreparedShape.h"
#include "HSTriangleMesh.h"

struct HULLSMITHCORE_API FHSQASettings
{
	// Surface samples per shape (at least 1).
	int32 SamplesPerShape = 256;
	// Finite; clamped to 0..90. Exposed samples whose normal's Z reaches its cosine count as walkable.
	double WalkableAngleDegrees = 45.0;
	// Finite and >= 0: distance tolerance of the overlap test.
	double Tolerance = 1e-5;
	bool bCheckOverlaps = false;
	// Measure exposed collision samples against the mesh.
	bool bMeasureSurfaceDistance = true;
	// Polled throughout; may be empty.
	FHSCancelCallback Cancel;
};

struct HULLSMITHCORE_API FHSQAReport
{
	// Per mesh vertex: the smallest signed distance to any shape.
	TArray<double> VertexDistances;
	// Shape pairs (i < j) within Tolerance of each other.
	TArray<FIntPoint> OverlappingPairs;
	// 1 for Box, Sphere, Capsule; 1 + 0.125 per source vertex for Convex and Cylinder.
	TArray<double> ShapeCosts;
	TArray<double> ShapeVolumes;
	// Exposed collision samples facing upward within the walkable angle, and their normals.
	TArray<FVector> WalkablePoints;
	TArray<FVector> WalkableNormals;
	double TotalCost = 0.0;
	double MaxAbsVertexDistance = 0.0;
	// How far the worst vertex lies outside all shapes (never below 0).
	double MaxVertexDistance = 0.0;
	// Largest distance from an exposed collision sample to the mesh (0 when not measured).
	double MaxSurfaceDistance = 0.0;
	double MaxDeviation = 0.0;
	double MeanDeviation = 0.0;
	FString Error;
	bool bCancelled = false;
};

HULLSMITHCORE_API FHSQAReport RunCollisionQA(const FHSTriangleMesh& Mesh, const TArray<FHSShape>& Shapes,
											 const FHSQASettings& Settings);
