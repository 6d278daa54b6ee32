#!/usr/bin/env bash
# Installs the Debian packages that building and testing Sorvel need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  ca-certificates cmake ninja-build g++ libgtest-dev googletest rsync \
  clang libclang-rt-14-dev qt6-base-dev desktop-file-utils dbus
