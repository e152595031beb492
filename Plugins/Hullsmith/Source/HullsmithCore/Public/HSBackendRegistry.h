// FHSBackendRegistry: the process-wide registry of the built-in backends by name, behind one lock.
#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "HSDecompositionBackend.h"

class HULLSMITHCORE_API FHSBackendRegistry
{
public:
	// The process-wide registry, built with the built-in backends on first use (on any thread).
	static FHSBackendRegistry& Get();

	// A registry of exactly these backends, registered in this order (for tests).
	explicit FHSBackendRegistry(const TArray<TSharedRef<IHSDecompositionBackend>>& InBackends);
	~FHSBackendRegistry();
	FHSBackendRegistry(const FHSBackendRegistry&) = delete;
	FHSBackendRegistry& operator=(const FHSBackendRegistry&) = delete;

	// The backend registered under Name (names ignore case), or null. The pointer keeps it alive.
	TSharedPtr<IHSDecompositionBackend> FindBackend(FName Name) const;
	// Names of the available backends (and run-time safe ones only, when asked), in the engine's name
	// order: by text ignoring case, then by number.
	TArray<FName> GetBackendNames(bool bRuntimeSafeOnly) const;

private:
	FHSBackendRegistry();
	void Register(const TSharedRef<IHSDecompositionBackend>& Backend);

	mutable FCriticalSection Lock;
	TMap<FName, TSharedPtr<IHSDecompositionBackend>> Backends;
};
