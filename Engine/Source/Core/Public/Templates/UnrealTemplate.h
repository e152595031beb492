// Move, forward and swap with the engine's names.
#pragma once

#include <type_traits>
#include <utility>

template <typename T>
constexpr std::remove_reference_t<T>&& MoveTemp(T&& Value) noexcept
{
	static_assert(!std::is_const_v<std::remove_reference_t<T>>, "MoveTemp of a const value would copy it");
	return static_cast<std::remove_reference_t<T>&&>(Value);
}

// Lets const through: the result is then a const rvalue, which normally binds to a copy
// constructor, so the value is copied.
template <typename T>
constexpr std::remove_reference_t<T>&& MoveTempIfPossible(T&& Value) noexcept
{
	return static_cast<std::remove_reference_t<T>&&>(Value);
}

// T cannot be deduced here and must be named by the caller. With T = X& the result collapses to
// X&; with T = X it is X&&.
template <typename T>
constexpr T&& Forward(std::remove_reference_t<T>& Value) noexcept
{
	return static_cast<T&&>(Value);
}

template <typename T>
constexpr T&& Forward(std::remove_reference_t<T>&& Value) noexcept
{
	return static_cast<T&&>(Value);
}

template <typename T>
inline void Swap(T& A, T& B) noexcept(std::is_nothrow_move_constructible_v<T>)
{
	// Temp must take A's value before A is overwritten. With A = 1 and B = 2: Temp = 1, A = 2, B =
	// 1.
	T Temp = MoveTemp(A);
	A = MoveTemp(B);
	B = MoveTemp(Temp);
}

// Returns the old value. U defaults to T so that a braced argument such as {} also works.
template <typename T, typename U = T>
constexpr T Exchange(T& Value, U&& NewValue)
{
	return std::exchange(Value, std::forward<U>(NewValue));
}

// Key and value of one map entry.
template <typename KeyType, typename ValueType>
struct TPair
{
	KeyType Key;
	ValueType Value;

	// Built-in types stay uninitialised in "TPair<int32, int32> P;" but are zeroed with "P{}".
	TPair() = default;
	template <typename K, typename V>
	TPair(K&& InKey, V&& InValue) : Key(std::forward<K>(InKey)), Value(std::forward<V>(InValue))
	{
	}
	bool operator==(const TPair& Other) const { return Key == Other.Key && Value == Other.Value; }
};

// Decaying makes the pair hold values, not references; a string literal key is stored as a const
// char*.
template <typename KeyType, typename ValueType>
TPair<std::decay_t<KeyType>, std::decay_t<ValueType>> MakeTuple(KeyType&& Key, ValueType&& Value)
{
	return {std::forward<KeyType>(Key), std::forward<ValueType>(Value)};
}
