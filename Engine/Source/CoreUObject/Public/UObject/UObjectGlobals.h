// Making and collecting objects.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "UObject/NameTypes.h"
#include "UObject/Object.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Package.h"

namespace UE::CoreUObject::Private
{
// What NewObject hands to the UObject constructor, kept per thread (nested NewObject calls inside
// constructors stack).
struct FObjectConstructionState
{
	UObject* Outer = nullptr;
	FName Name;
	EObjectFlags Flags = RF_NoFlags;
	const std::type_info* Class = nullptr;
	FObjectConstructionState* Previous = nullptr;
	bool bConsumed = false;
};

class FScopedObjectConstruction
{
public:
	FScopedObjectConstruction(UObject* Outer, FName Name, EObjectFlags Flags, const std::type_info& Class);
	~FScopedObjectConstruction();
	FScopedObjectConstruction(const FScopedObjectConstruction&) = delete;
	FScopedObjectConstruction& operator=(const FScopedObjectConstruction&) = delete;

private:
	FObjectConstructionState State;
};
}

// Makes an object of class T inside Outer (the transient package when null). Without a name, the object is
// named after its class with a running number ("StaticMesh_0", "StaticMesh_1", ...).
template <typename T>
T* NewObject(UObject* Outer = nullptr, FName Name = NAME_None, EObjectFlags Flags = RF_NoFlags)
{
	static_assert(std::is_base_of_v<UObject, T>, "NewObject makes UObjects only");
	if (Outer == nullptr && !std::is_same_v<T, UPackage>)
		Outer = GetTransientPackage();
	UE::CoreUObject::Private::FScopedObjectConstruction Scope(Outer, Name, Flags, typeid(T));
	return new T();
}

// Destroys every object marked as garbage and every object inside one (inner objects first). Runs between
// frames on the game thread, never inside a tick or a broadcast. KeepFlags: objects with any of these flags
// survive even when marked.
void CollectGarbage(EObjectFlags KeepFlags = RF_NoFlags);

// Number of live objects (tests and diagnostics).
int32 GetNumLiveObjects();
