// Box rotation search by alternating exact 2D rectangle fits about the box's own axes.
#include "CompGeom/FitOrientedBox3.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace UE::Geometry
{
namespace
{
struct FFrame
{
	FVector Axis[3];
};

// Gives the box's three axes in world space by rotating the unit axes. The axes stay unit length
// only for a unit quaternion, so callers pass a normalized rotation.
FFrame FrameOf(const FQuat& Q)
{
	return {{Q.RotateVector(FVector(1, 0, 0)), Q.RotateVector(FVector(0, 1, 0)), Q.RotateVector(FVector(0, 0, 1))}};
}

double Criterion(const FOrientedBox3d& Box, EBox3FitCriteria Criteria)
{
	return Criteria == EBox3FitCriteria::Volume ? Box.Volume() : Box.SurfaceArea();
}

struct FPoint2
{
	double U, V;
};

// Twice the signed area of triangle O, A, B: positive for a left turn, zero when collinear. With O
// (0,0), A (1,0), B (1,1) it is 1 * 1 - 0 * 1 = 1.
double Cross2(const FPoint2& O, const FPoint2& A, const FPoint2& B)
{
	return (A.U - O.U) * (B.V - O.V) - (A.V - O.V) * (B.U - O.U);
}

// Convex hull (monotone chain), counter-clockwise, without collinear points.
std::vector<FPoint2> Hull2(std::vector<FPoint2> Points)
{
	// Both chains need this order, and it puts equal points side by side so that unique can drop
	// them.
	std::sort(Points.begin(), Points.end(),
			  [](const FPoint2& A, const FPoint2& B) { return A.U < B.U || (A.U == B.U && A.V < B.V); });
	Points.erase(std::unique(Points.begin(), Points.end(), [](const FPoint2& A, const FPoint2& B) { return A.U == B.U && A.V == B.V; }),
				 Points.end());
	if (Points.size() < 3)
		return Points;
	std::vector<FPoint2> Hull(2 * Points.size());
	size_t K = 0;
	for (size_t I = 0; I < Points.size(); ++I)
	{
		while (K >= 2 && Cross2(Hull[K - 2], Hull[K - 1], Points[I]) <= 0.0)
			--K;
		Hull[K++] = Points[I];
	}
	// Lower stops the upper chain from popping into the finished lower one. Collinear input
	// therefore ends with just its two extreme points.
	for (size_t I = Points.size() - 1, Lower = K + 1; I > 0; --I)
	{
		while (K >= Lower && Cross2(Hull[K - 2], Hull[K - 1], Points[I - 1]) <= 0.0)
			--K;
		Hull[K++] = Points[I - 1];
	}
	// The upper chain ends on the starting point again, so the last entry is dropped.
	Hull.resize(K - 1);
	return Hull;
}
}

FOrientedBox3d FitBoxInRotation(const TArray<FVector>& Points, const FQuat& Rotation)
{
	FOrientedBox3d Box;
	const double Size = Rotation.Size();
	// A zero or non-finite quaternion falls back to identity.
	Box.Rotation = Size > 0.0 && std::isfinite(Size) ? Rotation * (1.0 / Size) : FQuat::Identity;
	if (Points.Num() == 0)
		return Box;
	const FFrame F = FrameOf(Box.Rotation);
	FVector Min(0, 0, 0), Max(0, 0, 0);
	for (int32 I = 0; I < Points.Num(); ++I)
		for (int32 K = 0; K < 3; ++K)
		{
			const double D = Points[I] | F.Axis[K];
			if (I == 0 || D < Min[K])
				Min[K] = D;
			if (I == 0 || D > Max[K])
				Max[K] = D;
		}
	const FVector Mid = (Min + Max) * 0.5;
	Box.Extents = (Max - Min) * 0.5;
	// Mid is measured along the box axes, so it is carried back to world space. Projections from 2
	// to 6 give a middle of 4 and a half size of 2.
	Box.Center = F.Axis[0] * Mid.X + F.Axis[1] * Mid.Y + F.Axis[2] * Mid.Z;
	return Box;
}

FOrientedBox3d OptimizeOrientedBox3Points(const FOrientedBox3d& InitialBox, int32 NumIterations, const TArray<FVector>& Points,
										  EBox3FitCriteria Criteria)
{
	if (Points.Num() == 0)
		return InitialBox;
	FOrientedBox3d Best = FitBoxInRotation(Points, InitialBox.Rotation);
	double BestValue = Criterion(Best, Criteria);
	int32 Idle = 0;
	std::vector<FPoint2> Projected;
	Projected.reserve(Points.Num());
	// K cycles through the axes, so three idle passes in a row mean each axis was tried on the
	// same rotation without gain.
	for (int32 Iteration = 0; Iteration < NumIterations && Idle < 3; ++Iteration)
	{
		const int32 K = Iteration % 3;
		// Held fixed for the whole pass: the hull angles are measured in this frame, while Best
		// may change inside the loop.
		const FQuat Base = Best.Rotation;
		const FFrame F = FrameOf(Base);
		// The cyclic choice keeps U, V and axis K right-handed, so an angle from atan2 turns the
		// same way as the quaternion about K.
		const FVector& AxisU = F.Axis[(K + 1) % 3];
		const FVector& AxisV = F.Axis[(K + 2) % 3];
		Projected.clear();
		for (const FVector& P : Points)
			Projected.push_back({P | AxisU, P | AxisV});
		const std::vector<FPoint2> Hull = Hull2(Projected);
		FVector LocalAxis(0, 0, 0);
		LocalAxis[K] = 1.0;
		bool bImproved = false;
		// The best rectangle has a side along a hull edge: try each edge's angle.
		for (size_t E = 0; Hull.size() >= 3 && E < Hull.size(); ++E)
		{
			const FPoint2& A = Hull[E];
			const FPoint2& B = Hull[(E + 1) % Hull.size()];
			const double Angle = std::atan2(B.V - A.V, B.U - A.U);
			// A zero angle would only repeat Base, whose value is already known.
			if (!std::isfinite(Angle) || Angle == 0.0)
				continue;
			const FOrientedBox3d Trial = FitBoxInRotation(Points, Base * FQuat(LocalAxis, Angle));
			const double Value = Criterion(Trial, Criteria);
			if (Value < BestValue)
			{
				BestValue = Value;
				Best = Trial;
				bImproved = true;
			}
		}
		Idle = bImproved ? 0 : Idle + 1;
	}
	return Best;
}
}
