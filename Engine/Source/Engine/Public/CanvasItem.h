// The canvas's draw items: shadowed text, filled (translucent) rectangles and box outlines.
#pragma once

#include "CoreMinimal.h"
#include "Engine/Font.h"
#include "Math/Color.h"

class UFont;

enum ESimpleElementBlendMode
{
	SE_BLEND_Opaque,
	SE_BLEND_Translucent,
};

class FCanvasItem
{
public:
	explicit FCanvasItem(const FVector2D& InPosition) : Position(InPosition) {}
	virtual ~FCanvasItem() = default;
	// Not virtual itself: derived items change how a colour is applied by overriding
	// SetColor_Impl.
	void SetColor(const FLinearColor& InColor) { SetColor_Impl(InColor); }

	FVector2D Position;
	FLinearColor Color = FLinearColor::White;
	ESimpleElementBlendMode BlendMode = SE_BLEND_Translucent;

protected:
	virtual void SetColor_Impl(const FLinearColor& InColor) { Color = InColor; }
};

class FCanvasTextItem : public FCanvasItem
{
public:
	FCanvasTextItem(const FVector2D& InPosition, const FText& InText, const UFont* InFont, const FLinearColor& InColor)
		: FCanvasItem(InPosition), Text(InText), Font(InFont)
	{
		// Color belongs to the base class, so it can't be set in this constructor's initialiser
		// list.
		Color = InColor;
	}
	void EnableShadow(const FLinearColor& InColor, const FVector2D& InOffset = FVector2D(1.0, 1.0))
	{
		ShadowColor = InColor;
		ShadowOffset = InOffset;
	}
	// The zero offset is what turns the shadow off; ShadowColor is left as it was. Calling
	// EnableShadow with a zero offset therefore shows no shadow either.
	void DisableShadow() { ShadowOffset = FVector2D(0.0, 0.0); }

	FText Text;
	// A plain pointer the item doesn't own, so the font must outlive any use of it through the
	// item.
	const UFont* Font = nullptr;
	// When set, the typeface and size to draw with; otherwise the font's first typeface at 12 points.
	TOptional<FSlateFontInfo> SlateFontInfo;
	FVector2D ShadowOffset = FVector2D(0.0, 0.0);
	FLinearColor ShadowColor = FLinearColor::Black;
};

class FCanvasTileItem : public FCanvasItem
{
public:
	FCanvasTileItem(const FVector2D& InPosition, const FVector2D& InSize, const FLinearColor& InColor)
		: FCanvasItem(InPosition), Size(InSize)
	{
		Color = InColor;
	}
	FVector2D Size;
};

class FCanvasBoxItem : public FCanvasItem
{
public:
	// Takes no colour, unlike the text and tile items, so the box stays white until SetColor is
	// called or Color is assigned.
	FCanvasBoxItem(const FVector2D& InPosition, const FVector2D& InSize) : FCanvasItem(InPosition), Size(InSize) {}
	FVector2D Size;
	float LineThickness = 0.0f;
};
