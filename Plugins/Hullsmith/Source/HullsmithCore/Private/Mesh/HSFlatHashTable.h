// THSFlatHashTable: an open-addressing map from a small key to an int32, for the clean-up's grids and sets
// where a node-based map would dominate the run time on meshes of a million triangles.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "CoreTypes.h"

// 64-bit mixing step (the finaliser of splitmix64): every input bit reaches every output bit.
inline uint64 HSMixHash(uint64 Value)
{
	Value ^= Value >> 30;
	Value *= 0xBF58476D1CE4E5B9ull;
	Value ^= Value >> 27;
	Value *= 0x94D049BB133111EBull;
	Value ^= Value >> 31;
	return Value;
}

// KeyType needs operator==; HashType is a callable giving a uint64 for a key.
template <typename KeyType, typename HashType>
class THSFlatHashTable
{
public:
	explicit THSFlatHashTable(int64 ExpectedKeys = 16) { Rehash(CapacityFor(ExpectedKeys)); }

	// The value stored under Key, or null.
	int32* Find(const KeyType& Key)
	{
		size_t Index = SlotOf(Key);
		while (Slots[Index].bUsed)
		{
			if (Slots[Index].Key == Key)
				return &Slots[Index].Value;
			Index = (Index + 1) & Mask;
		}
		return nullptr;
	}

	// The value stored under Key; a new key gets DefaultValue and sets bOutAdded.
	int32& FindOrAdd(const KeyType& Key, int32 DefaultValue, bool& bOutAdded)
	{
		if ((NumUsed + 1) * 2 > Slots.size())
			Rehash(Slots.size() * 2);
		size_t Index = SlotOf(Key);
		while (Slots[Index].bUsed)
		{
			if (Slots[Index].Key == Key)
			{
				bOutAdded = false;
				return Slots[Index].Value;
			}
			Index = (Index + 1) & Mask;
		}
		FSlot& Slot = Slots[Index];
		Slot.bUsed = true;
		Slot.Key = Key;
		Slot.Value = DefaultValue;
		++NumUsed;
		bOutAdded = true;
		return Slot.Value;
	}

private:
	struct FSlot
	{
		KeyType Key{};
		int32 Value = 0;
		bool bUsed = false;
	};

	static size_t CapacityFor(int64 ExpectedKeys)
	{
		const uint64 Wanted = static_cast<uint64>(ExpectedKeys < 8 ? 8 : ExpectedKeys) * 2u;
		return static_cast<size_t>(std::bit_ceil(Wanted));
	}

	size_t SlotOf(const KeyType& Key) const { return static_cast<size_t>(HSMixHash(HashType()(Key))) & Mask; }

	void Rehash(size_t NewCapacity)
	{
		std::vector<FSlot> Old;
		Old.swap(Slots);
		Slots.resize(NewCapacity);
		Mask = NewCapacity - 1u;
		NumUsed = 0;
		for (const FSlot& Slot : Old)
		{
			if (!Slot.bUsed)
				continue;
			size_t Index = SlotOf(Slot.Key);
			while (Slots[Index].bUsed)
				Index = (Index + 1) & Mask;
			Slots[Index] = Slot;
			++NumUsed;
		}
	}

	std::vector<FSlot> Slots;
	size_t Mask = 0;
	size_t NumUsed = 0;
};
