// The demonstration's selectable qualities (one button each once the buttons exist).
#pragma once

#include "CoreMinimal.h"
#include "HSTypes.h"

// One selectable quality.
struct FHSDemoQuality
{
	FString Label;
	FHSDecompositionSettings Settings;
};
