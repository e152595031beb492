// The collector: marks what is reachable from the roots, nulls reported references to what is not, then calls
// BeginDestroy on every doomed object before deleting any of them.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CoreGlobals.h"
#include "UObject/Class.h"
#include "UObject/GarbageCollection.h"
#include "UObject/ScriptDelegates.h"
#include "UObject/Package.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"

namespace
{
std::mutex GGCObjectsMutex;
// Never freed: a holder that is itself a static may unregister during static destruction.
std::vector<FGCObject*>& GCObjects()
{
	static auto* Objects = new std::vector<FGCObject*>();
	return *Objects;
}

std::atomic<int32> GDeferDepth{0};
std::atomic<bool> GCollectionPending{false};
std::atomic<int32> GPendingKeepFlags{0};
std::atomic<bool> GCollecting{false};

std::vector<FGCObject*> SnapshotGCObjects()
{
	std::lock_guard<std::mutex> Lock(GGCObjectsMutex);
	return GCObjects();
}

// Marking: every reported live object that may survive becomes reachable and is walked in turn. State is
// kept per slot of the object table.
class FMarkingCollector final : public FReferenceCollector
{
public:
	FMarkingCollector(const std::unordered_set<const UObject*>& InLive, const std::vector<uint8>& InBlocked, size_t NumSlots)
		: Live(InLive), Blocked(InBlocked), Reached(NumSlots, 0)
	{
	}
	void HandleObjectReference(UObject*& Object) override
	{
		if (Object == nullptr)
			return;
		if (!Live.count(Object))
		{
			// Not an object of the table (already destroyed): never follow it.
			Object = nullptr;
			return;
		}
		Reach(Object);
	}
	void Reach(UObject* Object)
	{
		const size_t Slot = static_cast<size_t>(Object->GetUniqueID());
		if (Blocked[Slot] || Reached[Slot])
			return;
		Reached[Slot] = 1;
		Pending.push_back(Object);
	}
	bool IsReached(const UObject* Object) const { return Reached[static_cast<size_t>(Object->GetUniqueID())] != 0; }

	const std::unordered_set<const UObject*>& Live;
	const std::vector<uint8>& Blocked;
	std::vector<uint8> Reached;
	std::vector<UObject*> Pending;
};

// Nulling: reported references to objects about to be destroyed become null before any BeginDestroy runs.
// Marking already nulled anything that was not a live object.
class FNullingCollector final : public FReferenceCollector
{
public:
	explicit FNullingCollector(const FMarkingCollector& InMarker) : Marker(InMarker) {}
	void HandleObjectReference(UObject*& Object) override
	{
		if (Object != nullptr && !Marker.IsReached(Object))
			Object = nullptr;
	}
	const FMarkingCollector& Marker;
};

std::mutex GClassMutex;
// Classes live for the whole process, through static destruction (objects destroyed at exit may still ask
// for theirs): the tables are made once and never freed.
std::unordered_map<const std::type_info*, UClass*>& Classes()
{
	static auto* Map = new std::unordered_map<const std::type_info*, UClass*>();
	return *Map;
}
std::unordered_map<std::string, std::string>& ClassModules()
{
	static auto* Map = new std::unordered_map<std::string, std::string>();
	return *Map;
}
}

namespace UE::CoreUObject::Private
{
std::vector<UObject*> FUObjectArray::Snapshot() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	std::vector<UObject*> Result;
	Result.reserve(static_cast<size_t>(LiveCount));
	for (const FSlot& Slot : Slots)
		if (Slot.Object)
			Result.push_back(Slot.Object);
	return Result;
}

void FUObjectArray::Detach(const std::vector<UObject*>& Doomed)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	for (UObject* Object : Doomed)
	{
		const int32 Index = Object->InternalIndex;
		if (Index < 0 || static_cast<size_t>(Index) >= Slots.size() || Slots[static_cast<size_t>(Index)].Object != Object)
			continue;
		Slots[static_cast<size_t>(Index)] = FSlot();
		FreeSlots.push_back(Index);
		Object->InternalIndex = INDEX_NONE;
		--LiveCount;
	}
}

void FUObjectArray::CollectGarbage(EObjectFlags KeepFlags)
{
	std::vector<UObject*> BySlot;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		BySlot.reserve(Slots.size());
		for (const FSlot& Slot : Slots)
			BySlot.push_back(Slot.Object);
	}
	const size_t NumSlots = BySlot.size();
	std::unordered_set<const UObject*> Live;
	Live.reserve(NumSlots);
	for (UObject* Object : BySlot)
		if (Object)
			Live.insert(Object);

	// Blocked: marked as garbage (neither rooted nor kept), or inside such an object. These die whatever
	// refers to them. 0 unknown, 1 blocked, 2 clear; an outer always outlives what is inside it.
	std::vector<uint8> Verdict(NumSlots, 0);
	std::vector<size_t> Chain;
	for (size_t Slot = 0; Slot < NumSlots; ++Slot)
	{
		if (!BySlot[Slot] || Verdict[Slot])
			continue;
		Chain.clear();
		uint8 Result = 2;
		for (const UObject* Current = BySlot[Slot]; Current; Current = Current->GetOuter())
		{
			const size_t CurrentSlot = static_cast<size_t>(Current->GetUniqueID());
			if (CurrentSlot >= NumSlots || BySlot[CurrentSlot] != Current)
				break; // made after the snapshot: not judged here
			if (Verdict[CurrentSlot])
			{
				Result = Verdict[CurrentSlot];
				break;
			}
			Chain.push_back(CurrentSlot);
			if (Current->IsGarbage() && !Current->IsRooted() && !Current->HasAnyFlags(KeepFlags))
			{
				Result = 1;
				break;
			}
		}
		// Everything from the blocked object inwards is blocked; outside it, clear.
		for (size_t Index = Chain.size(); Index-- > 0;)
		{
			const UObject* Object = BySlot[Chain[Index]];
			if (Result == 1 || !(Object->IsGarbage() && !Object->IsRooted() && !Object->HasAnyFlags(KeepFlags)))
				Verdict[Chain[Index]] = Result;
			else
				Verdict[Chain[Index]] = Result = 1;
		}
	}
	std::vector<uint8> Blocked(NumSlots, 0);
	for (size_t Slot = 0; Slot < NumSlots; ++Slot)
		Blocked[Slot] = Verdict[Slot] == 1;

	// What is inside each object, as runs of one array (by the outer's slot).
	std::vector<int32> FirstInner(NumSlots + 1, 0);
	for (UObject* Object : BySlot)
		if (Object && Object->GetOuter() && Live.count(Object->GetOuter()))
			++FirstInner[static_cast<size_t>(Object->GetOuter()->GetUniqueID()) + 1];
	for (size_t Slot = 0; Slot < NumSlots; ++Slot)
		FirstInner[Slot + 1] += FirstInner[Slot];
	std::vector<UObject*> Inners(static_cast<size_t>(FirstInner[NumSlots]));
	{
		std::vector<int32> Fill(FirstInner.begin(), FirstInner.end() - 1);
		for (UObject* Object : BySlot)
			if (Object && Object->GetOuter() && Live.count(Object->GetOuter()))
				Inners[static_cast<size_t>(Fill[static_cast<size_t>(Object->GetOuter()->GetUniqueID())]++)] = Object;
	}

	FMarkingCollector Marker(Live, Blocked, NumSlots);
	for (UObject* Object : BySlot)
		if (Object && (Object->IsRooted() || (KeepFlags != RF_NoFlags && Object->HasAnyFlags(KeepFlags))))
			Marker.Reach(Object);
	const std::vector<FGCObject*> Holders = SnapshotGCObjects();
	for (FGCObject* Holder : Holders)
		Holder->AddReferencedObjects(Marker);
	while (!Marker.Pending.empty())
	{
		UObject* Object = Marker.Pending.back();
		Marker.Pending.pop_back();
		// An object keeps its outer alive; an object other than a package keeps what is inside it alive.
		if (Object->GetOuter() && Live.count(Object->GetOuter()))
			Marker.Reach(Object->GetOuter());
		if (!Object->IsA<UPackage>())
		{
			const size_t Slot = static_cast<size_t>(Object->GetUniqueID());
			for (int32 Index = FirstInner[Slot]; Index < FirstInner[Slot + 1]; ++Index)
				Marker.Reach(Inners[static_cast<size_t>(Index)]);
		}
		Object->AddReferencedObjects(Marker);
	}

	std::vector<UObject*> Doomed;
	for (UObject* Object : BySlot)
		if (Object && !Marker.IsReached(Object))
			Doomed.push_back(Object);
	if (Doomed.empty())
		return;

	FNullingCollector Nuller(Marker);
	for (UObject* Object : BySlot)
		if (Object && Marker.IsReached(Object))
			Object->AddReferencedObjects(Nuller);
	for (FGCObject* Holder : Holders)
		Holder->AddReferencedObjects(Nuller);

	Detach(Doomed);
	GCollecting.store(true);
	BeginDestroyAll(Doomed);
	DestroyInOrder(Doomed);
	GCollecting.store(false);
}
}

using UE::CoreUObject::Private::FUObjectArray;

void CollectGarbage(EObjectFlags KeepFlags)
{
	checkf(IsInGameThread(), "CollectGarbage runs on the game thread");
	if (GCollecting.load())
		return;
	if (GDeferDepth.load() > 0)
	{
		GPendingKeepFlags.fetch_or(int32(KeepFlags));
		GCollectionPending.store(true);
		return;
	}
	FUObjectArray::Get().CollectGarbage(KeepFlags);
}

bool IsGarbageCollectionPending()
{
	return GCollectionPending.load();
}

bool IsGarbageCollecting()
{
	return GCollecting.load();
}

FGCDeferScope::FGCDeferScope()
{
	GDeferDepth.fetch_add(1);
}

FGCDeferScope::~FGCDeferScope()
{
	if (GDeferDepth.fetch_sub(1) == 1 && GCollectionPending.exchange(false))
		CollectGarbage(EObjectFlags(GPendingKeepFlags.exchange(0)));
}

FGCObject::FGCObject()
{
	std::lock_guard<std::mutex> Lock(GGCObjectsMutex);
	GCObjects().push_back(this);
}

FGCObject::FGCObject(const FGCObject&) : FGCObject()
{
}

FGCObject::~FGCObject()
{
	std::lock_guard<std::mutex> Lock(GGCObjectsMutex);
	auto& Objects = GCObjects();
	Objects.erase(std::remove(Objects.begin(), Objects.end(), this), Objects.end());
}

UClass* UClass::FindOrAdd(const std::type_info& Type)
{
	std::lock_guard<std::mutex> Lock(GClassMutex);
	UClass*& Class = Classes()[&Type];
	if (!Class)
	{
		const std::string Name = UE::CoreUObject::Private::ClassBaseName(Type);
		Class = new UClass(Type, FName(Name.c_str()));
		auto Module = ClassModules().find(Type.name());
		Class->ModuleName = FString(Module != ClassModules().end() ? Module->second : std::string("Unregistered"));
	}
	return Class;
}

void UClass::SetClassModule(const std::type_info& Type, const TCHAR* ModuleName)
{
	std::lock_guard<std::mutex> Lock(GClassMutex);
	ClassModules()[Type.name()] = ModuleName;
	auto Found = Classes().find(&Type);
	if (Found != Classes().end())
		Found->second->ModuleName = FString(ModuleName);
}

UClass* UClass::FindByName(const FString& ClassName)
{
	std::lock_guard<std::mutex> Lock(GClassMutex);
	for (const auto& Entry : Classes())
		if (Entry.second->Factory && Entry.second->GetName().Equals(ClassName))
			return Entry.second;
	return nullptr;
}

FString UClass::GetPathName() const
{
	return FString(TEXT("/Script/")) + ModuleName + TEXT(".") + GetName();
}

UClass* UObject::GetClass() const
{
	return UClass::FindOrAdd(typeid(*this));
}

FName UE::CoreUObject::Private::FunctionNameFromText(const TCHAR* Text)
{
	std::string Name(Text ? Text : "");
	const size_t Colon = Name.rfind("::");
	if (Colon != std::string::npos)
		Name = Name.substr(Colon + 2);
	while (!Name.empty() && (Name.back() == ' ' || Name.back() == ')'))
		Name.pop_back();
	return FName(Name.c_str());
}
