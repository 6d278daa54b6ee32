#!/usr/bin/env bash
# Compares two sorvel-cli builds on the tree of mirror-bench.sh, runs of the
# two interleaved so that the disk's good and bad moments fall on both:
# no-change re-run with and without orphan removal, the deletion case and the
# first copy, medians (and fastest) of RUNS runs each.
#
#   bench/ab-bench.sh WORKDIR OLD-SORVEL-CLI NEW-SORVEL-CLI      (RUNS=11)
#
# WORKDIR must hold src and src-changed as mirror-bench.sh leaves them.
set -euo pipefail
work="$1"; shift
runs="${RUNS:-11}"
[ -d "$work/src" ] && [ -d "$work/src-changed" ] || { echo "run mirror-bench.sh on $work first"; exit 2; }
names=(old new)
bins=("$1" "$2")

declare -A times
seconds() {  # command... -> elapsed seconds
  /usr/bin/time -f "%e" -o "$work/ab.time" "$@" >/dev/null
  cat "$work/ab.time"
}
for k in 0 1; do
  rm -rf "$work/ab-${names[$k]}"
  "${bins[$k]}" mirror --quiet "$work/src/" "$work/ab-${names[$k]}" >/dev/null
done
for ((i = 1; i <= runs; i++)); do
  for k in 0 1; do
    n=${names[$k]} b=${bins[$k]} d="$work/ab-${names[$k]}"
    times[$n rerun]+="$(seconds "$b" mirror --quiet "$work/src/" "$d") "
    times[$n rerun-delete]+="$(seconds "$b" mirror --quiet --delete-orphans "$work/src/" "$d") "
  done
done
for ((i = 1; i <= (runs + 1) / 2; i++)); do
  for k in 0 1; do
    n=${names[$k]} b=${bins[$k]} d="$work/ab-del-${names[$k]}"
    rm -rf "$d"; cp -a "$work/src" "$d"; sync
    times[$n deletion]+="$(seconds "$b" mirror --quiet --delete-orphans "$work/src-changed/" "$d") "
    rm -rf "$d"; sync
    times[$n first-copy]+="$(seconds "$b" mirror --quiet "$work/src/" "$d") "
  done
done
rm -rf "$work"/ab-*

stats() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {printf "%.3f (fastest %.3f)", (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2, a[1]}'; }
printf '%-14s %-26s %-26s\n' case "old: median (fastest)" "new: median (fastest)"
for c in rerun rerun-delete deletion first-copy; do
  printf '%-14s %-26s %-26s\n' "$c" "$(stats <<<"${times[old $c]}")" "$(stats <<<"${times[new $c]}")"
done
