/*
 * Pins down the text types: strings, names, localisable texts and guids. Strings are UTF-8 code
 * units with case rules that vary by function, and names are case-insensitive identities with an
 * optional number split off the end. Where two values compare equal without regard to case, the
 * tests also require equal hashes, since hashed containers depend on it. Names outlive the test
 * that creates them, so the spelling a name prints with depends on which spelling came first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CoreMinimal.h"

TEST(StringTest, PrintfFormats)
{
	struct FCase
	{
		FString Actual;
		const char* Expected;
	};
	// The value 2.25 is exact in binary, so %.1f meets a true tie and rounds to the even digit,
	// giving 2.2 and not 2.3.
	const FCase Cases[] = {
		{FString::Printf("%d", -12), "-12"},
		{FString::Printf("Hull_%03d", 7), "Hull_007"},
		{FString::Printf("'%s'", "Cleave"), "'Cleave'"},
		{FString::Printf("%.1f", 2.25), "2.2"},
		{FString::Printf("%.2f", 2.0 / 3.0), "0.67"},
		{FString::Printf("%.3f", 1.0), "1.000"},
		{FString::Printf("%.4f cm", 0.12345), "0.1235 cm"},
		{FString::Printf("%u", 4000000000u), "4000000000"},
		{FString::Printf("%lld", static_cast<int64>(-9000000000LL)), "-9000000000"},
		{FString::Printf("%g", 0.5), "0.5"},
		{FString::Printf("%d of %d %s", 2, 5, "shapes"), "2 of 5 shapes"},
		{FString::Printf("100%%"), "100%"},
	};
	for (const FCase& Case : Cases)
		EXPECT_STREQ(*Case.Actual, Case.Expected);
	// Long results must arrive whole, with no fixed buffer cutting them off.
	const FString Long = FString::Printf("%s%s", *FString::ChrN(300, 'a'), *FString::ChrN(300, 'b'));
	EXPECT_EQ(Long.Len(), 600);
}

TEST(StringTest, CaseRulesFollowTheEngine)
{
	const FString Text("The mesh is not a 2-Manifold!");
	EXPECT_TRUE(Text.Contains("NOT A 2-MANIFOLD"));
	EXPECT_FALSE(Text.Contains("NOT A 2-MANIFOLD", ESearchCase::CaseSensitive));
	EXPECT_TRUE(Text.StartsWith("the mesh"));
	EXPECT_FALSE(Text.StartsWith("the mesh", ESearchCase::CaseSensitive));
	EXPECT_TRUE(Text.EndsWith("manifold!"));
	EXPECT_TRUE(FString("Hullcast").Equals(FString("HULLCAST"), ESearchCase::IgnoreCase));
	// Equals respects case unless told otherwise, unlike the searches above and operator== below.
	// Swapping one for the other changes the result.
	EXPECT_FALSE(FString("Hullcast").Equals(FString("HULLCAST")));
	EXPECT_TRUE(FString("Hullcast") == FString("hullcast")); // == ignores case, as in the engine
	EXPECT_FALSE(FString("a") == FString("ab"));
	// Ordering ignores case too; by character code, the capital B would come before the small a.
	EXPECT_TRUE(FString("apple") < FString("Banana"));
	// Strings that are equal under == must hash alike, or a map lookup with another spelling would
	// miss its entry.
	EXPECT_EQ(GetTypeHash(FString("Native")), GetTypeHash(FString("nATIVE")));
	EXPECT_FALSE(Text.StartsWith(""));
}

TEST(StringTest, LengthPiecesAndSearch)
{
	FString Text("Collision ready");
	EXPECT_EQ(Text.Len(), 15);
	EXPECT_FALSE(Text.IsEmpty());
	EXPECT_TRUE(FString().IsEmpty());
	EXPECT_STREQ(*FString(), "");
	EXPECT_EQ(Text.Find("ready"), 10);
	// The letter i stands at 4 and 6. Searching from the end finds the later one, but the index
	// still counts from the start.
	EXPECT_EQ(Text.Find("i", ESearchCase::IgnoreCase, ESearchDir::FromEnd), 6);
	EXPECT_EQ(Text.Find("zzz"), INDEX_NONE);
	EXPECT_STREQ(*Text.Left(9), "Collision");
	EXPECT_STREQ(*Text.Right(5), "ready");
	// A count beyond the end is cut to what is left.
	EXPECT_STREQ(*Text.Mid(10, 100), "ready");
	// The range covers positions -5 to 1, and only 0 and 1 exist. A negative start therefore uses
	// up part of the count instead of being moved to 0 first.
	EXPECT_STREQ(*Text.Mid(-5, 7), "Co");
	// LeftChop removes characters from the end, 15 - 6 = 9 remaining, while RightChop removes them
	// from the start.
	EXPECT_STREQ(*Text.LeftChop(6), "Collision");
	EXPECT_STREQ(*Text.RightChop(10), "ready");
	EXPECT_STREQ(*FString("  padded\t").TrimStartAndEnd(), "padded");
	// Replace ignores case by default, so both X and x are exchanged.
	EXPECT_STREQ(*FString("aXbxc").Replace("x", "-"), "a-b-c");
	FString Left, Right;
	// The split happens at the first separator, and later ones stay in the right-hand part.
	EXPECT_TRUE(FString("Key=Value=More").Split("=", &Left, &Right));
	EXPECT_STREQ(*Left, "Key");
	EXPECT_STREQ(*Right, "Value=More");
	TArray<FString> Parts;
	EXPECT_EQ(FString("a,,b,c").ParseIntoArray(Parts, ","), 3);
	// Empty pieces are dropped unless the last argument is false. The second call also replaces
	// the earlier contents of Parts, as the joined text below shows.
	EXPECT_EQ(FString("a,,b,c").ParseIntoArray(Parts, ",", false), 4);
	EXPECT_STREQ(*FString::Join(Parts, "+"), "a++b+c");
	Text += " now";
	EXPECT_STREQ(*(Text + "!"), "Collision ready now!");
	EXPECT_STREQ(*(FString("Saved") / "Logs" / "x.log"), "Saved/Logs/x.log");
}

TEST(StringTest, Utf8PassesThroughUnchanged)
{
	const FString Text(u8"Runtime demonstration  ·  plugin");
	EXPECT_STREQ(*Text, "Runtime demonstration  \xC2\xB7  plugin");
	EXPECT_EQ(Text.Len(), 33); // code units, the middle dot takes two
	EXPECT_TRUE(Text.Contains(u8"·"));
}

TEST(StringTest, NumbersToText)
{
	EXPECT_STREQ(*FString::FromInt(-3), "-3");
	// At least one decimal is kept by default, so the text still reads as a floating-point number;
	// a minimum of 0 removes it.
	EXPECT_STREQ(*FString::SanitizeFloat(1.0), "1.0");
	EXPECT_STREQ(*FString::SanitizeFloat(0.25), "0.25");
	EXPECT_STREQ(*FString::SanitizeFloat(2.0, 0), "2");
	EXPECT_STREQ(*LexToString(42), "42");
	EXPECT_TRUE(FString("12.5").IsNumeric());
	EXPECT_FALSE(FString("12a").IsNumeric());
	EXPECT_EQ(FCString::Atoi("17"), 17);
	EXPECT_EQ(FCString::Stricmp("abc", "ABC"), 0);
}

TEST(StringTest, MovedFromStringIsEmpty)
{
	// The text is long so that it would not fit in inline storage, where a move might be no more
	// than a copy.
	FString Source("moved text that is long enough not to be stored inline");
	FString Destination = MoveTemp(Source);
	// The standard library leaves a moved-from string valid but unspecified, whereas here it has
	// to be empty.
	EXPECT_TRUE(Source.IsEmpty());
	EXPECT_STREQ(*Destination, "moved text that is long enough not to be stored inline");
}

TEST(NameTest, CaseInsensitiveIdentityKeepsFirstSpelling)
{
	const FName Cleave("Cleave");
	const FName Lower("cLEAVE");
	EXPECT_EQ(Cleave, Lower);
	EXPECT_EQ(GetTypeHash(Cleave), GetTypeHash(Lower));
	// Both spellings share one entry, which prints the way it was first written.
	EXPECT_STREQ(*Lower.ToString(), "Cleave");
	EXPECT_NE(FName("Native"), Cleave);
	EXPECT_TRUE(Cleave == "CLEAVE");
}

TEST(NameTest, NoneAndEmpty)
{
	EXPECT_TRUE(FName().IsNone());
	EXPECT_EQ(FName(), NAME_None);
	EXPECT_EQ(FName(""), NAME_None);
	EXPECT_EQ(FName("None"), NAME_None);
	// The word none in any case is the same name as the default one, so it cannot serve as an
	// ordinary name.
	EXPECT_EQ(FName("none"), NAME_None);
	EXPECT_STREQ(*FName(NAME_None).ToString(), "None");
	EXPECT_FALSE(FName("Hull").IsNone());
}

TEST(NameTest, NumberSuffix)
{
	const FName Hull3("Hull_3");
	// The digits after the last underscore are stored as a number, apart from the text. The stored
	// value is converted, which leaves one value free to mean that there is no number, so Hull and
	// Hull_0 stay distinct.
	EXPECT_EQ(Hull3.GetNumber(), NAME_EXTERNAL_TO_INTERNAL(3));
	EXPECT_STREQ(*Hull3.GetPlainNameString(), "Hull");
	EXPECT_STREQ(*Hull3.ToString(), "Hull_3");
	EXPECT_EQ(Hull3, FName("hull_3"));
	EXPECT_NE(Hull3, FName("Hull"));
	EXPECT_NE(Hull3, FName("Hull_4"));
	// Leading zeros are part of the text, so the spelling survives.
	EXPECT_STREQ(*FName("Hull_001").ToString(), "Hull_001");
	EXPECT_EQ(FName("Hull_001").GetNumber(), NAME_NO_NUMBER_INTERNAL);
	EXPECT_STREQ(*FName("Hull_0").ToString(), "Hull_0");
	EXPECT_STREQ(*FName("Hull_").ToString(), "Hull_");
	// The suffix does not fit in 32 bits, so it has to stay part of the text instead of wrapping
	// to another number.
	EXPECT_STREQ(*FName("Hull_99999999999").ToString(), "Hull_99999999999");
}

TEST(NameTest, LexicalOrderIgnoresCaseThenNumber)
{
	// By character code, the lower-case native would sort last; ignoring case puts it second.
	TArray<FName> Names{FName("Primitives"), FName("native"), FName("PrimitiveFirst"), FName("Cleave")};
	Names.Sort();
	ASSERT_EQ(Names.Num(), 4);
	EXPECT_EQ(Names[0], FName("Cleave"));
	EXPECT_EQ(Names[1], FName("Native"));
	EXPECT_EQ(Names[2], FName("PrimitiveFirst"));
	EXPECT_EQ(Names[3], FName("Primitives"));
	// Suffixes compare as numbers, so 2 comes before 10, although as text 10 would come first. A
	// name without a number precedes the same name with any number, even 0.
	EXPECT_LT(FName("Item_2").Compare(FName("item_10")), 0);
	EXPECT_LT(FName("Item").Compare(FName("Item_0")), 0);
	EXPECT_EQ(FName("abc").Compare(FName("ABC")), 0);
	EXPECT_TRUE(FNameLexicalLess()(FName("B"), FName("c")));
}

TEST(TextTest, SourceTextAndDeclaration)
{
	const FText Text = FText::FromString(FString("Cleave"));
	EXPECT_STREQ(*Text.ToString(), "Cleave");
	EXPECT_FALSE(Text.IsEmpty());
	EXPECT_TRUE(FText().IsEmpty());
	const FText Localized = NSLOCTEXT("Hullsmith", "Native", "Native Unreal");
	EXPECT_STREQ(*Localized.ToString(), "Native Unreal");
	EXPECT_STREQ(*FTextInspector::GetNamespace(Localized), "Hullsmith");
	EXPECT_STREQ(*FTextInspector::GetKey(Localized), "Native");
	// EqualTo compares the displayed text, so a localised text equals a plain one that has no
	// matching namespace or key.
	EXPECT_TRUE(Localized.EqualTo(FText::FromString(FString("Native Unreal"))));
}

TEST(GuidTest, PartsTextAndValidity)
{
	const FGuid Zero;
	EXPECT_FALSE(Zero.IsValid());
	const FGuid Guid(0, 0, 0, 7);
	// One part other than zero is enough to make a guid valid.
	EXPECT_TRUE(Guid.IsValid());
	EXPECT_EQ(Guid, FGuid(0, 0, 0, 7));
	EXPECT_NE(Guid, Zero);
	EXPECT_STREQ(*Guid.ToString(), "00000000000000000000000000000007");
	// The hyphens do not follow the four parts: the second splits into 9ABC and DEF0, and the
	// second half of the third joins the fourth as 222233334444.
	EXPECT_STREQ(*FGuid(0x12345678, 0x9ABCDEF0, 0x11112222, 0x33334444).ToString(EGuidFormats::DigitsWithHyphens),
				 "12345678-9ABC-DEF0-1111-222233334444");
	FGuid Parsed;
	EXPECT_TRUE(FGuid::Parse(FString("12345678-9ABC-DEF0-1111-222233334444"), Parsed));
	EXPECT_EQ(Parsed, FGuid(0x12345678, 0x9ABCDEF0, 0x11112222, 0x33334444));
	EXPECT_FALSE(FGuid::Parse(FString("not a guid"), Parsed));
	EXPECT_TRUE(FGuid::NewGuid().IsValid());
	// Each call must produce a fresh value, so two calls in a row never agree.
	EXPECT_NE(FGuid::NewGuid(), FGuid::NewGuid());
}
