#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a packager or a user with
# "cmake --install build --prefix DIR" would, and checks what lands there.
#   install-test.sh BUILD-FOLDER
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# The programs on the PATH, as links into the program folder.
for program in sorvel sorvel-cli; do
  [ -L "$prefix/bin/$program" ] || fail "no link bin/$program"
  [ "$(readlink -f "$prefix/bin/$program")" = "$(readlink -f "$prefix/lib/sorvel/$program")" ] \
    || fail "bin/$program does not lead to lib/sorvel/$program"
done
[ -f "$prefix/lib/sorvel/sorvel.installed" ] || fail "no marker in the program folder"

# The desktop entry names the prefix given at install time.
entry="$prefix/share/applications/sorvel.desktop"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx "Exec=$prefix/lib/sorvel/sorvel" "$entry" || fail "Exec line: $(grep Exec "$entry")"
[ -f "$prefix/share/icons/hicolor/128x128/apps/sorvel.png" ] || fail "no icon"

# The installed sorvel-cli runs, and keeps its settings per user.
export XDG_CONFIG_HOME="$prefix/config"
"$prefix/bin/sorvel-cli" --version | grep -q '^sorvel-cli ' || fail "sorvel-cli --version"
"$prefix/bin/sorvel-cli" set add --allow-missing Docs /home/docs /backup/docs >/dev/null || fail "set add"
[ -f "$prefix/config/sorvel/sorvel21.dat" ] || fail "the settings did not go to the user's folder"
[ ! -e "$prefix/lib/sorvel/sorvel21.dat" ] || fail "the settings went into the program folder"
"$prefix/bin/sorvel-cli" sets | grep -qx "Settings folder: $prefix/config/sorvel" \
  || fail "sets does not name the user's folder"
