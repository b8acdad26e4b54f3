#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (root, non-interactive).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libsqlite3-dev libsqlitecpp-dev libssl-dev
      nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev lhasa
      libfltk1.3-dev libfontconfig-dev fonts-ipafont-gothic xvfb clang libclang-rt-dev)
# libfltk1.3-dev and libfontconfig-dev: the window front end (built only when
# they are found); fonts-ipafont-gothic: Japanese glyphs for it (far smaller
# than fonts-noto-cjk); xvfb: the virtual display its test runs on; clang and
# libclang-rt-dev (libFuzzer, only recommended by clang): the fuzz targets.
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
