/*
 * Exercises the containers, owning pointers, optional and function wrappers through small literal
 * cases. Array tests compare whole contents after each kind of change, including changes whose
 * source is the array itself. Map and set tests also fix the iteration order, which differs after
 * a removal: the map keeps insertion order, the set fills the gap with its last element. Most
 * tests build their own local objects and can run in any order.
 */
#include <gtest/gtest.h>

#include "CoreMinimal.h"

namespace
{
// The TUniquePtr member makes this type impossible to copy, so a container operation that copies
// elements would not compile with it.
struct FMoveOnly
{
	TUniquePtr<int32> Value;
	explicit FMoveOnly(int32 V) : Value(MakeUnique<int32>(V)) {}
};
}

TEST(ArrayTest, AddEmplaceInsertRemove)
{
	TArray<int32> Array;
	EXPECT_TRUE(Array.IsEmpty());
	EXPECT_EQ(Array.Add(5), 0);
	EXPECT_EQ(Array.Emplace(7), 1);
	Array.Insert(6, 1);
	EXPECT_EQ(Array, (TArray<int32>{5, 6, 7}));
	EXPECT_EQ(Array.Last(), 7);
	// The argument counts back from the end: 0 is the last element, 1 the one before it.
	EXPECT_EQ(Array.Last(1), 6);
	EXPECT_TRUE(Array.IsValidIndex(2));
	EXPECT_FALSE(Array.IsValidIndex(3));
	EXPECT_FALSE(Array.IsValidIndex(-1));
	EXPECT_TRUE(Array.Contains(6));
	EXPECT_EQ(Array.Find(7), 2);
	EXPECT_EQ(Array.Find(42), INDEX_NONE);
	Array.RemoveAt(0);
	EXPECT_EQ(Array, (TArray<int32>{6, 7}));
	Array.Append(TArray<int32>{8, 9});
	// Index and count: {6, 7, 8, 9} loses 7 and 8.
	Array.RemoveAt(1, 2);
	EXPECT_EQ(Array, (TArray<int32>{6, 9}));
	// The source is the array being grown, so its elements must still be readable after a
	// reallocation.
	Array.Append(Array);
	EXPECT_EQ(Array, (TArray<int32>{6, 9, 6, 9}));
	// Removes every match and returns how many there were.
	EXPECT_EQ(Array.Remove(6), 2);
	EXPECT_EQ(Array, (TArray<int32>{9, 9}));
	Array.Insert(TArray<int32>{1, 2}, 1);
	EXPECT_EQ(Array, (TArray<int32>{9, 1, 2, 9}));
	// Index 4 equals Num, so this inserts at the end, again from the array itself.
	Array.Insert(Array, 4);
	EXPECT_EQ(Array, (TArray<int32>{9, 1, 2, 9, 9, 1, 2, 9}));
	// The last element, a 9, moves into the gap at index 0; the others stay in place.
	Array.RemoveAtSwap(0);
	EXPECT_EQ(Array, (TArray<int32>{9, 1, 2, 9, 9, 1, 2}));
}

TEST(ArrayTest, SizingKeepsOrClearsStorage)
{
	TArray<double> Array;
	Array.Reserve(100);
	EXPECT_GE(Array.Max(), 100);
	// Returns the index of the first new element. The three new values are indeterminate, so the
	// test does not read them.
	const int32 First = Array.AddUninitialized(3);
	EXPECT_EQ(First, 0);
	EXPECT_EQ(Array.Num(), 3);
	// Growing from 3 to 5 zeroes just the added elements, 3 and 4.
	Array.SetNum(5);
	EXPECT_EQ(Array[3], 0.0);
	EXPECT_EQ(Array[4], 0.0);
	Array.SetNum(2);
	EXPECT_EQ(Array.Num(), 2);
	// Reset keeps the allocation for reuse, whereas Empty below gives it back and leaves a null
	// data pointer.
	Array.Reset();
	EXPECT_EQ(Array.Num(), 0);
	EXPECT_GE(Array.Max(), 100);
	Array.Add(1.0);
	Array.Empty();
	EXPECT_TRUE(Array.IsEmpty());
	EXPECT_EQ(Array.GetData(), nullptr);
}

TEST(ArrayTest, BoolArrayHandsOutReferences)
{
	TArray<bool> Flags;
	Flags.SetNum(3);
	// Needs one real bool per element; the packed std::vector<bool> could not give out a bool& or
	// a bool*.
	bool& Middle = Flags[1];
	Middle = true;
	EXPECT_EQ(Flags, (TArray<bool>{false, true, false}));
	bool* Data = Flags.GetData();
	Data[2] = true;
	EXPECT_TRUE(Flags[2]);
	int32 Count = 0;
	for (bool& Flag : Flags)
		Count += Flag ? 1 : 0;
	EXPECT_EQ(Count, 2);
}

TEST(ArrayTest, SortAndSearch)
{
	TArray<int32> Array{3, 1, 2};
	Array.Sort();
	EXPECT_EQ(Array, (TArray<int32>{1, 2, 3}));
	Array.Sort([](int32 A, int32 B) { return A > B; });
	EXPECT_EQ(Array, (TArray<int32>{3, 2, 1}));
	// In {3, 2, 1} the first value below 3 is the 2 at index 1.
	EXPECT_EQ(Array.IndexOfByPredicate([](int32 V) { return V < 3; }), 1);
	const int32* Found = Array.FindByPredicate([](int32 V) { return V == 1; });
	ASSERT_NE(Found, nullptr);
	EXPECT_EQ(*Found, 1);
}

TEST(ArrayTest, MovedFromArrayIsEmptyAndMoveOnlyElementsWork)
{
	TArray<FMoveOnly> Array;
	Array.Emplace(1);
	Array.Emplace(2);
	TArray<FMoveOnly> Moved = MoveTemp(Array);
	EXPECT_EQ(Array.Num(), 0);
	ASSERT_EQ(Moved.Num(), 2);
	EXPECT_EQ(*Moved[1].Value, 2);
	// Closing the gap has to move the second element down, as it cannot be copied.
	Moved.RemoveAt(0);
	EXPECT_EQ(*Moved[0].Value, 2);
}

TEST(ArrayTest, AddOfOwnElementSurvivesGrowth)
{
	TArray<FString> Array;
	Array.Add(FString("first"));
	for (int32 Index = 0; Index < 100; ++Index)
		Array.Add(Array[0]);
	EXPECT_TRUE(Array.Last().Equals("first"));
}

TEST(ArrayDeathTest, OutOfRangeIndexStopsWithAMessage)
{
	TArray<int32> Array{1};
	// The statement runs in a child process, which must end with this text in its error output.
	EXPECT_DEATH((void)Array[1], "Array index out of bounds");
}

TEST(MapTest, AddFindRemoveKeepInsertionOrder)
{
	TMap<int32, FString> Map;
	Map.Add(3, FString("three"));
	Map.Add(1, FString("one"));
	Map.Add(2, FString("two"));
	Map.Add(1, FString("uno")); // replaces
	ASSERT_EQ(Map.Num(), 3);
	ASSERT_NE(Map.Find(1), nullptr);
	EXPECT_TRUE(Map.Find(1)->Equals("uno"));
	EXPECT_EQ(Map.Find(9), nullptr);
	// A missing key gives a default-made value, where Find gives null.
	EXPECT_TRUE(Map.FindRef(9).IsEmpty());
	TArray<int32> Keys;
	Map.GetKeys(Keys);
	// Replacing the value of key 1 kept its place, so it still stands between 3 and 2.
	EXPECT_EQ(Keys, (TArray<int32>{3, 1, 2}));
	EXPECT_EQ(Map.Remove(3), 1);
	EXPECT_EQ(Map.Remove(3), 0);
	EXPECT_FALSE(Map.Contains(3));
	EXPECT_TRUE(Map.Contains(2));
	EXPECT_TRUE(Map[2].Equals("two"));
	// The key is new, so a default value is added first and then assigned through the returned
	// reference.
	Map.FindOrAdd(7) = FString("seven");
	int32 Sum = 0;
	for (const auto& [Key, Value] : Map)
		Sum += Key;
	EXPECT_EQ(Sum, 1 + 2 + 7);
}

TEST(MapTest, StringKeysIgnoreCaseLikeTheEngine)
{
	TMap<FString, int32> Map;
	Map.Add(FString("Cleave"), 1);
	// Needs the hash to ignore case as well as the comparison; keys with different hashes would
	// not be found as equal.
	ASSERT_NE(Map.Find(FString("cLEAVE")), nullptr);
	EXPECT_EQ(*Map.Find(FString("CLEAVE")), 1);
}

TEST(SetTest, AddContainsRemove)
{
	TSet<int32> Set;
	// Starts true so that the false below shows that Add wrote it.
	bool bAlready = true;
	Set.Add(4, &bAlready);
	EXPECT_FALSE(bAlready);
	Set.Add(4, &bAlready);
	EXPECT_TRUE(bAlready);
	Set.Add(5);
	Set.Add(6);
	EXPECT_EQ(Set.Num(), 3);
	EXPECT_TRUE(Set.Contains(5));
	EXPECT_EQ(Set.Remove(4), 1);
	EXPECT_FALSE(Set.Contains(4));
	// Removing 4 from {4, 5, 6} puts the last element, 6, in its place.
	EXPECT_EQ(Set.Array(), (TArray<int32>{6, 5}));
}

TEST(OwnershipTest, SharedPointersShareAndRelease)
{
	TSharedPtr<int32> Empty;
	EXPECT_FALSE(Empty.IsValid());
	TSharedRef<int32> Ref = MakeShared<int32>(3);
	TSharedPtr<int32> Ptr = Ref;
	// Ref and Ptr each hold a share; the weak pointer made next adds none.
	EXPECT_EQ(Ref.GetSharedReferenceCount(), 2);
	TWeakPtr<int32> Weak = Ptr;
	EXPECT_EQ(*Weak.Pin(), 3);
	Ptr.Reset();
	// Ref still owns the object after Ptr has let go.
	EXPECT_TRUE(Weak.IsValid());
	TSharedRef<int32> Moved = MoveTemp(Ref);
	EXPECT_EQ(*Ref, 3); // a shared reference is never null, even moved from
	EXPECT_EQ(*Moved, 3);
}

TEST(OwnershipTest, UniquePtrAndOptional)
{
	TUniquePtr<int32> Unique = MakeUnique<int32>(4);
	EXPECT_TRUE(Unique.IsValid());
	TUniquePtr<int32> Other = MoveTemp(Unique);
	EXPECT_FALSE(Unique.IsValid());
	EXPECT_EQ(*Other, 4);
	TUniquePtr<int32[]> Array = MakeUnique<int32[]>(4);
	// The array form value-initialises its elements, so they read as 0.
	EXPECT_EQ(Array[3], 0);

	TOptional<int32> Optional;
	EXPECT_FALSE(Optional.IsSet());
	// Get returns its argument while nothing is set.
	EXPECT_EQ(Optional.Get(9), 9);
	Optional = 2;
	EXPECT_EQ(Optional.GetValue(), 2);
	Optional.Reset();
	EXPECT_FALSE(Optional.IsSet());
}

TEST(FunctionTest, EmptyAndSetFunctions)
{
	TFunction<int32(int32)> Empty;
	EXPECT_FALSE(Empty);
	TFunction<int32(int32)> Double = [](int32 V) { return V * 2; };
	EXPECT_TRUE(Double);
	EXPECT_EQ(Double(4), 8);
	TUniquePtr<int32> Captured = MakeUnique<int32>(5);
	// Capturing a TUniquePtr makes the lambda move-only, so it needs a wrapper that does not
	// require copying.
	TUniqueFunction<int32()> MoveOnly = [Value = MoveTemp(Captured)]() { return *Value; };
	TUniqueFunction<int32()> Moved = MoveTemp(MoveOnly);
	// Moving out leaves the source empty, so it tests as false.
	EXPECT_FALSE(MoveOnly);
	EXPECT_EQ(Moved(), 5);
}
