// What the collector asks of objects and other holders: the strong references they report, and the holders
// that are not objects themselves (FGCObject).
#pragma once

#include <type_traits>

#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/Set.h"
#include "CoreTypes.h"
#include "UObject/Object.h"

// Hands reported references to the collector. A reported pointer must stay where it is until the collection
// ends (a member of a live object or holder); the collector may set it to null.
class FReferenceCollector
{
public:
	virtual ~FReferenceCollector() = default;
	virtual void HandleObjectReference(UObject*& Object) = 0;

	template <typename T>
		requires std::is_base_of_v<UObject, T>
	void AddReferencedObject(T*& Object)
	{
		UObject* AsObject = Object;
		HandleObjectReference(AsObject);
		if (AsObject == nullptr)
			Object = nullptr;
	}
	template <typename T>
		requires std::is_base_of_v<UObject, T>
	void AddReferencedObject(const T*& Object)
	{
		T* Mutable = const_cast<T*>(Object);
		AddReferencedObject(Mutable);
		Object = Mutable;
	}
	template <typename T>
		requires std::is_base_of_v<UObject, T>
	void AddReferencedObjects(TArray<T*>& Objects)
	{
		for (T*& Object : Objects)
			AddReferencedObject(Object);
	}
	template <typename T>
		requires std::is_base_of_v<UObject, T>
	void AddReferencedObjects(TSet<T*>& Objects)
	{
		// Set elements cannot be nulled in place: destroyed ones are removed after the walk.
		TArray<T*> Gone;
		for (T* Object : Objects)
		{
			T* Copy = Object;
			AddReferencedObject(Copy);
			if (Copy == nullptr)
				Gone.Add(Object);
		}
		for (T* Object : Gone)
			Objects.Remove(Object);
	}
};

// A holder that is not an object (a subsystem, a test fixture) and keeps objects alive: it is a root for as long
// as it exists. Construct and destroy it on the game thread.
class FGCObject
{
public:
	FGCObject();
	FGCObject(const FGCObject&);
	FGCObject& operator=(const FGCObject&) { return *this; }
	virtual ~FGCObject();

	virtual void AddReferencedObjects(FReferenceCollector& Collector) = 0;
	virtual FString GetReferencerName() const { return TEXT("FGCObject"); }
};

// While one of these lives on the game thread (a frame, a tick, a broadcast), CollectGarbage only records the
// request; the collection runs when the last scope ends. So objects are destroyed between frames, never under
// a caller that still holds raw pointers to them.
class FGCDeferScope
{
public:
	FGCDeferScope();
	~FGCDeferScope();
	FGCDeferScope(const FGCDeferScope&) = delete;
	FGCDeferScope& operator=(const FGCDeferScope&) = delete;
};

// True while a collection request is waiting for the last deferral scope to end.
bool IsGarbageCollectionPending();
// True while the collector is destroying objects (inside BeginDestroy and destructors).
bool IsGarbageCollecting();
