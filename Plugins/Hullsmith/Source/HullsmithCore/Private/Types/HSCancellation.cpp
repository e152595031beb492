#include "HSCancellation.h"

#include "HAL/PlatformTime.h"

FHSCancellationToken::FHSCancellationToken() : CancelFlag(MakeShared<std::atomic<bool>, ESPMode::ThreadSafe>(false)) {}

void FHSCancellationToken::Cancel()
{
	// The flag carries no other data, so visibility is all it needs.
	CancelFlag->store(true, std::memory_order_relaxed);
}

bool FHSCancellationToken::IsCancelRequested() const
{
	return CancelFlag->load(std::memory_order_relaxed);
}

bool FHSCancellationToken::IsCancelledOrOverBudget() const
{
	if (CancelFlag->load(std::memory_order_relaxed))
		return true;
	return Deadline > 0.0 && FPlatformTime::Seconds() >= Deadline;
}

double FHSCancellationToken::SetTimeBudget(double Seconds)
{
	// "Above 0" is false for NaN, so NaN removes the budget like 0 and negative values do.
	Deadline = Seconds > 0.0 ? FPlatformTime::Seconds() + Seconds : 0.0;
	return Deadline;
}

FHSCancelCallback MakeCancelCallback(const FHSCancellationToken& Token)
{
	return [Token]() { return Token.IsCancelledOrOverBudget(); };
}

FHSCollisionResult MakeCancelledResult()
{
	FHSCollisionResult Result;
	Result.bCancelled = true;
	Result.Error = TEXT("Collision generation was cancelled or exceeded its time budget.");
	return Result;
}
