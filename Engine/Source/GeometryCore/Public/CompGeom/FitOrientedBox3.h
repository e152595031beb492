// Oriented boxes and the optimisation of an oriented box around a point set.
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "Math/Quat.h"
#include "Math/Vector.h"

namespace UE::Geometry
{
// A box: centre, unit rotation (its images of the local axes are the box axes) and half extents.
struct FOrientedBox3d
{
	FVector Center = FVector(0, 0, 0);
	FQuat Rotation = FQuat::Identity;
	FVector Extents = FVector(0, 0, 0);

	double Volume() const { return 8.0 * Extents.X * Extents.Y * Extents.Z; }
	double SurfaceArea() const { return 8.0 * (Extents.X * Extents.Y + Extents.Y * Extents.Z + Extents.Z * Extents.X); }
};

enum class EBox3FitCriteria : uint8
{
	Volume,
	SurfaceArea
};

// The tightest box around Points whose rotation is Rotation (the rotation is normalised first).
FOrientedBox3d FitBoxInRotation(const TArray<FVector>& Points, const FQuat& Rotation);

// Improves InitialBox's rotation for Criteria and returns the tight box around Points in the best rotation
// found: each iteration turns the box about one of its axes (in turn) to the best rectangle of the points
// projected across that axis, kept only when the criterion strictly improves. Stops early once three
// iterations in a row bring nothing. Never worse than the tight box in the initial rotation; deterministic.
// An empty point set returns InitialBox.
FOrientedBox3d OptimizeOrientedBox3Points(const FOrientedBox3d& InitialBox, int32 NumIterations, const TArray<FVector>& Points,
										  EBox3FitCriteria Criteria = EBox3FitCriteria::Volume);
}
