#!/usr/bin/env bash
# The GNU parallel recipe of the README on this machine: the files are
# counted by ruseng-cli --json on two "hosts", this one (:) and a second
# one reached over ssh on 127.0.0.1 through an sshd started here with a
# throwaway key, and ruseng-cli --merge - makes their total, which must be
# that of one direct run. Skipped (77) when sshd, ssh or parallel is missing.
#   parallel_ssh_test.sh RUSENG_CLI DATA_DIR
set -euo pipefail
cli=$1 data=$2
sshd=$(command -v sshd || echo /usr/sbin/sshd)
for tool in "$sshd" ssh ssh-keygen parallel; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

work=$(mktemp -d)
sshd_pid=
cleanup() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A throwaway host key and user key, and an sshd for this user alone, on a
# free port of the loopback address.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
CONFIG
# As root, sshd needs its privilege separation directory.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
ssh_command="ssh -p $port -i $work/user_key -o BatchMode=yes -o StrictHostKeyChecking=no \
-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
for _ in $(seq 50); do
  $ssh_command 127.0.0.1 true 2>/dev/null && break
  sleep 0.1
done
$ssh_command 127.0.0.1 true || { echo "sshd did not start: skipped"; cat "$work/sshd.log"; exit 77; }

# The inputs: the fixtures, compressed ones among them, several times over.
mkdir "$work/corpus"
for k in 1 2 3 4 5 6; do
  for f in utf8.txt cp1251.txt koi8r.txt utf8.txt.gz utf8.txt.zst; do
    cp "$data/$f" "$work/corpus/$k-$f"
  done
done
find "$work/corpus" -type f -print0 | sort -z >"$work/list"

# The binary goes to the other host with --basefile. On a host that shares
# this file system the copy lands on itself, and --cleanup would remove it,
# so a copy is sent, never the build's own file.
mkdir "$work/bin"
cp "$cli" "$work/bin/ruseng-cli"
parallel --will-cite -0 --ssh "$ssh_command" -S :,127.0.0.1 --basefile "$work/bin/ruseng-cli" \
  --joblog "$work/joblog" \
  -N 5 -j 2 "$work/bin/ruseng-cli" --json :::: "$work/list" >"$work/records"
merged=$("$cli" --merge --json --total=only - <"$work/records")
direct=$("$cli" --json --total=only --files0-from="$work/list")
if [ "$merged" != "$direct" ]; then
  echo "FAIL: merged $merged"
  echo "      direct $direct"
  exit 1
fi
# Both hosts counted some of the files.
hosts=$(awk -F'\t' 'NR > 1 { print $2 }' "$work/joblog" | LC_ALL=C sort -u | tr '\n' ' ')
[ "$hosts" = "127.0.0.1 : " ] || { echo "FAIL: the jobs ran on [$hosts]"; exit 1; }
echo "merged total of the runs on both hosts equals the direct run: $direct"
