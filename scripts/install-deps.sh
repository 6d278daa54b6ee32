#!/usr/bin/env bash
# Installs the Debian packages Sorvel needs.
#   scripts/install-deps.sh           what building and running need
#   scripts/install-deps.sh --tests   and what the full test run adds
# Packages already there are not installed again. As a user without sudo,
# it names the packages to ask an administrator for, and ends with status 1.
set -euo pipefail
packages=(cmake ninja-build g++ qt6-base-dev)
if [ "${1:-}" = "--tests" ]; then
  # GoogleTest, rsync (compared with), clang (fuzzing), dbus (a private bus
  # for the notification tests), desktop-file-utils, man-db and bash (the
  # install test checks the entry, the manual pages and the completion),
  # openssh-server and -client (remote destinations, tested on the loopback).
  packages+=(libgtest-dev googletest rsync clang libclang-rt-14-dev dbus desktop-file-utils
             man-db bash openssh-server openssh-client)
elif [ -n "${1:-}" ]; then
  echo "usage: scripts/install-deps.sh [--tests]" >&2
  exit 2
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "All the packages needed are installed."
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    SUDO="sudo"
  elif command -v sudo >/dev/null && [ -t 0 ]; then
    SUDO="sudo"  # asks for the password
  else
    echo "Please ask an administrator to run: apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends ca-certificates "${missing[@]}"
