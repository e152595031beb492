// Automatic closing per open mesh: the closing search (CloseSurface) and the whole closing request
// (RunAutoClosing). Prints one row per mesh; peak memory is the process's high-water mark so far.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "HSAutoClosing.h"
#include "HSTestMeshes.h"

using namespace hs_core_test;

namespace
{
// The steady clock does not jump when the system time is changed. Its origin is arbitrary, so only
// the difference of two calls means anything.
double Now()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The peak never falls, so a small mesh listed after a large one still shows the large one's
// figure; the order of the items affects this column.
long PeakKilobytes()
{
	rusage Usage{};
	getrusage(RUSAGE_SELF, &Usage);
	return Usage.ru_maxrss;
}


// A triangle stays when its corner heights sum below zero, which puts its centroid under z = 0:
// heights 0, -3, -3 stay, 0, 0, 3 go. All vertices are copied, used or not, so the triangle
// indices remain valid.
FHSTriangleMesh OpenHemisphere()
{
	const FHSTriangleMesh Sphere = FromTestMesh(hs_test::MakeSphere(50.0, 48, 96));
	FHSTriangleMesh Out;
	Out.Vertices = Sphere.Vertices;
	for (const FIntVector& T : Sphere.Triangles)
		if (Sphere.Vertices[T.X].Z + Sphere.Vertices[T.Y].Z + Sphere.Vertices[T.Z].Z < 0.0)
			Out.Triangles.Add(T);
	return Out;
}
}

int main()
{
	struct FItem
	{
		std::string Name;
		FHSTriangleMesh Mesh;
	};
	std::vector<FItem> Items;
	const FHSTriangleMesh Box = MakeBoxMesh(FVector(0, 0, 0), FVector(100, 100, 100));
	Items.push_back({"box, one face open", hs_core_test::WithoutTriangles(Box, {2, 3})});
	Items.push_back({"box, two faces open", hs_core_test::WithoutTriangles(Box, {2, 3, 10, 11})});
	Items.push_back({"open hemisphere", OpenHemisphere()});
	for (const char* Name : {"bunny.obj", "teapot.obj"})
	{
		FHSTriangleMesh Mesh;
		if (LoadSharedTriangleMesh(Name, Mesh))
			Items.push_back({Name, Mesh});
		else
			std::printf("(%s not present, skipped)\n", Name);
	}
	std::printf("%-22s %8s %10s %10s %6s %10s %12s %12s %10s %10s\n", "mesh", "tris", "close s", "cell", "cands", "uncovered",
				"cells", "field calls", "request s", "peak MB");
	for (const FItem& Item : Items)
	{
		FHSAutoClosingStats Stats;
		FHSTriangleMesh Closed;
		FString Error;
		const FHSCancellationToken Token;
		const double Start = Now();
		// A failed closing does not end the run: the row is still printed, with a note at its end.
		const bool bClosed = CloseSurface(Item.Mesh, Item.Mesh, Token, Closed, Error, &Stats);
		const double CloseSeconds = Now() - Start;

		// An empty selection and default settings go into the request. State holds only pointers,
		// so these locals must outlive RunAutoClosing.
		const TArray<int32> Selection;
		const FHSDecompositionSettings Settings;
		FHSAutoClosingState State;
		State.Mesh = &Item.Mesh;
		State.Selection = &Selection;
		State.Settings = &Settings;
		State.Token = &Token;
		const double RequestStart = Now();
		RunAutoClosing(State);
		const double RequestSeconds = Now() - RequestStart;
		// The casts match %lld, since printf does not convert its arguments. Dividing by 1024
		// turns 204800 kilobytes into 200.0.
		std::printf("%-22s %8d %10.3f %10.4f %6d %10.4f %12lld %12lld %10.3f %10.1f%s\n", Item.Name.c_str(), Item.Mesh.Triangles.Num(),
					CloseSeconds, Stats.AcceptedCellSize, Stats.CandidatesTried, Stats.UncoveredFraction,
					(long long)Stats.March.CellsVisited, (long long)Stats.March.FieldCalls, RequestSeconds, PeakKilobytes() / 1024.0,
					bClosed ? "" : "  (not closed)");
	}
	return 0;
}
