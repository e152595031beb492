// The object system's table of live objects: it owns every object, gives weak pointers a slot index and a
// serial number to check, and destroys objects at collection and at process exit.
#pragma once

#include <mutex>
#include <vector>

#include "CoreTypes.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"

namespace UE::CoreUObject::Private
{
class FUObjectArray
{
public:
	static FUObjectArray& Get();

	// Called by the UObject constructor and destructor.
	void Register(UObject* Object);
	void Unregister(UObject* Object);

	// The live object in the slot when its serial number still matches, else null.
	UObject* Resolve(int32 Index, int32 SerialNumber) const;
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

	// Deletes the objects innermost first (deepest outer chain first, then newest first).
	static void DestroyInOrder(std::vector<UObject*>& Doomed);

	mutable std::mutex Mutex;
	std::vector<FSlot> Slots;
	std::vector<int32> FreeSlots;
	int32 NextSerialNumber = 1;
	int32 LiveCount = 0;
};
}
