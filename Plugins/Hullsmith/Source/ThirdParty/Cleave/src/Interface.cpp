// The plain-function entry points.
#include "hs_cleave.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

extern "C" {

hs_cleave_status hs_cleave_run_parallel(const hs_cleave_mesh*, const hs_cleave_settings*, const hs_cleave_callbacks*,
                                        const hs_cleave_parallel_options*, hs_cleave_result* result)
{
    if (result == nullptr) {
        return HS_CLEAVE_FAILED;
    }
    std::snprintf(result->error, HS_CLEAVE_ERROR_SIZE, "%s", "Cleave is not built yet.");
    return HS_CLEAVE_FAILED;
}

hs_cleave_status hs_cleave_run(const hs_cleave_mesh* mesh, const hs_cleave_settings* settings,
                               const hs_cleave_callbacks* callbacks, hs_cleave_result* result)
{
    return hs_cleave_run_parallel(mesh, settings, callbacks, nullptr, result);
}

void hs_cleave_free_result(hs_cleave_result* result)
{
    if (result != nullptr) {
        std::memset(result, 0, sizeof(*result));
    }
}

} // extern "C"
