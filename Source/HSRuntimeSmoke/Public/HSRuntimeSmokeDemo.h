// AHSRuntimeSmokeDemo: the device demonstration. It builds a bowl (a Dynamic Mesh Component) at run time,
// drops three balls on it while it has no collision (they fall through), generates its collision with the
// run-time service, drops the same three balls again (they stay in the bowl) and measures how closely the
// collision follows the bowl's true inner surface: vertical traces, sphere sweeps and the balls' resting
// heights against the analytic profile. Afterwards more balls fall by themselves. Every step writes one
// tagged line to Saved/Logs/HSRuntimeDemo.log.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/Actor.h"
#include "HSDemoLayout.h"
#include "HSTypes.h"

class AStaticMeshActor;
class ACameraActor;
class UDynamicMeshComponent;
class UHSGenerateCollisionAsyncAction;
class ULineBatchComponent;
class UMaterialInterface;
class USceneComponent;
class UStaticMesh;

enum class EHSDemoPhase : uint8
{
	Waiting = 0,	  // start; lasts 1.2 s
	Before = 1,		  // three balls dropped on the bowl without collision
	Generating = 2,	  // the first generation is running
	Catching = 3,	  // three balls dropped on the first collision
	Free = 4,		  // interactive
	Failed = 5,		  // the first generation failed; nothing more happens
	Regenerating = 6, // a generation chosen with a button is running
	Recatching = 7,	  // three balls dropped on the regenerated collision
};

class AHSRuntimeSmokeDemo : public AActor
{
public:
	AHSRuntimeSmokeDemo();

	void BeginPlay() override;
	void Tick(float DeltaSeconds) override;
	void AddReferencedObjects(FReferenceCollector& Collector) override;

	// The four fixed qualities, in order: "Draft", "Smooth" (the first generation's), "Balanced", "Precise".
	static TArray<FHSDemoQuality> MakeFixedQualities();
	// Appends a quality (its button comes with it).
	void AddQuality(const FString& Label, const FHSDecompositionSettings& Settings);
	// Starts a request of quality Q for the bowl, cancelling (silently) one still running.
	void StartGeneration(int32 Q);
	void BuildBowl();
	void AddLights();
	// One ball at Offset from the bowl's axis, 210 cm up; nothing without the sphere mesh.
	void DropBall(FVector2D Offset);
	// The timed three-ball drop (0, 0.4 and 0.8 s into the phase), called every frame; it catches up.
	void DropThreeBalls();
	void DestroyBalls();
	// Balls within the bowl's radius and between -16 and 148 cm of its origin.
	int32 CountCaughtBalls() const;
	// True once every counted ball has been slow for half a second (after MinSeconds), or after 30 s.
	bool AreBallsSettled(float DeltaSeconds, double MinSeconds);
	// Signed distance from the bowl's inner profile (radial distance, height above the bowl's origin).
	static double BowlProfileDistance(double Radial, double Height);
	// Traces and sweeps against the bowl's collision, compared with the profile.
	void MeasureGap();
	// Resting balls compared with the profile.
	void MeasureBalls();
	void DrawHullOutlines();
	// Appends one line to the demonstration's log (and echoes it to standard output).
	void AppendDemoLog(const FString& Line);
	// The HS_DEVICE_DEMO_QUALITY line.
	void LogQualitySummary();
	// The buttons of the current state (phases Free, Regenerating and Recatching only), in canvas units:
	// one per quality, then "Hulls".
	void BuildButtons(float CanvasWidth, float CanvasHeight, TArray<FHSDemoButton>& Out) const;
	// The HUD's layout of this frame: sets the hit boxes, logs the layout line when it changed, keeps it.
	void LogLayout(FHSDemoLayout&& InLayout);
	// A press at a viewport point ("touch", "mouse" or "cycle"): a quality button regenerates, "Hulls"
	// toggles the outlines, anything else is a tap on the bowl (in Free).
	void HandlePress(FVector2D Point, const FString& Source);
	// One step of cycle mode (while CycleStep >= 0).
	void RunCycle();
	// The HUD's status texts.
	void BuildStatusLines(TArray<FHSDemoStatusLine>& OutLines) const;
	// A quality's label, "?" for an index that names none.
	FString GetQualityLabel(int32 Index) const;
	// The log file of this run.
	static FString GetDemoLogPath();

	// Fixed data.
	static constexpr double BallRadius = 16.0;
	static constexpr double BallScale = 0.32;
	static constexpr double DropHeight = 210.0;
	static constexpr int32 MaxBalls = 40;
	static constexpr int32 MaxAutoDrops = 14;
	static constexpr double WaitingSeconds = 1.2;
	static constexpr double DropIntervalSeconds = 0.4;
	static constexpr double AutoDropIntervalSeconds = 2.5;
	static constexpr double SettleGiveUpSeconds = 30.0;
	static constexpr double FallLimit = -1500.0;
	static const FVector2D DropOffsets[3];
	static const FLinearColor BallColours[3];
	static const FLinearColor BowlColour;

	// State (read by the HUD and the tests).
	TArray<FHSDemoQuality> Qualities;
	int32 DefaultQuality = 0;
	int32 CurrentQuality = -1;
	int32 PendingQuality = -1;
	double GapMean = -1.0, GapMax = -1.0, BallMean = -1.0, BallMax = -1.0, BallCentre = -1.0, BallWall = -1.0,
		   RestMean = -1.0, RestMax = -1.0;
	int32 GapMisses = 0, GapSamples = 0, SweepMisses = 0;
	FString Notice;
	bool bShowOutlines = true;
	FString PluginVersion;
	EHSDemoPhase Phase = EHSDemoPhase::Waiting;
	double PhaseSeconds = 0;
	double SettledSeconds = 0;
	double GenerationStartSeconds = 0;
	double WallSeconds = 0, SolveSeconds = 0;
	double NextAutoDropSeconds = 0;
	int32 DropsThisRound = 0;
	int32 CaughtBefore = -1, CaughtAfter = -1;
	int32 HullCount = 0;
	int32 DropCount = 0;
	float ProgressFraction = 0;
	FString ProgressStage;
	FString LastError;
	FString BackendLabel;
	// The layout of the last frame the HUD drew, and its logged line.
	FHSDemoLayout Layout;
	FString LastLayoutLine;
	bool bViewSet = false;
	bool bWasTouching = false;
	// Cycle mode: -1 when off or finished.
	int32 CycleStep = -1;
	bool bCycleShotTaken = false;
	// Screenshot mode and the next row of the screenshot table.
	bool bShots = false;
	int32 NextShot = 0;

	UDynamicMeshComponent* GetBowl() const { return Bowl; }
	ULineBatchComponent* GetOutlines() const { return Outlines; }
	UHSGenerateCollisionAsyncAction* GetAction() const { return Action; }
	const TArray<AStaticMeshActor*>& GetBalls() const { return Balls; }
	UStaticMesh* GetSphereMesh() const { return SphereMesh; }
	UMaterialInterface* GetBaseMaterial() const { return BaseMaterial; }
	ACameraActor* GetCamera() const { return Camera; }

private:
	friend struct FHSRuntimeSmokeDemoTestAccess;

	// Event handlers of the generation request, bound by name.
	void Completed(bool bSuccess, const FHSCollisionResult& Result, float InFraction, FString InStage);
	void Progress(bool bSuccess, const FHSCollisionResult& Result, float InFraction, FString InStage);
	void ResetTimers();
	void StepPhase(float DeltaSeconds);
	void LogStartAndChecks();
	void SpawnCamera();
	// The qualities of the HSDemoTry= option, each with its TRY line.
	void AddTrialQualities();
	// Input (in Free, Regenerating and Recatching), cycle mode and screenshots, after the phase step.
	void StepInputAndModes();
	// The tap of a press that hit no button: a ball dropped where the screen point meets the bowl.
	void TapBowl(FVector2D Point);
	// The bowl's origin (the actor's location).
	FVector GetBowlOrigin() const;

	USceneComponent* Root = nullptr;
	ULineBatchComponent* Outlines = nullptr;
	UDynamicMeshComponent* Bowl = nullptr;
	UHSGenerateCollisionAsyncAction* Action = nullptr;
	UStaticMesh* SphereMesh = nullptr;
	UMaterialInterface* BaseMaterial = nullptr;
	ACameraActor* Camera = nullptr;
	TArray<AStaticMeshActor*> Balls;
	TArray<AActor*> Lights;
	bool bLogFailureReported = false;
};
