// UPackage: the outermost object of a chain. The transient package is the outer of objects made without one.
#pragma once

#include "UObject/Object.h"

class UPackage : public UObject
{
};

// The process-wide package for objects that are never saved; rooted and transient.
UPackage* GetTransientPackage();
