# Shared set-up of the benchmark scripts; sourced, not run.

# A work folder on $BENCH_TMP (default /dev/shm: copies into memory, so the
# disk's write-back takes no part), removed with the server at exit:
# bench_workdir NAME.
bench_workdir() {
  local base=${BENCH_TMP:-/dev/shm}
  [ -d "$base" ] || base=${TMPDIR:-/tmp}
  work=$(mktemp -d "$base/$1.XXXXXX")
  chmod 755 "$work" # the FTP server's session user must reach the served tree
  server_pid=
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM # the clean-up runs on an interrupt too
}

# The arguments of the 1 GiB transfer scripts, [BENCH_BINARY] [ROUNDS], and
# SIZE_MIB: sets $bench, $rounds and $size_mib.
transfer_bench_args() {
  bench=${1:-$(dirname "${BASH_SOURCE[0]}")/../build-release/bench/ftp_transfer_bench}
  rounds=${2:-5}
  size_mib=${SIZE_MIB:-1024}
  [ -x "$bench" ] || { echo "no benchmark binary at $bench" >&2; exit 2; }
}

bench_cleanup() {
  stop_bench_server
  declare -F delayed_link_down > /dev/null && delayed_link_down
  rm -rf "$work"
}

# Ends the server started last (bench_cleanup does it at exit).
stop_bench_server() {
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

# Where the server listens and how its side and the client's side are run:
# 127.0.0.1 and this namespace, unless a script moves them (delayed_link.sh).
bench_host=127.0.0.1
server_exec=()
client_exec=()

free_port() {
  # A namespace of our own has every port free.
  [ "$bench_host" = 127.0.0.1 ] || { echo 2121; return; }
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
  for _ in $(seq 100); do
    "${client_exec[@]}" bash -c "exec 3<>/dev/tcp/$bench_host/$port" 2>/dev/null && return
    sleep 0.1
  done
  echo "the FTP server did not start on port $port" >&2
  exit 1
}

# Starts the tests' pyftpdlib server on a free port of $bench_host and waits for
# it: start_ftp_server ROOT [OPTIONS...]; sets $port and $server_pid.
start_ftp_server() {
  local root=$1
  shift
  port=$(free_port)
  "${server_exec[@]}" /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../tests/support/scripts/ftpserver.py" \
    "$root" "$port" --host "$bench_host" "$@" &
  server_pid=$!
  wait_for_port
}

# Starts Debian's vsftpd (needs root) with a configuration of its own on a
# free port of $bench_host: anonymous read access to ROOT, anonymous uploads
# into ROOT/upload (made here, owned by the session user). Active mode, data
# by sendfile, as the server ships. start_vsftpd ROOT; sets $port and $server_pid.
start_vsftpd() {
  local root=$1
  [ "$(id -u)" = 0 ] || { echo "vsftpd needs root; run with BENCH_SERVER=pyftpdlib instead" >&2; exit 2; }
  [ -x /usr/sbin/vsftpd ] || { echo "vsftpd is not installed (apt-get install vsftpd)" >&2; exit 2; }
  port=$(free_port)
  mkdir -p "$root/upload" "$work/vsftpd-empty"
  chmod 755 "$root"
  chown ftp "$root/upload"
  cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=$bench_host
listen_port=$port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$root
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
port_enable=YES
connect_from_port_20=NO
pasv_enable=YES
dirmessage_enable=NO
xferlog_enable=NO
use_localtime=NO
max_clients=0
max_per_ip=0
secure_chroot_dir=$work/vsftpd-empty
seccomp_sandbox=NO
CONF
  "${server_exec[@]}" /usr/sbin/vsftpd "$work/vsftpd.conf" &
  server_pid=$!
  wait_for_port
}

# The server the scripts run against: BENCH_SERVER=vsftpd (the default as
# root) or pyftpdlib (the default otherwise). start_bench_server ROOT PASSWORD;
# pyftpdlib also gets the user "bench" with PASSWORD and every right on ROOT.
# Sets $server_name as well.
start_bench_server() {
  server_name=${BENCH_SERVER:-$([ "$(id -u)" = 0 ] && echo vsftpd || echo pyftpdlib)}
  case $server_name in
  vsftpd) start_vsftpd "$1" ;;
  pyftpdlib) start_ftp_server "$1" --user bench --password "$2" --home "$1" ;;
  *) echo "unknown BENCH_SERVER $server_name" >&2; exit 2 ;;
  esac
}

# Drops the output of the last run and syncs, untimed: deleting a large file
# costs the next timed run otherwise.
fresh_output() {
  rm -rf "$@"
  sync
}

# The machine's connections in TIME_WAIT now.
time_waits() { ss -Htan state time-wait | wc -l; }

# Waits, untimed, until the connections closed by the last run have left
# TIME_WAIT, that is until no more are left than BASELINE plus a few hundred
# (at most 65 s): a thousand active-mode data connections leave as many
# behind, and on loopback the next run's connections then collide with them
# now and then and stall for seconds, in every client alike.
settle_connections() {
  local baseline=$1
  for _ in $(seq 65); do
    (( $(time_waits) < baseline + 300 )) && return
    sleep 1
  done
}

# Runs one transfer with its output deleted and the disk synced first,
# untimed, and prints its seconds; fails when the copy differs from the
# source: timed_copy SOURCE OUTPUT COMMAND.
timed_copy() {
  local source=$1 output=$2 run=$3
  fresh_output "$output"
  local start end
  start=$(date +%s.%N)
  "$run"
  end=$(date +%s.%N)
  cmp -s "$source" "$output" || { echo "$run: copy differs" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

# The median of the numbers on standard input, separated by blanks.
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
# "median (min–max)" of a list of seconds.
summary() {
  local sorted
  sorted=$(tr ' ' '\n' <<< "$1" | grep -v '^$' | sort -g)
  printf '%.3f (%.3f–%.3f)' "$(median <<< "$1")" "$(head -1 <<< "$sorted")" "$(tail -1 <<< "$sorted")"
}
