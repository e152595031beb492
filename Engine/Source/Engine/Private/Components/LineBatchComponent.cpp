#include "Components/LineBatchComponent.h"

void ULineBatchComponent::DrawLine(const FVector& Start, const FVector& End, const FLinearColor& Color, uint8 DepthPriority,
								   float Thickness, float LifeTime)
{
	// A line with a non-finite end cannot be drawn; it is not recorded.
	if (Start.ContainsNaN() || End.ContainsNaN())
		return;
	FBatchedLine Line;
	Line.Start = Start;
	Line.End = End;
	Line.Color = Color;
	Line.Thickness = Thickness;
	Line.RemainingLifeTime = LifeTime;
	Line.DepthPriority = DepthPriority;
	BatchedLines.Add(Line);
}
