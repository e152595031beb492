// AHSRuntimeSmokeGameMode: the packaged game's self-test. When play begins it checks the run-time collision
// service the way a shipped game uses it (no editor or GPU module, the CPU backend, the cooked test asset,
// synchronous generation on the three target kinds with cooked collision a trace hits, then asynchronous
// generation, explicit cancellation and the time budget). Each check is a line of its check list. Outside
// device-demo mode it then ends the process: exit status 0 only when every check passed, 1 otherwise.
#pragma once

#include "CoreMinimal.h"
#include "GameFramework/GameModeBase.h"
#include "HSTypes.h"

class AHSRuntimeSmokeDemo;
class UDynamicMeshComponent;
class UHSGenerateCollisionAsyncAction;
class UProceduralMeshComponent;
class UStaticMesh;

// One line of the check list.
struct FHSRuntimeSmokeCheck
{
	// The full text of the check; lines are told apart by it (ignoring case).
	FString Label;
	// A short text for a compact display.
	FString ShortLabel;
	// Passed every time it ran.
	bool bPassed = false;
	// How many times a check with this label ran.
	int32 Count = 0;
	// Empty, or why the check was skipped (a skipped line counts as passed).
	FString SkipReason;
};

enum class EHSRuntimeSmokeState : int32
{
	Running = 0,
	Passed = 1,
	Failed = 2,
};

class AHSRuntimeSmokeGameMode : public AGameModeBase
{
public:
	AHSRuntimeSmokeGameMode();

	// The synchronous checks, then the first asynchronous one.
	void BeginPlay() override;
	// The watchdog (60 s from the first frame).
	void Tick(float DeltaSeconds) override;
	// At exit: the long request must have been drained (complete, without an event) by now.
	void EndPlay(const EEndPlayReason::Type EndPlayReason) override;

	// Records a check under Label: a line already holding that label (ignoring case) counts once more and
	// stays passed only if this run passed too. A failure ends the run. Returns bPassed.
	bool AddCheck(bool bPassed, const FString& Label, const FString& ShortLabel);
	// Appends a line that counts as passed, with the reason it was skipped.
	void AddSkippedCheck(const FString& Label, const FString& ShortLabel, const FString& Reason);
	// The first line whose label equals Label (ignoring case), or null.
	FHSRuntimeSmokeCheck* FindCheck(const FString& Label);
	const FHSRuntimeSmokeCheck* FindCheck(const FString& Label) const;

	// Starts one asynchronous request for the test cube (Draft quality; 1e-12 s budget when bTinyBudget,
	// else 10 s), cancelled before activation when bCancelAtOnce.
	void StartAsyncCheck(bool bCancelAtOnce, bool bTinyBudget);
	// The test cube has one cooked convex, and a trace through it hits.
	bool CheckDynamicConvex();
	// Ends the run once: the state, then (outside device-demo mode) the exit request.
	void Finish(bool bPassed, const FString& Message);

	const TArray<FHSRuntimeSmokeCheck>& GetChecks() const { return Checks; }
	EHSRuntimeSmokeState GetState() const { return State; }
	bool IsDeviceDemo() const { return bDeviceDemo; }
	bool IsHUDInstalled() const { return bHUDInstalled; }
	bool IsFinished() const { return bFinished; }
	int32 GetAsyncPhase() const { return AsyncPhase; }
	UDynamicMeshComponent* GetDynamicTarget() const { return Dynamic; }
	UProceduralMeshComponent* GetProceduralTarget() const { return Procedural; }
	UHSGenerateCollisionAsyncAction* GetAction() const { return Action; }
	// The demonstration actor, spawned by Finish in device-demo mode.
	AHSRuntimeSmokeDemo* GetDemo() const { return Demo; }
	// The exit status this run has asked for so far (0 until something asks).
	int32 GetRequestedExitStatus() const { return RequestedExitStatus; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

	// The watchdog's limit, counted from the first frame.
	static constexpr double WatchdogSeconds = 60.0;

private:
	// Tests call the handlers directly (a progress event out of order, a late completion).
	friend struct FHSRuntimeSmokeTestAccess;

	// Event handlers, bound to an action's events by name.
	void Completed(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage);
	void Progress(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage);
	void UnexpectedShutdownCompletion(bool bSuccess, const FHSCollisionResult& Result, float Fraction, FString Stage);

	// The synchronous checks after the fixture: the three target kinds. False once one failed.
	bool RunSynchronousChecks();
	// Checks 4 and 5; false when the run must stop.
	bool CheckCookedFixture();
	void MakeDynamicTarget();
	UStaticMesh* MakeTransientStaticMesh(bool& bOutBuilt);
	void MakeProceduralTarget();
	// The trace of the test cube from above through its centre.
	bool TraceHitsDynamicTarget() const;
	// The long Precise request that must still be running at exit (drained without an event).
	void StartLongRequest();
	// Asks the engine to exit with at least Status: once a failure is asked for, nothing lowers it.
	void RequestExit(int32 Status);

	TArray<FHSRuntimeSmokeCheck> Checks;
	EHSRuntimeSmokeState State = EHSRuntimeSmokeState::Running;
	bool bDeviceDemo = false;
	// The HUD class was handed to the first player controller.
	bool bHUDInstalled = false;
	UDynamicMeshComponent* Dynamic = nullptr;
	UProceduralMeshComponent* Procedural = nullptr;
	UHSGenerateCollisionAsyncAction* Action = nullptr;
	AHSRuntimeSmokeDemo* Demo = nullptr;
	// The transient mesh of checks 12 to 14, kept for the collector while the run lives.
	UStaticMesh* TransientMesh = nullptr;
	int32 AsyncPhase = 0;
	double StartSeconds = 0.0;
	double LastFraction = -1.0;
	bool bTimerStarted = false;
	bool bFinished = false;
	bool bLongRequestStarted = false;
	int32 RequestedExitStatus = 0;
};
