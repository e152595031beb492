/*
 * Gives collision to painted triangles that the existing shapes leave uncovered. CoverThinPaint
 * cleans the painted selection, derives its distances from the painted area and tests coverage; it
 * then grows nearby convexes over the gaps and wraps what is left in thin patches, which are
 * merged and added within the hull budget. Fits must pass the walkable samples, if given, before
 * they enter Shapes, and grown or merged ones must also stay near or inside the source mesh.
 * Shapes is edited in place, so a cancelled run keeps the growth already done. The last two
 * functions turn the returned counts into a rerun budget and user messages.
 */
#include "HSThinPaint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "HSMeshCleanup.h"
#include "HSShapeFitting.h"

const TCHAR* const HSThinPaintStage = TEXT("Covering thin paint");

namespace
{
// Merging compares pairs, so its cost rises with the square: 256 candidates already make 32640
// pairs in a pass.
constexpr int32 MaxMergedCandidates = 256;

FVector CentroidOf(const TArray<FVector>& Vertices, const FIntVector& T)
{
	return (Vertices[T.X] + Vertices[T.Y] + Vertices[T.Z]) / 3.0;
}

// The absolute value lets the test work for a mesh with inverted winding too.
bool InsideSource(const FHSFastWindingTree& Winding, const FVector& P)
{
	return std::abs(Winding.FastWindingNumber(P)) > 0.5;
}

FBox UnionBox(const FBox& A, const FBox& B)
{
	if (!A.IsValid)
		return B;
	if (!B.IsValid)
		return A;
	return FBox(FVector(std::min(A.Min.X, B.Min.X), std::min(A.Min.Y, B.Min.Y), std::min(A.Min.Z, B.Min.Z)),
				FVector(std::max(A.Max.X, B.Max.X), std::max(A.Max.Y, B.Max.Y), std::max(A.Max.Z, B.Max.Z)));
}

double LargestSide(const FBox& Box)
{
	return Box.IsValid ? std::max({Box.Max.X - Box.Min.X, Box.Max.Y - Box.Min.Y, Box.Max.Z - Box.Min.Z}) : 0.0;
}

bool PassesWalkable(const FHSWalkableSamples* Samples, const FHSShape& Shape, const FHSCancellationToken& Token)
{
	if (!Samples)
		return true;
	FString Message;
	return Samples->CheckWalkableClearance(Shape, Token, Message);
}

bool FitConvex(const TArray<FVector>& Points, const FHSFitSettings& Fit, const FHSCancellationToken& Token, FHSShape& Out)
{
	FString Error;
	return FitShape(Points, EHSHullType::Convex, Fit, Out, Error, MakeCancelCallback(Token));
}
}

// The direction is the triangle's normal and the length its area. Corners (0,0,0), (2,0,0) and
// (0,2,0) give (0,0,2).
FVector TriangleAreaVector(const FHSTriangleMesh& Mesh, const FIntVector& T)
{
	const FVector& A = Mesh.Vertices[T.X];
	return ((Mesh.Vertices[T.Y] - A) ^ (Mesh.Vertices[T.Z] - A)) * 0.5;
}

// Keys is addressed by the values in Indices, not by their positions. Ties go to the lower index
// because std::sort is not stable: keys 5, 9, 5 give the order 1, 0, 2.
void SortIndicesByKeyDescending(TArray<int32>& Indices, const TArray<double>& Keys)
{
	std::sort(Indices.begin(), Indices.end(), [&Keys](int32 A, int32 B) {
		return Keys[A] != Keys[B] ? Keys[A] > Keys[B] : A < B;
	});
}

FHSCoverageShapes PrepareCoverageShapes(const TArray<FHSShape>& Shapes, double Tolerance)
{
	FHSCoverageShapes Coverage;
	Coverage.Tolerance = Tolerance;
	Coverage.LastHit = -1;
	for (const FHSShape& Shape : Shapes)
	{
		FHSPreparedShape Prepared;
		FString Error;
		// A shape that cannot be prepared keeps its slot and is marked invalid, so indices still
		// match Shapes; CoverThinPaint uses one ShapeIndex for both arrays.
		if (!PrepareShapeForQueries(Prepared, Shape, Error))
			Prepared.bValid = false;
		Coverage.Shapes.Add(MoveTemp(Prepared));
	}
	return Coverage;
}

// Asks the shape that answered last before scanning the others. This writes LastHit, so one
// Coverage must not be used from several threads at once.
bool CoverageContainsPoint(FHSCoverageShapes& Coverage, const FVector& Point)
{
	const int32 Last = Coverage.LastHit;
	if (Coverage.Shapes.IsValidIndex(Last) && Coverage.Shapes[Last].bValid &&
		PreparedShapeContainsPoint(Coverage.Shapes[Last], Point, Coverage.Tolerance))
		return true;
	for (int32 Index = 0; Index < Coverage.Shapes.Num(); ++Index)
	{
		if (Index == Last || !Coverage.Shapes[Index].bValid)
			continue;
		if (PreparedShapeContainsPoint(Coverage.Shapes[Index], Point, Coverage.Tolerance))
		{
			Coverage.LastHit = Index;
			return true;
		}
	}
	return false;
}

// Tests four points, the centroid and the corners, and each may lie in a different shape.
bool CoverageCoversTriangle(FHSCoverageShapes& Coverage, const TArray<FVector>& Vertices, const FIntVector& T)
{
	if (!CoverageContainsPoint(Coverage, CentroidOf(Vertices, T)))
		return false;
	for (int32 Corner = 0; Corner < 3; ++Corner)
		if (!CoverageContainsPoint(Coverage, Vertices[T[Corner]]))
			return false;
	return true;
}

// Keeps a fit from reaching into empty space: a fitted vertex has to lie in Existing, within
// MaxGap of the source surface, or inside the source, and one that does none of these rejects the
// fit. Existing may be null, as when patches are merged.
bool AcceptThinCandidate(const FHSShape& Fitted, const FHSPreparedShape* Existing, const FHSMeshAABBTree& SourceTree,
						 const FHSFastWindingTree& SourceWinding, double Tolerance, double MaxGap)
{
	for (const FVector& Local : Fitted.Vertices)
	{
		const FVector P = Fitted.Transform.TransformPosition(Local);
		if (Existing && Existing->bValid && PreparedShapeContainsPoint(*Existing, P, Tolerance))
			continue;
		double NearestSquared = 0.0;
		if (SourceTree.FindNearestTriangle(P, NearestSquared) >= 0 && NearestSquared <= MaxGap * MaxGap)
			continue;
		if (InsideSource(SourceWinding, P))
			continue;
		return false;
	}
	return true;
}

// Tries the whole run in one fit and splits it when rejected, so one bad triangle does not cost
// the rest. Five triangles split into 2 and 3, and the 3 into 1 and 2. An accepted run is in
// State.Points before the next is tried, so later halves build on earlier ones. A single rejected
// triangle is dropped here and left to the patches.
void GrowShapeOverTriangles(FHSShapeGrowState& State, const int32* Triangles, int32 Count)
{
	if (Count <= 0 || State.Token->IsCancelledOrOverBudget())
		return;
	// A copy, because a rejected trial must leave State.Points as it was.
	TArray<FVector> Trial = State.Points;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const FIntVector& T = State.Painted->Triangles[Triangles[Index]];
		for (int32 Corner = 0; Corner < 3; ++Corner)
			Trial.Add(State.Painted->Vertices[T[Corner]]);
	}
	FHSShape Fitted;
	if (FitConvex(Trial, State.Fit, *State.Token, Fitted) &&
		AcceptThinCandidate(Fitted, State.Existing, *State.SourceTree, *State.SourceWinding, State.Tolerance, State.MaxGap) &&
		PassesWalkable(State.Samples, Fitted, *State.Token))
	{
		State.Points = MoveTemp(Trial);
		State.Shape = MoveTemp(Fitted);
		State.bGrown = true;
		return;
	}
	if (Count > 1)
	{
		const int32 Half = Count / 2;
		GrowShapeOverTriangles(State, Triangles, Half);
		GrowShapeOverTriangles(State, Triangles + Half, Count - Half);
	}
}

// Until growing starts Shapes is untouched, so a stop there returns zero counts; after that the
// counts must reflect the shapes already changed. A selection that cannot be extracted or cleaned
// also returns zeros, without reporting the error.
FHSThinPaintCounts CoverThinPaint(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, const FHSDecompositionSettings& Settings,
								  const FHSCancellationToken& Token, const FHSWalkableSamples* Samples, TArray<FHSShape>& Shapes)
{
	FHSThinPaintCounts Counts;
	// 1. The painted mesh.
	FHSTriangleMesh Extracted, P;
	FString Error;
	if (!ExtractTriangleSelection(Mesh, Selection, Extracted, Error))
		return Counts;
	const FHSMeshCleanupOptions Options = MakeMeshCleanupOptions(false, false);
	FHSMeshCleanupReport Report;
	if (!CleanupMesh(Extracted, P, Report, Options))
		return Counts;

	// 2. Scales.
	double A = 0.0;
	for (const FIntVector& T : P.Triangles)
		A += TriangleAreaVector(P, T).Size();
	const FBox PaintedBox(P.Vertices);
	const double D = PaintedBox.IsValid ? (PaintedBox.Max - PaintedBox.Min).Size() : 0.0;
	if (!(A > 0.0) || !(D > 0.0))
		return Counts;
	// With A = 10000 and D = 150: W = sqrt(4) = 2, X = max(min(0.5, 0.5), 0.0015) = 0.5, E0 =
	// max(1, 3) = 3, R = max(12, 3) = 12 and G = max(1, 0.5) = 1.
	const double W = std::sqrt(4e-4 * A);
	// Serves as coverage tolerance and as half the thickness of a slab. The cap of 0.5 gives way
	// to the second term once the painted diagonal exceeds 50000.
	const double X = std::max(std::min(0.25 * W, 0.5), 1e-5 * D);
	const double E0 = std::max(2.0 * X, 1.5 * W);
	const double R = std::max(6.0 * W, E0);
	const double G = std::max(0.5 * W, X);

	// 3. Uncovered painted triangles.
	TArray<int32> U;
	{
		FHSCoverageShapes Coverage = PrepareCoverageShapes(Shapes, X);
		for (int32 Index = 0; Index < P.Triangles.Num(); ++Index)
		{
			if (Index % 256 == 0 && Token.IsCancelledOrOverBudget())
				return FHSThinPaintCounts();
			if (!CoverageCoversTriangle(Coverage, P.Vertices, P.Triangles[Index]))
				U.Add(Index);
		}
	}
	// Leaving here saves building the trees over the whole source mesh.
	if (U.IsEmpty())
		return Counts;

	// 4. The source's trees.
	const FHSMeshSpatialTrees Source(Mesh);

	const FHSFitSettings Fit = MakeStandardFitSettings(Settings.MaxVertices);

	// 5. Assignment to the nearest existing convex.
	{
		// Prepared before any growth and not updated during it, so State.Existing describes the
		// shape as it was at the start.
		FHSCoverageShapes Prepared = PrepareCoverageShapes(Shapes, X);
		std::vector<std::vector<int32>> Assigned(size_t(Shapes.Num()));
		for (const int32 TriangleIndex : U)
		{
			if (Token.IsCancelledOrOverBudget())
				return FHSThinPaintCounts();
			const FIntVector& T = P.Triangles[TriangleIndex];
			int32 Best = -1;
			double BestScore = 0.0;
			for (int32 ShapeIndex = 0; ShapeIndex < Shapes.Num(); ++ShapeIndex)
			{
				const FHSPreparedShape& Shape = Prepared.Shapes[ShapeIndex];
				if (Shapes[ShapeIndex].Type != EHSHullType::Convex || !Shape.bValid)
					continue;
				bool bAll = true;
				// The score is the signed distance of the worst corner, so a triangle goes to the
				// convex that has to stretch least: corners at 1, 4 and 2 score 4 and lose to a
				// shape scoring 3. A corner beyond R rules the shape out, and a tie keeps the
				// lower index.
				double Score = -std::numeric_limits<double>::max();
				for (int32 Corner = 0; Corner < 3 && bAll; ++Corner)
				{
					bAll = PreparedShapeContainsPoint(Shape, P.Vertices[T[Corner]], R);
					Score = std::max(Score, PreparedShapeSignedDistance(Shape, P.Vertices[T[Corner]]));
				}
				if (bAll && (Best < 0 || Score < BestScore))
				{
					Best = ShapeIndex;
					BestScore = Score;
				}
			}
			if (Best >= 0)
				Assigned[size_t(Best)].push_back(TriangleIndex);
		}

		// 6. Growing.
		for (int32 ShapeIndex = 0; ShapeIndex < Shapes.Num(); ++ShapeIndex)
		{
			const std::vector<int32>& List = Assigned[size_t(ShapeIndex)];
			if (List.empty())
				continue;
			FHSShape& Shape = Shapes[ShapeIndex];
			FHSShapeGrowState State;
			State.Painted = &P;
			State.Fit = Fit;
			State.Token = &Token;
			State.Samples = Samples;
			State.Existing = &Prepared.Shapes[ShapeIndex];
			State.SourceTree = &Source.Tree;
			State.SourceWinding = &Source.Winding;
			State.Tolerance = X;
			State.MaxGap = G;
			// The points leave the shape's local space here, so the old transform is already
			// worked into the fit. The transform must therefore be replaced together with the
			// vertices below.
			for (const FVector& Local : Shape.Vertices)
				State.Points.Add(Shape.Transform.TransformPosition(Local));
			GrowShapeOverTriangles(State, List.data(), int32(List.size()));
			if (State.bGrown)
			{
				Shape.Type = State.Shape.Type;
				Shape.Transform = State.Shape.Transform;
				Shape.Dimensions = State.Shape.Dimensions;
				Shape.Radius = State.Shape.Radius;
				Shape.Length = State.Shape.Length;
				Shape.Vertices = State.Shape.Vertices;
				++Counts.Grown;
			}
		}
	}

	// 7. What is left.
	{
		FHSCoverageShapes Coverage = PrepareCoverageShapes(Shapes, X);
		TArray<int32> Left;
		for (const int32 TriangleIndex : U)
			if (!CoverageCoversTriangle(Coverage, P.Vertices, P.Triangles[TriangleIndex]))
				Left.Add(TriangleIndex);
		U = MoveTemp(Left);
	}
	if (U.IsEmpty())
		return Counts;
	// Returned by a stop before step 11: growth has changed Shapes by then, but nothing has been
	// added.
	const FHSThinPaintCounts AfterGrowing = {Counts.Grown, 0, 0, 0};

	// 8. Patches.
	std::vector<std::vector<int32>> UsersOfVertex(size_t(P.Vertices.Num()));
	// Lists uncovered triangles only, so a patch cannot spread across a covered one.
	for (const int32 TriangleIndex : U)
		for (int32 Corner = 0; Corner < 3; ++Corner)
			UsersOfVertex[size_t(P.Triangles[TriangleIndex][Corner])].push_back(TriangleIndex);
	TArray<double> Areas;
	Areas.SetNum(P.Triangles.Num());
	for (const int32 TriangleIndex : U)
		Areas[TriangleIndex] = TriangleAreaVector(P, P.Triangles[TriangleIndex]).Size();
	TArray<int32> Seeds = U;
	SortIndicesByKeyDescending(Seeds, Areas);
	std::vector<bool> InPatch(size_t(P.Triangles.Num()), false);
	TArray<FHSThinCandidate> Candidates;
	for (const int32 Seed : Seeds)
	{
		if (Token.IsCancelledOrOverBudget())
			return AfterGrowing;
		if (InPatch[size_t(Seed)])
			continue;
		const FIntVector& ST = P.Triangles[Seed];
		const FVector N = HSNormalizeOrZero(TriangleAreaVector(P, ST));
		// A unit vector has a component of at least 0.57, so a zero normal is what fails here.
		// Such a triangle seeds no patch but still takes part in the final count.
		if (!(std::abs(N.X) > 1e-4 || std::abs(N.Y) > 1e-4 || std::abs(N.Z) > 1e-4))
			continue;
		const FVector C = CentroidOf(P.Vertices, ST);
		// Probes just off both sides of the seed. If they agree, neither side is the solid one and
		// the patch becomes a slab around the surface; otherwise it is extruded towards the
		// inside.
		const bool bFront = InsideSource(Source.Winding, C + N * (0.1 * X));
		const bool bBack = InsideSource(Source.Winding, C - N * (0.1 * X));
		const bool bSlab = bFront == bBack;
		const FVector Direction = bBack ? -N : N;
		double E = E0;
		// Halves the depth until its end lies inside the source, to avoid coming out behind a thin
		// wall. With E0 = 3, X = 0.5 and a wall 1 thick, 3 and 1.5 overshoot and 0.75 is kept. The
		// loop also ends once E is at most X.
		if (!bSlab)
			while (E > X && !InsideSource(Source.Winding, C + Direction * E))
				E *= 0.5;
		// Breadth-first over the patch's own list.
		std::vector<int32> Members(1, Seed);
		InPatch[size_t(Seed)] = true;
		for (size_t Position = 0; Position < Members.size(); ++Position)
		{
			const FIntVector& MT = P.Triangles[Members[Position]];
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				// U is in index order, so each vertex's users are ascending.
				const std::vector<int32>& Users = UsersOfVertex[size_t(MT[Corner])];
				for (const int32 Other : Users)
				{
					if (InPatch[size_t(Other)])
						continue;
					const FIntVector& OT = P.Triangles[Other];
					const FVector OtherNormal = HSNormalizeOrZero(TriangleAreaVector(P, OT));
					// The absolute value lets a neighbour with opposite winding join; 0.9 allows
					// about 26 degrees between the planes.
					bool bJoins = std::abs(N | OtherNormal) >= 0.9;
					for (int32 K = 0; K < 3 && bJoins; ++K)
					{
						const FVector Q = P.Vertices[OT[K]];
						// Corners must lie within 4 * W of the seed's centroid and within E of its
						// plane. Measuring from the seed rather than from the last neighbour keeps
						// a curved strip from drifting away.
						bJoins = (Q - C).SizeSquared() <= 16.0 * W * W && std::abs(N | (Q - C)) <= E;
					}
					if (bJoins)
					{
						// Marked on joining, so a triangle is not queued twice and cannot enter a
						// second patch.
						InPatch[size_t(Other)] = true;
						Members.push_back(Other);
					}
				}
			}
		}
		FHSThinCandidate Candidate;
		for (const int32 Member : Members)
		{
			const FIntVector& MT = P.Triangles[Member];
			for (int32 Corner = 0; Corner < 3; ++Corner)
			{
				const FVector& Q = P.Vertices[MT[Corner]];
				if (bSlab)
				{
					// Offsetting to both sides gives the hull a thickness of 2 * X; the flat
					// points alone would enclose no volume.
					Candidate.Points.Add(Q - N * X);
					Candidate.Points.Add(Q + N * X);
				}
				else
				{
					Candidate.Points.Add(Q);
					Candidate.Points.Add(Q + Direction * E);
				}
			}
			Candidate.Area += Areas[Member];
		}
		Candidate.Bounds = FBox(Candidate.Points);
		Candidates.Add(MoveTemp(Candidate));
	}

	// 9. Merging, while it stays cheap.
	if (Candidates.Num() <= MaxMergedCandidates)
	{
		// Passes repeat until one joins nothing, since a merged candidate may now fit with one
		// that was rejected before.
		bool bMerged = true;
		while (bMerged)
		{
			bMerged = false;
			for (int32 K = 0; K < Candidates.Num(); ++K)
			{
				int32 L = K + 1;
				while (L < Candidates.Num())
				{
					if (Token.IsCancelledOrOverBudget())
						return AfterGrowing;
					const FBox Joined = UnionBox(Candidates[K].Bounds, Candidates[L].Bounds);
					bool bJoin = false;
					TArray<FVector> Points;
					if (LargestSide(Joined) <= 2.0 * R)
					{
						Points = Candidates[K].Points;
						Points.Append(Candidates[L].Points);
						FHSShape Fitted;
						bJoin = FitConvex(Points, Fit, Token, Fitted) &&
								AcceptThinCandidate(Fitted, nullptr, Source.Tree, Source.Winding, X, G) &&
								PassesWalkable(Samples, Fitted, Token);
					}
					if (bJoin)
					{
						Candidates[K].Points = MoveTemp(Points);
						Candidates[K].Bounds = Joined;
						Candidates[K].Area += Candidates[L].Area;
						// L is not advanced, as the next candidate has moved into its place.
						Candidates.RemoveAt(L);
						bMerged = true;
					}
					else
					{
						++L;
					}
				}
			}
		}
	}

	// 10. Largest first, equal areas in their order.
	std::stable_sort(Candidates.begin(), Candidates.end(),
					 [](const FHSThinCandidate& First, const FHSThinCandidate& Second) { return First.Area > Second.Area; });

	// 11. Adding, within the hull budget.
	for (const FHSThinCandidate& Candidate : Candidates)
	{
		if (Token.IsCancelledOrOverBudget())
		{
			Counts.Uncovered = 0;
			return Counts;
		}
		// The budget includes the shapes that were there before. A candidate that cannot be fitted
		// takes no slot, so a smaller one may still use it.
		if (Shapes.Num() < Settings.MaxHulls)
		{
			FHSShape Fitted;
			if (FitConvex(Candidate.Points, Fit, Token, Fitted) && PassesWalkable(Samples, Fitted, Token))
			{
				Shapes.Add(MoveTemp(Fitted));
				++Counts.Added;
			}
		}
		else
		{
			++Counts.SkippedForBudget;
		}
	}

	// 12. The final count.
	FHSCoverageShapes Coverage = PrepareCoverageShapes(Shapes, X);
	for (const int32 TriangleIndex : U)
		if (!CoverageCoversTriangle(Coverage, P.Vertices, P.Triangles[TriangleIndex]))
			++Counts.Uncovered;
	return Counts;
}

// Returns MaxHulls less the slots thin elements need, or 0 for no rerun. With MaxHulls 32, 3 added
// and 5 skipped, Used is 8 and the result 24; a Used above 16, half the budget, gives 0. The sum
// is made in 64 bits so that it cannot overflow.
int32 ComputeThinPaintRerunHulls(const FHSThinPaintCounts& Counts, int32 MaxHulls, bool bForceNative, bool bTokenStopped)
{
	const int64 Used = int64(Counts.Added) + int64(Counts.SkippedForBudget);
	if (Counts.SkippedForBudget <= 0 || bForceNative || bTokenStopped || Used > int64(MaxHulls / 2))
		return 0;
	return int32(int64(MaxHulls) - Used);
}

// Uncovered paint is a warning and leaves Result.Error alone. The advice depends on whether the
// budget turned candidates away, since raising it would not help otherwise.
void AppendThinPaintTexts(const FHSThinPaintCounts& Counts, FHSCollisionResult& Result)
{
	if (Counts.Added > 0)
		Result.Notes.Add(FString::Printf(TEXT("Added %d thin collision elements for paint too thin to be solid."), Counts.Added));
	if (Counts.Uncovered > 0)
		Result.Warnings.Add(FString::Printf(TEXT("%d painted triangles have no collision. "), Counts.Uncovered) +
							(Counts.SkippedForBudget > 0
								 ? FString(TEXT("Raise Max Hulls, or paint fewer separate thin spots."))
								 : FString(TEXT("They are too small to fit, or collision there would block protected walkable space."))));
}
