# The two commands of the README: `make test` and (once there is something to show) `make demo`.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# CMake's makefiles run make recursively; without this every level prints its directory messages.
MAKEFLAGS += --no-print-directory

.PHONY: all test bootstrap configure build asan tsan bench demo install check-install fuzz clean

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

# Fuzzing: the libFuzzer targets of tests/fuzz, built with clang (ASan+UBSan) in their own tree and
# run FUZZ_SECONDS each; fails on any finding (its input is kept in build-fuzz/fuzz-findings).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_sql fuzz_procedure fuzz_connstr fuzz_sqltext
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
