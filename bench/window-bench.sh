#!/usr/bin/env bash
# Times a protection run with "File detail" on in the window program against
# the same run in sorvel-cli: 50,000 new files copied, a log line for each.
#
#   bench/window-bench.sh [WORKDIR]          (RUNS=3 by default)
#
# The window program is started under Xvfb with protection on and an interval
# of one second, so its first scheduled run starts one second after start-up;
# the run's end is seen when it writes sorvel.log ("Keep on disk" is on). The
# same measurement with an empty source is subtracted, leaving the run.
# Needs xvfb, xauth, rsync, time and perl besides the build packages.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(dirname "$here")"
work="${1:-$(mktemp -d /var/tmp/sorvel-wbench-XXXXXX)}"
runs="${RUNS:-3}"

cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" >/dev/null
[ -d "$work/src" ] || perl "$here/make-tree.pl" "$work/src"
mkdir -p "$work/empty"

# A settings file with one set SOURCE -> DESTINATION, protection on every
# second, "File detail" and "Keep on disk" on.
write_settings() {  # folder source destination
  perl -e '
    my ($file, $src, $dst) = @ARGV;
    my $text = sub { pack("a256", $_[0]) };
    my $header = pack("l<6", 1, 1, 0, 1, 1, 1000) . ("\0" x 16) . pack("l<4", 0, 0, 0, 1) . pack("l<6", 0, 0, 0, 0, 0, 0);
    my $record = $text->("bench") . $text->($src) . pack("l<2", 1, 0) . ("\0" x 80)
               . pack("l<", 1) . $text->($dst) . pack("l<", 0);
    open(my $out, ">:raw", $file) or die; print $out $header, $record; close $out;
  ' "$1/sorvel21.dat" "$2" "$3"
}

program="$work/program"
rm -rf "$program"; mkdir -p "$program"
cp "$top"/build-bench/program/* "$program/"
mkdir -m 700 -p "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"

window_run() {  # source -> seconds until the log file is written
  rm -rf "$work/dst" "$program/sorvel.log"
  write_settings "$program" "$1/" "$work/dst"
  sync
  xvfb-run -a -s "-screen 0 800x700x24" bash -c '
    # Waits without starting a process each time (sleep would take CPU
    # from the run being timed): read times out on a pipe nobody writes.
    exec {never}<> <(:)
    start=$EPOCHREALTIME
    "$0/sorvel" & pid=$!
    while [ ! -e "$1" ]; do read -r -t 0.005 -u "$never" || true; done
    made=$EPOCHREALTIME
    while [ ! -f "$0/sorvel.log" ]; do read -r -t 0.005 -u "$never" || true; done
    end=$EPOCHREALTIME
    kill $pid; wait $pid 2>/dev/null || true
    echo "$end - $start" | bc -l >"$2"
    echo "$end - $made" | bc -l >>"$2"
  ' "$program" "$work/dst" "$work/window.out"
  head -1 "$work/window.out"
  tail -1 "$work/window.out" >"$work/window.run"
}

cli_run() {  # source -> seconds
  rm -rf "$work/dst" "$program/sorvel.log"
  write_settings "$program" "$1/" "$work/dst"
  sync
  /usr/bin/time -f "%e" -o "$work/time.out" "$program/sorvel-cli" run >/dev/null
  cat "$work/time.out"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
w_full=(); w_empty=(); c_full=(); w_made=()
for ((i = 1; i <= runs; i++)); do
  w_empty+=("$(window_run "$work/empty")")
  w_full+=("$(window_run "$work/src")")
  w_made+=("$(cat "$work/window.run")")
  c_full+=("$(cli_run "$work/src")")
done
we=$(printf '%s\n' "${w_empty[@]}" | median)
wf=$(printf '%s\n' "${w_full[@]}" | median)
cf=$(printf '%s\n' "${c_full[@]}" | median)
wm=$(printf '%s\n' "${w_made[@]}" | median)
awk -v we="$we" -v wf="$wf" -v cf="$cf" -v wm="$wm" 'BEGIN {
  printf "window program: %.2f s to the log file, %.2f s with an empty source: the run %.2f s\n", wf, we, wf - we
  printf "window program: %.2f s from the destination folder made to the log file\n", wm
  printf "sorvel-cli run: %.2f s\n", cf
  printf "window / cli: %.2fx, from the destination made %.2fx (target <= 1.1)\n", (wf - we) / cf, wm / cf }'
