// The one reflected-property lookup: classes register the members that callers reach by name (the engine
// reflects every UPROPERTY; here a class registers only the members someone looks up). A property knows its
// name, its value type and, for an array, its element type, and finds its value inside an object.
#pragma once

#include <typeinfo>

#include "CoreMinimal.h"
#include "UObject/Object.h"

class FProperty
{
public:
	using FValueAccessor = TFunction<void*(UObject*)>;
	using FOwnerTest = TFunction<bool(const UObject*)>;

	FProperty(FName InName, const std::type_info& InValueType, FOwnerTest InIsOwner, FValueAccessor InAccessor)
		: Name(InName), ValueType(&InValueType), IsOwner(MoveTemp(InIsOwner)), Accessor(MoveTemp(InAccessor))
	{
	}
	virtual ~FProperty() = default;

	FName GetFName() const { return Name; }
	const std::type_info& GetValueType() const { return *ValueType; }
	// True when Object's class is the owning class or derives from it.
	bool IsOwnedBy(const UObject* Object) const { return Object && IsOwner(Object); }

	// The address of the value inside Container, or null when Container is not of the owning class.
	void* ContainerPtrToValuePtr(UObject* Container) const { return IsOwnedBy(Container) ? Accessor(Container) : nullptr; }
	// The same, typed; null as well when the value is not a T.
	template <typename T>
	T* ContainerPtrToValuePtr(UObject* Container) const
	{
		return *ValueType == typeid(T) ? static_cast<T*>(ContainerPtrToValuePtr(Container)) : nullptr;
	}

private:
	FName Name;
	const std::type_info* ValueType;
	FOwnerTest IsOwner;
	FValueAccessor Accessor;
};

// A TArray member; GetInnerType is its element type.
class FArrayProperty : public FProperty
{
public:
	FArrayProperty(FName InName, const std::type_info& InValueType, const std::type_info& InInnerType, FOwnerTest InIsOwner,
				   FValueAccessor InAccessor)
		: FProperty(InName, InValueType, MoveTemp(InIsOwner), MoveTemp(InAccessor)), InnerType(&InInnerType)
	{
	}
	const std::type_info& GetInnerType() const { return *InnerType; }

private:
	const std::type_info* InnerType;
};

namespace UE::CoreUObject::Private
{
void RegisterProperty(const std::type_info& OwnerClass, FProperty* Property);

template <typename T>
struct TArrayElement
{
	using Type = void;
};
template <typename ElementType>
struct TArrayElement<TArray<ElementType>>
{
	using Type = ElementType;
};
}

// Registers the member Member of ClassType under Name (call it where the member is accessible, once).
template <typename ClassType, typename ValueType>
void RegisterReflectedMember(FName Name, ValueType ClassType::*Member)
{
	auto IsOwner = [](const UObject* Object) { return dynamic_cast<const ClassType*>(Object) != nullptr; };
	auto Accessor = [Member](UObject* Object) -> void* { return &(dynamic_cast<ClassType*>(Object)->*Member); };
	using ElementType = typename UE::CoreUObject::Private::TArrayElement<ValueType>::Type;
	FProperty* Property;
	if constexpr (std::is_void_v<ElementType>)
		Property = new FProperty(Name, typeid(ValueType), IsOwner, Accessor);
	else
		Property = new FArrayProperty(Name, typeid(ValueType), typeid(ElementType), IsOwner, Accessor);
	UE::CoreUObject::Private::RegisterProperty(typeid(ClassType), Property);
}

// The property named Name of Object's class, its own or inherited (a class's own member hides an inherited
// one of the same name), or null. As the engine's lookup by class, but from an object: the stand-in has no
// class hierarchy to walk.
FProperty* FindPropertyByName(const UObject* Object, FName Name);

template <typename PropertyType>
PropertyType* FindFProperty(const UObject* Object, FName Name)
{
	return dynamic_cast<PropertyType*>(FindPropertyByName(Object, Name));
}
