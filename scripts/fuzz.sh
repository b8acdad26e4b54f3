#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz/ with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each for the given number of seconds.
#
#   scripts/fuzz.sh [seconds] [target...]     # default: 600 seconds, every target
#   FUZZ_JOBS=3 scripts/fuzz.sh 600           # up to three targets at once
#   scripts/fuzz.sh --corpus [target...]      # each once over its regression
#                                             # inputs, no fuzzing (CI)
#
# Each target starts from its regression inputs in tests/fuzz/corpus/<target>/
# and grows a working corpus in build-fuzz/corpus/<target>/. A crashing input
# is kept as build-fuzz/crashes/<target>/crash-*; once the fault is mended,
# copy it into tests/fuzz/corpus/<target>/, where CTest runs it with the
# ordinary build (test fuzz_corpus.<target>). The log of each run is
# build-fuzz/logs/<target>.log. Clang is installed with apt-get when missing.
#
# With --corpus, each target runs every input of tests/fuzz/corpus/<target>/
# once and stops: the check that CI (scripts/test.sh) makes so that the
# targets keep building with clang and keep passing their saved inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus_only=0
if [ "${1:-}" = "--corpus" ]; then
  corpus_only=1
  seconds=0
else
  seconds="${1:-600}"
fi
shift || true
jobs="${FUZZ_JOBS:-1}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found; installing clang" >&2
  # libFuzzer's runtime is only recommended by clang.
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y clang libclang-rt-dev
  else
    sudo apt-get install -y clang libclang-rt-dev
  fi
fi

build=build-fuzz
# Warnings as errors: this optimised clang build is one of those the README
# makes, and it compiles code that Debug builds leave out.
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -Werror" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do
    name="$(basename "$src" .cpp)"
    targets+=("${name%_fuzz}")
  done
fi
cmake --build "$build" -j"${BUILD_JOBS:-3}" --target "${targets[@]/%/_fuzz}"

# The targets make small database files; a memory file system keeps them fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR="$(mktemp -d /dev/shm/zqvup-fuzz.XXXXXX)"
  trap 'rm -rf "$TMPDIR"' EXIT
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t="$1"
  mkdir -p "$build/corpus/$t" "$build/crashes/$t" "$build/logs"
  local start=$SECONDS
  local rc=0
  if [ "$corpus_only" -eq 1 ]; then
    # -runs=0: reads and runs the inputs given, writes no new ones.
    "$build/${t}_fuzz" "tests/fuzz/corpus/$t" -runs=0 -rss_limit_mb=4096 -timeout=30 \
      -artifact_prefix="$build/crashes/$t/" >"$build/logs/$t.log" 2>&1 || rc=$?
  else
    # -max_len: without it libFuzzer grows inputs up to the largest seed
    # (one is 40 KB), and the slow big inputs crowd out the small ones that
    # find most; the corpus runs above keep every seed whole.
    "$build/${t}_fuzz" "$build/corpus/$t" "tests/fuzz/corpus/$t" \
      -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=4096 -timeout=30 \
      -artifact_prefix="$build/crashes/$t/" >"$build/logs/$t.log" 2>&1 || rc=$?
  fi
  local ran=$((SECONDS - start))
  if [ "$rc" -eq 0 ]; then
    echo "$t: ran clean for ${ran}s ($(grep -c '' "$build/logs/$t.log") log lines)"
  else
    echo "$t: FAILED after ${ran}s (exit $rc); inputs in $build/crashes/$t/, log $build/logs/$t.log"
    [ "$corpus_only" -eq 1 ] && tail -n 40 "$build/logs/$t.log"
  fi
  return "$rc"
}

failed=0
running=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
