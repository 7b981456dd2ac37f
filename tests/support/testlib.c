/* liborvantestlib.so: a tiny shared library with known C entry points, loaded by tests that exercise
   run-time library loading (search path, explicit path, entry-point lookup, reference counting). */
#include <stdint.h>

#define ORVAN_TEST_EXPORT __attribute__((visibility("default")))

static int32_t Counter = 0;

/* Adds two numbers: proves that a resolved entry point is really called with its arguments. */
ORVAN_TEST_EXPORT int32_t orvan_test_add(int32_t a, int32_t b) { return a + b; }

/* The library's own name, a fixed text. */
ORVAN_TEST_EXPORT const char* orvan_test_name(void) { return "orvantestlib"; }

/* Counts its calls; state lives in the loaded image, so it shows whether two loads share one image
   and whether an unload and reload started afresh. */
ORVAN_TEST_EXPORT int32_t orvan_test_counter(void) { return ++Counter; }

/* Stores a value in the image and answers the previous one. */
static int32_t Stored = 0;
ORVAN_TEST_EXPORT int32_t orvan_test_exchange(int32_t value) {
    int32_t Old = Stored;
    Stored = value;
    return Old;
}
