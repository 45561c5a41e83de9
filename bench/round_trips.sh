#!/bin/bash
# Round trips from connecting to a listing: from the client's first SYN to
# the listing's 226, captured on the client's side of a delayed link
# (bench/delayed_link.sh) and counted in round trips of the link, for the
# main window (offscreen, "Encryption" "auto", as it ships) opening
# ftp://SERVER/pub/, curl listing the same URL, `lftp -e 'ls'` and `wget`.
# The server is vsftpd with anonymous log-in and no password asked (its 230
# comes after USER), without TLS, in passive mode; BENCH_SERVER=pyftpdlib
# takes the tests' pyftpdlib instead (PASS after USER, MLSD, UTF8, no TLS).
#
#   bench/round_trips.sh [ROUNDS]
#
# DELAY_MS (default 10: a 20 ms round trip); ROUNDS 3. Prints each client's
# median count and the commands of its last run, each with the round trip it
# went out in (the window's binary is build-release/bench/listing_bench).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
source "$here/delayed_link.sh"
listing_bench=${BENCH_RELEASE:-$here/../build-release/bench}/listing_bench
[ -x "$listing_bench" ] || { echo "no benchmark binary at $listing_bench" >&2; exit 2; }
for tool in curl lftp wget tcpdump; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
delay=${DELAY_MS:-10}
rounds=${1:-3}

bench_workdir round-trips

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$work/root/pub" "$work/out"
for i in 1 2 3; do head -c 1000 /dev/urandom > "$work/root/pub/f$i.bin"; done
delayed_link_up "$delay"
start_bench_server "$work/root" "bench-$$"
url=ftp://$bench_host:$port/pub/

run_ours() { "${client_exec[@]}" "$listing_bench" "$bench_host" "$port" pub > /dev/null; }
run_curl() { "${client_exec[@]}" curl -sS "$url" > /dev/null; }
run_lftp() { "${client_exec[@]}" lftp -e 'ls /pub; quit' -p "$port" "$bench_host" > /dev/null; }
run_wget() { (cd "$work/out" && "${client_exec[@]}" wget -q --no-remove-listing "$url" -O /dev/null); }

# The round trip of the link, measured idle before the runs.
rtt=$("${client_exec[@]}" ping -c 10 -i 0.2 -n "$server_ip" | sed -n 's/.*= [0-9.]*\/\([0-9.]*\)\/.*/\1/p')
echo "round trip of the link: $rtt ms (mean of 10 pings)"

declare -A counts
for round in $(seq "$rounds"); do
  for client in ours curl lftp wget; do
    capture=$work/$client.pcap
    rm -f "$capture"
    "${client_exec[@]}" tcpdump -i c0 --immediate-mode -U -s 256 -w "$capture" tcp port "$port" 2> "$work/tcpdump.log" &
    echo $! > "$work/tcpdump.pid"
    for _ in $(seq 50); do grep -q listening "$work/tcpdump.log" && break; sleep 0.1; done
    "run_$client" 2> "$work/stderr.txt" || { echo "$client failed: $(cat "$work/stderr.txt")" >&2; exit 1; }
    sleep 0.2 # the last segments into the capture
    end_by_pidfile "$work/tcpdump.pid"
    /usr/bin/python3 "$here/round_trips.py" "$capture" "$port" "$rtt" > "$work/$client.txt"
    counts[$client]+="$(head -1 "$work/$client.txt" | cut -d' ' -f1) "
  done
  echo "round $round of $rounds done"
done

echo "round trips from the first SYN to the listing's 226, $((2 * delay)) ms link, $server_name, medians of $rounds:"
for client in ours curl lftp wget; do
  printf '  %-5s %.1f   (each run: %s)\n' "$client" "$(median <<< "${counts[$client]}")" "${counts[$client]}"
done
for client in ours curl lftp wget; do
  echo "$client, last run (round trip the command went out in, command):"
  tail -n +2 "$work/$client.txt"
done
