#!/bin/bash
# Download and upload throughput of TFTPSocket against curl, over loopback in
# active mode, against the same pyftpdlib server in the same run.
#
#   bench/ftp_transfer.sh [BENCH_BINARY] [ROUNDS]
#
# BENCH_BINARY defaults to build-release/bench/ftp_transfer_bench (configure
# that folder with -DCMAKE_BUILD_TYPE=Release). Each round times one download
# and one upload per client as whole processes (start-up, log-in, quit), in
# alternating order; before every timed run the output is deleted and the disk
# synced, untimed; every transfer is compared byte for byte. Prints medians,
# throughputs and the ratio ours/curl (above 1 means faster than curl).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-release/bench/ftp_transfer_bench}
rounds=${2:-5}
size_mib=${SIZE_MIB:-1024}
[ -x "$bench" ] || { echo "no benchmark binary at $bench" >&2; exit 2; }

source "$here/common.sh"
bench_workdir ftp-bench

mkdir -p "$work/root/pub" "$work/home" "$work/out"
echo "making a ${size_mib} MiB file..."
head -c "$((size_mib << 20))" /dev/urandom > "$work/root/pub/big.bin"
source_file=$work/root/pub/big.bin

password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
start_ftp_server "$work/root" --user bench --password "$password" --home "$work/home"
# curl reads the user's password from a netrc file, never from its arguments.
printf 'machine 127.0.0.1 login bench password %s\n' "$password" > "$work/netrc"
chmod 600 "$work/netrc"
export FTP_PASSWORD=$password
export FTP_MODE=active

url=ftp://127.0.0.1:$port
ours_get() { "$bench" get 127.0.0.1 "$port" pub/big.bin "$work/out/big.bin" > /dev/null; }
curl_get() { curl -sS -P - -o "$work/out/big.bin" "$url/pub/big.bin"; }
ours_put() { "$bench" put 127.0.0.1 "$port" "$source_file" up.bin bench > /dev/null; }
curl_put() { curl -sS -P - --netrc-file "$work/netrc" -T "$source_file" "$url/up.bin"; }

declare -A times
for round in $(seq "$rounds"); do
  if (( round % 2 )); then order="ours curl"; else order="curl ours"; fi
  for client in $order; do
    times[${client}_get]+="$(timed_copy "$source_file" "$work/out/big.bin" "${client}_get") "
    times[${client}_put]+="$(timed_copy "$source_file" "$work/home/up.bin" "${client}_put") "
  done
  echo "round $round done ($order)"
done

report() {
  local what=$1 ours curl
  ours=$(echo "${times[ours_$what]}" | median)
  curl=$(echo "${times[curl_$what]}" | median)
  awk -v w="$what" -v o="$ours" -v c="$curl" -v m="$size_mib" 'BEGIN {
    printf "%-8s ours %.3f s (%.0f MiB/s)   curl %.3f s (%.0f MiB/s)   ratio %.2fx\n",
           w, o, m / o, c, m / c, c / o }'
  echo "         ours: ${times[ours_$what]}"
  echo "         curl: ${times[curl_$what]}"
}
echo "medians of $rounds rounds, ${size_mib} MiB over 127.0.0.1, active mode, pyftpdlib:"
report get
report put
