#!/usr/bin/env bash
# Times a no-change run of sorvel-cli mirror to a remote destination (rsync
# over ssh, on the loopback) against rsync -a --delete of the same tree run by
# hand over the same ssh: the overhead of parsing and logging rsync's items.
# Starts an sshd of its own on a free port, with keys of its own.
#
#   bench/remote-bench.sh [WORKDIR]     (RUNS=5 by default; needs openssh-server,
#                                        rsync and GNU time, and root for sshd)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(dirname "$here")"
work="${1:-$(mktemp -d /var/tmp/sorvel-bench-XXXXXX)}"
runs="${RUNS:-5}"
cmake -S "$top" -B "$top/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" --target sorvel-cli >/dev/null
sorvel="$top/build-bench/program/sorvel-cli"
src="$work/src"
[ -d "$src" ] || perl "$here/make-tree.pl" "$src"

ssh="$(mktemp -d)"
mkdir -p /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$ssh/client_key"
cp "$ssh/client_key.pub" "$ssh/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$ssh/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $ssh/host_key
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
StrictModes no
UsePAM no
CONF
echo "[127.0.0.1]:$port $(cat "$ssh/host_key.pub")" >"$ssh/known_hosts"
cat >"$ssh/ssh_config" <<CONF
Host bench
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $ssh/client_key
  UserKnownHostsFile $ssh/known_hosts
CONF
/usr/sbin/sshd -f "$ssh/sshd_config"
sleep 1
conf="$top/build-bench/program/sorvel.conf"
echo "ssh-config = $ssh/ssh_config" >"$conf"
trap 'kill "$(cat "$ssh/sshd.pid")"; rm -rf "$ssh" "$conf"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
rm -rf "$work/rdst-sorvel" "$work/rdst-rsync"
"$sorvel" mirror --quiet --no-sync --delete-orphans "$src/" "bench:$work/rdst-sorvel/" >/dev/null
rsync -a --delete -e "ssh -F $ssh/ssh_config" "$src/" "bench:$work/rdst-rsync/"
for ((i = 1; i <= runs; i++)); do
  /usr/bin/time -f "%e" -a -o "$work/sorvel.times" \
    "$sorvel" mirror --quiet --no-sync --delete-orphans "$src/" "bench:$work/rdst-sorvel/" >/dev/null
  /usr/bin/time -f "%e" -a -o "$work/rsync.times" \
    rsync -a --delete -e "ssh -F $ssh/ssh_config" "$src/" "bench:$work/rdst-rsync/"
done
s=$(median <"$work/sorvel.times"); r=$(median <"$work/rsync.times")
rm -f "$work/sorvel.times" "$work/rsync.times"
diff -r "$src" "$work/rdst-sorvel" >/dev/null || { echo "the remote copy differs from the source"; exit 1; }
awk -v s="$s" -v r="$r" 'BEGIN { printf "no-change run, remote: sorvel %s s, rsync -a --delete %s s: %.2fx (target <= 1.3)\n", s, r, s/r }'
