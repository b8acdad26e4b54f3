#!/usr/bin/env bash
# The fault-injection test of whole upgrades, every case: builds the program,
# its tools and the fault library in Release (build-crash/, the crash test's
# build folder), makes the demo installation and runs the demo's two full
# runs with the N-th write, truncation or sync of a file of the installation
# failing with ENOSPC, and separately with EIO, that call alone and every
# call from it on, for every N up to the run's number of such calls
# (bench/fault_upgrade.cpp, bench/fault_checks.h). Before the cases it
# judges the uninterrupted runs' calls under a power cut on a file system
# that makes names durable only with their folder's flush
# (bench/durability_checks.h). After each case it checks
# that every database is as before or as after its upgrade, that the run
# says it failed and why in a clear text, that no record of the update log
# was lost behind an exit 0, and that further runs reach the targets and
# leave no file behind. Not part of CI or scripts/test.sh, which run a
# spread sample of the cases (ctest -R fault_upgrade): all of them, about
# 4,000, take the better part of an hour.
#
#   bash tests/crash/fault_test.sh [--runs 1,2] [--errors ENOSPC,EIO] [--modes once,on]
#       [--sample K | --case RUN:ERROR:MODE:N ...] [--jobs J] [--scale ROWS] [--work DIR] [--keep] [--verbose]
#
# Exits 0 when no case had a finding. Prints one line per faulty case, the
# counts by kind and the command that repeats one case (in a work folder of
# the same path: the numbers of the calls depend on its length).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/crash/build_crash.sh
build_crash "$(nproc)" zqvup mkdemo fault_upgrade io_fault_shim
# The installations live in memory where a memory file system is at hand.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# Later options override these defaults.
exec "./$build/fault_upgrade" --mkdemo "./$build/mkdemo" --program "./$build/zqvup" \
  --shim "./$build/libio_fault_shim.so" --fixtures tools/demo/fixtures --jobs "$(nproc)" "$@"
