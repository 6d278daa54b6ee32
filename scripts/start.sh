#!/usr/bin/env bash
# Installs what Sorvel needs, builds the programs (not the tests) and starts
# the window program. Run it as root, or as a user who may use sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "==> Installing the Debian packages Sorvel needs"
scripts/install-deps.sh
echo "==> Configuring the build in build/"
cmake -S . -B build -G Ninja
echo "==> Building sorvel and sorvel-cli into build/program/"
cmake --build build --target sorvel sorvel-cli
echo "==> Starting build/program/sorvel"
exec build/program/sorvel "$@"
