#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test, builds the demo's optimised program with warnings as errors, then
# builds the fuzz targets with clang and runs each over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=ON
cmake --build build-ci -j"$(nproc)"
# The demo's build once more (gcc, optimised, NDEBUG: no state checks), the
# program and the demo's tools only, with warnings as errors: the warnings
# of the optimiser and of code compiled only without the checks show in no
# other build. No debug information: it changes no warning.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build-release -j"$(nproc)" --target zqvup mkdemo demoinfo zqdb zqparam
# The tests make many small database files; SQLite syncs each commit, so a
# memory file system keeps the run short where one is available.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR="$(mktemp -d /dev/shm/zqvup-test.XXXXXX)"
  trap 'rm -rf "$TMPDIR"' EXIT
fi
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-ci --output-on-failure -j"$(nproc)"
# The fuzz targets, built with clang and libFuzzer in build-fuzz/, each run
# once over its saved inputs (no fuzzing), so that they keep building.
BUILD_JOBS="$(nproc)" bash scripts/fuzz.sh --corpus
