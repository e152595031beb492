// UBlueprintFunctionLibrary: the base of classes that only hold static functions.
#pragma once

#include "UObject/Object.h"

class UBlueprintFunctionLibrary : public UObject
{
};
