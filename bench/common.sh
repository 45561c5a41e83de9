# Shared set-up of the benchmark scripts; sourced, not run.

# A work folder under $TMPDIR, removed with the server at exit: bench_workdir NAME.
bench_workdir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  server_pid=
  trap bench_cleanup EXIT
}

bench_cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}

# Starts the tests' pyftpdlib server on a free port of 127.0.0.1 and waits for
# it: start_ftp_server ROOT [OPTIONS...]; sets $port and $server_pid.
start_ftp_server() {
  local root=$1
  shift
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../tests/support/scripts/ftpserver.py" "$root" "$port" "$@" &
  server_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return
    sleep 0.1
  done
}

# Runs one transfer with its output deleted and the disk synced first,
# untimed, and prints its seconds; fails when the copy differs from the
# source: timed_copy SOURCE OUTPUT COMMAND.
timed_copy() {
  local source=$1 output=$2 run=$3
  rm -f "$output"
  sync
  local start end
  start=$(date +%s.%N)
  "$run"
  end=$(date +%s.%N)
  cmp -s "$source" "$output" || { echo "$run: copy differs" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

# The median of the numbers on standard input, separated by blanks.
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
