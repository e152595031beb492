/*
 * Records drawing as a list of plain commands instead of rendering it, and can print that list as
 * text. Init sets the canvas size and empties the list, each DrawItem call appends one command for
 * an item type it knows, and DumpDrawList writes the commands in drawing order.
 */
#include "Engine/Canvas.h"

namespace
{
FString ColourText(const FLinearColor& C)
{
	return FString::Printf(TEXT("(%.2f,%.2f,%.2f,%.2f)"), C.R, C.G, C.B, C.A);
}
}

void UCanvas::Init(int32 InSizeX, int32 InSizeY)
{
	// Negative sizes become 0, and the clip, unsafe and cached sizes below all follow the clamped
	// value.
	SizeX = FMath::Max(InSizeX, 0);
	SizeY = FMath::Max(InSizeY, 0);
	ClipX = float(SizeX);
	ClipY = float(SizeY);
	UnsafeSizeX = SizeX;
	UnsafeSizeY = SizeY;
	CachedDisplayWidth = SizeX;
	CachedDisplayHeight = SizeY;
	SafeZonePadX = SafeZonePadY = SafeZonePadEX = SafeZonePadEY = 0;
	DrawList.Empty();
}

void UCanvas::DrawItem(FCanvasItem& Item, const FVector2D& InPosition)
{
	// Changes the caller's item, which keeps the new position afterwards.
	Item.Position = InPosition;
	DrawItem(Item);
}

void UCanvas::DrawItem(FCanvasItem& Item)
{
	FCanvasDrawCommand Command;
	Command.Position = Item.Position;
	Command.Color = Item.Color;
	Command.bTranslucent = Item.BlendMode == SE_BLEND_Translucent;
	// The item's dynamic type picks the command kind. An item that is neither text, tile nor box
	// returns early and leaves no command.
	if (const FCanvasTextItem* Text = dynamic_cast<const FCanvasTextItem*>(&Item))
	{
		Command.Kind = FCanvasDrawCommand::EKind::Text;
		Command.Text = Text->Text.ToString();
		// Without an explicit font info, the item's Font is used at size 12.
		const FSlateFontInfo Font = Text->SlateFontInfo.IsSet() ? Text->SlateFontInfo.GetValue() : FSlateFontInfo(Text->Font, 12.0f);
		Command.Typeface = Font.TypefaceFontName;
		Command.FontSize = Font.Size;
		Command.Face = Font.ResolveFace();
		Command.ShadowOffset = Text->ShadowOffset;
		Command.ShadowColor = Text->ShadowColor;
	}
	else if (const FCanvasTileItem* Tile = dynamic_cast<const FCanvasTileItem*>(&Item))
	{
		Command.Kind = FCanvasDrawCommand::EKind::Tile;
		Command.Size = Tile->Size;
	}
	else if (const FCanvasBoxItem* Box = dynamic_cast<const FCanvasBoxItem*>(&Item))
	{
		Command.Kind = FCanvasDrawCommand::EKind::Box;
		Command.Size = Box->Size;
		// The engine draws a thickness of 0 as one pixel.
		Command.LineThickness = FMath::Max(Box->LineThickness, 1.0f);
	}
	else
		return;
	DrawList.Add(MoveTemp(Command));
}

FString UCanvas::DumpDrawList() const
{
	FString Out;
	for (const FCanvasDrawCommand& C : DrawList)
	{
		switch (C.Kind)
		{
		case FCanvasDrawCommand::EKind::Text:
			// Fixed decimals keep the lines comparable; the shadow offset is rounded to whole
			// units, and its colour is not printed.
			Out += FString::Printf(TEXT("text x=%.2f y=%.2f size=%.2f face=%s colour=%s shadow=(%.0f,%.0f) '%s'\n"), C.Position.X,
				C.Position.Y, C.FontSize, *C.Typeface.ToString(), *ColourText(C.Color), C.ShadowOffset.X, C.ShadowOffset.Y, *C.Text);
			break;
		case FCanvasDrawCommand::EKind::Tile:
			Out += FString::Printf(TEXT("tile x=%.2f y=%.2f w=%.2f h=%.2f colour=%s\n"), C.Position.X, C.Position.Y, C.Size.X, C.Size.Y,
				*ColourText(C.Color));
			break;
		case FCanvasDrawCommand::EKind::Box:
			Out += FString::Printf(TEXT("box x=%.2f y=%.2f w=%.2f h=%.2f thickness=%.2f colour=%s\n"), C.Position.X, C.Position.Y, C.Size.X,
				C.Size.Y, C.LineThickness, *ColourText(C.Color));
			break;
		}
	}
	return Out;
}
