// FHSCleaveBackend: the "Cleave" backend. Hands the prepared mesh to the Cleave decomposition library on the
// caller's thread, relays its progress, messages and cancellation polls, lends it extra threads as engine
// tasks within the shared thread budget, and turns its convex pieces into Convex shapes.
#pragma once

#include <atomic>

#include "CoreMinimal.h"
#include "HSDecompositionBackend.h"
#include "hs_cleave.h"

class HULLSMITHCORE_API FHSCleaveBackend final : public IHSDecompositionBackend
{
public:
	FName GetName() const override;
	FText GetDisplayName() const override;
	bool IsAvailable() const override { return true; }
	bool IsRuntimeSafe() const override { return true; }
	FHSCollisionResult Generate(const FHSBackendRequest& Request) const override;
};

// The user record of the library's cancel, progress and message callbacks, alive for one Generate call.
struct FHSCleaveCallbackContext
{
	const FHSBackendRequest* Request = nullptr;
	// The result being built; messages land in its Notes and Warnings.
	FHSCollisionResult* Result = nullptr;
};

// The user record of the parallel options, alive for one Generate call.
struct FHSCleaveParallelContext
{
	// Extra threads reserved for this solve.
	int32 Helpers = 0;
	// Engine task priority of the extra threads (HSCleaveHelperPriorityNormal or ...Background).
	uint8 Priority = 1;
	// The most threads that ran work items in one parallel region; never lowered.
	std::atomic<int32> MaxThreadsUsed{1};
};

// 64-bit FNV-1a over the shape count and, per shape, its vertex count and coordinates (little-endian
// integers and IEEE doubles), from this fingerprint's own starting value. Only vertex counts and
// coordinates count: names, kinds, transforms and triangles do not.
uint64 ComputeSolverOutputHash(const TArray<FHSShape>& Shapes);

// The library's error text, read within its fixed-size buffer even when the buffer holds no terminator.
FString ReadCleaveErrorText(const hs_cleave_result& Result);

// The callbacks handed to the library (user: FHSCleaveCallbackContext, or FHSCleaveParallelContext for the
// parallel-for).
int32_t CleaveCancelCallback(void* User);
void CleaveProgressCallback(void* User, double Fraction, const char* Stage);
void CleaveMessageCallback(void* User, const char* Text);
int32_t CleaveParallelForCallback(void* User, int32_t Count, hs_cleave_work_item_fn Item, void* Context);
