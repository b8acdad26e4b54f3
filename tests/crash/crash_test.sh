#!/usr/bin/env bash
# The crash test of full runs: builds the program and its benchmark tools in
# Release in a build folder of its own (build-crash/), makes a scaled demo installation of every kind and
# kills the full upgrade (both runs of the demo) with SIGKILL at random
# moments. After each kill it checks, on a copy (the next run must meet the
# journals the kill left), that every database opens and holds its old or
# its upgraded content; then that further runs, and one more, complete the
# upgrade with the content of an uninterrupted one, leave no journal, work
# file, pending mark, partial copy or temporary file, keep every backup as
# the database it copied, and leave an update log that holds every record of
# the uninterrupted runs (bench/crash_upgrade.cpp, bench/crash_checks.h).
# Not part of CI or scripts/test.sh: 100 kills take several minutes.
#
#   bash tests/crash/crash_test.sh [--kills N] [--scale ROWS] [--seed S] [--near-compactions] [--work DIR] [--keep]
#
# --near-compactions draws the moments from the compactions of the
# uninterrupted runs only (the rewrite of the file in place, its record, its mark).
#
# Exits 0 when no kill left an unreadable or half-upgraded database, a file
# behind, an unsound backup or an update log that lacks a record, and every
# further run succeeded.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/crash/build_crash.sh
build_crash "$(nproc)" zqvup mkdemo crash_upgrade
# Later options override these defaults.
exec "./$build/crash_upgrade" --mkdemo "./$build/mkdemo" --program "./$build/zqvup" \
  --fixtures tools/demo/fixtures --kills 100 --scale 10000 "$@"
