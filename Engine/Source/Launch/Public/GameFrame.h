// FGameFrame (ours): what the engine's viewport, renderer and window do for the frame loop. It makes GEngine
// and sizes the game viewport, opens an SDL2 window when -windowed or -fullscreen is given and a display
// exists (headless otherwise, with one note when a window was asked for), feeds the window's mouse, touch and
// keys to the first player controller, draws the HUD on the frame's canvas, renders the frame when a window
// shows it or a screenshot waits, and writes screenshots as PNG.
#pragma once

#include "CoreMinimal.h"
#include "Rendering/SoftwareRenderer.h"

class UCanvas;
class UWorld;

class FGameFrame
{
public:
	FGameFrame();
	~FGameFrame();
	FGameFrame(const FGameFrame&) = delete;
	FGameFrame& operator=(const FGameFrame&) = delete;

	// GEngine, the viewport at the desktop's size, and the window when asked for on the command line.
	void Start();
	// Window events into the first player controller (after its just-pressed keys were cleared).
	void PumpInput(UWorld* World);
	// The first player controller's HUD draws on the frame's canvas.
	void DrawHUD(UWorld* World);
	// Renders when needed, writes the pending screenshot, shows the frame in the window.
	void Present(UWorld* World);
	// Closes the window and releases GEngine.
	void Stop();

	bool HasWindow() const;
	UCanvas* GetCanvas() const { return Canvas; }
	const FSoftwareFrameBuffer& GetFrameBuffer() const { return FrameBuffer; }
	int64 GetRenderedFrames() const { return RenderedFrames; }

	// The scene the renderer draws: every registered dynamic or static mesh component's triangles (coloured
	// by their first material's "Color"), and every registered line batch's lines.
	static void GatherScene(UWorld* World, FRenderScene& OutScene);

private:
	struct FWindow;
	TUniquePtr<FWindow> Window;
	UCanvas* Canvas = nullptr;
	FSoftwareFrameBuffer FrameBuffer;
	int64 RenderedFrames = 0;
	bool bStarted = false;
};
