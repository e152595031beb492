/*
 * Cleave: approximate convex decomposition of closed triangle meshes.
 *
 * Plain-function interface. A caller zeroes an hs_cleave_result, calls hs_cleave_run or
 * hs_cleave_run_parallel, reads the status and the result, and calls hs_cleave_free_result before it
 * reuses the record. No exception ever leaves these functions; every failure is a status code and a
 * text in the result. The library keeps no pointer to a caller's record after a call returns.
 */
#ifndef HS_CLEAVE_H
#define HS_CLEAVE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HS_CLEAVE_ERROR_SIZE 512
#define HS_CLEAVE_MAX_CONCURRENCY 256

/* Return codes of the run functions (a signed 32-bit value). */
typedef int32_t hs_cleave_status;
#define HS_CLEAVE_FAILED 0
#define HS_CLEAVE_OK 1
#define HS_CLEAVE_CANCELLED 2

/* Input mesh, read only during the call: vertex_count x 3 coordinates, triangle_count x 3 indices. */
typedef struct hs_cleave_mesh {
    const double* vertices;
    uint64_t vertex_count;
    const int32_t* indices;
    uint64_t triangle_count;
} hs_cleave_mesh;

typedef struct hs_cleave_settings {
    double threshold;          /* concavity threshold, (0, 1], in half the largest side of the mesh's box */
    int32_t max_hulls;         /* 1 .. 65536, shared by the connected components */
    int32_t sample_resolution; /* 1 .. 1000000 */
    int32_t planes_per_axis;   /* 1 .. 512 */
    int32_t search_iterations; /* 1 .. 100000 */
    int32_t search_depth;      /* 1 .. 16 */
    int32_t seed;              /* any value */
} hs_cleave_settings;

/* Non-zero asks the library to stop. Called from the calling thread and from work-item threads at once. */
typedef int32_t (*hs_cleave_cancel_fn)(void* user);
/* Never decreasing within one run; called only on the calling thread. */
typedef void (*hs_cleave_progress_fn)(void* user, double fraction, const char* stage);
/* A note or warning for the user; called only on the calling thread. */
typedef void (*hs_cleave_message_fn)(void* user, const char* text);

typedef struct hs_cleave_callbacks {
    void* user;
    hs_cleave_cancel_fn cancel;
    hs_cleave_progress_fn progress;
    hs_cleave_message_fn message;
} hs_cleave_callbacks;

typedef void (*hs_cleave_work_item_fn)(void* context, int32_t index);
/* Must call item(context, i) exactly once for every i in [0, count), on any threads and in any order,
 * and return only when every call has returned. Its return value is ignored. */
typedef int32_t (*hs_cleave_parallel_for_fn)(void* user, int32_t count, hs_cleave_work_item_fn item,
                                             void* context);

/* Size-prefixed so that a later library can grow it. */
typedef struct hs_cleave_parallel_options {
    uint32_t struct_size; /* 24 in this version; smaller is refused */
    int32_t concurrency;  /* 1 .. HS_CLEAVE_MAX_CONCURRENCY; above 1 enables the parallel path */
    void* user;
    hs_cleave_parallel_for_fn parallel_for; /* required when concurrency is above 1 */
} hs_cleave_parallel_options;

/* One convex piece; owns its arrays (released only by hs_cleave_free_result). */
typedef struct hs_cleave_piece {
    double* vertices;
    uint64_t vertex_count;
    int32_t* indices;
    uint64_t triangle_count;
} hs_cleave_piece;

typedef struct hs_cleave_result {
    hs_cleave_piece* pieces;
    uint64_t piece_count;
    char error[HS_CLEAVE_ERROR_SIZE];
} hs_cleave_result;

hs_cleave_status hs_cleave_run_parallel(const hs_cleave_mesh* mesh, const hs_cleave_settings* settings,
                                        const hs_cleave_callbacks* callbacks,
                                        const hs_cleave_parallel_options* options, hs_cleave_result* result);

/* hs_cleave_run_parallel with no parallel options: a serial run. */
hs_cleave_status hs_cleave_run(const hs_cleave_mesh* mesh, const hs_cleave_settings* settings,
                               const hs_cleave_callbacks* callbacks, hs_cleave_result* result);

/* Releases every array of the result and zeroes the record. Null and zeroed records are harmless. */
void hs_cleave_free_result(hs_cleave_result* result);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(hs_cleave_mesh) == 32, "hs_cleave_mesh is a fixed boundary record");
static_assert(offsetof(hs_cleave_mesh, vertex_count) == 8 && offsetof(hs_cleave_mesh, indices) == 16 &&
                  offsetof(hs_cleave_mesh, triangle_count) == 24,
              "hs_cleave_mesh layout");
static_assert(sizeof(hs_cleave_settings) == 32, "hs_cleave_settings is a fixed boundary record");
static_assert(offsetof(hs_cleave_settings, max_hulls) == 8 && offsetof(hs_cleave_settings, sample_resolution) == 12 &&
                  offsetof(hs_cleave_settings, planes_per_axis) == 16 &&
                  offsetof(hs_cleave_settings, search_iterations) == 20 &&
                  offsetof(hs_cleave_settings, search_depth) == 24 && offsetof(hs_cleave_settings, seed) == 28,
              "hs_cleave_settings layout");
static_assert(sizeof(hs_cleave_callbacks) == 32, "hs_cleave_callbacks is a fixed boundary record");
static_assert(offsetof(hs_cleave_callbacks, cancel) == 8 && offsetof(hs_cleave_callbacks, progress) == 16 &&
                  offsetof(hs_cleave_callbacks, message) == 24,
              "hs_cleave_callbacks layout");
static_assert(sizeof(hs_cleave_parallel_options) == 24, "hs_cleave_parallel_options is a fixed boundary record");
static_assert(offsetof(hs_cleave_parallel_options, concurrency) == 4 &&
                  offsetof(hs_cleave_parallel_options, user) == 8 &&
                  offsetof(hs_cleave_parallel_options, parallel_for) == 16,
              "hs_cleave_parallel_options layout");
static_assert(sizeof(hs_cleave_piece) == 32, "hs_cleave_piece is a fixed boundary record");
static_assert(sizeof(hs_cleave_result) == 528, "hs_cleave_result is a fixed boundary record");
static_assert(offsetof(hs_cleave_result, piece_count) == 8 && offsetof(hs_cleave_result, error) == 16,
              "hs_cleave_result layout");
#endif

#endif /* HS_CLEAVE_H */
