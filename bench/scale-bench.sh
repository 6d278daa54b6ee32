#!/usr/bin/env bash
# How sorvel-cli mirror grows with the tree: the same shape of tree (folders
# of 20 files of 1 to 2 KiB) with 500,000 and with 1,000,000 files, timed for
# the first copy, a re-run with nothing to do and the same with orphan
# removal, with the peak memory of each run. Twice the files should take at
# most 2.1 times as long, in under 8 MiB. Runs use --no-sync, so that the
# disk's write-back does not blur how the walk grows.
#
#   bench/scale-bench.sh [WORKDIR]        (RUNS=3 by default)
#
# Making the two trees takes several minutes the first time and about 3 GB.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(dirname "$here")"
work="${1:-$(mktemp -d /var/tmp/sorvel-scale-XXXXXX)}"
runs="${RUNS:-3}"

cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" --target sorvel-cli >/dev/null
sorvel="${SORVEL_CLI:-$top/build-bench/program/sorvel-cli}"

mkdir -p "$work"
declare -A shape=([500k]="50 500 20 2" [1m]="100 500 20 2")
for size in 500k 1m; do
  if [ ! -d "$work/src-$size" ]; then
    echo "making the tree of $size files ..."
    # shellcheck disable=SC2086
    perl "$here/make-tree.pl" "$work/src-$size" ${shape[$size]}
  fi
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
run() {  # label -> appends "seconds kilobytes" to results
  /usr/bin/time -f "%e %M" -o "$work/time.out" "${@:2}" >/dev/null
  echo "$1 $(cat "$work/time.out")" >>"$work/results"
}
rm -f "$work/results"
for ((i = 1; i <= runs; i++)); do
  for size in 500k 1m; do
    dst="$work/dst-$size"
    rm -rf "$dst"; sync
    run "$size first-copy" "$sorvel" mirror --quiet --no-sync "$work/src-$size/" "$dst"
    run "$size re-run" "$sorvel" mirror --quiet --no-sync "$work/src-$size/" "$dst"
    run "$size re-run-delete" "$sorvel" mirror --quiet --no-sync --delete-orphans \
      "$work/src-$size/" "$dst"
  done
  echo "run $i done"
done
rm -rf "$work"/dst-*

printf '\n%-16s %12s %12s %8s %16s\n' case "500k (s)" "1m (s)" ratio "peak RSS (KiB)"
for c in first-copy re-run re-run-delete; do
  a=$(awk -v c="500k $c" '$1" "$2 == c {print $3}' "$work/results" | median)
  b=$(awk -v c="1m $c" '$1" "$2 == c {print $3}' "$work/results" | median)
  m=$(awk -v c="$c" '$2 == c {print $4}' "$work/results" | sort -n | tail -1)
  awk -v c="$c" -v a="$a" -v b="$b" -v m="$m" \
    'BEGIN {printf "%-16s %12.2f %12.2f %7.2fx %16d\n", c, a, b, b / a, m}'
done
echo "targets: at most 2.1x for twice the files, under 8192 KiB"
