/*
 * Checks the life of single objects: how NewObject sets outer, name and flags, when validity and
 * weak pointers change, and what a collection destroys or keeps. Destruction is observed through a
 * counter raised in a destructor and through the number of live objects. Both are process-wide, so
 * tests compare against a value read beforehand and clean up their own objects by marking them and
 * collecting.
 */
#include <gtest/gtest.h>

#include "CoreUObject.h"

namespace
{
// Never reset; a test reads it before collecting and checks the difference.
int32 GDestroyed = 0;

class UTestThing : public UObject
{
public:
	~UTestThing() override { ++GDestroyed; }
	int32 Value = 7;
};

class UTestDerivedThing : public UTestThing
{
};

// Makes its own inner object while it is being constructed, as components do with their sub-objects.
class UTestOwner : public UObject
{
public:
	// The nested NewObject runs while this object is still under construction. Inner is a weak
	// pointer, so the child lives through its outer and not through this member.
	UTestOwner() { Inner = NewObject<UTestThing>(this, FName(TEXT("Inner"))); }
	TWeakObjectPtr<UTestThing> Inner;
};
}

TEST(ObjectTest, NewObjectSetsOuterNameAndFlags)
{
	UTestThing* Outer = NewObject<UTestThing>();
	UTestThing* Thing = NewObject<UTestThing>(Outer, FName(TEXT("Named")), RF_Transient);
	EXPECT_EQ(Outer->GetOuter(), GetTransientPackage());
	EXPECT_EQ(Thing->GetOuter(), Outer);
	EXPECT_EQ(Thing->GetName(), FString(TEXT("Named")));
	EXPECT_TRUE(Thing->HasAnyFlags(RF_Transient));
	EXPECT_FALSE(Thing->HasAnyFlags(RF_Public));
	EXPECT_TRUE(Thing->IsIn(Outer));
	// IsIn follows the whole outer chain: Thing is in Outer, which is in the transient package.
	EXPECT_TRUE(Thing->IsIn(GetTransientPackage()));
	EXPECT_EQ(Thing->GetOutermost(), GetTransientPackage());
	EXPECT_EQ(Thing->GetTypedOuter<UTestThing>(), Outer);
	EXPECT_TRUE(GetTransientPackage()->HasAnyFlags(RF_Transient));
	Thing->ClearFlags(RF_Transient);
	EXPECT_FALSE(Thing->HasAnyFlags(RF_Transient));
	// Thing needs no mark of its own, since it dies with its outer.
	Outer->MarkAsGarbage();
	CollectGarbage();
}

TEST(ObjectTest, DefaultNamesComeFromTheClassWithARunningNumber)
{
	UTestThing* First = NewObject<UTestThing>();
	UTestThing* Second = NewObject<UTestThing>();
	// Only the prefix is checked, because the number depends on how many objects were made
	// earlier.
	EXPECT_TRUE(First->GetName().StartsWith(TEXT("TestThing_")));
	EXPECT_NE(First->GetName(), Second->GetName());
	First->MarkAsGarbage();
	Second->MarkAsGarbage();
	CollectGarbage();
}

TEST(ObjectTest, IsValidIsFalseForNullAndGarbage)
{
	EXPECT_FALSE(IsValid(nullptr));
	UTestThing* Thing = NewObject<UTestThing>();
	EXPECT_TRUE(IsValid(Thing));
	Thing->MarkAsGarbage();
	EXPECT_FALSE(IsValid(Thing));
	// The mark can be undone as long as no collection has run.
	Thing->ClearGarbage();
	EXPECT_TRUE(IsValid(Thing));
	Thing->MarkAsGarbage();
	CollectGarbage();
}

TEST(ObjectTest, WeakPointerReadsNullAfterGarbageMarkAndAfterDestruction)
{
	UTestThing* Thing = NewObject<UTestThing>();
	TWeakObjectPtr<UTestThing> Weak(Thing);
	TWeakObjectPtr<UObject> WeakBase = Weak;
	EXPECT_TRUE(Weak.IsValid());
	EXPECT_EQ(Weak.Get(), Thing);
	EXPECT_EQ(Weak->Value, 7);
	EXPECT_EQ(WeakBase.Get(), Thing);
	EXPECT_FALSE(Weak.IsStale());

	Thing->MarkAsGarbage();
	EXPECT_EQ(Weak.Get(), nullptr);
	// Stale means it pointed at something once; the never-assigned pointer further down is invalid
	// but not stale.
	EXPECT_TRUE(Weak.IsStale());
	EXPECT_EQ(Weak.GetEvenIfGarbage(), Thing);

	const int32 Before = GDestroyed;
	CollectGarbage();
	EXPECT_EQ(GDestroyed, Before + 1);
	EXPECT_EQ(Weak.GetEvenIfGarbage(), nullptr);

	// A new object in the freed slot is not the old one.
	UTestThing* Other = NewObject<UTestThing>();
	// The serial number tells the two objects apart even if the slot index is reused.
	EXPECT_EQ(Weak.Get(), nullptr);
	EXPECT_EQ(WeakBase.Get(), nullptr);
	TWeakObjectPtr<UTestThing> Empty;
	EXPECT_FALSE(Empty.IsValid());
	EXPECT_FALSE(Empty.IsStale());
	Other->MarkAsGarbage();
	CollectGarbage();
}

TEST(ObjectTest, CollectionDestroysInnerObjectsWithTheirOuterAndKeepsTheRest)
{
	// Makes sure the package exists before the count is taken, or its creation could add one to
	// the difference.
	GetTransientPackage();
	const int32 LiveBefore = GetNumLiveObjects();
	UTestOwner* Owner = NewObject<UTestOwner>();
	ASSERT_TRUE(Owner->Inner.IsValid());
	EXPECT_EQ(Owner->Inner->GetOuter(), Owner);
	UTestThing* Deeper = NewObject<UTestThing>(Owner->Inner.Get());
	TWeakObjectPtr<UTestThing> WeakDeeper(Deeper);
	UTestThing* Bystander = NewObject<UTestThing>();
	// Owner, its Inner, Deeper and Bystander make four.
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore + 4);
	// Nothing refers to them: roots keep them through the first collection.
	Owner->AddToRoot();
	Bystander->AddToRoot();

	CollectGarbage();
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore + 4);

	TWeakObjectPtr<UTestOwner> WeakOwner(Owner);
	TWeakObjectPtr<UTestThing> WeakInner = Owner->Inner;
	Owner->RemoveFromRoot();
	Owner->MarkAsGarbage();
	const int32 Before = GDestroyed;
	CollectGarbage();
	// Three objects die, but the counter rises by two: Inner and Deeper are UTestThing, the owner
	// is not.
	EXPECT_EQ(GDestroyed, Before + 2);
	EXPECT_EQ(WeakOwner.Get(), nullptr);
	EXPECT_EQ(WeakInner.Get(), nullptr);
	EXPECT_EQ(WeakDeeper.Get(), nullptr);
	EXPECT_TRUE(IsValid(Bystander));
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore + 1);
	Bystander->RemoveFromRoot();
	Bystander->MarkAsGarbage();
	CollectGarbage();
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore);
}

TEST(ObjectTest, RootedAndKeptObjectsSurviveCollection)
{
	UTestThing* Rooted = NewObject<UTestThing>();
	Rooted->AddToRoot();
	EXPECT_TRUE(Rooted->IsRooted());
	UTestThing* Kept = NewObject<UTestThing>(nullptr, NAME_None, RF_Standalone);
	Kept->MarkAsGarbage();
	// The keep flag makes the marked object a root for this call only; the next call passes no
	// flags.
	CollectGarbage(RF_Standalone);
	// Get would return null for a marked object, so survival is checked with GetEvenIfGarbage.
	EXPECT_TRUE(TWeakObjectPtr<UTestThing>(Kept).GetEvenIfGarbage() == Kept);
	CollectGarbage();
	Rooted->RemoveFromRoot();
	Rooted->MarkAsGarbage();
	CollectGarbage();
}

TEST(ObjectTest, CastFollowsTheClassHierarchy)
{
	UTestDerivedThing* Derived = NewObject<UTestDerivedThing>();
	UObject* AsObject = Derived;
	EXPECT_EQ(Cast<UTestThing>(AsObject), Derived);
	EXPECT_EQ(Cast<UTestDerivedThing>(AsObject), Derived);
	EXPECT_EQ(Cast<UTestOwner>(AsObject), nullptr);
	EXPECT_EQ(Cast<UTestThing>(static_cast<UObject*>(nullptr)), nullptr);
	EXPECT_TRUE(AsObject->IsA<UTestThing>());
	EXPECT_FALSE(AsObject->IsA<UPackage>());
	Derived->MarkAsGarbage();
	CollectGarbage();
}

TEST(ObjectDeathTest, ObjectsCannotBeMadeWithoutNewObject)
{
	// The statement runs in a child process, which must die with "NewObject" in its error output.
	EXPECT_DEATH({ UTestThing* Loose = new UTestThing(); (void)Loose; }, "NewObject");
}
