#!/usr/bin/env bash
# Builds the program, makes a demo installation in a fresh folder (demo-run/),
# shows the data versions, runs the full upgrade without questions (the
# continuous run "U"), and shows the versions again and the update log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)" --target zqvup mkdemo demoinfo zqdb

demo="$PWD/demo-run"
rm -rf "$demo"
./build/mkdemo "$demo" --program ./build/zqvup --fixtures tools/demo/fixtures

echo
echo "== Data versions before"
./build/demoinfo versions "$demo"

echo
echo "== Full upgrade (continuous run, no questions)"
# The demo's own registry file; no terminal and no answers are needed for "U".
# The terminal front end also on a desktop, so that no window waits for a click.
status=0
ZQ_UI=terminal ZQ_REGISTRY="$demo/registry" "$demo/sys/zqvup" U </dev/null || status=$?
echo "zqvup exited with $status"

echo
echo "== Data versions after"
./build/demoinfo versions "$demo"

echo
echo "== Update log"
./build/demoinfo log "$demo"
