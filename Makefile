# The two commands of the README: `make test` and (once there is something to show) `make demo`.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# CMake's makefiles run make recursively; without this every level prints its directory messages.
MAKEFLAGS += --no-print-directory

.PHONY: all test bootstrap configure build asan tsan tsan-threads bench demo install check-install fuzz clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Sanitizer builds live in their own trees. On Debian 12's toolchain the leak checker at exit
# crashes ("Tracer caught signal 11") reading the thread-local storage of threads that still run
# then, through its __tls_get_addr interception; the suite runs without that interception.
# The font configuration library under Qt keeps caches to the end of the process (tests/support/lsan-qt.supp).
asan:
	@ASAN_OPTIONS="intercept_tls_get_addr=0$${ASAN_OPTIONS:+:$$ASAN_OPTIONS}" \
	  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/support/lsan-qt.supp$${LSAN_OPTIONS:+:$$LSAN_OPTIONS}" \
	  UBSAN_OPTIONS="print_stacktrace=1$${UBSAN_OPTIONS:+:$$UBSAN_OPTIONS}" \
	  $(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="-DORVAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

tsan:
	@$(MAKE) --no-print-directory test BUILD=build-tsan CMAKE_FLAGS="-DORVAN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug"

# ThreadSanitizer on the tests that run threads against each other (alerts and their listener, the
# platform's threads, events and named mutex, callbacks, cancelled and stopped requests, concurrent
# connections): only the binaries they live in are built in build-tsan, and only those tests run.
# AsaEvents is left out: two of its threads load the client library at once, and the sanitizer, which
# does not see the dynamic loader's lock, now and then reports the library's static initialisation
# racing with its first use.
TSAN_THREADED := ^(Alert|Ways/WaitingReceiveEnds|Thread\.|Event\.|NamedMutex\.|AsaCallbacks\.|Requests\.|Stops\.|UnconditionalStop\.|Cases/(Stops|UnconditionalStop)|CancelledChange\.|Isolation\.|TwoConnections\.|Natives\.)
tsan-threads: bootstrap
	@cmake -S . -B build-tsan -DORVAN_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target test_platform test_asa test_engine
	@ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -R '$(TSAN_THREADED)'

# Fuzzing: the libFuzzer targets of tests/fuzz, built with clang (ASan+UBSan) in their own tree and
# run FUZZ_SECONDS each; fails on any finding (its input is kept in build-fuzz/fuzz-findings).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_sql fuzz_procedure fuzz_connstr fuzz_sqltext fuzz_forms
fuzz:
	@scripts/bootstrap --fuzz
	@cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVAN_FUZZ=ON -DORVAN_STATIC=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DORVAN_PARTS=platform;core;engine" >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@tests/fuzz/run build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Benchmarks: installs the peers' packages first, then configures again so CMake finds them.
bench:
	@scripts/bootstrap --bench
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) --target orvan_bench -j $(JOBS)
	@$(BUILD)/bin/orvan_bench $(BENCH_ARGS)

# The main example on the bundled engine (examples/Demo.cpp); DEMO_ARGS="--debug" shows the library's trace.
# The build before it is quiet: its progress lines are dropped, warnings and errors (stderr) still show.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) >/dev/null
	@$(BUILD)/bin/orvan_demo $(DEMO_ARGS)

# Headers, libraries, the CMake package, orvan.pc and the bundled engine into PREFIX.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Installs into a temporary prefix and builds and runs examples/query against it (as CI does).
check-install: build
	@scripts/check-install $(BUILD)

clean:
	rm -rf build build-asan build-tsan build-static build-fuzz
