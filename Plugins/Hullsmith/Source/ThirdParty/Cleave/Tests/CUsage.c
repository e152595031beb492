/* The interface as a C caller sees it: the header compiles as C, the records are filled with C
 * initialisers, and a refused run and the freeing of its result work from C. */
#include "hs_cleave.h"

#include <stdio.h>
#include <string.h>

/* Runs the library through its C interface and returns 0 when all holds, or 1 with a reason in the
   caller's buffer. Compile-time checks first pin the record sizes and status values. The run then
   feeds an open mesh with counting callbacks, checks the refusal, frees the result repeatedly, and
   reuses the same record for a null mesh. */
_Static_assert(sizeof(hs_cleave_mesh) == 32, "hs_cleave_mesh");
_Static_assert(sizeof(hs_cleave_settings) == 32, "hs_cleave_settings");
_Static_assert(sizeof(hs_cleave_callbacks) == 32, "hs_cleave_callbacks");
_Static_assert(sizeof(hs_cleave_parallel_options) == 24, "hs_cleave_parallel_options");
_Static_assert(sizeof(hs_cleave_piece) == 32, "hs_cleave_piece");
_Static_assert(sizeof(hs_cleave_result) == 528, "hs_cleave_result");
/* The 16 bytes before the error text and the 512 from it onwards make up the 528 asserted above. */
_Static_assert(offsetof(hs_cleave_result, error) == 16, "hs_cleave_result error");
_Static_assert(HS_CLEAVE_OK == 1 && HS_CLEAVE_FAILED == 0 && HS_CLEAVE_CANCELLED == 2, "status values");

static int32_t c_cancel(void* user)
{
    int* calls = (int*)user;
    /* The user pointer is the caller's array, so this counts polls in its element 0; returning 0
       lets the run go on. */
    ++*calls;
    return 0;
}

static void c_progress(void* user, double fraction, const char* stage)
{
    int* calls = (int*)user;
    if (fraction == 0.0 && strcmp(stage, "Validating input") == 0) {
        calls[1] += 1;
    }
}

static int fail(char* error, size_t size, const char* text)
{
    /* Passing the text through "%s" keeps any percent sign in a library message from being read as
       a format. */
    snprintf(error, size, "%s", text);
    return 1;
}

int hs_cleave_c_usage(char* error, size_t error_size)
{
    /* A tetrahedron with only three triangles: refused by the shape check. */
    static const double vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    /* The face 1-2-3 is left out, so edges 1-2, 2-3 and 3-1 each belong to one triangle only. */
    static const int32_t indices[] = {0, 2, 1, 0, 1, 3, 0, 3, 2};
    const hs_cleave_mesh mesh = {vertices, 4, indices, 3};
    const hs_cleave_settings settings = {0.05, 8, 2000, 20, 150, 3, 1234};
    int calls[2] = {0, 0};
    const hs_cleave_callbacks callbacks = {calls, c_cancel, c_progress, NULL};
    const hs_cleave_parallel_options options = {sizeof(hs_cleave_parallel_options), 1, NULL, NULL};
    hs_cleave_result result;
    hs_cleave_status status;

    memset(&result, 0, sizeof(result));
    status = hs_cleave_run_parallel(&mesh, &settings, &callbacks, &options, &result);
    if (status != HS_CLEAVE_FAILED) {
        return fail(error, error_size, "a three-triangle mesh was not refused");
    }
    if (strcmp(result.error, "Expected a non-empty closed triangle mesh with 32-bit indices.") != 0) {
        return fail(error, error_size, result.error);
    }
    /* Even a refused run must poll for cancellation at least once and announce validation exactly
       once. */
    if (result.pieces != NULL || result.piece_count != 0 || calls[0] < 1 || calls[1] != 1) {
        return fail(error, error_size, "unexpected result record or callbacks");
    }
    hs_cleave_free_result(&result);
    /* Freeing an already freed record, and then null, must do no harm. */
    hs_cleave_free_result(&result);
    hs_cleave_free_result(NULL);

    status = hs_cleave_run(NULL, &settings, NULL, &result);
    if (status != HS_CLEAVE_FAILED || strcmp(result.error, "Input and settings are required.") != 0) {
        return fail(error, error_size, "a null mesh was not refused from C");
    }
    hs_cleave_free_result(&result);
    /* Freeing must also clear the refusal's message, not just the pieces. */
    return result.error[0] == '\0' ? 0 : fail(error, error_size, "free_result left an error text");
}
