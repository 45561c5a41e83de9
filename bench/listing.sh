#!/bin/bash
# Listing a 100,000-entry directory of a local pyftpdlib server into the file
# view (offscreen) against curl listing the same directory, in the same run.
#
#   bench/listing.sh [BENCH_BINARY] [ROUNDS]
#
# BENCH_BINARY defaults to build-release/bench/listing_bench (configure that
# folder with -DCMAKE_BUILD_TYPE=Release). Each round times both clients as
# whole processes, in alternating order; ours also reports its own time from
# the URL open to the last row shown. Prints medians and the ratio ours/curl
# (the aim is at most 2).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-release/bench/listing_bench}
rounds=${2:-5}
entries=${ENTRIES:-100000}
[ -x "$bench" ] || { echo "no benchmark binary at $bench" >&2; exit 2; }

source "$here/common.sh"
bench_workdir listing-bench

echo "making $entries entries..."
/usr/bin/python3 - "$work/root/dir" "$entries" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
for i in range(count):
    name = os.path.join(root, "entry %06d%s" % (i, ".txt" if i % 10 else ""))
    if i % 10:
        with open(name, "wb") as f:
            f.write(b"x" * (i % 4096))
    else:
        os.mkdir(name)
PY

start_ftp_server "$work/root"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
ours_process=() ours_inside=() curl_times=()
for round in $(seq "$rounds"); do
  for client in ours curl; do
    [ $((round % 2)) -eq 0 ] && client=$([ "$client" = ours ] && echo curl || echo ours)
    start=$(now)
    if [ "$client" = ours ]; then
      line=$("$bench" 127.0.0.1 "$port" dir "$entries")
      end=$(now)
      ours_process+=("$(calc "$end - $start")")
      ours_inside+=("$(echo "$line" | awk '{print $4}')")
    else
      lines=$(curl -sS -P - "ftp://127.0.0.1:$port/dir/" | wc -l)
      end=$(now)
      [ "$lines" -eq "$entries" ] || { echo "curl listed $lines lines" >&2; exit 1; }
      curl_times+=("$(calc "$end - $start")")
    fi
  done
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
curl_median=$(median "${curl_times[@]}")
ours_median=$(median "${ours_process[@]}")
inside_median=$(median "${ours_inside[@]}")
printf 'entries: %d, rounds: %d\n' "$entries" "$rounds"
printf 'curl -P - (process):            %.3f s\n' "$curl_median"
printf 'file view (process):            %.3f s   ratio %.2f\n' "$ours_median" "$(calc "$ours_median / $curl_median")"
printf 'file view (URL open to rows):   %.3f s   ratio %.2f\n' "$inside_median" "$(calc "$inside_median / $curl_median")"
