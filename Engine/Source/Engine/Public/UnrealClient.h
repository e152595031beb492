// FScreenshotRequest: a screenshot asked for now and taken at the end of the frame (the frame loop's
// screenshot step writes Saved/Screenshots/<name>.png).
#pragma once

#include "CoreMinimal.h"

class FScreenshotRequest
{
public:
	// Asks for a screenshot named InFilename (".png" is added when missing). The name must be a plain file
	// name (letters, digits, '-', '_', '.', spaces; not starting with '.'; at most 200 bytes): anything else
	// is refused with a line on stderr, and false (ours: the engine returns nothing). bShowUI: with the HUD.
	// bAddFilenameSuffix: the stand-in never adds a numbered suffix.
	static bool RequestScreenshot(const FString& InFilename, bool bInShowUI, bool bAddFilenameSuffix);
	static bool IsScreenshotRequested() { return bIsScreenshotRequested; }
	static bool ShouldShowUI() { return bShowUI; }
	// The full path of the pending screenshot.
	static const FString& GetFilename() { return Filename; }
	static void Reset();

	// Ours: why a name is refused, or empty when it is a plain file name.
	static FString CheckPlainFileName(const FString& Name);

private:
	static inline bool bIsScreenshotRequested = false;
	static inline bool bShowUI = true;
	static inline FString Filename;
};
