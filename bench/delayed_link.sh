# A link with a delay between two network namespaces made here; sourced after
# common.sh, not run. This kernel has no netem, so the delay comes from VDE's
# wirefilter, which holds every frame for the given time in each direction:
#
#   client ns: c0 (10.199.7.1) ─ veth ─ net ns: bridge "bc" ─ tap "tb"
#     ─ wirefilter (delay) ─ vde_switch (hub) ─ tap "ta" ─ bridge "bs"
#     ─ veth ─ server ns: s0 (10.199.7.2)
#
# The addresses exist only inside these namespaces. Both daemons run in the
# net namespace and write pid files into $work/link; delayed_link_down ends
# them by those files and deletes the namespaces, and runs at exit whatever
# the reason (bench_cleanup calls it).
#
#   delayed_link_up MS      one-way delay MS (round trip 2×MS); sets
#                           $client_ns, $server_ns, $client_ip, $server_ip,
#                           and common.sh's bench_host, server_exec, client_exec
#   in_client CMD...        runs CMD in the client namespace (in_server alike)
#   rtt_probe_start         pings the server from the client every 0.2 s
#   rtt_probe_stop          ends the ping, prints "min/median/max ms (N)"
#   delayed_link_down       the clean-up

client_ip=10.199.7.1
server_ip=10.199.7.2
link_ns_prefix=
link_dir=

# Fails with the message when a set-up step fails.
link_run() {
  "$@" > "$link_dir/step.log" 2>&1 || {
    echo "delayed link: '$*' failed: $(cat "$link_dir/step.log")" >&2
    exit 1
  }
}

delayed_link_up() {
  local delay_ms=$1
  [ "$(id -u)" = 0 ] || { echo "the delayed link needs root (network namespaces)" >&2; exit 2; }
  for tool in ip vde_switch wirefilter ping; do
    command -v "$tool" > /dev/null ||
      { echo "$tool is missing (apt-get install iproute2 vde-switch vde2 iputils-ping)" >&2; exit 2; }
  done
  link_dir=$work/link
  mkdir -p "$link_dir"
  link_ns_prefix=qfb$$
  client_ns=${link_ns_prefix}c server_ns=${link_ns_prefix}s
  local net_ns=${link_ns_prefix}n
  for ns in "$client_ns" "$server_ns" "$net_ns"; do
    link_run ip netns add "$ns"
    echo "$ns" >> "$link_dir/namespaces" # deleted at the end even if a later step fails
    link_run ip -n "$ns" link set lo up
  done
  link_run ip link add c0 netns "$client_ns" type veth peer name nc netns "$net_ns"
  link_run ip link add s0 netns "$server_ns" type veth peer name ns netns "$net_ns"
  local n=(ip -n "$net_ns")
  link_run "${n[@]}" link add bc type bridge
  link_run "${n[@]}" link add bs type bridge
  link_run "${n[@]}" tuntap add ta mode tap
  link_run "${n[@]}" tuntap add tb mode tap
  local dev
  for dev in nc:bc tb:bc ns:bs ta:bs; do
    link_run "${n[@]}" link set "${dev%:*}" master "${dev#*:}"
  done
  # A long queue on the taps: a burst from four connections waits there
  # instead of being dropped before the filter.
  for dev in ta tb; do link_run "${n[@]}" link set "$dev" txqueuelen 20000; done
  for dev in bc bs nc ns ta tb; do link_run "${n[@]}" link set "$dev" up; done
  link_run ip -n "$client_ns" addr add "$client_ip/24" dev c0
  link_run ip -n "$server_ns" addr add "$server_ip/24" dev s0
  link_run ip -n "$client_ns" link set c0 up
  link_run ip -n "$server_ns" link set s0 up
  # Static neighbours: an ARP exchange would cost a delayed round trip, and
  # one that expires during a run would stall it.
  local client_mac server_mac
  client_mac=$(ip -n "$client_ns" -br link show c0 | awk '{print $3}')
  server_mac=$(ip -n "$server_ns" -br link show s0 | awk '{print $3}')
  link_run ip -n "$client_ns" neigh replace "$server_ip" lladdr "$server_mac" dev c0 nud permanent
  link_run ip -n "$server_ns" neigh replace "$client_ip" lladdr "$client_mac" dev s0 nud permanent

  # The hub on tap A, and the filter between the hub and tap B. The filter
  # reads commands from its standard input and ends at its end of file, so
  # that stays open on a fifo held by a sleep of our own (its pid is kept too).
  link_run ip netns exec "$net_ns" vde_switch --daemon --hub --tap ta --sock "$link_dir/switch" \
    --pidfile "$link_dir/vde_switch.pid"
  mkfifo "$link_dir/console"
  setsid sleep infinity > "$link_dir/console" < /dev/null 2> /dev/null &
  echo $! > "$link_dir/sleep.pid"
  setsid ip netns exec "$net_ns" wirefilter -v "$link_dir/switch:tap://tb" -d "$delay_ms" \
    < "$link_dir/console" > "$link_dir/wirefilter.log" 2>&1 &
  echo $! > "$link_dir/wirefilter.pid"
  # Up once a ping gets through, with the delay in it.
  local rtt
  for _ in $(seq 50); do
    # A ping lost while the filter starts fails the pipe: try again, not exit.
    rtt=$(in_client ping -c1 -W1 "$server_ip" 2> /dev/null | sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' || true)
    [ -n "$rtt" ] && break
    sleep 0.2
  done
  [ -n "$rtt" ] || { echo "delayed link: no ping got through ($(cat "$link_dir/wirefilter.log"))" >&2; exit 1; }
  echo "delayed link up: ${delay_ms} ms each way, first ping ${rtt} ms"
  bench_host=$server_ip
  server_exec=(ip netns exec "$server_ns")
  client_exec=(ip netns exec "$client_ns")
}

in_client() { ip netns exec "$client_ns" "$@"; }
in_server() { ip netns exec "$server_ns" "$@"; }

rtt_probe_start() {
  # Not through in_client: $! must be the ping itself.
  ip netns exec "$client_ns" ping -i 0.2 -n "$server_ip" > "$link_dir/ping.log" 2>&1 &
  echo $! > "$link_dir/ping.pid"
}

# The round trips seen since rtt_probe_start: "min/median/max ms (N pings)".
rtt_probe_stop() {
  end_by_pidfile "$link_dir/ping.pid"
  sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' "$link_dir/ping.log" | sort -g |
    awk '{a[NR]=$1} END { if (NR) printf "%s/%s/%s ms (%d pings)\n", a[1], a[int((NR+1)/2)], a[NR], NR; else print "no ping answered" }'
}

# Ends the process named in FILE, if it still runs, and forgets the file.
end_by_pidfile() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if [ -n "$pid" ] && kill "$pid" 2> /dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null || true
  fi
  wait "$pid" 2> /dev/null || true
  rm -f "$file"
}

delayed_link_down() {
  [ -n "$link_dir" ] && [ -d "$link_dir" ] || return 0
  local file ns
  for file in ping wirefilter sleep vde_switch; do end_by_pidfile "$link_dir/$file.pid"; done
  if [ -f "$link_dir/namespaces" ]; then
    # Deleting a namespace takes its veth ends, taps and bridges with it.
    while read -r ns; do ip netns delete "$ns" 2> /dev/null || true; done < "$link_dir/namespaces"
    rm -f "$link_dir/namespaces"
  fi
}

# A namespace of its own with only a loopback device, for one run on
# 127.0.0.1: its TCP stack starts with no connection in TIME_WAIT from the
# run before and no other traffic of the machine. private_loopback_up sets
# server_exec and client_exec to run in it; private_loopback_down deletes it.
private_loopback_up() {
  link_dir=$work/link
  mkdir -p "$link_dir"
  local ns=qfb$$l
  link_run ip netns add "$ns"
  echo "$ns" >> "$link_dir/namespaces"
  link_run ip -n "$ns" link set lo up
  server_exec=(ip netns exec "$ns")
  client_exec=(ip netns exec "$ns")
}

private_loopback_down() {
  delayed_link_down
  server_exec=() client_exec=()
}
