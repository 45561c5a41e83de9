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
