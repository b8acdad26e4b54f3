# Sourced by the crash, fault and neighbour tests (run from the top of the
# tree): their Release build with the state checks on, in a folder of its
# own (build-crash/), so that no other build's generator or options get in
# the way; Ninja when the folder is new, whatever it was made with after.
#
#   build_crash JOBS TARGET...
build=build-crash
build_crash() {
  local jobs=$1
  shift
  local generator=()
  [ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_BENCH=ON -DZQ_SANITIZE=OFF \
    -DZQ_STATE_CHECKS=ON >/dev/null
  cmake --build "$build" -j"$jobs" --target "$@"
}
