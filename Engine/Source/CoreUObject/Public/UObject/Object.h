// UObject: the base of every engine object. Objects are made by NewObject, owned by the object system and
// destroyed only by CollectGarbage (never by delete): an object marked as garbage, and every object inside
// it (its outer chain leads to it), is destroyed at the next collection.
#pragma once

#include <atomic>
#include <typeinfo>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "UObject/NameTypes.h"
#include "UObject/ObjectMacros.h"

class UWorld;
class UClass;
class FReferenceCollector;
class FCookedTextReader;

namespace UE::CoreUObject::Private
{
class FUObjectArray;
}

class UObject
{
public:
	// Only NewObject may construct an object: it hands the outer, name and flags to this constructor.
	UObject();
	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	UObject* GetOuter() const { return Outer; }
	// The nearest outer of class T (or derived), or null.
	template <typename T>
	T* GetTypedOuter() const
	{
		for (UObject* Current = Outer; Current; Current = Current->Outer)
			if (T* Typed = dynamic_cast<T*>(Current))
				return Typed;
		return nullptr;
	}
	// The outermost object of the outer chain (this object when it has no outer).
	UObject* GetOutermost() const;
	// True when Other is this object's outer, or its outer's outer, and so on.
	bool IsIn(const UObject* Other) const;

	FName GetFName() const { return Name; }
	FString GetName() const { return Name.ToString(); }
	// Names of the outer chain, outermost first, joined by '.'.
	FString GetPathName() const;

	EObjectFlags GetFlags() const { return Flags; }
	bool HasAnyFlags(EObjectFlags Test) const { return (Flags & Test) != RF_NoFlags; }
	bool HasAllFlags(EObjectFlags Test) const { return (Flags & Test) == Test; }
	void SetFlags(EObjectFlags NewFlags) { Flags |= NewFlags; }
	void ClearFlags(EObjectFlags Remove) { Flags &= ~Remove; }

	// Garbage: the object stays in memory until the next collection, but IsValid is false for it at once and
	// weak pointers to it read null. A rooted object cannot be marked.
	void MarkAsGarbage();
	void ClearGarbage() { bGarbage.store(false, std::memory_order_release); }
	bool IsGarbage() const { return bGarbage.load(std::memory_order_acquire); }

	// Roots survive collection; they cannot be marked as garbage while rooted.
	void AddToRoot() { bRooted = true; }
	void RemoveFromRoot() { bRooted = false; }
	bool IsRooted() const { return bRooted; }

	// The class test: this object's class is T or derives from it.
	template <typename T>
	bool IsA() const
	{
		return dynamic_cast<const T*>(this) != nullptr;
	}

	// This object's class (name and path; the class test itself is IsA).
	UClass* GetClass() const;

	// Called by the collector on every object it is about to destroy, before any of them is deleted, on the
	// game thread between frames. An override must call the base (it sets RF_BeginDestroyed).
	virtual void BeginDestroy();
	bool HasBegunDestroy() const { return HasAnyFlags(RF_BeginDestroyed); }

	// Reports the objects this one holds strongly: the collector keeps them alive while this object lives,
	// and sets a reported pointer to null when its object is destroyed (marked as garbage, or inside one).
	// The engine reports reflected object properties itself; here every strong member must be reported.
	// An override must call the base.
	virtual void AddReferencedObjects(FReferenceCollector& Collector) {}

	// Fills a freshly made object from its cooked asset file (LoadObject). The stand-in's form of loading: a
	// class that can be loaded by path overrides it. False with a reason when the data is not acceptable.
	virtual bool LoadCookedText(FCookedTextReader& Reader, FString& OutError);

	// The world this object lives in: its outer's world (a world answers itself), null when the outer chain
	// reaches no world. UWorld belongs to the Engine module; here it is only declared.
	virtual UWorld* GetWorld() const;

	// Index of the object in the object system; unique among live objects.
	uint32 GetUniqueID() const { return static_cast<uint32>(InternalIndex); }

protected:
	// Destruction belongs to the object system.
	virtual ~UObject();

private:
	friend class UE::CoreUObject::Private::FUObjectArray;

	UObject* Outer = nullptr;
	FName Name;
	EObjectFlags Flags = RF_NoFlags;
	int32 InternalIndex = INDEX_NONE;
	std::atomic<bool> bGarbage{false};
	bool bRooted = false;
};

// False for null and for an object marked as garbage.
inline bool IsValid(const UObject* Test)
{
	return Test != nullptr && !Test->IsGarbage();
}
