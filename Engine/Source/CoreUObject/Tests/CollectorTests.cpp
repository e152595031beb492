/*
 * Exercises the garbage collector, weak pointers and dynamic multicast delegates together through
 * small object classes that log what happens to them. The collector tests build graphs of nodes,
 * collect, and then check which weak pointers still resolve and in what order the begin and delete
 * events were logged. The delegate tests bind listeners that change bindings or ask for a
 * collection from inside a broadcast, and compare the resulting call log. A last test reads weak
 * pointers on a second thread during collections. Objects here stay alive only while something
 * roots or reports them, so raw pointers are dereferenced only where survival is expected.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreUObject.h"

namespace
{
// Filled by node teardown, which happens inside CollectGarbage on the test's own thread. The
// worker in the thread test only reads weak pointers, so this needs no lock.
std::vector<std::string> GEvents;

// Holds one strong reference and an array of them; logs BeginDestroy and destruction by name.
class UNode : public UObject
{
public:
	// A plain pointer that counts as a reference only because AddReferencedObjects reports it.
	UNode* Next = nullptr;
	TArray<UNode*> Children;
	// Still readable in BeginDestroy: nothing doomed is deleted before every BeginDestroy has run.
	TWeakObjectPtr<UNode> Watched;

	// Passes the members themselves to the collector, which can then write null into them when
	// their targets die. Watched is left out, so it keeps nothing alive.
	void AddReferencedObjects(FReferenceCollector& Collector) override
	{
		UObject::AddReferencedObjects(Collector);
		Collector.AddReferencedObject(Next);
		Collector.AddReferencedObjects(Children);
	}
	void BeginDestroy() override
	{
		GEvents.push_back("begin " + GetName().ToStdString() + (Watched.GetEvenIfGarbage() ? " sees" : ""));
		UObject::BeginDestroy();
	}
	~UNode() override { GEvents.push_back("delete " + GetName().ToStdString()); }
};

// Keeps an object alive from outside the object graph: it is no UObject itself, yet what it
// reports survives.
class FTestHolder : public FGCObject
{
public:
	UNode* Held = nullptr;
	void AddReferencedObjects(FReferenceCollector& Collector) override { Collector.AddReferencedObject(Held); }
};

// With no outer the node lands in the transient package, which does not keep its contents alive;
// an unreferenced node is still collected.
UNode* MakeNode(const TCHAR* Name, UObject* Outer = nullptr)
{
	return NewObject<UNode>(Outer, FName(Name));
}

class CollectorTest : public ::testing::Test
{
protected:
	// Collect first, clear second: leftovers of earlier tests log their own events while dying,
	// and a test that counts events exactly must not see them.
	void SetUp() override
	{
		CollectGarbage();
		GEvents.clear();
	}
	void TearDown() override { CollectGarbage(); }
};
}

TEST_F(CollectorTest, ReachabilityFromRootsReferencesOutersAndHolders)
{
	UNode* Root = MakeNode(TEXT("Root"));
	Root->AddToRoot();
	UNode* Chained = MakeNode(TEXT("Chained"));
	UNode* Child = MakeNode(TEXT("Child"));
	// Root reaches Chained through Next, Chained reaches Child through its array, and InsideChild
	// lives through its outer, so one root covers all three kinds of link.
	Root->Next = Chained;
	Chained->Children.Add(Child);
	UNode* InsideChild = MakeNode(TEXT("InsideChild"), Child);      // kept by its outer
	UNode* Loose = MakeNode(TEXT("Loose"));                           // nothing refers to it
	UNode* LooseInner = MakeNode(TEXT("LooseInner"), Loose);          // goes with it
	UNode* OuterOfHeld = MakeNode(TEXT("OuterOfHeld"));
	UNode* Held = MakeNode(TEXT("Held"), OuterOfHeld);                // its outer lives because it does
	FTestHolder Holder;
	Holder.Held = Held;
	// Taken before collecting, because the raw pointers to these two dangle afterwards.
	TWeakObjectPtr<UNode> WeakLoose(Loose), WeakLooseInner(LooseInner);

	CollectGarbage();
	for (UNode* Alive : {Root, Chained, Child, InsideChild, OuterOfHeld, Held})
		EXPECT_TRUE(IsValid(Alive)) << Alive->GetName().ToStdString();
	EXPECT_FALSE(WeakLoose.IsValid());
	EXPECT_FALSE(WeakLooseInner.IsValid());
	EXPECT_TRUE(std::find(GEvents.begin(), GEvents.end(), "begin Loose") != GEvents.end());

	// Cutting the chain lets everything behind it go.
	TWeakObjectPtr<UNode> WeakChained(Chained), WeakChild(Child), WeakInsideChild(InsideChild);
	Root->Next = nullptr;
	Holder.Held = nullptr;
	// Held now has neither holder nor root, so it and the outer it kept alive both go.
	TWeakObjectPtr<UNode> WeakHeld(Held), WeakOuterOfHeld(OuterOfHeld);
	CollectGarbage();
	EXPECT_FALSE(WeakChained.IsValid());
	EXPECT_FALSE(WeakChild.IsValid());
	EXPECT_FALSE(WeakInsideChild.IsValid());
	EXPECT_FALSE(WeakHeld.IsValid());
	EXPECT_FALSE(WeakOuterOfHeld.IsValid());
	EXPECT_TRUE(IsValid(Root));
	// Unrooting is enough cleanup; TearDown collects the node.
	Root->RemoveFromRoot();
}

TEST_F(CollectorTest, ReferencesToDestroyedObjectsBecomeNullAndGarbageIsNeverKeptByThem)
{
	UNode* Root = MakeNode(TEXT("Root"));
	Root->AddToRoot();
	UNode* Marked = MakeNode(TEXT("Marked"));
	UNode* InsideMarked = MakeNode(TEXT("InsideMarked"), Marked);
	UNode* Kept = MakeNode(TEXT("Kept"));
	// A reference from a rooted object does not protect a marked one: the object dies and the
	// reference is nulled.
	Root->Next = Marked;
	Root->Children = {InsideMarked, Kept};
	Marked->MarkAsGarbage();

	CollectGarbage();
	EXPECT_EQ(Root->Next, nullptr);
	// The array keeps its length, with null left in the dead slot, so Kept stays at index 1.
	// ASSERT stops here if the count is wrong, before the indexing below.
	ASSERT_EQ(Root->Children.Num(), 2);
	EXPECT_EQ(Root->Children[0], nullptr) << "an object inside a marked one dies with it";
	EXPECT_EQ(Root->Children[1], Kept);
	Root->RemoveFromRoot();
}

TEST_F(CollectorTest, EveryDoomedObjectGetsBeginDestroyBeforeAnyIsDeleted)
{
	UNode* First = MakeNode(TEXT("First"));
	UNode* Second = MakeNode(TEXT("Second"));
	First->Watched = Second;
	Second->Watched = First;
	First->Next = Second;
	Second->Next = First; // a cycle with no root is garbage

	CollectGarbage();
	// Two nodes with one begin and one delete each make four events. Which node comes first is
	// left open; only the grouping is checked.
	ASSERT_EQ(GEvents.size(), 4u);
	// Searching backwards from position 0 can match only at the start, so a result of 0 means the
	// entry has this prefix.
	EXPECT_EQ(GEvents[0].rfind("begin", 0), 0u);
	EXPECT_EQ(GEvents[1].rfind("begin", 0), 0u);
	EXPECT_EQ(GEvents[2].rfind("delete", 0), 0u);
	EXPECT_EQ(GEvents[3].rfind("delete", 0), 0u);
	// Weak pointers read null from the start of destruction, so the watcher sees nothing.
	EXPECT_EQ(GEvents[0].find("sees"), std::string::npos);
}

TEST_F(CollectorTest, CollectionAskedForInsideADeferralScopeRunsWhenTheLastScopeEnds)
{
	UNode* Loose = MakeNode(TEXT("Loose"));
	TWeakObjectPtr<UNode> Weak(Loose);
	{
		FGCDeferScope Frame;
		{
			// Ending this inner scope must not run the collection, since Frame is still open; the
			// request stays pending until Frame ends.
			FGCDeferScope Broadcast;
			CollectGarbage();
			EXPECT_TRUE(IsGarbageCollectionPending());
		}
		EXPECT_TRUE(Weak.IsValid()) << "still inside the outer scope";
		// Reading through the raw pointer is valid here only because the collection has not run
		// yet.
		EXPECT_EQ(Loose->GetName(), FString(TEXT("Loose")));
	}
	EXPECT_FALSE(IsGarbageCollectionPending());
	EXPECT_FALSE(Weak.IsValid());
}

TEST(ClassTest, ClassesHaveTheEngineNameAndAModulePath)
{
	UNode* Node = NewObject<UNode>();
	// The class name drops the U prefix, so UNode becomes "Node".
	EXPECT_STREQ(*Node->GetClass()->GetName(), "Node");
	EXPECT_EQ(Node->GetClass(), StaticClass<UNode>());
	EXPECT_STREQ(*StaticClass<UPackage>()->GetName(), "Package");
	// Supplies the middle part of the path: "/Script/", then "CoreUObjectTests", then ".Node".
	UClass::SetClassModule(typeid(UNode), TEXT("CoreUObjectTests"));
	EXPECT_STREQ(*Node->GetClass()->GetPathName(), "/Script/CoreUObjectTests.Node");
	Node->MarkAsGarbage();
	CollectGarbage();
}

// Dynamic multicast delegates.
DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FTestEvent, int32, Value, const FString&, Text);

namespace
{
// A listener whose flags choose what its handler does during a broadcast. Its pointers are not
// reported to the collector, so Log, Event and Other must be kept alive by the test.
class UListener : public UObject
{
public:
	std::vector<std::string>* Log = nullptr;
	FTestEvent* Event = nullptr;
	UListener* Other = nullptr;
	bool bRemoveSelf = false;
	bool bRemoveOther = false;
	bool bRebind = false;
	bool bCollect = false;

	// Logs before acting, so a call is recorded even if it removes its own binding; name A with
	// value 1 and text "x" gives "A:1x". Removal comes before rebinding, otherwise RemoveAll would
	// drop the new OnSecond binding as well.
	void OnEvent(int32 Value, const FString& Text)
	{
		Log->push_back(GetName().ToStdString() + ":" + std::to_string(Value) + Text.ToStdString());
		if (bRemoveSelf)
			Event->RemoveAll(this);
		if (bRemoveOther && Other)
			Event->RemoveAll(Other);
		if (bRebind)
		{
			// Cleared first so that the handler rebinds only once.
			bRebind = false;
			Event->AddDynamic(this, &UListener::OnSecond);
		}
		if (bCollect)
			CollectGarbage();
	}
	void OnSecond(int32 Value, const FString& Text) { Log->push_back(GetName().ToStdString() + ":second"); }
};

// Roots the listener, because a delegate binding does not keep its object alive. The test must
// unroot it before it can be collected.
UListener* MakeListener(const TCHAR* Name, std::vector<std::string>& Log, FTestEvent& Event)
{
	UListener* Listener = NewObject<UListener>(nullptr, FName(Name));
	Listener->Log = &Log;
	Listener->Event = &Event;
	Listener->AddToRoot();
	return Listener;
}
}

TEST(DynamicDelegateTest, BindBroadcastRemoveAndClear)
{
	std::vector<std::string> Log;
	FTestEvent Event;
	UListener* A = MakeListener(TEXT("A"), Log, Event);
	UListener* B = MakeListener(TEXT("B"), Log, Event);
	Event.AddDynamic(A, &UListener::OnEvent);
	Event.AddDynamic(B, &UListener::OnEvent);
	// B is already bound to this function, so nothing is added and the count stays at 2.
	Event.AddUniqueDynamic(B, &UListener::OnEvent);
	EXPECT_EQ(Event.Num(), 2);
	EXPECT_TRUE(Event.IsAlreadyBound(A, &UListener::OnEvent));
	EXPECT_FALSE(Event.IsAlreadyBound(A, &UListener::OnSecond));
	Event.Broadcast(1, TEXT("x"));
	EXPECT_EQ(Log, (std::vector<std::string>{"A:1x", "B:1x"}));

	// Copied while both are bound, so removing A from Event leaves A in Copy.
	FTestEvent Copy = Event;
	Event.RemoveAll(A);
	Log.clear();
	Event.Broadcast(2, TEXT(""));
	Copy.Broadcast(3, TEXT(""));
	EXPECT_EQ(Log, (std::vector<std::string>{"B:2", "A:3", "B:3"})) << "a copy keeps its own bindings";

	Event.Clear();
	EXPECT_FALSE(Event.IsBound());
	Log.clear();
	Event.Broadcast(4, TEXT(""));
	EXPECT_TRUE(Log.empty());

	// A garbage object is skipped at once; its binding is not called even before it is collected.
	Copy.RemoveDynamic(B, &UListener::OnEvent);
	A->RemoveFromRoot();
	A->MarkAsGarbage();
	Copy.Broadcast(5, TEXT(""));
	EXPECT_TRUE(Log.empty());
	// The one binding left belongs to a marked object, so the delegate counts as unbound.
	EXPECT_FALSE(Copy.IsBound());
	B->RemoveFromRoot();
	CollectGarbage();
}

TEST(DynamicDelegateTest, HandlersMayChangeBindingsAndAskForCollectionDuringABroadcast)
{
	std::vector<std::string> Log;
	FTestEvent Event;
	UListener* A = MakeListener(TEXT("A"), Log, Event);
	UListener* B = MakeListener(TEXT("B"), Log, Event);
	UListener* C = MakeListener(TEXT("C"), Log, Event);
	A->bRemoveSelf = true;
	A->bRebind = true;  // its new binding first runs in the next broadcast
	A->bRemoveOther = true;
	A->Other = B;       // removed during the broadcast: not called after its removal
	C->bCollect = true; // deferred until the broadcast is over
	// Unrooted before the broadcast, so C lives only until the next collection, which is the one
	// it asks for itself.
	C->RemoveFromRoot();
	Event.AddDynamic(A, &UListener::OnEvent);
	Event.AddDynamic(B, &UListener::OnEvent);
	Event.AddDynamic(C, &UListener::OnEvent);
	TWeakObjectPtr<UListener> WeakC(C);

	// A logs, removes itself and B, then binds OnSecond, which waits for the next broadcast. B is
	// skipped, and C logs and requests the collection.
	Event.Broadcast(1, TEXT(""));
	EXPECT_EQ(Log, (std::vector<std::string>{"A:1", "C:1"}));
	EXPECT_FALSE(WeakC.IsValid()) << "the collection C asked for ran after the broadcast";
	Log.clear();
	Event.Broadcast(2, TEXT(""));
	// B was removed and C is destroyed, leaving A's second binding alone.
	EXPECT_EQ(Log, (std::vector<std::string>{"A:second"}));

	A->RemoveFromRoot();
	B->RemoveFromRoot();
	CollectGarbage();
}

namespace
{
class UDerivedListener : public UListener
{
};
}

TEST(DynamicDelegateTest, FunctionNamesComeFromTheMemberExpression)
{
	// A function of a base class binds to an object of a derived class, under its own name.
	std::vector<std::string> Log;
	FTestEvent Event;
	UDerivedListener* Derived = NewObject<UDerivedListener>(nullptr, FName(TEXT("D")));
	Derived->Log = &Log;
	Derived->Event = &Event;
	Event.AddDynamic(Derived, &UListener::OnSecond);
	EXPECT_TRUE(Event.Contains(Derived, FName(TEXT("OnSecond"))));
	Event.Broadcast(0, TEXT(""));
	EXPECT_EQ(Log, (std::vector<std::string>{"D:second"}));
	Derived->MarkAsGarbage();

	// The name is what follows the last "::", however many scopes precede it.
	EXPECT_STREQ(*UE::CoreUObject::Private::FunctionNameFromText(TEXT("&AMyMode::Completed")).ToString(), "Completed");
	EXPECT_STREQ(*UE::CoreUObject::Private::FunctionNameFromText(TEXT("&NS::UThing::OnDone")).ToString(), "OnDone");
}

TEST(CollectorThreadTest, WeakPointersReadOnAWorkerWhileTheGameThreadCollects)
{
	// Weak reads from another thread never touch an object being deleted (checked under ThreadSanitizer).
	constexpr int32 Rounds = 200;
	// All 64 start null, so the first round fills every entry.
	std::vector<TWeakObjectPtr<UNode>> Weak(64);
	std::atomic<bool> bStop{false};
	std::atomic<int32> Seen{0};
	// Guards the entries themselves, which one thread assigns while the other reads. Collection
	// runs outside the lock, so that it can overlap with the reads.
	std::mutex WeakMutex;
	std::atomic<bool> bReading{false};
	std::thread Reader([&] {
		bReading.store(true);
		while (!bStop.load())
		{
			std::lock_guard<std::mutex> Lock(WeakMutex);
			for (const TWeakObjectPtr<UNode>& Entry : Weak)
				if (Entry.IsValid())
					Seen.fetch_add(1, std::memory_order_relaxed);
		}
	});
	// Waits until the reader has started, so rounds are not spent before it exists.
	while (!bReading.load())
		std::this_thread::yield();
	// At least Rounds collections, and more until the reader has seen live objects (a loaded machine may
	// schedule it late).
	for (int32 Round = 0; Round < Rounds || (Seen.load() == 0 && Round < 100 * Rounds); ++Round)
	{
		{
			std::lock_guard<std::mutex> Lock(WeakMutex);
			for (TWeakObjectPtr<UNode>& Entry : Weak)
				if (!Entry.IsValid())
					Entry = NewObject<UNode>();
		}
		// Every third round marks the 32 even entries, which makes them read null before the
		// collection starts. Nothing references the nodes, so each collection destroys the
		// unmarked ones too and the next round refills the array. No lock is needed to read here,
		// as only this thread writes entries.
		if (Round % 3 == 0)
			for (size_t Index = 0; Index < Weak.size(); Index += 2)
				if (UNode* Node = Weak[Index].Get())
					Node->MarkAsGarbage();
		CollectGarbage();
	}
	bStop.store(true);
	// The reader uses locals of this test by reference, so it must finish before they go out of
	// scope.
	Reader.join();
	EXPECT_GT(Seen.load(), 0);
	CollectGarbage();
}
