#!/usr/bin/env bash
# Builds the program, makes a demo installation in a fresh folder (demo-run/),
# shows the data versions, runs the full upgrade with its questions answered
# from an answers file, and shows the versions again and the update log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)" --target zqvup mkdemo demoinfo zqdb zqparam

demo="$PWD/demo-run"
rm -rf "$demo"
./build/mkdemo "$demo" --program ./build/zqvup --fixtures tools/demo/fixtures

echo
echo "== Data versions before"
./build/demoinfo versions "$demo"

echo
echo "== Full upgrade (full run, questions answered from an answers file)"
# The continuous run "U" declines the standard databases' confirmation gates,
# so the demo runs the full run and answers its questions from a file
# (docs/answers-file.md).
mkdir -p "$demo/backup"
answers="$demo/answers.txt"
cat >"$answers" <<EOF
# Design documents: the backup asked for before the upgrade.
$demo/backup/zq設計書.mdb
# Design documents: run the code conversion of the design document?
yes
# Standard and user databases: this run takes them to 10 (their first
# stages); their second stages come in the next run.
# User database: the backup asked for before the upgrade.
$demo/backup/zqﾕｰｻﾞｰ.mdb
# Learning database: the backup asked for before the upgrade.
$demo/backup/zq学習.mdb
# Other-settings database: the backup asked for before the upgrade.
$demo/backup/zqその他.mdb
# Restart the estimation program?
no
EOF
# The demo's own registry file; the answers file stands in for a terminal.
# The terminal front end also on a desktop, so that no window waits for a click.
status=0
ZQ_UI=terminal ZQ_REGISTRY="$demo/registry" ZQ_ANSWERS="$answers" "$demo/sys/zqvup" </dev/null || status=$?
echo "zqvup exited with $status"

echo
echo "== Data versions after the first run"
./build/demoinfo versions "$demo"

echo
echo "== Second run (full run: the second stages of the standard and user databases)"
# A continuous run would decline the standard database's long step, so this
# run is a full one with its own answers.
answers2="$demo/answers2.txt"
cat >"$answers2" <<EOF
# Standard database: the long step of the second stage; run it?
yes
# User database: the backup asked for before its second stage.
$demo/backup/zqﾕｰｻﾞｰ-2.mdb
# Restart the estimation program?
no
EOF
ZQ_UI=terminal ZQ_REGISTRY="$demo/registry" ZQ_ANSWERS="$answers2" "$demo/sys/zqvup" </dev/null || status=$?
echo "zqvup exited with $status"

echo
echo "== Data versions after"
./build/demoinfo versions "$demo"

echo
echo "== Update log"
./build/demoinfo log "$demo"
