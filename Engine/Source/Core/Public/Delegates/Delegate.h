// Delegates: a single-cast TDelegate (one bound callable) and a TMulticastDelegate (a list of them).
// Both are for one thread at a time (the game thread, as a rule). A multicast broadcast calls the
// bindings present when it starts; a binding removed during the broadcast is not called after its
// removal, and one added during it is called from the next broadcast on.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "CoreTypes.h"
#include "Delegates/DelegateBindings.h"
#include "Templates/Function.h"
#include "Templates/SharedPointer.h"

// Identifies one binding of a multicast delegate (or of the ticker).
class FDelegateHandle
{
	// Zero means no binding. That is what a default-constructed handle holds, and what Add returns
	// for an unbound delegate.
	uint64 Id = 0;

public:
	// A tag type, so that making a new identity is always spelled out and plain construction
	// yields an invalid handle.
	enum EGenerateNewHandleType
	{
		GenerateNewHandle
	};
	FDelegateHandle() = default;
	explicit FDelegateHandle(EGenerateNewHandleType);
	bool IsValid() const { return Id != 0; }
	void Reset() { Id = 0; }
	bool operator==(const FDelegateHandle& Other) const { return Id == Other.Id; }
	bool operator!=(const FDelegateHandle& Other) const { return Id != Other.Id; }
	// Folds the upper half into the lower so that both count: Id 0x100000002 gives 2 ^ 1 = 3. As a
	// friend it is found by argument lookup.
	friend uint32 GetTypeHash(const FDelegateHandle& Handle) { return static_cast<uint32>(Handle.Id ^ (Handle.Id >> 32)); }
};

// Only declared: the specialisation below takes the signature apart into return and parameter
// types, and anything that is not a function type fails to compile.
template <typename Signature>
class TDelegate;

template <typename RetType, typename... ParamTypes>
class TDelegate<RetType(ParamTypes...)>
{
	TFunction<RetType(ParamTypes...)> Function;
	// An identity to compare against, never dereferenced by the delegate. Static and plain lambda
	// bindings leave it null, so they cannot be found by object.
	const void* Object = nullptr;
	// Set for bindings to a shared object: the binding goes dead with the object.
	std::weak_ptr<const void> WeakOwner;
	// Tells a binding that never had an owner from one whose owner is gone. An empty weak_ptr also
	// reports expired, so without the flag every lambda binding would look dead.
	bool bHasWeakOwner = false;

public:
	TDelegate() = default;
	TDelegate(std::nullptr_t) {}

	template <typename FunctorType>
	static TDelegate CreateLambda(FunctorType&& Functor)
	{
		TDelegate Result;
		Result.Function = std::forward<FunctorType>(Functor);
		return Result;
	}
	template <typename... VarTypes>
	static TDelegate CreateStatic(RetType (*InFunction)(ParamTypes..., VarTypes...), VarTypes... Vars)
	{
		TDelegate Result;
		// Vars are copied when the binding is made and follow the call's own arguments: a function
		// (int, float) bound with 2.0f to a void(int) delegate runs as (7, 2.0f) on Execute(7).
		Result.Function = [InFunction, Vars...](ParamTypes... Params) -> RetType { return InFunction(Params..., Vars...); };
		return Result;
	}
	template <typename UserClass, typename MethodType, typename... VarTypes>
	static TDelegate CreateRaw(UserClass* InObject, MethodType InMethod, VarTypes... Vars)
	{
		// Only null is caught. The raw pointer is stored without any tracking, so the object must
		// outlive the binding or remove it first.
		check(InObject);
		TDelegate Result;
		Result.Function = [InObject, InMethod, Vars...](ParamTypes... Params) -> RetType {
			return (InObject->*InMethod)(Params..., Vars...);
		};
		Result.Object = InObject;
		return Result;
	}
	template <typename UserClass, ESPMode Mode, typename MethodType, typename... VarTypes>
	static TDelegate CreateSP(const TSharedRef<UserClass, Mode>& InObject, MethodType InMethod, VarTypes... Vars)
	{
		TDelegate Result;
		// The callable captures a raw pointer rather than the shared reference, so the binding
		// does not keep the object alive. WeakOwner is what reveals its death, and Execute locks
		// it before using Raw.
		UserClass* Raw = &InObject.Get();
		Result.Function = [Raw, InMethod, Vars...](ParamTypes... Params) -> RetType { return (Raw->*InMethod)(Params..., Vars...); };
		Result.Object = Raw;
		Result.WeakOwner = InObject.GetStdPtr();
		Result.bHasWeakOwner = true;
		return Result;
	}
	template <typename UserClass, ESPMode Mode, typename MethodType, typename... VarTypes>
	static TDelegate CreateSP(const TSharedPtr<UserClass, Mode>& InObject, MethodType InMethod, VarTypes... Vars)
	{
		return CreateSP(InObject.ToSharedRef(), InMethod, Vars...);
	}
	// Binds a callable and names the object it works for (so RemoveAll(Object) finds it).
	template <typename FunctorType>
	static TDelegate CreateWeakLambda(const void* InObject, FunctorType&& Functor)
	{
		// No WeakOwner is set, so IsBound stays true after InObject is destroyed. Whoever owns the
		// object has to remove the binding, for instance with RemoveAll.
		TDelegate Result = CreateLambda(std::forward<FunctorType>(Functor));
		Result.Object = InObject;
		return Result;
	}

	// The Bind functions assign a whole new delegate instead of setting Function, so no Object or
	// WeakOwner from an earlier binding survives.
	template <typename FunctorType>
	void BindLambda(FunctorType&& Functor)
	{
		*this = CreateLambda(std::forward<FunctorType>(Functor));
	}
	template <typename... VarTypes>
	void BindStatic(RetType (*InFunction)(ParamTypes..., VarTypes...), VarTypes... Vars)
	{
		*this = CreateStatic(InFunction, Vars...);
	}
	template <typename UserClass, typename MethodType, typename... VarTypes>
	void BindRaw(UserClass* InObject, MethodType InMethod, VarTypes... Vars)
	{
		*this = CreateRaw(InObject, InMethod, Vars...);
	}
	void Unbind() { *this = TDelegate(); }

	bool IsBound() const { return Function.IsSet() && !(bHasWeakOwner && WeakOwner.expired()); }
	// The null test matters because lambda and static bindings have a null Object and would
	// otherwise match a null argument.
	bool IsBoundToObject(const void* InObject) const { return IsBound() && InObject != nullptr && Object == InObject; }
	const void* GetObjectPtr() const { return Object; }

	RetType Execute(ParamTypes... Params) const
	{
		// Executing an unbound delegate stops the process, as there is no return value to fall
		// back on. That includes a shared binding whose object has died.
		checkf(IsBound(), "Execute on an unbound delegate");
		// Hold a shared owner alive for the call.
		std::shared_ptr<const void> Owner = bHasWeakOwner ? WeakOwner.lock() : nullptr;
		// The lock above lasts until the call returns, so a callback that drops the last other
		// reference does not destroy its object while the method is still running.
		return Function(std::forward<ParamTypes>(Params)...);
	}
	// Offered for void signatures alone: with a return type there would be no value to give when
	// nothing is bound. R is a template parameter so that the constraint is checked at the call.
	template <typename R = RetType>
		requires std::is_void_v<R>
	bool ExecuteIfBound(ParamTypes... Params) const
	{
		if (!IsBound())
			return false;
		Execute(std::forward<ParamTypes>(Params)...);
		return true;
	}
};

template <typename Signature>
class TMulticastDelegate;

// Specialised for void only, since several bindings would have no single result to return.
template <typename... ParamTypes>
class TMulticastDelegate<void(ParamTypes...)>
{
	using FDelegate = TDelegate<void(ParamTypes...)>;
	struct FBinding
	{
		FDelegate Delegate;
		FDelegateHandle Handle;
		// Set when the binding leaves the list, so a broadcast still holding it in its snapshot
		// knows to skip it.
		bool bRemoved = false;
	};
	// Held by shared_ptr so that a broadcast's snapshot shares the same FBinding objects, keeping
	// them alive after erasure and seeing bRemoved change.
	std::vector<std::shared_ptr<FBinding>> Bindings;

public:
	constexpr TMulticastDelegate() = default;
	// Copies get bindings of their own, so removing from one never touches the other.
	TMulticastDelegate(const TMulticastDelegate& Other) { *this = Other; }
	TMulticastDelegate& operator=(const TMulticastDelegate& Other)
	{
		// Self-assignment must be skipped, or clear would wipe the source. Copied bindings keep
		// their handles, so one handle can remove its binding from either list, each
		// independently.
		if (this != &Other)
		{
			Bindings.clear();
			for (const auto& Binding : Other.Bindings)
				Bindings.push_back(std::make_shared<FBinding>(FBinding{Binding->Delegate, Binding->Handle, false}));
		}
		return *this;
	}
	// A move hands over the FBinding objects themselves, so handles given out earlier work on the
	// new owner.
	TMulticastDelegate(TMulticastDelegate&&) noexcept = default;
	TMulticastDelegate& operator=(TMulticastDelegate&&) noexcept = default;

	FDelegateHandle Add(const FDelegate& Delegate)
	{
		// An unbound delegate is not stored, and the caller can detect this with IsValid on the
		// returned handle.
		if (!Delegate.IsBound())
			return FDelegateHandle();
		auto Binding = std::make_shared<FBinding>();
		Binding->Delegate = Delegate;
		Binding->Handle = FDelegateHandle(FDelegateHandle::GenerateNewHandle);
		Bindings.push_back(Binding);
		return Binding->Handle;
	}
	template <typename FunctorType>
	FDelegateHandle AddLambda(FunctorType&& Functor)
	{
		return Add(FDelegate::CreateLambda(std::forward<FunctorType>(Functor)));
	}
	template <typename FunctorType>
	FDelegateHandle AddWeakLambda(const void* Object, FunctorType&& Functor)
	{
		return Add(FDelegate::CreateWeakLambda(Object, std::forward<FunctorType>(Functor)));
	}
	template <typename... VarTypes>
	FDelegateHandle AddStatic(void (*InFunction)(ParamTypes..., VarTypes...), VarTypes... Vars)
	{
		return Add(FDelegate::CreateStatic(InFunction, Vars...));
	}
	template <typename UserClass, typename MethodType, typename... VarTypes>
	FDelegateHandle AddRaw(UserClass* InObject, MethodType InMethod, VarTypes... Vars)
	{
		return Add(FDelegate::CreateRaw(InObject, InMethod, Vars...));
	}
	template <typename UserClass, ESPMode Mode, typename MethodType, typename... VarTypes>
	FDelegateHandle AddSP(const TSharedRef<UserClass, Mode>& InObject, MethodType InMethod, VarTypes... Vars)
	{
		return Add(FDelegate::CreateSP(InObject, InMethod, Vars...));
	}

	// Removes one binding; true when it was there. Safe during a broadcast.
	bool Remove(FDelegateHandle Handle)
	{
		for (auto It = Bindings.begin(); It != Bindings.end(); ++It)
		{
			if ((*It)->Handle == Handle)
			{
				(*It)->bRemoved = true;
				// The flag is set first because erase invalidates the iterator; for the same
				// reason the function returns at once instead of continuing the loop.
				Bindings.erase(It);
				return true;
			}
		}
		return false;
	}
	// Removes every binding made for Object; returns how many. Safe during a broadcast.
	int32 RemoveAll(const void* Object)
	{
		// A null Object matches nothing, which keeps RemoveAll(nullptr) from dropping every plain
		// lambda and static binding.
		return UE::Delegates::Private::RemoveBindingsIf(
			Bindings, [Object](const FBinding& Binding) { return Object != nullptr && Binding.Delegate.GetObjectPtr() == Object; });
	}
	void Clear() { UE::Delegates::Private::ClearBindings(Bindings); }
	bool IsBound() const
	{
		// Bindings to dead shared objects stay in the list, so it has to be searched for a live
		// one rather than tested for being empty.
		for (const auto& Binding : Bindings)
			if (Binding->Delegate.IsBound())
				return true;
		return false;
	}
	bool IsBoundToObject(const void* Object) const
	{
		for (const auto& Binding : Bindings)
			if (Binding->Delegate.IsBoundToObject(Object))
				return true;
		return false;
	}
	// Counts stored bindings, including those whose shared object has died, so it can be above
	// zero while IsBound is false.
	int32 Num() const { return static_cast<int32>(Bindings.size()); }

	void Broadcast(ParamTypes... Params) const
	{
		// Over a copy, so handlers may add and remove bindings (their own included).
		const std::vector<std::shared_ptr<FBinding>> Snapshot = Bindings;
		// Both conditions are tested right before each call, as an earlier handler may have
		// changed them. With A, B, C bound, if A removes B and adds D, then A and C run and D
		// waits. Params are passed on without being forwarded, because moving them into the first
		// handler would leave later ones with emptied values.
		for (const auto& Binding : Snapshot)
			if (!Binding->bRemoved && Binding->Delegate.IsBound())
				Binding->Delegate.Execute(Params...);
	}
};

using FSimpleDelegate = TDelegate<void()>;
using FSimpleMulticastDelegate = TMulticastDelegate<void()>;

// These declare aliases, not new types: two names with the same signature are one type and cannot
// be told apart by overloads. A parameter type containing a comma, such as TMap<A, B>, is split by
// the preprocessor and needs an alias of its own first.
#define DECLARE_DELEGATE(Name) using Name = TDelegate<void()>
#define DECLARE_DELEGATE_OneParam(Name, P1) using Name = TDelegate<void(P1)>
#define DECLARE_DELEGATE_TwoParams(Name, P1, P2) using Name = TDelegate<void(P1, P2)>
#define DECLARE_DELEGATE_ThreeParams(Name, P1, P2, P3) using Name = TDelegate<void(P1, P2, P3)>
#define DECLARE_DELEGATE_FourParams(Name, P1, P2, P3, P4) using Name = TDelegate<void(P1, P2, P3, P4)>
#define DECLARE_DELEGATE_RetVal(R, Name) using Name = TDelegate<R()>
// The return type comes before the name: (bool, FTickerDelegate, float) yields
// TDelegate<bool(float)>. Multicast delegates have no such form, as they support only void.
#define DECLARE_DELEGATE_RetVal_OneParam(R, Name, P1) using Name = TDelegate<R(P1)>
#define DECLARE_DELEGATE_RetVal_TwoParams(R, Name, P1, P2) using Name = TDelegate<R(P1, P2)>
#define DECLARE_MULTICAST_DELEGATE(Name) using Name = TMulticastDelegate<void()>
#define DECLARE_MULTICAST_DELEGATE_OneParam(Name, P1) using Name = TMulticastDelegate<void(P1)>
#define DECLARE_MULTICAST_DELEGATE_TwoParams(Name, P1, P2) using Name = TMulticastDelegate<void(P1, P2)>
#define DECLARE_MULTICAST_DELEGATE_ThreeParams(Name, P1, P2, P3) using Name = TMulticastDelegate<void(P1, P2, P3)>
#define DECLARE_MULTICAST_DELEGATE_FourParams(Name, P1, P2, P3, P4) using Name = TMulticastDelegate<void(P1, P2, P3, P4)>
