#!/usr/bin/env bash
# Builds the program and runs it on a demo installation.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
./build/zqvup --help || true
