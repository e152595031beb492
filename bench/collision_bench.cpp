// Cooking 32 convexes of 64 points each, then 10^5 line traces and 10^5 sphere sweeps against the body they
// make (the convexes scattered over a 200 cm cube, the queries aimed through it from random directions).
#include <benchmark/benchmark.h>

#include <random>

#include "Components/StaticMeshComponent.h"
#include "CoreUObject.h"
#include "Engine/StaticMesh.h"
#include "PhysicsEngine/BodySetup.h"

namespace
{
constexpr int32 NumConvexes = 32;
constexpr int32 PointsPerConvex = 64;
constexpr int32 NumQueries = 100000;

// Points in a squashed ball around a random centre: most are hull corners, some fall inside.
void FillConvexes(FKAggregateGeom& Geom)
{
	// The fixed seed gives the cooking and the query benchmarks the same convexes. All values come
	// from one stream, so adding or removing a draw changes every convex after it.
	std::mt19937 Random(2024);
	std::normal_distribution<double> Gauss(0.0, 1.0);
	std::uniform_real_distribution<double> Unit(0.0, 1.0);
	for (int32 Convex = 0; Convex < NumConvexes; ++Convex)
	{
		// Centres lie within 100 of the origin on each axis, and each half-size is between 5 and
		// 15.
		const FVector Centre(Unit(Random) * 200 - 100, Unit(Random) * 200 - 100, Unit(Random) * 200 - 100);
		const FVector Size(5 + 10 * Unit(Random), 5 + 10 * Unit(Random), 5 + 10 * Unit(Random));
		FKConvexElem Elem;
		for (int32 Point = 0; Point < PointsPerConvex; ++Point)
		{
			// Normalising three Gaussian values gives directions spread evenly over the sphere,
			// without bunching at the poles or corners.
			const FVector Direction = FVector(Gauss(Random), Gauss(Random), Gauss(Random)).GetSafeNormal();
			// With a half-size of 10 along x, a point in that direction lands 8 to 10 from the
			// centre.
			Elem.VertexData.Add(Centre + Direction * Size * (0.8 + 0.2 * Unit(Random)));
		}
		// The element's box depends on its points, so it is updated after the last one is added.
		Elem.UpdateElemBox();
		Geom.ConvexElems.Add(Elem);
	}
}

struct FQuery
{
	FVector Start, End;
};

TArray<FQuery> MakeQueries()
{
	std::mt19937 Random(77);
	std::normal_distribution<double> Gauss(0.0, 1.0);
	std::uniform_real_distribution<double> Unit(0.0, 1.0);
	TArray<FQuery> Queries;
	for (int32 Index = 0; Index < NumQueries; ++Index)
	{
		// A start 400 from the origin is outside every convex, even after the component's largest
		// scale of 1.2.
		const FVector Start = FVector(Gauss(Random), Gauss(Random), Gauss(Random)).GetSafeNormal() * 400;
		const FVector Target(Unit(Random) * 220 - 110, Unit(Random) * 220 - 110, Unit(Random) * 220 - 110);
		// Doubling the distance makes the target the midpoint: from x = 400 through 100, the query
		// ends at -200.
		Queries.Add({Start, Start + (Target - Start) * 2});
	}
	return Queries;
}

// The geometry is filled in before cooking, and the transform and mesh are set before registering.
// The rotation and uneven scale make the queries work through a full transform, not just an
// identity one.
UStaticMeshComponent* MakeCookedComponent()
{
	UStaticMesh* Mesh = NewObject<UStaticMesh>();
	Mesh->CreateBodySetup();
	FillConvexes(Mesh->GetBodySetup()->AggGeom);
	Mesh->GetBodySetup()->CreatePhysicsMeshes();
	UStaticMeshComponent* Component = NewObject<UStaticMeshComponent>();
	Component->SetWorldTransform(FTransform(FQuat(FVector(1, 1, 0).GetSafeNormal(), 0.4), FVector(0, 0, 0), FVector(1, 1.2, 0.9)));
	Component->SetStaticMesh(Mesh);
	Component->RegisterComponent();
	return Component;
}

void BM_Cook32ConvexesOf64Points(benchmark::State& State)
{
	UBodySetup* BodySetup = NewObject<UBodySetup>();
	FillConvexes(BodySetup->AggGeom);
	int64 Faces = 0;
	for (auto _ : State)
	{
		// Dropping the previous result makes each iteration cook again.
		BodySetup->InvalidatePhysicsData();
		BodySetup->CreatePhysicsMeshes();
		benchmark::DoNotOptimize(BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().Get());
	}
	// Faces are counted from the last cook, outside the timing; 3200 faces in total would report
	// 100 per convex.
	for (const FKConvexElem& Elem : BodySetup->AggGeom.ConvexElems)
		Faces += Elem.GetChaosConvexMesh()->NumFaces();
	State.counters["faces_per_convex"] = double(Faces) / NumConvexes;
	State.SetItemsProcessed(State.iterations() * NumConvexes);
}

void RunQueries(benchmark::State& State, double SweepRadius)
{
	// Built on the first call and then shared by traces and sweeps, so both face the same body and
	// queries, and the setup stays outside the timed loop.
	static UStaticMeshComponent* Component = MakeCookedComponent();
	static const TArray<FQuery> Queries = MakeQueries();
	int64 Hits = 0;
	for (auto _ : State)
	{
		// Restarting the count in each iteration makes the fraction describe one pass: 25000 hits
		// give 0.25 however many iterations run.
		Hits = 0;
		for (const FQuery& Query : Queries)
		{
			FHitResult Hit;
			// A radius of 0 selects the line trace, a positive one the sphere sweep.
			const bool bHit = SweepRadius > 0
								  ? Component->SweepComponent(Hit, Query.Start, Query.End, FQuat::Identity, FCollisionShape::MakeSphere(SweepRadius))
								  : Component->LineTraceComponent(Hit, Query.Start, Query.End, FCollisionQueryParams());
			Hits += bHit;
		}
		benchmark::DoNotOptimize(Hits);
	}
	State.counters["hit_fraction"] = double(Hits) / NumQueries;
	State.SetItemsProcessed(State.iterations() * NumQueries);
}

void BM_LineTraces(benchmark::State& State)
{
	RunQueries(State, 0.0);
}

void BM_SphereSweeps(benchmark::State& State)
{
	RunQueries(State, 4.0);
}
}

BENCHMARK(BM_Cook32ConvexesOf64Points)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineTraces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereSweeps)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
