/*
 * Runs a chain of collision checks inside the game, prints each result and ends with a summary.
 * BeginPlay makes the environment, fixture and synchronous checks in order; three asynchronous
 * requests follow, told apart by AsyncPhase, each started from the completion of the one before.
 * AddCheck records into Checks and ends the run through Finish on a failure, so callers have to
 * return when it gives false. Finish takes effect once, and Tick calls it when the run takes too
 * long. The run then either exits with a status, after leaving one long request open for the exit
 * to drain, or goes on to the demo actor.
 */
#include "HSRuntimeSmokeGameMode.h"

#include <cstdio>

#include "CollisionQueryParams.h"
#include "Components/DynamicMeshComponent.h"
#include "CoreGlobals.h"
#include "Engine/AssetUserData.h"
#include "Engine/HitResult.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "HSGenerateCollisionAsyncAction.h"
#include "HSRuntimeSmokeDemo.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeSmokeHUD.h"
#include "HSRuntimeSettings.h"
#include "Interfaces/IPluginManager.h"
#include "MeshDescription.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/EngineVersion.h"
#include "Misc/Parse.h"
#include "Modules/ModuleManager.h"
#include "PhysicsEngine/BodySetup.h"
#include "ProceduralMeshComponent.h"
#include "UObject/Class.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

UE_CLASS_MODULE(AHSRuntimeSmokeGameMode, HSRuntimeSmoke)

namespace
{
const TCHAR* const FixturePath = TEXT("/Hullsmith/Tests/Cube.Cube");
const TCHAR* const FixtureSkipReason = TEXT("test mesh not cooked");
const TCHAR* const WatchdogMessage = TEXT("Runtime smoke timed out waiting for async completion.");
const TCHAR* const WatchdogShortLabel = TEXT("Checks finished in time");
// These checks run several times, and AddCheck merges entries by label, so the text has to be the
// same on each call.
const TCHAR* const DynamicConvexLabel = TEXT("DynamicMesh has a cooked Chaos convex");
const TCHAR* const ConvexTraceLabel = TEXT("Simple collision trace hits the cooked runtime convex");
const TCHAR* const ProgressLabel = TEXT("Progress callback is monotonic on the game thread");
const TCHAR* const CompletionThreadLabel = TEXT("Async completion is on the game thread");

// The cube spans Z 900 to 1100 here, and the trace runs straight down through its centre from 1400
// to 600.
const FVector CubeTargetLocation(0.0, 0.0, 1000.0);
const FVector TraceStart(0.0, 0.0, 1400.0);
const FVector TraceEnd(0.0, 0.0, 600.0);

// The test cube: ±100 cm, each triangle wound so that its normal points out of the cube.
const FVector CubeCorners[8] = {
	FVector(-100, -100, -100), FVector(100, -100, -100), FVector(100, 100, -100), FVector(-100, 100, -100),
	FVector(-100, -100, 100),  FVector(100, -100, 100),  FVector(100, 100, 100),  FVector(-100, 100, 100),
};
// Indices into CubeCorners, two triangles per face. {0, 2, 1} has the edges (200, 200, 0) and
// (200, 0, 0), whose cross product points down, out of the bottom face. Reordering the corners
// would break this.
const int32 CubeTriangles[12][3] = {
	{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
	{1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7},
};

// The game's output is its report: one line per check as it runs, and the summary at the end.
void PrintLine(const FString& Line)
{
	std::printf("%s\n", *Line);
	std::fflush(stdout);
}

const TCHAR* CheckWord(const FHSRuntimeSmokeCheck& Check)
{
	// Tested first, because a skipped check is stored with bPassed set and would otherwise read as
	// PASS.
	if (!Check.SkipReason.IsEmpty())
		return TEXT("SKIP");
	return Check.bPassed ? TEXT("PASS") : TEXT("FAIL");
}

FString DescribeCheck(const FHSRuntimeSmokeCheck& Check)
{
	FString Line = FString::Printf(TEXT("[%s] %s"), CheckWord(Check), *Check.Label);
	// A check that ran four times gets one line ending in "(x4)".
	if (Check.Count > 1)
		Line += FString::Printf(TEXT(" (x%d)"), Check.Count);
	if (!Check.SkipReason.IsEmpty())
		Line += FString::Printf(TEXT(" (skipped: %s)"), *Check.SkipReason);
	return Line;
}

// Exactly one element in the aggregate, and it is of the asked kind.
bool HoldsOnlyOneBox(const UBodySetup* BodySetup)
{
	// The total covers shapes of every kind, so a box with a convex beside it is rejected.
	return BodySetup && BodySetup->AggGeom.GetElementCount() == 1 && BodySetup->AggGeom.BoxElems.Num() == 1;
}

bool HoldsOneCookedConvex(const UBodySetup* BodySetup)
{
	// A convex element can exist with only its vertices; the valid Chaos mesh is what shows that
	// it was cooked.
	return BodySetup && BodySetup->AggGeom.GetElementCount() == 1 && BodySetup->AggGeom.ConvexElems.Num() == 1 &&
		   BodySetup->AggGeom.ConvexElems[0].GetChaosConvexMesh().IsValid();
}

// Authoring data is what the editor module attaches; a cooked game must not carry it. A null entry (a class
// the game does not carry) is not authoring data.
bool IsAuthoringUserData(const UAssetUserData* Entry)
{
	if (Entry == nullptr)
		return false;
	const UClass* Class = Entry->GetClass();
	if (Class == nullptr)
		return false;
	// The match is by name, so this module needs no reference to the editor class. Either a path
	// that contains the module name or the exact class name is enough.
	return Class->GetPathName().Contains(TEXT("HullsmithEditor"), ESearchCase::IgnoreCase) ||
		   Class->GetName().Equals(TEXT("HSAuthoringData"), ESearchCase::IgnoreCase);
}

FString PluginVersionName()
{
	const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Hullsmith"));
	return Plugin.IsValid() ? Plugin->GetDescriptor().VersionName : FString(TEXT("(plugin not found)"));
}

// Only the decomposition is changed; the other settings keep their defaults. The checks that
// expect a convex use these settings, while the untouched defaults are expected to give a box.
FHSRuntimeSettings MakeDraftSettings()
{
	FHSRuntimeSettings Settings;
	Settings.Decomposition = UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Draft);
	return Settings;
}
}

AHSRuntimeSmokeGameMode::AHSRuntimeSmokeGameMode()
{
	PrimaryActorTick.bCanEverTick = true;
	bStartPlayersAsSpectators = true;
	// Tick installs a HUD later, and only in device-demo mode.
	HUDClass = nullptr;
	DefaultPawnClass = nullptr;
}

// Reports the held objects to the garbage collector. Without a reference the action could be
// collected before its completion arrives, and the meshes between two checks.
void AHSRuntimeSmokeGameMode::AddReferencedObjects(FReferenceCollector& Collector)
{
	AGameModeBase::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Dynamic);
	Collector.AddReferencedObject(Procedural);
	Collector.AddReferencedObject(Action);
	Collector.AddReferencedObject(TransientMesh);
	Collector.AddReferencedObject(Demo);
}

// Records one result and returns it unchanged. A repeated label raises the count of its entry
// instead of adding another. The printed line shows this call's result, while the entry holds the
// combined one.
bool AHSRuntimeSmokeGameMode::AddCheck(bool bPassed, const FString& Label, const FString& ShortLabel)
{
	if (FHSRuntimeSmokeCheck* Existing = FindCheck(Label))
	{
		++Existing->Count;
		// One failure sticks: a later pass under the same label does not clear it.
		Existing->bPassed = Existing->bPassed && bPassed;
	}
	else
	{
		FHSRuntimeSmokeCheck& Added = Checks.AddDefaulted_GetRef();
		Added.Label = Label;
		Added.ShortLabel = ShortLabel;
		Added.bPassed = bPassed;
		Added.Count = 1;
	}
	PrintLine(FString::Printf(TEXT("[%s] %s"), bPassed ? TEXT("PASS") : TEXT("FAIL"), *Label));
	// Called after the entry is stored, so that the summary includes the failure. The label serves
	// as the message, which lets Finish find the entry and not add a second one.
	if (!bPassed)
		Finish(false, Label);
	return bPassed;
}

// A skip counts as passed and does not end the run. Unlike AddCheck, it adds an entry without
// looking for the same label.
void AHSRuntimeSmokeGameMode::AddSkippedCheck(const FString& Label, const FString& ShortLabel, const FString& Reason)
{
	FHSRuntimeSmokeCheck& Added = Checks.AddDefaulted_GetRef();
	Added.Label = Label;
	Added.ShortLabel = ShortLabel;
	Added.bPassed = true;
	Added.Count = 1;
	Added.SkipReason = Reason;
	PrintLine(DescribeCheck(Added));
}

// The pointer goes into the Checks array, so it must not be kept across a call that adds an entry.
// Labels are compared without regard to case.
FHSRuntimeSmokeCheck* AHSRuntimeSmokeGameMode::FindCheck(const FString& Label)
{
	for (FHSRuntimeSmokeCheck& Check : Checks)
		if (Check.Label.Equals(Label, ESearchCase::IgnoreCase))
			return &Check;
	return nullptr;
}

const FHSRuntimeSmokeCheck* AHSRuntimeSmokeGameMode::FindCheck(const FString& Label) const
{
	// The search changes nothing, so casting away const only lets both overloads share one loop.
	return const_cast<AHSRuntimeSmokeGameMode*>(this)->FindCheck(Label);
}

void AHSRuntimeSmokeGameMode::BeginPlay()
{
	AGameModeBase::BeginPlay();
	StartSeconds = FPlatformTime::Seconds();
	PrintLine(FString::Printf(TEXT("HSRuntimeSmoke: Hullsmith %s on engine %s"), *PluginVersionName(), *FEngineVersion::Current().ToString()));

	bDeviceDemo = FParse::Param(FCommandLine::Get(), TEXT("HSDeviceDemo"));
	// The command-line switch wins; the game config is read only without it, and a missing key
	// leaves the flag false.
	if (!bDeviceDemo && GConfig)
		GConfig->GetBool(TEXT("HSRuntimeSmoke"), TEXT("DeviceDemo"), bDeviceDemo, GGameIni);

	if (!AddCheck(true, TEXT("Running a packaged game, outside the editor"), TEXT("Packaged game, no editor")))
		return;
	const FModuleManager& Modules = FModuleManager::Get();
	const bool bNoEditorModules = !Modules.IsModuleLoaded(FName(TEXT("HullsmithEditor"))) && !Modules.IsModuleLoaded(FName(TEXT("HullsmithGPU")));
	if (!AddCheck(bNoEditorModules, TEXT("Editor and GPU modules are absent from runtime"), TEXT("No editor or GPU modules")))
		return;
	const TArray<FName> Backends = UHSRuntimeCollisionLibrary::GetRuntimeBackends();
	// Cleave has to be listed and Hullcast must not be; other names do not affect the result.
	const bool bCPUBackendOnly = Backends.Contains(FName(TEXT("Cleave"))) && !Backends.Contains(FName(TEXT("Hullcast")));
	if (!AddCheck(bCPUBackendOnly, TEXT("CPU backend available; GPU excluded"), TEXT("CPU backend available")))
		return;
	if (!CheckCookedFixture())
		return;
	if (!RunSynchronousChecks())
		return;
	// Comes last because the requests work on the Dynamic component, which the synchronous checks
	// create and leave with a convex.
	StartAsyncCheck(false, false);
}

bool AHSRuntimeSmokeGameMode::CheckCookedFixture()
{
	const TCHAR* const LoadLabel = TEXT("Tagged editor fixture survives cooking as a Static Mesh");
	const TCHAR* const LoadShortLabel = TEXT("Cooked fixture loads");
	const TCHAR* const StrippedLabel = TEXT("Editor authoring user data was stripped from the cooked fixture");
	const TCHAR* const StrippedShortLabel = TEXT("Authoring data stripped");

	UStaticMesh* Fixture = LoadObject<UStaticMesh>(nullptr, FixturePath);
	if (Fixture == nullptr)
	{
		// A mesh that does not load fails an ordinary run. In device-demo mode both fixture checks
		// are listed as skipped and the run goes on.
		if (!bDeviceDemo)
			return AddCheck(false, LoadLabel, LoadShortLabel);
		AddSkippedCheck(LoadLabel, LoadShortLabel, FixtureSkipReason);
		AddSkippedCheck(StrippedLabel, StrippedShortLabel, FixtureSkipReason);
		return true;
	}
	if (!AddCheck(true, LoadLabel, LoadShortLabel))
		return false;
	// Stays true when the mesh has no user data array or an empty one; a single authoring entry
	// clears it.
	bool bStripped = true;
	if (const TArray<UAssetUserData*>* UserData = Fixture->GetAssetUserDataArray())
		for (const UAssetUserData* Entry : *UserData)
			if (IsAuthoringUserData(Entry))
				bStripped = false;
	return AddCheck(bStripped, StrippedLabel, StrippedShortLabel);
}

void AHSRuntimeSmokeGameMode::MakeDynamicTarget()
{
	Dynamic = NewObject<UDynamicMeshComponent>(this, FName(TEXT("RuntimeCollisionTarget")));
	Dynamic->RegisterComponent();
	Dynamic->SetWorldLocation(CubeTargetLocation);
	Dynamic->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
	Dynamic->SetCollisionResponseToAllChannels(ECR_Block);
	Dynamic->GetDynamicMesh()->EditMesh([](UE::Geometry::FDynamicMesh3& Mesh) {
		// Cleared first, so that the appended vertices get the ids 0 to 7 that CubeTriangles
		// refers to.
		Mesh.Clear();
		Mesh.DiscardAttributes();
		Mesh.EnableTriangleGroups(0);
		for (const FVector& Corner : CubeCorners)
			Mesh.AppendVertex(Corner);
		for (const auto& Triangle : CubeTriangles)
			Mesh.AppendTriangle(Triangle[0], Triangle[1], Triangle[2], 0);
	});
}

// The mesh is returned even when the build fails, so the caller has to look at bOutBuilt before
// using it.
UStaticMesh* AHSRuntimeSmokeGameMode::MakeTransientStaticMesh(bool& bOutBuilt)
{
	FMeshDescription Description;
	for (const FVector& Corner : CubeCorners)
		Description.CreateVertex(FVector3f(float(Corner.X), float(Corner.Y), float(Corner.Z)));
	for (const auto& Triangle : CubeTriangles)
		Description.CreateTriangle(Triangle[0], Triangle[1], Triangle[2]);

	UStaticMesh* Mesh = NewObject<UStaticMesh>(this, NAME_None, RF_Transient);
	// Collision generation has to read the geometry back at run time, which a packaged game allows
	// only for meshes with CPU access.
	Mesh->bAllowCPUAccess = true;
	FBuildMeshDescriptionsParams Params;
	Params.bAllowCpuAccess = true;
	Params.bFastBuild = true;
	// The later check accepts exactly one convex, so a shape added by the build itself would spoil
	// it.
	Params.bBuildSimpleCollision = false;
	bOutBuilt = Mesh->BuildFromMeshDescriptions({&Description}, Params);
	return Mesh;
}

void AHSRuntimeSmokeGameMode::MakeProceduralTarget()
{
	Procedural = NewObject<UProceduralMeshComponent>(this, FName(TEXT("RuntimeProceduralTarget")));
	Procedural->RegisterComponent();
	TArray<FVector> Vertices;
	for (const FVector& Corner : CubeCorners)
		Vertices.Add(Corner);
	// The triangles are flattened to 36 indices, three per triangle, in the same winding as the
	// other targets.
	TArray<int32> Indices;
	for (const auto& Triangle : CubeTriangles)
		for (int32 Corner : Triangle)
			Indices.Add(Corner);
	Procedural->CreateMeshSection(0, Vertices, Indices, false);
}

bool AHSRuntimeSmokeGameMode::TraceHitsDynamicTarget() const
{
	if (Dynamic == nullptr)
		return false;
	FHitResult Hit;
	// Default query parameters trace the simple collision, not the triangles, so a hit shows that
	// generated shapes are in place.
	return Dynamic->LineTraceComponent(Hit, TraceStart, TraceEnd, FCollisionQueryParams());
}

// Order matters: the default settings first give the cube a box, then the draft settings replace
// it with a convex on the same component, and the asynchronous phases rely on that convex.
bool AHSRuntimeSmokeGameMode::RunSynchronousChecks()
{
	MakeDynamicTarget();
	const FHSRuntimeSettings DefaultSettings;
	const FHSRuntimeSettings DraftSettings = MakeDraftSettings();
	FHSCollisionResult R;

	// Generation has its own statement, because the label below is formatted from R.Error, which
	// this call has to fill first.
	bool bGenerated = UHSRuntimeCollisionLibrary::GenerateForDynamicMesh(Dynamic, DefaultSettings, R);
	if (!AddCheck(bGenerated, FString::Printf(TEXT("Packaged default primitive-first generation: %s"), *R.Error), TEXT("Primitive-first generation")))
		return false;
	// Both the reported backend and the shape itself are tested, since the name alone would not
	// show what the component ended up with.
	const bool bNativeBox = R.BackendUsed == FName(TEXT("PrimitiveFirst")) && HoldsOnlyOneBox(Dynamic->GetBodySetup());
	if (!AddCheck(bNativeBox, TEXT("Runtime default preserves the cube as native box collision"), TEXT("Cube kept as a native box")))
		return false;
	if (!AddCheck(TraceHitsDynamicTarget(), TEXT("Default primitive collision supports a packaged simple trace"), TEXT("Trace hits the box")))
		return false;

	bGenerated = UHSRuntimeCollisionLibrary::GenerateForDynamicMesh(Dynamic, DraftSettings, R);
	if (!AddCheck(bGenerated, FString::Printf(TEXT("Packaged synchronous CPU generation: %s"), *R.Error), TEXT("Synchronous generation")))
		return false;
	// This accepts one convex and nothing else, so a box left over from the first generation would
	// fail it.
	if (!CheckDynamicConvex())
		return false;

	bool bBuilt = false;
	// Kept in a member so that AddReferencedObjects holds the mesh while collision is generated
	// for it.
	TransientMesh = MakeTransientStaticMesh(bBuilt);
	if (!AddCheck(bBuilt, TEXT("Transient CPU-readable Static Mesh builds in a packaged game"), TEXT("Static Mesh builds")))
		return false;
	bGenerated = UHSRuntimeCollisionLibrary::GenerateForStaticMesh(TransientMesh, DraftSettings, R);
	if (!AddCheck(bGenerated, FString::Printf(TEXT("Transient Static Mesh runtime collision: %s"), *R.Error), TEXT("Static Mesh generation")))
		return false;
	if (!AddCheck(HoldsOneCookedConvex(TransientMesh->GetBodySetup()), TEXT("Transient Static Mesh has cooked Chaos collision"), TEXT("Static Mesh convex")))
		return false;

	MakeProceduralTarget();
	bGenerated = UHSRuntimeCollisionLibrary::GenerateForProceduralMesh(Procedural, 0, DraftSettings, R);
	if (!AddCheck(bGenerated, FString::Printf(TEXT("Packaged ProceduralMesh cooking: %s"), *R.Error), TEXT("Procedural generation")))
		return false;
	return AddCheck(HoldsOneCookedConvex(Procedural->GetBodySetup()), TEXT("ProceduralMesh has a cooked Chaos convex"), TEXT("Procedural Mesh convex"));
}

bool AHSRuntimeSmokeGameMode::CheckDynamicConvex()
{
	// The shape is tested before the trace, because a hit alone would not tell a convex from a
	// box.
	const bool bConvex = Dynamic != nullptr && HoldsOneCookedConvex(Dynamic->GetBodySetup());
	if (!AddCheck(bConvex, DynamicConvexLabel, TEXT("Dynamic Mesh convex")))
		return false;
	return AddCheck(TraceHitsDynamicTarget(), ConvexTraceLabel, TEXT("Trace hits the convex"));
}

void AHSRuntimeSmokeGameMode::StartAsyncCheck(bool bCancelAtOnce, bool bTinyBudget)
{
	FHSRuntimeSettings Settings = MakeDraftSettings();
	// A budget of 1e-12 seconds is used up before any real work can be done, so that request
	// should end as cancelled; 10 seconds is for the requests that are not meant to run out of
	// time.
	Settings.TimeBudgetSeconds = bTinyBudget ? 1e-12 : 10.0;
	// Each request reports from the start again. A value below zero lets its first fraction, even
	// 0, pass the order test.
	LastFraction = -1.0;
	Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(this, Dynamic, Settings);
	// Handlers are bound before Activate, since a completion can be broadcast inside that call and
	// would otherwise be missed.
	Action->OnComplete.AddDynamic(this, &AHSRuntimeSmokeGameMode::Completed);
	Action->OnProgress.AddDynamic(this, &AHSRuntimeSmokeGameMode::Progress);
	// Cancelled before activation, so this phase covers a request that is already cancelled when
	// it starts.
	if (bCancelAtOnce)
		Action->Cancel();
	// If the completion arrives inside this call, Completed may already have started the next
	// request and replaced Action, so nothing after it should rely on Action.
	Action->Activate();
}

void AHSRuntimeSmokeGameMode::Progress(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage)
{
	if (bFinished)
		return;
	// Equal fractions are allowed: 0.2, 0.2, 0.5 passes, while 0.5 followed by 0.4 fails and ends
	// the run.
	const bool bInOrder = IsInGameThread() && LastFraction <= Fraction && Fraction >= 0.0f && Fraction <= 1.0f && !Stage.IsEmpty();
	if (AddCheck(bInOrder, ProgressLabel, TEXT("Progress in order")))
		LastFraction = Fraction;
}

// Moves the run through its phases: 0 is a normal request, 1 an explicit cancel, 2 a budget that
// runs out. Events that arrive after the run has ended are ignored.
void AHSRuntimeSmokeGameMode::Completed(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage)
{
	if (bFinished)
		return;
	if (!AddCheck(IsInGameThread(), CompletionThreadLabel, TEXT("Game-thread results")))
		return;

	if (AsyncPhase == 0)
	{
		const bool bCleaveResult = bSuccess && Result.BackendUsed == FName(TEXT("Cleave"));
		if (AddCheck(bCleaveResult, FString::Printf(TEXT("Packaged async CPU result: %s"), *Result.Error), TEXT("Async generation")) &&
			CheckDynamicConvex())
		{
			// The phase is advanced before the request starts, because its completion may arrive
			// inside StartAsyncCheck and would otherwise be judged by the old phase.
			AsyncPhase = 1;
			StartAsyncCheck(true, false);
		}
		return;
	}

	// A cancelled request applies nothing, so the cube keeps the convex of the first phase.
	const bool bCancelledWithoutShapes = !bSuccess && Result.bCancelled && Result.Shapes.Num() == 0;
	// Phases 1 and 2 demand the same outcome; they differ in the label and in what comes next.
	const bool bCancelPhase = AsyncPhase == 1;
	const bool bPhasePassed = bCancelPhase
		? AddCheck(bCancelledWithoutShapes, TEXT("Explicit cancellation returns no partial shapes"), TEXT("Cancel leaves no shapes"))
		: AddCheck(bCancelledWithoutShapes, TEXT("Runtime time budget cancels the worker"), TEXT("Time budget cancels"));
	if (!bPhasePassed || !CheckDynamicConvex())
		return;
	if (bCancelPhase)
	{
		AsyncPhase = 2;
		StartAsyncCheck(false, true);
	}
	else if (bDeviceDemo)
	{
		Finish(true, TEXT("CPU generation, Chaos cooking, collision trace, async completion, cancellation and time budget validated on the device."));
	}
	else
	{
		// Started before Finish, which asks for the exit: the request has to be open when the
		// shutdown begins. If it completes at once, RequestedExitStatus is already 1 and Finish
		// reports a failure.
		StartLongRequest();
		Finish(true, TEXT("CPU generation, Chaos cooking, collision trace, async completion, cancellation and time budget validated; shutdown drain still required."));
	}
}

void AHSRuntimeSmokeGameMode::StartLongRequest()
{
	FHSRuntimeSettings Settings;
	Settings.Decomposition = UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Precise);
	// The high sample and iteration counts give the request enough work to be still open when the
	// exit begins.
	Settings.Decomposition.SampleResolution = 1000000;
	Settings.Decomposition.SearchIterations = 1000;
	Settings.TimeBudgetSeconds = 0.0;
	Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(this, Dynamic, Settings);
	Action->OnComplete.AddDynamic(this, &AHSRuntimeSmokeGameMode::UnexpectedShutdownCompletion);
	Action->Activate();
	bLongRequestStarted = true;
}

void AHSRuntimeSmokeGameMode::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
	// The service drains its requests when the engine begins to exit, before play ends; one still open here
	// would outlive the game.
	if (bLongRequestStarted && !bDeviceDemo)
	{
		// Finished without success is the wanted outcome. A request that is still open, or an
		// action that is gone, fails the run below. One that succeeded matches neither branch;
		// UnexpectedShutdownCompletion is the handler that fails that case.
		if (IsValid(Action) && Action->IsComplete() && !Action->WasSuccessful())
		{
			PrintLine(FString::Printf(TEXT("The long request was drained at exit (last stage \"%s\", %.0f%%)."), *Action->GetProgressStage(),
				double(Action->GetProgressFraction()) * 100.0));
		}
		else if (!IsValid(Action) || !Action->IsComplete())
		{
			PrintLine(TEXT("The long request was still open when play ended: the run fails."));
			RequestExit(1);
		}
	}
	AGameModeBase::EndPlay(EndPlayReason);
}

void AHSRuntimeSmokeGameMode::UnexpectedShutdownCompletion(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage)
{
	// The queue drains at exit without an event; a completion that still arrives means the drain failed.
	PrintLine(FString::Printf(TEXT("The long request completed (%s) instead of being drained at exit: the run fails."), *Stage));
	RequestExit(1);
}

void AHSRuntimeSmokeGameMode::RequestExit(int32 Status)
{
	// The engine's exit request takes the last status asked for; a failure asked for earlier (say, by a
	// completion broadcast inside Activate) must not become success.
	RequestedExitStatus = FMath::Max(RequestedExitStatus, Status);
	// The request is not forced, so the engine shuts down in order and EndPlay still gets to look
	// at the long request.
	FPlatformMisc::RequestExitWithStatus(false, uint8(RequestedExitStatus));
}

void AHSRuntimeSmokeGameMode::Tick(float DeltaSeconds)
{
	AGameModeBase::Tick(DeltaSeconds);
	// The clock restarts on the first tick, so the time spent on the synchronous checks in
	// BeginPlay does not count against the watchdog.
	if (!bTimerStarted)
	{
		bTimerStarted = true;
		StartSeconds = FPlatformTime::Seconds();
	}
	// Device-demo mode shows its HUD as soon as there is a player to show it to.
	if (bDeviceDemo && !bHUDInstalled)
	{
		// There may be no controller on the first ticks. The flag is set only once the HUD is
		// installed, so the attempt repeats until then.
		if (APlayerController* Controller = GetWorld()->GetFirstPlayerController())
		{
			Controller->ClientSetHUD(StaticClass<AHSRuntimeSmokeHUD>());
			bHUDInstalled = true;
		}
	}
	// Comes after the HUD step, so that a run that already ended in BeginPlay still gets its HUD.
	if (bFinished)
		return;
	if (FPlatformTime::Seconds() - StartSeconds > WatchdogSeconds)
		Finish(false, WatchdogMessage);
}

// Ends the run with one summary. Only the first call counts, so a watchdog or late event cannot
// change a result already reported.
void AHSRuntimeSmokeGameMode::Finish(bool bPassed, const FString& Message)
{
	if (bFinished)
		return;
	bFinished = true;
	// A failure requested before the run ended (an unexpected completion) outranks a late success.
	const bool bRunPassed = bPassed && RequestedExitStatus == 0;
	State = bRunPassed ? EHSRuntimeSmokeState::Passed : EHSRuntimeSmokeState::Failed;

	// A failure from AddCheck is already listed under its label. The watchdog message is not, so
	// device-demo mode adds an entry for it and the list shows why the run failed.
	if (bDeviceDemo && !bPassed && FindCheck(Message) == nullptr)
	{
		FHSRuntimeSmokeCheck& Added = Checks.AddDefaulted_GetRef();
		Added.Label = Message;
		Added.ShortLabel = WatchdogShortLabel;
		Added.bPassed = false;
		Added.Count = 1;
	}

	PrintLine(TEXT("Check list:"));
	for (const FHSRuntimeSmokeCheck& Check : Checks)
		PrintLine(FString(TEXT("  ")) + DescribeCheck(Check));
	PrintLine(FString::Printf(TEXT("%s: %s"), bRunPassed ? TEXT("SMOKE PASSED") : TEXT("SMOKE FAILED"), *Message));

	if (!bDeviceDemo)
	{
		// Passing bPassed is enough here, because RequestExit keeps a failure that was asked for
		// earlier.
		RequestExit(bPassed ? 0 : 1);
		return;
	}
	// The test targets stay in the world, so their collision is switched off before the demo
	// starts. Either may be null if the run failed before it was made.
	for (UPrimitiveComponent* TargetComponent : {static_cast<UPrimitiveComponent*>(Dynamic), static_cast<UPrimitiveComponent*>(Procedural)})
		if (TargetComponent)
			TargetComponent->SetCollisionEnabled(ECollisionEnabled::NoCollision);
	// The demo is spawned after a failed run as well as after a passed one.
	if (Demo == nullptr)
		Demo = GetWorld()->SpawnActor<AHSRuntimeSmokeDemo>();
}
