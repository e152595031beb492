// Query form of a collision shape and the queries on it.
#include "HSPreparedShape.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "CompGeom/ConvexHull3.h"
#include "HSTriangleTree.h"

namespace
{
// Returned as the distance when a shape is invalid or a point is not finite, so such a query reads
// as far away and not as contact.
constexpr double LargestDistance = std::numeric_limits<double>::max();
// Single-precision thresholds, widened.
constexpr double NearZero = static_cast<double>(1.0e-4f);
// Rounding margin of the plane tests, so that a point on a face still counts as inside.
constexpr double PlaneSlack = 1e-10;

bool IsFiniteVector(const FVector& V) { return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z); }

bool IsNearZero(const FVector& V)
{
	return std::fabs(V.X) <= NearZero && std::fabs(V.Y) <= NearZero && std::fabs(V.Z) <= NearZero;
}

double Frac(double X) { return X - std::floor(X); }

// Largest |component|, NaN when a component is NaN (so that the caller's finiteness test sees it).
double AbsMaxComponent(const FVector& V)
{
	if (std::isnan(V.X) || std::isnan(V.Y) || std::isnan(V.Z))
		return std::numeric_limits<double>::quiet_NaN();
	return std::fmax(std::fabs(V.X), std::fmax(std::fabs(V.Y), std::fabs(V.Z)));
}

// Cylinders have no analytic form here: they are handled through the hull of their vertices, just
// like convex shapes.
bool IsConvexKind(EHSHullType Type) { return Type == EHSHullType::Convex || Type == EHSHullType::Cylinder; }

struct FVectorKeyHash
{
	size_t operator()(const FVector& V) const
	{
		// +0 and -0 compare equal, so they must hash alike.
		const double C[3] = {V.X == 0.0 ? 0.0 : V.X, V.Y == 0.0 ? 0.0 : V.Y, V.Z == 0.0 ? 0.0 : V.Z};
		size_t H = 1469598103934665603ull;
		for (const double X : C)
			H = (H ^ std::hash<double>()(X)) * 1099511628211ull;
		return H;
	}
};

// Equality is exact, so only vertices that land on identical coordinates merge; near duplicates
// are left to the hull solver.
struct FVectorKeyEqual
{
	bool operator()(const FVector& A, const FVector& B) const { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }
};

// Bakes the vertices into world space, drops duplicates, solves the hull and stores outward-wound
// triangles with one plane each. Triangles and Planes must stay parallel, because surface sampling
// reads a triangle's normal by the same index.
bool PrepareConvex(FHSPreparedShape& Out, const FHSShape& Source, const FQuat& Rotation, FString& OutError)
{
	const FVector Scale = Source.Transform.GetScale3D();
	const FVector Translation = Source.Transform.GetTranslation();
	std::unordered_map<FVector, int32, FVectorKeyHash, FVectorKeyEqual> Seen;
	FBox Box(ForceInit);
	for (const FVector& V : Source.Vertices)
	{
		// Scale, then rotation, then translation are applied by hand so that the normalised
		// rotation is used in place of the one in the source transform.
		const FVector World = Rotation.RotateVector(Scale * V) + Translation;
		if (!IsFiniteVector(World))
		{
			OutError = TEXT("Convex contains a non-finite coordinate.");
			return false;
		}
		Box += World;
		if (Seen.emplace(World, Out.Points.Num()).second)
			Out.Points.Add(World);
	}
	// The hull is solved on coordinates centred and divided by the largest half extent, so the
	// solver's tolerances do not depend on size or position. Points spanning 900 to 1100 on their
	// widest axis map to -1 to 1. Half is zero only when all points coincide; flat sets are caught
	// by the dimension test below.
	const FVector Centre = Box.GetCenter();
	const double Half = Box.IsValid ? AbsMaxComponent(Box.GetExtent()) : 0.0;
	if (!Box.IsValid || !(std::isfinite(Half) && Half > 0.0) || !IsFiniteVector(Centre))
	{
		OutError = TEXT("Convex surface requires finite non-coplanar vertices.");
		return false;
	}
	TArray<FVector> Normalised;
	Normalised.Reserve(Out.Points.Num());
	// The average of the points lies inside any solid hull, which makes it the reference for
	// turning the face normals outward.
	FVector Mean(0, 0, 0);
	for (const FVector& P : Out.Points)
	{
		const FVector Q = (P - Centre) / Half;
		Normalised.Add(Q);
		Mean += Q;
	}
	Mean = Mean / static_cast<double>(Normalised.Num());
	UE::Geometry::FConvexHull3d Hull;
	if (Out.Points.Num() < 4 || !Hull.Solve(Normalised) || Hull.GetDimension() != 3)
	{
		OutError = TEXT("Convex surface requires non-coplanar vertices.");
		return false;
	}
	for (const UE::Geometry::FIndex3i& T : Hull.GetTriangles())
	{
		int32 I0 = T.A, I1 = T.B, I2 = T.C;
		const FVector& Q0 = Normalised[I0];
		FVector N = (Normalised[I1] - Q0) ^ (Normalised[I2] - Q0);
		// Dividing by the largest component first keeps a tiny triangle's normal from falling
		// under the length cut-off of GetSafeNormal, which would return a zero vector.
		const double U = AbsMaxComponent(N);
		if (!std::isfinite(U))
		{
			OutError = TEXT("Convex surface has non-finite geometry.");
			return false;
		}
		if (U == 0.0)
			continue;
		N = (N / U).GetSafeNormal();
		// The interior point must lie behind the face. If it is in front, the normal is negated
		// and two corners are swapped, so winding and normal stay in agreement.
		if (((Mean - Q0) | N) > 0.0)
		{
			std::swap(I1, I2);
			N = -N;
		}
		Out.Triangles.Add(FIntVector(I0, I1, I2));
		// The normal comes from the normalised points but holds in world space, since centring and
		// uniform scaling keep directions. The plane offset has to come from the world point.
		Out.Planes.Add(FPlane(N, N | Out.Points[I0]));
	}
	// A closed solid needs at least four faces. With fewer the function still returns true, and
	// the caller reports the shape as degenerate through bValid.
	Out.bValid = Out.Triangles.Num() > 3;
	return true;
}
}

// Checks the transform and bakes the scale into the dimensions or points, leaving a rigid
// transform on which the distance queries rely. Out can be reused because it is reset first.
// Out.Shape.Vertices keeps the source coordinates; hull queries must read Out.Points. After a
// failure bValid is false.
bool PrepareShapeForQueries(FHSPreparedShape& Out, const FHSShape& Shape, FString& OutError)
{
	Out.Points.Reset();
	Out.Triangles.Reset();
	Out.Planes.Reset();
	Out.bValid = false;
	OutError.Empty();

	const FTransform& Transform = Shape.Transform;
	const FQuat& SourceRotation = Transform.GetRotation();
	// The limit applies to the squared length: a quaternion of length 1.004 passes (1.008), one of
	// length 1.006 does not (1.012).
	if (SourceRotation.ContainsNaN() || Transform.GetTranslation().ContainsNaN() || Transform.GetScale3D().ContainsNaN() ||
		std::fabs(1.0 - SourceRotation.SizeSquared()) > 0.01)
	{
		OutError = TEXT("Invalid collision shape transform.");
		return false;
	}
	Out.Shape = Shape;
	const FVector Scale = Transform.GetScale3D();
	const FVector AbsScale(std::fabs(Scale.X), std::fabs(Scale.Y), std::fabs(Scale.Z));
	if (!(std::fmin(AbsScale.X, std::fmin(AbsScale.Y, AbsScale.Z)) > 0.0))
	{
		OutError = TEXT("Collision shape scale cannot be zero.");
		return false;
	}
	// A rotation up to 1% off unit length is accepted, but used as it is it would scale every distance:
	// the prepared copy keeps it normalised.
	const FQuat Rotation = SourceRotation * (1.0 / SourceRotation.Size());
	FHSShape& Baked = Out.Shape;
	Baked.Transform = FTransform(Rotation, Transform.GetTranslation(), FVector(1, 1, 1));
	Baked.Dimensions = FVector(Shape.Dimensions.X * AbsScale.X, Shape.Dimensions.Y * AbsScale.Y, Shape.Dimensions.Z * AbsScale.Z);
	// A sphere or capsule cannot stretch unevenly, so the largest axis scale sets the radius. A
	// capsule of radius 10 and length 40 under scale (1, 1, 2) becomes radius 20 and length 80.
	Baked.Radius = Shape.Radius * std::fmax(AbsScale.X, std::fmax(AbsScale.Y, AbsScale.Z));
	Baked.Length = Shape.Length * AbsScale.Z;

	switch (Shape.Type)
	{
	case EHSHullType::Box:
		Out.bValid = std::isfinite(Baked.Dimensions.X) && std::isfinite(Baked.Dimensions.Y) && std::isfinite(Baked.Dimensions.Z) &&
					 Baked.Dimensions.X > 0.0 && Baked.Dimensions.Y > 0.0 && Baked.Dimensions.Z > 0.0;
		break;
	case EHSHullType::Sphere:
		Out.bValid = std::isfinite(Baked.Radius) && Baked.Radius > 0.0;
		break;
	case EHSHullType::Capsule:
		// A length of zero is accepted, and the capsule then behaves as a sphere.
		Out.bValid = std::isfinite(Baked.Radius) && Baked.Radius > 0.0 && std::isfinite(Baked.Length) && Baked.Length >= 0.0;
		break;
	case EHSHullType::Convex:
	case EHSHullType::Cylinder:
		// The source shape is passed, not the baked one, whose transform has lost the scale that
		// the vertices still need.
		if (!PrepareConvex(Out, Shape, Rotation, OutError))
		{
			Out.Points.Reset();
			Out.Triangles.Reset();
			Out.Planes.Reset();
			Out.bValid = false;
			return false;
		}
		break;
	default:
		Out.bValid = false;
		break;
	}
	if (!Out.bValid)
	{
		OutError = TEXT("Unsupported or degenerate collision shape.");
		return false;
	}
	return true;
}

namespace
{
// No scale is undone because preparation has already set it to one.
FVector ToLocal(const FHSPreparedShape& Prepared, const FVector& P)
{
	return Prepared.Shape.Transform.GetRotation().UnrotateVector(P - Prepared.Shape.Transform.GetTranslation());
}

// Unsigned distance to the nearest hull triangle, found by testing every triangle, so the cost
// grows with the face count. The caller adds the sign.
double ConvexSurfaceDistance(const FHSPreparedShape& Prepared, const FVector& P)
{
	double Best = LargestDistance;
	for (const FIntVector& T : Prepared.Triangles)
	{
		const FVector C = ClosestPointOnTriangle(P, Prepared.Points[T.X], Prepared.Points[T.Y], Prepared.Points[T.Z]);
		Best = std::fmin(Best, (P - C).Size());
	}
	return Best;
}

bool InsideAllPlanes(const FHSPreparedShape& Prepared, const FVector& P)
{
	for (const FPlane& Plane : Prepared.Planes)
		if ((Plane.GetNormal() | P) - Plane.W > PlaneSlack)
			return false;
	return true;
}
}

// Negative inside, zero on the surface and positive outside.
double PreparedShapeSignedDistance(const FHSPreparedShape& Prepared, const FVector& P)
{
	if (!Prepared.bValid || !IsFiniteVector(P))
		return LargestDistance;
	const FHSShape& S = Prepared.Shape;
	switch (S.Type)
	{
	case EHSHullType::Sphere:
		return ToLocal(Prepared, P).Size() - S.Radius;
	case EHSHullType::Capsule:
	{
		const FVector Q = ToLocal(Prepared, P);
		const double HalfLength = S.Length * 0.5;
		// Measures from the nearest point of the core segment. With length 100 and radius 20, a
		// point 80 up the axis is 30 past the segment end and so 10 from the surface.
		const double Dz = Q.Z - FMath::Clamp(Q.Z, -HalfLength, HalfLength);
		return std::sqrt(Q.X * Q.X + Q.Y * Q.Y + Dz * Dz) - S.Radius;
	}
	case EHSHullType::Box:
	{
		const FVector Q = ToLocal(Prepared, P);
		// E is the excess over each half extent. For a half extent of 50 on each axis, the point
		// (60, 0, 0) gives a distance of 10 through the outside part, and (40, 0, 0) gives -10
		// through the largest negative excess.
		const FVector E(std::fabs(Q.X) - S.Dimensions.X * 0.5, std::fabs(Q.Y) - S.Dimensions.Y * 0.5,
						std::fabs(Q.Z) - S.Dimensions.Z * 0.5);
		const FVector Outside(std::fmax(E.X, 0.0), std::fmax(E.Y, 0.0), std::fmax(E.Z, 0.0));
		return Outside.Size() + std::fmin(std::fmax(E.X, std::fmax(E.Y, E.Z)), 0.0);
	}
	case EHSHullType::Convex:
	case EHSHullType::Cylinder:
	{
		const double Distance = ConvexSurfaceDistance(Prepared, P);
		return InsideAllPlanes(Prepared, P) ? -Distance : Distance;
	}
	default:
		return LargestDistance;
	}
}

// For hulls the planes settle most of the question before the costly distance is needed. A
// negative Tolerance demands that much depth inside the surface.
bool PreparedShapeContainsPoint(const FHSPreparedShape& Prepared, const FVector& P, double Tolerance)
{
	if (!Prepared.bValid || !IsFiniteVector(P))
		return false;
	if (!IsConvexKind(Prepared.Shape.Type))
		return PreparedShapeSignedDistance(Prepared, P) <= Tolerance;
	bool bInside = true;
	for (const FPlane& Plane : Prepared.Planes)
	{
		const double D = (Plane.GetNormal() | P) - Plane.W;
		// The excess over one plane never exceeds the true distance, so this rejection is exact.
		// The reverse does not hold: with Tolerance 1, a point 0.9 beyond both faces of a
		// right-angled edge passes each plane but is about 1.27 away, so the full distance
		// decides.
		if (D > Tolerance + PlaneSlack)
			return false;
		if (D > PlaneSlack)
			bInside = false;
	}
	return bInside || PreparedShapeSignedDistance(Prepared, P) <= Tolerance;
}

// Farthest point of the shape along Direction, which need not have unit length. The bounds and the
// overlap test are both built on it.
FVector PreparedShapeSupport(const FHSPreparedShape& Prepared, const FVector& Direction)
{
	const FHSShape& S = Prepared.Shape;
	const FQuat& R = S.Transform.GetRotation();
	const FVector& T = S.Transform.GetTranslation();
	const FVector N = Direction.GetSafeNormal();
	switch (S.Type)
	{
	case EHSHullType::Sphere:
		return T + N * S.Radius;
	case EHSHullType::Capsule:
	{
		const FVector Axis = R.RotateVector(FVector(0, 0, 1));
		// The cap whose end of the axis faces Direction holds the farthest point; a tie takes the
		// positive end.
		const double Side = (Direction | Axis) >= 0.0 ? 1.0 : -1.0;
		return T + N * S.Radius + Axis * (Side * S.Length * 0.5);
	}
	case EHSHullType::Box:
	{
		// In the box's own frame the sign of each component picks the corner.
		const FVector Local = R.UnrotateVector(Direction);
		const FVector Corner(Local.X >= 0.0 ? S.Dimensions.X * 0.5 : -S.Dimensions.X * 0.5,
							 Local.Y >= 0.0 ? S.Dimensions.Y * 0.5 : -S.Dimensions.Y * 0.5,
							 Local.Z >= 0.0 ? S.Dimensions.Z * 0.5 : -S.Dimensions.Z * 0.5);
		return R.RotateVector(Corner) + T;
	}
	default:
	{
		if (Prepared.Points.Num() == 0)
			return FVector(0, 0, 0);
		int32 Best = 0;
		double BestDot = Direction | Prepared.Points[0];
		for (int32 I = 1; I < Prepared.Points.Num(); ++I)
		{
			const double D = Direction | Prepared.Points[I];
			if (D > BestDot)
			{
				BestDot = D;
				Best = I;
			}
		}
		return Prepared.Points[Best];
	}
	}
}

namespace
{
const FVector AxisDirections[6] = {FVector(1, 0, 0), FVector(-1, 0, 0), FVector(0, 1, 0),
								   FVector(0, -1, 0), FVector(0, 0, 1), FVector(0, 0, -1)};
}

// Each support point lies on the shape, so the box is tight even for rotated shapes. An invalid
// shape gives the box in its initial, empty state.
FBox PreparedShapeBounds(const FHSPreparedShape& Prepared)
{
	FBox Box(ForceInit);
	if (!Prepared.bValid)
		return Box;
	for (const FVector& D : AxisDirections)
		Box += PreparedShapeSupport(Prepared, D);
	return Box;
}

double PreparedShapeVolume(const FHSPreparedShape& Prepared)
{
	if (!Prepared.bValid)
		return 0.0;
	const FHSShape& S = Prepared.Shape;
	switch (S.Type)
	{
	case EHSHullType::Box:
		return S.Dimensions.X * S.Dimensions.Y * S.Dimensions.Z;
	case EHSHullType::Sphere:
		return 4.0 / 3.0 * UE_DOUBLE_PI * S.Radius * S.Radius * S.Radius;
	case EHSHullType::Capsule:
		// Length covers only the cylindrical part, so the two caps add one full sphere.
		return 4.0 / 3.0 * UE_DOUBLE_PI * S.Radius * S.Radius * S.Radius + UE_DOUBLE_PI * S.Radius * S.Radius * S.Length;
	default:
	{
		// Sums signed tetrahedra from one hull point to each triangle, which relies on the
		// consistent winding set during preparation. Starting at a hull point and not the world
		// origin keeps precision for shapes far from the origin.
		const FVector O = Prepared.Points[0];
		double Sum = 0.0;
		for (const FIntVector& T : Prepared.Triangles)
			Sum += (Prepared.Points[T.X] - O) | ((Prepared.Points[T.Y] - O) ^ (Prepared.Points[T.Z] - O));
		return std::fabs(Sum) / 6.0;
	}
	}
}

// Returns 0 for a shape that cannot be prepared.
double ComputeShapeVolume(const FHSShape& Shape)
{
	FHSPreparedShape Prepared;
	FString Error;
	return PrepareShapeForQueries(Prepared, Shape, Error) ? PreparedShapeVolume(Prepared) : 0.0;
}

// The points are deterministic, and their number differs from Count: it is raised to at least 6,
// split over the faces for a box, and joined by vertices, corners or extreme points. A box with
// Count 100 yields 6 * 16 + 8 = 104 points. OutNormals, when given, stays parallel to OutPoints.
void SamplePreparedShapeSurface(const FHSPreparedShape& Prepared, int32 Count, TArray<FVector>& OutPoints, TArray<FVector>* OutNormals)
{
	OutPoints.Reset();
	if (OutNormals)
		OutNormals->Reset();
	if (!Prepared.bValid || Count <= 0)
		return;
	const int32 N = FMath::Max(6, FMath::Min(Count, 1000000));
	const FHSShape& S = Prepared.Shape;
	const FQuat& R = S.Transform.GetRotation();
	const FVector& T = S.Transform.GetTranslation();
	auto Emit = [&](const FVector& Point, const FVector& Normal)
	{
		OutPoints.Add(Point);
		if (OutNormals)
			OutNormals->Add(Normal);
	};

	if (IsConvexKind(S.Type))
	{
		// A vertex has no single normal, so it is emitted with a zero one that callers must
		// expect.
		for (const FVector& P : Prepared.Points)
			Emit(P, FVector(0, 0, 0));
		const int32 NumTriangles = Prepared.Triangles.Num();
		TArray<double> Cumulative;
		Cumulative.SetNum(NumTriangles);
		double Total = 0.0;
		for (int32 I = 0; I < NumTriangles; ++I)
		{
			const FIntVector& Tri = Prepared.Triangles[I];
			const FVector& P0 = Prepared.Points[Tri.X];
			// This is twice the area; the factor cancels because the targets are fractions of the
			// same total.
			Total += ((Prepared.Points[Tri.Y] - P0) ^ (Prepared.Points[Tri.Z] - P0)).Size();
			Cumulative[I] = Total;
		}
		int32 Triangle = 0;
		for (int32 J = 0; J < N; ++J)
		{
			// Spreads samples in proportion to area. With cumulative values 1 and 4 and N = 4, the
			// targets 0.5, 1.5, 2.5 and 3.5 put one sample on the first triangle and three on the
			// second.
			const double Target = (J + 0.5) / N * Total;
			// Targets grow with J, so the search resumes where the last one stopped.
			while (Triangle < NumTriangles - 1 && Cumulative[Triangle] < Target)
				++Triangle;
			const FIntVector& Tri = Prepared.Triangles[Triangle];
			const double B = Frac(0.5698402909980532 * J + 0.2849201454990266);
			// The square root makes the density even over the triangle; without it samples would
			// crowd around the first corner.
			const double A = std::sqrt(Frac(0.7548776662466927 * J + 0.37743883312334636));
			const FVector Point = Prepared.Points[Tri.X] * (1.0 - A) + Prepared.Points[Tri.Y] * (A * (1.0 - B)) +
								  Prepared.Points[Tri.Z] * (A * B);
			Emit(Point, Prepared.Planes[Triangle].GetNormal());
		}
		return;
	}

	if (S.Type == EHSHullType::Box)
	{
		const double Half[3] = {S.Dimensions.X * 0.5, S.Dimensions.Y * 0.5, S.Dimensions.Z * 0.5};
		// Every face gets the same number of samples whatever its area, so small faces are sampled
		// more densely.
		const int32 PerFace = N / 6;
		for (int32 K = 0; K < 6; ++K)
		{
			const int32 Axis = K / 2;
			const double Sign = (K % 2 == 0) ? 1.0 : -1.0;
			const int32 Next = (Axis + 1) % 3, After = (Axis + 2) % 3;
			FVector Normal(0, 0, 0);
			Normal[Axis] = Sign;
			const FVector WorldNormal = R.RotateVector(Normal);
			for (int32 I = 0; I < PerFace; ++I)
			{
				FVector Local(0, 0, 0);
				Local[Axis] = Sign * Half[Axis];
				Local[Next] = (2.0 * Frac(0.6180339887498948 * I + 0.3090169943749474) - 1.0) * Half[Next];
				Local[After] = (2.0 * Frac(0.414213562373095 * I + 0.2071067811865475) - 1.0) * Half[After];
				Emit(R.RotateVector(Local) + T, WorldNormal);
			}
		}
		for (int32 SX = -1; SX <= 1; SX += 2)
			for (int32 SY = -1; SY <= 1; SY += 2)
				for (int32 SZ = -1; SZ <= 1; SZ += 2)
					Emit(R.RotateVector(FVector(SX * Half[0], SY * Half[1], SZ * Half[2])) + T, FVector(0, 0, 0));
		return;
	}

	// Sphere and capsule: the cylinder side (capsule only), then the caps, then the six extreme points.
	const double Radius = S.Radius;
	const double Length = S.Type == EHSHullType::Capsule ? S.Length : 0.0;
	int32 NumSide = 0;
	if (S.Type == EHSHullType::Capsule)
	{
		const double Side = 2.0 * UE_DOUBLE_PI * Radius * Length;
		// The side receives its share of the total area, which reduces to Length / (2 * Radius +
		// Length). Radius 10, length 60 and N = 90 give 67.5, cut to 67 side samples, which leaves
		// 23 for the caps.
		NumSide = FMath::TruncToInt(N * Side / (4.0 * UE_DOUBLE_PI * Radius * Radius + Side));
		NumSide = FMath::Clamp(NumSide, 0, N);
	}
	for (int32 J = 0; J < NumSide; ++J)
	{
		const double Theta = 2.0 * UE_DOUBLE_PI * Frac(0.6180339887498948 * J);
		const FVector Normal(std::cos(Theta), std::sin(Theta), 0.0);
		const FVector Local(Radius * Normal.X, Radius * Normal.Y, ((J + 0.5) / NumSide - 0.5) * Length);
		Emit(R.RotateVector(Local) + T, R.RotateVector(Normal));
	}
	const int32 NumCap = N - NumSide;
	for (int32 J = 0; J < NumCap; ++J)
	{
		// Equal steps in height cut a sphere into bands of equal area, so the samples are evenly
		// spread. Four samples sit at 0.75, 0.25, -0.25 and -0.75.
		const double Z = 1.0 - (2.0 * J + 1.0) / NumCap;
		const double Rho = std::sqrt(std::fmax(0.0, 1.0 - Z * Z));
		const double Theta = 2.0 * UE_DOUBLE_PI * Frac(0.6180339887498948 * J);
		const FVector U(Rho * std::cos(Theta), Rho * std::sin(Theta), Z);
		FVector Local = U * Radius;
		// Splits the sphere at its equator and moves each half to its end of the cylinder.
		if (S.Type == EHSHullType::Capsule)
			Local.Z += Z >= 0.0 ? Length * 0.5 : -Length * 0.5;
		Emit(R.RotateVector(Local) + T, R.RotateVector(U));
	}
	for (const FVector& D : AxisDirections)
		Emit(PreparedShapeSupport(Prepared, D), D);
}

void SampleShapeSurface(const FHSShape& Shape, int32 Count, TArray<FVector>& OutPoints, TArray<FVector>* OutNormals)
{
	FHSPreparedShape Prepared;
	FString Error;
	if (!PrepareShapeForQueries(Prepared, Shape, Error))
	{
		OutPoints.Reset();
		if (OutNormals)
			OutNormals->Reset();
		return;
	}
	SamplePreparedShapeSurface(Prepared, Count, OutPoints, OutNormals);
}

// Measures one way only, from samples on Sampled to the surface of Reference, so swapping the
// arguments can change the answer. A shape that cannot be prepared gives the largest distance and
// so never passes for a close match.
double MaxSurfaceDeviation(const FHSShape& Sampled, const FHSShape& Reference, int32 SampleCount)
{
	FHSPreparedShape A, B;
	FString Error;
	if (!PrepareShapeForQueries(A, Sampled, Error) || !PrepareShapeForQueries(B, Reference, Error))
		return LargestDistance;
	TArray<FVector> Points;
	SamplePreparedShapeSurface(A, SampleCount, Points);
	double Worst = 0.0;
	for (const FVector& P : Points)
		Worst = std::fmax(Worst, std::fabs(PreparedShapeSignedDistance(B, P)));
	return Worst;
}

namespace
{
// Compared with squared lengths, so it stands for a length of 1e-12.
constexpr double GjkZero = 1e-24;

// The simplex of the boolean GJK test, oldest point first.
struct FSimplex
{
	FVector Points[4];
	int32 Num = 0;
};

// Like the other simplex steps, it keeps the part nearest the origin, points Direction from there
// towards the origin, and returns true when that direction vanishes because the origin lies on the
// simplex. A is the newest point.
bool DoSegment(FSimplex& S, FVector& Direction)
{
	const FVector A = S.Points[1], B = S.Points[0];
	const FVector AB = B - A, AO = -A;
	if ((AB | AO) > 0.0)
		Direction = (AB ^ AO) ^ AB;
	else
	{
		S.Points[0] = A;
		S.Num = 1;
		Direction = AO;
	}
	return Direction.SizeSquared() < GjkZero;
}

bool DoTriangle(FSimplex& S, FVector& Direction)
{
	const FVector A = S.Points[2], B = S.Points[1], D = S.Points[0];
	const FVector AB = B - A, AD = D - A, AO = -A;
	const FVector N = AB ^ AD;
	auto AsSegmentBA = [&]()
	{
		S.Points[0] = B;
		S.Points[1] = A;
		S.Num = 2;
		return DoSegment(S, Direction);
	};
	// This cross product lies in the triangle's plane and points out of edge AD, away from B, so a
	// positive result puts the origin beyond that edge. The AB test below mirrors it.
	if (((N ^ AD) | AO) > 0.0)
	{
		if ((AD | AO) > 0.0)
		{
			S.Points[0] = D;
			S.Points[1] = A;
			S.Num = 2;
			Direction = (AD ^ AO) ^ AD;
			return Direction.SizeSquared() < GjkZero;
		}
		return AsSegmentBA();
	}
	if (((AB ^ N) | AO) > 0.0)
		return AsSegmentBA();
	if ((N | AO) > 0.0)
		Direction = N;
	else
	{
		// The origin is below the triangle, so B and D trade places to make the stored winding
		// face the new search direction.
		S.Points[0] = B;
		S.Points[1] = D;
		S.Points[2] = A;
		Direction = -N;
	}
	return Direction.SizeSquared() < GjkZero;
}

// Only the three faces through the newest point A are tested, since A was searched for on the
// origin's side of the remaining face. If the origin is behind all three, it is enclosed and the
// shapes overlap.
bool DoTetrahedron(FSimplex& S, FVector& Direction)
{
	const FVector A = S.Points[3], AO = -A;
	// Faces through A: (P0, P1), (P1, P2), (P2, P0), each with the remaining point opposite.
	static constexpr int32 Faces[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
	for (const auto& F : Faces)
	{
		const FVector P = S.Points[F[0]], Q = S.Points[F[1]], Opposite = S.Points[F[2]];
		FVector N = (P - A) ^ (Q - A);
		// Turning the normal away from the opposite point makes the test independent of the
		// winding.
		if ((N | (Opposite - A)) > 0.0)
			N = -N;
		if ((N | AO) > 0.0)
		{
			S.Points[0] = P;
			S.Points[1] = Q;
			S.Points[2] = A;
			S.Num = 3;
			return DoTriangle(S, Direction);
		}
	}
	return true;
}

bool UpdateSimplex(FSimplex& S, FVector& Direction)
{
	switch (S.Num)
	{
	case 1:
		Direction = -S.Points[0];
		return Direction.SizeSquared() < GjkZero;
	case 2:
		return DoSegment(S, Direction);
	case 3:
		return DoTriangle(S, Direction);
	default:
		return DoTetrahedron(S, Direction);
	}
}

// Both boxes grow, so with Grow 0.5 a gap must exceed 1 on some axis before the pair is dismissed.
bool BoxesApart(const FBox& A, const FBox& B, double Grow)
{
	for (int32 K = 0; K < 3; ++K)
		if (A.Min[K] - Grow > B.Max[K] + Grow || B.Min[K] - Grow > A.Max[K] + Grow)
			return true;
	return false;
}
}

// GJK test: the shapes overlap when their Minkowski difference, widened by Tolerance, contains the
// origin. With Tolerance 0.5, spheres 0.3 apart count as overlapping. A cheap bounds check goes
// first, and invalid input counts as no overlap.
bool PreparedShapesOverlap(const FHSPreparedShape& A, const FHSPreparedShape& B, double Tolerance)
{
	if (!A.bValid || !B.bValid || !std::isfinite(Tolerance))
		return false;
	const FBox BoundsA = PreparedShapeBounds(A), BoundsB = PreparedShapeBounds(B);
	if (BoxesApart(BoundsA, BoundsB, Tolerance))
		return false;
	auto Support = [&](const FVector& D)
	{ return PreparedShapeSupport(A, D) - PreparedShapeSupport(B, -D) + D.GetSafeNormal() * Tolerance; };

	FVector Direction = BoundsA.GetCenter() - BoundsB.GetCenter();
	// Shapes with a common centre give no starting direction, so any fixed axis will do.
	if (IsNearZero(Direction))
		Direction = FVector(1, 0, 0);
	FSimplex Simplex;
	Simplex.Points[0] = Support(Direction);
	Simplex.Num = 1;
	Direction = -Simplex.Points[0];
	for (int32 Appended = 0; Appended < 64; ++Appended)
	{
		if (Direction.SizeSquared() < GjkZero)
			return true;
		const FVector W = Support(Direction);
		// W is the farthest the difference reaches along Direction. If even that falls short of
		// the origin, a separating plane exists.
		if ((W | Direction) < 0.0)
			return false;
		// A repeated support point means the search can get no closer, and adding it would flatten
		// the simplex.
		for (int32 I = 0; I < Simplex.Num; ++I)
		{
			const FVector& P = Simplex.Points[I];
			if (std::fabs(P.X - W.X) <= 1e-12 && std::fabs(P.Y - W.Y) <= 1e-12 && std::fabs(P.Z - W.Z) <= 1e-12)
				return false;
		}
		// There is always room for this point: a full simplex of four either ends the search or is
		// cut back to at most three by UpdateSimplex.
		Simplex.Points[Simplex.Num++] = W;
		if (UpdateSimplex(Simplex, Direction))
			return true;
	}
	// Running out of iterations is reported as no overlap.
	return false;
}
