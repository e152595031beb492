/*
 * Keeps a list of callbacks, each with a delay, and runs those that have come due whenever Tick
 * advances the clock. One mutex guards the list, the clock and the fire times, while callbacks run
 * outside it and may therefore add or remove tickers themselves. A callback that returns true is
 * scheduled again; one that returns false is dropped.
 */
#include "Containers/Ticker.h"

#include <algorithm>

FTSTicker::~FTSTicker()
{
	Reset();
}

FTSTicker& FTSTicker::GetCoreTicker()
{
	static FTSTicker Ticker;
	return Ticker;
}

FTSTicker::FDelegateHandle FTSTicker::AddTicker(const FTickerDelegate& Delegate, float Delay)
{
	auto Element = std::make_shared<FElement>();
	Element->Delegate = Delegate;
	Element->Delay = Delay > 0.0f ? Delay : 0.0;
	Element->Owner = this;
	std::lock_guard Lock(Mutex);
	Element->FireTime = CurrentTime + Element->Delay;
	Elements.push_back(Element);
	return FDelegateHandle(TSharedPtr<FElement>(Element));
}

FTSTicker::FDelegateHandle FTSTicker::AddTicker(const TCHAR* Name, float Delay, TFunction<bool(float)> Function)
{
	return AddTicker(FTickerDelegate::CreateLambda(MoveTemp(Function)), Delay);
}

void FTSTicker::RemoveTicker(FDelegateHandle Handle)
{
	TSharedPtr<FElement> Element = Handle.Pin();
	if (!Element.IsValid())
		return;
	// Flagged before the element leaves the list, so a Tick that has already collected it still
	// skips the call.
	Element->bRemoved.store(true);
	if (Element->Owner)
		Element->Owner->Remove(Element.GetStdPtr());
}

void FTSTicker::Remove(const std::shared_ptr<FElement>& Element)
{
	std::lock_guard Lock(Mutex);
	Elements.erase(std::remove(Elements.begin(), Elements.end(), Element), Elements.end());
}

void FTSTicker::Tick(float DeltaTime)
{
	std::vector<std::shared_ptr<FElement>> Due;
	{
		std::lock_guard Lock(Mutex);
		checkf(!bInTick, "A ticker is not ticked from inside its own tick");
		bInTick = true;
		CurrentTime += DeltaTime;
		for (const auto& Element : Elements)
			if (Element->FireTime <= CurrentTime)
				Due.push_back(Element);
	}
	for (const auto& Element : Due)
	{
		// Removed by an earlier callback of this tick, or from another thread.
		if (Element->bRemoved.load())
			continue;
		const bool bKeep = Element->Delegate.IsBound() && Element->Delegate.Execute(DeltaTime);
		if (!bKeep)
		{
			Element->bRemoved.store(true);
			Remove(Element);
		}
		else
		{
			std::lock_guard Lock(Mutex);
			// The next delay counts from the current time, not from the moment it was due: with a
			// delay of 1.0 and ticks of 0.75, calls come 1.5 and 3.0 after adding.
			Element->FireTime = CurrentTime + Element->Delay;
		}
	}
	std::lock_guard Lock(Mutex);
	bInTick = false;
}

void FTSTicker::Reset()
{
	std::lock_guard Lock(Mutex);
	for (const auto& Element : Elements)
		Element->bRemoved.store(true);
	Elements.clear();
}

int32 FTSTicker::GetNumTickers() const
{
	std::lock_guard Lock(Mutex);
	return static_cast<int32>(Elements.size());
}
