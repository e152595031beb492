// FTSTicker: callbacks run once per frame by the engine's main loop. A callback returns true to stay
// registered; returning false, or RemoveTicker (from any thread, even from inside a callback), removes
// it. Tickers added during a tick first run in the next tick.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "CoreTypes.h"
#include "Delegates/Delegate.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"

DECLARE_DELEGATE_RetVal_OneParam(bool, FTickerDelegate, float);

class FTSTicker
{
public:
	struct FElement;
	using FDelegateHandle = TWeakPtr<FElement>;

	FTSTicker() = default;
	~FTSTicker();
	FTSTicker(const FTSTicker&) = delete;
	FTSTicker& operator=(const FTSTicker&) = delete;

	// The ticker the engine ticks on the game thread every frame.
	static FTSTicker& GetCoreTicker();

	// Runs Delegate every Delay seconds of ticked time (every tick for 0).
	FDelegateHandle AddTicker(const FTickerDelegate& Delegate, float Delay = 0.0f);
	FDelegateHandle AddTicker(const TCHAR* Name, float Delay, TFunction<bool(float)> Function);
	// Removes a ticker; a handle already removed or empty is ignored.
	static void RemoveTicker(FDelegateHandle Handle);

	// Runs the due tickers with the frame's delta time. One thread ticks a ticker (the game thread).
	void Tick(float DeltaTime);
	// Removes every ticker.
	void Reset();
	int32 GetNumTickers() const;

	struct FElement
	{
		FTickerDelegate Delegate;
		double Delay = 0.0;
		double FireTime = 0.0;
		std::atomic<bool> bRemoved{false};
		FTSTicker* Owner = nullptr;
	};

private:
	mutable std::mutex Mutex;
	std::vector<std::shared_ptr<FElement>> Elements;
	double CurrentTime = 0.0;
	bool bInTick = false;

	void Remove(const std::shared_ptr<FElement>& Element);
};
