#!/bin/bash
# A batch of small files through the main window at several Transfers
# settings, against the same batch through the engine alone, `wget -r`,
# `lftp mirror --parallel=4` and the floor of one and of four connections
# (bench/ftp_floor.py), all from one vsftpd in the same run:
#
#   bench/batch.sh [ROUNDS]
#
# DELAY_MS=0 (the default): over 127.0.0.1, each run in a network namespace
#   of its own with a server of its own, so that no run meets the connections
#   the one before left in TIME_WAIT; COUNT=1000 files; active mode.
# DELAY_MS=10: over a link between two namespaces with 10 ms each way
#   (bench/delayed_link.sh), pinged during every run; COUNT=200; passive mode.
# TRANSFERS="1 2 4" the window's settings; ENGINE_TRANSFERS the engine
# alone's ("1" on loopback, none on a delayed link); FTP_MODE=active|passive;
# ROUNDS 5 (3 from 50 ms on); KEEP_TIMES=0 turns the window's "KeepTimes" off
# (with it on, each file's time is asked by MDTM where the listing's is not
# exact); on a delayed link BENCH_SERVER=pyftpdlib serves instead of vsftpd;
# PEERS="wget:1 lftp:4 floor:1 floor:4" the peers (lftp:N runs mirror
# --parallel=N, floor:N N connections). Files are 10 KiB each.
# TREE=FOLDERSxFILES (say 100x20): a tree of that many folders of that many
# files instead of one folder, queued in the window as F6 on its folder row
# queues it (the engine walks it on a connection of its own, counted in
# Transfers), against `wget -r` and `lftp mirror` on the same tree; no
# engine-alone or floor runs (PEERS="wget:1 lftp:4" unless given).
#
# Every run is a whole process timed from start to exit, the order of the
# clients rotates between rounds, the copies are deleted before each run,
# untimed, and compared with the served files after it. The window and the
# engine also print the time of the batch alone (from the first queued job to
# the last done), shown as "batch alone", and the window its phases. Prints
# medians with the ranges.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
source "$here/delayed_link.sh"
release=${BENCH_RELEASE:-$here/../build-release/bench}
window_bench=$release/queue_window_bench
engine_bench=$release/queue_bench
for binary in "$window_bench" "$engine_bench"; do
  [ -x "$binary" ] || { echo "no benchmark binary at $binary (build build-release)" >&2; exit 2; }
done
command -v lftp > /dev/null || { echo "lftp is not installed" >&2; exit 2; }

delay=${DELAY_MS:-0}
if ((delay == 0)); then
  count=${COUNT:-1000} mode=${FTP_MODE:-active} engine_transfers=${ENGINE_TRANSFERS-1}
else
  count=${COUNT:-200} mode=${FTP_MODE:-passive} engine_transfers=${ENGINE_TRANSFERS-}
fi
tree=${TREE:-} src=many default_peers="wget:1 lftp:4 floor:1 floor:4"
if [ -n "$tree" ]; then
  folders=${tree%x*} per=${tree#*x}
  count=$((folders * per)) src=tree engine_transfers=${ENGINE_TRANSFERS-} default_peers="wget:1 lftp:4"
fi
rounds=${1:-$( ((delay >= 50)) && echo 3 || echo 5)}
transfers=${TRANSFERS:-1 2 4}
export FTP_MODE=$mode
[ "$(id -u)" = 0 ] || { echo "needs root (vsftpd and network namespaces)" >&2; exit 2; }

bench_workdir batch-bench
export XDG_RUNTIME_DIR=$work/runtime # the window's, not the caller's
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$work/root/$src" "$work/out"
names=()
if [ -n "$tree" ]; then
  for d in $(seq -f '%03g' 1 "$folders"); do
    mkdir "$work/root/tree/d$d"
    for i in $(seq -f '%02g' 1 "$per"); do head -c 10240 /dev/urandom > "$work/root/tree/d$d/f$i.bin"; done
  done
else
  for i in $(seq -f '%04g' 1 "$count"); do
    head -c 10240 /dev/urandom > "$work/root/many/f$i.bin"
    names+=("f$i.bin")
  done
fi
sync

if ((delay > 0)); then
  delayed_link_up "$delay"
  start_bench_server "$work/root" "bench-$RANDOM$RANDOM"
fi

out=$work/out/$src
if [ "$mode" = active ]; then wget_mode=(--no-passive-ftp) lftp_mode='set ftp:passive-mode off;'
else wget_mode=() lftp_mode=''; fi
if [ -n "$tree" ]; then
  run_window() { FOLDER=tree TRANSFERS=$1 "${client_exec[@]}" "$window_bench" "ftp://$bench_host:$port/" "$work/out" > "$work/in.txt"; }
else
  run_window() { TRANSFERS=$1 "${client_exec[@]}" "$window_bench" "ftp://$bench_host:$port/many/" "$out" > "$work/in.txt"; }
fi
run_engine() { TRANSFERS=$1 "${client_exec[@]}" "$engine_bench" "$bench_host" "$port" /many "$out" 10240 "${names[@]}" > "$work/in.txt"; }
run_wget() { "${client_exec[@]}" wget -q "${wget_mode[@]}" -r -nH --cut-dirs=1 -P "$out" "ftp://$bench_host:$port/$src/"; }
run_lftp() { "${client_exec[@]}" lftp -e "$lftp_mode mirror --parallel=$1 /$src $out; quit" -p "$port" "$bench_host" > /dev/null; }
run_floor() { "${client_exec[@]}" /usr/bin/python3 "$here/ftp_floor.py" "$bench_host" "$port" /many "$out" "$1" "${names[@]}" > /dev/null; }

clients=()
for t in $transfers; do clients+=("window:$t"); done
for t in $engine_transfers; do clients+=("engine:$t"); done
read -ra peers <<< "${PEERS:-$default_peers}"
clients+=("${peers[@]}")

# One timed run of CLIENT:N; adds its seconds (and the batch's own, for the
# window and the engine) to the tables.
declare -A times inner pings
timed_run() {
  local client=${1%:*} n=${1#*:}
  fresh_output "$work/out" && mkdir -p "$out"
  if ((delay == 0)); then private_loopback_up && start_vsftpd "$work/root"; else rtt_probe_start; fi
  local start end
  start=$(date +%s.%N)
  "run_$client" "$n" 2> "$work/stderr.txt" || { echo "$1 failed: $(cat "$work/stderr.txt")" >&2; exit 1; }
  end=$(date +%s.%N)
  if ((delay == 0)); then stop_bench_server && private_loopback_down; else pings[$1]+="$(rtt_probe_stop | cut -d/ -f2,3 | cut -d' ' -f1) "; fi
  find "$out" -name .listing -delete
  diff -r -q "$work/root/$src" "$out" > /dev/null || { echo "$1: copies differ" >&2; exit 1; }
  times[$1]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') "
  if [[ $client == window || $client == engine ]]; then
    inner[$1]+="$(sed -n 's/.* \([0-9.]*\) s$/\1/p' "$work/in.txt") "
    grep '^phases:' "$work/in.txt" >> "$work/phases-$1.txt" || true
  fi
}

for round in $(seq "$rounds"); do
  # Rotated by one client a round, and reversed every other round.
  order=("${clients[@]:round % ${#clients[@]}}" "${clients[@]:0:round % ${#clients[@]}}")
  if ((round % 2 == 0)); then
    for ((i = ${#order[@]} - 1; i >= 0; i--)); do timed_run "${order[i]}"; done
  else
    for c in "${order[@]}"; do timed_run "$c"; done
  fi
  echo "round $round of $rounds done"
done

m() { median <<< "${times[$1]}"; }
where=$( ((delay == 0)) && echo "127.0.0.1, a fresh namespace and server each run" || echo "a link of $delay ms each way")
shape=$([ -n "$tree" ] && echo "in $folders folders of $per, " || true)
echo "$count files of 10 KiB, $shape$mode mode, ${server_name:-vsftpd}, KeepTimes ${KEEP_TIMES:-1}, $where: medians of $rounds rounds (min–max), whole processes"
for c in "${clients[@]}"; do
  line=$(printf '  %-10s %s s' "$c" "$(summary "${times[$c]}")")
  [ -n "${inner[$c]:-}" ] && line+="   batch alone $(summary "${inner[$c]}") s"
  [ -n "${pings[$c]:-}" ] && line+="   ping median/max in each run ${pings[$c]}ms"
  echo "$line"
done
# The window's phases, each the median of the rounds.
for c in "${clients[@]}"; do
  [ -s "$work/phases-$c.txt" ] || continue
  line="  $c phases, medians:"
  fields=$(head -1 "$work/phases-$c.txt" | sed 's/^phases: //' | tr ',' '\n' | wc -l)
  for i in $(seq "$fields"); do
    column=$(sed 's/^phases: //' "$work/phases-$c.txt" | cut -d, -f"$i")
    line+="$( ((i > 1)) && echo ,) $(head -1 <<< "$column" | sed 's/ *[0-9.]*$//; s/^ //') $(awk '{print $NF}' <<< "$column" | tr '\n' ' ' | median)"
  done
  echo "$line s"
done
ratio() {
  [ -n "${times[$2]:-}" ] && [ -n "${times[$3]:-}" ] || return 0
  awk -v a="$(m "$2")" -v b="$(m "$3")" -v t="$1" 'BEGIN { printf "  %-50s %.2f\n", t, a / b }'
}
echo "ratios of the medians:"
for t in $transfers; do
  ratio "wget -r / window at Transfers=$t" wget:1 "window:$t"
  ratio "lftp --parallel=4 / window at Transfers=$t" lftp:4 "window:$t"
  if ((t != 4)); then ratio "lftp --parallel=$t / window at Transfers=$t" "lftp:$t" "window:$t"; fi
  ratio "window at Transfers=$t / floor of four connections" "window:$t" floor:4
done
# The window against the engine alone at each setting both ran: the ratio of
# the medians, and the median and range of the ratios of the same round (the
# two ran next to each other, so a round's load falls on both).
for t in $transfers; do
  [[ " $engine_transfers " == *" $t "* ]] || continue
  paired=$(paste -d' ' <(tr ' ' '\n' <<< "${inner[window:$t]}" | grep -v '^$') \
    <(tr ' ' '\n' <<< "${inner[engine:$t]}" | grep -v '^$') | awk '{ printf "%.3f ", $1 / $2 }')
  sorted=$(tr ' ' '\n' <<< "$paired" | grep -v '^$' | sort -g)
  awk -v w="$(median <<< "${inner[window:$t]}")" -v e="$(median <<< "${inner[engine:$t]}")" \
    -v p="$(median <<< "$paired")" -v lo="$(head -1 <<< "$sorted")" -v hi="$(tail -1 <<< "$sorted")" -v t="$t" \
    'BEGIN { printf "  %-50s %.2f (per round: median %.2f, %.2f–%.2f)\n", "batch alone: window / engine at Transfers=" t, w / e, p, lo, hi }'
done
for c in "${clients[@]}"; do printf '  %-10s %s\n' "$c" "${times[$c]}"; done
