#!/bin/bash
# What keeping times costs an upload batch: COUNT (200) files of 10 KiB sent
# through the transfer engine alone (build-release/bench/queue_bench with
# UPLOAD=1) over a link of DELAY_MS (10) each way to pyftpdlib, which lists
# MFMT, at each of TRANSFERS ("1 2 4") with KeepTimes on (one MFMT per file)
# and off, the order rotated between ROUNDS (3) rounds:
#
#   bench/upload_times.sh [ROUNDS]
#
# Every run starts with an empty server folder and is checked after it: every
# copy byte for byte, and with KeepTimes on the local file's time on each
# copy. Prints the medians with their ranges and the cost of the times per
# file. Needs root (network namespaces).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
source "$here/delayed_link.sh"
engine_bench=${BENCH_RELEASE:-$here/../build-release/bench}/queue_bench
[ -x "$engine_bench" ] || { echo "no benchmark binary at $engine_bench (build build-release)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }
rounds=${1:-3}
count=${COUNT:-200}
delay=${DELAY_MS:-10}
transfers=${TRANSFERS:-1 2 4}

bench_workdir upload-times-bench
mkdir -p "$work/root" "$work/local"
names=()
for i in $(seq -f '%04g' 1 "$count"); do
  head -c 10240 /dev/urandom > "$work/local/f$i.bin"
  touch -d "@$((1234567890 + 10#$i))" "$work/local/f$i.bin"
  names+=("f$i.bin")
done
password=bench-$RANDOM$RANDOM
delayed_link_up "$delay"
BENCH_SERVER=pyftpdlib start_bench_server "$work/root" "$password"

declare -A times
timed_run() {
  local keep=${1%:*} n=${1#*:}
  rm -rf "$work/root/in" && mkdir "$work/root/in"
  local start end
  start=$(date +%s.%N)
  UPLOAD=1 KEEP_TIMES=$keep TRANSFERS=$n FTP_USER=bench FTP_PASSWORD=$password "${client_exec[@]}" \
    "$engine_bench" "$bench_host" "$port" /in "$work/local" 10240 "${names[@]}" > "$work/out.txt" ||
    { echo "$1 failed: $(cat "$work/out.txt")" >&2; exit 1; }
  end=$(date +%s.%N)
  diff -r -q "$work/local" "$work/root/in" > /dev/null || { echo "$1: copies differ" >&2; exit 1; }
  if [ "$keep" = 1 ]; then
    for name in "${names[@]}"; do
      [ "$(stat -c %Y "$work/local/$name")" = "$(stat -c %Y "$work/root/in/$name")" ] ||
        { echo "$1: the time of $name was not kept" >&2; exit 1; }
    done
  fi
  times[$1]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') "
}

clients=()
for n in $transfers; do clients+=("1:$n" "0:$n"); done
for round in $(seq "$rounds"); do
  order=("${clients[@]:round % ${#clients[@]}}" "${clients[@]:0:round % ${#clients[@]}}")
  for c in "${order[@]}"; do timed_run "$c"; done
  echo "round $round of $rounds done"
done

echo "$count uploads of 10 KiB to pyftpdlib (MFMT), a link of $delay ms each way, the engine alone: medians of $rounds rounds (min–max)"
for n in $transfers; do
  on=$(median <<< "${times[1:$n]}") off=$(median <<< "${times[0:$n]}")
  printf '  Transfers=%s  KeepTimes on %s s, off %s s: %.1f ms a file more\n' "$n" \
    "$(summary "${times[1:$n]}")" "$(summary "${times[0:$n]}")" \
    "$(awk -v a="$on" -v b="$off" -v c="$count" 'BEGIN { print (a - b) * 1000 / c }')"
done
