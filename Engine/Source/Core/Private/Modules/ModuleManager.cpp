/*
 * Keeps the list of modules that can be created and the list of those running. A module is
 * registered with an initializer, created and started on its first load, and found by name from
 * then on. Loaded is in order of finished startup, which shutdown walks backwards. Lock guards the
 * lists and is taken again by nested calls on the same thread, so it has to be recursive.
 */
#include "Modules/ModuleManager.h"

#include "Misc/ScopeLock.h"

FModuleManager& FModuleManager::Get()
{
	// Never destroyed: modules are shut down explicitly by the engine before exit.
	static FModuleManager* Manager = new FModuleManager;
	return *Manager;
}

void FModuleManager::RegisterStaticallyLinkedModule(FName ModuleName, FInitializeModuleFunction Initializer)
{
	FScopeLock ScopeLock(&Lock);
	for (FRegistration& Registration : Registrations)
	{
		// Registering a name again replaces its initializer, which keeps names unique; an instance
		// that is already loaded stays as it is.
		if (Registration.Name == ModuleName)
		{
			Registration.Initializer = Initializer;
			return;
		}
	}
	Registrations.Add(FRegistration{ModuleName, Initializer});
}

bool FModuleManager::IsModuleRegistered(FName ModuleName) const
{
	FScopeLock ScopeLock(&Lock);
	return Registrations.ContainsByPredicate([&](const FRegistration& R) { return R.Name == ModuleName; });
}

IModuleInterface* FModuleManager::LoadModule(FName ModuleName)
{
	FScopeLock ScopeLock(&Lock);
	// GetModule takes Lock a second time here.
	if (IModuleInterface* Existing = GetModule(ModuleName))
		return Existing;
	// A module that loads itself while starting up gets nothing rather than a half-made module.
	if (Loading.Contains(ModuleName))
		return nullptr;
	const FRegistration* Registration =
		Registrations.FindByPredicate([&](const FRegistration& R) { return R.Name == ModuleName; });
	if (!Registration || !Registration->Initializer)
		return nullptr;
	TUniquePtr<IModuleInterface> Module(Registration->Initializer());
	if (!Module)
		return nullptr;
	Loading.Add(ModuleName);
	// Lock stays held during startup, so other threads wait while this module may load the ones it
	// needs. Those finish first and so precede it in Loaded.
	Module->StartupModule();
	Loading.Remove(ModuleName);
	IModuleInterface* Result = Module.Get();
	Loaded.Add(FLoadedModule{ModuleName, MoveTemp(Module)});
	return Result;
}

IModuleInterface& FModuleManager::LoadModuleChecked(FName ModuleName)
{
	IModuleInterface* Module = LoadModule(ModuleName);
	checkf(Module, "Module '%s' could not be loaded", *ModuleName.ToString());
	return *Module;
}

IModuleInterface* FModuleManager::GetModule(FName ModuleName) const
{
	FScopeLock ScopeLock(&Lock);
	for (const FLoadedModule& Entry : Loaded)
		if (Entry.Name == ModuleName)
			return Entry.Module.Get();
	return nullptr;
}

bool FModuleManager::IsModuleLoaded(FName ModuleName) const
{
	{
		FScopeLock Guard(&Lock);
		// A faked name affects this answer alone; GetModule still returns null for it.
		if (FakedLoaded.Contains(ModuleName))
			return true;
	}
	return GetModule(ModuleName) != nullptr;
}

void FModuleManager::SetModuleLoadedForTesting(FName ModuleName, bool bLoaded)
{
	FScopeLock Guard(&Lock);
	if (bLoaded)
		FakedLoaded.AddUnique(ModuleName);
	else
		FakedLoaded.Remove(ModuleName);
}

bool FModuleManager::UnloadModule(FName ModuleName, bool bIsShutdown)
{
	TUniquePtr<IModuleInterface> Module;
	{
		FScopeLock ScopeLock(&Lock);
		const int32 Index = Loaded.IndexOfByPredicate([&](const FLoadedModule& Entry) { return Entry.Name == ModuleName; });
		if (Index == INDEX_NONE)
			return false;
		// The module leaves the list before its callbacks run, so they execute without Lock and
		// can no longer find it by name.
		Module = MoveTemp(Loaded[Index].Module);
		Loaded.RemoveAt(Index);
	}
	Module->PreUnloadCallback();
	Module->ShutdownModule();
	return true;
}

void FModuleManager::UnloadModulesAtShutdown()
{
	TArray<FName> Names;
	{
		FScopeLock ScopeLock(&Lock);
		// Reverse order shuts a module down before the ones it loaded during startup. Names are
		// collected first because UnloadModule changes Loaded.
		for (int32 Index = Loaded.Num() - 1; Index >= 0; --Index)
			if (Loaded[Index].Module->SupportsAutomaticShutdown())
				Names.Add(Loaded[Index].Name);
	}
	for (const FName& Name : Names)
		UnloadModule(Name, true);
}

TArray<FName> FModuleManager::GetLoadedModuleNames() const
{
	FScopeLock ScopeLock(&Lock);
	TArray<FName> Names;
	for (const FLoadedModule& Entry : Loaded)
		Names.Add(Entry.Name);
	return Names;
}
