// Making and collecting objects.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "UObject/Class.h"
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

// The class of T; it can make objects when T is concrete.
template <typename T>
UClass* StaticClass()
{
	static UClass* const Class = [] {
		UClass* Made = UClass::FindOrAdd(typeid(T));
		if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
			Made->SetFactory([](UObject* Outer, FName Name, EObjectFlags Flags) -> UObject* { return NewObject<T>(Outer, Name, Flags); });
		return Made;
	}();
	return Class;
}

// Destroys every object that is not reachable from the roots (UObject/GarbageCollection.h), and every object
// marked as garbage with everything inside it; BeginDestroy on each first, inner objects deleted first. Game
// thread only; inside an FGCDeferScope (a frame, a broadcast) it waits for the scope to end. KeepFlags:
// objects with any of these flags are roots and survive even when marked.
void CollectGarbage(EObjectFlags KeepFlags = RF_NoFlags);

// Number of live objects (tests and diagnostics).
int32 GetNumLiveObjects();

// Loads an asset by its object path "/<Mount>/<Folder>/<Package>.<Object>" ("/Hullsmith/Tests/Cube.Cube"):
// "/Game/" is the project's Content/ folder, "/Engine/" the engine's, "/<Plugin>/" a content plugin's. The
// package file is "<Package>.hsasset" there (the stand-in's cooked text format). An object already loaded
// and still alive is returned again. Null, with nothing made, when the path is malformed or leaves its
// content folder, the file is missing or unreadable, the class does not match, or the data is rejected.
UObject* StaticLoadObject(UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename = nullptr,
	uint32 LoadFlags = 0, void* Sandbox = nullptr, bool bAllowObjectReconciliation = true, void* InstancingContext = nullptr);

template <typename T>
T* LoadObject(UObject* Outer, const TCHAR* Name, const TCHAR* Filename = nullptr, uint32 LoadFlags = 0, void* Sandbox = nullptr)
{
	return dynamic_cast<T*>(StaticLoadObject(StaticClass<T>(), Outer, Name, Filename, LoadFlags, Sandbox));
}

// The file an object path maps to, or empty when the path is malformed or would leave its content folder.
FString ResolveAssetPathToFile(const FString& ObjectPath);

namespace UE::AssetLoading
{
// Tests: make an object path load as if its asset had not been cooked (true), or undo that (false).
void SetAssetHiddenForTesting(const FString& ObjectPath, bool bHidden);
void ClearHiddenAssetsForTesting();
// Why the last StaticLoadObject that failed on this process failed (there is no log).
FString GetLastLoadError();
}
