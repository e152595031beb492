/*
 * Prints the failed condition to stderr, then aborts.
 */
#include "Assert.h"

#include <cstdio>
#include <cstdlib>

namespace hs_cleave {

void AssertFailed(const char* Condition, const char* File, int Line)
{
    std::fprintf(stderr, "%s:%d: contract broken: %s\n", File, Line, Condition);
    // abort() need not flush open streams itself.
    std::fflush(stderr);
    std::abort();
}

} // namespace hs_cleave
