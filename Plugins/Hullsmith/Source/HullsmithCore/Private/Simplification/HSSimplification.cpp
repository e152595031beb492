/*
 * Reduces a collision result to the vertex and hull budgets while keeping refits out of sampled
 * walkable clearance where samples are given. SimplifyShapesToBudget first merges pairs until none
 * qualifies, then refits each remaining Convex or Cylinder and may swap it for a primitive, and
 * last checks the hull count and fills in missing ids and names. When a refit would intrude, the
 * original stays or a hull built from its own corners is tried. The passes edit Result.Shapes in
 * place; an error empties that array, and a cancellation found in the refit loop replaces the
 * whole result.
 */
#include "HSSimplification.h"

#include <cmath>

#include "CompGeom/ConvexHull3.h"
#include "HSPreparedShape.h"
#include "HSShapeFitting.h"

namespace
{
const TCHAR* const KeptOriginalWarning = TEXT("Kept an original convex because simplification would intrude into sampled walkable clearance.");
const TCHAR* const HullBudgetError = TEXT("Backend exceeded the requested hull budget; no collision was applied.");

// Every fit of this pass uses one tolerance and cylinder side count.
constexpr double FitTolerance = 0.01;
constexpr int32 FitCylinderSides = 16;
// Relative growth allowed for a primitive over the convex it replaces.
constexpr double PrimitiveVolumeGrowth = 1.02;
constexpr int32 PrimitiveDeviationSamples = 256;
// Floor for the divisor of the merge score, so two shapes without volume do not divide by zero.
constexpr double SmallestMergeVolume = 1e-12;
// Clearance-safe hull: the largest expansion and the halvings that search for the safe one.
constexpr double MaxHullExpansion = 4.0;
constexpr int32 ExpansionHalvings = 24;
// The expansion ratio divides by a face's distance from the centre, so a face nearer than this
// ends the attempt.
constexpr double MinFaceOffset = 1e-9;

FHSFitSettings MakeBudgetFitSettings(const FHSDecompositionSettings& Settings)
{
	FHSFitSettings Fit;
	Fit.MaxVertices = Settings.MaxVertices;
	Fit.Inflate = 0.0;
	Fit.Tolerance = FitTolerance;
	Fit.bUseAxisAlignedBox = false;
	Fit.CylinderSides = FitCylinderSides;
	return Fit;
}

// A shape takes a fit's geometry and keeps its own identity and flags.
void TakeGeometry(FHSShape& Shape, const FHSShape& Fitted)
{
	Shape.Type = Fitted.Type;
	Shape.Transform = Fitted.Transform;
	Shape.Dimensions = Fitted.Dimensions;
	Shape.Radius = Fitted.Radius;
	Shape.Length = Fitted.Length;
	Shape.Vertices = Fitted.Vertices;
}

// Compares the full text: the fixed warning appears once however many convexes raise it, while
// formatted ones collapse only when their numbers print alike.
void AddUniqueWarning(FHSCollisionResult& Result, const FString& Warning)
{
	for (const FString& Existing : Result.Warnings)
		if (Existing.Equals(Warning, ESearchCase::CaseSensitive))
			return;
	Result.Warnings.Add(Warning);
}

void FailWith(FHSCollisionResult& Result, const FString& Error)
{
	Result.Error = Error;
	Result.Shapes.Empty();
}

FBox VertexBounds(const TArray<FVector>& Vertices)
{
	return FBox(Vertices);
}

// Best partner so far for one shape. Other stays -1 until a candidate passes, and a lower Score
// wins. Score is a squared distance for small shapes and a volume ratio for larger ones, so it
// compares only among partners of the same shape.
struct FMergeCandidate
{
	int32 Other = -1;
	double Score = 0.0;
	FHSShape Merged;
};

// Merges one pair if any shape has a candidate; false when a whole pass found none.
bool MergeOnePair(FHSCollisionResult& Result, const FHSDecompositionSettings& Settings, const FHSFitSettings& Fit,
				  const FHSCancelCallback& Cancel, const FHSCancellationToken& Token, const FHSWalkableSamples* Samples)
{
	TArray<FHSShape>& Shapes = Result.Shapes;
	// The first shape with a partner is merged at once and the caller starts over from index 0,
	// since a merge changes volumes, bounds and indices.
	for (int32 First = 0; First < Shapes.Num(); ++First)
	{
		const FHSShape& Shape = Shapes[First];
		if (Shape.Vertices.Num() == 0)
			continue;
		const double FirstVolume = ComputeLocalShapeVolume(Shape);
		// A shape below MinVolume may merge at any distance and whatever volume it adds; a larger
		// one needs a positive MergeTolerance and a partner whose bounds meet its grown box.
		const bool bSmall = FirstVolume < Settings.MinVolume;
		if (!bSmall && Settings.MergeTolerance <= 0.0)
			continue;
		const FBox FirstBounds = VertexBounds(Shape.Vertices);
		const FBox GrownBounds = FirstBounds.ExpandBy(Settings.PrimitiveTolerance);
		FMergeCandidate Best;
		for (int32 Second = 0; Second < Shapes.Num(); ++Second)
		{
			const FHSShape& Other = Shapes[Second];
			// Shapes with different collision or mass flags stay apart, because the merged shape
			// keeps the flags of First.
			if (Second == First || Other.Vertices.Num() == 0 || Other.CollisionEnabled != Shape.CollisionEnabled ||
				Other.bContributeToMass != Shape.bContributeToMass)
				continue;
			const FBox SecondBounds = VertexBounds(Other.Vertices);
			if (!bSmall && !GrownBounds.Intersect(SecondBounds))
				continue;
			TArray<FVector> Points = Shape.Vertices;
			Points.Append(Other.Vertices);
			FHSShape Merged;
			FString FitError;
			if (!FitShape(Points, EHSHullType::Convex, Fit, Merged, FitError, Cancel))
				continue;
			FString Message;
			if (Samples && !Samples->CheckWalkableClearance(Merged, Token, Message))
				continue;
			double Score = 0.0;
			if (bSmall)
			{
				Score = (FirstBounds.GetCenter() - SecondBounds.GetCenter()).SizeSquared();
			}
			else
			{
				const double Summed = FirstVolume + ComputeLocalShapeVolume(Other);
				// Relative volume gained by one common hull. Volumes 40 and 60 with a merged hull
				// of 105 score (105 - 100) / 100 = 0.05. Overlapping shapes can give a negative
				// gain, which is clamped to 0.
				Score = FMath::Max(ComputeLocalShapeVolume(Merged) - Summed, 0.0) / FMath::Max(Summed, SmallestMergeVolume);
				if (Score > Settings.MergeTolerance)
					continue;
			}
			if (Best.Other < 0 || Score < Best.Score)
			{
				Best.Other = Second;
				Best.Score = Score;
				Best.Merged = MoveTemp(Merged);
			}
		}
		if (Best.Other >= 0)
		{
			// Geometry must go in before the removal: if Other lies before First, RemoveAt shifts
			// First down by one and Shapes[First] would be a different shape.
			TakeGeometry(Shapes[First], Best.Merged);
			Shapes.RemoveAt(Best.Other);
			return true;
		}
	}
	return false;
}

// The acceptable primitive of smallest volume in place of a convex, if any.
void PreferPrimitive(FHSShape& Shape, const FHSDecompositionSettings& Settings, const FHSFitSettings& Fit, const FHSCancelCallback& Cancel,
					 const FHSCancellationToken& Token, const FHSWalkableSamples* Samples)
{
	const double Volume = ComputeLocalShapeVolume(Shape);
	const double Tolerance = Settings.PrimitiveTolerance;
	// The cubed tolerance gives tiny convexes some absolute slack beside the relative growth.
	// Tolerance 2 and volume 1000 give 8 + 1020 = 1028.
	const double VolumeLimit = Tolerance * Tolerance * Tolerance + PrimitiveVolumeGrowth * Volume;
	bool bFound = false;
	double BestVolume = 0.0;
	FHSShape Best;
	for (const EHSHullType Kind : {EHSHullType::Box, EHSHullType::Sphere, EHSHullType::Capsule})
	{
		FHSShape Primitive;
		FString FitError;
		if (!FitShape(Shape.Vertices, Kind, Fit, Primitive, FitError, Cancel))
			continue;
		FString Message;
		if (Samples && !Samples->CheckWalkableClearance(Primitive, Token, Message))
			continue;
		const double PrimitiveVolume = ComputeLocalShapeVolume(Primitive);
		// The negated comparisons also reject NaN. Equal volumes keep the earlier kind in the
		// order box, sphere, capsule. Testing volume first limits the deviation sampling to
		// primitives that could still win.
		if (!(PrimitiveVolume <= VolumeLimit) || (bFound && !(PrimitiveVolume < BestVolume)))
			continue;
		if (!(MaxSurfaceDeviation(Primitive, Shape, PrimitiveDeviationSamples) <= Tolerance))
			continue;
		bFound = true;
		BestVolume = PrimitiveVolume;
		Best = MoveTemp(Primitive);
	}
	if (bFound)
		TakeGeometry(Shape, Best);
}

// Tells the caller what to do with Result: Failed keeps Result.Error and drops the shapes,
// Cancelled replaces the whole result.
enum class EShapeOutcome
{
	Done,
	Failed,
	Cancelled
};

// Refits one Convex or Cylinder within the vertex budget, keeping it out of the sampled clearance.
EShapeOutcome SimplifyConvex(FHSCollisionResult& Result, FHSShape& Shape, const FHSDecompositionSettings& Settings, const FHSFitSettings& Fit,
							 const FHSCancelCallback& Cancel, const FHSCancellationToken& Token, const FHSWalkableSamples* Samples)
{
	FHSShape Refit;
	// A fit can also fail because it was cancelled, so the token decides which outcome it was. Any
	// error text left in Result goes away when the caller replaces a cancelled result.
	if (!FitShape(Shape.Vertices, EHSHullType::Convex, Fit, Refit, Result.Error, Cancel))
		return Token.IsCancelledOrOverBudget() ? EShapeOutcome::Cancelled : EShapeOutcome::Failed;
	FString Message;
	if (!Samples || Samples->CheckWalkableClearance(Refit, Token, Message))
	{
		TakeGeometry(Shape, Refit);
		return EShapeOutcome::Done;
	}
	// A check cut short by the token says nothing about intrusion.
	if (Token.IsCancelledOrOverBudget())
		return EShapeOutcome::Cancelled;
	const int32 VertexCount = Shape.Vertices.Num();
	// An original within the vertex budget may stay as it is; one above it has to be replaced or
	// the pass fails.
	if (VertexCount <= Settings.MaxVertices)
	{
		AddUniqueWarning(Result, KeptOriginalWarning);
		return EShapeOutcome::Done;
	}
	const FVector Extent = VertexBounds(Shape.Vertices).GetSize();
	const double Largest = FMath::Max(Extent.X, FMath::Max(Extent.Y, Extent.Z));
	// The limit grows with the element and has PrimitiveTolerance as its floor. With Threshold
	// 0.01 and PrimitiveTolerance 1, a 200 cm element may leave 2 cm uncovered, and a 50 cm one 1
	// cm instead of 0.5.
	const double Allowed = FMath::Max(Largest * Settings.Threshold, Settings.PrimitiveTolerance);
	FHSShape Hull;
	double Uncovered = 0.0;
	// Samples cannot be null here, since without samples the first branch has already returned.
	if (!FitClearanceSafeHull(Shape.Vertices, Settings.MaxVertices, *Samples, Token, Hull, Uncovered))
	{
		if (Token.IsCancelledOrOverBudget())
			return EShapeOutcome::Cancelled;
		Result.Error = FString::Printf(TEXT("The vertex budget cannot preserve sampled walkable clearance: no %d-vertex hull inside a %d-vertex "
											"convex element keeps the sampled clearance free. Raise the vertex budget. "),
									   Settings.MaxVertices, VertexCount) +
					   Message;
		return EShapeOutcome::Failed;
	}
	if (Uncovered > Allowed)
	{
		Result.Error = FString::Printf(TEXT("The vertex budget cannot preserve sampled walkable clearance: a clearance-safe %d-vertex hull would "
											"leave %.3f cm of source uncovered, above the %.3f cm tolerance for this %.1f cm element. Raise the "
											"vertex budget. "),
									   Settings.MaxVertices, Uncovered, Allowed, Largest) +
					   Message;
		return EShapeOutcome::Failed;
	}
	TakeGeometry(Shape, Hull);
	AddUniqueWarning(Result, FString::Printf(TEXT("Simplified a convex within its source hull (up to %.3f cm uncovered, limit %.3f cm) because a "
												  "containing %d-vertex hull would intrude into sampled walkable clearance."),
											 Uncovered, Allowed, Settings.MaxVertices));
	return EShapeOutcome::Done;
}

}

void AssignDefaultShapeNames(TArray<FHSShape>& Shapes)
{
	for (int32 Index = 0; Index < Shapes.Num(); ++Index)
	{
		FHSShape& Shape = Shapes[Index];
		// One-based because an all-zero FGuid is invalid. Numbers follow the position, so an
		// unnamed third shape becomes Hull_003 even if the first two have names of their own.
		const uint32 Number = uint32(Index + 1);
		if (!Shape.HullId.IsValid())
			Shape.HullId = FGuid(0, 0, 0, Number);
		if (Shape.Name.IsNone())
			Shape.Name = FName(FString::Printf(TEXT("Hull_%03d"), int32(Number)));
	}
}

FHSShape MakeScaledHullShape(const TArray<int32>& HullIndices, const FVector& Centre, const TArray<FVector>& Points, double Scale)
{
	FHSShape Shape;
	Shape.Type = EHSHullType::Convex;
	Shape.Vertices.Reserve(HullIndices.Num());
	for (const int32 Index : HullIndices)
		Shape.Vertices.Add(Centre + (Points[Index] - Centre) * Scale);
	return Shape;
}

// Scales the corners of the points' convex hull about their mean, as far as needed to cover the
// points and as the samples allow. Corners are not thinned out: more than MaxVertices of them
// returns false, so this helps when the surplus points are not hull corners. Out and Uncovered are
// written on success only.
bool FitClearanceSafeHull(const TArray<FVector>& Points, int32 MaxVertices, const FHSWalkableSamples& Samples, const FHSCancellationToken& Token,
						  FHSShape& Out, double& Uncovered)
{
	UE::Geometry::FConvexHull3d Hull;
	if (!Hull.Solve(Points) || Hull.GetDimension() != 3)
		return false;
	TArray<bool> Used;
	Used.Init(false, Points.Num());
	for (const UE::Geometry::FIndex3i& Triangle : Hull.GetTriangles())
		Used[Triangle.A] = Used[Triangle.B] = Used[Triangle.C] = true;
	TArray<int32> Corners;
	for (int32 Index = 0; Index < Points.Num(); ++Index)
		if (Used[Index])
			Corners.Add(Index);
	if (Corners.Num() <= 3 || Corners.Num() > MaxVertices)
		return false;
	FVector Centre(0, 0, 0);
	for (const int32 Index : Corners)
		Centre += Points[Index];
	Centre = Centre / double(Corners.Num());

	// The scale about the centre at which every face plane passes every point.
	double Expansion = 1.0;
	for (const UE::Geometry::FIndex3i& Triangle : Hull.GetTriangles())
	{
		const FVector& A = Points[Triangle.A];
		FVector Normal = (Points[Triangle.B] - A).Cross(Points[Triangle.C] - A).GetSafeNormal(double(UE_SMALL_NUMBER));
		if (Normal.IsZero())
			continue;
		// Turning normals away from the centre makes the result independent of triangle winding.
		if ((A - Centre).Dot(Normal) < 0.0)
			Normal = -Normal;
		const double Offset = (A - Centre).Dot(Normal);
		if (!(Offset > MinFaceOffset))
			return false;
		// Scaling moves a face plane from Offset to Scale * Offset, so a point at 10.5 along the
		// normal of a face at 10 asks for 1.05. Starting from 1 means the hull is not shrunk.
		for (const FVector& Point : Points)
			Expansion = FMath::Max(Expansion, (Point - Centre).Dot(Normal) / Offset);
	}
	Expansion = FMath::Min(Expansion, MaxHullExpansion);

	double Scale = Expansion;
	// The full expansion is tried first. If it intrudes, the unscaled hull has to be clear, or the
	// search has no clear end to start from.
	if (Samples.MeasureWalkableIntrusion(MakeScaledHullShape(Corners, Centre, Points, Expansion)) != 0)
	{
		if (Samples.MeasureWalkableIntrusion(MakeScaledHullShape(Corners, Centre, Points, 1.0)) != 0)
			return false;
		double Clear = 1.0;
		double Intruding = Expansion;
		// Bisection in which Clear has been measured free and Intruding has not. Even the widest
		// range, 1 to 4, shrinks to about 2e-7 after all halvings. A stop by the token still
		// leaves a usable Clear.
		for (int32 Step = 0; Step < ExpansionHalvings && !Token.IsCancelledOrOverBudget(); ++Step)
		{
			const double Middle = 0.5 * (Clear + Intruding);
			if (Samples.MeasureWalkableIntrusion(MakeScaledHullShape(Corners, Centre, Points, Middle)) != 0)
				Intruding = Middle;
			else
				Clear = Middle;
		}
		Scale = Clear;
	}

	FHSShape Safe = MakeScaledHullShape(Corners, Centre, Points, Scale);
	FHSPreparedShape Prepared;
	FString Error;
	if (!PrepareShapeForQueries(Prepared, Safe, Error))
		return false;
	double Farthest = 0.0;
	for (const FVector& Point : Points)
		Farthest = FMath::Max(Farthest, PreparedShapeSignedDistance(Prepared, Point));
	Out = MoveTemp(Safe);
	Uncovered = Farthest;
	return true;
}

void SimplifyShapesToBudget(FHSCollisionResult& Result, const FHSDecompositionSettings& Settings, const FHSCancellationToken& Token,
							const FHSWalkableSamples* Samples)
{
	if (!Result.Error.IsEmpty() || Result.bCancelled || Result.Shapes.Num() == 0)
		return;
	const FHSFitSettings Fit = MakeBudgetFitSettings(Settings);
	const FHSCancelCallback Cancel = MakeCancelCallback(Token);

	// Each merge removes a shape, so the loop ends. A cancellation here is caught by the first
	// check of the next loop, because at least one shape remains.
	while (Result.Shapes.Num() >= 2 && !Token.IsCancelledOrOverBudget())
		if (!MergeOnePair(Result, Settings, Fit, Cancel, Token, Samples))
			break;

	for (FHSShape& Shape : Result.Shapes)
	{
		if (Token.IsCancelledOrOverBudget())
		{
			Result = MakeCancelledResult();
			return;
		}
		if (Shape.Type != EHSHullType::Convex && Shape.Type != EHSHullType::Cylinder)
			continue;
		const EShapeOutcome Outcome = SimplifyConvex(Result, Shape, Settings, Fit, Cancel, Token, Samples);
		if (Outcome == EShapeOutcome::Cancelled)
		{
			Result = MakeCancelledResult();
			return;
		}
		if (Outcome == EShapeOutcome::Failed)
		{
			Result.Shapes.Empty();
			return;
		}
		// The primitive is measured against the geometry SimplifyConvex left in the shape, which
		// may be a simplified hull rather than the source convex.
		if (Settings.bPreferPrimitives)
			PreferPrimitive(Shape, Settings, Fit, Cancel, Token, Samples);
	}

	// Checked after merging, which may have brought the count down. Nothing reduces it further, so
	// one hull too many fails the whole result.
	if (Result.Shapes.Num() > Settings.MaxHulls)
	{
		FailWith(Result, HullBudgetError);
		return;
	}
	if (Result.Shapes.Num() > HSElementWarningThreshold)
		AddUniqueWarning(Result, FString::Printf(TEXT("%d collision elements exceed the warning threshold of %d. Consider a lower hull budget or merging."),
												 Result.Shapes.Num(), HSElementWarningThreshold));
	AssignDefaultShapeNames(Result.Shapes);
}
