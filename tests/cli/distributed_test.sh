#!/usr/bin/env bash
# Runs the README's recipe for spreading a batch over several hosts, for real:
# a throw-away sshd on 127.0.0.1 reached through two host names, h1 and h2,
# and GNU parallel handing each a share of the list over ssh.
#
#   distributed_test.sh CONVERTER INPUT_FOLDER WORK_FOLDER
#
# Writes WORK_FOLDER/report.jsonl (every host's reports joined) and prints the
# figures of the run. Exits 77 when parallel, ssh or sshd is missing.
set -euo pipefail

convert=$1
inputs=$2
work=$3
skip=77

need() { echo "skipped: $1 not installed (Debian package $2)"; exit $skip; }
command -v parallel >/dev/null || need parallel parallel
command -v ssh >/dev/null || need ssh openssh-client
command -v ssh-keygen >/dev/null || need ssh-keygen openssh-client
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || need sshd openssh-server

mkdir -p "$work/ssh" "$work/reports"
cd "$work/ssh"
sshd_pid=
cleanup() { [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null; true; }
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N '' -f host_key
ssh-keygen -q -t ed25519 -N '' -f user_key
cp user_key.pub authorized_keys
# sshd running as root wants its privilege separation folder.
[ "$(id -u)" -ne 0 ] || [ -d /run/sshd ] || mkdir -m 0755 /run/sshd

start_sshd() {
    local port=$1
    cat >sshd_config <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $PWD/host_key
AuthorizedKeysFile $PWD/authorized_keys
PidFile none
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
CONFIG
    : >sshd.log
    "$sshd" -D -e -f "$PWD/sshd_config" 2>sshd.log &
    sshd_pid=$!
    for _ in $(seq 100); do
        grep -q "Server listening" sshd.log && return 0
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.1
    done
    cleanup
    sshd_pid=
    return 1
}

# A free port: try a few at random, each bind is the test.
port=
for _ in 1 2 3 4 5 6 7 8; do
    candidate=$((20000 + RANDOM % 40000))
    if start_sshd "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "sshd did not start:"; cat sshd.log; exit 1; }

cat >ssh_config <<CONFIG
Host h1 h2
    HostName 127.0.0.1
    Port $port
    User $(id -un)
    IdentityFile $PWD/user_key
    IdentitiesOnly yes
    StrictHostKeyChecking no
    UserKnownHostsFile $PWD/known_hosts
    BatchMode yes
    LogLevel ERROR
CONFIG
ssh -F ssh_config h1 true || { echo "ssh to 127.0.0.1:$port failed:"; cat sshd.log; exit 1; }

# The recipe, as in the README, with this test's ssh configuration.
cd "$work"
start=$(date +%s.%N)
find "$(cd "$inputs" && pwd)" -type f -name '*.tif' | sort |
    parallel --will-cite --ssh "ssh -F $work/ssh/ssh_config" --sshlogin 1/h1,1/h2 --pipe -N 7 \
        "$convert -j 2 --files-from - --report $work/reports/\$PARALLEL_SSHHOST-{#}.jsonl" >log.txt
end=$(date +%s.%N)
cat reports/*.jsonl >report.jsonl

echo "files: $(find "$inputs" -type f -name '*.tif' | wc -l)"
echo "hosts: $(ls reports | sed 's/-.*//' | sort -u | tr '\n' ' ')"
echo "jobs: $(ls reports | wc -l)"
echo "report lines: $(wc -l <report.jsonl)"
echo "seconds: $(awk "BEGIN { printf \"%.1f\", $end - $start }")"
