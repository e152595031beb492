// FHullsmithRuntimeModule: the HullsmithRuntime module starts the job queue when it loads and stops it
// (draining every request) when it shuts down.
#pragma once

#include "Modules/ModuleInterface.h"

class HULLSMITHRUNTIME_API FHullsmithRuntimeModule : public IModuleInterface
{
public:
	~FHullsmithRuntimeModule() override = default;
	void StartupModule() override;
	void PreUnloadCallback() override {}
	void PostLoadCallback() override {}
	void ShutdownModule() override;
	bool SupportsDynamicReloading() override { return false; }
	bool SupportsAutomaticShutdown() override { return true; }
	bool IsGameModule() const override { return false; }
};
