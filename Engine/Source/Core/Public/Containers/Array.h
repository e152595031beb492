// TArray: the engine's dynamic array with int32 indices, over std::vector.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "CoreTypes.h"
#include "Templates/UnrealTemplate.h"

enum class EAllowShrinking : uint8
{
	No,
	Yes,
	Default = Yes
};

namespace UE::Core::Private
{
// Leaves trivial elements uninitialised on growth (AddUninitialized, SetNumUninitialized); value-initialises
// only when asked to.
template <typename T>
struct TDefaultInitAllocator : std::allocator<T>
{
	// Containers rebind their allocator. Without this, the rebind inherited from std::allocator
	// could lead back to the plain allocator and lose the construct overloads below.
	template <typename U>
	struct rebind
	{
		using other = TDefaultInitAllocator<U>;
	};
	TDefaultInitAllocator() = default;
	template <typename U>
	TDefaultInitAllocator(const TDefaultInitAllocator<U>&) noexcept
	{
	}
	// Reached by resize(Count) and emplace_back() without arguments. Leaving out the parentheses
	// after U is the point: class types run their constructor, while numbers are not written.
	template <typename U>
	void construct(U* Ptr) noexcept(std::is_nothrow_default_constructible_v<U>)
	{
		::new (static_cast<void*>(Ptr)) U;
	}
	// Construction from a value or from arguments comes through here, including the copies made by
	// resize(Count, Value).
	template <typename U, typename... ArgTypes>
	void construct(U* Ptr, ArgTypes&&... Args)
	{
		::new (static_cast<void*>(Ptr)) U(std::forward<ArgTypes>(Args)...);
	}
};

// std::vector<bool> packs bits; a TArray<bool> must hand out bool& like any other array.
struct FBoolSlot
{
	// Iteration steps a bool pointer from one slot to the next, so the struct must hold nothing
	// but this one byte-sized member.
	bool Value;
};

// Picks what the vector really stores: the element itself, or FBoolSlot for bool.
template <typename T>
struct TArrayStorage
{
	using Type = T;
};
template <>
struct TArrayStorage<bool>
{
	using Type = FBoolSlot;
};
}

template <typename InElementType>
class TArray
{
	using StorageType = typename UE::Core::Private::TArrayStorage<InElementType>::Type;
	using VectorType = std::vector<StorageType, UE::Core::Private::TDefaultInitAllocator<StorageType>>;
	// Selects the branches that wrap and unwrap FBoolSlot at compile time.
	static constexpr bool bIsBool = std::is_same_v<InElementType, bool>;

	VectorType Items;

	// Unwraps a slot by reference, so writing through the result changes the stored element.
	static InElementType& AsElement(StorageType& Slot)
	{
		if constexpr (bIsBool)
			return Slot.Value;
		else
			return Slot;
	}
	static const InElementType& AsElement(const StorageType& Slot)
	{
		if constexpr (bIsBool)
			return Slot.Value;
		else
			return Slot;
	}
	// Builds a separate slot value before the vector is touched. Callers rely on that when the
	// argument refers to an element of the same array, which growing or shifting would move.
	template <typename ArgType>
	static StorageType MakeSlot(ArgType&& Arg)
	{
		if constexpr (bIsBool)
			return StorageType{static_cast<bool>(Arg)};
		else
			return StorageType(std::forward<ArgType>(Arg));
	}

public:
	using ElementType = InElementType;
	using SizeType = int32;

	TArray() = default;
	TArray(std::initializer_list<InElementType> List)
	{
		Items.reserve(List.size());
		// Elements of an initializer_list are const, so they are copied; move-only types cannot be
		// listed this way.
		for (const InElementType& Item : List)
			Items.push_back(MakeSlot(Item));
	}
	TArray(const InElementType* Source, int32 Count)
	{
		// A null Source is accepted only together with a Count of 0.
		check(Count >= 0 && (Source != nullptr || Count == 0));
		Append(Source, Count);
	}
	TArray(const TArray&) = default;
	TArray& operator=(const TArray&) = default;
	// The clear guarantees that the source reads as empty afterwards, whatever state the vector's
	// move leaves it in.
	TArray(TArray&& Other) noexcept : Items(std::move(Other.Items)) { Other.Items.clear(); }
	TArray& operator=(TArray&& Other) noexcept
	{
		// Without this test, moving an array onto itself would end with the clear below emptying
		// it.
		if (this != &Other)
		{
			Items = std::move(Other.Items);
			Other.Items.clear();
		}
		return *this;
	}
	TArray& operator=(std::initializer_list<InElementType> List)
	{
		// Clearing keeps the allocation, so a list that fits the old capacity needs no new memory.
		Items.clear();
		Items.reserve(List.size());
		for (const InElementType& Item : List)
			Items.push_back(MakeSlot(Item));
		return *this;
	}

	// Size
	int32 Num() const { return static_cast<int32>(Items.size()); }
	int32 Max() const { return static_cast<int32>(Items.capacity()); }
	bool IsEmpty() const { return Items.empty(); }
	bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }
	// Counts reserved room too, not just the elements in use.
	SIZE_T GetAllocatedSize() const { return Items.capacity() * sizeof(StorageType); }
	static constexpr uint32 GetTypeSize() { return sizeof(InElementType); }

	// Access
	InElementType* GetData() { return Items.empty() ? nullptr : &AsElement(Items[0]); }
	// Null whenever there are no elements, even if capacity is reserved.
	const InElementType* GetData() const { return Items.empty() ? nullptr : &AsElement(Items[0]); }
	InElementType& operator[](int32 Index)
	{
		// An index equal to Num() fails as well; one past the end can be reached only through
		// end().
		RangeCheck(Index);
		return AsElement(Items[static_cast<size_t>(Index)]);
	}
	const InElementType& operator[](int32 Index) const
	{
		RangeCheck(Index);
		return AsElement(Items[static_cast<size_t>(Index)]);
	}
	// Counts backwards from 0: with 5 elements, Last(1) is index 3. On an empty array the index
	// becomes -1 and the range check fires.
	InElementType& Last(int32 IndexFromTheEnd = 0) { return (*this)[Num() - IndexFromTheEnd - 1]; }
	const InElementType& Last(int32 IndexFromTheEnd = 0) const { return (*this)[Num() - IndexFromTheEnd - 1]; }
	InElementType& Top() { return Last(); }
	const InElementType& Top() const { return Last(); }

	// For an empty array begin and end are both null, so a range-for runs zero times. Growing the
	// array can invalidate the pointers, so don't add elements inside such a loop.
	InElementType* begin() { return GetData(); }
	InElementType* end() { return GetData() + Num(); }
	const InElementType* begin() const { return GetData(); }
	const InElementType* end() const { return GetData() + Num(); }

	// Adding
	int32 Add(const InElementType& Item)
	{
		// MakeSlot copies Item before push_back can reallocate, so Array.Add(Array[0]) works.
		Items.push_back(MakeSlot(Item));
		return Num() - 1;
	}
	int32 Add(InElementType&& Item)
	{
		Items.push_back(MakeSlot(std::move(Item)));
		return Num() - 1;
	}
	template <typename... ArgTypes>
	int32 Emplace(ArgTypes&&... Args)
	{
		// bool(...) accepts no argument, giving false, or one convertible value; the braces then
		// wrap it in a slot.
		if constexpr (bIsBool)
			Items.push_back(StorageType{bool(std::forward<ArgTypes>(Args)...)});
		else
			Items.emplace_back(std::forward<ArgTypes>(Args)...);
		return Num() - 1;
	}
	template <typename... ArgTypes>
	InElementType& Emplace_GetRef(ArgTypes&&... Args)
	{
		// Emplace finishes any reallocation before the element is looked up by index, so the
		// reference points into the current buffer. The next growth may invalidate it.
		return (*this)[Emplace(std::forward<ArgTypes>(Args)...)];
	}
	InElementType& Add_GetRef(const InElementType& Item) { return (*this)[Add(Item)]; }
	InElementType& Add_GetRef(InElementType&& Item) { return (*this)[Add(std::move(Item))]; }
	int32 AddUnique(const InElementType& Item)
	{
		// A linear search by ==, so filling a large array this way costs quadratic time. A
		// duplicate yields the index of the first equal element.
		const int32 Existing = Find(Item);
		return Existing != INDEX_NONE ? Existing : Add(Item);
	}
	// Grows by Count elements; trivial elements are left uninitialised. Returns the first new index.
	int32 AddUninitialized(int32 Count = 1)
	{
		check(Count >= 0);
		const int32 First = Num();
		// Without a fill value, resize uses the allocator's no-argument construct, which is what
		// leaves numbers unwritten.
		Items.resize(Items.size() + static_cast<size_t>(Count));
		return First;
	}
	int32 AddDefaulted(int32 Count = 1)
	{
		check(Count >= 0);
		const int32 First = Num();
		for (int32 Index = 0; Index < Count; ++Index)
			Items.emplace_back();
		return First;
	}
	int32 AddZeroed(int32 Count = 1)
	{
		check(Count >= 0);
		const int32 First = Num();
		// StorageType{} value-initialises: numbers become zero, while a class with its own default
		// constructor gets what that constructor sets, not zeroed bytes.
		for (int32 Index = 0; Index < Count; ++Index)
			Items.push_back(StorageType{});
		return First;
	}
	InElementType& AddDefaulted_GetRef() { return (*this)[AddDefaulted(1)]; }

	void Insert(const InElementType& Item, int32 Index)
	{
		// Index may equal Num(), which appends.
		check(Index >= 0 && Index <= Num());
		// The slot is built first, so Item may be an element of this array although insertion
		// shifts the elements.
		Items.insert(Items.begin() + Index, MakeSlot(Item));
	}
	void Insert(InElementType&& Item, int32 Index)
	{
		check(Index >= 0 && Index <= Num());
		Items.insert(Items.begin() + Index, MakeSlot(std::move(Item)));
	}
	void Insert(const TArray& Other, int32 Index)
	{
		check(Index >= 0 && Index <= Num());
		// std::vector does not allow inserting a range of itself, so the array is copied first.
		if (&Other == this)
		{
			const TArray Copy = Other;
			Items.insert(Items.begin() + Index, Copy.Items.begin(), Copy.Items.end());
			return;
		}
		Items.insert(Items.begin() + Index, Other.Items.begin(), Other.Items.end());
	}
	template <typename... ArgTypes>
	void EmplaceAt(int32 Index, ArgTypes&&... Args)
	{
		check(Index >= 0 && Index <= Num());
		if constexpr (bIsBool)
			Items.insert(Items.begin() + Index, StorageType{bool(std::forward<ArgTypes>(Args)...)});
		else
			Items.emplace(Items.begin() + Index, std::forward<ArgTypes>(Args)...);
	}

	void Append(const TArray& Other)
	{
		// As in Insert, a vector cannot take its own range as the source; appending an array to
		// itself doubles it through a copy.
		if (&Other == this)
		{
			const TArray Copy = Other;
			Items.insert(Items.end(), Copy.Items.begin(), Copy.Items.end());
			return;
		}
		Items.insert(Items.end(), Other.Items.begin(), Other.Items.end());
	}
	void Append(TArray&& Other)
	{
		// An empty target takes over the other array's buffer whole and gives up its own reserved
		// capacity. Otherwise one reservation is made and the elements are moved one by one.
		if (Items.empty())
		{
			Items = std::move(Other.Items);
		}
		else
		{
			Items.reserve(Items.size() + Other.Items.size());
			for (StorageType& Slot : Other.Items)
				Items.push_back(std::move(Slot));
		}
		// The source ends up empty on both branches.
		Other.Items.clear();
	}
	void Append(const InElementType* Source, int32 Count)
	{
		check(Count >= 0 && (Source != nullptr || Count == 0));
		// One reservation up front avoids repeated growth in the loop.
		Items.reserve(Items.size() + static_cast<size_t>(Count));
		for (int32 Index = 0; Index < Count; ++Index)
			Items.push_back(MakeSlot(Source[Index]));
	}
	void Append(std::initializer_list<InElementType> List)
	{
		for (const InElementType& Item : List)
			Items.push_back(MakeSlot(Item));
	}
	TArray& operator+=(const TArray& Other)
	{
		Append(Other);
		return *this;
	}

	// Sizing
	void Reserve(int32 Count)
	{
		// Count is the total capacity wanted, not the extra room, and a smaller value than the
		// present capacity changes nothing.
		check(Count >= 0);
		Items.reserve(static_cast<size_t>(Count));
	}
	// Empties the array, keeping room for Slack elements.
	void Empty(int32 Slack = 0)
	{
		check(Slack >= 0);
		Items.clear();
		// reserve never lowers capacity, so an allocation larger than Slack is dropped by swapping
		// with a fresh vector. With capacity 100, Empty(10) frees the buffer and then reserves 10;
		// with capacity 10 it keeps the buffer.
		if (static_cast<size_t>(Slack) < Items.capacity())
			VectorType().swap(Items);
		Items.reserve(static_cast<size_t>(Slack));
	}
	// Empties the array, keeping its allocation.
	void Reset(int32 NewSize = 0)
	{
		Items.clear();
		// A negative NewSize counts as 0, and a NewSize above the capacity grows it.
		Items.reserve(static_cast<size_t>(std::max(NewSize, 0)));
	}
	// New elements are value-initialised (zero for numbers).
	void SetNum(int32 NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(NewNum >= 0);
		// The explicit StorageType{} makes resize copy a value-initialised element, bypassing the
		// allocator's no-argument construct. It also means that elements must be copyable. The
		// other branch cuts off the tail and leaves the capacity alone.
		if (static_cast<size_t>(NewNum) > Items.size())
			Items.resize(static_cast<size_t>(NewNum), StorageType{});
		else
			Items.erase(Items.begin() + NewNum, Items.end());
	}
	void SetNumZeroed(int32 NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		// SetNum already zeroes new numbers, so nothing more is needed.
		SetNum(NewNum, AllowShrinking);
	}
	// New trivial elements are left uninitialised.
	void SetNumUninitialized(int32 NewNum, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(NewNum >= 0);
		// Leaving out the fill value is the difference from SetNum. When shrinking, the surplus
		// elements are destroyed.
		Items.resize(static_cast<size_t>(NewNum));
	}
	void Init(const InElementType& Value, int32 Count)
	{
		check(Count >= 0);
		// Replaces the whole contents. The slot is copied beforehand, so Value may be an element
		// that assign overwrites.
		Items.assign(static_cast<size_t>(Count), MakeSlot(Value));
	}
	void Shrink() { Items.shrink_to_fit(); }

	// Removing
	void RemoveAt(int32 Index, int32 Count = 1, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		// Removing 0 elements at Num() passes.
		check(Count >= 0 && Index >= 0 && Index + Count <= Num());
		// Later elements move down to close the gap, so order is kept at a cost that grows with
		// the tail.
		Items.erase(Items.begin() + Index, Items.begin() + Index + Count);
	}
	// Removes by moving the last elements into the hole: fast, but changes the order.
	void RemoveAtSwap(int32 Index, int32 Count = 1, EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(Count >= 0 && Index >= 0 && Index + Count <= Num());
		for (int32 Hole = Index; Hole < Index + Count; ++Hole)
		{
			// Holes are filled from the end backwards. Removing 2 at index 1 from A B C D E F
			// moves F, then E, into the holes and leaves A F E D.
			const int32 LastIndex = Num() - 1 - (Hole - Index);
			// Stops when the tail is shorter than the hole: from A B C D the same call moves D
			// alone, since index 2 is itself being removed, and leaves A D.
			if (LastIndex >= Index + Count)
				Items[static_cast<size_t>(Hole)] = std::move(Items[static_cast<size_t>(LastIndex)]);
		}
		Items.erase(Items.end() - Count, Items.end());
	}
	InElementType Pop(EAllowShrinking AllowShrinking = EAllowShrinking::Default)
	{
		check(!Items.empty());
		// The value is moved out before pop_back destroys its slot.
		InElementType Result = std::move(AsElement(Items.back()));
		Items.pop_back();
		return Result;
	}
	void Push(const InElementType& Item) { Add(Item); }
	void Push(InElementType&& Item) { Add(std::move(Item)); }
	// Removes every element equal to Item; returns how many.
	int32 Remove(const InElementType& Item)
	{
		return RemoveAll([&Item](const InElementType& Element) { return Element == Item; });
	}
	int32 RemoveSingle(const InElementType& Item)
	{
		// Takes out the first match only and keeps the order of the rest; the result is 0 or 1.
		const int32 Index = Find(Item);
		if (Index == INDEX_NONE)
			return 0;
		RemoveAt(Index);
		return 1;
	}
	template <typename Predicate>
	int32 RemoveAll(Predicate&& Pred)
	{
		const size_t Before = Items.size();
		// remove_if moves the kept elements forward in one pass, in their original order, and
		// erase drops the leftover tail. The fall in size is the number removed.
		Items.erase(std::remove_if(Items.begin(), Items.end(), [&Pred](const StorageType& Slot) { return Pred(AsElement(Slot)); }),
					Items.end());
		return static_cast<int32>(Before - Items.size());
	}

	// Searching
	int32 Find(const InElementType& Item) const
	{
		// Elements are compared with == from the front, so the lowest matching index wins.
		for (int32 Index = 0; Index < Num(); ++Index)
			if (AsElement(Items[static_cast<size_t>(Index)]) == Item)
				return Index;
		return INDEX_NONE;
	}
	bool Find(const InElementType& Item, int32& OutIndex) const
	{
		// OutIndex is written on a miss too, as INDEX_NONE.
		OutIndex = Find(Item);
		return OutIndex != INDEX_NONE;
	}
	int32 FindLast(const InElementType& Item) const
	{
		for (int32 Index = Num() - 1; Index >= 0; --Index)
			if (AsElement(Items[static_cast<size_t>(Index)]) == Item)
				return Index;
		return INDEX_NONE;
	}
	template <typename KeyType>
	int32 IndexOfByKey(const KeyType& Key) const
	{
		// Only Element == Key has to compile, so a struct can be looked up by a plain key without
		// building a whole element.
		for (int32 Index = 0; Index < Num(); ++Index)
			if (AsElement(Items[static_cast<size_t>(Index)]) == Key)
				return Index;
		return INDEX_NONE;
	}
	template <typename Predicate>
	int32 IndexOfByPredicate(Predicate&& Pred) const
	{
		for (int32 Index = 0; Index < Num(); ++Index)
			if (Pred(AsElement(Items[static_cast<size_t>(Index)])))
				return Index;
		return INDEX_NONE;
	}
	template <typename Predicate>
	InElementType* FindByPredicate(Predicate&& Pred)
	{
		const int32 Index = IndexOfByPredicate(Pred);
		// The pointer refers into the array's buffer, so adding or removing elements can leave it
		// dangling.
		return Index == INDEX_NONE ? nullptr : &(*this)[Index];
	}
	template <typename Predicate>
	const InElementType* FindByPredicate(Predicate&& Pred) const
	{
		const int32 Index = IndexOfByPredicate(Pred);
		return Index == INDEX_NONE ? nullptr : &(*this)[Index];
	}
	template <typename KeyType>
	InElementType* FindByKey(const KeyType& Key)
	{
		const int32 Index = IndexOfByKey(Key);
		return Index == INDEX_NONE ? nullptr : &(*this)[Index];
	}
	template <typename KeyType>
	const InElementType* FindByKey(const KeyType& Key) const
	{
		const int32 Index = IndexOfByKey(Key);
		return Index == INDEX_NONE ? nullptr : &(*this)[Index];
	}
	template <typename ComparisonType>
	bool Contains(const ComparisonType& Item) const
	{
		// Goes through IndexOfByKey, so Item may be any type the elements compare with.
		return IndexOfByKey(Item) != INDEX_NONE;
	}
	template <typename Predicate>
	bool ContainsByPredicate(Predicate&& Pred) const
	{
		return IndexOfByPredicate(Pred) != INDEX_NONE;
	}
	template <typename Predicate>
	TArray FilterByPredicate(Predicate&& Pred) const
	{
		TArray Result;
		// Matches are copied in their original order; this array is unchanged.
		for (const InElementType& Item : *this)
			if (Pred(Item))
				Result.Add(Item);
		return Result;
	}

	// Ordering. Sort is not stable (like the engine's); StableSort keeps equal elements in order.
	void Sort()
	{
		// Sorting runs over element pointers rather than slots, so comparisons see real elements,
		// including for bool.
		std::sort(begin(), end(), [](const InElementType& A, const InElementType& B) { return A < B; });
	}
	template <typename Predicate>
	void Sort(Predicate&& Pred)
	{
		// Pred must be a strict ordering that returns false for equal elements, as std::sort
		// requires. The lambda holds it by reference, so the sort never copies it.
		std::sort(begin(), end(), [&Pred](const InElementType& A, const InElementType& B) { return Pred(A, B); });
	}
	void StableSort()
	{
		std::stable_sort(begin(), end(), [](const InElementType& A, const InElementType& B) { return A < B; });
	}
	template <typename Predicate>
	void StableSort(Predicate&& Pred)
	{
		std::stable_sort(begin(), end(), [&Pred](const InElementType& A, const InElementType& B) { return Pred(A, B); });
	}
	void Swap(int32 A, int32 B)
	{
		RangeCheck(A);
		RangeCheck(B);
		std::swap(Items[static_cast<size_t>(A)], Items[static_cast<size_t>(B)]);
	}
	void Reverse() { std::reverse(Items.begin(), Items.end()); }

	bool operator==(const TArray& Other) const
	{
		if (Num() != Other.Num())
			return false;
		// Order matters and capacity does not. Writing !(A == B) means elements need no operator!=
		// of their own.
		for (int32 Index = 0; Index < Num(); ++Index)
			if (!(AsElement(Items[static_cast<size_t>(Index)]) == AsElement(Other.Items[static_cast<size_t>(Index)])))
				return false;
		return true;
	}
	bool operator!=(const TArray& Other) const { return !(*this == Other); }

private:
	void RangeCheck(int32 Index) const
	{
		checkf(Index >= 0 && Index < Num(), "Array index out of bounds: %d into an array of size %d", Index, Num());
	}
};
