#!/usr/bin/env bash
# Installs what Sorvel needs, builds the programs (not the tests, as a
# release build) and starts the window program. Run it as root, or as a user
# who may use sudo; a user who may not is told which packages to ask for.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "==> Checking the Debian packages Sorvel needs"
scripts/install-deps.sh
echo "==> Configuring a release build in build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
echo "==> Building sorvel and sorvel-cli into build/program/"
cmake --build build --target sorvel sorvel-cli
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "==> Built. There is no display here: start build/program/sorvel in a desktop"
  echo "    session (or install with: cmake --install build --strip), and use"
  echo "    build/program/sorvel-cli now, for example: build/program/sorvel-cli --help"
  exit 0
fi
echo "==> Starting build/program/sorvel"
exec build/program/sorvel "$@"
