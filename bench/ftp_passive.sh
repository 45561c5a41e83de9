#!/bin/bash
# Download throughput of TFTPSocket in passive mode (its default) against curl
# in its default passive mode, over loopback, from the same pyftpdlib server
# in the same run.
#
#   bench/ftp_passive.sh [BENCH_BINARY] [ROUNDS]
#
# BENCH_BINARY defaults to build-release/bench/ftp_transfer_bench. The source
# file is made once and read through once, so it is served from a clean page
# cache; the copies go to a folder in /dev/shm, deleted (and the disk synced)
# before every timed run, untimed. Each round times one download per client
# as a whole process (start-up, log-in, quit), in alternating order, and
# compares the copy byte for byte. Prints medians, best times and the ratio
# ours/curl (above 1 means faster than curl). curl 7.88 sometimes waits a
# second after the EPSV reply before it connects; the best times show the
# runs without that wait.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

source "$here/common.sh"
transfer_bench_args "$@"
bench_workdir ftp-passive-bench
out=$(mktemp -d /dev/shm/ftp-passive-bench.XXXXXX)
trap 'rm -rf "$out"; bench_cleanup' EXIT

mkdir -p "$work/root/pub"
echo "making a ${size_mib} MiB file..."
head -c "$((size_mib << 20))" /dev/urandom > "$work/root/pub/big.bin"
source_file=$work/root/pub/big.bin
sync
cat "$source_file" > /dev/null

start_ftp_server "$work/root"
url=ftp://127.0.0.1:$port
ours_get() { FTP_MODE=passive "$bench" get 127.0.0.1 "$port" pub/big.bin "$out/big.bin" > /dev/null; }
curl_get() { curl -sS -o "$out/big.bin" "$url/pub/big.bin"; }

declare -A times
for round in $(seq "$rounds"); do
  if (( round % 2 )); then order="ours curl"; else order="curl ours"; fi
  for client in $order; do
    times[$client]+="$(timed_copy "$source_file" "$out/big.bin" "${client}_get") "
  done
  echo "round $round done ($order)"
done

best() { tr ' ' '\n' | grep -v '^$' | sort -g | head -1; }
ours=$(echo "${times[ours]}" | median)
curl=$(echo "${times[curl]}" | median)
ours_best=$(echo "${times[ours]}" | best)
curl_best=$(echo "${times[curl]}" | best)
echo "${rounds} rounds, ${size_mib} MiB download over 127.0.0.1, passive mode, pyftpdlib:"
awk -v o="$ours" -v c="$curl" -v m="$size_mib" 'BEGIN {
  printf "median  ours %.3f s (%.0f MiB/s)   curl %.3f s (%.0f MiB/s)   ratio %.2fx\n",
         o, m / o, c, m / c, c / o }'
awk -v o="$ours_best" -v c="$curl_best" -v m="$size_mib" 'BEGIN {
  printf "best    ours %.3f s (%.0f MiB/s)   curl %.3f s (%.0f MiB/s)   ratio %.2fx\n",
         o, m / o, c, m / c, c / o }'
echo "        ours: ${times[ours]}"
echo "        curl: ${times[curl]}"
