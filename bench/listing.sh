#!/bin/bash
# Listing a directory of a local FTP server into the file view (offscreen)
# against curl's raw listing of the same directory, in the same run, at
# several sizes: 10,000, 100,000 and 1,000,000 entries by default.
#
#   bench/listing.sh [BENCH_BINARY] [ROUNDS]
#
# BENCH_BINARY defaults to build-release/bench/listing_bench (configure that
# folder with -DCMAKE_BUILD_TYPE=Release); COUNTS="10000 100000" picks the
# sizes. The server is Debian's vsftpd started here as root
# (BENCH_SERVER=pyftpdlib for the tests' server). Each round times both
# clients as whole processes, in alternating order; ours also reports its
# own time from the URL open to the last row shown, and its peak resident
# memory (VmHWM). Every run must show every entry. Prints medians, the ratio
# to curl (the aim is at most 1.5), and how time and memory grow with the size.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-release/bench/listing_bench}
rounds=${2:-5}
counts=${COUNTS:-10000 100000 1000000}
[ -x "$bench" ] || { echo "no benchmark binary at $bench" >&2; exit 2; }

source "$here/common.sh"
bench_workdir listing-bench

for entries in $counts; do
  echo "making $entries entries..."
  # One in ten a folder; the files sparse, so a million of them cost no data.
  /usr/bin/python3 - "$work/root/d$entries" "$entries" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
for i in range(count):
    name = os.path.join(root, "entry %07d%s" % (i, ".txt" if i % 10 else ""))
    if i % 10:
        os.close(os.open(name, os.O_CREAT | os.O_WRONLY, 0o644))
        os.truncate(name, i % 4096)
    else:
        os.mkdir(name)
PY
done

start_bench_server "$work/root" "$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
# What the offscreen platform says on every start.
qt_chatter='propagateSizeHints'
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
summary=()
for entries in $counts; do
  ours_process="" ours_inside="" ours_memory="" curl_times=""
  for round in $(seq "$rounds"); do
    if (( round % 2 )); then order="ours curl"; else order="curl ours"; fi
    for client in $order; do
      start=$(now)
      if [ "$client" = ours ]; then
        line=$("$bench" 127.0.0.1 "$port" "d$entries" "$entries" 2> >(grep -v "$qt_chatter" >&2))
        end=$(now)
        ours_process+="$(calc "$end - $start") "
        ours_inside+="$(echo "$line" | awk '{print $4}') "
        ours_memory+="$(echo "$line" | awk '{print $7}') "
      else
        lines=$(curl -sS -P - "ftp://127.0.0.1:$port/d$entries/" | wc -l)
        end=$(now)
        [ "$lines" -eq "$entries" ] || { echo "curl listed $lines lines" >&2; exit 1; }
        curl_times+="$(calc "$end - $start") "
      fi
    done
  done
  c=$(echo "$curl_times" | median)
  o=$(echo "$ours_process" | median)
  i=$(echo "$ours_inside" | median)
  kb=$(echo "$ours_memory" | median)
  printf '%d entries, %d rounds, %s:\n' "$entries" "$rounds" "$server_name"
  printf '  curl -P - raw listing (process):  %.3f s    [%s]\n' "$c" "$curl_times"
  printf '  file view (process):              %.3f s    ratio %.2f (aim at most 1.5)   [%s]\n' "$o" "$(calc "$o / $c")" "$ours_process"
  printf '  file view (URL open to rows):     %.3f s    ratio %.2f\n' "$i" "$(calc "$i / $c")"
  printf '  peak memory (VmHWM):              %.1f MB  [%s kB]\n' "$(calc "$kb / 1024")" "$ours_memory"
  summary+=("$entries $o $c $kb")
done

if (( ${#summary[@]} > 1 )); then
  echo "growth from the smallest size:"
  printf '%s\n' "${summary[@]}" | awk 'NR == 1 { n0 = $1; t0 = $2; c0 = $3; m0 = $4 }
    { printf "  %8d entries: time x%.2f (curl x%.2f), memory %+.1f MB",
             $1, $2 / t0, $3 / c0, ($4 - m0) / 1024
      if (NR > 1) printf ", %.2f KiB per added row", ($4 - m0) / ($1 - n0)
      printf "\n" }'
fi
