/*
 * Walks the module through its life in the shared module manager: registered by name, loaded, then
 * no longer loaded after the shutdown unload.
 */
#include <gtest/gtest.h>

#include "Modules/ModuleManager.h"

TEST(HullsmithCoreModuleTest, RegistersAndLoadsUnderItsName)
{
	FModuleManager& Manager = FModuleManager::Get();
	EXPECT_TRUE(Manager.IsModuleRegistered(TEXT("HullsmithCore")));
	EXPECT_NE(Manager.LoadModule(TEXT("HullsmithCore")), nullptr);
	EXPECT_TRUE(Manager.IsModuleLoaded(TEXT("HullsmithCore")));
	Manager.UnloadModulesAtShutdown();
	EXPECT_FALSE(Manager.IsModuleLoaded(TEXT("HullsmithCore")));
}
