/*
 * Connects the engine's frame to the screen: it opens an optional SDL window, turns its events
 * into player controller input, and draws the scene in software for the window or a screenshot.
 * Start must come first, since it creates the engine object, sizes the viewport and makes the
 * canvas that the other calls use. Within a frame, DrawHUD fills the canvas, then Present gathers
 * triangles and lines, renders them and lays the canvas on top. A null Window means a headless
 * run, where Present works only if a screenshot is pending.
 */
#include "GameFrame.h"

#include <cstdio>
#include <cstdlib>

#include "Camera/CameraTypes.h"
#include "Components/DynamicMeshComponent.h"
#include "Components/LineBatchComponent.h"
#include "Components/StaticMeshComponent.h"
#include "CoreGlobals.h"
#include "DynamicMesh/DynamicMesh3.h"
#include "Engine/Canvas.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/StaticMesh.h"
#include "Engine/World.h"
#include "GameFramework/GameUserSettings.h"
#include "GameFramework/HUD.h"
#include "GameFramework/PlayerController.h"
#include "Materials/MaterialInterface.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "StaticMeshResources.h"
#include "UObject/UObjectGlobals.h"
#include "UnrealClient.h"

#if HS_WITH_SDL
#include <SDL.h>
#endif

namespace
{
const FLinearColor DefaultSurfaceColour(0.55f, 0.57f, 0.60f, 1.0f);

// The component's first material's "Color", else a neutral grey.
FLinearColor SurfaceColourOf(const UPrimitiveComponent& Component)
{
	FLinearColor Colour = DefaultSurfaceColour;
	const UMaterialInterface* Material = Component.GetMaterial(0);
	if (Material && IsValid(Material) && Material->GetVectorParameterValue(FName(TEXT("Color")), Colour))
		return Colour;
	// Returns the constant and not Colour, so nothing a failed lookup may have written gets
	// through.
	return DefaultSurfaceColour;
}

// Adds LOD 0 as world-space triangles, with one flat colour for the whole component.
void AddStaticMesh(const UStaticMeshComponent& Component, FRenderScene& OutScene)
{
	const UStaticMesh* Mesh = Component.GetStaticMesh();
	const FStaticMeshRenderData* RenderData = Mesh ? Mesh->GetRenderData() : nullptr;
	if (!RenderData || RenderData->LODResources.Num() == 0)
		return;
	const FStaticMeshLODResources& LOD = RenderData->LODResources[0];
	const FPositionVertexBuffer& Positions = LOD.VertexBuffers.PositionVertexBuffer;
	TArray<uint32> Indices;
	LOD.IndexBuffer.GetCopy(Indices);
	const FTransform& Transform = Component.GetComponentTransform();
	const uint32 NumVertices = Positions.GetNumVertices();
	const FLinearColor Colour = SurfaceColourOf(Component);
	// A buffer without its CPU copy cannot be drawn here.
	if (NumVertices == 0 || Positions.GetVertexData() == nullptr || Indices.Num() < 3)
		return;
	// The bound drops a trailing partial triangle: with 7 indices the loop takes 0 to 2 and 3 to
	// 5, and leaves index 6.
	for (int32 I = 0; I + 2 < Indices.Num(); I += 3)
	{
		// The indices are unsigned, so one comparison per corner is the whole range check. A bad
		// corner costs its own triangle and not the mesh.
		if (Indices[I] >= NumVertices || Indices[I + 1] >= NumVertices || Indices[I + 2] >= NumVertices)
			continue;
		const auto P = [&](uint32 Index) { return Transform.TransformPosition(FVector(Positions.VertexPosition(Index))); };
		OutScene.Triangles.Add(FRenderTriangle{P(Indices[I]), P(Indices[I + 1]), P(Indices[I + 2]), Colour});
	}
}

// An unwritable Saved/ costs the shot, not the run.
void WritePendingScreenshot(const FSoftwareFrameBuffer& Frame)
{
	FString Error;
	if (!UE::SoftwareRenderer::SavePNG(Frame, FScreenshotRequest::GetFilename(), Error))
		std::fprintf(stderr, "Screenshot not written: %s\n", *Error);
	// Cleared on failure too: a path that cannot be written is tried once, and the second check in
	// Present finds nothing left over from the first.
	FScreenshotRequest::Reset();
}

void AddDynamicMesh(const UDynamicMeshComponent& Component, FRenderScene& OutScene)
{
	const UE::Geometry::FDynamicMesh3* Mesh = Component.GetMesh();
	if (!Mesh)
		return;
	const FTransform& Transform = Component.GetComponentTransform();
	const FLinearColor Colour = SurfaceColourOf(Component);
	// Triangle ids can have gaps after edits, so the loop runs to the id bound and IsTriangle
	// drops the unused ones.
	for (int32 T = 0; T < Mesh->MaxTriangleID(); ++T)
	{
		if (!Mesh->IsTriangle(T))
			continue;
		const UE::Geometry::FIndex3i Tri = Mesh->GetTriangle(T);
		const auto P = [&](int32 V) { return Transform.TransformPosition(FVector(Mesh->GetVertex(V))); };
		OutScene.Triangles.Add(FRenderTriangle{P(Tri.A), P(Tri.B), P(Tri.C), Colour});
	}
}
}

#if HS_WITH_SDL
// Owns the SDL window and one start of the video subsystem. It is created only after
// SDL_InitSubSystem succeeds, so the destructor always has exactly one start to give back, even
// when no window was opened and Handle is null.
struct FGameFrame::FWindow
{
	SDL_Window* Handle = nullptr;

	~FWindow()
	{
		if (Handle)
			SDL_DestroyWindow(Handle);
		// Comes after the window is destroyed, because the window depends on the video subsystem.
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
	}
};
#else
// Empty but complete, so the owning pointer can be destroyed in a build without SDL, where Window
// stays null.
struct FGameFrame::FWindow
{
};
#endif

FGameFrame::FGameFrame() = default;

FGameFrame::~FGameFrame()
{
	Stop();
}

// Also false when a window was asked for but no display or window could be had.
bool FGameFrame::HasWindow() const
{
	return Window.IsValid();
}

// The order matters: the display resolution is set before the engine's settings are read, the
// viewport has a size before the window is created from it, and the settings callback is installed
// once there is a window for it to act on.
void FGameFrame::Start()
{
	if (bStarted)
		return;
	bStarted = true;
	const TCHAR* CommandLine = FCommandLine::Get();
	const bool bWindowed = FParse::Param(CommandLine, TEXT("windowed"));
	// With both switches given, -windowed wins.
	const bool bFullscreen = !bWindowed && FParse::Param(CommandLine, TEXT("fullscreen"));

	if (bWindowed || bFullscreen)
	{
#if HS_WITH_SDL
		const bool bDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
		if (bDisplay && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
		{
			Window = MakeUnique<FWindow>();
			SDL_DisplayMode Mode;
			// Has to happen before GetDesktopResolution is read below. A failed query or an empty
			// mode leaves the resolution as it was.
			if (SDL_GetDesktopDisplayMode(0, &Mode) == 0 && Mode.w > 0 && Mode.h > 0)
				UGameUserSettings::SetDisplayDesktopResolution(FIntPoint(Mode.w, Mode.h));
		}
		else
			std::printf("No display is available: running headless (%s).\n", bDisplay ? SDL_GetError() : "DISPLAY is not set");
#else
		std::printf("This build has no window support (SDL2): running headless.\n");
#endif
	}

	GEngine = NewObject<UEngine>(nullptr, FName(TEXT("Engine")));
	// The engine has no outer, so the root set is what keeps it alive through garbage collection.
	GEngine->AddToRoot();
	GEngine->Init();
	UGameUserSettings* Settings = GEngine->GetGameUserSettings();
	// Headless and full-screen runs start at this size; only -windowed replaces it.
	FIntPoint Size = Settings->GetDesktopResolution();
	if (bWindowed)
	{
		// A window asked for on the command line starts at 1280x720 (or -ResX/-ResY) until settings change it.
		Settings->SetFullscreenMode(EWindowMode::Windowed);
		Settings->SetScreenResolution(FIntPoint(1280, 720));
		Settings->ApplySettings(true);
		// Read back instead of assumed to be 1280x720, since ApplySettings(true) may take a size
		// from the command line.
		Size = GEngine->GameViewport->GetViewportSizeXY();
	}
	GEngine->GameViewport->SetViewportSize(Size);

#if HS_WITH_SDL
	if (Window)
	{
		Uint32 Flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
		if (bFullscreen)
			Flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
		Window->Handle = SDL_CreateWindow("Hullsmith", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Size.X, Size.Y, Flags);
		// Resetting Window on failure also shuts the video subsystem down through the destructor
		// of FWindow.
		if (!Window->Handle)
		{
			std::printf("The window could not be opened: running headless (%s).\n", SDL_GetError());
			Window.Reset();
		}
		else
		{
			// The window manager may grant another size than the one asked for, so the viewport
			// follows the real one.
			int W = 0, H = 0;
			SDL_GetWindowSize(Window->Handle, &W, &H);
			GEngine->GameViewport->SetViewportSize(FIntPoint(W, H));
		}
	}
	// Tested again because the block above may have reset Window.
	if (Window)
	{
		SDL_Window* Handle = Window->Handle;
		// The callback keeps the raw window handle, so it has to be cleared before the window is
		// destroyed; Stop does so in that order.
		UGameUserSettings::OnSettingsApplied() = [Handle](EWindowMode::Type Mode, FIntPoint NewSize)
		{
			SDL_SetWindowFullscreen(Handle, Mode == EWindowMode::Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
			// Desktop full screen keeps the desktop's own size, so NewSize counts only in windowed
			// mode.
			if (Mode == EWindowMode::Windowed)
				SDL_SetWindowSize(Handle, NewSize.X, NewSize.Y);
			int W = 0, H = 0;
			SDL_GetWindowSize(Handle, &W, &H);
			if (W > 0 && H > 0 && GEngine && GEngine->GameViewport)
				GEngine->GameViewport->SetViewportSize(FIntPoint(W, H));
		};
	}
#endif
	// Made with or without a window, since a headless screenshot can include the HUD.
	Canvas = NewObject<UCanvas>(GEngine, FName(TEXT("Canvas")));
}

void FGameFrame::PumpInput(UWorld* World)
{
	APlayerController* Controller = World ? World->GetFirstPlayerController() : nullptr;
	// Opens the input frame even when headless, because the input script and the input hook use
	// the same controller later in the frame.
	if (Controller)
		Controller->BeginInputFrame();
#if HS_WITH_SDL
	if (!Window)
		return;
	SDL_Event Event;
	while (SDL_PollEvent(&Event))
	{
		switch (Event.type)
		{
		case SDL_QUIT:
			// Only a request: the current frame runs to its end, and the engine loop stops before
			// the next one.
			RequestEngineExit(TEXT("The window was closed"));
			break;
		case SDL_WINDOWEVENT:
			// SIZE_CHANGED covers both a resize by the user and one made by SDL_SetWindowSize.
			if (Event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && GEngine && GEngine->GameViewport)
				GEngine->GameViewport->SetViewportSize(FIntPoint(Event.window.data1, Event.window.data2));
			break;
		case SDL_MOUSEMOTION:
			if (Controller && Event.motion.which != SDL_TOUCH_MOUSEID)
				Controller->InputMouseMove(FVector2D(Event.motion.x, Event.motion.y));
			break;
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
			// Touches also arrive as synthetic mouse events: the finger events carry them.
			if (Controller && Event.button.which != SDL_TOUCH_MOUSEID)
			{
				// The pointer moves first, so the click lands where the button event happened even
				// if no motion event came before it.
				Controller->InputMouseMove(FVector2D(Event.button.x, Event.button.y));
				const FKey Key = Event.button.button == SDL_BUTTON_LEFT ? EKeys::LeftMouseButton : EKeys::RightMouseButton;
				Controller->InputKey(Key, Event.type == SDL_MOUSEBUTTONDOWN);
			}
			break;
		case SDL_FINGERDOWN:
		case SDL_FINGERUP:
		case SDL_FINGERMOTION:
			// The finger id is used directly as the touch index, so ids outside 0 to MaxTouches -
			// 1 are dropped.
			if (Controller && GEngine && GEngine->GameViewport && Event.tfinger.fingerId >= 0 &&
				Event.tfinger.fingerId < ETouchIndex::MaxTouches)
			{
				// SDL gives finger positions as fractions of the window: on a 1280x720 viewport,
				// (0.5, 0.25) becomes (640, 180).
				const FIntPoint Size = GEngine->GameViewport->GetViewportSizeXY();
				Controller->InputTouch(ETouchIndex::Type(Event.tfinger.fingerId), Event.type != SDL_FINGERUP,
					FVector2D(double(Event.tfinger.x) * Size.X, double(Event.tfinger.y) * Size.Y));
			}
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
			if (Controller && Event.key.keysym.sym == SDLK_ESCAPE)
				Controller->InputKey(EKeys::Escape, Event.type == SDL_KEYDOWN);
			else if (Controller && Event.key.keysym.sym == SDLK_SPACE)
				Controller->InputKey(EKeys::SpaceBar, Event.type == SDL_KEYDOWN);
			break;
		default:
			break;
		}
	}
#endif
}

void FGameFrame::DrawHUD(UWorld* World)
{
	if (!Canvas || !GEngine || !GEngine->GameViewport)
		return;
	const FIntPoint Size = GEngine->GameViewport->GetViewportSizeXY();
	// Runs before the HUD is looked up, so the canvas takes the current viewport size even when
	// there is no HUD to draw.
	Canvas->Init(Size.X, Size.Y);
	APlayerController* Controller = World ? World->GetFirstPlayerController() : nullptr;
	AHUD* HUD = Controller ? Controller->GetHUD() : nullptr;
	if (HUD && IsValid(HUD))
		HUD->PostRender(Canvas);
}

void FGameFrame::GatherScene(UWorld* World, FRenderScene& OutScene)
{
	for (UPrimitiveComponent* Component : UPrimitiveComponent::GetRegisteredComponents())
	{
		// A null World lets components of any world through.
		if (!IsValid(Component) || (World && Component->GetWorld() != World))
			continue;
		// Other kinds of component are left out of the picture. Lines thinner than 1 are widened
		// to 1, so a thickness of 0 becomes 1.
		if (const UStaticMeshComponent* Static = dynamic_cast<const UStaticMeshComponent*>(Component))
			AddStaticMesh(*Static, OutScene);
		else if (const UDynamicMeshComponent* Dynamic = dynamic_cast<const UDynamicMeshComponent*>(Component))
			AddDynamicMesh(*Dynamic, OutScene);
		else if (const ULineBatchComponent* Lines = dynamic_cast<const ULineBatchComponent*>(Component))
			for (const FBatchedLine& Line : Lines->GetLines())
				OutScene.Lines.Add(FRenderLine{Line.Start, Line.End, Line.Color, FMath::Max(Line.Thickness, 1.0f)});
	}
}

void FGameFrame::Present(UWorld* World)
{
	const bool bScreenshot = FScreenshotRequest::IsScreenshotRequested();
	if (!bScreenshot && !Window)
		return;
	if (!GEngine || !GEngine->GameViewport)
		return;
	const FIntPoint Size = GEngine->GameViewport->GetViewportSizeXY();
	FrameBuffer.Resize(Size.X, Size.Y);
	FRenderScene Scene;
	GatherScene(World, Scene);
	APlayerController* Controller = World ? World->GetFirstPlayerController() : nullptr;
	FMinimalViewInfo View;
	// The condition fills View before FViewProjection reads it. With no controller or no camera
	// view, a default projection is used and the canvas is still drawn.
	const FViewProjection Projection = Controller && Controller->GetViewTargetCameraView(View) ? FViewProjection(View, Size) : FViewProjection();
	UE::SoftwareRenderer::RenderScene(FrameBuffer, Projection, Scene);
	// A screenshot without the HUD is taken before the canvas goes on.
	if (bScreenshot && !FScreenshotRequest::ShouldShowUI())
		WritePendingScreenshot(FrameBuffer);
	if (Canvas)
		UE::SoftwareRenderer::RenderCanvas(FrameBuffer, *Canvas);
	++RenderedFrames;
	// Asked again and not taken from bScreenshot: a shot without the HUD has already cleared its
	// request, so it is not written twice.
	if (FScreenshotRequest::IsScreenshotRequested())
		WritePendingScreenshot(FrameBuffer);
#if HS_WITH_SDL
	if (Window && Window->Handle && FrameBuffer.GetWidth() > 0 && FrameBuffer.GetHeight() > 0)
	{
		// Has to outlive Source, which points into this array and does not copy it. The row length
		// is 4 bytes a pixel, so a width of 1280 gives 5120.
		TArray<uint8> Pixels = FrameBuffer.ToRGBA8();
		SDL_Surface* Source = SDL_CreateRGBSurfaceWithFormatFrom(Pixels.GetData(), FrameBuffer.GetWidth(), FrameBuffer.GetHeight(), 32,
			FrameBuffer.GetWidth() * 4, SDL_PIXELFORMAT_RGBA32);
		// Fetched anew each time, because a resize invalidates the earlier window surface.
		SDL_Surface* Target = SDL_GetWindowSurface(Window->Handle);
		if (Source && Target)
		{
			SDL_BlitSurface(Source, nullptr, Target, nullptr);
			SDL_UpdateWindowSurface(Window->Handle);
		}
		// Only Source is freed: Target belongs to the window.
		if (Source)
			SDL_FreeSurface(Source);
	}
#endif
}

void FGameFrame::Stop()
{
	if (!bStarted)
		return;
	bStarted = false;
	// This callback and the display resolution are static and would outlast the object, so both
	// are put back. The callback goes before the window whose handle it holds.
	UGameUserSettings::OnSettingsApplied() = nullptr;
	UGameUserSettings::SetDisplayDesktopResolution(FIntPoint(0, 0));
	Window.Reset();
	// The canvas has the engine as its outer, so the pointer is dropped before the engine is
	// destroyed.
	Canvas = nullptr;
	UEngine::DestroyGlobal();
}
