/*
 * Checks how a backend registry finds, lists, replaces and shares its backends. Most tests build a
 * registry of their own from small fake backends, whose flags steer the listing and whose tag
 * shows which instance answered. Lookup returns a shared pointer that may outlive the registry,
 * and it also finds backends that the listing leaves out. The last two tests call from several
 * threads at once, first on a local registry and then on the one shared by the process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "HSBackendRegistry.h"

namespace
{
class FTestBackend final : public IHSDecompositionBackend
{
	FName Name;
	bool bAvailable;
	bool bRuntimeSafe;
	int32 Tag;

public:
	FTestBackend(const TCHAR* InName, bool bInAvailable = true, bool bInRuntimeSafe = true, int32 InTag = 0)
		: Name(InName), bAvailable(bInAvailable), bRuntimeSafe(bInRuntimeSafe), Tag(InTag)
	{
	}
	FName GetName() const override { return Name; }
	FText GetDisplayName() const override { return FText::FromName(Name); }
	bool IsAvailable() const override { return bAvailable; }
	bool IsRuntimeSafe() const override { return bRuntimeSafe; }
	// Ignores the request and hands back its own name and tag. SolverThreads merely carries the
	// tag here, so a test can tell apart two backends registered under one name.
	FHSCollisionResult Generate(const FHSBackendRequest& Request) const override
	{
		FHSCollisionResult Result;
		Result.BackendUsed = Name;
		Result.SolverThreads = Tag;
		return Result;
	}
};

TArray<TSharedRef<IHSDecompositionBackend>> FourBackends()
{
	// In the order the built-in backends register.
	return {MakeShared<FTestBackend>(TEXT("Cleave")), MakeShared<FTestBackend>(TEXT("Native")),
			MakeShared<FTestBackend>(TEXT("Primitives")), MakeShared<FTestBackend>(TEXT("PrimitiveFirst"))};
}

// Compares text with its case, which comparing FName values would not do. The count check leaves
// only this helper when it fails, and it keeps the loop within Expected.
void ExpectNames(const TArray<FName>& Actual, const TArray<const char*>& Expected)
{
	ASSERT_EQ(Actual.Num(), Expected.Num());
	for (int32 Index = 0; Index < Actual.Num(); ++Index)
		EXPECT_STREQ(*Actual[Index].ToString(), Expected[Index]) << Index;
}
}

TEST(HSBackendRegistryTest, LookupIgnoresCase)
{
	const FHSBackendRegistry Registry(FourBackends());
	TSharedPtr<IHSDecompositionBackend> Cleave = Registry.FindBackend(FName("cLEAVE"));
	ASSERT_TRUE(Cleave.IsValid());
	EXPECT_EQ(Cleave->GetName(), FName("Cleave"));
	EXPECT_STREQ(*Cleave->GetName().ToString(), "Cleave");
	EXPECT_TRUE(Registry.FindBackend(FName("PRIMITIVEFIRST")).IsValid());
	EXPECT_FALSE(Registry.FindBackend(FName("Hullcast")).IsValid());
	EXPECT_FALSE(Registry.FindBackend(NAME_None).IsValid());
	// FName splits a trailing _1 off as a number, so this name shares its text with Cleave yet is
	// a different name.
	EXPECT_FALSE(Registry.FindBackend(FName("Cleave_1")).IsValid());
	EXPECT_FALSE(Registry.FindBackend(FName("Unknown")).IsValid());
}

TEST(HSBackendRegistryTest, ListingInTheEnginesNameOrder)
{
	const FHSBackendRegistry Registry(FourBackends());
	// The order is alphabetical, not that of registration: PrimitiveFirst and Primitives part at
	// the tenth letter, and F sorts before s.
	ExpectNames(Registry.GetBackendNames(false), {"Cleave", "Native", "PrimitiveFirst", "Primitives"});
	ExpectNames(Registry.GetBackendNames(true), {"Cleave", "Native", "PrimitiveFirst", "Primitives"});
}

TEST(HSBackendRegistryTest, ListingLeavesOutUnavailableAndUnsafeBackends)
{
	// The two flags are availability and runtime safety, in that order. Offline is missing from
	// both lists, EditorOnly just from the runtime-safe one.
	const FHSBackendRegistry Registry({MakeShared<FTestBackend>(TEXT("zeta")), MakeShared<FTestBackend>(TEXT("Offline"), false, true),
									   MakeShared<FTestBackend>(TEXT("EditorOnly"), true, false), MakeShared<FTestBackend>(TEXT("alpha"))});
	// Case is ignored in sorting; by character code the capital E would come before alpha.
	ExpectNames(Registry.GetBackendNames(false), {"alpha", "EditorOnly", "zeta"});
	ExpectNames(Registry.GetBackendNames(true), {"alpha", "zeta"});
	// An unavailable backend is still registered: lookup finds it and the caller checks IsAvailable.
	TSharedPtr<IHSDecompositionBackend> Offline = Registry.FindBackend(FName("Offline"));
	ASSERT_TRUE(Offline.IsValid());
	EXPECT_FALSE(Offline->IsAvailable());
}

TEST(HSBackendRegistryTest, LaterRegistrationOfANameReplacesTheEarlier)
{
	// The names differ only in case and so count as one. Tag 2 coming back shows that the second
	// backend took the place.
	const FHSBackendRegistry Registry({MakeShared<FTestBackend>(TEXT("Cleave"), true, true, 1), MakeShared<FTestBackend>(TEXT("CLEAVE"), true, true, 2)});
	ExpectNames(Registry.GetBackendNames(false), {"Cleave"});
	FHSBackendRequest Request;
	EXPECT_EQ(Registry.FindBackend(FName("Cleave"))->Generate(Request).SolverThreads, 2);
}

TEST(HSBackendRegistryTest, BackendOutlivesTheRegistry)
{
	TSharedPtr<IHSDecompositionBackend> Held;
	{
		const FHSBackendRegistry Registry(FourBackends());
		Held = Registry.FindBackend(FName("Native"));
	}
	ASSERT_TRUE(Held.IsValid());
	FHSBackendRequest Request;
	EXPECT_EQ(Held->Generate(Request).BackendUsed, FName("Native"));
	// One reference is left, so the destroyed registry has released its own.
	EXPECT_EQ(Held.GetSharedReferenceCount(), 1);
}

TEST(HSBackendRegistryTest, ConcurrentLookupsAndListings)
{
	const FHSBackendRegistry Registry(FourBackends());
	// The threads only count failures; the assertion waits until they are joined.
	std::atomic<int32> Failures{0};
	std::vector<std::thread> Threads;
	for (int32 T = 0; T < 8; ++T)
		Threads.emplace_back([&] {
			// Odd turns look up one name and even turns another, and every 50th turn also lists,
			// which makes 40 listings per thread.
			for (int32 I = 0; I < 2000; ++I)
			{
				if (!Registry.FindBackend(FName(I % 2 ? "native" : "Primitives")).IsValid())
					++Failures;
				if (I % 50 == 0 && Registry.GetBackendNames(true).Num() != 4)
					++Failures;
			}
		});
	for (std::thread& Thread : Threads)
		Thread.join();
	EXPECT_EQ(Failures.load(), 0);
}

TEST(HSBackendRegistryTest, ProcessRegistryIsBuiltOnceForConcurrentFirstCalls)
{
	// ctest runs each test in a process of its own, so these are the first calls.
	std::atomic<FHSBackendRegistry*> Seen[8] = {};
	std::atomic<bool> bGo{false};
	std::vector<std::thread> Threads;
	// T is captured by value because the loop goes on changing it. The threads spin until bGo is
	// set, so that their first calls to Get fall close together.
	for (int32 T = 0; T < 8; ++T)
		Threads.emplace_back([&, T] {
			while (!bGo.load())
				std::this_thread::yield();
			Seen[T] = &FHSBackendRegistry::Get();
		});
	bGo = true;
	for (std::thread& Thread : Threads)
		Thread.join();
	for (int32 T = 1; T < 8; ++T)
		EXPECT_EQ(Seen[T].load(), Seen[0].load());
	EXPECT_EQ(&FHSBackendRegistry::Get(), Seen[0].load());
	// The GPU backend of the Turbo preset is never registered here.
	EXPECT_FALSE(FHSBackendRegistry::Get().FindBackend(FName("Hullcast")).IsValid());
}
