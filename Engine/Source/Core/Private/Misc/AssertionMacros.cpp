/*
 * Reports failed checks and ensures on stderr; a failed check then aborts the process, while a
 * failed ensure returns to its caller.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "CoreTypes.h"

namespace UE::Core::Private
{
namespace
{
void PrintFailure(const char* Kind, const char* Expr, const char* File, int Line, const char* Format, va_list Args)
{
	std::fprintf(stderr, "%s: %s [File:%s] [Line: %d]", Kind, Expr, File, Line);
	// Without a Format, Args is left unread and only the header line is printed.
	if (Format)
	{
		std::fputs("\n", stderr);
		std::vfprintf(stderr, Format, Args);
	}
	std::fputs("\n", stderr);
	// Flushed here because abort() need not flush open streams.
	std::fflush(stderr);
}
}

void OnCheckFailed(const char* Expr, const char* File, int Line, const char* Format, ...)
{
	va_list Args;
	va_start(Args, Format);
	PrintFailure("Assertion failed", Expr, File, Line, Format, Args);
	va_end(Args);
	std::abort();
}

void OnEnsureFailed(const char* Expr, const char* File, int Line, const char* Format, ...)
{
	va_list Args;
	va_start(Args, Format);
	PrintFailure("Ensure condition failed", Expr, File, Line, Format, Args);
	va_end(Args);
}
}
