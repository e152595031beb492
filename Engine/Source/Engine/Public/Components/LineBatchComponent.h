// ULineBatchComponent: a list of world-space lines to draw. The stand-in records them; the renderer reads
// GetLines. Lines with a lifetime above 0 would expire in the engine; here they stay until Flush.
#pragma once

#include "Components/PrimitiveComponent.h"

struct FBatchedLine
{
	FVector Start = FVector(0, 0, 0);
	FVector End = FVector(0, 0, 0);
	FLinearColor Color;
	float Thickness = 0;
	float RemainingLifeTime = 0;
	uint8 DepthPriority = 0;
};

class ENGINE_API ULineBatchComponent : public UPrimitiveComponent
{
public:
	ULineBatchComponent() { SetCollisionEnabled(ECollisionEnabled::NoCollision); }

	void DrawLine(const FVector& Start, const FVector& End, const FLinearColor& Color, uint8 DepthPriority,
				  float Thickness = 0.0f, float LifeTime = 0.0f);
	void Flush() { BatchedLines.Reset(); }
	const TArray<FBatchedLine>& GetLines() const { return BatchedLines; }

private:
	TArray<FBatchedLine> BatchedLines;
};
