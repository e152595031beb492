// The object system's table of live objects: it owns every object, gives weak pointers a slot index and a
// serial number to check, and destroys objects at collection and at process exit.
#pragma once

#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "CoreTypes.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

namespace UE::CoreUObject::Private
{
// "UStaticMesh" -> "StaticMesh": the class's C++ name without namespace and without its U/A prefix.
std::string ClassBaseName(const std::type_info& Class);

class FUObjectArray
{
public:
	static FUObjectArray& Get();

	// Called by the UObject constructor and destructor.
	void Register(UObject* Object);
	void Unregister(UObject* Object);

	// The live object in the slot when its serial number still matches, else null.
	UObject* Resolve(int32 Index, int32 SerialNumber) const;
	// The same, and null when the object is marked as garbage; both read under the table's lock, so a
	// collection on the game thread cannot delete the object between the two.
	UObject* ResolveValid(int32 Index, int32 SerialNumber) const;
	// Slot and serial number of a live object.
	void GetWeakHandle(const UObject* Object, int32& OutIndex, int32& OutSerialNumber) const;

	void CollectGarbage(EObjectFlags KeepFlags);
	int32 NumLive() const;

	~FUObjectArray();

private:
	FUObjectArray() = default;

	struct FSlot
	{
		UObject* Object = nullptr;
		int32 SerialNumber = 0;
	};

	// The slot's object when its serial number still matches, else null; the caller holds Mutex.
	UObject* FindLocked(int32 Index, int32 SerialNumber) const;
	// Every live object, in slot order.
	std::vector<UObject*> Snapshot() const;
	// Takes the objects out of the table: weak pointers to them read null from now on.
	void Detach(const std::vector<UObject*>& Doomed);
	// Calls BeginDestroy on each object that has not had it yet.
	static void BeginDestroyAll(const std::vector<UObject*>& Doomed);
	// Deletes the objects innermost first (deepest outer chain first, then newest first).
	static void DestroyInOrder(std::vector<UObject*>& Doomed);

private:

	mutable std::mutex Mutex;
	std::vector<FSlot> Slots;
	std::vector<int32> FreeSlots;
	int32 NextSerialNumber = 1;
	int32 LiveCount = 0;
};
}
