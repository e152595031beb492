#include "HSBackendRegistry.h"

#include "Decomposition/HSCleaveBackend.h"
#include "Decomposition/HSNativeBackend.h"
#include "Decomposition/HSPrimitiveFirstBackend.h"
#include "Decomposition/HSPrimitivesBackend.h"
#include "Misc/ScopeLock.h"

namespace
{
// The built-in backends, in registration order: Cleave, Native, Primitives, PrimitiveFirst. Each
// backend is added here as it is built; nothing else registers one.
TArray<TSharedRef<IHSDecompositionBackend>> MakeBuiltInBackends()
{
	TArray<TSharedRef<IHSDecompositionBackend>> BuiltIn;
	BuiltIn.Add(MakeShared<FHSCleaveBackend>());
	BuiltIn.Add(MakeShared<FHSNativeBackend>());
	BuiltIn.Add(MakeShared<FHSPrimitivesBackend>());
	BuiltIn.Add(MakeShared<FHSPrimitiveFirstBackend>());
	return BuiltIn;
}
}

FHSBackendRegistry& FHSBackendRegistry::Get()
{
	// Built once, even when several threads ask first at the same moment; destroyed at process exit.
	static FHSBackendRegistry Registry;
	return Registry;
}

FHSBackendRegistry::FHSBackendRegistry()
{
	Lock.SetSpinCount(4000);
	for (const TSharedRef<IHSDecompositionBackend>& Backend : MakeBuiltInBackends())
		Register(Backend);
}

FHSBackendRegistry::FHSBackendRegistry(const TArray<TSharedRef<IHSDecompositionBackend>>& InBackends)
{
	Lock.SetSpinCount(4000);
	for (const TSharedRef<IHSDecompositionBackend>& Backend : InBackends)
		Register(Backend);
}

FHSBackendRegistry::~FHSBackendRegistry()
{
	// Releases the registry's references; a backend lives on while someone still holds it.
	FScopeLock ScopeLock(&Lock);
	Backends.Empty();
}

void FHSBackendRegistry::Register(const TSharedRef<IHSDecompositionBackend>& Backend)
{
	FScopeLock ScopeLock(&Lock);
	Backends.Add(Backend->GetName(), TSharedPtr<IHSDecompositionBackend>(Backend));
}

TSharedPtr<IHSDecompositionBackend> FHSBackendRegistry::FindBackend(FName Name) const
{
	FScopeLock ScopeLock(&Lock);
	const TSharedPtr<IHSDecompositionBackend>* Found = Backends.Find(Name);
	return Found ? *Found : TSharedPtr<IHSDecompositionBackend>();
}

TArray<FName> FHSBackendRegistry::GetBackendNames(bool bRuntimeSafeOnly) const
{
	FScopeLock ScopeLock(&Lock);
	TArray<FName> Names;
	for (const auto& Entry : Backends)
	{
		if (!Entry.Value->IsAvailable())
			continue;
		if (bRuntimeSafeOnly && !Entry.Value->IsRuntimeSafe())
			continue;
		Names.Add(Entry.Key);
	}
	Names.Sort(FNameLexicalLess());
	return Names;
}
