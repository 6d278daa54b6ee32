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

# Manual pages that render, completion, and the systemd user units.
for page in sorvel sorvel-cli; do
  [ -f "$prefix/share/man/man1/$page.1" ] || fail "no manual page $page.1"
  man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | grep -q "^NAME" || fail "man -l $page.1"
done
grep -qx "ExecStart=$prefix/bin/sorvel-cli run" "$prefix/lib/systemd/user/sorvel.service" \
  || fail "sorvel.service: $(grep ExecStart "$prefix/lib/systemd/user/sorvel.service")"
grep -qx "OnCalendar=hourly" "$prefix/lib/systemd/user/sorvel.timer" || fail "sorvel.timer"
completion="$prefix/share/bash-completion/completions/sorvel-cli"
offered() {  # words... : what completion offers for the last word
  PATH="$prefix/bin:$PATH" bash -c '
    source "$1"; shift
    complete -p sorvel-cli >/dev/null || exit 1
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _sorvel_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
offered sorvel-cli st | grep -qx status || fail "completion does not offer status"
offered sorvel-cli run --release-hold D | grep -qx Docs || fail "completion does not offer the set"

# Uninstalling by the manifest leaves no link behind.
xargs -d '\n' rm -f < "$build/install_manifest.txt"
[ -z "$(find "$prefix/bin" -mindepth 1 2>/dev/null)" ] || fail "left in bin/: $(ls "$prefix/bin")"
