/*
 * Checks console variables from registration to concurrent reads. Two variables are registered
 * during static initialisation and reached both through their TAutoConsoleVariable and through the
 * registry by name, which must lead to the same object. The tests share these variables, so each
 * one that sets them puts back the defaults 3 and 0.5, which other tests expect.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CoreMinimal.h"
#include "HAL/IConsoleManager.h"

// Registered while statics are initialised, before the registry may otherwise exist.
static TAutoConsoleVariable<int32> CVarTestInt(TEXT("test.Core.IntVar"), 3, TEXT("An integer for the tests."));
static TAutoConsoleVariable<float> CVarTestFloat(TEXT("test.Core.FloatVar"), 0.5f, TEXT("A float for the tests."));

TEST(ConsoleVariableTest, RegisteredAtStartWithDefaultsAndHelp)
{
	EXPECT_EQ(CVarTestInt.GetValueOnAnyThread(), 3);
	EXPECT_EQ(CVarTestFloat.GetValueOnAnyThread(), 0.5f);
	IConsoleVariable* Found = IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.IntVar"));
	ASSERT_NE(Found, nullptr);
	// Same address, so a value set through the registry is what the auto variable reads.
	EXPECT_EQ(Found, &CVarTestInt.AsVariable());
	EXPECT_STREQ(Found->GetHelp(), "An integer for the tests.");
	EXPECT_TRUE(Found->IsVariableInt());
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("TEST.core.intvar")), Found); // names ignore case
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.Missing")), nullptr);
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(nullptr), nullptr);
}

TEST(ConsoleVariableTest, SetByValueAndByText)
{
	IConsoleVariable* Int = IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.IntVar"));
	ASSERT_NE(Int, nullptr);
	Int->Set(7);
	EXPECT_EQ(CVarTestInt.GetValueOnAnyThread(), 7);
	EXPECT_EQ(Int->GetFloat(), 7.0f);
	struct FCase
	{
		const char* Text;
		int32 Value;
	};
	// Text is converted leniently: "2.9" is cut to 2, "abc" gives 0, and "1e12", too large for
	// int32, is held at the maximum.
	for (const FCase& Case : {FCase{"12", 12}, FCase{"-4", -4}, FCase{"2.9", 2}, FCase{"abc", 0}, FCase{"", 0}, FCase{"1e12", MAX_int32}})
	{
		Int->Set(Case.Text);
		EXPECT_EQ(Int->GetInt(), Case.Value) << Case.Text;
	}
	EXPECT_TRUE(IConsoleManager::Get().ProcessUserConsoleInput(TEXT("test.core.intvar 5")));
	EXPECT_EQ(CVarTestInt->GetInt(), 5);
	// An unknown name, or a name with no value after it, is not handled; the value stays at the 5
	// set above.
	EXPECT_FALSE(IConsoleManager::Get().ProcessUserConsoleInput(TEXT("test.core.unknown 5")));
	EXPECT_FALSE(IConsoleManager::Get().ProcessUserConsoleInput(TEXT("test.core.intvar")));
	EXPECT_STREQ(*Int->GetString(), "5");
	Int->Set(3);

	IConsoleVariable* Float = IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.FloatVar"));
	ASSERT_NE(Float, nullptr);
	Float->Set(2.75f);
	EXPECT_EQ(CVarTestFloat.GetValueOnAnyThread(), 2.75f);
	// The conversion cuts off the fraction: 2.75 reads as 2, not 3.
	EXPECT_EQ(Float->GetInt(), 2);
	Float->Set(TEXT("0.125"));
	EXPECT_EQ(Float->GetFloat(), 0.125f);
	Float->Set(0.5f);
}

TEST(ConsoleVariableTest, RegisteringTwiceGivesTheSameVariable)
{
	// The names differ in case alone, so the second call returns the existing variable and its
	// default of 2 is ignored.
	IConsoleVariable* First = IConsoleManager::Get().RegisterConsoleVariable(TEXT("test.Core.Twice"), 1, TEXT("First."));
	IConsoleVariable* Second = IConsoleManager::Get().RegisterConsoleVariable(TEXT("test.core.twice"), 2, TEXT("Second."));
	EXPECT_EQ(First, Second);
	EXPECT_EQ(Second->GetInt(), 1);
	// Removes the name from the registry but does not destroy the variable.
	IConsoleManager::Get().UnregisterConsoleObject(First);
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("test.Core.Twice")), nullptr);
	EXPECT_EQ(First->GetInt(), 1); // still valid for its holders
}

TEST(ConsoleVariableTest, ReadAtomicallyWhileSetFromAnotherThread)
{
	IConsoleVariable& Int = CVarTestInt.AsVariable();
	std::atomic<bool> bStop{false};
	std::atomic<int32> BadReads{0};
	std::vector<std::thread> Readers;
	for (int32 T = 0; T < 4; ++T)
		Readers.emplace_back([&] {
			while (!bStop.load())
			{
				// Only 3 and 1000000 are ever stored while the readers run, so another value would
				// be a half-written one. This relies on the variable being 3 when the test starts.
				const int32 Value = CVarTestInt.GetValueOnAnyThread();
				if (Value != 3 && Value != 1000000)
					++BadReads;
			}
		});
	for (int32 I = 0; I < 20000; ++I)
		Int.Set(I % 2 ? 1000000 : 3);
	// Must come before the joins, as the readers loop until they see it.
	bStop = true;
	for (std::thread& Reader : Readers)
		Reader.join();
	EXPECT_EQ(BadReads.load(), 0);
	// The last pass has I = 19999, which is odd and leaves 1000000 behind.
	Int.Set(3);
}
