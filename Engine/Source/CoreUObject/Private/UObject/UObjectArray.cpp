/*
 * Keeps the process-wide table that turns a slot index and serial number into a live object, and
 * builds object construction, naming and lookup on it. A scoped record on the current thread
 * carries outer, name, flags and class to the UObject constructor, which consumes it and registers
 * the object; the destructor unregisters it. Weak pointers pass their index and serial back to the
 * table on each read. One mutex guards the slots, another the name counters.
 */
#include "UObject/UObjectArray.h"

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/WeakObjectPtrTemplates.h"

namespace UE::CoreUObject::Private
{
// "UStaticMesh" -> "StaticMesh": the class's C++ name without namespace and without its U/A prefix.
std::string ClassBaseName(const std::type_info& Class)
{
	int Status = 0;
	// The demangler allocates this buffer with malloc, so it must be released with free, which
	// also accepts the null of a failed call.
	char* Demangled = abi::__cxa_demangle(Class.name(), nullptr, nullptr, &Status);
	std::string Name = (Status == 0 && Demangled) ? Demangled : Class.name();
	std::free(Demangled);
	const size_t Colon = Name.rfind("::");
	if (Colon != std::string::npos)
		Name = Name.substr(Colon + 2);
	// The second letter must be a capital too: "AActor" becomes "Actor", while "Actor" keeps its
	// A.
	if (Name.size() > 1 && (Name[0] == 'U' || Name[0] == 'A') && Name[1] >= 'A' && Name[1] <= 'Z')
		Name = Name.substr(1);
	return Name.empty() ? std::string("Object") : Name;
}

namespace
{
// Per thread, so objects built on different threads never see each other's record.
thread_local FObjectConstructionState* GConstructionState = nullptr;

std::mutex GNameMutex;
std::unordered_map<std::string, int32>& NameCounters()
{
	static std::unordered_map<std::string, int32> Counters;
	return Counters;
}

FName MakeDefaultName(const std::type_info& Class)
{
	const std::string Base = ClassBaseName(Class);
	std::lock_guard<std::mutex> Lock(GNameMutex);
	// Counters go by base name and never step back: the first two unnamed StaticMesh objects get 0
	// and 1, and destroying them frees neither number.
	const int32 Number = NameCounters()[Base]++;
	return FName(Base.c_str(), NAME_EXTERNAL_TO_INTERNAL(Number));
}

int32 OuterDepth(const UObject* Object)
{
	int32 Depth = 0;
	for (const UObject* Current = Object->GetOuter(); Current; Current = Current->GetOuter())
		++Depth;
	return Depth;
}
}

FScopedObjectConstruction::FScopedObjectConstruction(UObject* Outer, FName Name, EObjectFlags Flags, const std::type_info& Class)
{
	State.Outer = Outer;
	State.Name = Name;
	State.Flags = Flags;
	State.Class = &Class;
	// Records form a stack: an object made inside another's constructor gets its own record, and
	// the outer one is current again afterwards.
	State.Previous = GConstructionState;
	GConstructionState = &State;
}

FScopedObjectConstruction::~FScopedObjectConstruction()
{
	GConstructionState = State.Previous;
}

FUObjectArray& FUObjectArray::Get()
{
	static FUObjectArray Array;
	return Array;
}

void FUObjectArray::Register(UObject* Object)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	int32 Index;
	if (!FreeSlots.empty())
	{
		Index = FreeSlots.back();
		FreeSlots.pop_back();
	}
	else
	{
		Index = static_cast<int32>(Slots.size());
		Slots.emplace_back();
	}
	Slots[static_cast<size_t>(Index)].Object = Object;
	// A fresh serial tells apart successive users of one slot: if slot 5 held serial 17 and is
	// reused with 42, a handle (5, 17) no longer matches.
	Slots[static_cast<size_t>(Index)].SerialNumber = NextSerialNumber++;
	if (NextSerialNumber <= 0)
		NextSerialNumber = 1;
	Object->InternalIndex = Index;
	++LiveCount;
}

void FUObjectArray::Unregister(UObject* Object)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	const int32 Index = Object->InternalIndex;
	// An object already taken out of the table has INDEX_NONE and stops here, so its slot is not
	// freed twice and LiveCount drops once.
	if (Index < 0 || static_cast<size_t>(Index) >= Slots.size() || Slots[static_cast<size_t>(Index)].Object != Object)
		return;
	Slots[static_cast<size_t>(Index)] = FSlot();
	FreeSlots.push_back(Index);
	Object->InternalIndex = INDEX_NONE;
	--LiveCount;
}

UObject* FUObjectArray::FindLocked(int32 Index, int32 SerialNumber) const
{
	// Serial 0 marks an empty slot or handle, so it must never match.
	if (Index < 0 || SerialNumber == 0 || static_cast<size_t>(Index) >= Slots.size())
		return nullptr;
	const FSlot& Slot = Slots[static_cast<size_t>(Index)];
	return Slot.SerialNumber == SerialNumber ? Slot.Object : nullptr;
}

UObject* FUObjectArray::Resolve(int32 Index, int32 SerialNumber) const
{
	if (Index < 0 || SerialNumber == 0)
		return nullptr;
	std::lock_guard<std::mutex> Lock(Mutex);
	return FindLocked(Index, SerialNumber);
}

UObject* FUObjectArray::ResolveValid(int32 Index, int32 SerialNumber) const
{
	if (Index < 0 || SerialNumber == 0)
		return nullptr;
	std::lock_guard<std::mutex> Lock(Mutex);
	// Resolve would lock the same non-recursive mutex again, hence FindLocked.
	UObject* Object = FindLocked(Index, SerialNumber);
	return (Object && !Object->IsGarbage()) ? Object : nullptr;
}

void FUObjectArray::GetWeakHandle(const UObject* Object, int32& OutIndex, int32& OutSerialNumber) const
{
	OutIndex = INDEX_NONE;
	OutSerialNumber = 0;
	if (!Object)
		return;
	std::lock_guard<std::mutex> Lock(Mutex);
	const int32 Index = Object->InternalIndex;
	if (Index >= 0 && static_cast<size_t>(Index) < Slots.size() && Slots[static_cast<size_t>(Index)].Object == Object)
	{
		OutIndex = Index;
		OutSerialNumber = Slots[static_cast<size_t>(Index)].SerialNumber;
	}
}

void FUObjectArray::BeginDestroyAll(const std::vector<UObject*>& Doomed)
{
	for (UObject* Object : Doomed)
	{
		if (Object->HasAnyFlags(RF_BeginDestroyed))
			continue;
		Object->BeginDestroy();
		// The base BeginDestroy sets the flag, so its absence shows that an override skipped the
		// base call.
		checkf(Object->HasAnyFlags(RF_BeginDestroyed), "%s's BeginDestroy did not call the base class's", *Object->GetName());
	}
}

void FUObjectArray::DestroyInOrder(std::vector<UObject*>& Doomed)
{
	// Depths are measured before the first delete, because walking outer chains later could touch
	// freed objects. Equal depths keep their order in Doomed.
	std::vector<std::pair<int32, UObject*>> Ordered;
	Ordered.reserve(Doomed.size());
	for (UObject* Object : Doomed)
		Ordered.emplace_back(OuterDepth(Object), Object);
	// Inner objects go before their outers, so a destructor may still look at its outer.
	std::stable_sort(Ordered.begin(), Ordered.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
	for (auto& Entry : Ordered)
		delete Entry.second;
}

int32 FUObjectArray::NumLive() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return LiveCount;
}

FUObjectArray::~FUObjectArray()
{
	// Process exit: every object still alive is destroyed, innermost first.
	std::vector<UObject*> Remaining;
	{
		// The lock ends with this block, before any deletion, since each object's destructor calls
		// Unregister, which takes it again.
		std::lock_guard<std::mutex> Lock(Mutex);
		for (FSlot& Slot : Slots)
		{
			if (Slot.Object)
			{
				Remaining.push_back(Slot.Object);
				Slot.Object->InternalIndex = INDEX_NONE;
				Slot = FSlot();
			}
		}
		LiveCount = 0;
	}
	BeginDestroyAll(Remaining);
	DestroyInOrder(Remaining);
}
}

using UE::CoreUObject::Private::FUObjectArray;
using UE::CoreUObject::Private::GConstructionState;
using UE::CoreUObject::Private::MakeDefaultName;

UObject::UObject()
{
	UE::CoreUObject::Private::FObjectConstructionState* State = GConstructionState;
	// One record makes exactly one object, so a second UObject constructed directly under the same
	// record fails here.
	checkf(State != nullptr && !State->bConsumed, "Objects are made with NewObject");
	State->bConsumed = true;
	Outer = State->Outer;
	Name = State->Name.IsNone() ? MakeDefaultName(*State->Class) : State->Name;
	Flags = State->Flags;
	FUObjectArray::Get().Register(this);
}

UObject::~UObject()
{
	FUObjectArray::Get().Unregister(this);
}

UObject* UObject::GetOutermost() const
{
	const UObject* Current = this;
	while (Current->Outer)
		Current = Current->Outer;
	return const_cast<UObject*>(Current);
}

bool UObject::IsIn(const UObject* Other) const
{
	// Starts at the outer, so an object is not in itself.
	for (const UObject* Current = Outer; Current; Current = Current->Outer)
		if (Current == Other)
			return true;
	return false;
}

FString UObject::GetPathName() const
{
	FString Result = GetName();
	// Prepends each outer: Mesh inside Level inside Map gives "Map.Level.Mesh".
	for (const UObject* Current = Outer; Current; Current = Current->Outer)
		Result = Current->GetName() + TEXT(".") + Result;
	return Result;
}

void UObject::BeginDestroy()
{
	SetFlags(RF_BeginDestroyed);
}

UWorld* UObject::GetWorld() const
{
	// The call is virtual, so the climb ends at the first outer whose override answers, or at
	// null.
	return Outer ? Outer->GetWorld() : nullptr;
}

void UObject::MarkAsGarbage()
{
	checkf(!bRooted, "A rooted object cannot be marked as garbage");
	// Pairs with the acquire load in IsGarbage: a thread that sees the mark also sees the writes
	// made before it.
	bGarbage.store(true, std::memory_order_release);
}

FWeakObjectPtr& FWeakObjectPtr::operator=(const UObject* Object)
{
	// Assigning null stores INDEX_NONE and 0, which resets the pointer.
	FUObjectArray::Get().GetWeakHandle(Object, ObjectIndex, ObjectSerialNumber);
	return *this;
}

UObject* FWeakObjectPtr::GetEvenIfGarbage() const
{
	return FUObjectArray::Get().Resolve(ObjectIndex, ObjectSerialNumber);
}

UObject* FWeakObjectPtr::Get() const
{
	return FUObjectArray::Get().ResolveValid(ObjectIndex, ObjectSerialNumber);
}

UPackage* GetTransientPackage()
{
	static UPackage* Package = [] {
		UPackage* Made = NewObject<UPackage>(nullptr, FName(TEXT("/Engine/Transient")), RF_Transient);
		Made->AddToRoot();
		return Made;
	}();
	return Package;
}

int32 GetNumLiveObjects()
{
	return FUObjectArray::Get().NumLive();
}
