// Basic types, character type, assertion macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>

// Fixed-width integers with the engine's names. int64 is long long, as on every engine platform, so that
// "%lld" and "%llu" match it exactly.
typedef signed char int8;
typedef unsigned char uint8;
typedef short int16;
typedef unsigned short uint16;
typedef int int32;
typedef unsigned int uint32;
typedef long long int64;
typedef unsigned long long uint64;
typedef std::size_t SIZE_T;
typedef std::ptrdiff_t PTRINT;
typedef std::uintptr_t UPTRINT;

// Text is UTF-8 throughout this engine: a TCHAR is one UTF-8 code unit.
typedef char TCHAR;
typedef char ANSICHAR;
typedef char UTF8CHAR;
#define TEXT(x) x
#define UTF8TEXT(x) x

#define INDEX_NONE (-1)

#define MAX_uint8 ((uint8)0xff)
#define MAX_uint16 ((uint16)0xffff)
#define MAX_uint32 ((uint32)0xffffffff)
#define MAX_int8 ((int8)0x7f)
#define MAX_int16 ((int16)0x7fff)
#define MAX_int32 ((int32)0x7fffffff)
#define MIN_int32 ((int32)0x80000000)
#define MAX_int64 ((int64)0x7fffffffffffffffLL)
#define MIN_int64 ((int64)0x8000000000000000LL)
#define MAX_uint64 ((uint64)0xffffffffffffffffULL)
#define MAX_flt (3.402823466e+38F)
#define MAX_dbl (1.7976931348623158e+308)

#define FORCEINLINE inline __attribute__((always_inline))
#define FORCENOINLINE __attribute__((noinline))
#define UE_ARRAY_COUNT(Array) (sizeof(Array) / sizeof((Array)[0]))

#define UE_STRINGIZE_IMPL(x) #x
#define UE_STRINGIZE(x) UE_STRINGIZE_IMPL(x)
// "File(Line)" of the place it is written, for debug names of tasks.
#define UE_SOURCE_LOCATION TEXT(__FILE__ "(" UE_STRINGIZE(__LINE__) ")")

// Asks a constructor to zero its value rather than leave it uninitialised.
enum EForceInit
{
	ForceInit,
	ForceInitToZero
};
enum ENoInit
{
	NoInit
};

// Assertions. check/checkf are always active: a broken contract stops the process with its location.
// ensure/ensureMsgf report once per site and let the caller go on.
namespace UE::Core::Private
{
[[noreturn]] void OnCheckFailed(const char* Expr, const char* File, int Line, const char* Format, ...)
	__attribute__((format(printf, 4, 5)));
void OnEnsureFailed(const char* Expr, const char* File, int Line, const char* Format, ...)
	__attribute__((format(printf, 4, 5)));
}

#define check(expr)                                                                                      \
	do                                                                                                   \
	{                                                                                                    \
		if (!(expr)) [[unlikely]]                                                                        \
			::UE::Core::Private::OnCheckFailed(#expr, __FILE__, __LINE__, nullptr);                      \
	} while (0)
#define checkf(expr, format, ...)                                                                        \
	do                                                                                                   \
	{                                                                                                    \
		if (!(expr)) [[unlikely]]                                                                        \
			::UE::Core::Private::OnCheckFailed(#expr, __FILE__, __LINE__, format __VA_OPT__(, ) __VA_ARGS__); \
	} while (0)
#define checkNoEntry() ::UE::Core::Private::OnCheckFailed("Enclosing block should never be called", __FILE__, __LINE__, nullptr)
#define checkSlow(expr) ((void)0)
#define verify(expr) check(expr)

#define ensureMsgf(expr, format, ...)                                                                    \
	([&]() -> bool {                                                                                     \
		if ((expr)) [[likely]]                                                                           \
			return true;                                                                                 \
		static std::atomic<bool> bReported{false};                                                       \
		if (!bReported.exchange(true))                                                                   \
			::UE::Core::Private::OnEnsureFailed(#expr, __FILE__, __LINE__, format __VA_OPT__(, ) __VA_ARGS__); \
		return false;                                                                                    \
	}())
#define ensure(expr) ensureMsgf(expr, nullptr)
