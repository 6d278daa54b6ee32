#!/usr/bin/env bash
# Times sorvel-cli mirror against rsync -a and cp -a on a tree of 50,000 files
# of 1 to 16 KiB in 2,500 folders (or the shape SHAPE="TOP SUB FILES" given to
# make-tree.pl: SHAPE="20 50 20" makes 20,000 files): the initial copy and a
# re-run with nothing to do, each without and with orphan removal (sorvel-cli
# --delete-orphans against rsync -a --delete), medians of RUNS runs each, with
# the peak memory of each tool. sorvel-cli runs with --no-sync for the
# comparisons (the other tools leave their data to the page cache) and as it
# runs by default, with one syncfs per destination ("-sync"), compared with
# cp -a followed by sync -f ("cp-sync").
#
#   bench/mirror-bench.sh [WORKDIR]     (RUNS=5 by default)
#
# SORVEL_CLI=PATH times another sorvel-cli build instead of the one built here
# (to compare two builds on the same tree).
#
# Needs rsync and GNU time: apt-get install -y rsync time
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(dirname "$here")"
work="${1:-$(mktemp -d /var/tmp/sorvel-bench-XXXXXX)}"
runs="${RUNS:-5}"

for tool in rsync /usr/bin/time perl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install -y rsync time perl)"; exit 2; }
done

cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" --target sorvel-cli >/dev/null
sorvel="${SORVEL_CLI:-$top/build-bench/program/sorvel-cli}"

src="$work/src"
if [ ! -d "$src" ]; then
  echo "making the tree in $src ..."
  # shellcheck disable=SC2086
  perl "$here/make-tree.pl" "$src" ${SHAPE:-}
fi
echo "tree: $(find "$src" -type f | wc -l) files, $(find "$src" -mindepth 1 -type d | wc -l) folders, $(du -sh "$src" | cut -f1)"

copy() {  # tool destination
  case "$1" in
    sorvel) "$sorvel" mirror --quiet --no-sync "$src/" "$2" >/dev/null ;;
    sorvel-del) "$sorvel" mirror --quiet --no-sync --delete-orphans "$src/" "$2" >/dev/null ;;
    sorvel-sync) "$sorvel" mirror --quiet "$src/" "$2" >/dev/null ;;
    sorvel-del-sync) "$sorvel" mirror --quiet --delete-orphans "$src/" "$2" >/dev/null ;;
    rsync) rsync -a "$src/" "$2/" ;;
    rsync-del) rsync -a --delete "$src/" "$2/" ;;
    cp) if [ -d "$2" ]; then cp -a "$src/." "$2/"; else cp -a "$src" "$2"; fi ;;
    cp-sync) if [ -d "$2" ]; then cp -a "$src/." "$2/"; else cp -a "$src" "$2"; fi
             sync -f "$2" ;;
  esac
}
export -f copy
export sorvel src

measure() {  # tool destination -> "seconds kilobytes"
  sync
  /usr/bin/time -f "%e %M" -o "$work/time.out" bash -c 'copy "$@"' _ "$1" "$2"
  cat "$work/time.out"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

declare -A initial rerun memory
tools=(sorvel sorvel-del sorvel-sync sorvel-del-sync rsync rsync-del cp cp-sync)
for ((i = 1; i <= runs; i++)); do
  for tool in "${tools[@]}"; do
    dst="$work/dst-$tool"
    rm -rf "$dst"
    read -r t m < <(measure "$tool" "$dst")
    initial[$tool]+="$t "
    memory[$tool]+="$m "
    read -r t m < <(measure "$tool" "$dst")
    rerun[$tool]+="$t "
    memory[$tool]+="$m "
  done
  echo "run $i done"
done

# The copies must be complete and equal to the source.
for tool in "${tools[@]}"; do
  diff -r "$src" "$work/dst-$tool" >/dev/null || { echo "$tool: copy differs from the source"; exit 1; }
done

printf '\n%-16s %12s %12s %14s\n' tool "initial (s)" "re-run (s)" "peak RSS (KiB)"
for tool in "${tools[@]}"; do
  ini=$(tr ' ' '\n' <<<"${initial[$tool]}" | grep . | median)
  re=$(tr ' ' '\n' <<<"${rerun[$tool]}" | grep . | median)
  mem=$(tr ' ' '\n' <<<"${memory[$tool]}" | grep . | sort -n | tail -1)
  printf '%-16s %12s %12s %14s\n' "$tool" "$ini" "$re" "$mem"
  eval "ini_${tool//-/_}=$ini re_${tool//-/_}=$re"
done
# The deletion case: 1% of the files modified, 1% added and 1% deleted in a
# changed copy of the tree, mirrored with orphan removal over a destination
# that holds the unchanged tree.
changed="$work/src-changed"
if [ ! -d "$changed" ]; then
  cp -a "$src" "$changed"
  find "$changed" -type f -name 'f*.bin' | sort | awk 'NR % 100 == 1' | while read -r f; do
    head -c 4096 /dev/urandom >"$f"; touch -d '+1 hour' "$f"; done  # surely stale
  find "$changed" -type f -name 'f*.bin' | sort | awk 'NR % 100 == 2' | xargs rm -f
  find "$changed" -mindepth 2 -type d | sort | awk 'NR % 5 == 0' | while read -r d; do
    head -c 8192 /dev/urandom >"$d/new.bin"; done
fi
declare -A deletion
for ((i = 1; i <= runs; i++)); do
  for tool in sorvel sorvel-sync rsync; do
    dst="$work/dst-del-$tool"
    rm -rf "$dst"; cp -a "$src" "$dst"; sync
    case "$tool" in
      sorvel) cmd=("$sorvel" mirror --quiet --no-sync --delete-orphans "$changed/" "$dst") ;;
      sorvel-sync) cmd=("$sorvel" mirror --quiet --delete-orphans "$changed/" "$dst") ;;
      rsync) cmd=(rsync -a --delete "$changed/" "$dst/") ;;
    esac
    /usr/bin/time -f "%e %M" -o "$work/time.out" "${cmd[@]}" >/dev/null
    read -r t m <"$work/time.out"
    deletion[$tool]+="$t "
  done
done
for tool in sorvel sorvel-sync rsync; do
  diff -r "$changed" "$work/dst-del-$tool" >/dev/null || { echo "$tool: deletion case differs"; exit 1; }
done
del_sorvel=$(tr ' ' '\n' <<<"${deletion[sorvel]}" | grep . | median)
del_sorvel_sync=$(tr ' ' '\n' <<<"${deletion[sorvel-sync]}" | grep . | median)
del_rsync=$(tr ' ' '\n' <<<"${deletion[rsync]}" | grep . | median)
printf '\ndeletion case (1%% modified, 1%% added, 1%% deleted): sorvel %s s (%s s with its sync), rsync --delete %s s\n' \
  "$del_sorvel" "$del_sorvel_sync" "$del_rsync"

awk -v sd="$del_sorvel" -v rd="$del_rsync" -v si="$ini_sorvel" -v ri="$ini_rsync" -v ci="$ini_cp" \
    -v sr="$re_sorvel" -v rr="$re_rsync" -v sdi="$ini_sorvel_del" -v rdi="$ini_rsync_del" \
    -v sdr="$re_sorvel_del" -v rdr="$re_rsync_del" -v ss="$ini_sorvel_sync" -v cs="$ini_cp_sync" 'BEGIN {
  printf "\ninitial copy: %.2fx rsync (target <= 0.5), %.2fx cp -a (target <= 0.8)\n", si/ri, si/ci
  printf "initial copy with its syncfs: %.2fx cp -a then sync -f (target <= 1.1)\n", ss/cs
  printf "initial copy, orphans removed: %.2fx rsync --delete (target <= 0.5)\n", sdi/rdi
  printf "no-change re-run: %.2fx rsync (target <= 0.35)\n", sr/rr
  printf "no-change re-run, orphans removed: %.2fx rsync --delete (target <= 0.35)\n", sdr/rdr
  printf "deletion case: %.2fx rsync --delete (target <= 0.4)\n", sd/rd }'
