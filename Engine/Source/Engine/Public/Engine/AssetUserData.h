// UAssetUserData: extra data an asset carries (an asset's list may also hold null entries).
#pragma once

#include "UObject/Object.h"

class UAssetUserData : public UObject
{
};
