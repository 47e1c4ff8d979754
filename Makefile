# Two entry points: `make demo` and `make test`. Both install what the build
# needs first, so a fresh machine needs nothing else.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# `make fuzz`: a separate clang build with libFuzzer and sanitizers, each
# target run for FUZZ_SECONDS (fuzz/README.md).
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
# `make fuzz-build`: the same fuzz targets compiled and linked (clang,
# libFuzzer, the sanitizers), without optimisation and without running them,
# in a build folder of its own; CI runs it so that the fuzz build cannot stop
# compiling unnoticed. The corpora are replayed by `make test`.
FUZZ_CHECK_BUILD_DIR ?= build-fuzz-check
# `make sanitize`: the suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own, then run; a
# finding fails the test that made it (in the tool run by an end-to-end
# test, through a report status of its own: tests/e2e/run_binary.h), and a
# test that cannot hold under the sanitizers is skipped, saying why.
# SANITIZE_LABELS narrows the run to ctest labels (CI: unit|e2e).
SANITIZE_BUILD_DIR ?= build-sanitize
SANITIZE_LABELS ?=
# Warnings in our own code fail the build (TARNVUE_WERROR); `make ...
# WERROR=OFF` builds through them.
WERROR ?= ON

.PHONY: deps configure build demo test sanitize bench fuzz fuzz-build clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTARNVUE_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The demo builds only the two programs it runs, then shows its output.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tarnvue run-project
	./scripts/demo.sh $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && TARNCTL_USAGE_STATS=0 ctest --output-on-failure -j $(JOBS)

# The interpreter's profile-guided build is off here: its training run
# would be a sanitized program of its own, and the profile is for speed.
sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTARNVUE_WERROR=$(WERROR) \
	  -DTARNVUE_DUKTAPE_PGO=OFF -DTARNVUE_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	cd $(SANITIZE_BUILD_DIR) && TARNCTL_USAGE_STATS=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) $(if $(SANITIZE_LABELS),-L '$(SANITIZE_LABELS)')

bench: build
	./bench/run.sh $(BUILD_DIR)

fuzz:
	./scripts/install-deps.sh --fuzz
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTARNVUE_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_targets
	./fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

fuzz-build:
	./scripts/install-deps.sh --fuzz
	cmake -S . -B $(FUZZ_CHECK_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DTARNVUE_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZ_CHECK_BUILD_DIR) -j $(JOBS) --target fuzz_targets

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR) $(FUZZ_CHECK_BUILD_DIR) $(SANITIZE_BUILD_DIR)
