/*
 * Checks how tickers and delegates behave when their callbacks change the set being run. The
 * ticker tests drive a local FTSTicker by calling Tick with chosen deltas, so ticked time decides
 * what is due, and lambdas count their calls in locals captured by reference. The delegate tests
 * cover single-cast binding and multicast removal, copying and broadcasting. One of them works on
 * the process-wide FCoreDelegates::OnPreExit and has to leave it empty again.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Containers/Ticker.h"
#include "CoreMinimal.h"
#include "Misc/CoreDelegates.h"

TEST(TickerTest, RunsEveryTickUntilItReturnsFalse)
{
	FTSTicker Ticker;
	int32 Calls = 0;
	float LastDelta = 0.0f;
	FTSTicker::FDelegateHandle Handle = Ticker.AddTicker(FTickerDelegate::CreateLambda([&](float Delta) {
		LastDelta = Delta;
		// Calls 1 and 2 return true and call 3 returns false, so the five ticks below make three
		// calls.
		return ++Calls < 3;
	}));
	EXPECT_TRUE(Handle.IsValid());
	for (int32 Frame = 0; Frame < 5; ++Frame)
		Ticker.Tick(1.0f / 60.0f);
	EXPECT_EQ(Calls, 3);
	EXPECT_EQ(LastDelta, 1.0f / 60.0f);
	EXPECT_EQ(Ticker.GetNumTickers(), 0);
	// Nothing reset Handle; it turns invalid once its ticker has been dropped.
	EXPECT_FALSE(Handle.IsValid());
	FTSTicker::RemoveTicker(Handle); // a dead handle is ignored
}

TEST(TickerTest, RemovalDuringATickIsSafe)
{
	FTSTicker Ticker;
	int32 SelfCalls = 0, OtherCalls = 0;
	// Declared before the lambdas, which capture them by reference: each is assigned only when
	// AddTicker returns, still ahead of the first Tick.
	FTSTicker::FDelegateHandle Self, Other;
	Self = Ticker.AddTicker(TEXT("Self"), 0.0f, [&](float) {
		++SelfCalls;
		FTSTicker::RemoveTicker(Self); // removes itself
		FTSTicker::RemoveTicker(Other); // and a ticker not yet run in this tick
		// Asks to stay, so the test also shows that removal outweighs the return value.
		return true;
	});
	Other = Ticker.AddTicker(TEXT("Other"), 0.0f, [&](float) {
		++OtherCalls;
		return true;
	});
	Ticker.Tick(0.1f);
	Ticker.Tick(0.1f);
	EXPECT_EQ(SelfCalls, 1);
	EXPECT_EQ(OtherCalls, 0);
	EXPECT_EQ(Ticker.GetNumTickers(), 0);
}

TEST(TickerTest, AddedDuringATickRunsFromTheNextTick)
{
	FTSTicker Ticker;
	int32 Added = 0;
	Ticker.AddTicker(TEXT("Adder"), 0.0f, [&](float) {
		Ticker.AddTicker(TEXT("New"), 0.0f, [&](float) {
			++Added;
			return true;
		});
		return false;
	});
	Ticker.Tick(0.1f);
	EXPECT_EQ(Added, 0);
	Ticker.Tick(0.1f);
	EXPECT_EQ(Added, 1);
}

TEST(TickerTest, DelayCountsTickedTime)
{
	FTSTicker Ticker;
	int32 Calls = 0;
	Ticker.AddTicker(TEXT("Delayed"), 0.5f, [&](float) {
		++Calls;
		return true;
	});
	// 0.25 and 0.5 are exact in binary, so the sums hit the due times: ticked time runs 0.25, 0.5,
	// 0.75, 1.0, 1.25, 1.5 and the counts 0, 1, 1, 2, 2, 3.
	int32 CallsAfter[6];
	for (int32 Frame = 0; Frame < 6; ++Frame)
	{
		Ticker.Tick(0.25f);
		CallsAfter[Frame] = Calls;
	}
	// Due at 0.5 s, then every 0.5 s of ticked time.
	EXPECT_EQ(CallsAfter[0], 0);
	EXPECT_EQ(CallsAfter[1], 1);
	EXPECT_EQ(CallsAfter[2], 1);
	EXPECT_EQ(CallsAfter[3], 2);
	EXPECT_EQ(CallsAfter[5], 3);
}

TEST(TickerTest, RemovedFromAnotherThread)
{
	FTSTicker Ticker;
	int32 Calls = 0;
	FTSTicker::FDelegateHandle Handle = Ticker.AddTicker(TEXT("Remote"), 0.0f, [&](float) {
		++Calls;
		return true;
	});
	Ticker.Tick(0.1f);
	// The join completes the removal before the next Tick, so the outcome does not depend on
	// thread timing.
	std::thread([&] { FTSTicker::RemoveTicker(Handle); }).join();
	Ticker.Tick(0.1f);
	EXPECT_EQ(Calls, 1);
	Handle.Reset();
	FTSTicker::RemoveTicker(Handle);
	EXPECT_EQ(&FTSTicker::GetCoreTicker(), &FTSTicker::GetCoreTicker());
}

TEST(DelegateTest, SingleCastBindings)
{
	struct FCounter
	{
		int32 Value = 0;
		int32 Add(int32 Amount) { return Value += Amount; }
	};
	FCounter Counter;
	TDelegate<int32(int32)> Raw = TDelegate<int32(int32)>::CreateRaw(&Counter, &FCounter::Add);
	EXPECT_TRUE(Raw.IsBound());
	EXPECT_EQ(Raw.Execute(2), 2);
	TDelegate<int32(int32)> Lambda;
	EXPECT_FALSE(Lambda.IsBound());
	Lambda.BindLambda([](int32 V) { return V * 3; });
	EXPECT_EQ(Lambda.Execute(2), 6);
	TSharedRef<FCounter> Shared = MakeShared<FCounter>();
	// Shared has its own Value starting at 0, so adding 4 gives 4, not 6.
	TDelegate<int32(int32)> SP = TDelegate<int32(int32)>::CreateSP(Shared, &FCounter::Add);
	EXPECT_EQ(SP.Execute(4), 4);
	FSimpleDelegate Simple;
	EXPECT_FALSE(Simple.ExecuteIfBound());
}

TEST(DelegateTest, PreExitRemovalWhileFiringIsSafe)
{
	FSimpleMulticastDelegate& PreExit = FCoreDelegates::OnPreExit;
	int32 First = 0, Second = 0, Third = 0;
	FDelegateHandle SecondHandle, FirstHandle;
	FirstHandle = PreExit.AddLambda([&] {
		++First;
		PreExit.Remove(FirstHandle);  // itself
		PreExit.Remove(SecondHandle); // one not yet called
		PreExit.AddLambda([&] { ++Third; }); // runs from the next broadcast
	});
	SecondHandle = PreExit.AddLambda([&] { ++Second; });
	PreExit.Broadcast();
	EXPECT_EQ(First, 1);
	EXPECT_EQ(Second, 0);
	EXPECT_EQ(Third, 0);
	PreExit.Broadcast();
	EXPECT_EQ(First, 1);
	EXPECT_EQ(Third, 1);
	EXPECT_FALSE(PreExit.Remove(SecondHandle));
	// The delegate outlives this test and the lambda still bound captures locals by reference, so
	// it must go before they do.
	PreExit.Clear();
	EXPECT_FALSE(PreExit.IsBound());
	EXPECT_EQ(&FCoreDelegates::GetPreExitDelegate(), &FCoreDelegates::OnPreExit);
}

TEST(DelegateTest, MulticastRemoveAllOfAnObjectAndCopies)
{
	struct FListener
	{
		int32 Calls = 0;
		void OnEvent(int32 Amount) { Calls += Amount; }
	};
	FListener A, B;
	TMulticastDelegate<void(int32)> Event;
	Event.AddRaw(&A, &FListener::OnEvent);
	Event.AddRaw(&B, &FListener::OnEvent);
	Event.AddRaw(&A, &FListener::OnEvent);
	TMulticastDelegate<void(int32)> Copy = Event;
	EXPECT_EQ(Event.RemoveAll(&A), 2);
	Event.Broadcast(1);
	EXPECT_EQ(A.Calls, 0);
	EXPECT_EQ(B.Calls, 1);
	Copy.Broadcast(1); // the copy kept its own bindings
	// The copy holds A twice and B once: A goes from 0 to 2, B from 1 to 2.
	EXPECT_EQ(A.Calls, 2);
	EXPECT_EQ(B.Calls, 2);
}
