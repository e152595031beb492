// Walkable clearance timings on one thread: the fast winding-number tree (build, then 262,144 queries at
// random points of the mesh's box widened by a tenth) and BuildWalkableSamples at its largest sample budget,
// on the shared meshes given by name (default: nefertiti.obj, the largest) or a code-made sphere when absent.
// Usage: walkable_bench [mesh.obj ...]
#include "BenchOptions.h"
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "HSWalkableSamples.h"
#include "MeshAdapter.h"
#include "Spatial/FastWinding.h"
#include "Spatial/MeshAABBTree3.h"
#include "HSTestMeshes.h"
#include "TestMeshes.h"

using hs_core_test::FromTestMesh;

namespace
{
using FClock = std::chrono::steady_clock;
using FAdapter = UE::Geometry::TIndexMeshArrayAdapter<FVector, FIntVector>;

double SecondsSince(FClock::time_point Start)
{
	return std::chrono::duration<double>(FClock::now() - Start).count();
}

void Run(const std::string& Name, const FHSTriangleMesh& Mesh)
{
	constexpr int32 Queries = 262144;
	const FAdapter Adapter(&Mesh.Vertices, &Mesh.Triangles);
	FClock::time_point Start = FClock::now();
	const UE::Geometry::TMeshAABBTree3<FAdapter> Tree(&Adapter);
	const UE::Geometry::TFastWindingTree<FAdapter> Winding(&Tree);
	const double BuildSeconds = SecondsSince(Start);

	FBox Bounds(Mesh.Vertices);
	const FVector Margin = (Bounds.Max - Bounds.Min) * 0.1;
	std::mt19937 Random(1);
	std::uniform_real_distribution<double> Unit(0.0, 1.0);
	std::vector<FVector> Points(Queries);
	for (FVector& Point : Points)
		Point = Bounds.Min - Margin + FVector(Unit(Random), Unit(Random), Unit(Random)) * ((Bounds.Max - Bounds.Min) + Margin * 2.0);
	Start = FClock::now();
	int32 Inside = 0;
	for (const FVector& Point : Points)
		Inside += std::abs(Winding.FastWindingNumber(Point)) > 0.5 ? 1 : 0;
	const double QuerySeconds = SecondsSince(Start);

	const double Size = (Bounds.Max - Bounds.Min).GetMax();
	std::printf("%-16s %7d tris, %.1f cm  winding tree build %.3f s, %d queries %.3f s (%.2f us each, %d inside)\n", Name.c_str(),
				Mesh.Triangles.Num(), Size, BuildSeconds, Queries, QuerySeconds, 1e6 * QuerySeconds / Queries, Inside);

	// The sample build at the largest budget: with the default heights, and with heights in the mesh's scale.
	for (const bool bScaled : {false, true})
	{
		FHSDecompositionSettings Settings;
		Settings.bProtectWalkableClearance = true;
		Settings.WalkableMaxSamples = 262144;
		if (bScaled)
		{
			Settings.WalkableClearanceTolerance = Size * 0.001;
			Settings.WalkableClearanceHeight = Size * 0.5;
			Settings.NegativeSpaceRadius = Size * 0.02;
		}
		FHSWalkableSamples Samples;
		FString Error;
		Start = FClock::now();
		const bool bBuilt = BuildWalkableSamples(Samples, Mesh, Settings, FHSCancellationToken(), Error);
		const double SampleSeconds = SecondsSince(Start);
		std::printf("%-16s   samples (%s heights, up to %.1f cm): %s, %d kept, %.3f s\n", Name.c_str(), bScaled ? "scaled" : "default",
					Settings.WalkableClearanceHeight, bBuilt ? "built" : *Error, Samples.Num(), SampleSeconds);
	}
}
}

int main(int Argc, char** Argv)
{
	std::vector<std::string> Names;
	hs_bench::Options Cli("walkable_bench", "[SHARED-NAME|FILE.obj ...]",
						  "Times the walkable samples on shared meshes or OBJ files (default: nefertiti.obj).");
	if (const int Exit = Cli.Parse(Argc, Argv, &Names); Exit >= 0)
		return Exit;
	if (Names.empty())
		Names.push_back("nefertiti.obj");
	for (const std::string& Name : Names)
	{
		hs_test::TestMesh Loaded;
		if (hs_test::LoadSharedMesh(Name, Loaded) || hs_test::LoadObj(Name, Loaded))
			Run(Name, FromTestMesh(Loaded));
		else
		{
			std::printf("%s not found; a code-made sphere instead\n", Name.c_str());
			Run("sphere", FromTestMesh(hs_test::MakeSphere(100.0, 160, 320, 0.1)));
		}
	}
	return 0;
}
