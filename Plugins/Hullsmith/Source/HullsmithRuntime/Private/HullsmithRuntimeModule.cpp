/*
 * Ties the collision job queue to the module's lifetime: loading starts it, unloading stops it.
 */
#include "HullsmithRuntimeModule.h"

#include "HSRuntimeJobQueue.h"
#include "Modules/ModuleManager.h"

void FHullsmithRuntimeModule::StartupModule()
{
	FHSRuntimeJobQueue::Start();
}

void FHullsmithRuntimeModule::ShutdownModule()
{
	FHSRuntimeJobQueue::Shutdown();
}

IMPLEMENT_MODULE(FHullsmithRuntimeModule, HullsmithRuntime)
