#!/usr/bin/env bash
# The README's recipes for many machines, run as written: GNU parallel over
# ssh against two logins to an sshd of the test's own on the loopback
# (127.0.0.1 and 127.0.0.2 stand for two hosts), on a shared directory and
# with the files copied there and back; --joblog and --resume-failed driven by
# twk's exit status; and the Slurm array script run as a task runs it.
# What differs from the README: 64x32 frames where it says -s hd, the hosts
# are names in the test's own ssh configuration (PARALLEL_SSH), and every
# command runs under a time limit.
#
#   many_machines.sh TWK_BINARY SLURM_SCRIPT
#
# Exit status 0 passed, 1 failed, 77 skipped (no GNU parallel or no sshd).
# parallel's {} and {.} stand unquoted, as in the README.
# shellcheck disable=SC1083
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: many_machines.sh TWK_BINARY SLURM_SCRIPT" >&2
  exit 2
fi
twk_binary=$1
slurm_script=$2

command -v parallel >/dev/null || { echo "skipped: GNU parallel is not installed"; exit 77; }
[ -x /usr/sbin/sshd ] || { echo "skipped: /usr/sbin/sshd is not installed"; exit 77; }
for tool in ssh ssh-keygen rsync perl timeout; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is missing (.ci/run installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/twk-many-machines.XXXXXX")
sshd_pid=
cleanup() {
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 141' PIPE

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Prints the named files (logs, captured streams) after a failure.
show() {
  local file
  for file in "$@"; do
    echo "--- $file"
    cat "$file" 2>/dev/null || true
  done
}

# 64x32 UYVY: 4096 bytes a frame, 2048 a plane.
frame_bytes=4096
# Writes FRAMES random frames, then EXTRA more bytes, to FILE.
make_capture() {
  head -c $(($2 * frame_bytes + ${3:-0})) /dev/urandom >"$1"
}
# The luma of the first FRAMES frames of FILE: every odd byte.
expected_luma() {
  head -c $(($2 * frame_bytes)) "$1" | perl -0777 -pe 's/.(.)/$1/gs'
}
# Checks that OUTPUT holds the luma of the first FRAMES frames of INPUT.
check_output() {
  if [ ! -f "$1" ]; then
    fail "'$1' was not written"
  elif ! cmp -s "$1" <(expected_luma "$2" "$3"); then
    fail "'$1' does not hold the luma of $3 frames of '$2'"
  fi
}
# The joblog's exit value for sequence number SEQ (its last line for it).
exitval() {
  awk -F'\t' -v seq="$2" 'NR > 1 && $1 == seq { value = $7 } END { print value }' "$1"
}
# The twk message for a file shorter than one frame.
short_message() {
  echo "twk: no frame converted: '$1' ends before frame 0 is whole (64x32 frames of $frame_bytes bytes after a 0-byte header; the file holds $2 bytes)"
}

# twk as installed on every host: first on the PATH of ssh sessions and here.
mkdir -p "$work/bin" "$work/home" "$work/ssh"
ln -s "$twk_binary" "$work/bin/twk"
export PATH="$work/bin:$PATH"
# GNU parallel keeps its state under $HOME; the test's own.
export HOME="$work/home"

# The sshd: own host key, one client key, loopback addresses only, the
# current user only, key login only. Run in the foreground under a time
# limit, so that it ends even if this script is killed.
ssh-keygen -q -t ed25519 -N '' -C twk-test-host -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -C twk-test-client -f "$work/ssh/client_key"
cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
user=$(id -un)
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  # sshd running as root needs its privilege separation directory, which the
  # system service would have made.
  mkdir -m 0755 /run/sshd
fi
started=
for attempt in 1 2 3 4 5; do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  cat >"$work/ssh/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
ListenAddress 127.0.0.2
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
AllowUsers $user
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
SetEnv PATH=$work/bin:/usr/local/bin:/usr/bin:/bin
LogLevel INFO
EOF
  timeout -k 5 100 /usr/sbin/sshd -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 50); do
    # (sshd -e ends its log lines with CR LF)
    if [ "$(grep -c "^Server listening on 127\.0\.0\.[12] port $port\." "$work/ssh/sshd.log")" -eq 2 ]; then
      started=yes
      break
    fi
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$started" ] && break
  kill "$sshd_pid" 2>/dev/null || true
  wait "$sshd_pid" 2>/dev/null || true
  sshd_pid=
  echo "sshd did not start on port $port (attempt $attempt):"
  show "$work/ssh/sshd.log"
done
[ -n "$started" ] || { echo "FAIL: sshd did not start"; exit 1; }

# Two logins that act as two hosts: two names in an ssh configuration of the
# test's own, given to GNU parallel as its ssh command, and listed in a hosts
# file for --slf as the README lists hosts.
cat >"$work/ssh/config" <<EOF
Host twk-host-1
  HostName 127.0.0.1
  User $user
Host twk-host-2
  HostName 127.0.0.2
Host *
  Port $port
  IdentityFile $work/ssh/client_key
  IdentitiesOnly yes
  BatchMode yes
  ConnectTimeout 5
  StrictHostKeyChecking no
  UserKnownHostsFile $work/ssh/known_hosts
  GlobalKnownHostsFile /dev/null
  LogLevel ERROR
EOF
ssh_command=(ssh -F "$work/ssh/config")
export PARALLEL_SSH="${ssh_command[*]}"
printf '1/twk-host-1\n1/twk-host-2\n' >"$work/hosts"
for host in twk-host-1 twk-host-2; do
  if ! timeout 20 "${ssh_command[@]}" "$host" twk --version >"$work/ssh.out" 2>&1; then
    fail "no twk through ssh on $host"
    show "$work/ssh.out" "$work/ssh/sshd.log"
    exit 1
  fi
done

cd "$work"

# --- Storage shared by every host: absolute names, outputs beside inputs.
# A name with a space, a % in a name beside a file that it would name as a
# counter, and one file shorter than a frame.
mkdir captures
make_capture "captures/b c.uyvy" 3
make_capture captures/cam0.uyvy 1
make_capture "captures/cam%d.uyvy" 2
make_capture captures/e.uyvy 0 1000
find "$work/captures" -name '*.uyvy' | sort >list
damaged_line=$(grep -n '/e\.uyvy$' list | cut -d: -f1)

status=0
timeout 60 parallel --slf hosts --joblog convert.log \
  twk -y -s 64x32 '{=s/%/%%/g=}' -o '{=s/%/%%/g; s:\.[^/.]+$::=}.y' :::: list \
  </dev/null >run.out 2>run.err || status=$?
[ "$status" -eq 1 ] || fail "shared storage: parallel's status is $status, not 1 (one failed file)"
[ ! -s run.out ] || fail "shared storage: standard output is not empty"
short_message "$work/captures/e.uyvy" 1000 | cmp -s - run.err ||
  fail "shared storage: standard error is not twk's message for the damaged file"
check_output "captures/b c.y" "captures/b c.uyvy" 3
check_output captures/cam0.y captures/cam0.uyvy 1
check_output "captures/cam%d.y" "captures/cam%d.uyvy" 2
[ ! -e captures/e.y ] || fail "shared storage: the damaged file left an output"
[ "$(($(wc -l <convert.log) - 1))" -eq 4 ] || fail "shared storage: the joblog does not list 4 jobs"
for line in $(seq 4); do
  expected=0
  [ "$line" -ne "$damaged_line" ] || expected=1
  [ "$(exitval convert.log "$line")" = "$expected" ] ||
    fail "shared storage: the joblog's Exitval for line $line of the list is not $expected"
done
for host in twk-host-1 twk-host-2; do
  cut -f2 convert.log | grep -qxF "$host" || fail "shared storage: no job ran on $host"
done
((failures == 0)) || show run.out run.err convert.log list

# Replace the damaged file, and leave a plane at its output, as a run that
# failed or was killed after its first plane leaves it. The rerun replaces
# it (-y) and touches nothing else: one more line in the joblog, no other
# output written after the marker.
make_capture captures/e.uyvy 2
head -c 2048 /dev/zero >captures/e.y
touch marker
status=0
timeout 60 parallel --slf hosts --joblog convert.log --resume-failed \
  twk -y -s 64x32 '{=s/%/%%/g=}' -o '{=s/%/%%/g; s:\.[^/.]+$::=}.y' :::: list \
  </dev/null >rerun.out 2>rerun.err || status=$?
[ "$status" -eq 0 ] || fail "rerun: parallel's status is $status, not 0"
[ ! -s rerun.out ] && [ ! -s rerun.err ] || fail "rerun: output on standard output or error"
check_output captures/e.y captures/e.uyvy 2
[ "$(($(wc -l <convert.log) - 1))" -eq 5 ] || fail "rerun: the joblog does not list 5 jobs"
[ "$(tail -n 1 convert.log | cut -f1,7)" = "$damaged_line	0" ] ||
  fail "rerun: the joblog's new line is not the replaced file with Exitval 0"
rerun_outputs=$(find captures -newer marker -type f)
[ "$rerun_outputs" = "captures/e.y" ] ||
  fail "rerun: outputs written after the marker: '$rerun_outputs', not only captures/e.y"
check_output "captures/b c.y" "captures/b c.uyvy" 3
((failures == 0)) || show rerun.out rerun.err convert.log

# --- Files copied to the hosts and the outputs brought back: relative names,
# a working directory of its own per job on the host, removed again. The
# directory's name is this run's own, so that copies left on a host are found.
copies=captures-${work##*.}
mkdir "$copies"
# One name with each character that needs quoting on the way there and back
# (a space, a quote, a percent sign), and one file shorter than a frame.
make_capture "$copies/it's j%d.uyvy" 2
make_capture "$copies/k.uyvy" 0 1000
find "$copies" -name '*.uyvy' | sort >copies.list
damaged_line=$(grep -n '/k\.uyvy$' copies.list | cut -d: -f1)
status=0
RSYNC_OLD_ARGS=1 timeout 60 parallel --slf hosts --joblog copies.log --wd ... --transferfile {} --return {.}.y --cleanup \
  twk -y -s 64x32 '{=s/%/%%/g=}' -o '{=s/%/%%/g; s:\.[^/.]+$::=}.y' :::: copies.list \
  </dev/null >copies.out 2>copies.err || status=$?
[ "$status" -eq 1 ] || fail "copies: parallel's status is $status, not 1 (one failed file)"
[ ! -s copies.out ] || fail "copies: standard output is not empty"
# After twk's message, rsync reports the output that the failed job did not make.
head -n 1 copies.err | cmp -s - <(short_message "$copies/k.uyvy" 1000) ||
  fail "copies: standard error does not start with twk's message for the damaged file"
check_output "$copies/it's j%d.y" "$copies/it's j%d.uyvy" 2
[ ! -e "$copies/k.y" ] || fail "copies: the damaged file left an output"
[ "$(($(wc -l <copies.log) - 1))" -eq 2 ] || fail "copies: the joblog does not list 2 jobs"
for line in 1 2; do
  expected=0
  [ "$line" -ne "$damaged_line" ] || expected=1
  [ "$(exitval copies.log "$line")" = "$expected" ] ||
    fail "copies: the joblog's Exitval for line $line of the list is not $expected"
done
# The README's check that every file in the list has its output.
while IFS= read -r f; do [ -e "${f%.*}.y" ] || echo "no output: $f"; done <copies.list >missing
[ "$(cat missing)" = "no output: $copies/k.uyvy" ] ||
  { fail "copies: the check for missing outputs does not name the damaged file alone"; show missing; }
left=$(timeout 20 "${ssh_command[@]}" twk-host-1 "find ~/.parallel/tmp -name '$copies' 2>/dev/null; true")
[ -z "$left" ] || fail "copies: left on the host: $left"
((failures == 0)) || show copies.out copies.err copies.log

# The damaged file replaced: the rerun copies, converts and returns it alone.
make_capture "$copies/k.uyvy" 1
status=0
RSYNC_OLD_ARGS=1 timeout 60 parallel --slf hosts --joblog copies.log --wd ... --transferfile {} --return {.}.y --cleanup \
  --resume-failed \
  twk -y -s 64x32 '{=s/%/%%/g=}' -o '{=s/%/%%/g; s:\.[^/.]+$::=}.y' :::: copies.list \
  </dev/null >copies.out 2>copies.err || status=$?
[ "$status" -eq 0 ] || fail "copies, rerun: parallel's status is $status, not 0"
[ ! -s copies.out ] && [ ! -s copies.err ] || fail "copies, rerun: output on standard output or error"
check_output "$copies/k.y" "$copies/k.uyvy" 1
[ "$(($(wc -l <copies.log) - 1))" -eq 3 ] && [ "$(tail -n 1 copies.log | cut -f1,7)" = "$damaged_line	0" ] ||
  fail "copies, rerun: the joblog's one new line is not the replaced file with Exitval 0"
((failures == 0)) || show copies.out copies.err copies.log

# --- The Slurm array script, run as a task runs it: its status is twk's.
mkdir slurm
make_capture slurm/good.uyvy 2
make_capture slurm/short.uyvy 0 1000
make_capture "slurm/cam%d.uyvy" 1
make_capture slurm/cam0.uyvy 1
printf '%s\n' "$work/slurm/good.uyvy" slurm/short.uyvy "slurm/cam%d.uyvy" >slurm.list
# task, status, standard error, output, input and frames it must hold
while IFS='|' read -r task expected_status expected_err output input frames; do
  status=0
  SLURM_ARRAY_TASK_ID=$task timeout 20 "$slurm_script" slurm.list 64x32 \
    </dev/null >slurm.out 2>slurm.err || status=$?
  [ "$status" -eq "$expected_status" ] ||
    fail "Slurm task $task: status $status, not $expected_status"
  [ ! -s slurm.out ] || fail "Slurm task $task: standard output is not empty"
  [ "$(cat slurm.err)" = "$expected_err" ] ||
    { fail "Slurm task $task: standard error is not '$expected_err'"; show slurm.err; }
  if [ -n "$output" ]; then
    check_output "$output" "$input" "$frames"
  fi
done <<EOF
1|0||slurm/good.y|slurm/good.uyvy|2
2|1|$(short_message slurm/short.uyvy 1000)||
3|0||slurm/cam%d.y|slurm/cam%d.uyvy|1
4|2|twk-slurm-array: 'slurm.list' has no line 4||
EOF
[ ! -e slurm/short.y ] || fail "Slurm: the damaged file left an output"
[ ! -e slurm/cam0.y ] || fail "Slurm: 'cam%d.uyvy' was read as a sequence"

if ((failures)); then
  echo "$failures failed checks"
  show "$work/ssh/sshd.log"
  exit 1
fi
echo "passed: GNU parallel over two ssh logins (shared storage, rerun, copies) and the Slurm array script"
