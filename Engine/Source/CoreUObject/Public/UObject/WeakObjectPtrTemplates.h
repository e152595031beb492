// Weak object pointers: they read null once their object is destroyed or marked as garbage.
#pragma once

#include <type_traits>

#include "CoreTypes.h"
#include "UObject/Object.h"

struct FWeakObjectPtr
{
	FWeakObjectPtr() = default;
	FWeakObjectPtr(const UObject* Object) { *this = Object; }
	FWeakObjectPtr& operator=(const UObject* Object);

	// The object, or null when it was destroyed or marked as garbage.
	UObject* Get() const;
	// The object even while it is marked as garbage (not yet collected); null once destroyed.
	UObject* GetEvenIfGarbage() const;
	bool IsValid() const { return Get() != nullptr; }
	// Pointed at an object once, and that object is gone or garbage now.
	bool IsStale() const { return ObjectSerialNumber != 0 && Get() == nullptr; }
	void Reset()
	{
		ObjectIndex = INDEX_NONE;
		ObjectSerialNumber = 0;
	}
	bool operator==(const FWeakObjectPtr& Other) const
	{
		return ObjectIndex == Other.ObjectIndex && ObjectSerialNumber == Other.ObjectSerialNumber;
	}

private:
	int32 ObjectIndex = INDEX_NONE;
	int32 ObjectSerialNumber = 0;
};

template <typename T>
class TWeakObjectPtr
{
public:
	TWeakObjectPtr() = default;
	TWeakObjectPtr(std::nullptr_t) {}
	template <typename U>
		requires std::is_convertible_v<U*, const T*>
	TWeakObjectPtr(U* Object) : Weak(static_cast<const UObject*>(static_cast<const T*>(Object)))
	{
	}
	template <typename U>
		requires std::is_convertible_v<U*, T*>
	TWeakObjectPtr(const TWeakObjectPtr<U>& Other) : Weak(Other.Weak)
	{
	}

	template <typename U>
		requires std::is_convertible_v<U*, const T*>
	TWeakObjectPtr& operator=(U* Object)
	{
		Weak = static_cast<const UObject*>(static_cast<const T*>(Object));
		return *this;
	}
	TWeakObjectPtr& operator=(std::nullptr_t)
	{
		Weak.Reset();
		return *this;
	}

	T* Get() const { return static_cast<T*>(Weak.Get()); }
	T* GetEvenIfGarbage() const { return static_cast<T*>(Weak.GetEvenIfGarbage()); }
	bool IsValid() const { return Weak.IsValid(); }
	bool IsStale() const { return Weak.IsStale(); }
	void Reset() { Weak.Reset(); }
	explicit operator bool() const { return IsValid(); }
	T* operator->() const
	{
		T* Object = Get();
		check(Object != nullptr);
		return Object;
	}
	T& operator*() const { return *operator->(); }

	template <typename U>
	bool operator==(const TWeakObjectPtr<U>& Other) const
	{
		return Weak == Other.Weak;
	}
	bool operator==(const T* Object) const { return Get() == Object; }

private:
	template <typename U>
	friend class TWeakObjectPtr;
	FWeakObjectPtr Weak;
};
