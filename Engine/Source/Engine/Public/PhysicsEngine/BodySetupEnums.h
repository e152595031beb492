// How a body answers traces: with its simple shapes, its triangles, or both.
#pragma once

#include "CoreTypes.h"

enum ECollisionTraceFlag : int
{
	// The project's default (see UBodySetup::GetProjectDefaultCollisionTraceFlag).
	CTF_UseDefault,
	CTF_UseSimpleAndComplex,
	CTF_UseSimpleAsComplex,
	CTF_UseComplexAsSimple,
	CTF_MAX,
};
