/*
 * Runs the visible demonstration: three balls fall through a bowl without collision, collision is
 * generated at run time, and the same three drops show whether it holds them. Tick advances
 * PhaseSeconds, removes fallen balls and calls StepPhase, which moves from Waiting through Before
 * to Generating. From there the asynchronous action's Completed callback takes over and selects
 * Catching, Recatching, Failed or Free. Measurements are kept in members that the log lines and
 * status texts read later, so each must be taken before its line is written. ResetTimers
 * accompanies the phase changes, because drops and settling count from the phase's start.
 */
#include "HSRuntimeSmokeDemo.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Camera/CameraActor.h"
#include "Chaos/Convex.h"
#include "CollisionQueryParams.h"
#include "Components/DynamicMeshComponent.h"
#include "Components/LineBatchComponent.h"
#include "Components/SceneComponent.h"
#include "CoreGlobals.h"
#include "Engine/HitResult.h"
#include "Engine/LightActors.h"
#include "Engine/StaticMesh.h"
#include "Engine/StaticMeshActor.h"
#include "Engine/World.h"
#include "GameFramework/GameUserSettings.h"
#include "GameFramework/PlayerController.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "HSDemoBowl.h"
#include "HSDemoModes.h"
#include "HSGenerateCollisionAsyncAction.h"
#include "HSRuntimeCollisionLibrary.h"
#include "HSRuntimeSettings.h"
#include "HSRuntimeSmokeGameMode.h"
#include "InputCoreTypes.h"
#include "Interfaces/IPluginManager.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "Misc/Paths.h"
#include "PhysicsEngine/BodySetup.h"
#include "UObject/GarbageCollection.h"
#include "UObject/UObjectGlobals.h"

namespace
{
// Both assets may fail to load; users of the pointers test them, and without the sphere no ball is
// spawned.
const TCHAR* const SpherePath = TEXT("/Engine/BasicShapes/Sphere.Sphere");
const TCHAR* const MaterialPath = TEXT("/Engine/BasicShapes/BasicShapeMaterial.BasicShapeMaterial");
const TCHAR* const LogFileName = TEXT("HSRuntimeDemo.log");
const FName ColorParameter(TEXT("Color"));

// Ball rules of CountCaughtBalls: inside the bowl's radius, between these heights above its origin.
constexpr double CaughtRadiusSquared = 158.0 * 158.0;
constexpr double CaughtBelow = -16.0;
constexpr double CaughtAbove = 148.0;
// A ball lower than this below the origin no longer counts for settling (it fell through).
constexpr double SettleIgnoreBelow = -64.0;
constexpr double SettledSpeedSquared = 15.0 * 15.0;
constexpr double SettledHoldSeconds = 0.5;
// Measurements.
constexpr double TraceTop = 160.0;
constexpr double TraceBottom = -40.0;
constexpr double GridHalf = 144.0;
constexpr double GridStep = 8.0;
// This is 132.48, which keeps the traces inside the rim's inner edge at 147.5.
constexpr double GridMaxRadius = 0.92 * 144.0;
constexpr double SweepRingRadii[] = {40.0, 80.0, 110.0};
constexpr int32 SweepsPerRing = 12;
constexpr double AutoDropRadius = 70.0;
// In radians, about 137.5°, so successive drops land apart instead of on one another.
constexpr double AutoDropAngleStep = 2.4;
constexpr double GenerationBudgetSeconds = 600.0;

// A log line stays one line: control characters (line breaks among them) from error texts become '?'.
FString OneLine(const FString& Text)
{
	std::string Clean = Text.ToStdString();
	// The unsigned comparison leaves UTF-8 bytes from 0x80 up as they are.
	for (char& C : Clean)
		if (static_cast<unsigned char>(C) < 0x20 || C == 0x7f)
			C = '?';
	return FString(Clean);
}

FHSDecompositionSettings SmoothSettings()
{
	// Starts from Balanced, so settings not named below follow that preset.
	FHSDecompositionSettings Settings = UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Balanced);
	Settings.Threshold = 0.015;
	Settings.MaxHulls = 256;
	Settings.SampleResolution = 500;
	Settings.SearchIterations = 10;
	return Settings;
}
}

// All three points lie 48 to 56 cm from the bowl's axis, well inside its inner wall. Both rounds
// use them, so the counts before and after are comparable.
const FVector2D AHSRuntimeSmokeDemo::DropOffsets[3] = {FVector2D(-52, 6), FVector2D(40, 38), FVector2D(8, -48)};
const FLinearColor AHSRuntimeSmokeDemo::BallColours[3] = {
	FLinearColor(0.21f, 0.75f, 0.55f, 1.0f), FLinearColor(0.76f, 0.32f, 0.63f, 1.0f), FLinearColor(1.0f, 0.25f, 0.05f, 1.0f)};
const FLinearColor AHSRuntimeSmokeDemo::BowlColour(0.5f, 0.48f, 0.45f, 1.0f);

AHSRuntimeSmokeDemo::AHSRuntimeSmokeDemo()
{
	PrimaryActorTick.bCanEverTick = true;
	Root = CreateComponent<USceneComponent>(FName(TEXT("Root")));
	SetRootComponent(Root);
}

FString AHSRuntimeSmokeDemo::GetDemoLogPath()
{
	return FPaths::ProjectLogDir() + LogFileName;
}

FVector AHSRuntimeSmokeDemo::GetBowlOrigin() const
{
	return GetActorLocation();
}

void AHSRuntimeSmokeDemo::BeginPlay()
{
	AActor::BeginPlay();
	SphereMesh = LoadObject<UStaticMesh>(nullptr, SpherePath);
	BaseMaterial = LoadObject<UMaterial>(nullptr, MaterialPath);

	// The previous run's log goes before the first line is appended. The error_code overload keeps
	// a missing file from throwing.
	std::error_code Ignored;
	std::filesystem::remove(std::filesystem::path(GetDemoLogPath().ToStdString()), Ignored);

	if (TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("Hullsmith")))
		PluginVersion = Plugin->GetDescriptor().VersionName;

	Outlines = CreateComponent<ULineBatchComponent>(FName(TEXT("HullOutlines")));
	Outlines->SetupAttachment(Root);
	Outlines->RegisterComponent();

	// The four fixed qualities go in first, so their indices hold whatever trials follow;
	// DefaultQuality 1 is therefore "Smooth".
	for (const FHSDemoQuality& Quality : MakeFixedQualities())
		AddQuality(Quality.Label, Quality.Settings);
	DefaultQuality = 1;
	AddTrialQualities();
	bShots = FParse::Param(FCommandLine::Get(), TEXT("HSDemoShots"));
	// A CycleStep of -1 leaves the scripted button cycle off; StepCycle does nothing for negative
	// steps.
	CycleStep = FParse::Param(FCommandLine::Get(), TEXT("HSDemoCycle")) ? 0 : -1;

	BuildBowl();
	AddLights();
	SpawnCamera();
	HSDemo::ApplyWindowRule(FCommandLine::Get(), UGameUserSettings::GetGameUserSettings());
	LogStartAndChecks();
}

TArray<FHSDemoQuality> AHSRuntimeSmokeDemo::MakeFixedQualities()
{
	TArray<FHSDemoQuality> Fixed;
	Fixed.Add(FHSDemoQuality{TEXT("Draft"), UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Draft)});
	Fixed.Add(FHSDemoQuality{TEXT("Smooth"), SmoothSettings()});
	Fixed.Add(FHSDemoQuality{TEXT("Balanced"), UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Balanced)});
	Fixed.Add(FHSDemoQuality{TEXT("Precise"), UHSRuntimeCollisionLibrary::GetPreset(EHSQualityPreset::Precise)});
	return Fixed;
}

void AHSRuntimeSmokeDemo::AddQuality(const FString& Label, const FHSDecompositionSettings& Settings)
{
	FHSDemoQuality& Quality = Qualities.AddDefaulted_GetRef();
	Quality.Label = Label;
	Quality.Settings = Settings;
}

FString AHSRuntimeSmokeDemo::GetQualityLabel(int32 Index) const
{
	return Qualities.IsValidIndex(Index) ? Qualities[Index].Label : FString(TEXT("?"));
}

void AHSRuntimeSmokeDemo::BuildBowl()
{
	UE::Geometry::FDynamicMesh3 Mesh;
	HSDemoBowl::BuildBowlMesh(Mesh);
	// Measured before the mesh is moved into the component below. The result is the error of the
	// flat facets themselves, a baseline for the collision gaps logged later.
	const HSDemoBowl::FSurfaceStats Stats = HSDemoBowl::MeasureInnerFacets(Mesh);
	AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_SURFACE: inner facets=%d facet_mean=%.2fcm facet_max=%.2fcm"), Stats.InnerFacets,
		Stats.MeanDistance, Stats.MaxDistance));

	Bowl = CreateComponent<UDynamicMeshComponent>(FName(TEXT("RuntimeBowl")));
	Bowl->SetupAttachment(Root);
	Bowl->RegisterComponent();
	// The responses are set up now, but there are no hulls to hit until a generation succeeds,
	// which is why the first three balls should fall through.
	Bowl->SetCollisionEnabled(ECollisionEnabled::QueryAndPhysics);
	Bowl->SetCollisionObjectType(ECC_WorldStatic);
	Bowl->SetCollisionResponseToAllChannels(ECR_Block);
	Bowl->GetDynamicMesh()->SetMesh(MoveTemp(Mesh));
	if (BaseMaterial)
		if (UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(BaseMaterial, this))
		{
			Instance->SetVectorParameterValue(ColorParameter, BowlColour);
			Bowl->SetMaterial(0, Instance);
		}
}

void AHSRuntimeSmokeDemo::AddLights()
{
	UWorld* World = GetWorld();
	ADirectionalLight* Sun = World->SpawnActor<ADirectionalLight>();
	Sun->SetActorLocationAndRotation(FVector(0, 0, 900), FRotator(-52, 38, 0));
	// The lights are spawned at run time, so they have no baked lighting and must be movable.
	Sun->SetMobility(EComponentMobility::Movable);
	Sun->GetLightComponent()->SetIntensity(2.6f);
	Lights.Add(Sun);
	struct FPointLightSetting
	{
		FVector Location;
		FLinearColor Colour;
		float Intensity;
	};
	const FPointLightSetting PointLights[] = {
		{FVector(-420, -560, 260), FLinearColor(1.0f, 0.96f, 0.9f, 1.0f), 9000.0f},
		{FVector(430, 330, 240), FLinearColor(0.49f, 0.88f, 0.76f, 1.0f), 7000.0f},
	};
	// These locations are world positions, not offsets from the bowl's origin.
	for (const FPointLightSetting& Setting : PointLights)
	{
		APointLight* Light = World->SpawnActor<APointLight>();
		Light->SetActorLocationAndRotation(Setting.Location, FRotator(0, 0, 0));
		Light->SetMobility(EComponentMobility::Movable);
		UPointLightComponent* Component = Light->GetLightComponent();
		Component->SetCastShadows(false);
		Component->SetAttenuationRadius(2400.0f);
		Component->SetLightColor(Setting.Colour, true);
		Component->SetIntensity(Setting.Intensity);
		Lights.Add(Light);
	}
}

void AHSRuntimeSmokeDemo::SpawnCamera()
{
	Camera = GetWorld()->SpawnActor<ACameraActor>();
	// With Camera left null, SetUpView keeps returning false and the controller keeps its own
	// view.
	if (!Camera)
		return;
	Camera->SetActorLocationAndRotation(GetBowlOrigin() + FVector(272, -762, 461), FVector(0, 750, -433).Rotation());
	UCameraComponent* Component = Camera->GetCameraComponent();
	Component->SetConstraintAspectRatio(false);
	Component->SetFieldOfView(64.0f);
	Component->bOverrideAspectRatioAxisConstraint = true;
}

void AHSRuntimeSmokeDemo::LogStartAndChecks()
{
	AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_START: device=%s os=%s cores=%d sphere=%d material=%d"),
		*FPlatformMisc::GetDeviceMakeAndModel(), *FPlatformMisc::GetOSVersion(), FPlatformMisc::NumberOfCores(), SphereMesh ? 1 : 0,
		BaseMaterial ? 1 : 0));
	const AHSRuntimeSmokeGameMode* GameMode = GetWorld()->GetAuthGameMode<AHSRuntimeSmokeGameMode>();
	if (!GameMode)
		return;
	int32 Passed = 0, Skipped = 0, Failed = 0;
	for (const FHSRuntimeSmokeCheck& Check : GameMode->GetChecks())
	{
		// A skip reason is tested first, so a skipped check counts neither as passed nor as
		// failed.
		if (!Check.SkipReason.IsEmpty())
			++Skipped;
		else if (Check.bPassed)
			++Passed;
		else
			++Failed;
	}
	AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_CHECKS: passed=%d skipped=%d failed=%d state=%d"), Passed, Skipped, Failed,
		static_cast<int32>(GameMode->GetState())));
}

// Writes one cleaned line to standard output and to the log file. The file is opened, flushed and
// closed for every line, so earlier lines are on disk even if the run ends abruptly.
void AHSRuntimeSmokeDemo::AppendDemoLog(const FString& Line)
{
	const FString Clean = OneLine(Line);
	std::printf("%s\n", *Clean);
	std::fflush(stdout);
	std::ofstream File(GetDemoLogPath().ToStdString(), std::ios::binary | std::ios::app);
	if (File)
		File << Clean.ToStdString() << "\r\n";
	// A failed open and a failed write both end here; flushing is what brings a buffered write
	// error to light.
	if ((!File || !File.flush()) && !bLogFailureReported)
	{
		// Once per run: the demonstration goes on without its log.
		bLogFailureReported = true;
		std::fprintf(stderr, "HSRuntimeSmokeDemo: cannot append to %s; the demonstration goes on without its log\n", *GetDemoLogPath());
	}
}

// Spawns one simulated ball above the bowl. When the mesh is missing or the spawn fails, nothing
// is counted in DropCount, yet DropThreeBalls has already used up its turn, so a round still
// finishes.
void AHSRuntimeSmokeDemo::DropBall(FVector2D Offset)
{
	if (!SphereMesh)
		return;
	AStaticMeshActor* Ball = GetWorld()->SpawnActor<AStaticMeshActor>();
	if (!Ball)
		return;
	Ball->SetActorLocationAndRotation(GetBowlOrigin() + FVector(Offset.X, Offset.Y, DropHeight), FRotator(0, 0, 0));
	Ball->SetMobility(EComponentMobility::Movable);
	UStaticMeshComponent* Mesh = Ball->GetStaticMeshComponent();
	Mesh->SetStaticMesh(SphereMesh);
	Mesh->SetWorldScale3D(FVector(BallScale));
	if (BaseMaterial)
		if (UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(BaseMaterial, Ball))
		{
			Instance->SetVectorParameterValue(ColorParameter, BallColours[DropCount % 3]);
			Mesh->SetMaterial(0, Instance);
		}
	Mesh->SetCollisionProfileName(FName(TEXT("PhysicsActor")));
	// Continuous collision detection keeps a fast ball from passing through a thin hull between
	// two physics steps.
	Mesh->SetUseCCD(true);
	Mesh->SetAngularDamping(1.5f);
	Mesh->SetSimulatePhysics(true);
	Balls.Add(Ball);
	++DropCount;
	// Above the limit the oldest ball goes first. DropCount is not lowered, as it also drives the
	// colours and the automatic drop limit.
	while (Balls.Num() > MaxBalls)
	{
		if (IsValid(Balls[0]))
			Balls[0]->Destroy();
		Balls.RemoveAt(0);
	}
}

void AHSRuntimeSmokeDemo::DropThreeBalls()
{
	// Ball N is due at N * DropIntervalSeconds, the first one at once. After a long frame the loop
	// drops every ball that has fallen due, so none is lost.
	while (DropsThisRound < 3 && DropsThisRound * DropIntervalSeconds <= PhaseSeconds)
	{
		const int32 N = DropsThisRound;
		DropsThisRound = N + 1;
		DropBall(DropOffsets[N]);
	}
}

void AHSRuntimeSmokeDemo::DestroyBalls()
{
	for (AStaticMeshActor* Ball : Balls)
		if (IsValid(Ball))
			Ball->Destroy();
	Balls.Reset();
}

int32 AHSRuntimeSmokeDemo::CountCaughtBalls() const
{
	const FVector Origin = GetBowlOrigin();
	int32 Caught = 0;
	for (const AStaticMeshActor* Ball : Balls)
	{
		if (!IsValid(Ball))
			continue;
		const FVector P = Ball->GetActorLocation() - Origin;
		// The bounds are strict, and MeasureBalls repeats this same test; change both together, or
		// the rest distances will cover other balls than the count.
		if (P.X * P.X + P.Y * P.Y < CaughtRadiusSquared && P.Z > CaughtBelow && P.Z < CaughtAbove)
			++Caught;
	}
	return Caught;
}

// Adds DeltaSeconds to a running total, so it must be called once per frame. One ball above 15
// cm/s sets the total back to zero.
bool AHSRuntimeSmokeDemo::AreBallsSettled(float DeltaSeconds, double MinSeconds)
{
	// Once every ball has fallen out and been removed, there is nothing left to wait for.
	if (Balls.Num() == 0)
		SettledSeconds += DeltaSeconds;
	else
	{
		bool bAllSlow = true;
		for (const AStaticMeshActor* Ball : Balls)
		{
			if (!IsValid(Ball) || Ball->GetActorLocation().Z <= GetBowlOrigin().Z + SettleIgnoreBelow)
				continue;
			if (Ball->GetStaticMeshComponent()->GetPhysicsLinearVelocity().SizeSquared() > SettledSpeedSquared)
				bAllSlow = false;
		}
		SettledSeconds = bAllSlow ? SettledSeconds + DeltaSeconds : 0.0;
	}
	// Settled means calm for half a second and at least MinSeconds into the phase. The give-up
	// time ends the wait even when a ball keeps rolling.
	return (PhaseSeconds >= MinSeconds && SettledSeconds >= SettledHoldSeconds) || PhaseSeconds > SettleGiveUpSeconds;
}

double AHSRuntimeSmokeDemo::BowlProfileDistance(double Radial, double Height)
{
	return HSDemoBowl::BowlProfileDistance(Radial, Height);
}

// Compares the bowl's collision with its ideal inner curve in two ways: vertical line traces on an
// 8 cm grid, and sweeps of a ball-sized sphere. The traces show how far the hull surface is off;
// the sweeps show how far a ball's resting place would be.
void AHSRuntimeSmokeDemo::MeasureGap()
{
	const FVector Origin = GetBowlOrigin();
	auto ProfileDistanceOf = [&](const FVector& World)
	{
		const FVector P = World - Origin;
		return BowlProfileDistance(std::sqrt(P.X * P.X + P.Y * P.Y), P.Z);
	};

	GapMax = 0;
	GapMisses = GapSamples = 0;
	double GapSum = 0;
	// The step of 8.0 is exact in binary, so the sum does not drift and the grid is the same on
	// every run.
	for (double X = -GridHalf; X <= GridHalf; X += GridStep)
		for (double Y = -GridHalf; Y <= GridHalf; Y += GridStep)
		{
			if (X * X + Y * Y > GridMaxRadius * GridMaxRadius)
				continue;
			++GapSamples;
			FHitResult Hit;
			if (Bowl && Bowl->LineTraceComponent(Hit, Origin + FVector(X, Y, TraceTop), Origin + FVector(X, Y, TraceBottom), FCollisionQueryParams()))
			{
				const double Gap = std::abs(ProfileDistanceOf(Hit.ImpactPoint));
				GapMax = FMath::Max(GapMax, Gap);
				GapSum += Gap;
			}
			else
				++GapMisses;
		}
	// Misses are left out of the mean. If every trace missed, the mean is -1, which the status
	// lines take as "no gap to show".
	GapMean = GapSamples > GapMisses ? GapSum / (GapSamples - GapMisses) : -1.0;

	BallMax = 0;
	BallCentre = -1;
	SweepMisses = 0;
	double BallSum = 0, WallSum = 0;
	int32 BallCount = 0, WallCount = 0;
	auto Sweep = [&](const FVector2D& At, bool bCentre, bool bWall)
	{
		FHitResult Hit;
		const bool bHit = Bowl && Bowl->SweepComponent(Hit, Origin + FVector(At.X, At.Y, TraceTop), Origin + FVector(At.X, At.Y, TraceBottom),
										FQuat::Identity, FCollisionShape::MakeSphere(BallRadius));
		// A sphere that starts inside a hull gives no usable contact position, so it counts as a
		// miss.
		if (!bHit || Hit.bStartPenetrating)
		{
			++SweepMisses;
			return;
		}
		// A sphere touching the ideal surface has its centre exactly BallRadius from it; any
		// deviation is the error.
		const double Gap = std::abs(ProfileDistanceOf(Hit.Location) - BallRadius);
		BallMax = FMath::Max(BallMax, Gap);
		BallSum += Gap;
		++BallCount;
		if (bCentre)
			BallCentre = Gap;
		if (bWall)
		{
			WallSum += Gap;
			++WallCount;
		}
	};
	Sweep(FVector2D(0, 0), true, false);
	for (double Radius : SweepRingRadii)
		for (int32 K = 0; K < SweepsPerRing; ++K)
		{
			const double Angle = FMath::DegreesToRadians(30.0 * K);
			// The exact comparison is sound because Radius is copied from the same array. Only the
			// outermost ring, 110 cm, counts towards BallWall.
			Sweep(FVector2D(Radius * std::cos(Angle), Radius * std::sin(Angle)), false, Radius == SweepRingRadii[2]);
		}
	BallMean = BallCount > 0 ? BallSum / BallCount : -1.0;
	BallWall = WallCount > 0 ? WallSum / WallCount : -1.0;
}

// Measures how far the caught balls' centres are from lying BallRadius off the ideal surface. It
// needs the balls still in place, so it must run before DestroyBalls; with none caught, RestMean
// is -1.
void AHSRuntimeSmokeDemo::MeasureBalls()
{
	const FVector Origin = GetBowlOrigin();
	RestMax = 0;
	double Sum = 0;
	int32 Count = 0;
	for (const AStaticMeshActor* Ball : Balls)
	{
		if (!IsValid(Ball))
			continue;
		const FVector P = Ball->GetActorLocation() - Origin;
		if (!(P.X * P.X + P.Y * P.Y < CaughtRadiusSquared && P.Z > CaughtBelow && P.Z < CaughtAbove))
			continue;
		const double Offset = std::abs(BowlProfileDistance(std::sqrt(P.X * P.X + P.Y * P.Y), P.Z) - BallRadius);
		RestMax = FMath::Max(RestMax, Offset);
		Sum += Offset;
		++Count;
	}
	RestMean = Count > 0 ? Sum / Count : -1.0;
}

void AHSRuntimeSmokeDemo::DrawHullOutlines()
{
	if (!Outlines)
		return;
	// Cleared before the tests below, so switching the outlines off or losing the body setup also
	// removes the old lines.
	Outlines->Flush();
	UBodySetup* BodySetup = Bowl ? Bowl->GetBodySetup() : nullptr;
	if (!bShowOutlines || !IsValid(BodySetup))
		return;
	const TArray<FKConvexElem>& Convexes = BodySetup->AggGeom.ConvexElems;
	const float Thickness = Convexes.Num() < 17 ? 0.9f : 0.5f;
	int32 Number = 0;
	for (const FKConvexElem& Element : Convexes)
	{
		const TSharedPtr<Chaos::FConvex> Convex = Element.GetChaosConvexMesh();
		if (!Convex.IsValid())
			continue;
		// Applies the element's own transform first and then the component's, taking hull vertices
		// to world space.
		const FTransform Placement = Element.GetTransform() * Bowl->GetComponentTransform();
		// The number advances only for hulls that have a convex mesh, so colours follow the drawn
		// hulls.
		const FLinearColor& Colour = BallColours[Number++ % 3];
		const TArray<FVector>& Vertices = Convex->GetVertices();
		// Walks each face's corners and closes the loop with the modulo. An edge shared by two
		// faces is drawn twice.
		for (const TArray<int32>& Face : Convex->GetFaces())
			for (int32 Corner = 0; Corner < Face.Num(); ++Corner)
				Outlines->DrawLine(Placement.TransformPosition(Vertices[Face[Corner]]),
					Placement.TransformPosition(Vertices[Face[(Corner + 1) % Face.Num()]]), Colour, 0, Thickness, 0.0f);
	}
}

// Replaces any running request with one for quality Q. The caller must set Phase first, because
// both this method and Completed read it. An index outside the list leaves the default
// decomposition settings in force.
void AHSRuntimeSmokeDemo::StartGeneration(int32 Q)
{
	if (IsValid(Action) && !Action->IsComplete())
	{
		// The replaced request's completion must never arrive here.
		Action->OnProgress.RemoveAll(this);
		Action->OnComplete.RemoveAll(this);
		// Cancelled only after both handlers are off; otherwise a completion sent by the cancel
		// would run Completed and change the phase for the old request.
		Action->Cancel();
		AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_CANCELLED: %s, replaced by %s"), *GetQualityLabel(PendingQuality), *GetQualityLabel(Q)));
	}
	DestroyBalls();
	// Set after the log line above, which still needs the old index to name the replaced quality.
	PendingQuality = Q;
	ProgressFraction = 0;
	Notice.Empty();
	// The old count belongs to the collision being replaced; a negative value hides it in the
	// status lines.
	if (Phase == EHSDemoPhase::Regenerating)
		CaughtAfter = -1;

	FHSRuntimeSettings Settings;
	if (Qualities.IsValidIndex(Q))
		Settings.Decomposition = Qualities[Q].Settings;
	Settings.TimeBudgetSeconds = GenerationBudgetSeconds;
	// Taken before the action is created, so the wall time covers setup and waiting as well as
	// solving.
	GenerationStartSeconds = FPlatformTime::Seconds();
	Action = UHSGenerateCollisionAsyncAction::GenerateCollisionAsync(this, Bowl, Settings);
	// Both handlers are bound before Activate, so even a result reported at once reaches this
	// actor.
	Action->OnProgress.AddDynamic(this, &AHSRuntimeSmokeDemo::Progress);
	Action->OnComplete.AddDynamic(this, &AHSRuntimeSmokeDemo::Completed);
	Action->Activate();
}

void AHSRuntimeSmokeDemo::Progress(bool bSuccess, const FHSCollisionResult& Result, float InFraction, FString InStage)
{
	ProgressFraction = InFraction;
	ProgressStage = InStage;
}

// Ends a request and chooses the next phase. A success stores the figures, redraws and measures
// the new collision, and starts a round of drops. A failure is final only for the first
// generation; later ones leave a notice and return to Free.
void AHSRuntimeSmokeDemo::Completed(bool bSuccess, const FHSCollisionResult& Result, float InFraction, FString InStage)
{
	// Copied first, because a PendingQuality of -1 marks that no request is running.
	const int32 Q = PendingQuality;
	PendingQuality = -1;
	const double Wall = FPlatformTime::Seconds() - GenerationStartSeconds;
	ProgressStage = InStage;
	if (bSuccess)
	{
		AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_THREADS: quality=%s allowed=%d used=%d solve=%.3fs hash=%016llx"), *GetQualityLabel(Q),
			Result.SolverThreads, Result.SolverThreadsUsed, Result.SolveSeconds, static_cast<unsigned long long>(Result.SolverOutputHash)));
		WallSeconds = Wall;
		SolveSeconds = Result.SolveSeconds;
		HullCount = Result.Shapes.Num();
		BackendLabel = Result.BackendUsed.ToString();
		CurrentQuality = Q;
		DrawHullOutlines();
		// Measured here, while the new collision is in place and before any ball drops; the later
		// summary lines print these values.
		MeasureGap();
		// Catching leads to the overall pass or fail line, Recatching only to the quality summary.
		Phase = Phase == EHSDemoPhase::Generating ? EHSDemoPhase::Catching : EHSDemoPhase::Recatching;
	}
	else
	{
		// The result's own error text is preferred; the last stage name stands in when it is
		// empty.
		LastError = Result.Error.IsEmpty() ? InStage : Result.Error;
		if (Phase == EHSDemoPhase::Generating)
		{
			AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_FAIL: generation failed: %s"), *LastError));
			Phase = EHSDemoPhase::Failed;
		}
		else
		{
			// CurrentQuality, HullCount and the gap figures are not touched, so they still
			// describe the last success.
			AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_QUALITY_NOT_FINISHED: preset=%s after=%.3fs reason=%s"), *GetQualityLabel(Q), Wall, *LastError));
			Notice = FString::Printf(TEXT("%s did not finish: %s"), *GetQualityLabel(Q), *LastError);
			Phase = EHSDemoPhase::Free;
		}
	}
	// Without this, the time spent generating would count as drop time, and all three balls would
	// fall in one frame.
	ResetTimers();
}

// Prints the stored measurements, so MeasureGap, CountCaughtBalls and MeasureBalls must have run
// for this quality. A mean or centre value of -1 means nothing was measured.
void AHSRuntimeSmokeDemo::LogQualitySummary()
{
	AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_QUALITY: preset=%s hulls=%d solve=%.3fs wall=%.3fs caught=%d/3 gap_mean=%.2fcm gap_max=%.2fcm ")
								  TEXT("gap_misses=%d/%d ball_mean=%.2fcm ball_max=%.2fcm ball_centre=%.2fcm ball_wall=%.2fcm rest_mean=%.2fcm rest_max=%.2fcm"),
		*GetQualityLabel(CurrentQuality), HullCount, SolveSeconds, WallSeconds, CaughtAfter, GapMean, GapMax, GapMisses, GapSamples, BallMean, BallMax,
		BallCentre, BallWall, RestMean, RestMax));
}

void AHSRuntimeSmokeDemo::ResetTimers()
{
	PhaseSeconds = 0;
	SettledSeconds = 0;
	DropsThisRound = 0;
}

void AHSRuntimeSmokeDemo::Tick(float DeltaSeconds)
{
	AActor::Tick(DeltaSeconds);
	if (APlayerController* Controller = GetWorld()->GetFirstPlayerController())
	{
		// Tried again each frame until it succeeds, since a controller may appear later than this
		// actor.
		if (!bViewSet)
			bViewSet = HSDemo::SetUpView(Controller, Camera);
		if (Controller->WasInputKeyJustPressed(EKeys::Escape))
			RequestEngineExit(TEXT("Escape pressed in the demonstration"));
	}

	PhaseSeconds += DeltaSeconds;
	const double FloorZ = GetBowlOrigin().Z + FallLimit;
	// Runs backwards so that RemoveAt does not shift balls still to be visited.
	for (int32 Index = Balls.Num() - 1; Index >= 0; --Index)
	{
		AStaticMeshActor* Ball = Balls[Index];
		// Validity comes first; the location of a destroyed ball must not be read.
		if (!IsValid(Ball) || Ball->IsActorBeingDestroyed())
			Balls.RemoveAt(Index);
		else if (Ball->GetActorLocation().Z < FloorZ)
		{
			Ball->Destroy();
			Balls.RemoveAt(Index);
		}
	}
	// The phase is stepped before input and modes, so a press acts on this frame's phase and not
	// the last one's.
	StepPhase(DeltaSeconds);
	StepInputAndModes();
}

// Moves the demonstration on by at most one phase per call.
void AHSRuntimeSmokeDemo::StepPhase(float DeltaSeconds)
{
	switch (Phase)
	{
	case EHSDemoPhase::Waiting:
		if (PhaseSeconds > WaitingSeconds)
		{
			Phase = EHSDemoPhase::Before;
			ResetTimers();
		}
		break;
	case EHSDemoPhase::Before:
		DropThreeBalls();
		// The short-circuit keeps AreBallsSettled from counting until the third ball has dropped.
		if (DropsThisRound >= 3 && AreBallsSettled(DeltaSeconds, 2.0))
		{
			CaughtBefore = CountCaughtBalls();
			// Run without collision on purpose: every trace and sweep should miss. The 37 in the
			// line below is one centre sweep plus three rings of 12, so it must follow any change
			// to the rings.
			MeasureGap();
			AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_GAP: no collision yet, traces missed %d/%d, spheres missed %d/37"), GapMisses,
				GapSamples, SweepMisses));
			DestroyBalls();
			ResetTimers();
			// The phase and timers are set before the request starts, because Completed tells a
			// first generation from a later one by this phase.
			Phase = EHSDemoPhase::Generating;
			StartGeneration(DefaultQuality);
		}
		break;
	case EHSDemoPhase::Catching:
	case EHSDemoPhase::Recatching:
		DropThreeBalls();
		if (DropsThisRound >= 3 && AreBallsSettled(DeltaSeconds, 3.0))
		{
			// Counted and measured while the balls lie at rest; the Free phase may drop more and
			// remove the oldest.
			CaughtAfter = CountCaughtBalls();
			MeasureBalls();
			if (Phase == EHSDemoPhase::Catching)
			{
				// Passing needs both halves: a ball caught before collision existed would mean
				// that something other than the generated hulls held it.
				const bool bPass = CaughtBefore == 0 && CaughtAfter == 3;
				AppendDemoLog(FString::Printf(TEXT("HS_DEVICE_DEMO_%s: before=%d/3 after=%d/3 hulls=%d solve=%.3fs wall=%.3fs backend=%s preset=%s ")
											  TEXT("gap_mean=%.2fcm gap_max=%.2fcm rest_mean=%.2fcm device=%s os=%s"),
					bPass ? TEXT("PASS") : TEXT("FAIL"), CaughtBefore, CaughtAfter, HullCount, SolveSeconds, WallSeconds, *BackendLabel,
					*GetQualityLabel(CurrentQuality), GapMean, GapMax, RestMean, *FPlatformMisc::GetDeviceMakeAndModel(), *FPlatformMisc::GetOSVersion()));
			}
			LogQualitySummary();
			Phase = EHSDemoPhase::Free;
			NextAutoDropSeconds = AutoDropIntervalSeconds;
			ResetTimers();
		}
		break;
	case EHSDemoPhase::Free:
		// Drops one ball at a time on a circle of 70 cm, turning by 2.4 radians each. The first
		// two angles after three balls are 7.2 and 9.6. DropCount includes the balls of earlier
		// rounds, so those use up part of MaxAutoDrops.
		if (DropCount < MaxAutoDrops && PhaseSeconds > NextAutoDropSeconds)
		{
			const double Angle = AutoDropAngleStep * DropCount;
			DropBall(FVector2D(AutoDropRadius * std::cos(Angle), AutoDropRadius * std::sin(Angle)));
			NextAutoDropSeconds = PhaseSeconds + AutoDropIntervalSeconds;
		}
		break;
	case EHSDemoPhase::Generating:
	case EHSDemoPhase::Regenerating:
	case EHSDemoPhase::Failed:
		// The two generating phases wait for Completed, and this method does not leave Failed.
		break;
	}
}

// Reports the objects this actor holds to the garbage collector, which could otherwise free them
// while they are in use. A new object member needs a line here too.
void AHSRuntimeSmokeDemo::AddReferencedObjects(FReferenceCollector& Collector)
{
	AActor::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Root);
	Collector.AddReferencedObject(Outlines);
	Collector.AddReferencedObject(Bowl);
	Collector.AddReferencedObject(Action);
	Collector.AddReferencedObject(SphereMesh);
	Collector.AddReferencedObject(BaseMaterial);
	Collector.AddReferencedObject(Camera);
	// Taken by reference, so the collector sees the array's own pointers and not copies of them.
	for (AStaticMeshActor*& Ball : Balls)
		Collector.AddReferencedObject(Ball);
	for (AActor*& Light : Lights)
		Collector.AddReferencedObject(Light);
}
