// The binding lists of the multicast delegates (native and dynamic). A broadcast walks a copy of the shared
// pointers, so a binding taken out of the list during it stays alive; its flag tells the broadcast to skip it.
#pragma once

#include <memory>
#include <vector>

#include "CoreTypes.h"

namespace UE::Delegates::Private
{
// Takes out, in order, every binding Test accepts; returns how many.
template <typename BindingType, typename Predicate>
int32 RemoveBindingsIf(std::vector<std::shared_ptr<BindingType>>& Bindings, Predicate&& Test)
{
	int32 Count = 0;
	for (auto It = Bindings.begin(); It != Bindings.end();)
	{
		if (Test(**It))
		{
			(*It)->bRemoved = true;
			It = Bindings.erase(It);
			++Count;
		}
		else
		{
			++It;
		}
	}
	return Count;
}

template <typename BindingType>
void ClearBindings(std::vector<std::shared_ptr<BindingType>>& Bindings)
{
	for (const auto& Binding : Bindings)
		Binding->bRemoved = true;
	Bindings.clear();
}
}
