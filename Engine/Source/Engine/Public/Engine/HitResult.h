// FHitResult: what a trace or sweep met. For a sweep, Location is the swept shape's centre at first contact
// and ImpactPoint the touched point.
#pragma once

#include "CoreMinimal.h"
#include "UObject/WeakObjectPtrTemplates.h"

class UPrimitiveComponent;

struct ENGINE_API FHitResult
{
	uint8 bBlockingHit : 1 = false;
	uint8 bStartPenetrating : 1 = false;
	// Distance / query length; 1 without a hit.
	float Time = 1.0f;
	double Distance = 0;
	FVector Location = FVector(0, 0, 0);
	FVector ImpactPoint = FVector(0, 0, 0);
	FVector Normal = FVector(0, 0, 0);
	FVector ImpactNormal = FVector(0, 0, 0);
	FVector TraceStart = FVector(0, 0, 0);
	FVector TraceEnd = FVector(0, 0, 0);
	// The combined index of the collision element hit.
	int32 Item = INDEX_NONE;
	TWeakObjectPtr<UPrimitiveComponent> Component;

	UPrimitiveComponent* GetComponent() const { return Component.Get(); }
	bool IsValidBlockingHit() const { return bBlockingHit && !bStartPenetrating; }
};
