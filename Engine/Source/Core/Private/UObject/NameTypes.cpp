/*
 * Turns text into small names made of a table index and a number, so that names differing only in
 * case or numeric suffix share one stored text. Constructing a name looks up or adds its plain
 * text under the table's mutex; reading it back goes straight to the entry without locking. The
 * table only grows, so an index stays valid for the life of the process.
 */
#include "UObject/NameTypes.h"

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>

namespace
{
// The process-wide table of name texts. Entries are written once, before their index is published, and
// live in fixed blocks that never move, so reading an entry needs no lock.
class FNameTable
{
	// The low 12 bits of an index select the slot and the rest the block: index 5000 is slot 904
	// of block 1.
	static constexpr uint32 BlockBits = 12;
	static constexpr uint32 BlockSize = 1u << BlockBits;
	static constexpr uint32 MaxBlocks = 4096;

	std::mutex Mutex;
	std::unordered_map<std::string, uint32> IndexByLowerText;
	std::atomic<std::string*> Blocks[MaxBlocks] = {};
	uint32 NumEntries = 0;

public:
	// Adding "None" first gives it index 0.
	FNameTable() { FindOrAdd("None"); }

	// Never destroyed: names stay readable from other objects' destructors at process exit.
	static FNameTable& Get()
	{
		static FNameTable* Table = new FNameTable;
		return *Table;
	}

	uint32 FindOrAdd(std::string_view Text)
	{
		std::string Lower(Text);
		for (char& C : Lower)
			C = FChar::ToLower(C);
		std::lock_guard Lock(Mutex);
		auto Found = IndexByLowerText.find(Lower);
		// The first spelling is the one kept: after "Foo", adding "FOO" returns the same index and
		// still prints "Foo".
		if (Found != IndexByLowerText.end())
			return Found->second;
		const uint32 NewIndex = NumEntries;
		const uint32 BlockIndex = NewIndex >> BlockBits;
		checkf(BlockIndex < MaxBlocks, "The name table is full");
		// Relaxed is enough because blocks are stored only under Mutex.
		std::string* Block = Blocks[BlockIndex].load(std::memory_order_relaxed);
		if (!Block)
		{
			Block = new std::string[BlockSize];
			Blocks[BlockIndex].store(Block, std::memory_order_release);
		}
		Block[NewIndex & (BlockSize - 1)] = std::string(Text);
		++NumEntries;
		IndexByLowerText.emplace(std::move(Lower), NewIndex);
		return NewIndex;
	}

	const std::string& GetText(uint32 Index) const
	{
		// Pairs with the release store, so the block's strings are seen constructed. Index must
		// come from FindOrAdd.
		const std::string* Block = Blocks[Index >> BlockBits].load(std::memory_order_acquire);
		return Block[Index & (BlockSize - 1)];
	}
};

// Splits "Text_N" into "Text" and N + 1 when the suffix is a plain decimal number without leading zeros.
void SplitNumber(std::string_view Text, std::string_view& OutPlain, int32& OutNumber)
{
	// These defaults stand for every early return below: the whole text, no number.
	OutPlain = Text;
	OutNumber = NAME_NO_NUMBER_INTERNAL;
	size_t Digits = 0;
	while (Digits < Text.size() && FChar::IsDigit(Text[Text.size() - 1 - Digits]))
		++Digits;
	if (Digits == 0 || Digits >= Text.size() || Text[Text.size() - Digits - 1] != '_' || Digits > 10)
		return;
	const std::string_view NumberText = Text.substr(Text.size() - Digits);
	// "Item_05" stays whole, since the number 5 would print back as "Item_5".
	if (Digits > 1 && NumberText[0] == '0')
		return;
	int64 Value = 0;
	for (char C : NumberText)
		Value = Value * 10 + (C - '0');
	// The stored value is one higher, so MAX_int32 itself would overflow.
	if (Value >= MAX_int32)
		return;
	OutPlain = Text.substr(0, Text.size() - Digits - 1);
	// "Item_7" becomes "Item" with 8 stored.
	OutNumber = NAME_EXTERNAL_TO_INTERNAL(static_cast<int32>(Value));
}
}

FName::FName(const TCHAR* Text)
{
	if (!Text || !*Text)
		return;
	std::string_view Plain;
	SplitNumber(Text, Plain, Number);
	ComparisonIndex = FNameTable::Get().FindOrAdd(Plain);
}

// InNumber is in the stored form and Text is not split: "Item" with 8 prints as "Item_7".
FName::FName(const TCHAR* Text, int32 InNumber) : Number(InNumber)
{
	if (Text && *Text)
		ComparisonIndex = FNameTable::Get().FindOrAdd(Text);
}

FString FName::GetPlainNameString() const
{
	return FString(FNameTable::Get().GetText(ComparisonIndex));
}

FString FName::ToString() const
{
	if (Number == NAME_NO_NUMBER_INTERNAL)
		return GetPlainNameString();
	return FString::Printf("%s_%d", FNameTable::Get().GetText(ComparisonIndex).c_str(), NAME_INTERNAL_TO_EXTERNAL(Number));
}

bool FName::operator==(const TCHAR* Text) const
{
	return ToString().Equals(FString(Text), ESearchCase::IgnoreCase);
}

int32 FName::Compare(const FName& Other) const
{
	if (ComparisonIndex != Other.ComparisonIndex)
	{
		const FNameTable& Table = FNameTable::Get();
		const int32 TextOrder = FCString::Stricmp(Table.GetText(ComparisonIndex).c_str(), Table.GetText(Other.ComparisonIndex).c_str());
		if (TextOrder != 0)
			return TextOrder;
	}
	// With equal texts the numbers decide, so "Item_2" sorts before "Item_10".
	return Number - Other.Number;
}

std::ostream& operator<<(std::ostream& Stream, const FName& Name)
{
	return Stream << Name.ToString();
}
