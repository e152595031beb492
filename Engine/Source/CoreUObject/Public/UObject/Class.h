// UClass: what a class is known by without reflection: its name and its path "/Script/<Module>.<Name>".
// The class test is IsA/Cast (dynamic_cast); this only names classes.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "UObject/NameTypes.h"
#include "UObject/ObjectMacros.h"

class UObject;

class UClass
{
public:
	// The class of a C++ type; one per type for the process.
	static UClass* FindOrAdd(const std::type_info& Type);
	// Names the module a class belongs to (its path becomes "/Script/<Module>.<Name>"). Without it, a
	// class's module reads "Unregistered".
	static void SetClassModule(const std::type_info& Type, const TCHAR* ModuleName);

	// Makes an object of this class (what NewObject does for a class known only at run time); null for an
	// abstract class or one that StaticClass<T>() never named.
	using FFactory = UObject* (*)(UObject* Outer, FName Name, EObjectFlags Flags);
	void SetFactory(FFactory InFactory) { Factory = InFactory; }
	bool CanConstruct() const { return Factory != nullptr; }
	UObject* Construct(UObject* Outer, FName Name, EObjectFlags Flags) const { return Factory ? Factory(Outer, Name, Flags) : nullptr; }
	// A class named by StaticClass<T>() with this name (the C++ name without prefix), or null.
	static UClass* FindByName(const FString& ClassName);

	// The C++ name without namespace and without its U/A prefix ("StaticMesh").
	FString GetName() const { return Name.ToString(); }
	FName GetFName() const { return Name; }
	FString GetPathName() const;
	const std::type_info& GetTypeInfo() const { return *Type; }

private:
	UClass(const std::type_info& InType, FName InName) : Type(&InType), Name(InName) {}
	const std::type_info* Type;
	FName Name;
	FString ModuleName;
	FFactory Factory = nullptr;
};

// StaticClass<T>() is in UObject/UObjectGlobals.h (it needs NewObject).

// A class reference limited to T and classes derived from it (checked where it is set from StaticClass<U>()).
template <typename T>
class TSubclassOf
{
public:
	TSubclassOf() = default;
	TSubclassOf(std::nullptr_t) {}
	// Unchecked, as a class read from data would be.
	TSubclassOf(UClass* InClass) : Class(InClass) {}
	UClass* Get() const { return Class; }
	operator UClass*() const { return Class; }
	UClass* operator->() const { return Class; }
	UClass& operator*() const { return *Class; }
	explicit operator bool() const { return Class != nullptr; }

private:
	UClass* Class = nullptr;
};

// Names the module of a class at static initialisation: UE_CLASS_MODULE(UMyThing, MyModule) in one .cpp file.
#define UE_CLASS_MODULE(ClassName, ModuleName) \
	static const bool ClassModule##ClassName = (UClass::SetClassModule(typeid(ClassName), TEXT(#ModuleName)), true);
