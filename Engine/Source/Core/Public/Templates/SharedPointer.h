// Shared ownership with the engine's names, over std::shared_ptr (whose counts are always thread-safe).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "CoreTypes.h"

// Nothing in this header branches on the mode, so both values use the same std::shared_ptr counts.
// It still separates types: the converting constructors below take the same Mode on both sides, so
// a pointer of one mode does not convert to the other.
enum class ESPMode : uint8
{
	NotThreadSafe = 0,
	ThreadSafe = 1
};

// The default Mode stands on these forward declarations because a default template argument may be
// given once; the definitions below must not repeat it.
template <typename T, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedRef;
template <typename T, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedPtr;
template <typename T, ESPMode Mode = ESPMode::ThreadSafe>
class TWeakPtr;

namespace UE::Core::Private
{
// Keeps the static type the object was created with. A TSharedPtr<Base> built from a proxy of
// Derived makes the std::shared_ptr delete through Derived*, even where Base has no virtual
// destructor.
template <typename T>
struct TRawPtrProxy
{
	// Not owned by the proxy: if no shared pointer is made from it, the object is never freed.
	// Make at most one, since each would start its own count and delete the object.
	T* Object;
};
}

// Wraps a raw pointer fresh from new so that a TSharedPtr can take ownership of it.
template <typename T>
UE::Core::Private::TRawPtrProxy<T> MakeShareable(T* Object)
{
	return {Object};
}

// A nullable shared pointer.
template <typename T, ESPMode Mode>
class TSharedPtr
{
	// TSharedPtr<Base> and TSharedPtr<Derived> are unrelated classes to the compiler, so the
	// converting constructors need friendship to reach the other's Ptr.
	template <typename, ESPMode>
	friend class TSharedPtr;
	template <typename, ESPMode>
	friend class TSharedRef;
	template <typename, ESPMode>
	friend class TWeakPtr;

	std::shared_ptr<T> Ptr;

public:
	TSharedPtr() = default;
	TSharedPtr(std::nullptr_t) {}
	// The constraint takes this overload out of consideration for unrelated pointer types. If U
	// derives from TSharedFromThis, building Ptr here also sets up the weak self-reference that
	// AsShared relies on.
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TSharedPtr(UE::Core::Private::TRawPtrProxy<U> Proxy) : Ptr(Proxy.Object)
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TSharedPtr(const TSharedPtr<U, Mode>& Other) : Ptr(Other.Ptr)
	{
	}
	// Takes over the share without changing the count and leaves Other null, unlike a move from a
	// TSharedRef.
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TSharedPtr(TSharedPtr<U, Mode>&& Other) : Ptr(std::move(Other.Ptr))
	{
	}
	// Implicit, since a reference can always become a nullable pointer. The way back can fail on
	// null, so it needs an explicit ToSharedRef.
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TSharedPtr(const TSharedRef<U, Mode>& Other) : Ptr(Other.Ptr)
	{
	}
	explicit TSharedPtr(std::shared_ptr<T> InPtr) : Ptr(std::move(InPtr)) {}

	bool IsValid() const { return Ptr != nullptr; }
	explicit operator bool() const { return Ptr != nullptr; }
	T* Get() const { return Ptr.get(); }
	// Needs a non-null pointer. Use IsValid first, or Get, which returns null instead of checking.
	T* operator->() const
	{
		check(Ptr);
		return Ptr.get();
	}
	// For T = void the trait yields plain void where T& would be ill-formed, so TSharedPtr<void>
	// can be instantiated.
	std::add_lvalue_reference_t<T> operator*() const
	{
		check(Ptr);
		return *Ptr;
	}
	void Reset() { Ptr.reset(); }
	// A snapshot: other threads may change the count before the caller acts on it. A
	// default-constructed or reset pointer gives 0, so IsUnique is false for it.
	int32 GetSharedReferenceCount() const { return static_cast<int32>(Ptr.use_count()); }
	bool IsUnique() const { return Ptr.use_count() == 1; }
	TSharedRef<T, Mode> ToSharedRef() const;
	const std::shared_ptr<T>& GetStdPtr() const { return Ptr; }

	// Compares addresses, not the objects pointed to.
	template <typename U>
	bool operator==(const TSharedPtr<U, Mode>& Other) const
	{
		return Ptr == Other.Ptr;
	}
	bool operator==(std::nullptr_t) const { return Ptr == nullptr; }
};

// A shared pointer that is never null.
template <typename T, ESPMode Mode>
class TSharedRef
{
	template <typename, ESPMode>
	friend class TSharedPtr;
	template <typename, ESPMode>
	friend class TSharedRef;
	template <typename, ESPMode>
	friend class TWeakPtr;

	// Never null: constructors that could receive null check it, there is no Reset, and moves
	// copy. The accessors below therefore dereference without a check.
	std::shared_ptr<T> Ptr;

public:
	// The check reads the member; InPtr has already been moved from by then.
	explicit TSharedRef(std::shared_ptr<T> InPtr) : Ptr(std::move(InPtr)) { check(Ptr); }
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TSharedRef(UE::Core::Private::TRawPtrProxy<U> Proxy) : Ptr(Proxy.Object)
	{
		check(Ptr);
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TSharedRef(const TSharedRef<U, Mode>& Other) : Ptr(Other.Ptr)
	{
	}
	// Declaring the move operations below would otherwise delete the implicit copy operations, so
	// both are brought back explicitly.
	TSharedRef(const TSharedRef&) = default;
	TSharedRef& operator=(const TSharedRef&) = default;
	// A moved-from reference stays valid (it shares with the destination) so that it is never null.
	TSharedRef(TSharedRef&& Other) : Ptr(Other.Ptr) {}
	// Copies for the same reason as the move constructor: Other keeps its share, so the object
	// lives at least as long as Other holds it.
	TSharedRef& operator=(TSharedRef&& Other)
	{
		Ptr = Other.Ptr;
		return *this;
	}

	T* operator->() const { return Ptr.get(); }
	T& operator*() const { return *Ptr; }
	T& Get() const { return *Ptr; }
	bool IsValid() const { return true; }
	int32 GetSharedReferenceCount() const { return static_cast<int32>(Ptr.use_count()); }
	bool IsUnique() const { return Ptr.use_count() == 1; }
	TSharedPtr<T, Mode> ToSharedPtr() const { return TSharedPtr<T, Mode>(Ptr); }
	TWeakPtr<T, Mode> ToWeakPtr() const;
	const std::shared_ptr<T>& GetStdPtr() const { return Ptr; }

	template <typename U>
	bool operator==(const TSharedRef<U, Mode>& Other) const
	{
		return Ptr == Other.Ptr;
	}
};

// Tests for null before the reference is built. This pointer keeps its own share, so the count
// goes up by one.
template <typename T, ESPMode Mode>
TSharedRef<T, Mode> TSharedPtr<T, Mode>::ToSharedRef() const
{
	check(Ptr);
	return TSharedRef<T, Mode>(Ptr);
}

// A non-owning observer of a shared object.
template <typename T, ESPMode Mode>
class TWeakPtr
{
	std::weak_ptr<T> Ptr;

public:
	TWeakPtr() = default;
	TWeakPtr(std::nullptr_t) {}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakPtr(const TSharedPtr<U, Mode>& Shared) : Ptr(Shared.Ptr)
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakPtr(const TSharedRef<U, Mode>& Shared) : Ptr(Shared.Ptr)
	{
	}

	// lock tests for expiry and takes a share in one atomic step. Pin once and test the result;
	// after a separate IsValid the last owner may let go before the Pin.
	TSharedPtr<T, Mode> Pin() const { return TSharedPtr<T, Mode>(Ptr.lock()); }
	bool IsValid() const { return !Ptr.expired(); }
	void Reset() { Ptr.reset(); }
	// An expired or empty observer pins to null, so it compares equal to a null Other.
	bool HasSameObject(const void* Other) const { return Pin().Get() == Other; }
};

template <typename T, ESPMode Mode>
TWeakPtr<T, Mode> TSharedRef<T, Mode>::ToWeakPtr() const
{
	return TWeakPtr<T, Mode>(*this);
}

// Object and counts share one allocation, whose memory stays until the last weak pointer is gone
// too. T's constructor must be reachable from std::make_shared; a class with a private one can use
// MakeShareable(new T) from inside.
template <typename T, ESPMode Mode = ESPMode::ThreadSafe, typename... ArgTypes>
TSharedRef<T, Mode> MakeShared(ArgTypes&&... Args)
{
	return TSharedRef<T, Mode>(std::make_shared<T>(std::forward<ArgTypes>(Args)...));
}

// The cast is not checked at run time: the object must really be a To. The result shares the count
// with Ptr, and null stays null.
template <typename To, typename From, ESPMode Mode>
TSharedPtr<To, Mode> StaticCastSharedPtr(const TSharedPtr<From, Mode>& Ptr)
{
	return TSharedPtr<To, Mode>(std::static_pointer_cast<To>(Ptr.GetStdPtr()));
}

template <typename To, typename From, ESPMode Mode>
TSharedRef<To, Mode> StaticCastSharedRef(const TSharedRef<From, Mode>& Ref)
{
	return TSharedRef<To, Mode>(std::static_pointer_cast<To>(Ref.GetStdPtr()));
}

// Lets an object hand out shared references to itself.
template <typename T, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedFromThis : public std::enable_shared_from_this<T>
{
public:
	// The object must already be owned by a shared pointer. Calling this in T's constructor, or on
	// an object on the stack, makes shared_from_this throw std::bad_weak_ptr.
	TSharedRef<T, Mode> AsShared() { return TSharedRef<T, Mode>(this->shared_from_this()); }
	TSharedRef<const T, Mode> AsShared() const { return TSharedRef<const T, Mode>(this->shared_from_this()); }
};
