/*
 * Registers the primary game module, using Unreal's default module implementation unchanged.
 */
#include "Modules/ModuleManager.h"

IMPLEMENT_PRIMARY_GAME_MODULE(FDefaultGameModuleImpl, HSRuntimeSmoke, "HSRuntimeSmoke")
