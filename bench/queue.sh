#!/bin/bash
# The transfer queue against one-command peers, over loopback in active mode,
# against the same server in the same run:
#   - one 1 GiB download through the transfer engine (progress texts posted) vs curl;
#   - 1,000 files of 10 KiB queued as one batch (one job at a time on the
#     parked connection, or TRANSFERS=N at once) vs one curl command (one
#     session, URL globbing) and one wget -r.
#
#   bench/queue.sh [BENCH_BINARY] [ROUNDS]
#
# FTP_MODE=passive runs every client in passive mode instead.
#
# BENCH_BINARY defaults to build-release/bench/queue_bench (configure that
# folder with -DCMAKE_BUILD_TYPE=Release). The server is Debian's vsftpd
# started here as root (BENCH_SERVER=pyftpdlib for the tests' server). Every run is a whole process timed
# from start to exit; the order of the clients alternates between rounds; the
# output is deleted and the disk synced before each timed run, untimed; every
# copy is compared byte for byte. Prints medians and the ratios (above 1 means
# the queue is faster).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-release/bench/queue_bench}
rounds=${2:-5}
size_mib=${SIZE_MIB:-1024}
count=${COUNT:-1000}
[ -x "$bench" ] || { echo "no benchmark binary at $bench" >&2; exit 2; }

source "$here/common.sh"
bench_workdir queue-bench

mkdir -p "$work/root/pub" "$work/root/many" "$work/out"
echo "making a ${size_mib} MiB file and ${count} files of 10 KiB..."
head -c "$((size_mib << 20))" /dev/urandom > "$work/root/pub/big.bin"
names=()
for i in $(seq -f '%04g' 1 "$count"); do
  head -c 10240 /dev/urandom > "$work/root/many/f$i.bin"
  names+=("f$i.bin")
done
sync # written back now, not while it is served

start_bench_server "$work/root" "$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
# The peers run in active mode here unless FTP_MODE=passive, and so does the queue.
export FTP_MODE=${FTP_MODE:-active}
[ "$FTP_MODE" = passive ] && active_curl=() active_wget=() || active_curl=(-P -) active_wget=(--no-passive-ftp)
quiet=$(time_waits) # what the rest of the machine leaves in TIME_WAIT

url=ftp://127.0.0.1:$port
out=$work/out
ours_big() { "$bench" 127.0.0.1 "$port" /pub "$out" "$((size_mib << 20))" big.bin > "$work/ours_big.txt"; }
curl_big() { curl -sS "${active_curl[@]}" -o "$out/big.bin" "$url/pub/big.bin"; }
ours_many() { "$bench" 127.0.0.1 "$port" /many "$out/many" 10240 "${names[@]}" > /dev/null; }
curl_many() { curl -sS "${active_curl[@]}" "$url/many/f[0001-$(printf '%04d' "$count")].bin" -o "$out/many/f#1.bin"; }
wget_many() { wget -q "${active_wget[@]}" -r -nH --cut-dirs=1 -P "$out/many" "$url/many/"; }

# Runs one client, prints its seconds; fails when a copy is not exact.
timed() {
  local run=$1
  fresh_output "$out" && mkdir -p "$out/many"
  [[ $run == *_many ]] && settle_connections "$quiet"
  local start end
  start=$(date +%s.%N)
  "$run"
  end=$(date +%s.%N)
  case $run in
  *_big) cmp -s "$work/root/pub/big.bin" "$out/big.bin" || { echo "$run: copy differs" >&2; exit 1; } ;;
  *) rm -f "$out/many/.listing"
     diff -r -q "$work/root/many" "$out/many" > /dev/null || { echo "$run: copies differ" >&2; exit 1; } ;;
  esac
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

declare -A times
for round in $(seq "$rounds"); do
  if (( round % 2 )); then big="ours_big curl_big"; many="ours_many curl_many wget_many"
  else big="curl_big ours_big"; many="wget_many curl_many ours_many"; fi
  for run in $big $many; do
    times[$run]+="$(timed "$run") "
  done
  echo "round $round done"
done

m() { echo "${times[$1]}" | median; }
echo "medians of $rounds rounds over 127.0.0.1, $FTP_MODE mode, $server_name:"
awk -v o="$(m ours_big)" -v c="$(m curl_big)" -v s="$size_mib" 'BEGIN {
  printf "%d MiB download: queue %.3f s (%.0f MiB/s)  curl %.3f s (%.0f MiB/s)  ratio %.2fx\n",
         s, o, s / o, c, s / c, c / o }'
echo "  engine: $(cat "$work/ours_big.txt")"
awk -v o="$(m ours_many)" -v c="$(m curl_many)" -v w="$(m wget_many)" -v n="$count" 'BEGIN {
  printf "%d files of 10 KiB: queue %.3f s  curl %.3f s (ratio %.2fx)  wget -r %.3f s (ratio %.2fx)\n",
         n, o, c, c / o, w, w / o }'
for run in ours_big curl_big ours_many curl_many wget_many; do
  printf '  %-10s %s\n' "$run" "${times[$run]}"
done
