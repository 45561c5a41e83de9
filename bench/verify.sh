#!/bin/bash
# The cost of verified downloads: 1 GiB from ProFTPD with mod_digest through the transfer
# engine with Verify off and on, and the other way of hashing (the buffered copy hashed
# on the transfer's thread), on loopback and on a delayed link (20 ms round trip); beside
# them the server's own SHA-256 of the file alone and the client's alone.
#
#   bench/verify.sh [BENCH_BINARY] [ROUNDS]
#
# BENCH_BINARY defaults to build-release/bench/verify_bench. ROUNDS (default 5) on
# loopback, LINK_ROUNDS (default 3) on the link; SIZE_MIB as the other scripts; DELAY_MS
# (default 10 each way). ProFTPD's package conflicts with vsftpd's, so it is unpacked (not
# installed) into build-release/proftpd-cache, as the tests do. Every run is a whole process
# timed by bench/cpu_of_run.py, which also gives its CPU time and that of the server's
# session processes; every copy is compared byte for byte. Needs root.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
source "$here/delayed_link.sh"
bench=${1:-$here/../build-release/bench/verify_bench}
rounds=${2:-5}
link_rounds=${LINK_ROUNDS:-3}
size_mib=${SIZE_MIB:-1024}
[ -x "$bench" ] || { echo "no benchmark binary at $bench" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root (ProFTPD's user logs in as root)" >&2; exit 2; }

cache=$here/../build-release/proftpd-cache
mkdir -p "$cache"
flock "$cache/.lock" sh -c "test -x '$cache/root/usr/sbin/proftpd' || (cd '$cache' && rm -f proftpd-core_*.deb &&
  apt-get download proftpd-core > /dev/null 2>&1 && dpkg-deb -x proftpd-core_*.deb root)" ||
  { echo "ProFTPD could not be fetched (apt-get download proftpd-core)" >&2; exit 2; }
proftpd=$cache/root/usr/sbin/proftpd

bench_workdir verify-bench
mkdir -p "$work/home" "$work/out"
echo "making a ${size_mib} MiB file..."
head -c "$((size_mib << 20))" /dev/urandom > "$work/home/big.bin"
sync
size=$((size_mib << 20))
export FTP_PASSWORD
FTP_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf 'bench:%s:0:0::%s:/bin/sh\n' "$(openssl passwd -6 "$FTP_PASSWORD")" "$work/home" > "$work/passwd"
echo "root:x:0:" > "$work/group"
chmod 600 "$work/passwd" "$work/group"

start_proftpd() {
  port=$(free_port)
  cat > "$work/proftpd.conf" << CONF
ServerType standalone
ServerName "verify bench"
DefaultAddress $bench_host
SocketBindTight on
UseIPv6 off
Port $port
User root
Group root
RootLogin on
UseReverseDNS off
PidFile $work/proftpd.pid
ScoreboardFile $work/proftpd.scoreboard
DelayTable none
DelayEngine off
WtmpLog off
TransferLog none
SystemLog $work/proftpd.log
AuthOrder mod_auth_file.c
AuthUserFile $work/passwd
AuthGroupFile $work/group
RequireValidShell off
DefaultRoot ~
ModulePath $cache/root/usr/lib/proftpd
LoadModule mod_digest.c
DigestEngine on
DigestAlgorithms all
DigestCache off
CONF
  "${server_exec[@]}" "$proftpd" -n -q -c "$work/proftpd.conf" &
  server_pid=$!
  wait_for_port
}

out=$work/out/big.bin
kinds=(engine_off engine_on serial)
# The command line of one run of KIND.
command_of() {
  case "$1" in
    engine_off) echo env VERIFY=0 "$bench" engine "$bench_host" "$port" bench big.bin "$out" "$size" ;;
    engine_on) echo env VERIFY=1 "$bench" engine "$bench_host" "$port" bench big.bin "$out" "$size" ;;
    serial) echo "$bench" serial "$bench_host" "$port" bench big.bin "$out" "$size" ;;
    serverhash) echo "$bench" serverhash "$bench_host" "$port" bench big.bin "$size" ;;
  esac
}

declare -A wall client server
hashonly=
# One run of KIND: its wall, client and server CPU seconds appended to the lists.
measure() {
  local kind=$1 output result figures
  [ "$kind" = serverhash ] || fresh_output "$out"
  # shellcheck disable=SC2046 # the paths hold no blanks
  output=$(/usr/bin/python3 "$here/cpu_of_run.py" "$server_pid" "${client_exec[@]}" $(command_of "$kind")) ||
    { echo "$kind failed: $output" >&2; exit 1; }
  result=$(head -n 1 <<< "$output") figures=$(tail -n 1 <<< "$output")
  case "$kind" in
    engine_on | serial) [[ "$result" == *verified-SHA-256* ]] || { echo "$kind: not verified: $result" >&2; exit 1; } ;;
    engine_off) [[ "$result" == *unverified* ]] || { echo "$kind: $result" >&2; exit 1; } ;;
  esac
  [ "$kind" = serverhash ] || cmp -s "$work/home/big.bin" "$out" || { echo "$kind: copy differs" >&2; exit 1; }
  read -r _ w _ c _ s <<< "$figures"
  wall[$kind]+=" $w" client[$kind]+=" $c" server[$kind]+=" $s"
  # The HASH alone, without the log-in: the program's own time.
  [ "$kind" != serverhash ] || hashonly+=" $(awk '{print $3}' <<< "$result")"
}

report() {
  local where=$1 n=$2 kind
  echo "medians of $n rounds, ${size_mib} MiB from ProFTPD, $where (wall / client CPU / server CPU, s):"
  for kind in "${kinds[@]}" serverhash; do
    printf '  %-11s %7.3f  %7.3f  %7.3f   (wall %s)\n' "$kind" "$(echo "${wall[$kind]}" | median)" \
      "$(echo "${client[$kind]}" | median)" "$(echo "${server[$kind]}" | median)" \
      "$(echo "${wall[$kind]}" | tr ' ' '\n' | grep -v '^$' | sort -g | paste -sd ' ')"
  done
  local off on hash
  off=$(echo "${wall[engine_off]}" | median) on=$(echo "${wall[engine_on]}" | median)
  hash=$(echo "$hashonly" | median)
  awk -v off="$off" -v on="$on" -v h="$hash" 'BEGIN { printf "  Verify adds %.3f s; HASH alone takes %.3f s on the server: the client adds %.3f s beyond it\n", on - off, h, on - off - h }'
}

run_rounds() {
  local n=$1 round i
  wall=() client=() server=() hashonly=
  for round in $(seq "$n"); do
    for i in "${!kinds[@]}"; do
      measure "${kinds[$(((i + round) % ${#kinds[@]}))]}"
    done
    measure serverhash
  done
}

start_proftpd
"$bench" hash "$work/home/big.bin" | sed 's/^/client alone: /'
run_rounds "$rounds"
report "127.0.0.1" "$rounds"
stop_bench_server

delayed_link_up "${DELAY_MS:-10}"
start_proftpd
rtt_probe_start
run_rounds "$link_rounds"
echo "round trip during the runs: $(rtt_probe_stop)"
report "a link of ${DELAY_MS:-10} ms each way" "$link_rounds"
