// TMap: a hash map that keeps its entries in insertion order (removal moves the last entry into the hole),
// so iteration is deterministic. Keys are hashed with GetTypeHash and compared with operator==.
#pragma once

#include <unordered_map>
#include <utility>

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "Templates/TypeHash.h"
#include "Templates/UnrealTemplate.h"

// Keeps the entries packed in an array, with a hash table beside it that maps each key to its
// array slot: lookups go through the table, iteration walks the array. Each key is therefore
// stored twice, and every change has to update both sides together. Returned pointers and
// references point into the array, so an Add that grows it or a Remove can leave them stale. The
// mutable iterators expose the stored key, but changing it would leave the table holding the old
// one.
template <typename KeyType, typename ValueType>
class TMap
{
public:
	using ElementType = TPair<KeyType, ValueType>;

private:
	TArray<ElementType> Pairs;
	std::unordered_map<KeyType, int32, UE::Core::Private::FTypeHasher, UE::Core::Private::FTypeEqual> Index;

public:
	TMap() = default;
	TMap(std::initializer_list<ElementType> List)
	{
		// A repeated key keeps its first position and takes the last value: {1,a}, {2,b}, {1,c}
		// gives two entries, 1 with c, then 2 with b.
		for (const ElementType& Pair : List)
			Add(Pair.Key, Pair.Value);
	}
	TMap(const TMap&) = default;
	TMap& operator=(const TMap&) = default;
	// The standard leaves a moved-from unordered_map in an unspecified state, so Other's table is
	// cleared explicitly; leftover slots would point into an array that has been moved away.
	TMap(TMap&& Other) noexcept : Pairs(std::move(Other.Pairs)), Index(std::move(Other.Index)) { Other.Index.clear(); }
	TMap& operator=(TMap&& Other) noexcept
	{
		if (this != &Other)
		{
			Pairs = std::move(Other.Pairs);
			Index = std::move(Other.Index);
			Other.Index.clear();
		}
		return *this;
	}

	int32 Num() const { return Pairs.Num(); }
	bool IsEmpty() const { return Pairs.IsEmpty(); }
	void Empty(int32 Slack = 0)
	{
		Pairs.Empty(Slack);
		Index.clear();
	}
	void Reset()
	{
		Pairs.Reset();
		Index.clear();
	}
	void Reserve(int32 Count)
	{
		Pairs.Reserve(Count);
		Index.reserve(static_cast<size_t>(Count));
	}

	// Adds or replaces the value of Key; returns the stored value.
	template <typename K, typename V>
	ValueType& Add(K&& Key, V&& Value)
	{
		auto Found = Index.find(Key);
		if (Found != Index.end())
		{
			// Replacing touches the value alone. The stored key and its position stay, even if the
			// new key is equal but not identical, such as an FString in another case.
			ValueType& Stored = Pairs[Found->second].Value;
			Stored = std::forward<V>(Value);
			return Stored;
		}
		const int32 NewIndex = Pairs.Emplace(KeyType(std::forward<K>(Key)), ValueType(std::forward<V>(Value)));
		// The table's copy is made from the stored key, because the caller's Key may have been
		// moved from on the line above.
		Index.emplace(Pairs[NewIndex].Key, NewIndex);
		return Pairs[NewIndex].Value;
	}
	template <typename K>
	ValueType& Add(K&& Key)
	{
		return Add(std::forward<K>(Key), ValueType());
	}
	template <typename K, typename V>
	ValueType& Emplace(K&& Key, V&& Value)
	{
		return Add(std::forward<K>(Key), std::forward<V>(Value));
	}
	template <typename K>
	ValueType& FindOrAdd(K&& Key)
	{
		// Unlike Add, an existing value is returned untouched; the arguments are used only when
		// the key is absent.
		auto Found = Index.find(Key);
		if (Found != Index.end())
			return Pairs[Found->second].Value;
		return Add(std::forward<K>(Key), ValueType());
	}
	template <typename K, typename V>
	ValueType& FindOrAdd(K&& Key, V&& Value)
	{
		auto Found = Index.find(Key);
		if (Found != Index.end())
			return Pairs[Found->second].Value;
		return Add(std::forward<K>(Key), std::forward<V>(Value));
	}

	ValueType* Find(const KeyType& Key)
	{
		auto Found = Index.find(Key);
		return Found == Index.end() ? nullptr : &Pairs[Found->second].Value;
	}
	const ValueType* Find(const KeyType& Key) const
	{
		auto Found = Index.find(Key);
		return Found == Index.end() ? nullptr : &Pairs[Found->second].Value;
	}
	// A copy of the value, or a default value when the key is absent.
	ValueType FindRef(const KeyType& Key) const
	{
		const ValueType* Found = Find(Key);
		return Found ? *Found : ValueType();
	}
	ValueType& FindChecked(const KeyType& Key)
	{
		ValueType* Found = Find(Key);
		check(Found != nullptr);
		return *Found;
	}
	const ValueType& FindChecked(const KeyType& Key) const
	{
		const ValueType* Found = Find(Key);
		check(Found != nullptr);
		return *Found;
	}
	// Like the engine's: the key must be present.
	ValueType& operator[](const KeyType& Key) { return FindChecked(Key); }
	const ValueType& operator[](const KeyType& Key) const { return FindChecked(Key); }
	// Values are not indexed, so this is a linear scan that returns the first match in array
	// order.
	const KeyType* FindKey(const ValueType& Value) const
	{
		for (const ElementType& Pair : Pairs)
			if (Pair.Value == Value)
				return &Pair.Key;
		return nullptr;
	}
	bool Contains(const KeyType& Key) const { return Index.find(Key) != Index.end(); }

	// Removes Key; returns the number of entries removed (0 or 1).
	int32 Remove(const KeyType& Key)
	{
		auto Found = Index.find(Key);
		if (Found == Index.end())
			return 0;
		const int32 Hole = Found->second;
		Index.erase(Found);
		const int32 LastIndex = Pairs.Num() - 1;
		// Removing B from A, B, C, D gives Hole 1 and LastIndex 3: D's slot becomes 1, D moves
		// there, and slot 3 is dropped, leaving A, D, C. When the last entry itself goes, its key
		// is already erased from Index, so the find below would return end().
		if (Hole != LastIndex)
		{
			// Looked up before the move, which could empty the key.
			Index.find(Pairs[LastIndex].Key)->second = Hole;
			Pairs[Hole] = std::move(Pairs[LastIndex]);
		}
		Pairs.RemoveAt(LastIndex);
		return 1;
	}
	bool RemoveAndCopyValue(const KeyType& Key, ValueType& OutValue)
	{
		ValueType* Found = Find(Key);
		if (!Found)
			return false;
		// The value is moved out while its entry still exists. OutValue is left alone when the key
		// is absent.
		OutValue = std::move(*Found);
		Remove(Key);
		return true;
	}

	int32 GetKeys(TArray<KeyType>& OutKeys) const
	{
		OutKeys.Reset();
		for (const ElementType& Pair : Pairs)
			OutKeys.Add(Pair.Key);
		return OutKeys.Num();
	}
	void GenerateKeyArray(TArray<KeyType>& OutKeys) const { GetKeys(OutKeys); }
	void GenerateValueArray(TArray<ValueType>& OutValues) const
	{
		OutValues.Reset();
		for (const ElementType& Pair : Pairs)
			OutValues.Add(Pair.Value);
	}

	ElementType* begin() { return Pairs.begin(); }
	ElementType* end() { return Pairs.end(); }
	const ElementType* begin() const { return Pairs.begin(); }
	const ElementType* end() const { return Pairs.end(); }

	bool operator==(const TMap& Other) const
	{
		// Order is ignored. With equal counts and unique keys, finding each pair of one map in the
		// other is enough.
		if (Num() != Other.Num())
			return false;
		for (const ElementType& Pair : Pairs)
		{
			const ValueType* OtherValue = Other.Find(Pair.Key);
			if (!OtherValue || !(*OtherValue == Pair.Value))
				return false;
		}
		return true;
	}
};
