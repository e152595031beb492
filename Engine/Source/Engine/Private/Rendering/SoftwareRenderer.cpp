/*
 * Draws a 3D scene and a 2D canvas on the CPU into one buffer of linear colours and depths, then
 * encodes it as PNG. Triangles and lines are projected, clipped at the near plane and resolved per
 * pixel by the depth test; canvas commands are blended on top in list order and ignore depth.
 * Resize has to come first because it sizes both arrays. RenderScene must precede RenderCanvas,
 * since it clears the whole frame.
 */
#include "Rendering/SoftwareRenderer.h"

#include <cmath>
#include <limits>

#include "Engine/Canvas.h"
#include "Fonts/FontMeasure.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace
{
// Bounds the int32 arithmetic on pixel counts: 16384 * 16384 * 4 bytes is 1,073,741,824, which
// still fits in ToRGBA8.
constexpr int32 MaxFrameSide = 16384;
// Geometry nearer than this (cm along the view axis) is clipped away.
constexpr double NearPlane = 1.0;
constexpr float Ambient = 0.35f;
// Lines win over the surface they lie on.
constexpr float LineDepthBias = 0.5f;

struct FViewVertex
{
	// View-space: depth along the view axis, and the screen position it projects to.
	double Depth;
	FVector2D Screen;
	FVector World;
};

FViewVertex ToView(const FViewProjection& View, const FVector& P)
{
	FViewVertex V;
	V.World = P;
	const FVector D = P - View.Origin;
	V.Depth = D.Dot(View.Forward);
	// Keeps the division finite for points at or behind the camera. Their Screen value is then
	// meaningless, so callers must test Depth and clip before using it.
	const double Safe = V.Depth > 1e-9 ? V.Depth : 1e-9;
	const double NdcX = D.Dot(View.Right) / Safe / View.HalfWidth;
	const double NdcY = D.Dot(View.Up) / Safe / View.HalfHeight;
	// Maps -1..1 to pixels and flips Y, as screen Y grows downwards. In an 800 x 600 viewport, NDC
	// (0.5, 0.5) lands on (600, 150).
	V.Screen = FVector2D((NdcX + 1.0) * 0.5 * View.ViewportSize.X, (1.0 - NdcY) * 0.5 * View.ViewportSize.Y);
	return V;
}

FVector Lerp(const FVector& A, const FVector& B, double T)
{
	return A + (B - A) * T;
}

// Twice the signed area of triangle A, B, P. The sign tells on which side of the line AB the point
// lies, and zero means on it.
double Edge(const FVector2D& A, const FVector2D& B, const FVector2D& P)
{
	return (B.X - A.X) * (P.Y - A.Y) - (B.Y - A.Y) * (P.X - A.X);
}

// Fills one screen triangle; depth is interpolated as 1/depth (perspective-correct).
void FillTriangle(FSoftwareFrameBuffer& Frame, const FViewVertex& A, const FViewVertex& B, const FViewVertex& C, const FLinearColor& Color)
{
	const double Area = Edge(A.Screen, B.Screen, C.Screen);
	// Written as a negated comparison so that a NaN area is rejected along with a degenerate
	// triangle.
	if (!(std::abs(Area) > 1e-12))
		return;
	// The bounds are clamped to the frame while still doubles, so corners projected far off screen
	// can't overflow the int32 casts below.
	const double MinX = FMath::Max(0.0, std::floor(FMath::Min(A.Screen.X, FMath::Min(B.Screen.X, C.Screen.X))));
	const double MaxX = FMath::Min(double(Frame.GetWidth() - 1), std::ceil(FMath::Max(A.Screen.X, FMath::Max(B.Screen.X, C.Screen.X))));
	const double MinY = FMath::Max(0.0, std::floor(FMath::Min(A.Screen.Y, FMath::Min(B.Screen.Y, C.Screen.Y))));
	const double MaxY = FMath::Min(double(Frame.GetHeight() - 1), std::ceil(FMath::Max(A.Screen.Y, FMath::Max(B.Screen.Y, C.Screen.Y))));
	if (MinX > MaxX || MinY > MaxY)
		return;
	const double InvA = 1.0 / A.Depth, InvB = 1.0 / B.Depth, InvC = 1.0 / C.Depth;
	for (int32 Y = int32(MinY); Y <= int32(MaxY); ++Y)
	{
		for (int32 X = int32(MinX); X <= int32(MaxX); ++X)
		{
			const FVector2D P(X + 0.5, Y + 0.5);
			// Dividing by the signed area makes the weights positive inside for either winding, so
			// triangles are drawn from both sides. A pixel centre exactly on an edge counts as
			// inside.
			const double W0 = Edge(B.Screen, C.Screen, P) / Area;
			const double W1 = Edge(C.Screen, A.Screen, P) / Area;
			const double W2 = 1.0 - W0 - W1;
			if (W0 < 0.0 || W1 < 0.0 || W2 < 0.0)
				continue;
			// 1/depth varies linearly across the screen while depth doesn't. Halfway between
			// depths 100 and 300 this gives 1 / (0.005 + 0.00333 / 2) = 150, not 200.
			const double InvDepth = W0 * InvA + W1 * InvB + W2 * InvC;
			Frame.DepthTestAndWrite(X, Y, float(1.0 / InvDepth), Color);
		}
	}
}

void DrawTriangle(FSoftwareFrameBuffer& Frame, const FViewProjection& View, const FRenderTriangle& T, const FVector& Light)
{
	const FVector Normal = (T.B - T.A).Cross(T.C - T.A);
	const double Length = Normal.Size();
	// Zero-length normals come from collapsed triangles and would divide by zero in the lighting
	// below.
	if (!(Length > 0.0))
		return;
	// The absolute value lights both faces alike. A face edge-on to the light gets 0.35 of its
	// colour, one square to it gets 1.0, and a cosine of 0.5 gives 0.675.
	const float Lit = Ambient + (1.0f - Ambient) * float(std::abs(Normal.Dot(Light)) / Length);
	const FLinearColor Shaded(T.Color.R * Lit, T.Color.G * Lit, T.Color.B * Lit, 1.0f);

	// Clip against the near plane: the polygon keeps up to four corners.
	const FViewVertex In[3] = {ToView(View, T.A), ToView(View, T.B), ToView(View, T.C)};
	// One corner in front leaves a triangle and two leave a quad, hence room for four. World
	// positions are kept because the cut points have to be projected afresh.
	FVector Kept[4];
	int32 NumKept = 0;
	for (int32 I = 0; I < 3; ++I)
	{
		const FViewVertex& P = In[I];
		const FViewVertex& Q = In[(I + 1) % 3];
		const bool bPIn = P.Depth >= NearPlane;
		const bool bQIn = Q.Depth >= NearPlane;
		if (bPIn)
			Kept[NumKept++] = P.World;
		// Adds the point where the edge crosses the near plane. From depth 0 to depth 5 the factor
		// is (1 - 0) / 5 = 0.2. The depths differ here, so the divisor isn't zero.
		if (bPIn != bQIn)
			Kept[NumKept++] = Lerp(P.World, Q.World, (NearPlane - P.Depth) / (Q.Depth - P.Depth));
	}
	if (NumKept < 3)
		return;
	// The kept corners form a convex polygon in order, so a fan from the first one covers it.
	const FViewVertex First = ToView(View, Kept[0]);
	for (int32 I = 1; I + 1 < NumKept; ++I)
		FillTriangle(Frame, First, ToView(View, Kept[I]), ToView(View, Kept[I + 1]), Shaded);
}

void DrawLine(FSoftwareFrameBuffer& Frame, const FViewProjection& View, const FRenderLine& Line)
{
	FViewVertex A = ToView(View, Line.Start);
	FViewVertex B = ToView(View, Line.End);
	if (A.Depth < NearPlane && B.Depth < NearPlane)
		return;
	// At most one end is behind the plane by now. That end is moved along the line to the near
	// plane and projected again.
	if (A.Depth < NearPlane)
		A = ToView(View, Lerp(A.World, B.World, (NearPlane - A.Depth) / (B.Depth - A.Depth)));
	else if (B.Depth < NearPlane)
		B = ToView(View, Lerp(B.World, A.World, (NearPlane - B.Depth) / (A.Depth - B.Depth)));
	const double Dx = B.Screen.X - A.Screen.X;
	const double Dy = B.Screen.Y - A.Screen.Y;
	const double Span = FMath::Max(std::abs(Dx), std::abs(Dy));
	// A line across a huge span off screen would take forever: cap the steps at a few frame widths.
	const int32 Steps = int32(FMath::Min(Span, 4.0 * (Frame.GetWidth() + Frame.GetHeight()))) + 1;
	// The brush is a square of 2 * Half + 1 pixels: thickness 1 gives 1 pixel, 2 and 3 give 3, and
	// 4 gives 5.
	const int32 Half = int32(FMath::Max(Line.Thickness, 1.0f) * 0.5f);
	// DepthTestAndWrite replaces the pixel instead of blending, so the line's own alpha is
	// dropped.
	const FLinearColor Opaque = Line.Color.CopyWithNewOpacity(1.0f);
	for (int32 S = 0; S <= Steps; ++S)
	{
		const double T = double(S) / double(Steps);
		const double X = A.Screen.X + Dx * T;
		const double Y = A.Screen.Y + Dy * T;
		const double InvDepth = (1.0 - T) / A.Depth + T / B.Depth;
		const float Depth = float(1.0 / InvDepth) - LineDepthBias;
		for (int32 OY = -Half; OY <= Half; ++OY)
			for (int32 OX = -Half; OX <= Half; ++OX)
				Frame.DepthTestAndWrite(int32(std::floor(X)) + OX, int32(std::floor(Y)) + OY, Depth, Opaque);
	}
}

void FillRect(FSoftwareFrameBuffer& Frame, double X0, double Y0, double X1, double Y1, const FLinearColor& Color, bool bTranslucent)
{
	const FLinearColor C = bTranslucent ? Color : Color.CopyWithNewOpacity(1.0f);
	// Edges round to the nearest pixel boundary and the right and bottom ones are exclusive, so
	// rectangles sharing an edge neither overlap nor leave a gap. X from 10.4 to 20.6 fills
	// columns 10 to 20.
	const int32 Left = int32(FMath::Max(0.0, std::floor(X0 + 0.5)));
	const int32 Right = int32(FMath::Min(double(Frame.GetWidth()), std::floor(X1 + 0.5)));
	const int32 Top = int32(FMath::Max(0.0, std::floor(Y0 + 0.5)));
	const int32 Bottom = int32(FMath::Min(double(Frame.GetHeight()), std::floor(Y1 + 0.5)));
	for (int32 Y = Top; Y < Bottom; ++Y)
		for (int32 X = Left; X < Right; ++X)
			Frame.BlendPixel(X, Y, C);
}

void DrawText(FSoftwareFrameBuffer& Frame, const FCanvasDrawCommand& C, const FVector2D& Origin, const FLinearColor& Color)
{
	if (!C.Face)
		return;
	const TArray<uint32> Codepoints = FSlateFontMeasure::DecodeUtf8(C.Text);
	const double Baseline = Origin.Y + C.Face->GetAscent(C.FontSize);
	double Pen = Origin.X;
	for (int32 I = 0; I < Codepoints.Num(); ++I)
	{
		if (I > 0)
			Pen += C.Face->GetKerning(Codepoints[I - 1], Codepoints[I], C.FontSize);
		const FFontFace::FGlyphBitmap& Glyph = C.Face->GetGlyphBitmap(Codepoints[I], C.FontSize);
		// Only the drawing position is rounded. Pen keeps its fraction, so rounding errors don't
		// add up along the text.
		const int32 GX = int32(std::floor(Pen + 0.5)) + Glyph.OffsetX;
		const int32 GY = int32(std::floor(Baseline + 0.5)) + Glyph.OffsetY;
		for (int32 Y = 0; Y < Glyph.Height; ++Y)
			for (int32 X = 0; X < Glyph.Width; ++X)
			{
				const uint8 Coverage = Glyph.Coverage[Y * Glyph.Width + X];
				if (Coverage)
					Frame.BlendPixel(GX + X, GY + Y, Color, float(Coverage) / 255.0f);
			}
		Pen += C.Face->GetAdvance(Codepoints[I], C.FontSize);
	}
}
}

void FSoftwareFrameBuffer::Resize(int32 InWidth, int32 InHeight)
{
	// Negative sizes become 0 and oversized ones are cut, so callers should read the size back
	// rather than assume the one they asked for.
	Width = FMath::Clamp(InWidth, 0, MaxFrameSide);
	Height = FMath::Clamp(InHeight, 0, MaxFrameSide);
	Colors.SetNum(Width * Height);
	Depths.SetNum(Width * Height);
}

void FSoftwareFrameBuffer::Clear(const FLinearColor& Background)
{
	for (FLinearColor& C : Colors)
		C = Background.CopyWithNewOpacity(1.0f);
	// Infinity lets any finite depth pass the first test at a pixel.
	for (float& D : Depths)
		D = std::numeric_limits<float>::infinity();
}

void FSoftwareFrameBuffer::BlendPixel(int32 X, int32 Y, const FLinearColor& Color, float Coverage)
{
	if (X < 0 || Y < 0 || X >= Width || Y >= Height)
		return;
	const float A = FMath::Clamp(Color.A * Coverage, 0.0f, 1.0f);
	FLinearColor& D = Colors[Y * Width + X];
	// Linear blend towards Color: 0.2 under 1.0 at A = 0.25 becomes 0.4. The stored alpha stays 1.
	D = FLinearColor(D.R + (Color.R - D.R) * A, D.G + (Color.G - D.G) * A, D.B + (Color.B - D.B) * A, 1.0f);
}

bool FSoftwareFrameBuffer::DepthTestAndWrite(int32 X, int32 Y, float Depth, const FLinearColor& Color)
{
	if (X < 0 || Y < 0 || X >= Width || Y >= Height)
		return false;
	float& Stored = Depths[Y * Width + X];
	// Equal depths keep the earlier pixel, and a NaN depth is refused.
	if (!(Depth < Stored))
		return false;
	Stored = Depth;
	Colors[Y * Width + X] = Color;
	return true;
}

TArray<uint8> FSoftwareFrameBuffer::ToRGBA8() const
{
	TArray<uint8> Bytes;
	Bytes.SetNum(Width * Height * 4);
	for (int32 I = 0; I < Width * Height; ++I)
	{
		// Conversion to sRGB waits until here so that shading and blending work on linear values.
		const FColor C = Colors[I].ToFColorSRGB();
		Bytes[I * 4 + 0] = C.R;
		Bytes[I * 4 + 1] = C.G;
		Bytes[I * 4 + 2] = C.B;
		Bytes[I * 4 + 3] = 255;
	}
	return Bytes;
}

namespace UE::SoftwareRenderer
{
void RenderScene(FSoftwareFrameBuffer& Frame, const FViewProjection& View, const FRenderScene& Scene)
{
	Frame.Clear(Scene.Background);
	// The clear above has already run, so an invalid view still yields a plain background.
	if (!View.IsValid())
		return;
	const double LightLength = Scene.LightDirection.Size();
	// DrawTriangle divides by the normal's length only, so the light must be a unit vector. A zero
	// direction falls back to straight up.
	const FVector Light = LightLength > 0.0 ? Scene.LightDirection / LightLength : FVector(0, 0, 1);
	for (const FRenderTriangle& Triangle : Scene.Triangles)
		DrawTriangle(Frame, View, Triangle, Light);
	for (const FRenderLine& Line : Scene.Lines)
		DrawLine(Frame, View, Line);
}

void RenderCanvas(FSoftwareFrameBuffer& Frame, const UCanvas& Canvas)
{
	for (const FCanvasDrawCommand& C : Canvas.GetDrawList())
	{
		switch (C.Kind)
		{
		case FCanvasDrawCommand::EKind::Tile:
			FillRect(Frame, C.Position.X, C.Position.Y, C.Position.X + C.Size.X, C.Position.Y + C.Size.Y, C.Color, C.bTranslucent);
			break;
		case FCanvasDrawCommand::EKind::Box:
		{
			const double T = C.LineThickness;
			const double X0 = C.Position.X, Y0 = C.Position.Y, X1 = X0 + C.Size.X, Y1 = Y0 + C.Size.Y;
			// The top and bottom bars span the full width and the side bars fit between them, so
			// translucent corners are blended once. A 100 x 50 box with thickness 2 gets sides 46
			// high.
			FillRect(Frame, X0, Y0, X1, Y0 + T, C.Color, C.bTranslucent);
			FillRect(Frame, X0, Y1 - T, X1, Y1, C.Color, C.bTranslucent);
			FillRect(Frame, X0, Y0 + T, X0 + T, Y1 - T, C.Color, C.bTranslucent);
			FillRect(Frame, X1 - T, Y0 + T, X1, Y1 - T, C.Color, C.bTranslucent);
			break;
		}
		case FCanvasDrawCommand::EKind::Text:
			// The shadow goes first so that the text covers it. A zero offset means no shadow.
			if (C.ShadowOffset.X != 0.0 || C.ShadowOffset.Y != 0.0)
				DrawText(Frame, C, C.Position + C.ShadowOffset, C.ShadowColor);
			DrawText(Frame, C, C.Position, C.Color);
			break;
		}
	}
}

bool SavePNG(const FSoftwareFrameBuffer& Frame, const FString& Path, FString& OutError)
{
	if (Frame.GetWidth() <= 0 || Frame.GetHeight() <= 0)
	{
		OutError = TEXT("the frame is empty");
		return false;
	}
	const TArray<uint8> Bytes = Frame.ToRGBA8();
	// Rows are tightly packed, so the stride is width * 4 bytes. The writer returns 0 on failure.
	if (!stbi_write_png(*Path, Frame.GetWidth(), Frame.GetHeight(), 4, Bytes.GetData(), Frame.GetWidth() * 4))
	{
		OutError = FString::Printf(TEXT("cannot write %s"), *Path);
		return false;
	}
	return true;
}
}
