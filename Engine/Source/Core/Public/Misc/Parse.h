// FParse: reading switches and values from a command line. Matching ignores case.
#pragma once

#include "Containers/UnrealString.h"
#include "CoreTypes.h"

class FParse
{
public:
	// A switch "-Param" (or "/Param") as a whole word of Stream. Param is given without the dash.
	static bool Param(const TCHAR* Stream, const TCHAR* Param);
	// The value after Match ("Name=") where Match starts a word (after the start, a space, '-' or '/'). A
	// quoted value runs to the closing quote; otherwise it runs to the next space (or, when
	// bShouldStopOnSeparator, to the next ',' or ')' too). False when Match is absent.
	static bool Value(const TCHAR* Stream, const TCHAR* Match, FString& Value, bool bShouldStopOnSeparator = true);
	// Numeric values: false (Value unchanged) when absent or not a whole number in range / a finite number.
	static bool Value(const TCHAR* Stream, const TCHAR* Match, int32& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, float& Value);
	static bool Value(const TCHAR* Stream, const TCHAR* Match, double& Value);
	// "Name=True/False/Yes/No/On/Off/1/0"; false (Value unchanged) when absent or none of these.
	static bool Bool(const TCHAR* Stream, const TCHAR* Match, bool& OnOff);
};
