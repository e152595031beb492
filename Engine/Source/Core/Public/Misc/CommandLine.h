// FCommandLine: the process's command line as one text (the program name left out). It is only ever parsed
// (FParse), never handed to a shell.
#pragma once

#include "CoreTypes.h"

class FCommandLine
{
public:
	// The command line; empty until Set.
	static const TCHAR* Get();
	static bool Set(const TCHAR* NewCommandLine);
	static void Append(const TCHAR* AppendString);
	// Joins argv[1..] with spaces; an argument holding a space or a quote is quoted (inner quotes dropped).
	static bool SetFromArgV(int32 ArgC, const char* const* ArgV);
};
