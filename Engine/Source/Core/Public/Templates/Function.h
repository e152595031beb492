// Callables: TFunction (copyable) and TUniqueFunction (move-only).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "CoreTypes.h"
#include "Templates/UnrealTemplate.h"

// Stores callables of a given signature for a later call: TFunction puts a checked call on top of
// std::function, while TUniqueFunction owns its callable on the heap behind a virtual interface,
// so it never needs to copy it.
template <typename Signature>
class TFunction;

// A copyable callable that may be empty. Callers test it (operator bool) before calling.
template <typename R, typename... ArgTypes>
class TFunction<R(ArgTypes...)> : public std::function<R(ArgTypes...)>
{
	using Super = std::function<R(ArgTypes...)>;

public:
	using Super::Super;
	TFunction() = default;
	TFunction(std::nullptr_t) {}

	bool IsSet() const { return static_cast<bool>(*this); }
	void Reset() { Super::operator=(nullptr); }
	// Hides the std::function call, so an empty object meets the check before
	// std::bad_function_call could be thrown.
	R operator()(ArgTypes... Args) const
	{
		check(IsSet());
		return Super::operator()(std::forward<ArgTypes>(Args)...);
	}
};

template <typename Signature>
class TUniqueFunction;

// A move-only callable that may be empty; it may hold move-only captures.
template <typename R, typename... ArgTypes>
class TUniqueFunction<R(ArgTypes...)>
{
	struct ICallable
	{
		virtual ~ICallable() = default;
		virtual R Call(ArgTypes&&... Args) = 0;
	};
	template <typename F>
	struct TCallable final : ICallable
	{
		F Functor;
		explicit TCallable(F&& InFunctor) : Functor(std::move(InFunctor)) {}
		// Instantiated only when a functor is copied in, so a move-only F compiles if passed as an
		// rvalue.
		explicit TCallable(const F& InFunctor) : Functor(InFunctor) {}
		R Call(ArgTypes&&... Args) override { return std::invoke(Functor, std::forward<ArgTypes>(Args)...); }
	};

	std::unique_ptr<ICallable> Callable;

public:
	TUniqueFunction() = default;
	TUniqueFunction(std::nullptr_t) {}
	// Excluding TUniqueFunction itself leaves moves to the move constructor instead of nesting
	// wrappers. An empty TFunction passed here still makes IsSet true; the call then fails in the
	// inner check.
	template <typename F>
		requires(!std::is_same_v<std::decay_t<F>, TUniqueFunction> && std::is_invocable_r_v<R, std::decay_t<F>&, ArgTypes...>)
	TUniqueFunction(F&& Functor) : Callable(new TCallable<std::decay_t<F>>(std::forward<F>(Functor)))
	{
	}
	TUniqueFunction(TUniqueFunction&&) noexcept = default;
	TUniqueFunction& operator=(TUniqueFunction&&) noexcept = default;
	TUniqueFunction(const TUniqueFunction&) = delete;
	TUniqueFunction& operator=(const TUniqueFunction&) = delete;

	explicit operator bool() const { return Callable != nullptr; }
	bool IsSet() const { return Callable != nullptr; }
	void Reset() { Callable.reset(); }
	// Const covers only the pointer: the functor runs as non-const, so a mutable lambda keeps
	// state between calls.
	R operator()(ArgTypes... Args) const
	{
		check(Callable);
		return Callable->Call(std::forward<ArgTypes>(Args)...);
	}
};
