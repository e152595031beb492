// Cast: the class test with a result; null for null or an object of another class.
#pragma once

#include <type_traits>

#include "UObject/Object.h"

template <typename To, typename From>
To* Cast(From* Source)
{
	static_assert(std::is_base_of_v<UObject, std::remove_cv_t<From>>, "Cast works on UObjects");
	return Source ? dynamic_cast<To*>(Source) : nullptr;
}

template <typename To, typename From>
const To* Cast(const From* Source)
{
	static_assert(std::is_base_of_v<UObject, std::remove_cv_t<From>>, "Cast works on UObjects");
	return Source ? dynamic_cast<const To*>(Source) : nullptr;
}

template <typename To, typename From>
To* CastChecked(From* Source)
{
	To* Result = Cast<To>(Source);
	check(Result != nullptr);
	return Result;
}
