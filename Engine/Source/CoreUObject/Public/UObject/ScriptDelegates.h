// Dynamic multicast delegates: bindings of (object, member function), held weakly. A broadcast runs over a copy
// of the bindings and skips objects that are gone or marked as garbage, so a handler may add or remove
// bindings (its own included), cancel requests, start new ones or ask the engine to exit. A binding removed
// during a broadcast is not called after its removal. For the game thread.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "CoreTypes.h"
#include "Delegates/DelegateBindings.h"
#include "Templates/Function.h"
#include "UObject/GarbageCollection.h"
#include "UObject/NameTypes.h"
#include "UObject/Object.h"
#include "UObject/WeakObjectPtrTemplates.h"

template <typename Signature>
class TDynamicMulticastDelegate;

template <typename... ParamTypes>
class TDynamicMulticastDelegate<void(ParamTypes...)>
{
	struct FBinding
	{
		FWeakObjectPtr Object;
		FName FunctionName;
		TFunction<void(UObject*, ParamTypes...)> Invoker;
		bool bRemoved = false;
	};
	std::vector<std::shared_ptr<FBinding>> Bindings;

public:
	TDynamicMulticastDelegate() = default;
	// Copies get bindings of their own.
	TDynamicMulticastDelegate(const TDynamicMulticastDelegate& Other) { *this = Other; }
	TDynamicMulticastDelegate& operator=(const TDynamicMulticastDelegate& Other)
	{
		if (this != &Other)
		{
			Clear();
			for (const auto& Binding : Other.Bindings)
				Bindings.push_back(std::make_shared<FBinding>(FBinding{Binding->Object, Binding->FunctionName, Binding->Invoker, false}));
		}
		return *this;
	}

	// What AddDynamic expands to. Binding the same (object, function) twice calls it twice, as in the engine.
	// The function may be declared in a base class of the object's class.
	template <typename UserClass, typename MethodClass>
		requires std::is_base_of_v<MethodClass, UserClass> && std::is_base_of_v<UObject, UserClass>
	void __Internal_AddDynamic(UserClass* Object, void (MethodClass::*Method)(ParamTypes...), FName FunctionName)
	{
		checkf(Object != nullptr, "AddDynamic needs an object");
		auto Binding = std::make_shared<FBinding>();
		Binding->Object = Object;
		Binding->FunctionName = FunctionName;
		Binding->Invoker = [Method](UObject* Target, ParamTypes... Params) {
			(static_cast<UserClass*>(Target)->*Method)(std::forward<ParamTypes>(Params)...);
		};
		Bindings.push_back(std::move(Binding));
	}
	template <typename UserClass, typename MethodClass>
		requires std::is_base_of_v<MethodClass, UserClass> && std::is_base_of_v<UObject, UserClass>
	void __Internal_AddUniqueDynamic(UserClass* Object, void (MethodClass::*Method)(ParamTypes...), FName FunctionName)
	{
		if (!Contains(Object, FunctionName))
			__Internal_AddDynamic(Object, Method, FunctionName);
	}
	template <typename UserClass, typename MethodClass>
	void __Internal_RemoveDynamic(UserClass* Object, void (MethodClass::*)(ParamTypes...), FName FunctionName)
	{
		Remove(Object, FunctionName);
	}

	bool Contains(const UObject* Object, FName FunctionName) const
	{
		for (const auto& Binding : Bindings)
			if (Binding->FunctionName == FunctionName && Binding->Object.GetEvenIfGarbage() == Object && Object != nullptr)
				return true;
		return false;
	}
	// Removes the bindings of one function of one object.
	void Remove(const UObject* Object, FName FunctionName)
	{
		RemoveIf([&](const FBinding& Binding) { return Binding.FunctionName == FunctionName && Binding.Object.GetEvenIfGarbage() == Object; });
	}
	// Removes every binding of Object.
	void RemoveAll(const UObject* Object)
	{
		if (Object != nullptr)
			RemoveIf([&](const FBinding& Binding) { return Binding.Object.GetEvenIfGarbage() == Object; });
	}
	void Clear() { UE::Delegates::Private::ClearBindings(Bindings); }
	// Some binding's object is still alive.
	bool IsBound() const
	{
		for (const auto& Binding : Bindings)
			if (Binding->Object.IsValid())
				return true;
		return false;
	}
	int32 Num() const { return static_cast<int32>(Bindings.size()); }

	void Broadcast(ParamTypes... Params) const
	{
		// No collection while handlers run: one they ask for waits until the outermost broadcast is over.
		FGCDeferScope NoCollection;
		const std::vector<std::shared_ptr<FBinding>> Snapshot = Bindings;
		for (const auto& Binding : Snapshot)
		{
			if (Binding->bRemoved)
				continue;
			if (UObject* Target = Binding->Object.Get())
				Binding->Invoker(Target, Params...);
		}
	}

private:
	template <typename Predicate>
	void RemoveIf(Predicate&& Test)
	{
		UE::Delegates::Private::RemoveBindingsIf(Bindings, Test);
	}
};

namespace UE::CoreUObject::Private
{
// "&AMyActor::OnDone" -> "OnDone": the function's name as AddDynamic spells it.
FName FunctionNameFromText(const TCHAR* Text);
}

#define AddDynamic(UserObject, FuncName) \
	__Internal_AddDynamic(UserObject, FuncName, UE::CoreUObject::Private::FunctionNameFromText(TEXT(#FuncName)))
#define AddUniqueDynamic(UserObject, FuncName) \
	__Internal_AddUniqueDynamic(UserObject, FuncName, UE::CoreUObject::Private::FunctionNameFromText(TEXT(#FuncName)))
#define RemoveDynamic(UserObject, FuncName) \
	__Internal_RemoveDynamic(UserObject, FuncName, UE::CoreUObject::Private::FunctionNameFromText(TEXT(#FuncName)))
#define IsAlreadyBound(UserObject, FuncName) Contains(UserObject, UE::CoreUObject::Private::FunctionNameFromText(TEXT(#FuncName)))

// The engine's declaration shapes: (type name, then each parameter's type and name).
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE(Name) \
	class Name : public TDynamicMulticastDelegate<void()> {}
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_OneParam(Name, T1, N1) \
	class Name : public TDynamicMulticastDelegate<void(T1)> {}
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(Name, T1, N1, T2, N2) \
	class Name : public TDynamicMulticastDelegate<void(T1, T2)> {}
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_ThreeParams(Name, T1, N1, T2, N2, T3, N3) \
	class Name : public TDynamicMulticastDelegate<void(T1, T2, T3)> {}
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_FourParams(Name, T1, N1, T2, N2, T3, N3, T4, N4) \
	class Name : public TDynamicMulticastDelegate<void(T1, T2, T3, T4)> {}
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_FiveParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5) \
	class Name : public TDynamicMulticastDelegate<void(T1, T2, T3, T4, T5)> {}
#define DECLARE_DYNAMIC_MULTICAST_DELEGATE_SixParams(Name, T1, N1, T2, N2, T3, N3, T4, N4, T5, N5, T6, N6) \
	class Name : public TDynamicMulticastDelegate<void(T1, T2, T3, T4, T5, T6)> {}
