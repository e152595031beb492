// TSet: a hash set that keeps its elements in insertion order (removal moves the last element into the
// hole). Elements are hashed with GetTypeHash and compared with operator==.
#pragma once

#include <unordered_map>
#include <utility>

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "Templates/TypeHash.h"

// Stores the elements packed in an array and maps each one to its slot through a hash table, so
// membership tests use the table and iteration follows the array. Each element is held in both,
// and adding, removing and clearing have to keep the two in step. Iteration is read-only, but Add
// and Find return mutable access: whatever takes part in hashing or equality must not be changed
// through it.
template <typename InElementType>
class TSet
{
	TArray<InElementType> Elements;
	std::unordered_map<InElementType, int32, UE::Core::Private::FTypeHasher, UE::Core::Private::FTypeEqual> Index;

public:
	using ElementType = InElementType;

	TSet() = default;
	TSet(std::initializer_list<InElementType> List)
	{
		for (const InElementType& Element : List)
			Add(Element);
	}
	explicit TSet(const TArray<InElementType>& Array)
	{
		// Duplicates collapse onto the first occurrence: 3, 5, 3 gives a set of two, 3 then 5.
		for (const InElementType& Element : Array)
			Add(Element);
	}
	TSet(const TSet&) = default;
	TSet& operator=(const TSet&) = default;
	TSet(TSet&& Other) noexcept : Elements(std::move(Other.Elements)), Index(std::move(Other.Index)) { Other.Index.clear(); }
	TSet& operator=(TSet&& Other) noexcept
	{
		if (this != &Other)
		{
			Elements = std::move(Other.Elements);
			Index = std::move(Other.Index);
			// A moved-from unordered_map has unspecified contents, so it is cleared to stop old
			// slots from outliving the moved array.
			Other.Index.clear();
		}
		return *this;
	}

	int32 Num() const { return Elements.Num(); }
	bool IsEmpty() const { return Elements.IsEmpty(); }
	void Empty(int32 Slack = 0)
	{
		Elements.Empty(Slack);
		Index.clear();
	}
	void Reset()
	{
		Elements.Reset();
		Index.clear();
	}
	void Reserve(int32 Count)
	{
		Elements.Reserve(Count);
		Index.reserve(static_cast<size_t>(Count));
	}

	// Adds Element unless an equal one is present; bIsAlreadyInSet tells which happened.
	template <typename T>
	InElementType& Add(T&& Element, bool* bIsAlreadyInSet = nullptr)
	{
		auto Found = Index.find(Element);
		if (Found != Index.end())
		{
			if (bIsAlreadyInSet)
				*bIsAlreadyInSet = true;
			// The element already stored wins and the argument is dropped, so with FString
			// elements, adding "foo" after "Foo" returns "Foo".
			return Elements[Found->second];
		}
		if (bIsAlreadyInSet)
			*bIsAlreadyInSet = false;
		const int32 NewIndex = Elements.Add(InElementType(std::forward<T>(Element)));
		// Copied from the stored element, since the argument may have been moved from.
		Index.emplace(Elements[NewIndex], NewIndex);
		return Elements[NewIndex];
	}
	template <typename T>
	InElementType& Emplace(T&& Element, bool* bIsAlreadyInSet = nullptr)
	{
		return Add(std::forward<T>(Element), bIsAlreadyInSet);
	}
	void Append(const TArray<InElementType>& Array)
	{
		for (const InElementType& Element : Array)
			Add(Element);
	}
	void Append(const TSet& Other)
	{
		// Appending a set to itself changes nothing, because each Add finds its element and the
		// array never grows under the loop.
		for (const InElementType& Element : Other)
			Add(Element);
	}

	bool Contains(const InElementType& Element) const { return Index.find(Element) != Index.end(); }
	InElementType* Find(const InElementType& Element)
	{
		auto Found = Index.find(Element);
		return Found == Index.end() ? nullptr : &Elements[Found->second];
	}
	const InElementType* Find(const InElementType& Element) const
	{
		auto Found = Index.find(Element);
		return Found == Index.end() ? nullptr : &Elements[Found->second];
	}

	int32 Remove(const InElementType& Element)
	{
		auto Found = Index.find(Element);
		if (Found == Index.end())
			return 0;
		const int32 Hole = Found->second;
		Index.erase(Found);
		const int32 LastIndex = Elements.Num() - 1;
		// With elements 3, 5, 7, removing 3 gives Hole 0 and LastIndex 2, so 7 is re-indexed to 0,
		// moved there, and the array shrinks to 7, 5. The re-index comes before the move, while
		// the last element can still be hashed. If the last element is the one removed, it has no
		// table entry left to update.
		if (Hole != LastIndex)
		{
			Index.find(Elements[LastIndex])->second = Hole;
			Elements[Hole] = std::move(Elements[LastIndex]);
		}
		Elements.RemoveAt(LastIndex);
		return 1;
	}

	TArray<InElementType> Array() const { return Elements; }

	const InElementType* begin() const { return Elements.begin(); }
	const InElementType* end() const { return Elements.end(); }

	bool operator==(const TSet& Other) const
	{
		if (Num() != Other.Num())
			return false;
		// Elements are unique and the counts match, so checking one direction proves equality in
		// any order.
		for (const InElementType& Element : Elements)
			if (!Other.Contains(Element))
				return false;
		return true;
	}
};
