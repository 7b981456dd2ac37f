/* A tiny shared library for the core tests: the session loads it as its "client library" and the
   test driver resolves and calls its entry points. */
int orvan_testlib_answer(void) { return 42; }

static int init_count;
int orvan_testlib_init(void) { return ++init_count; }
