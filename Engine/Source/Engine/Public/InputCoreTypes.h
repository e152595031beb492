// FKey, EKeys and ETouchIndex: the few input names the game reads (the engine has many more).
#pragma once

#include "CoreMinimal.h"

struct FKey
{
	FKey() = default;
	explicit FKey(FName InName) : KeyName(InName) {}
	FName GetFName() const { return KeyName; }
	bool operator==(const FKey& Other) const { return KeyName == Other.KeyName; }
	bool operator!=(const FKey& Other) const { return !(*this == Other); }

	FName KeyName;
};

struct EKeys
{
	static const FKey Escape;
	static const FKey LeftMouseButton;
	static const FKey RightMouseButton;
	static const FKey SpaceBar;
};

namespace ETouchIndex
{
enum Type
{
	Touch1,
	Touch2,
	Touch3,
	Touch4,
	Touch5,
	MaxTouches
};
}
