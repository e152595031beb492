// libFuzzer target of the plugin's mesh reader, triangle selection and clean-up: every byte string becomes
// a mesh (optionally read back from an engine dynamic mesh), a selection and clean-up options, and each
// function is held to its promises. A broken promise prints "broken promise: ..." and aborts, so the
// fuzzer keeps the input.
#include "HSMeshFuzzInput.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

namespace {

[[noreturn]] void Broken(const char* What)
{
	std::fprintf(stderr, "broken promise: %s\n", What);
	std::abort();
}

void Expect(bool bHolds, const char* What)
{
	if (!bHolds)
	{
		Broken(What);
	}
}

// A mesh that no function here can produce, to see that a failed call left its output alone.
FHSTriangleMesh Sentinel()
{
	FHSTriangleMesh Mesh;
	Mesh.Vertices.Add(FVector(-3.25, 0.5, 9.0));
	Mesh.MaterialIds.Add(12345);
	return Mesh;
}

bool IsSentinel(const FHSTriangleMesh& Mesh)
{
	return Mesh.Vertices.Num() == 1 && Mesh.Vertices[0] == FVector(-3.25, 0.5, 9.0) && Mesh.Triangles.IsEmpty() &&
		   Mesh.MaterialIds.Num() == 1 && Mesh.MaterialIds[0] == 12345;
}

void ExpectFullArrays(const FHSTriangleMesh& Mesh, const char* What)
{
	const int32 T = Mesh.Triangles.Num();
	Expect(Mesh.MaterialIds.Num() == T && Mesh.GroupIds.Num() == T && Mesh.UVIslandIds.Num() == T &&
			   Mesh.SourceTriangleIds.Num() == T && Mesh.SourceVertexIds.Num() == Mesh.Vertices.Num(),
		   What);
}

void CheckSelection(const hs_mesh_fuzz::FCase& C, bool bValid)
{
	TArray<int32> Resolved;
	FString Error;
	const bool bResolved = ResolveTriangleSelection(C.Mesh, C.Selection, Resolved, Error);
	Expect(bResolved == Error.IsEmpty(), "a selection's answer and its error text disagree");
	if (!bValid)
	{
		Expect(!bResolved, "a selection of an invalid mesh was resolved");
	}
	if (bResolved)
	{
		for (int32 I = 0; I < Resolved.Num(); ++I)
		{
			Expect(Resolved[I] >= 0 && Resolved[I] < C.Mesh.Triangles.Num(), "a resolved index is out of range");
			Expect(I == 0 || Resolved[I - 1] < Resolved[I], "resolved indices are not ascending and distinct");
		}
		Expect(!C.Selection.IsEmpty() || Resolved.Num() == C.Mesh.Triangles.Num(),
			   "an empty selection did not select every triangle");
	}

	FHSTriangleMesh Extracted = Sentinel();
	const bool bExtracted = ExtractTriangleSelection(C.Mesh, C.Selection, Extracted, Error);
	Expect(bExtracted == bResolved, "extraction and resolution disagree");
	if (!bExtracted)
	{
		Expect(IsSentinel(Extracted), "a failed extraction changed its output");
		return;
	}
	Expect(Extracted.Triangles.Num() == Resolved.Num(), "the extraction does not hold the selected triangles");
	ExpectFullArrays(Extracted, "an extracted mesh lacks a full-length array");
	FString ExtractedError;
	Expect(Extracted.Validate(ExtractedError), "an extracted mesh is invalid");
	for (int32 I = 0; I < Resolved.Num(); ++I)
	{
		const FIntVector& Source = C.Mesh.Triangles[Resolved[I]];
		const FIntVector& Own = Extracted.Triangles[I];
		Expect(Extracted.Vertices[Own.X] == C.Mesh.Vertices[Source.X] && Extracted.Vertices[Own.Y] == C.Mesh.Vertices[Source.Y] &&
				   Extracted.Vertices[Own.Z] == C.Mesh.Vertices[Source.Z],
			   "an extracted triangle moved");
	}
}

void CheckCleanup(const hs_mesh_fuzz::FCase& C)
{
	FHSTriangleMesh Clean = Sentinel();
	FHSMeshCleanupReport Report;
	Report.Warnings.Add(TEXT("left over from an earlier call"));
	const bool bCleaned = CleanupMesh(C.Mesh, Clean, Report, C.Options);
	Expect(bCleaned == Report.Error.IsEmpty(), "clean-up's answer and its error text disagree");
	Expect(Report.WeldedVertices >= 0 && Report.RemovedTriangles >= 0 && Report.CappedTriangles >= 0 &&
			   Report.OpenBoundaryEdges >= 0 && Report.SplitVertices >= 0,
		   "a clean-up count is negative");
	Expect(Report.WeldedVertices <= C.Mesh.Vertices.Num() && Report.RemovedTriangles <= C.Mesh.Triangles.Num(),
		   "clean-up counts more than the mesh holds");
	for (const FString& Warning : Report.Warnings)
	{
		Expect(Warning != TEXT("left over from an earlier call"), "the report kept an earlier call's warning");
	}
	if (!bCleaned)
	{
		Expect(IsSentinel(Clean), "a failed clean-up changed its output");
		return;
	}
	FString Error;
	Expect(Clean.Validate(Error), "a cleaned mesh is invalid");
	ExpectFullArrays(Clean, "a cleaned mesh lacks a full-length array");
	Expect(Clean.Triangles.Num() ==
			   C.Mesh.Triangles.Num() - Report.RemovedTriangles + Report.CappedTriangles,
		   "the cleaned triangles are not the kept and capped ones");
	Expect(Clean.Vertices.Num() == C.Mesh.Vertices.Num() - Report.WeldedVertices + Report.SplitVertices,
		   "the cleaned vertices are not the kept and split ones");
	// No two kept triangles name the same three vertices (a cap may close a hole with a triangle's own
	// corners, the other way round: the caps come last and are left out).
	std::set<std::tuple<int32, int32, int32>> Seen;
	for (int32 I = 0; I < Clean.Triangles.Num() - Report.CappedTriangles; ++I)
	{
		const FIntVector& T = Clean.Triangles[I];
		int32 V[3] = {T.X, T.Y, T.Z};
		std::sort(V, V + 3);
		Expect(Seen.insert({V[0], V[1], V[2]}).second, "a cleaned mesh repeats a triangle");
	}
	if (C.Options.bAnalyzeBoundaries)
	{
		TArray<FHSEdgeUseRecord> Records;
		Expect(CheckManifoldEdges(Clean, Records, Error), "a cleaned mesh with boundary analysis is not manifold");
		if (C.Options.bCapSimplePlanarHoles)
		{
			for (const FHSEdgeUseRecord& Record : Records)
			{
				Expect(Record.UseCount == 2, "a capped mesh still has an open edge");
			}
		}
		const TArray<TArray<int32>> Neighbours = BuildTriangleNeighbors(Clean);
		Expect(Neighbours.Num() == Clean.Triangles.Num(), "a neighbour list per triangle");
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	hs_mesh_fuzz::FCase C = hs_mesh_fuzz::ReadCase(Data, Size);
	if (C.Flags & hs_mesh_fuzz::DynamicMesh)
	{
		FString Error;
		Expect(hs_mesh_fuzz::ReadThroughDynamicMesh(C, Error), "reading a dynamic mesh broke a promise");
	}
	FString Error;
	const bool bValid = C.Mesh.Validate(Error);
	Expect(bValid == Error.IsEmpty(), "validation's answer and its error text disagree");
	CheckSelection(C, bValid);
	CheckCleanup(C);

	// The helpers run on meshes of any content: a corner out of range is left alone, never read.
	FHSTriangleMesh Split = C.Mesh;
	const int32 Added = SplitNonManifoldVertices(Split);
	Expect(Added >= 0 && Split.Vertices.Num() == C.Mesh.Vertices.Num() + Added && Split.Triangles.Num() == C.Mesh.Triangles.Num(),
		   "splitting changed more than it added");
	if (bValid && !C.Mesh.Triangles.IsEmpty())
	{
		// A loop of the first triangle's corners and two out-of-range vertices: refused or capped, never read past.
		FHSTriangleMesh Capped = C.Mesh;
		const FIntVector& First = C.Mesh.Triangles[0];
		int32 Counter = 0;
		const TArray<int32> Loop = {First.X, First.Y, First.Z};
		CapPlanarBoundaryLoop(Capped, Loop, 1e-6, Counter);
		Expect(Capped.Triangles.Num() == C.Mesh.Triangles.Num() + Counter, "capping counted other than it added");
		const TArray<int32> BadLoop = {First.X, C.Mesh.Vertices.Num(), -1};
		Counter = 0;
		Expect(!CapPlanarBoundaryLoop(Capped, BadLoop, 1e-6, Counter) && Counter == 0, "a loop of missing vertices was capped");
	}
	return 0;
}
