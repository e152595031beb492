// Test hooks for the cooked content (not in the engine): a cooked asset can be hidden
// (UE::AssetLoading::SetAssetHiddenForTesting in UObject/UObjectGlobals.h), and static meshes loaded from now on
// can be given an authoring-data user-data entry, as if the editor's data had not been stripped when cooking.
#pragma once

#include "UObject/Class.h"
#include "UObject/UObjectGlobals.h"

namespace UE::AssetLoading
{
// Static meshes loaded while this is set get one more user-data entry, of class HSAuthoringData (path
// "/Script/HullsmithEditor.HSAuthoringData"). Already loaded meshes are unchanged.
void SetAddAuthoringDataForTesting(bool bAdd);
UClass* GetAuthoringDataClassForTesting();
}
