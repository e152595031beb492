// Stopping a request: the shared cancellation token, the cancel and progress callables, and the one
// standard result of a stopped request.
#pragma once

#include <atomic>

#include "CoreMinimal.h"
#include "HSTypes.h"

// A shared cancel flag and a deadline on the engine's clock. Copies share the flag (cancelling any copy
// stops them all) but each keeps its own deadline.
struct HULLSMITHCORE_API FHSCancellationToken
{
	// Set once cancellation is asked; never cleared.
	TSharedRef<std::atomic<bool>, ESPMode::ThreadSafe> CancelFlag;
	// FPlatformTime::Seconds after which the request is over budget; 0 or less means no time budget.
	double Deadline = 0.0;

	FHSCancellationToken();

	void Cancel();
	// The flag only; the deadline is not looked at.
	bool IsCancelRequested() const;
	// The flag, or a deadline above 0 that the clock has reached.
	bool IsCancelledOrOverBudget() const;
	// Deadline = now + Seconds for a budget above 0; otherwise (0, negative, NaN) no budget. Returns the
	// new deadline.
	double SetTimeBudget(double Seconds);
};

// Reports progress: a fraction from 0 to 1 and a short stage text. May be empty.
using FHSProgressCallback = TFunction<void(double Fraction, const FString& Stage)>;

// Asks whether work must stop (true: stop). May be empty: the consumer then never stops early.
using FHSCancelCallback = TFunction<bool()>;

// A cancel callable bound to a token (a copy: it shares the token's flag and keeps its deadline).
HULLSMITHCORE_API FHSCancelCallback MakeCancelCallback(const FHSCancellationToken& Token);

// The result of a stopped request: bCancelled and the cancelled text, everything else at its default.
HULLSMITHCORE_API FHSCollisionResult MakeCancelledResult();
