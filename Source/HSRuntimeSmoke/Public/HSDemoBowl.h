// The demonstration's bowl: a closed solid of revolution (outer half-ellipsoid wall, flat rim, inner
// half-ellipsoid wall) and the analytic profile of its inner surface that every measurement compares with.
// Centimetres; the bowl's origin is its outer bottom centre, +Z up.
#pragma once

#include "CoreMinimal.h"
#include "DynamicMesh/DynamicMesh3.h"

namespace HSDemoBowl
{
constexpr int32 NumDirections = 48;
constexpr int32 NumRings = 26;
constexpr int32 NumVertices = NumRings * NumDirections + 2; // 1250
constexpr int32 NumTriangles = 2 * NumDirections + 2 * NumDirections * (NumRings - 1); // 2496
// The inner wall: radius 144, floor at 12, rim at 100.
constexpr double InnerRadius = 144.0;
constexpr double InnerFloor = 12.0;
constexpr double InnerDepth = 88.0;
constexpr double RimHeight = 100.0;
// The outer wall's radius (the bowl's extent).
constexpr double OuterRadius = 158.0;
// Triangles whose centroid lies closer than this to the inner profile are the inner facets.
constexpr double InnerFacetDistance = 2.0;

// Ring k's radius and height (k = 0 to 25).
FVector2D RingRadiusAndHeight(int32 Ring);
// The bowl mesh: 1250 vertices, 2496 triangles, every normal out of the solid (the first one down).
void BuildBowlMesh(UE::Geometry::FDynamicMesh3& OutMesh);

// Signed distance of (Radial, Height) from the inner profile P(t) = (144 sin t, 12 + 88 (1 - cos t)),
// t in [0, π/2]: positive on or above the surface (inside the bowl's hollow), negative inside the wall.
double BowlProfileDistance(double Radial, double Height);

// The inner facets of a mesh: triangles whose centroid's absolute profile distance is below 2 cm.
struct FSurfaceStats
{
	int32 InnerFacets = 0;
	double MeanDistance = 0;
	double MaxDistance = 0;
};
FSurfaceStats MeasureInnerFacets(const UE::Geometry::FDynamicMesh3& Mesh);
}
