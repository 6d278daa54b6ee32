#!/usr/bin/env bash
# Starts sorvel from a copy of the program folder under Xvfb and saves a
# screenshot of each page: tools/screenshot.sh OUTDIR [SETTINGS-FILE]
# Needs xvfb, xauth, x11-apps, imagemagick and xdotool.
set -euo pipefail
out="$(mkdir -p "$1" && cd "$1" && pwd)"
top="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
cp "$top"/build/program/* "$work/"
[ $# -ge 2 ] && cp "$2" "$work/sorvel21.dat"
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
xvfb-run -a -s "-screen 0 800x700x24" bash -c '
  "$0/sorvel" & pid=$!
  sleep 2
  win=$(xdotool search --name "Sorvel Folder Protection" | head -1)
  for page in 0 1 2 3; do
    geometry=$(xdotool getwindowgeometry "$win" | awk "/Position/ {print \$2} /Geometry/ {print \$2}" | tr "\n" " ")
    read -r pos size <<<"$geometry"
    x=${pos%,*}; y=${pos#*,}; w=${size%x*}; h=${size#*x}
    # The tabs are ~90 px apart on the strip at the top of the window.
    xdotool mousemove $((x + 30 + page * 85)) $((y + 10)) click 1
    sleep 0.7
    import -window root -crop "${w}x${h}+${x}+${y}" "$1/page-$page.png"
  done
  kill $pid
' "$work" "$out"
rm -rf "$work"
