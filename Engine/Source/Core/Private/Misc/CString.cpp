/*
 * Case-insensitive comparison and search, plus boolean and numeric tests, for null-terminated
 * strings. Stristr is built on Strnicmp, and ToBool on Stricmp.
 */
#include "Misc/CString.h"

int32 FCString::Stricmp(const TCHAR* A, const TCHAR* B)
{
	for (;; ++A, ++B)
	{
		const unsigned char CA = static_cast<unsigned char>(FChar::ToLower(*A));
		const unsigned char CB = static_cast<unsigned char>(FChar::ToLower(*B));
		// CA == 0 is reached only when both strings end together, so the difference is then 0.
		// Neither pointer may be null.
		if (CA != CB || CA == 0)
			return static_cast<int32>(CA) - static_cast<int32>(CB);
	}
}

int32 FCString::Strnicmp(const TCHAR* A, const TCHAR* B, SIZE_T Count)
{
	for (; Count > 0; --Count, ++A, ++B)
	{
		const unsigned char CA = static_cast<unsigned char>(FChar::ToLower(*A));
		const unsigned char CB = static_cast<unsigned char>(FChar::ToLower(*B));
		if (CA != CB || CA == 0)
			return static_cast<int32>(CA) - static_cast<int32>(CB);
	}
	return 0;
}

const TCHAR* FCString::Stristr(const TCHAR* Haystack, const TCHAR* Needle)
{
	if (!Haystack || !Needle)
		return nullptr;
	const SIZE_T NeedleLen = std::strlen(Needle);
	if (NeedleLen == 0)
		return Haystack;
	// Strnicmp stops at the terminator, so a needle longer than the remaining text is not read
	// past the end.
	for (; *Haystack; ++Haystack)
		if (Strnicmp(Haystack, Needle, NeedleLen) == 0)
			return Haystack;
	return nullptr;
}

bool FCString::ToBool(const TCHAR* S)
{
	if (!S)
		return false;
	if (Stricmp(S, "true") == 0 || Stricmp(S, "yes") == 0 || Stricmp(S, "on") == 0)
		return true;
	if (Stricmp(S, "false") == 0 || Stricmp(S, "no") == 0 || Stricmp(S, "off") == 0)
		return false;
	// Other text counts by its leading integer: "2" is true, "maybe" is false.
	return Atoi(S) != 0;
}

bool FCString::IsNumeric(const TCHAR* S)
{
	if (!S || !*S)
		return false;
	if (*S == '-' || *S == '+')
		++S;
	bool bHasDot = false;
	bool bHasDigit = false;
	for (; *S; ++S)
	{
		if (*S == '.')
		{
			if (bHasDot)
				return false;
			bHasDot = true;
		}
		else if (FChar::IsDigit(*S))
		{
			bHasDigit = true;
		}
		else
		{
			return false;
		}
	}
	// At least one digit is required: "-.5" and "5." pass, "-" and "." do not.
	return bHasDigit;
}
