#!/usr/bin/env bash
# The neighbour test, longer than its sample in CI: builds the program and
# its benchmark tools in Release in build-crash/ (as the crash test), then
# runs the demo's two full runs several times on a scaled installation
# while other programs are at work on every database of it: a holder that
# opens each file before the runs and writes through that same connection
# after them, and a committer that commits a row every few milliseconds all
# through the runs (bench/neighbour_upgrade.cpp). Every commit a neighbour
# was told succeeded must be in the file at the database's path, every
# holder's write must land there, both runs must exit 0 and reach the demo's
# versions, and every database must pass the engine's integrity check.
# Not part of CI or scripts/test.sh (CI runs one round on the plain demo:
# neighbour_upgrade.sample).
#
#   bash tests/crash/neighbour_test.sh [--rounds N] [--scale ROWS] [--interval MS] [--work DIR] [--keep]
#
# Exits 0 when no round had a finding.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/crash/build_crash.sh
build_crash "${BUILD_JOBS:-3}" zqvup mkdemo neighbour_upgrade
# Later options override these defaults.
exec "./$build/neighbour_upgrade" --mkdemo "./$build/mkdemo" --program "./$build/zqvup" \
  --fixtures tools/demo/fixtures --rounds 10 --scale 3000 "$@"
