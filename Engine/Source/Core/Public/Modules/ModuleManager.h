// FModuleManager: loads modules by name, answers which are loaded, and shuts them down in reverse load
// order. Modules register themselves at static initialisation with IMPLEMENT_MODULE. (In a static
// build the object file holding IMPLEMENT_MODULE must be linked in: link module libraries whole.)
#pragma once

#include "Containers/Array.h"
#include "CoreTypes.h"
#include "HAL/CriticalSection.h"
#include "Modules/ModuleInterface.h"
#include "Templates/Function.h"
#include "Templates/UniquePtr.h"
#include "UObject/NameTypes.h"

class FModuleManager
{
public:
	using FInitializeModuleFunction = IModuleInterface* (*)();

	static FModuleManager& Get();

	// Registers a module that can be loaded by name (what IMPLEMENT_MODULE does).
	void RegisterStaticallyLinkedModule(FName ModuleName, FInitializeModuleFunction Initializer);
	bool IsModuleRegistered(FName ModuleName) const;

	// Loads a module (creating it and calling StartupModule) or returns it when already loaded; null
	// when no module of that name is registered.
	IModuleInterface* LoadModule(FName ModuleName);
	IModuleInterface& LoadModuleChecked(FName ModuleName);
	IModuleInterface* GetModule(FName ModuleName) const;
	bool IsModuleLoaded(FName ModuleName) const;
	// Calls PreUnloadCallback and ShutdownModule and destroys the module; false when it was not loaded.
	bool UnloadModule(FName ModuleName, bool bIsShutdown = false);
	// Unloads, newest first, every loaded module that supports automatic shut-down.
	void UnloadModulesAtShutdown();
	TArray<FName> GetLoadedModuleNames() const;
	// Tests (not in the engine): make IsModuleLoaded answer true for a module that is not here (false undoes it).
	void SetModuleLoadedForTesting(FName ModuleName, bool bLoaded);

	template <typename ModuleType>
	static ModuleType& LoadModuleChecked(FName ModuleName)
	{
		return static_cast<ModuleType&>(Get().LoadModuleChecked(ModuleName));
	}
	template <typename ModuleType>
	static ModuleType* LoadModulePtr(FName ModuleName)
	{
		return static_cast<ModuleType*>(Get().LoadModule(ModuleName));
	}
	template <typename ModuleType>
	static ModuleType* GetModulePtr(FName ModuleName)
	{
		return static_cast<ModuleType*>(Get().GetModule(ModuleName));
	}

private:
	struct FRegistration
	{
		FName Name;
		FInitializeModuleFunction Initializer = nullptr;
	};
	struct FLoadedModule
	{
		FName Name;
		TUniquePtr<IModuleInterface> Module;
	};

	mutable FCriticalSection Lock;
	TArray<FRegistration> Registrations;
	TArray<FLoadedModule> Loaded; // in load order
	TArray<FName> Loading;        // modules whose StartupModule is running
	TArray<FName> FakedLoaded;    // SetModuleLoadedForTesting
};

template <typename ModuleClass>
class FStaticallyLinkedModuleRegistrant
{
public:
	explicit FStaticallyLinkedModuleRegistrant(const TCHAR* ModuleName)
	{
		FModuleManager::Get().RegisterStaticallyLinkedModule(FName(ModuleName), []() -> IModuleInterface* { return new ModuleClass(); });
	}
};

#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	static FStaticallyLinkedModuleRegistrant<ModuleImplClass> ModuleRegistrant##ModuleName(TEXT(#ModuleName));
#define IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
#define IMPLEMENT_PRIMARY_GAME_MODULE(ModuleImplClass, ModuleName, GameName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
