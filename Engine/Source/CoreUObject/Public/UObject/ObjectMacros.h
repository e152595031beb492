// Object flags. Garbage is not among them: it is an internal state (MarkAsGarbage, IsValid).
#pragma once

#include "CoreTypes.h"

enum EObjectFlags : int32
{
	RF_NoFlags = 0x00000000,
	RF_Public = 0x00000001,
	RF_Standalone = 0x00000002,
	RF_Transactional = 0x00000008,
	RF_ClassDefaultObject = 0x00000010,
	RF_ArchetypeObject = 0x00000020,
	// Not saved; made at run time and thrown away with the session.
	RF_Transient = 0x00000040,
	// Set by the collector when it begins destroying the object (BeginDestroy ran).
	RF_BeginDestroyed = 0x00008000,
};

constexpr EObjectFlags operator|(EObjectFlags A, EObjectFlags B) { return EObjectFlags(int32(A) | int32(B)); }
constexpr EObjectFlags operator&(EObjectFlags A, EObjectFlags B) { return EObjectFlags(int32(A) & int32(B)); }
constexpr EObjectFlags operator~(EObjectFlags A) { return EObjectFlags(~int32(A)); }
inline EObjectFlags& operator|=(EObjectFlags& A, EObjectFlags B) { return A = A | B; }
inline EObjectFlags& operator&=(EObjectFlags& A, EObjectFlags B) { return A = A & B; }
