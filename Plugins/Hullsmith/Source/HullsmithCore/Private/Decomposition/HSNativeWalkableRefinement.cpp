/*
 * Builds convex elements that stay clear of walkable samples while honouring a hull budget. The
 * source is cut into one part per owning solid, and each part that is not flat gets its own
 * decomposition, seeded with the samples near it. Splits go first to the parts with the largest
 * error until the budget is reached, then to parts whose pieces still intrude. The pieces are then
 * passed on as plain point lists, merged, and prepared as shapes; those that cannot be prepared
 * are dropped or thickened. ElementCount and Intrusions are running totals over all parts, so each
 * must change together with the part it describes.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "Decomposition/HSNativeRefinement.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "HSPreparedShape.h"
#include "HSSourceSolids.h"

using UE::Geometry::FConvexDecomposition3;
using UE::Geometry::FConvexPart;
using UE::Geometry::FDynamicMesh3;

namespace
{
constexpr int32 MaxSourceParts = 1024;
constexpr int32 ExtraPartsOverBudget = 64;
constexpr int32 PartsPerBudgetElement = 8;
// A part this flat relative to its diagonal gets no decomposition.
constexpr double FlatPartScale = 1e-6;
// Signed-volume tolerance of a part's conversion, relative to its diagonal cubed.
constexpr double PartVolumeToleranceScale = 6e-6;
// Walkable samples within a part's box widened by their clearance and this much seed its decomposition.
constexpr double NearSampleMargin = 0.001;
// Prepared element bounds are widened this much, and a covered sliver may lie this far outside its cover.
constexpr double SliverTolerance = 0.001;
// The budget split reports progress from 0 up to this share. The refinement after it stays at this
// value, because the number of rounds it will take is not known beforehand.
constexpr double SplitProgressScale = 0.8;
constexpr int32 RefineSplitsDivisor = 8;
constexpr int32 MinRefineSplits = 8;
constexpr int32 PreparePollInterval = 16;

// A request may come without a token, and then it cannot be stopped.
bool IsStopped(const FHSBackendRequest& Request)
{
	return Request.Token != nullptr && Request.Token->IsCancelledOrOverBudget();
}

FHSCollisionResult ErrorOnly(const FString& Error)
{
	FHSCollisionResult Result;
	Result.Error = Error;
	return Result;
}

// A part without a decomposition counts as one piece because its raw vertices later become exactly
// one element. This keeps ElementCount in step with the list built at the end.
int32 PieceCount(const FHSNativeSourcePart& Part)
{
	return Part.Decomposition.IsValid() ? Part.Decomposition->NumHulls() : 1;
}

// One source part per owning solid, in order of first appearance; vertices in order of first use.
TArray<FHSNativeSourcePart> GatherSourceParts(const FHSTriangleMesh& Mesh, const FHSSourceSolids& Solids)
{
	TArray<FHSNativeSourcePart> Parts;
	TMap<int32, int32> PartByOwner;
	TArray<int32> LocalIndex;
	TArray<int32> LocalPart;
	LocalIndex.Init(-1, Mesh.Vertices.Num());
	LocalPart.Init(-1, Mesh.Vertices.Num());
	for (int32 Triangle = 0; Triangle < Mesh.Triangles.Num(); ++Triangle)
	{
		// A triangle with no entry, or a negative one, belongs to no solid and is left out of
		// every part.
		const int32 Solid = Triangle < Solids.TriangleSolid.Num() ? Solids.TriangleSolid[Triangle] : -1;
		if (Solid < 0)
			continue;
		const int32 Owner = Solids.Owner[Solid];
		int32* Found = PartByOwner.Find(Owner);
		// The index is copied out before Add, which may move the map's storage.
		const int32 PartIndex = Found ? *Found : Parts.Num();
		if (!Found)
		{
			PartByOwner.Add(Owner, PartIndex);
			Parts.Emplace();
		}
		// Taken only after Emplace, since growing Parts can move its elements and would leave an
		// earlier reference dangling.
		FHSTriangleMesh& PartMesh = Parts[PartIndex].Mesh;
		int32 Corners[3];
		const FIntVector& Source = Mesh.Triangles[Triangle];
		const int32 SourceCorners[3] = {Source.X, Source.Y, Source.Z};
		for (int32 Corner = 0; Corner < 3; ++Corner)
		{
			const int32 Vertex = SourceCorners[Corner];
			// A vertex belongs to one solid, and so to one part; the part check keeps that an assumption no more.
			if (LocalPart[Vertex] != PartIndex)
			{
				// LocalIndex holds only for the part named in LocalPart, so both are written
				// together. A vertex alternating between two parts would be copied again at each
				// change, which costs duplicates but still gives a valid index.
				LocalPart[Vertex] = PartIndex;
				LocalIndex[Vertex] = PartMesh.Vertices.Num();
				PartMesh.Vertices.Add(Mesh.Vertices[Vertex]);
			}
			Corners[Corner] = LocalIndex[Vertex];
		}
		PartMesh.Triangles.Add(FIntVector(Corners[0], Corners[1], Corners[2]));
	}
	return Parts;
}

// Points that span no plane count as flat too, so a line or a single point gets no decomposition.
// Otherwise every point must lie within the limit of the fitted plane: a diagonal of 200 allows
// 0.0002.
bool IsFlat(const TArray<FVector>& Points, double Diagonal)
{
	FVector Origin, Normal;
	if (!FitPlaneToPoints(Points, Origin, Normal))
		return true;
	const double Limit = FlatPartScale * Diagonal;
	for (const FVector& Point : Points)
		if (std::abs((Point - Origin) | Normal) > Limit)
			return false;
	return true;
}

// Entries share their index with the element list, which is how IsCoveredSliver skips the element
// it is asked about. Bounds mean something only when bPrepared is set.
struct FPreparedElement
{
	FHSPreparedShape Prepared;
	FBox Bounds;
	bool bPrepared = false;
};

// Some other prepared element holds every point within its widened bounds and on or inside its surface.
bool IsCoveredSliver(const TArray<FVector>& Points, int32 Self, const TArray<FPreparedElement>& Prepared)
{
	for (int32 Other = 0; Other < Prepared.Num(); ++Other)
	{
		if (Other == Self || !Prepared[Other].bPrepared)
			continue;
		// Starts false for an empty point list, so an element without points is not reported as
		// covered.
		bool bAll = Points.Num() > 0;
		for (const FVector& Point : Points)
		{
			// The box test comes first because it is cheap and spares the distance query for
			// points that are clearly outside.
			if (!Prepared[Other].Bounds.IsInsideOrOn(Point) || PreparedShapeSignedDistance(Prepared[Other].Prepared, Point) > SliverTolerance)
			{
				bAll = false;
				break;
			}
		}
		if (bAll)
			return true;
	}
	return false;
}
}

// For (0,0,0), (10,0,0) and (0,4,0) the farthest point gives the axis (10,0,0), the third lies 4
// from that line, and their cross product (0,0,40) becomes the normal (0,0,1). The outputs are
// written only on success.
bool FitPlaneToPoints(const TArray<FVector>& Points, FVector& OutOrigin, FVector& OutNormal)
{
	if (Points.Num() < 3)
		return false;
	const FVector Origin = Points[0];
	int32 Far = 0;
	double FarSquared = -1.0;
	for (int32 Index = 0; Index < Points.Num(); ++Index)
	{
		const double DistanceSquared = (Points[Index] - Origin).SizeSquared();
		if (DistanceSquared > FarSquared)
		{
			FarSquared = DistanceSquared;
			Far = Index;
		}
	}
	const FVector Axis = Points[Far] - Origin;
	const double Length = Axis.Size();
	// Phrased as "not greater" so that a NaN length fails as well as a zero one.
	if (!(Length > 0.0) || !std::isfinite(Length))
		return false;
	int32 Off = 0;
	double OffDistance = -1.0;
	for (int32 Index = 0; Index < Points.Num(); ++Index)
	{
		// The cross product's length is the distance from the line times the axis length, so
		// dividing by Length leaves the distance itself.
		const double Distance = ((Points[Index] - Origin) ^ Axis).Size() / Length;
		if (Distance > OffDistance)
		{
			OffDistance = Distance;
			Off = Index;
		}
	}
	// The limit grows with the point set: with a farthest point 100 away, points within 1e-7 of
	// the line count as collinear.
	if (!(OffDistance > Length * 1e-9))
		return false;
	const FVector Normal = (Axis ^ (Points[Off] - Origin)).GetSafeNormal();
	if (Normal.IsZero())
		return false;
	OutOrigin = Origin;
	OutNormal = Normal;
	return true;
}

bool ThickenFlatPoints(const TArray<FVector>& Points, double HalfThickness, TArray<FVector>& OutPoints)
{
	FVector Origin, Normal;
	if (!FitPlaneToPoints(Points, Origin, Normal))
		return false;
	// Cleared only once a plane is found, so a failed call leaves OutPoints as it was. Points and
	// OutPoints must be different arrays, or this would empty the input before it is read.
	OutPoints.Reset();
	OutPoints.Reserve(2 * Points.Num());
	for (const FVector& Point : Points)
	{
		OutPoints.Add(Point + Normal * HalfThickness);
		OutPoints.Add(Point - Normal * HalfThickness);
	}
	return true;
}

// The first overlapping piece throws away the priority gathered so far, and from then on only
// overlapping pieces count. Errors of 5 (clear), 2 (overlapping) and 9 (clear) therefore give a
// priority of 2, not 9. A part whose pieces have all failed to split keeps the lowest priority but
// can still be chosen.
void UpdateSourcePartPriority(FHSNativeSourcePart& Part)
{
	Part.bCoversProtectedSpace = false;
	Part.SplitPriority = std::numeric_limits<double>::lowest();
	if (!Part.Decomposition.IsValid())
		return;
	const double Scale = Part.Decomposition->ResultTransform.GetScale3D().GetAbsMax();
	// SplitError is multiplied by the cube of the result transform's largest scale, so that errors
	// from parts with different transforms can be compared with each other.
	const double ScaleCubed = Scale * Scale * Scale;
	for (const FConvexPart& Piece : Part.Decomposition->Decomposition)
	{
		if (Piece.bFailedToSplit)
			continue;
		if (Piece.bOverlapsNegativeSpace && !Part.bCoversProtectedSpace)
		{
			Part.bCoversProtectedSpace = true;
			Part.SplitPriority = std::numeric_limits<double>::lowest();
		}
		if (Piece.bOverlapsNegativeSpace == Part.bCoversProtectedSpace)
			Part.SplitPriority = FMath::Max(Part.SplitPriority, Piece.SplitError * ScaleCubed);
	}
}

int32 CountSourcePartIntrusions(const FHSWalkableSamples& Samples, const FHSNativeSourcePart& Part)
{
	if (!Part.Decomposition.IsValid())
		return 0;
	int32 Total = 0;
	for (int32 Piece = 0; Piece < Part.Decomposition->NumHulls(); ++Piece)
	{
		FHSShape Shape;
		if (!GetNativePartPoints(*Part.Decomposition, Piece, Shape.Vertices))
			continue;
		// Only positive counts are added, so a negative return cannot lower the total.
		const int32 Intrusions = Samples.MeasureWalkableIntrusion(Shape);
		if (Intrusions > 0)
			Total += Intrusions;
	}
	return Total;
}

// Settings and Mesh must be set, while Token may be null. Stopping at any stage returns a
// cancelled result and discards the work done so far.
FHSCollisionResult GenerateNativeWalkableRefinement(const FHSBackendRequest& Request, const FHSWalkableSamples& Samples)
{
	const FHSDecompositionSettings& Settings = *Request.Settings;
	const int32 MaxHulls = Settings.MaxHulls;

	// 1. The solids of a copy (inside-out ones turned outward).
	FHSTriangleMesh Mesh = *Request.Mesh;
	FHSSourceSolids Solids;
	if (!AnalyzeSourceSolids(Mesh, &Solids, Request.Token))
		return MakeCancelledResult();

	// 2, 3. The separate parts, within the part limit.
	TArray<FHSNativeSourcePart> Parts = GatherSourceParts(Mesh, Solids);
	// Limits both the number of parts and, later, how many elements the refinement may reach. A
	// budget of 4 gives max(68, 32) = 68, a budget of 16 gives max(80, 128) = 128, and a budget of
	// 200 gives 1600, cut to 1024.
	const int32 MaxParts = FMath::Min(FMath::Max(MaxHulls + ExtraPartsOverBudget, PartsPerBudgetElement * MaxHulls), MaxSourceParts);
	if (Parts.Num() > MaxParts)
	{
		return ErrorOnly(FString::Printf(TEXT("The source has %d separate parts. Protecting walkable clearance decomposes each part on its own "
											  "and supports at most %d parts at a %d-element budget. Merge parts in the source or raise the hull budget."),
			Parts.Num(), MaxParts, MaxHulls));
	}

	// 4, 5. Each part's decomposition, seeded with the walkable samples near it.
	const UE::Geometry::FNegativeSpaceSampleSettings NegativeSpace = MakeNegativeSpaceSettings(Settings);
	for (FHSNativeSourcePart& Part : Parts)
	{
		if (IsStopped(Request))
			return MakeCancelledResult();
		Part.Bounds = FBox(Part.Mesh.Vertices);
		// Settings.Threshold is taken as a share of the part's longest side: 0.05 on a part 200
		// long gives a tolerance of 10.
		Part.SplitTolerance = Part.Bounds.GetSize().GetMax() * Settings.Threshold;
		const double Diagonal = Part.Bounds.GetSize().Size();
		if (IsFlat(Part.Mesh.Vertices, Diagonal))
			continue;
		FDynamicMesh3 DynamicMesh;
		FString Error;
		// The tolerance is a volume, hence the cubed diagonal: a diagonal of 100 allows 6. One
		// part that cannot be converted fails the whole request.
		if (!ConvertToDynamicMesh(Part.Mesh, PartVolumeToleranceScale * Diagonal * Diagonal * Diagonal, DynamicMesh, Error))
			return ErrorOnly(Error);
		Part.Decomposition = MakeUnique<FConvexDecomposition3>();
		Part.Decomposition->InitializeFromMesh(DynamicMesh, true);
		if (IsStopped(Request))
			return MakeCancelledResult();
		TArray<FVector> Required;
		for (int32 Sample = 0; Sample < Samples.Num(); ++Sample)
		{
			const double Reach = Samples.Clearances[Sample] + NearSampleMargin;
			// A single part takes every sample without a distance test. With several parts, a
			// sample with clearance 30 seeds only those whose box is closer than 30.001.
			if (Parts.Num() == 1 || Part.Bounds.ComputeSquaredDistanceToPoint(Samples.Points[Sample]) < Reach * Reach)
				Required.Add(Samples.Points[Sample]);
		}
		Part.Decomposition->InitializeNegativeSpace(NegativeSpace, Required);
		if (IsStopped(Request))
			return MakeCancelledResult();
		// The priority reads each piece's overlap with negative space, so it is computed after the
		// negative space has been set up.
		UpdateSourcePartPriority(Part);
	}

	// 6, 7. Spend the budget where the error is largest, protected-space overlaps first.
	int32 ElementCount = 0;
	// The parts alone may already fill the budget, in which case the split loop below does not run
	// at all.
	for (const FHSNativeSourcePart& Part : Parts)
		ElementCount += PieceCount(Part);
	while (ElementCount < MaxHulls)
	{
		if (IsStopped(Request))
			return MakeCancelledResult();
		int32 Chosen = -1;
		for (int32 Index = 0; Index < Parts.Num(); ++Index)
		{
			const FHSNativeSourcePart& Part = Parts[Index];
			if (!Part.Decomposition.IsValid() || Part.bSplitExhausted)
				continue;
			if (Chosen < 0)
			{
				Chosen = Index;
				continue;
			}
			const FHSNativeSourcePart& Best = Parts[Chosen];
			// Covering protected space outranks any error: a covering part with priority 1 beats a
			// clear one with priority 50. Between equals the larger priority wins, and a tie keeps
			// the earlier part.
			if (Part.bCoversProtectedSpace != Best.bCoversProtectedSpace ? Part.bCoversProtectedSpace : Part.SplitPriority > Best.SplitPriority)
				Chosen = Index;
		}
		if (Chosen < 0)
			break;
		ReportRequestProgress(Request, ElementCount * SplitProgressScale / MaxHulls, TEXT("Splitting convex elements"));
		FHSNativeSourcePart& Part = Parts[Chosen];
		const int32 Added = Part.Decomposition->SplitWorst(false, Part.SplitTolerance, true, -1.0);
		// Without this mark the same part would be chosen again on every pass and the loop would
		// not end.
		if (Added == 0)
			Part.bSplitExhausted = true;
		else
		{
			ElementCount += Added;
			// The split changed the part's pieces, so its old priority no longer describes them
			// and would mislead the next choice.
			UpdateSourcePartPriority(Part);
		}
	}
	const int32 SplitCount = ElementCount;

	// 8. Intrusions after the budget split.
	int32 Intrusions = 0;
	for (FHSNativeSourcePart& Part : Parts)
	{
		if (IsStopped(Request))
			return MakeCancelledResult();
		Part.Intrusions = CountSourcePartIntrusions(Samples, Part);
		Intrusions += Part.Intrusions;
	}
	const int32 FirstIntrusions = Intrusions;

	// 9. Keep splitting intruding parts, over the budget up to the part limit.
	while (Intrusions > 0 && ElementCount < MaxParts)
	{
		// Each round visits the intruding parts in turn, so one part cannot use up all the
		// remaining room by itself. The loop ends when no intrusion is left, when MaxParts is
		// reached, or when a whole round adds nothing.
		bool bProgress = false;
		for (FHSNativeSourcePart& Part : Parts)
		{
			if (Part.Intrusions <= 0 || !Part.Decomposition.IsValid() || Part.bRefineExhausted)
				continue;
			if (ElementCount >= MaxParts)
				break;
			if (IsStopped(Request))
				return MakeCancelledResult();
			ReportRequestProgress(Request, SplitProgressScale, TEXT("Refining convex elements around walkable clearance"));
			// A part of 100 hulls gets 12 split attempts a round and one of 40 gets 8, the
			// minimum. Intrusions are counted again only after such a batch, because counting goes
			// through every piece of the part.
			const int32 Splits = FMath::Max(Part.Decomposition->NumHulls() / RefineSplitsDivisor, MinRefineSplits);
			int32 AddedHere = 0;
			for (int32 Split = 0; Split < Splits && ElementCount < MaxParts; ++Split)
			{
				if (IsStopped(Request))
					return MakeCancelledResult();
				const int32 Added = Part.Decomposition->SplitWorst(false, Part.SplitTolerance, true, -1.0);
				if (Added == 0)
					break;
				AddedHere += Added;
				ElementCount += Added;
			}
			if (AddedHere > 0)
			{
				// The part's old count is taken out before the new one goes in, so the total stays
				// the sum over parts: a total of 12 with a part falling from 5 to 2 becomes 7,
				// then 9.
				Intrusions -= Part.Intrusions;
				Part.Intrusions = CountSourcePartIntrusions(Samples, Part);
				Intrusions += Part.Intrusions;
				bProgress = true;
			}
			else
			{
				// Kept apart from bSplitExhausted, so a part that ran dry in the budget split is
				// still tried once here.
				Part.bRefineExhausted = true;
			}
		}
		if (!bProgress)
			break;
	}
	const int32 RefinedCount = ElementCount;
	const int32 IntrusionsLeft = Intrusions;

	// 10. The elements.
	TArray<TArray<FVector>> Elements;
	int32 EmptyPieces = 0;
	for (const FHSNativeSourcePart& Part : Parts)
	{
		if (!Part.Decomposition.IsValid())
		{
			// A flat part hands over its raw vertices; whether they are dropped or thickened is
			// decided after merging.
			Elements.Add(Part.Mesh.Vertices);
			continue;
		}
		for (int32 Piece = 0; Piece < Part.Decomposition->NumHulls(); ++Piece)
		{
			TArray<FVector> Points;
			if (GetNativePartPoints(*Part.Decomposition, Piece, Points))
				Elements.Add(MoveTemp(Points));
			else
				++EmptyPieces;
		}
	}

	// 11. Protected space and merging.
	FHSProtectedMergeInput MergeInput;
	MergeInput.Parts = &Parts;
	MergeInput.Samples = &Samples;
	MergeInput.Mesh = &Mesh;
	MergeInput.NegativeSpace = NegativeSpace;
	MergeInput.MaxHulls = MaxHulls;
	MergeInput.Token = Request.Token;
	if (!MergeElementsOutsideProtectedSpace(MergeInput, Elements))
		return MakeCancelledResult();
	const int32 MergedCount = Elements.Num();

	// 12. Final shapes: flat elements are dropped when another element covers them, else thickened.
	FHSCollisionResult Result;
	// All elements are prepared before any is judged, because a flat element may be covered by one
	// that comes later in the list.
	TArray<FPreparedElement> Prepared;
	Prepared.SetNum(Elements.Num());
	for (int32 Element = 0; Element < Elements.Num(); ++Element)
	{
		if (Element % PreparePollInterval == 0 && IsStopped(Request))
			return MakeCancelledResult();
		FHSShape Shape;
		Shape.Vertices = Elements[Element];
		FString Ignored;
		FPreparedElement& Entry = Prepared[Element];
		Entry.bPrepared = PrepareShapeForQueries(Entry.Prepared, Shape, Ignored);
		Entry.Bounds = Entry.bPrepared ? PreparedShapeBounds(Entry.Prepared).ExpandBy(SliverTolerance) : FBox(ForceInit);
	}
	// A clearance tolerance of 1.0 gives 0.5 to each side. A primitive tolerance of 0.2 lowers
	// that to 0.2, so the slab is 0.4 thick; a primitive tolerance of zero or less sets no limit.
	double HalfThickness = 0.5 * Settings.WalkableClearanceTolerance;
	if (Settings.PrimitiveTolerance > 0.0)
		HalfThickness = FMath::Min(HalfThickness, Settings.PrimitiveTolerance);
	int32 Slivers = 0, Thickened = 0, Degenerate = 0;
	for (int32 Element = 0; Element < Elements.Num(); ++Element)
	{
		if (Prepared[Element].bPrepared)
		{
			FHSShape Shape;
			Shape.Vertices = Elements[Element];
			Result.Shapes.Add(MoveTemp(Shape));
			continue;
		}
		if (IsStopped(Request))
			return MakeCancelledResult();
		// Checked before thickening, since a flat element inside another adds no collision but
		// would still use up a hull of the budget.
		if (IsCoveredSliver(Elements[Element], Element, Prepared))
		{
			++Slivers;
			continue;
		}
		FHSShape Shape;
		FHSPreparedShape Check;
		FString Ignored;
		// The thickened points are prepared again, and an element that still fails is counted as
		// degenerate instead of being returned.
		if (ThickenFlatPoints(Elements[Element], HalfThickness, Shape.Vertices) && PrepareShapeForQueries(Check, Shape, Ignored))
		{
			Result.Shapes.Add(MoveTemp(Shape));
			++Thickened;
		}
		else
		{
			++Degenerate;
		}
	}

	// 13. Reports.
	if (FirstIntrusions > 0 || Slivers > 0 || MergedCount < RefinedCount - EmptyPieces)
	{
		// Written only when something happened: samples intruded at first, a sliver was dropped,
		// or merging lowered the count. It is a warning when intrusions remained after the last
		// split, otherwise a note. That remaining count was taken before merging.
		const FString Summary = FString::Printf(TEXT("Walkable refinement over %d part(s): %d sampled intrusions at %d convex elements; split to %d "
													 "(%d intrusions left), merged to %d, %d zero-volume slivers dropped."),
			Parts.Num(), FirstIntrusions, SplitCount, RefinedCount - EmptyPieces, IntrusionsLeft, MergedCount, Slivers);
		(IntrusionsLeft > 0 ? Result.Warnings : Result.Notes).Add(Summary);
	}
	if (Thickened > 0)
	{
		Result.Warnings.Add(FString::Printf(
			TEXT("Gave %d flat convex element(s) a %.3f cm thickness so thin source geometry (cards, signs, plates) keeps its collision."), Thickened,
			2.0 * HalfThickness));
	}
	if (Degenerate > 0)
		Result.Warnings.Add(FString::Printf(TEXT("Dropped %d degenerate element(s) that span no area (a line or a point) and cannot carry collision."), Degenerate));

	// 14. The budget.
	if (Result.Shapes.Num() > MaxHulls)
	{
		// Thickened elements count towards the budget, dropped ones do not. The shapes are cleared
		// with the error, so the caller gets no partial collision, but the notes and warnings
		// stay.
		Result.Error = FString::Printf(TEXT("Protecting sampled walkable clearance needs more than %d convex elements: %d remain after every merge "
											"that keeps the protected space free. Raise the hull budget."),
			MaxHulls, Result.Shapes.Num());
		Result.Shapes.Reset();
	}
	else if (Result.Shapes.Num() == 0)
	{
		Result.Error = TEXT("Native decomposition did not produce any convex elements.");
	}
	return Result;
}
