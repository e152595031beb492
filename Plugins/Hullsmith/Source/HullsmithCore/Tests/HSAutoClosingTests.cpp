// Closing surface construction and automatic closing: loops, caps, orientation, closed candidates, the
// one-convex fallback, and stops at every poll of a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "HAL/PlatformTime.h"
#include "HSAutoClosing.h"
#include "HSClosingSurface.h"
#include "HSTestClock.h"
#include "HSTestMeshes.h"

using namespace hs_core_test;

using hs_core_test::WithoutTriangles;

namespace
{

// Every directed edge used once and its reverse once.
bool EveryEdgeOnceEachWay(const FHSTriangleMesh& Mesh)
{
	// Counts directed edges: triangle (0, 1, 2) adds 0→1, 1→2 and 2→0, the modulo wrapping the
	// last corner back to the first. On a closed, consistently wound surface the neighbour across
	// an edge runs along it the other way.
	std::map<std::pair<int32, int32>, int32> Directed;
	for (const FIntVector& T : Mesh.Triangles)
		for (int32 K = 0; K < 3; ++K)
			++Directed[{T[K], T[(K + 1) % 3]}];
	// A count of 2 means a doubled triangle or two neighbours wound against each other; a missing
	// reverse means an open edge. The reverse's own count is checked when the loop reaches that
	// entry.
	for (const auto& [Edge, Count] : Directed)
		if (Count != 1 || !Directed.count({Edge.second, Edge.first}))
			return false;
	// A mesh without triangles has no bad edge, so it is turned down here; otherwise an empty
	// result would pass as closed.
	return !Mesh.Triangles.IsEmpty();
}

FBox BoxOf(const TArray<FVector>& Points)
{
	return FBox(Points);
}

using FClockScope = hs_core_test::FTestClockScope;

// Built on the first call and kept until the process ends, so the case tables below can hold its
// address. Tests that change the box work on a copy.
const FHSTriangleMesh& Box100()
{
	static const FHSTriangleMesh Box = MakeBoxMesh(FVector(0, 0, 0), FVector(100, 100, 100));
	return Box;
}

// The state keeps pointers to the mesh, selection, settings and token, so these must outlive it,
// and a token changed afterwards is seen through the pointer. StartTime takes one reading of the
// clock, which matters to the test that counts readings.
FHSAutoClosingState MakeState(const FHSTriangleMesh& Mesh, const TArray<int32>& Selection, const FHSDecompositionSettings& Settings,
							  const FHSCancellationToken& Token)
{
	FHSAutoClosingState State;
	State.Mesh = &Mesh;
	State.Selection = &Selection;
	State.Settings = &Settings;
	State.Token = &Token;
	State.bThinPaint = !Selection.IsEmpty();
	State.StartTime = FPlatformTime::Seconds();
	return State;
}
}

TEST(ClosingSurface, TriangulateBoundaryLoopCutsTheShortestDiagonalFirst)
{
	// Index 4 is the apex over the edge 0-1: at height 0.5·√3 it lies 1 from both ends, so the
	// triangle case has no shortest side to prefer.
	const TArray<FVector> Positions = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0),
									   FVector(0.5, 0.5 * std::sqrt(3.0), 0)};
	struct FCase
	{
		const char* Name;
		TArray<int32> Loop;
		TArray<FIntVector> Expected;
	};
	// Both diagonals of the unit square measure √2. The tie goes to the corner at position 0, cut
	// off as (previous, corner, next) = (3, 0, 1); that leaves 1, 2 and 3, written (3, 1, 2).
	// Loops that cannot be triangulated are expected to give an empty list.
	const FCase Cases[] = {
		{"square: equal diagonals, position 0 first", {0, 1, 2, 3}, {FIntVector(3, 0, 1), FIntVector(3, 1, 2)}},
		{"equilateral triangle", {0, 1, 4}, {FIntVector(4, 0, 1)}},
		{"two vertices", {0, 1}, {}},
		{"a vertex out of range", {0, 1, 9}, {}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TArray<FIntVector> Out;
		TriangulateBoundaryLoop(Positions, Case.Loop, Out);
		// Must stop the test on a wrong count, because the loop below indexes both lists by Out's
		// length.
		ASSERT_EQ(Out.Num(), Case.Expected.Num());
		for (int32 Index = 0; Index < Out.Num(); ++Index)
			EXPECT_EQ(Out[Index], Case.Expected[Index]) << Index;
	}
}

TEST(ClosingSurface, CapOpenBoundariesClosesHolesAlongTheirMissingHalfEdges)
{
	// Ten triangles remain around a square hole of four edges. Two caps fill it, which brings the
	// count back to 12.
	FHSTriangleMesh Open = WithoutTriangles(Box100(), {2, 3});
	CapOpenBoundaries(Open);
	EXPECT_EQ(Open.Triangles.Num(), 12);
	EXPECT_TRUE(EveryEdgeOnceEachWay(Open));
	// 100³ = 1e6. Caps facing inward would lower this sum, so it checks their direction as well as
	// their presence.
	EXPECT_NEAR(SignedVolume(Open), 1e6, 1e-6);

	FHSTriangleMesh Closed = Box100();
	CapOpenBoundaries(Closed);
	EXPECT_EQ(Closed.Triangles.Num(), 12);

	// Two faces missing meet at an edge: one non-planar loop of six edges, four caps.
	FHSTriangleMesh TwoOff = WithoutTriangles(Box100(), {2, 3, 10, 11});
	CapOpenBoundaries(TwoOff);
	EXPECT_EQ(TwoOff.Triangles.Num(), 12);
	EXPECT_TRUE(EveryEdgeOnceEachWay(TwoOff));
}

TEST(ClosingSurface, OrientComponentsTurnsALoneCubeTowardsItsCentre)
{
	const FHSTriangleMesh Cube = MakeBoxMesh(FVector(-1, -1, -1), FVector(1, 1, 1));
	// Far away and small: its winding decides nothing about the cube.
	const FHSTriangleMesh Elsewhere = MakeBoxMesh(FVector(500, 500, 500), FVector(501, 501, 501));
	// The sampled triangles (every second of 64) have no area: the winding test has nothing to weigh.
	FHSTriangleMesh Padded;
	// Padded shares the cube's vertices and hides its twelve triangles at the odd indexes 1 to 23:
	// index 5, for example, holds cube triangle 2. The other places hold (0, 0, 1), which has no
	// area because two corners coincide.
	Padded.Vertices = Cube.Vertices;
	for (int32 Index = 0; Index < 64; ++Index)
		Padded.Triangles.Add(Index % 2 == 1 && Index / 2 < 12 ? Cube.Triangles[Index / 2] : FIntVector(0, 0, 1));
	struct FCase
	{
		const char* Name;
		const FHSTriangleMesh* Source;
		const FHSTriangleMesh* Mesh;
	};
	const FCase Cases[] = {
		{"the source decides", &Cube, &Cube},
		{"the centroid test decides", &Elsewhere, &Cube},
		{"no sampled area: the centroid test decides", &Cube, &Padded},
	};
	for (const FCase& Case : Cases)
		for (const bool bInward : {false, true})
		{
			SCOPED_TRACE(std::string(Case.Name) + (bInward ? ", inward" : ", outward"));
			const FHSMeshSpatialTrees Source(*Case.Source);
			// Starting from both windings shows that the outcome comes from the orientation test
			// and not from how the mesh arrived.
			FHSTriangleMesh Mesh = bInward ? Reversed(*Case.Mesh) : *Case.Mesh;
			ASSERT_TRUE(OrientComponentsByWinding(Source.Winding, Mesh, FHSCancellationToken()));
			for (const FIntVector& T : Mesh.Triangles)
			{
				const FVector& A = Mesh.Vertices[T.X];
				// The cross product is the triangle's normal scaled by twice its area. Its dot
				// product with the direction from the centroid to the origin, the cube's centre,
				// is positive when the triangle faces inward.
				const FVector Area = (Mesh.Vertices[T.Y] - A) ^ (Mesh.Vertices[T.Z] - A);
				// The padding triangles have an exactly zero normal and would fail the strict
				// comparison below.
				if (Area.SizeSquared() == 0.0)
					continue;
				const FVector Centroid = (A + Mesh.Vertices[T.Y] + Mesh.Vertices[T.Z]) / 3.0;
				EXPECT_GT(Area | (FVector(0, 0, 0) - Centroid), 0.0);
			}
		}
	// A stopped token: false before the first component, nothing turned.
	FHSCancellationToken Stopped;
	Stopped.Cancel();
	const FHSMeshSpatialTrees Source(Cube);
	// The cube starts wound outward, which a finished run would turn, so an unchanged first
	// triangle shows that nothing was done.
	FHSTriangleMesh Mesh = Cube;
	EXPECT_FALSE(OrientComponentsByWinding(Source.Winding, Mesh, Stopped));
	EXPECT_EQ(Mesh.Triangles[0], Cube.Triangles[0]);
}

TEST(ClosingSurface, FieldIsTheCappedWindingUnlessBehindAnUncoveredPatch)
{
	// Capped copy: a cube wound inward, so its winding is +1 inside by the engine's sign.
	const FHSTriangleMesh Capped = Reversed(MakeBoxMesh(FVector(0, 0, 0), FVector(10, 10, 10)));
	const FHSTriangleMesh Source = MakeBoxMesh(FVector(-50, -50, -50), FVector(50, 50, 50));
	// A patch at z = 20 facing down (into the source below it).
	const FHSTriangleMesh Patch = MakeSquareMesh(30, 20, false);
	const FHSMeshSpatialTrees CappedTrees(Capped), SourceTrees(Source), PatchTrees(Patch);
	FHSClosingFieldContext NoPatch;
	NoPatch.CappedWinding = &CappedTrees.Winding;
	NoPatch.SourceWinding = &SourceTrees.Winding;
	// Without a patch the field is the winding of the capped cube alone: 1 at its centre, and
	// close to 0 at z = 19, which is 9 above its top face.
	EXPECT_NEAR(EvaluateClosingField(NoPatch, FVector(5, 5, 5), 1.0), 1.0, 1e-6);
	EXPECT_NEAR(EvaluateClosingField(NoPatch, FVector(5, 5, 19), 1.0), 0.0, 0.05);
	FHSClosingFieldContext WithPatch = NoPatch;
	WithPatch.Patch = &Patch;
	WithPatch.PatchTree = &PatchTrees.Tree;
	// The patch lies at z = 20 and faces down. With a radius of 1.5, z = 19 is 1 away on the
	// filled side and gives exactly 1, while z = 21 is as near but on the other side and z = 18 is
	// 2 away. The last point is 0.5 from the plane but past the square's edge.
	EXPECT_EQ(EvaluateClosingField(WithPatch, FVector(5, 5, 19), 1.5), 1.0) << "straight behind the patch";
	EXPECT_LT(EvaluateClosingField(WithPatch, FVector(5, 5, 21), 1.5), 0.5) << "in front of it";
	EXPECT_LT(EvaluateClosingField(WithPatch, FVector(5, 5, 18), 1.5), 0.5) << "beyond the radius";
	EXPECT_LT(EvaluateClosingField(WithPatch, FVector(31, 5, 19.5), 1.5), 0.5) << "off to the side";
}

TEST(ClosingSurface, ComputeUncoveredFractionAgainstEmptyAndCoincidentCandidates)
{
	const FHSTriangleMesh Box = MakeBoxMesh(FVector(0, 0, 0), FVector(10, 10, 10));
	TArray<int32> Listed;
	EXPECT_EQ(ComputeUncoveredFraction(Box, FHSTriangleMesh(), 1.0, &Listed), 1.0);
	EXPECT_EQ(Listed.Num(), 12);
	// Emptied so that the next check sees only entries from its own call.
	Listed.Reset();
	EXPECT_EQ(ComputeUncoveredFraction(Box, Box, 0.1, &Listed), 0.0);
	EXPECT_TRUE(Listed.IsEmpty());
	// A candidate filling the lower half: a triangle is uncovered when its centroid lies above z = 5.5 (all
	// twelve have equal areas).
	const FHSTriangleMesh Lower = MakeBoxMesh(FVector(0, 0, 0), FVector(10, 10, 5));
	TArray<int32> Expected;
	for (int32 Index = 0; Index < Box.Triangles.Num(); ++Index)
	{
		// Centroid heights are 0 on the bottom, 10 on the top, and 10/3 or 20/3 on the sides.
		// Above 5.5 (the candidate's top at 5 plus the distance 0.5) lie the two top triangles and
		// four side ones, so 6 of 12 give the fraction 0.5.
		const FIntVector& T = Box.Triangles[Index];
		if ((Box.Vertices[T.X].Z + Box.Vertices[T.Y].Z + Box.Vertices[T.Z].Z) / 3.0 > 5.5)
			Expected.Add(Index);
	}
	ASSERT_EQ(Expected.Num(), 6);
	EXPECT_NEAR(ComputeUncoveredFraction(Box, Lower, 0.5, &Listed), 0.5, 1e-12);
	EXPECT_EQ(Listed, Expected);
}

TEST(ClosingSurface, CloseSurfaceCapsABoxMissingOneFaceAtTheFirstCandidate)
{
	const FHSTriangleMesh Open = WithoutTriangles(Box100(), {2, 3});
	FHSTriangleMesh Closed;
	FString Error;
	FHSAutoClosingStats Stats;
	// The open box serves as both mesh arguments. The result is compared within 5% of the volume
	// and one accepted cell in height, not corner by corner, because the closed surface is only as
	// exact as its cells.
	ASSERT_TRUE(CloseSurface(Open, Open, FHSCancellationToken(), Closed, Error, &Stats));
	EXPECT_TRUE(Error.IsEmpty());
	EXPECT_EQ(Stats.CandidatesTried, 1);
	EXPECT_LE(Stats.UncoveredFraction, 0.02);
	EXPECT_TRUE(EveryEdgeOnceEachWay(Closed));
	EXPECT_NEAR(SignedVolume(Closed), 1e6, 0.05e6);
	const FBox Bounds = BoxOf(Closed.Vertices);
	EXPECT_NEAR(Bounds.Min.Z, 0.0, Stats.AcceptedCellSize);
	EXPECT_NEAR(Bounds.Max.Z, 100.0, Stats.AcceptedCellSize);
}

TEST(AutoClosing, OutcomesByInput)
{
	const FHSTriangleMesh Square = MakeSquareMesh(100, 0);
	const FHSTriangleMesh TwoFacesOff = WithoutTriangles(Box100(), {2, 3, 10, 11});
	// Three points on one line: the indexes are valid, but cleanup leaves no triangle.
	FHSTriangleMesh ZeroArea;
	ZeroArea.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(2, 0, 0)};
	ZeroArea.Triangles = {FIntVector(0, 1, 2)};
	struct FCase
	{
		const char* Name;
		const FHSTriangleMesh* Mesh;
		TArray<int32> Selection;
		bool bForceNative;
		bool bClosed;
		const char* Error;
		const char* Warning;
		const char* Note;
	};
	// An empty text means that none is expected, and "*" stands for an error of any wording. The
	// flat square appears with and without bForceNative: without it the request falls back to one
	// convex and a warning, with it the same input is an error and yields no shape.
	const FCase Cases[] = {
		{"flat square, whole mesh", &Square, {}, false, false, "", "The mesh encloses no volume to split, so Auto fitted one convex.", ""},
		{"flat square, protected", &Square, {}, true, false, "The mesh is flat or encloses no volume, so Auto has nothing to split.", "", ""},
		{"flat square painted", &Square, {0, 1}, false, false, "",
		 "The painted patch encloses no volume to split, so Auto fitted one convex. Paint around the part, or use Grow, to follow its shape.", ""},
		{"flat square painted, protected", &Square, {0, 1}, true, false,
		 "The painted triangles are flat or enclose no volume, so Auto has nothing to split. Paint around the part, or use Grow to select all of it.", "", ""},
		{"zero-area selection", &ZeroArea, {}, false, false, "Mesh cleanup removed every triangle.", "", ""},
		{"bad selection index", &Square, {7}, false, false, "*", "", ""},
		{"box missing two adjacent faces", &TwoFacesOff, {}, false, true, "", "", "Closed the mesh's open edges before decomposing it."},
		{"one painted face of a closed box", &Box100(), {2, 3}, false, true, "", "", "Closed the open edges of the painted selection."},
	};
	const FHSDecompositionSettings Settings;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const FHSCancellationToken Token;
		FHSAutoClosingState State = MakeState(*Case.Mesh, Case.Selection, Settings, Token);
		State.bForceNative = Case.bForceNative;
		// Put in beforehand to see what becomes of it: closing must clear it, and the one-convex
		// fallback must not carry it into the result's warnings.
		State.PrepWarnings.Add(TEXT("earlier warning"));
		TArray<FString> Stages;
		// The callback writes to Stages by reference, so it may run only while this pass of the
		// loop lasts.
		State.Progress = [&](double, const FString& Stage) { Stages.Add(Stage); };
		const bool bClosed = RunAutoClosing(State);
		EXPECT_EQ(bClosed, Case.bClosed);
		EXPECT_EQ(State.bClosingRan, Case.bClosed);
		// Wrapped in a string because comparing two character pointers would compare addresses. A
		// bad selection index is rejected before any stage is reported, hence the empty list and
		// the early continue.
		if (std::string(Case.Error) == "*")
		{
			EXPECT_FALSE(State.Result.Error.IsEmpty());
			EXPECT_TRUE(Stages.IsEmpty());
			continue;
		}
		// Exactly one stage report is expected, in the failing and fallback cases as well as in
		// the closed ones.
		EXPECT_EQ(Stages, TArray<FString>({FString(HSClosingStage)}));
		EXPECT_EQ(State.Result.Error, FString(Case.Error));
		EXPECT_FALSE(State.Result.bCancelled);
		// Tests the first character, so an empty warning text skips the check of the fitted shape.
		if (*Case.Warning)
		{
			EXPECT_EQ(State.Result.Warnings, TArray<FString>({FString(Case.Warning)}));
			ASSERT_EQ(State.Result.Shapes.Num(), 1);
			EXPECT_EQ(State.Result.BackendUsed, FName(TEXT("Fit")));
			const FHSShape& Slab = State.Result.Shapes[0];
			EXPECT_EQ(Slab.Type, EHSHullType::Convex);
			EXPECT_EQ(Slab.Vertices.Num(), 8);
			TArray<FVector> World;
			// The hull's vertices are relative to the shape's transform and must be moved into
			// mesh space before they are measured.
			for (const FVector& V : Slab.Vertices)
				World.Add(Slab.Transform.TransformPosition(V));
			const FBox Bounds = BoxOf(World);
			EXPECT_NEAR(Bounds.Max.Z - Bounds.Min.Z, 1.0, 1e-6) << "T = 0.5 on both sides";
			// The square is thickened along its normal only; its width stays at 100.
			EXPECT_NEAR(Bounds.Max.X - Bounds.Min.X, 100.0, 1e-6);
		}
		else if (!Case.bClosed)
		{
			EXPECT_TRUE(State.Result.Shapes.IsEmpty());
		}
		if (Case.bClosed)
		{
			// The note depends on whether the whole mesh or a painted selection was closed, and it
			// takes the place of the earlier preparation warnings.
			EXPECT_EQ(State.ClosingNotes, TArray<FString>({FString(Case.Note)}));
			EXPECT_TRUE(State.PrepWarnings.IsEmpty());
			EXPECT_TRUE(EveryEdgeOnceEachWay(State.PreparedMesh));
			EXPECT_GT(SignedVolume(State.PreparedMesh), 0.0);
			const FBox Bounds = BoxOf(State.PreparedMesh.Vertices);
			if (!Case.Selection.IsEmpty())
			{
				// A slab under the painted top face, inside the box, a few cells thick at most.
				EXPECT_NEAR(Bounds.Max.Z, 100.0, 2.0);
				EXPECT_GT(Bounds.Min.Z, 80.0);
				EXPECT_LT(Bounds.Max.Z - Bounds.Min.Z, 20.0);
				EXPECT_GT(Bounds.Max.X - Bounds.Min.X, 90.0);
			}
			else
			{
				EXPECT_NEAR(SignedVolume(State.PreparedMesh), 1e6, 0.05e6);
			}
		}
		else
		{
			EXPECT_TRUE(State.ClosingNotes.IsEmpty());
		}
	}
}

TEST(AutoClosing, CleanupFailureKeepsTheBackendsTexts)
{
	FHSTriangleMesh ZeroArea;
	ZeroArea.Vertices = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(2, 0, 0)};
	ZeroArea.Triangles = {FIntVector(0, 1, 2)};
	const FHSDecompositionSettings Settings;
	const FHSCancellationToken Token;
	const TArray<int32> Selection;
	FHSAutoClosingState State = MakeState(ZeroArea, Selection, Settings, Token);
	// Filled in as if a backend had already failed. When cleanup then fails too, only Error is
	// replaced; the warnings, the notes and the non-manifold flag must survive.
	State.Result.Error = TEXT("backend failed");
	State.Result.Warnings.Add(TEXT("backend warning"));
	State.Result.Notes.Add(TEXT("backend note"));
	State.Result.bNonManifoldFailure = true;
	EXPECT_FALSE(RunAutoClosing(State));
	EXPECT_EQ(State.Result.Error, FString(TEXT("Mesh cleanup removed every triangle.")));
	EXPECT_EQ(State.Result.Warnings, TArray<FString>({FString(TEXT("backend warning"))}));
	EXPECT_EQ(State.Result.Notes, TArray<FString>({FString(TEXT("backend note"))}));
	EXPECT_TRUE(State.Result.bNonManifoldFailure);
}

TEST(AutoClosing, SharedOpenMeshesCloseIntoUsableSolids)
{
	for (const char* Name : {"bunny.obj", "teapot.obj"})
	{
		SCOPED_TRACE(Name);
		FHSTriangleMesh Mesh;
		// The skip returns from the whole test, so a missing first mesh also leaves the second one
		// untried.
		if (!LoadSharedTriangleMesh(Name, Mesh))
			GTEST_SKIP() << "shared meshes not present";
		const FHSDecompositionSettings Settings;
		const FHSCancellationToken Token;
		const TArray<int32> Selection;
		FHSAutoClosingState State = MakeState(Mesh, Selection, Settings, Token);
		ASSERT_TRUE(RunAutoClosing(State)) << *State.Result.Error;
		EXPECT_TRUE(EveryEdgeOnceEachWay(State.PreparedMesh));
		EXPECT_GT(SignedVolume(State.PreparedMesh), 0.0);
		// Compares the corners of the two bounding boxes, each allowed to move by less than 5% of
		// the source's diagonal, so the closing may smooth the mesh but not grow or shrink it
		// noticeably.
		const FBox Source = BoxOf(Mesh.Vertices), Closed = BoxOf(State.PreparedMesh.Vertices);
		const double Diagonal = (Source.Max - Source.Min).Size();
		EXPECT_LT((Closed.Min - Source.Min).Size(), 0.05 * Diagonal);
		EXPECT_LT((Closed.Max - Source.Max).Size(), 0.05 * Diagonal);
	}
}

// A deadline that passes at the k-th clock reading, k spread over the whole request: either the full
// result of the unstopped request or exactly the standard cancelled result.
TEST(AutoClosing, AStopAtAnyPollGivesTheFullOrTheCancelledResult)
{
	const FHSTriangleMesh Square = MakeSquareMesh(100, 0);
	const FHSTriangleMesh TwoFacesOff = WithoutTriangles(Box100(), {2, 3, 10, 11});
	struct FCase
	{
		const char* Name;
		const FHSTriangleMesh* Mesh;
		TArray<int32> Selection;
	};
	const FCase Cases[] = {{"closing", &TwoFacesOff, {}}, {"one-convex fallback", &Square, {}}, {"painted face", &Box100(), {2, 3}}};
	const FHSDecompositionSettings Settings;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		int64 Readings = 0;
		FHSAutoClosingState Full;
		{
			// Under this clock every reading moves time on by one second, which turns the time
			// elapsed into a count of readings. The far deadline gives the token a budget without
			// stopping the run.
			FClockScope Clock(1000.0, 1.0);
			FHSCancellationToken Token;
			Token.Deadline = 1e12;
			Full = MakeState(*Case.Mesh, Case.Selection, Settings, Token);
			RunAutoClosing(Full);
			// This reading returns 1000 plus the number of readings before it, StartTime included,
			// so the difference is that number.
			Readings = int64(FPlatformTime::Seconds() - 1000.0);
			// The token dies with this block while Full lives on, so the pointer must not be left
			// behind.
			Full.Token = nullptr;
		}
		ASSERT_GT(Readings, 3);
		const int64 Tries = 8;
		int32 NumCancelled = 0, NumFull = 0;
		for (int64 Try = 0; Try <= Tries; ++Try)
		{
			// Spreads K evenly from 1 to Readings: with 81 readings the nine tries use 1, 11, 21
			// and so on up to 81. The last one puts the deadline after the request's final
			// reading, so that run must finish.
			const int64 K = 1 + (Readings - 1) * Try / Tries;
			FClockScope Clock(1000.0, 1.0);
			FHSCancellationToken Token;
			// Made after the clock scope, so that StartTime takes the first reading. The half
			// second added to the deadline keeps it between two readings, so no reading ever
			// equals it.
			FHSAutoClosingState State = MakeState(*Case.Mesh, Case.Selection, Settings, Token);
			// StartTime read 1000; the deadline passes at reading K after it.
			Token.Deadline = 1000.0 + double(K) + 0.5;
			const bool bClosed = RunAutoClosing(State);
			SCOPED_TRACE(K);
			(State.Result.bCancelled ? NumCancelled : NumFull) += 1;
			if (State.Result.bCancelled)
			{
				EXPECT_FALSE(bClosed);
				EXPECT_FALSE(State.bClosingRan);
				// Comparing the whole result shows that no shape, warning or note of the
				// interrupted work leaks out.
				EXPECT_EQ(State.Result, MakeCancelledResult());
				EXPECT_TRUE(State.ClosingNotes.IsEmpty());
			}
			else
			{
				// The full run's return value was not kept; bClosingRan stands in for it, as
				// OutcomesByInput expects the two to agree.
				EXPECT_EQ(bClosed, Full.bClosingRan);
				EXPECT_EQ(State.Result.Shapes, Full.Result.Shapes);
				EXPECT_EQ(State.Result.Error, Full.Result.Error);
				EXPECT_EQ(State.Result.Warnings, Full.Result.Warnings);
				EXPECT_EQ(State.PreparedMesh.Triangles, Full.PreparedMesh.Triangles);
				EXPECT_EQ(State.ClosingNotes, Full.ClosingNotes);
			}
		}
		// At least five of the nine tries must be stopped, which shows that the request polls
		// throughout and not just at its start.
		EXPECT_GT(NumCancelled, Tries / 2);
		EXPECT_GE(NumFull, 1);
	}
}

TEST(ClosingSurface, MarchClosedSurfaceKeepsOnlyOwnSolidsOfRealVolume)
{
	const double U = 1.0;
	// Capped copies wound inward (the engine's winding is +1 inside): a 10-cell box with a 4-cell cavity
	// (wound the other way), and a 1.5-cell box far off, below the smallest kept volume of (2u)³.
	FHSTriangleMesh Capped = Reversed(MakeBoxMesh(FVector(0, 0, 0), FVector(10, 10, 10)));
	AppendMesh(Capped, MakeBoxMesh(FVector(3, 3, 3), FVector(7, 7, 7)));
	AppendMesh(Capped, Reversed(MakeBoxMesh(FVector(30, 0, 0), FVector(31.5, 1.5, 1.5))));
	const FHSMeshSpatialTrees Trees(Capped);
	FHSClosingFieldContext Context;
	// Source and capped copy share one winding tree here, and without a patch no point is filled
	// from behind one.
	Context.CappedWinding = &Trees.Winding;
	Context.SourceWinding = &Trees.Winding;
	FHSTriangleMesh Out;
	FHSClosingStats Stats;
	// With u = 1 the smallest kept volume is 8. The far box has 1.5³ = 3.375 and is dropped for
	// its size; the cavity has 4³ = 64, so it must go for being a cavity.
	ASSERT_TRUE(MarchClosedSurface(Capped, Context, U, FHSCancellationToken(), Out, &Stats));
	EXPECT_EQ(Stats.MarchingRuns, 1);
	EXPECT_TRUE(EveryEdgeOnceEachWay(Out));
	const FBox Bounds = BoxOf(Out.Vertices);
	EXPECT_LT(Bounds.Max.X, 11.0) << "the small box is dropped";
	// The outer shell alone: its volume is the whole box's, the cavity not taken out.
	EXPECT_NEAR(SignedVolume(Out), 1000.0, 100.0);
	// The volume tolerance of 100 would also admit 1000 - 64 = 936, so this loop is what proves
	// the cavity gone. Its limits are the cavity's 3 to 7 widened by half a cell.
	for (const FVector& P : Out.Vertices)
		ASSERT_FALSE(P.X > 2.5 && P.X < 7.5 && P.Y > 2.5 && P.Y < 7.5 && P.Z > 2.5 && P.Z < 7.5) << "no cavity shell";

	FHSCancellationToken Stopped;
	Stopped.Cancel();
	EXPECT_FALSE(MarchClosedSurface(Capped, Context, U, Stopped, Out));
}
