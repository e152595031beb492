// FEngineVersion: the version of the engine this program is written for.
#pragma once

#include "Containers/UnrealString.h"
#include "CoreTypes.h"

enum class EVersionComponent
{
	Major,
	Minor,
	Patch,
	Changelist,
	Branch
};

class FEngineVersion
{
	uint16 Major = 0;
	uint16 Minor = 0;
	uint16 Patch = 0;

public:
	constexpr FEngineVersion() = default;
	constexpr FEngineVersion(uint16 InMajor, uint16 InMinor, uint16 InPatch) : Major(InMajor), Minor(InMinor), Patch(InPatch) {}

	// The engine release the product targets (5.7.0).
	static const FEngineVersion& Current();

	uint16 GetMajor() const { return Major; }
	uint16 GetMinor() const { return Minor; }
	uint16 GetPatch() const { return Patch; }
	// "5", "5.7" or "5.7.0"; the stand-in has no changelist or branch, so those stop at the patch.
	FString ToString(EVersionComponent LastComponent = EVersionComponent::Patch) const;
};
