/*
 * Builds geometry, settings and a world for the run-time tests, and drives frames until an
 * asynchronous request is done. SetUp starts the job queue once the world exists, and TearDown
 * stops it before the components and the world go. The Make helpers enter what they create in
 * Registered or Rooted, the two lists TearDown walks to release it. PumpUntil runs frames while it
 * waits; WaitForTasks only sleeps, so a test can let work finish with no frame run in between.
 */
#include "HSRuntimeTestSupport.h"

#include "FramePump.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/CoreDelegates.h"
#include "Modules/ModuleManager.h"
#include "Tasks/Task.h"

namespace HSRuntimeTest
{
namespace
{
// The engine's exit steps, run once after the last test: no task of the queue may outlive the program's
// statics.
class FEngineExitEnvironment : public ::testing::Environment
{
public:
	void TearDown() override
	{
		// Listeners of the pre-exit event run while modules are still loaded and the workers still
		// run; the workers stop last.
		FCoreDelegates::OnPreExit.Broadcast();
		FModuleManager::Get().UnloadModulesAtShutdown();
		CollectGarbage();
		UE::Tasks::StopWorkers();
	}
};
// The pointer exists so that its initialiser registers the environment before the tests run.
// GoogleTest owns the object and deletes it.
const ::testing::Environment* const GExitEnvironment = ::testing::AddGlobalTestEnvironment(new FEngineExitEnvironment);

double Now()
{
	return FPlatformTime::Seconds();
}
}

// The triangles name corners 0 to 7 directly, so Mesh must be empty on entry.
void AppendCube(UE::Geometry::FDynamicMesh3& Mesh, double Half)
{
	// The bits of Corner choose the signs: 5 is binary 101 and gives (Half, -Half, Half).
	for (int32 Corner = 0; Corner < 8; ++Corner)
		Mesh.AppendVertex(FVector((Corner & 1) ? Half : -Half, (Corner & 2) ? Half : -Half, (Corner & 4) ? Half : -Half));
	// Counter-clockwise from outside in the plugin's sense; the engine's dynamic meshes wind the other way.
	const int32 Triangles[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
		{2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
	// Swapping the last two indices flips the winding: {0, 2, 3} goes in as 0, 3, 2.
	for (const auto& Triangle : Triangles)
		Mesh.AppendTriangle(Triangle[0], Triangle[2], Triangle[1]);
}

void AppendTorus(UE::Geometry::FDynamicMesh3& Mesh, double Major, double Minor, int32 Rings, int32 Sides)
{
	const double TwoPi = 6.283185307179586;
	for (int32 Ring = 0; Ring < Rings; ++Ring)
	{
		const double U = TwoPi * Ring / Rings;
		for (int32 Side = 0; Side < Sides; ++Side)
		{
			const double V = TwoPi * Side / Sides;
			const double Radius = Major + Minor * std::cos(V);
			Mesh.AppendVertex(FVector(Radius * std::cos(U), Radius * std::sin(U), Minor * std::sin(V)));
		}
	}
	// Both indices wrap, so the last ring and side join the first. With 48 rings of 24 sides,
	// Index(48, 24) is 0 again and no seam vertices are doubled. As with the cube, Mesh must start
	// empty.
	auto Index = [&](int32 Ring, int32 Side) { return (Ring % Rings) * Sides + (Side % Sides); };
	for (int32 Ring = 0; Ring < Rings; ++Ring)
		for (int32 Side = 0; Side < Sides; ++Side)
		{
			const int32 A = Index(Ring, Side), B = Index(Ring + 1, Side), C = Index(Ring + 1, Side + 1), D = Index(Ring, Side + 1);
			// Engine winding (clockwise from outside).
			Mesh.AppendTriangle(A, C, B);
			Mesh.AppendTriangle(A, D, C);
		}
}

FHSRuntimeSettings MakeCleaveSettings(int32 MaxHulls)
{
	FHSRuntimeSettings Settings;
	Settings.Decomposition.BackendName = FName(TEXT("Cleave"));
	Settings.Decomposition.MaxHulls = MaxHulls;
	Settings.TimeBudgetSeconds = 0.0;
	return Settings;
}

FHSRuntimeSettings MakeLongRunningSettings()
{
	FHSRuntimeSettings Settings = MakeCleaveSettings(1024);
	Settings.Decomposition.Threshold = 0.0001;
	Settings.Decomposition.SampleResolution = 1000000;
	Settings.Decomposition.SearchIterations = 10000;
	Settings.Decomposition.SearchDepth = 10;
	return Settings;
}

void FGameFixture::SetUp()
{
	ResetEngineExitRequestForTesting();
	GameInstance = NewObject<UGameInstance>();
	// The fixture's plain pointer is invisible to the garbage collector, so the root set keeps the
	// instance alive.
	GameInstance->AddToRoot();
	GameInstance->Init();
	World = GameInstance->StartGameWorld();
	FHSRuntimeJobQueue::Start();
}

void FGameFixture::TearDown()
{
	// Stopped first, while the targets and the world that jobs may refer to still exist.
	FHSRuntimeJobQueue::Shutdown();
	ResetEngineExitRequestForTesting();
	FPlatformTime::ClearTestSeconds();
	for (UPrimitiveComponent* Component : Registered)
		Component->UnregisterComponent();
	for (UObject* Object : Rooted)
		Object->RemoveFromRoot();
	World->DestroyWorld(false);
	GameInstance->Shutdown();
	GameInstance->RemoveFromRoot();
	CollectGarbage();
}

UDynamicMeshComponent* FGameFixture::MakeCubeComponent()
{
	UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(World);
	Component->GetDynamicMesh()->EditMesh([](UE::Geometry::FDynamicMesh3& Mesh) { AppendCube(Mesh, CubeHalf); });
	Component->RegisterComponent();
	Registered.Add(Component);
	return Component;
}

UDynamicMeshComponent* FGameFixture::MakeTorusComponent(int32 Rings, int32 Sides)
{
	UDynamicMeshComponent* Component = NewObject<UDynamicMeshComponent>(World);
	Component->GetDynamicMesh()->EditMesh([&](UE::Geometry::FDynamicMesh3& Mesh) { AppendTorus(Mesh, 40.0, 12.0, Rings, Sides); });
	Component->RegisterComponent();
	Registered.Add(Component);
	return Component;
}

void FGameFixture::GivePreviousCollision(UDynamicMeshComponent* Component)
{
	FKAggregateGeom Previous;
	FKSphereElem Sphere;
	Sphere.Radius = 3.0f;
	Previous.SphereElems.Add(Sphere);
	Component->SetSimpleCollisionShapes(Previous, true);
	Component->UpdateCollision(false);
}

bool FGameFixture::HasOnlyPreviousCollision(UDynamicMeshComponent* Component)
{
	// Both counts are needed: a single generated box or convex also gives one element, but no
	// sphere.
	const FKAggregateGeom& Shapes = Component->GetSimpleCollisionShapes();
	return Shapes.GetElementCount() == 1 && Shapes.SphereElems.Num() == 1;
}

UEventRecorder* FGameFixture::MakeRecorder()
{
	UEventRecorder* Recorder = NewObject<UEventRecorder>();
	Recorder->AddToRoot();
	Rooted.Add(Recorder);
	return Recorder;
}

bool FGameFixture::PumpUntil(TFunction<bool()> Done, double Seconds)
{
	// Done is asked before the deadline is checked, so a condition that already holds runs no
	// frame, and one that comes true in the last frame still counts.
	const double End = Now() + Seconds;
	while (!Done())
	{
		if (Now() > End)
			return false;
		FFramePump::PumpFrame(World);
		FPlatformProcess::Sleep(0.001f);
	}
	return true;
}

bool FGameFixture::WaitForTasks(double Seconds)
{
	const double End = Now() + Seconds;
	while (!FHSRuntimeJobQueue::HaveAllTasksCompleted())
	{
		if (Now() > End)
			return false;
		// The short sleep leaves the processor to the workers instead of spinning.
		FPlatformProcess::Sleep(0.001f);
	}
	return true;
}
}
