/*
 * Keeps a mutex-guarded list of properties with their owner classes and finds one by name for an
 * object. A property registered for the object's exact class wins; otherwise the first registered
 * match that the object owns is returned.
 */
#include "UObject/UnrealType.h"

#include <mutex>
#include <typeindex>

namespace
{
struct FRegisteredProperty
{
	std::type_index OwnerClass;
	FProperty* Property; // registered properties live for the whole process
};

std::mutex& RegistryMutex()
{
	static std::mutex Mutex;
	return Mutex;
}

TArray<FRegisteredProperty>& Registry()
{
	// Never deleted, so the list stays usable while other statics are destroyed at exit.
	static TArray<FRegisteredProperty>* Properties = new TArray<FRegisteredProperty>();
	return *Properties;
}
}

void UE::CoreUObject::Private::RegisterProperty(const std::type_info& OwnerClass, FProperty* Property)
{
	std::lock_guard<std::mutex> Lock(RegistryMutex());
	Registry().Add({std::type_index(OwnerClass), Property});
}

FProperty* FindPropertyByName(const UObject* Object, FName Name)
{
	if (!Object)
		return nullptr;
	std::lock_guard<std::mutex> Lock(RegistryMutex());
	// Dereferencing gives the object's run-time class, not UObject.
	const std::type_index ObjectClass(typeid(*Object));
	FProperty* Inherited = nullptr;
	for (const FRegisteredProperty& Entry : Registry())
	{
		if (Entry.Property->GetFName() != Name || !Entry.Property->IsOwnedBy(Object))
			continue;
		if (Entry.OwnerClass == ObjectClass)
			return Entry.Property;
		if (!Inherited)
			Inherited = Entry.Property;
	}
	return Inherited;
}
