// FitShape: normalise the points, fit by kind, map back.
#include "HSShapeFitting.h"

#include <cmath>
#include <limits>

#include "CompGeom/ConvexHull3.h"
#include "CompGeom/FitOrientedBox3.h"
#include "Fitting/HSFittingInternal.h"

using namespace HSFitting;

namespace
{
// Turns a point cloud into one collision primitive or hull, and measures the volume of such a
// shape. FitShape checks the input, rescales the points into an FFitContext and hands that to the
// fitter for the requested kind, which searches in normalised space and writes input units into a
// local shape. Box and capsule fits place themselves through Shape.Transform, a sphere uses its
// translation alone, while cylinder and convex fits leave it at identity and store corners already
// in input space. Cancellation is polled between stages and surfaces as an ordinary failure
// carrying this text.
const TCHAR* const CancelledText = TEXT("Cancelled");

bool IsFiniteVector(const FVector& V) { return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z); }

// Shared read-only state of one fit. Settings and Cancel are references, so a context must not
// outlive the FitShape call that built it. InflateN and TolN are the settings divided by Scale:
// with Scale 50, a tolerance of 0.01 becomes 0.0002. Aggregate initialisation in FitShape depends
// on this field order.
struct FFitContext
{
	const FHSFitSettings& Settings;
	const FHSCancelCallback& Cancel;
	TArray<FVector> Points; // normalised
	FVector Centre;
	double Scale;
	double InflateN;
	double TolN;

	bool IsCancelled() const { return Cancel && Cancel(); }
	FVector ToInput(const FVector& Q) const { return Centre + Q * Scale; }
};

// Half extents and centre (in the rotated frame) of the points measured in rotation Q.
void MeasureInRotation(const TArray<FVector>& Points, const FQuat& Q, FVector& OutHalf, FVector& OutMid)
{
	const FFrame F = FrameFromQuat(Q);
	FVector Min(0, 0, 0), Max(0, 0, 0);
	for (int32 I = 0; I < Points.Num(); ++I)
	{
		const FVector L(Points[I] | F.X, Points[I] | F.Y, Points[I] | F.Z);
		// The first point seeds both bounds; starting from the zero vectors would wrongly pull the
		// origin into every box. An empty array leaves both outputs zero.
		if (I == 0)
			Min = Max = L;
		else
		{
			Min = Min.ComponentMin(L);
			Max = Max.ComponentMax(L);
		}
	}
	OutHalf = (Max - Min) * 0.5;
	OutMid = (Max + Min) * 0.5;
}

double BoxVolumeInRotation(const TArray<FVector>& Points, const FQuat& Q)
{
	FVector Half, Mid;
	MeasureInRotation(Points, Q, Half, Mid);
	return 8.0 * Half.X * Half.Y * Half.Z;
}

// Candidate rotations kept in ascending order of the box volume they give, at most eight.
struct FCandidateList
{
	static constexpr int32 Capacity = 8;
	TArray<FQuat> Rotations;
	TArray<double> Volumes;

	void Offer(const FQuat& Q, double Volume)
	{
		int32 At = 0;
		// Equal volumes are stepped over, so the rotation offered first wins a tie: offering 2 to
		// {1, 2, 2, 5} inserts at index 3.
		while (At < Volumes.Num() && !(Volumes[At] > Volume))
			++At;
		// A full list rejects anything no better than its last entry; otherwise the insert briefly
		// makes nine entries and the worst one is trimmed.
		if (At >= Capacity)
			return;
		Rotations.Insert(Q, At);
		Volumes.Insert(Volume, At);
		if (Rotations.Num() > Capacity)
		{
			Rotations.SetNum(Capacity);
			Volumes.SetNum(Capacity);
		}
	}
};

// A triangle's unit normal: the cross product over its largest component, then safe-normalised; zero when
// degenerate or not finite.
FVector UnitTriangleNormal(const FVector& P0, const FVector& P1, const FVector& P2)
{
	const FVector N = (P1 - P0) ^ (P2 - P0);
	// Scaling by the largest component first keeps tiny triangles usable: a component of 1e-170
	// would square to zero in a double and lose its direction.
	const double U = std::fmax(std::fabs(N.X), std::fmax(std::fabs(N.Y), std::fabs(N.Z)));
	// The negated comparison also rejects NaN. The separate vector check is still needed because
	// fmax ignores a NaN when its other argument is a number.
	if (!(U > 0.0) || !std::isfinite(U) || !IsFiniteVector(N))
		return FVector(0, 0, 0);
	return SafeNormalize(N / U);
}

bool IsNearZeroVector(const FVector& V)
{
	return std::fabs(V.X) <= NearOne && std::fabs(V.Y) <= NearOne && std::fabs(V.Z) <= NearOne;
}

// Searches for the rotation with the smallest box, then measures the final box over all points in
// it. Identity is kept when an axis-aligned box is requested or there are fewer than three points.
bool FitBox(const FFitContext& Ctx, FHSShape& Shape, FString& OutError)
{
	const TArray<FVector>& All = Ctx.Points;
	const int32 N = All.Num();
	FQuat Best = FQuat::Identity;
	if (!Ctx.Settings.bUseAxisAlignedBox && N >= 3)
	{
		// Above 512 points the search runs on a subset of extreme points, so volumes measured on
		// it can be too small and are measured again over All before they decide the winner.
		const bool bMany = N > 512;
		// 1. Candidate points E.
		TArray<FVector> E;
		FVector AllAxes[6];
		if (bMany)
		{
			ComputePrincipalAxes(All, AllAxes);
			TArray<FVector> Directions;
			// Every signed combination of the three axes except zero gives 26 directions; with the
			// 256 below, E holds at most 282 points.
			for (int32 I = -1; I <= 1; ++I)
				for (int32 J = -1; J <= 1; ++J)
					for (int32 K = -1; K <= 1; ++K)
						if (I != 0 || J != 0 || K != 0)
							Directions.Add(SafeNormalize(AllAxes[0] * I + AllAxes[1] * J + AllAxes[2] * K));
			for (int32 I = 0; I < 256; ++I)
			{
				// Z steps evenly from 0.99609375 down to -0.99609375, and equal steps in Z cut a
				// sphere into bands of equal area, so the spiral covers all directions about
				// evenly.
				const double Z = 0.99609375 - 0.0078125 * I;
				const double Rho = std::sqrt(std::fmax(0.0, 1.0 - Z * Z));
				const double Theta = 2.399963229728653 * I;
				Directions.Add(FVector(Rho * std::cos(Theta), Rho * std::sin(Theta), Z));
			}
			TArray<bool> Chosen;
			Chosen.SetNum(N);
			for (const FVector& D : Directions)
			{
				if (Ctx.IsCancelled())
				{
					OutError = CancelledText;
					return false;
				}
				int32 Arg = 0;
				double Top = All[0] | D;
				for (int32 I = 1; I < N; ++I)
				{
					const double V = All[I] | D;
					if (V > Top)
					{
						Top = V;
						Arg = I;
					}
				}
				// Flags rather than a list: a point that is extreme in several directions enters E
				// once, and E keeps the input order.
				Chosen[Arg] = true;
			}
			for (int32 I = 0; I < N; ++I)
				if (Chosen[I])
					E.Add(All[I]);
		}
		else
			E = All;

		// 2. Hull points P.
		UE::Geometry::FConvexHull3d Hull;
		// Flat, collinear or unsolvable sets have no usable hull triangles; the search then works
		// on E directly and skips the face-based candidates.
		const bool bSolid = Hull.Solve(E) && Hull.GetDimension() == 3;
		TArray<FVector> P;
		if (bSolid)
		{
			TArray<bool> Used;
			// Hull triangles index E, not All or P, which is why the corners are looked up in E
			// again further down.
			Used.SetNum(E.Num());
			for (const UE::Geometry::FIndex3i& T : Hull.GetTriangles())
				Used[T.A] = Used[T.B] = Used[T.C] = true;
			for (int32 I = 0; I < E.Num(); ++I)
				if (Used[I])
					P.Add(E[I]);
		}
		else
			P = E;

		// 3. Principal axes.
		FVector Axes[6];
		if (bMany)
			for (int32 K = 0; K < 6; ++K)
				Axes[K] = AllAxes[K];
		else
			ComputePrincipalAxes(P, Axes);

		// 4. Candidate rotations. A frame whose axes are not unit and orthogonal (a collapsed tiny edge or
		// normal) is not a rotation and would measure a far too small box: it is never offered.
		FCandidateList List;
		auto OfferFrame = [&](const FFrame& F)
		{
			if (!F.IsOrthonormal())
				return;
			const FQuat Q = F.ToQuat();
			List.Offer(Q, BoxVolumeInRotation(P, Q));
		};
		const FFrame Principal = FrameFromXY(Axes[0], Axes[1]);
		OfferFrame(Principal);
		if (bSolid)
		{
			const TArray<UE::Geometry::FIndex3i>& Triangles = Hull.GetTriangles();
			const int32 T = Triangles.Num();
			const int32 K = bMany ? FMath::Min(T, 128) : T;
			for (int32 I = 0; I < K; ++I)
			{
				if (Ctx.IsCancelled())
				{
					OutError = CancelledText;
					return false;
				}
				// Spreads the K samples over the whole triangle list instead of taking its start:
				// with T = 400 and K = 128 the picks run 0, 3, 6 up to 396. When K equals T this
				// is simply I.
				const UE::Geometry::FIndex3i& Tri = Triangles[static_cast<int32>(static_cast<int64>(T) * I / K)];
				const FVector& P0 = E[Tri.A];
				const FVector& P1 = E[Tri.B];
				const FVector& P2 = E[Tri.C];
				const FVector Normal = UnitTriangleNormal(P0, P1, P2);
				if (IsNearZeroVector(Normal))
					continue;
				// Each edge paired with its face normal gives a box lying flush with that face and
				// aligned to that edge.
				for (const FVector& Edge : {P1 - P0, P2 - P1, P0 - P2})
					if (!Edge.IsZero())
						OfferFrame(FrameFromXZ(Edge, Normal));
			}
		}
		// Adds 3 * 6 * 3 = 54 fixed orientations, so the optimiser has starting points that do not
		// depend on the hull or the principal axes.
		for (int32 Pitch = 0; Pitch <= 60; Pitch += 30)
			for (int32 Yaw = 0; Yaw <= 150; Yaw += 30)
				for (int32 Roll = 0; Roll <= 60; Roll += 30)
				{
					const FQuat Q(FRotator(Pitch, Yaw, Roll));
					OfferFrame(FrameFromQuat(Q));
				}

		// 5. Best so far.
		double BestVolume;
		if (List.Rotations.Num() == 0)
		{
			Best = FQuat::Identity;
			BestVolume = BoxVolumeInRotation(All, Best);
		}
		else if (!bMany)
		{
			// Here E is the full set and P spans the same extents, so the listed volume can be
			// used without measuring again.
			Best = List.Rotations[0];
			BestVolume = List.Volumes[0];
		}
		else
		{
			Best = List.Rotations[0];
			BestVolume = BoxVolumeInRotation(All, Best);
			// The principal frame is measured separately because it may have been pushed out of
			// the eight kept, although the ranking on P need not hold for All.
			if (Principal.IsOrthonormal())
			{
				const FQuat PQ = Principal.ToQuat();
				const double PV = BoxVolumeInRotation(All, PQ);
				if (PV < BestVolume)
				{
					Best = PQ;
					BestVolume = PV;
				}
			}
		}

		// 6. Oriented-box optimisation from each candidate.
		for (int32 I = 0; I < List.Rotations.Num(); ++I)
		{
			if (Ctx.IsCancelled())
			{
				OutError = CancelledText;
				return false;
			}
			const UE::Geometry::FOrientedBox3d Start = UE::Geometry::FitBoxInRotation(P, List.Rotations[I]);
			const UE::Geometry::FOrientedBox3d Fitted =
				UE::Geometry::OptimizeOrientedBox3Points(Start, 36, P, UE::Geometry::EBox3FitCriteria::Volume);
			// The optimiser saw only P, so in the large case its own volume could leave out
			// points; measuring over All keeps the comparison with BestVolume fair.
			const double Volume = bMany ? BoxVolumeInRotation(All, Fitted.Rotation) : Fitted.Volume();
			if (Volume < BestVolume)
			{
				BestVolume = Volume;
				Best = Fitted.Rotation;
			}
			if (bMany)
			{
				// A start can beat its optimised version on the full set even when it loses on P,
				// so it competes as well.
				const double Own = BoxVolumeInRotation(All, List.Rotations[I]);
				if (Own < BestVolume)
				{
					BestVolume = Own;
					Best = List.Rotations[I];
				}
			}
		}
	}

	// 7. The box of all points in the best rotation.
	FVector Half, Mid;
	MeasureInRotation(All, Best, Half, Mid);
	const FVector Grown = Half + FVector(Ctx.InflateN, Ctx.InflateN, Ctx.InflateN);
	// Half extents of (1, 0.5, 0.02) with InflateN = -0.03 give Z = -0.01 and are refused. This
	// precedes the clamp below, which would otherwise hide the collapse.
	if (Grown.X < 0.0 || Grown.Y < 0.0 || Grown.Z < 0.0)
	{
		OutError = TEXT("Negative inflate collapses the fitted box.");
		return false;
	}
	Shape.Type = EHSHullType::Box;
	// Dimensions are full sizes, hence the factor of two. TolN is a floor on the half extent, so a
	// flat set with tolerance 0.01 normally comes out 0.02 thick.
	Shape.Dimensions = FVector(std::fmax(Grown.X, Ctx.TolN), std::fmax(Grown.Y, Ctx.TolN), std::fmax(Grown.Z, Ctx.TolN)) * (2.0 * Ctx.Scale);
	Shape.Transform.SetRotation(Best);
	// Mid is expressed in the box's rotated frame and must be turned back before it is mapped to
	// input space.
	Shape.Transform.SetTranslation(Ctx.ToInput(Best.RotateVector(Mid)));
	return true;
}

bool FitSphere(const FFitContext& Ctx, FHSShape& Shape, FString& OutError)
{
	FVector O;
	double R2;
	FitMinimumEnclosingSphere(Ctx.Points, O, R2);
	// Raises the radius to the farthest point from the centre, so rounding in the solver cannot
	// leave a point outside before inflation.
	for (const FVector& P : Ctx.Points)
		R2 = std::fmax(R2, (P - O).SizeSquared());
	const double Radius = (std::sqrt(R2) + Ctx.InflateN) * Ctx.Scale;
	if (Radius < 0.0)
	{
		OutError = TEXT("Negative inflate collapses the fitted sphere.");
		return false;
	}
	Shape.Type = EHSHullType::Sphere;
	// Radius is already in input units here, so it is clamped by Tolerance itself and not by TolN.
	Shape.Radius = std::fmax(Ctx.Settings.Tolerance, Radius);
	Shape.Transform.SetTranslation(Ctx.ToInput(O));
	return true;
}

bool FitAxial(const FFitContext& Ctx, bool bCapsule, FHSShape& Shape, FString& OutError)
{
	const FAxialFit Fit = FitAxialShape(Ctx.Points, bCapsule);
	const double H = Fit.Radius + Ctx.InflateN;
	// A capsule's Length excludes its round ends, which already grow with the radius; a cylinder's
	// flat ends must each move out. With Length 1 and InflateN 0.1, the capsule keeps 1 and the
	// cylinder gets 1.2.
	const double G = bCapsule ? Fit.Length : Fit.Length + 2.0 * Ctx.InflateN;
	if (H < 0.0 || G < 0.0)
	{
		OutError = TEXT("Negative inflate collapses the axial shape.");
		return false;
	}
	const FFrame Frame = FrameFromZ(Fit.Axis);
	const double RadiusN = std::fmax(H, Ctx.TolN);
	if (bCapsule)
	{
		Shape.Type = EHSHullType::Capsule;
		Shape.Radius = Ctx.Scale * RadiusN;
		Shape.Length = Ctx.Scale * G;
		Shape.Transform.SetRotation(Frame.ToQuat());
		Shape.Transform.SetTranslation(Ctx.ToInput(Fit.Centre));
		return true;
	}
	// Two rings of corners must fit the vertex cap: 16 sides with a cap of 20 become 10, while a
	// cap of 5 gives 2 and is refused.
	const int32 Sides = FMath::Min(Ctx.Settings.CylinderSides, Ctx.Settings.MaxVertices / 2);
	if (Sides < 3)
	{
		OutError = TEXT("Cylinder fitting needs a vertex cap of at least six.");
		return false;
	}
	// Moves the corners outwards so the flat sides touch the fitted circle instead of cutting into
	// it; for 16 sides the factor is about 1.0196. Shape.Radius keeps the inner radius.
	const double CornerRadius = RadiusN / std::cos(UE_DOUBLE_PI / Sides);
	const double Height = std::fmax(2.0 * Ctx.TolN, G);
	Shape.Type = EHSHullType::Cylinder;
	Shape.Radius = Ctx.Scale * RadiusN;
	Shape.Length = Ctx.Scale * Height;
	Shape.Vertices.Reset();
	// The lower ring is written first, so corner J and corner J + Sides lie on the same vertical
	// edge.
	for (const double Along : {-0.5 * Height, 0.5 * Height})
		for (int32 J = 0; J < Sides; ++J)
		{
			const double Angle = 2.0 * UE_DOUBLE_PI * J / Sides;
			const FVector Offset = Frame.Z * Along + (Frame.X * std::cos(Angle) + Frame.Y * std::sin(Angle)) * CornerRadius;
			Shape.Vertices.Add(Ctx.ToInput(Fit.Centre + Offset));
		}
	return true;
}

// The hull is built, capped, inflated and given its error text by FitConvexHullShape; only the
// mapping back to input space happens here.
bool FitConvex(const FFitContext& Ctx, FHSShape& Shape, FString& OutError)
{
	TArray<FVector> Corners;
	if (!FitConvexHullShape(Ctx.Points, Ctx.Settings.MaxVertices, Ctx.InflateN, Ctx.TolN, Corners, OutError, &Ctx.Cancel))
		return false;
	Shape.Type = EHSHullType::Convex;
	Shape.Vertices.Reset();
	for (const FVector& C : Corners)
		Shape.Vertices.Add(Ctx.ToInput(C));
	return true;
}

bool IsShapeFinite(const FHSShape& S)
{
	const FTransform& T = S.Transform;
	if (T.GetRotation().ContainsNaN() || T.GetTranslation().ContainsNaN() || T.GetScale3D().ContainsNaN())
		return false;
	if (!std::isfinite(S.Radius) || !std::isfinite(S.Length) || !IsFiniteVector(S.Dimensions))
		return false;
	// Corners too: mapping back from a range near the largest double can overflow.
	for (const FVector& V : S.Vertices)
		if (!IsFiniteVector(V))
			return false;
	return true;
}
}

// MaxVertices is passed on unchecked; FitShape rejects values outside 4 to 65536.
FHSFitSettings MakeStandardFitSettings(int32 MaxVertices)
{
	FHSFitSettings Fit;
	Fit.MaxVertices = MaxVertices;
	Fit.Inflate = 0.0;
	Fit.Tolerance = 0.01;
	Fit.bUseAxisAlignedBox = false;
	Fit.CylinderSides = 16;
	return Fit;
}

// Out is assigned only after the last check, so a failed or cancelled call leaves it as it was and
// explains itself in OutError.
bool FitShape(const FVector* Points, int32 NumPoints, EHSHullType Kind, const FHSFitSettings& Settings, FHSShape& Out,
			  FString& OutError, const FHSCancelCallback& Cancel)
{
	OutError.Empty();
	if (Cancel && Cancel())
	{
		OutError = CancelledText;
		return false;
	}
	if (Points == nullptr || NumPoints <= 0 || !std::isfinite(Settings.Inflate) || !std::isfinite(Settings.Tolerance) ||
		Settings.Tolerance <= 0.0 || Settings.MaxVertices < 4 || Settings.MaxVertices > 65536 || Settings.CylinderSides < 3 ||
		Settings.CylinderSides > 128)
	{
		OutError = TEXT("Fitting requires points and valid finite settings.");
		return false;
	}
	FBox Box(ForceInit);
	for (int32 I = 0; I < NumPoints; ++I)
	{
		if (I % 4096 == 0 && Cancel && Cancel())
		{
			OutError = CancelledText;
			return false;
		}
		if (!IsFiniteVector(Points[I]))
		{
			OutError = TEXT("Point set contains non-finite coordinates.");
			return false;
		}
		Box += Points[I];
	}
	const FVector Centre = Box.GetCenter();
	const FVector Extent = Box.GetExtent();
	// The largest half extent maps the points into about [-1, 1]: extents (100, 25, 0) around
	// (100, 25, 0) send (200, 50, 0) to (1, 0.25, 0). The floor avoids dividing by zero when all
	// points coincide.
	const double Scale = std::fmax(std::fmax(Extent.X, std::fmax(Extent.Y, Extent.Z)), 1e-12);
	// Finite points can still overflow here: coordinates at -1e308 and 1e308 differ by more than a
	// double can hold.
	if (!IsFiniteVector(Centre) || !std::isfinite(Scale))
	{
		OutError = TEXT("Mesh coordinate range is too large for reliable fitting.");
		return false;
	}
	// The 1e-8 floor keeps the normalised tolerance meaningful on huge inputs: 0.01 over a Scale
	// of 1e7 would be 1e-9.
	FFitContext Ctx{Settings, Cancel, {}, Centre, Scale, Settings.Inflate / Scale, std::fmax(Settings.Tolerance / Scale, 1e-8)};
	Ctx.Points.SetNum(NumPoints);
	for (int32 I = 0; I < NumPoints; ++I)
		Ctx.Points[I] = (Points[I] - Centre) / Scale;

	FHSShape Shape;
	Shape.HullId = FGuid();
	Shape.Name = NAME_None;
	Shape.CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
	Shape.bContributeToMass = true;
	Shape.Transform = FTransform::Identity;
	bool bFitted = false;
	switch (Kind)
	{
	case EHSHullType::Box:
		bFitted = FitBox(Ctx, Shape, OutError);
		break;
	case EHSHullType::Sphere:
		bFitted = FitSphere(Ctx, Shape, OutError);
		break;
	case EHSHullType::Capsule:
		bFitted = FitAxial(Ctx, true, Shape, OutError);
		break;
	case EHSHullType::Cylinder:
		bFitted = FitAxial(Ctx, false, Shape, OutError);
		break;
	case EHSHullType::Convex:
		bFitted = FitConvex(Ctx, Shape, OutError);
		break;
	default:
		OutError = TEXT("Auto Decompose requires a decomposition backend, not a single-shape fitter.");
		break;
	}
	if (!bFitted)
		return false;
	if (Cancel && Cancel())
	{
		OutError = CancelledText;
		return false;
	}
	if (!IsShapeFinite(Shape))
	{
		OutError = TEXT("Fitting failed due to numerical instability.");
		return false;
	}
	Out = MoveTemp(Shape);
	return true;
}

bool FitShape(const TArray<FVector>& Points, EHSHullType Kind, const FHSFitSettings& Settings, FHSShape& Out,
			  FString& OutError, const FHSCancelCallback& Cancel)
{
	return FitShape(Points.GetData(), Points.Num(), Kind, Settings, Out, OutError, Cancel);
}

// Uses the shape's own sizes and ignores its Transform, including any scale. Cylinders take the
// default branch, so their result is the volume of the stored prism, not of a round cylinder.
double ComputeLocalShapeVolume(const FHSShape& Shape)
{
	switch (Shape.Type)
	{
	case EHSHullType::Box:
		return Shape.Dimensions.X * Shape.Dimensions.Y * Shape.Dimensions.Z;
	case EHSHullType::Sphere:
		return 4.0 / 3.0 * UE_DOUBLE_PI * Shape.Radius * Shape.Radius * Shape.Radius;
	case EHSHullType::Capsule:
		return UE_DOUBLE_PI * Shape.Radius * Shape.Radius * (4.0 / 3.0 * Shape.Radius + Shape.Length);
	default:
	{
		UE::Geometry::FConvexHull3d Hull;
		// Vertices that give no hull count as zero volume, which also protects the access to
		// Vertices[0] below.
		if (!Hull.Solve(Shape.Vertices))
			return 0.0;
		// Any reference point gives the same sum in exact arithmetic; a corner of the shape keeps
		// the terms small when it lies far from the origin.
		const FVector O = Shape.Vertices[0];
		double Sum = 0.0;
		for (const UE::Geometry::FIndex3i& T : Hull.GetTriangles())
			Sum += (Shape.Vertices[T.A] - O) | ((Shape.Vertices[T.B] - O) ^ (Shape.Vertices[T.C] - O));
		// Each term is six times a signed tetrahedron volume, so a unit cube sums to 6 in
		// magnitude and returns 1. The absolute value makes the hull's winding direction
		// irrelevant.
		return std::fabs(Sum) / 6.0;
	}
	}
}
