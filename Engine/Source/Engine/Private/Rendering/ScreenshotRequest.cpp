/*
 * Records one pending screenshot request after checking the requested name against a short list of
 * allowed characters. Since no path separator passes that check, the name joined to the screenshot
 * directory stays a single file name in it.
 */
#include <cstdio>

#include "Misc/Paths.h"
#include "UnrealClient.h"

namespace
{
constexpr int32 MaxNameBytes = 200;
}

FString FScreenshotRequest::CheckPlainFileName(const FString& Name)
{
	// An empty result means the name is acceptable. This test must come first because Name[0] is
	// read below.
	if (Name.IsEmpty())
		return TEXT("the name is empty");
	if (Name.Len() > MaxNameBytes)
		return FString::Printf(TEXT("the name is longer than %d bytes"), MaxNameBytes);
	if (Name[0] == '.')
		return TEXT("the name starts with '.'");
	for (int32 I = 0; I < Name.Len(); ++I)
	{
		const TCHAR C = Name[I];
		const bool bPlain = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_' ||
							C == '.' || C == ' ';
		if (!bPlain)
			return TEXT("only letters, digits, '-', '_', '.' and spaces may appear in it");
	}
	return FString();
}

bool FScreenshotRequest::RequestScreenshot(const FString& InFilename, bool bInShowUI, bool bAddFilenameSuffix)
{
	const FString Problem = CheckPlainFileName(InFilename);
	if (!Problem.IsEmpty())
	{
		std::fprintf(stderr, "Screenshot refused: \"%s\" is not a plain file name (%s).\n", *InFilename, *Problem);
		return false;
	}
	FString Name = InFilename;
	// "shot" becomes "shot.png", while "shot.png" is kept. The suffix is added after the length
	// check, so the stored name can exceed MaxNameBytes by four.
	if (!Name.EndsWith(TEXT(".png")))
		Name += TEXT(".png");
	Filename = FPaths::ScreenShotDir() + Name;
	bShowUI = bInShowUI;
	bIsScreenshotRequested = true;
	return true;
}

void FScreenshotRequest::Reset()
{
	bIsScreenshotRequested = false;
	Filename = FString();
}
