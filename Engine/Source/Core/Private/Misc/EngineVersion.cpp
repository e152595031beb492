/*
 * Holds the engine version as a compile-time constant and prints it up to the requested component:
 * "5", "5.7" or "5.7.0".
 */
#include "Misc/EngineVersion.h"

const FEngineVersion& FEngineVersion::Current()
{
	static constexpr FEngineVersion Version(5, 7, 0);
	return Version;
}

FString FEngineVersion::ToString(EVersionComponent LastComponent) const
{
	switch (LastComponent)
	{
	case EVersionComponent::Major:
		return FString::Printf("%u", unsigned(Major));
	case EVersionComponent::Minor:
		return FString::Printf("%u.%u", unsigned(Major), unsigned(Minor));
	default:
		return FString::Printf("%u.%u.%u", unsigned(Major), unsigned(Minor), unsigned(Patch));
	}
}
