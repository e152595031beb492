// UClass: what a class is known by without reflection: its name and its path "/Script/<Module>.<Name>".
// The class test is IsA/Cast (dynamic_cast); this only names classes.
#pragma once

#include <typeinfo>

#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "UObject/NameTypes.h"

class UClass
{
public:
	// The class of a C++ type; one per type for the process.
	static UClass* FindOrAdd(const std::type_info& Type);
	// Names the module a class belongs to (its path becomes "/Script/<Module>.<Name>"). Without it, a
	// class's module reads "Unregistered".
	static void SetClassModule(const std::type_info& Type, const TCHAR* ModuleName);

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
};

template <typename T>
UClass* StaticClass()
{
	return UClass::FindOrAdd(typeid(T));
}

// Names the module of a class at static initialisation: UE_CLASS_MODULE(UMyThing, MyModule) in one .cpp file.
#define UE_CLASS_MODULE(ClassName, ModuleName) \
	static const bool ClassModule##ClassName = (UClass::SetClassModule(typeid(ClassName), TEXT(#ModuleName)), true);
