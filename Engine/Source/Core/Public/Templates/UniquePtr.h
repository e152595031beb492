// Single ownership with the engine's names, over std::unique_ptr.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "CoreTypes.h"

// Inherits from std::unique_ptr, so the standard operators and move-only behaviour apply
// unchanged.
template <typename T, typename Deleter = std::default_delete<T>>
class TUniquePtr : public std::unique_ptr<T, Deleter>
{
	using Super = std::unique_ptr<T, Deleter>;

public:
	using Super::Super;
	TUniquePtr() = default;
	// Inherited constructors leave out the base's own move constructor, so adopting a plain
	// std::unique_ptr needs this one.
	TUniquePtr(Super&& Other) noexcept : Super(std::move(Other)) {}

	bool IsValid() const { return this->get() != nullptr; }
	auto* Get() const { return this->get(); }
	// The caller must delete the returned object; this pointer becomes null.
	auto* Release() { return this->release(); }
	void Reset(typename Super::pointer NewPtr = nullptr) { this->reset(NewPtr); }
};

// Arrays are excluded so that MakeUnique<int32[]>(4) means four elements and picks the overload
// below.
template <typename T, typename... ArgTypes>
	requires(!std::is_array_v<T>)
TUniquePtr<T> MakeUnique(ArgTypes&&... Args)
{
	return TUniquePtr<T>(new T(std::forward<ArgTypes>(Args)...));
}

// An array of Count value-initialised elements.
template <typename T>
	requires std::is_unbounded_array_v<T>
TUniquePtr<T> MakeUnique(SIZE_T Count)
{
	return TUniquePtr<T>(new std::remove_extent_t<T>[Count]());
}
