#!/usr/bin/env bash
# Builds Sorvel with its tests in build/ and runs every test.
# SORVEL_WERROR=ON turns compiler warnings into errors (CI does this).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DSORVEL_WARNINGS_AS_ERRORS="${SORVEL_WERROR:-OFF}"
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
