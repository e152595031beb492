// What a rendered frame costs at 1536 x 864 (the frame loop renders only for a window or a screenshot): a
// bowl-like half sphere of triangles with outlines seen by the demonstration's camera, a HUD-like canvas of
// 40 texts and 30 rectangles, and the PNG encoding of a screenshot.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "CoreUObject.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Rendering/SoftwareRenderer.h"

namespace
{
// The projection, the canvas and the frame buffers all take this one size, so the pixels read back
// below, such as (700, 400), lie inside the frame.
const FIntPoint Size(1536, 864);

FViewProjection DemoView()
{
	FMinimalViewInfo View;
	View.Location = FVector(272, -762, 461);
	View.Rotation = FRotator(-30.0, 90.0, 0.0);
	View.FOV = 64.0f;
	return FViewProjection(View, Size);
}

// A half sphere of radius 144 cm opening upwards, Rings x Segments quads.
FRenderScene BowlScene(int32 Rings, int32 Segments, bool bOutlines)
{
	FRenderScene Scene;
	// R runs from the lowest point to the rim: at R = 0 the angle T is 0 and the point is the
	// origin; at R = Rings it is a quarter turn, so the point lies 144 from the axis at a height
	// of 100.
	const auto Point = [](int32 R, int32 S, int32 Rings, int32 Segments)
	{
		const double T = 0.5 * 3.14159265358979 * R / Rings;
		const double A = 2.0 * 3.14159265358979 * S / Segments;
		return FVector(144.0 * std::sin(T) * std::cos(A), 144.0 * std::sin(T) * std::sin(A), 100.0 - 100.0 * std::cos(T));
	};
	for (int32 R = 0; R < Rings; ++R)
		for (int32 S = 0; S < Segments; ++S)
		{
			// Neighbouring quads recompute their shared corners from the same R and S. In the
			// first ring A and D are both the lowest point, so the second triangle has no area
			// there but still counts.
			const FVector A = Point(R, S, Rings, Segments), B = Point(R + 1, S, Rings, Segments);
			const FVector C = Point(R + 1, S + 1, Rings, Segments), D = Point(R, S + 1, Rings, Segments);
			Scene.Triangles.Add(FRenderTriangle{A, B, C, FLinearColor(0.5f, 0.48f, 0.45f)});
			Scene.Triangles.Add(FRenderTriangle{A, C, D, FLinearColor(0.5f, 0.48f, 0.45f)});
			// One line per quad, along the edge from ring R to ring R + 1.
			if (bOutlines)
				Scene.Lines.Add(FRenderLine{A, B, FLinearColor(0.49f, 0.88f, 0.76f), 1.0f});
		}
	return Scene;
}

void BM_RenderScene(benchmark::State& State)
{
	// The argument is the ring count: 12 rings x 48 segments x 2 gives 1152 triangles, and 48
	// rings give 4608.
	const FRenderScene Scene = BowlScene(int32(State.range(0)), 48, true);
	const FViewProjection View = DemoView();
	FSoftwareFrameBuffer Frame;
	Frame.Resize(Size.X, Size.Y);
	for (auto _ : State)
	{
		UE::SoftwareRenderer::RenderScene(Frame, View, Scene);
		benchmark::DoNotOptimize(Frame.GetPixel(700, 400));
	}
	State.counters["triangles"] = double(Scene.Triangles.Num());
}
BENCHMARK(BM_RenderScene)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);

void BM_RenderCanvas(benchmark::State& State)
{
	// Comes before the texts below, which take their font from GEngine.
	UEngine::CreateForTesting(Size, true);
	UCanvas* Canvas = NewObject<UCanvas>();
	// A local pointer does not keep an object from garbage collection, so the canvas stays rooted
	// until the loop is done.
	Canvas->AddToRoot();
	Canvas->Init(Size.X, Size.Y);
	for (int32 I = 0; I < 40; ++I)
	{
		// The literal is split before the 3 because a hex escape takes every hex digit that
		// follows; joined, the 3 would become part of \x97.
		FCanvasTextItem Text(FVector2D(120, 40 + 18 * I), FText::FromString(TEXT("Static Mesh generation \xC3\x97" "3")), GEngine->GetMediumFont(),
			FLinearColor(0.95f, 0.94f, 0.91f));
		Text.SlateFontInfo = FSlateFontInfo(GEngine->GetMediumFont(), 20.0f, FName(TEXT("Regular")));
		Text.EnableShadow(FLinearColor(0, 0, 0, 0.8f));
		Canvas->DrawItem(Text);
	}
	for (int32 I = 0; I < 30; ++I)
	{
		// Each tile is 100 wide but starts only 10 after the last, so up to ten translucent tiles
		// cover the same pixel.
		FCanvasTileItem Tile(FVector2D(860 + 10 * I, 40), FVector2D(100, 95), FLinearColor(1, 1, 1, 0.08f));
		Canvas->DrawItem(Tile);
	}
	FSoftwareFrameBuffer Frame;
	Frame.Resize(Size.X, Size.Y);
	Frame.Clear(FLinearColor(0.03f, 0.035f, 0.045f));
	for (auto _ : State)
	{
		UE::SoftwareRenderer::RenderCanvas(Frame, *Canvas);
		benchmark::DoNotOptimize(Frame.GetPixel(130, 50));
	}
	Canvas->RemoveFromRoot();
	UEngine::DestroyGlobal();
}
BENCHMARK(BM_RenderCanvas)->Unit(benchmark::kMillisecond);

void BM_SavePNG(benchmark::State& State)
{
	FSoftwareFrameBuffer Frame;
	Frame.Resize(Size.X, Size.Y);
	// Rendered once outside the timed loop, so only SavePNG is measured, on an image with real
	// content.
	UE::SoftwareRenderer::RenderScene(Frame, DemoView(), BowlScene(24, 48, true));
	const std::string Path = (std::filesystem::temp_directory_path() / "hs_render_bench.png").string();
	FString Error;
	// Each pass saves to the same path, so a single file is left to remove afterwards.
	for (auto _ : State)
		benchmark::DoNotOptimize(UE::SoftwareRenderer::SavePNG(Frame, Path.c_str(), Error));
	std::filesystem::remove(Path);
}
BENCHMARK(BM_SavePNG)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
