// Contracts checked in debug builds (the debug, asan and tsan presets), compiled out of release ones.
// A broken contract is a fault of the library, not of its input: it reports where and stops the
// process, so a test run points straight at it. Input errors stay exceptions and statuses.
#pragma once

namespace hs_cleave {

[[noreturn]] void AssertFailed(const char* Condition, const char* File, int Line);

} // namespace hs_cleave

#if defined(HS_CLEAVE_ENABLE_ASSERTS)
#define HS_CLEAVE_ASSERT(Condition) \
    ((Condition) ? static_cast<void>(0) : ::hs_cleave::AssertFailed(#Condition, __FILE__, __LINE__))
#else
// The condition is not evaluated, but stays compiled so that it cannot rot.
#define HS_CLEAVE_ASSERT(Condition) static_cast<void>(sizeof(static_cast<bool>(Condition)))
#endif
