#!/bin/bash
# Download and upload throughput of TFTPSocket against curl and against the
# user-space copy floor (socat moving the file through one loopback TCP
# connection with 1 MiB buffers), over loopback in active mode, against the
# same server in the same run.
#
#   bench/ftp_transfer.sh [BENCH_BINARY] [ROUNDS]
#
# BENCH_BINARY defaults to build-release/bench/ftp_transfer_bench (configure
# that folder with -DCMAKE_BUILD_TYPE=Release). The server is Debian's vsftpd
# started here as root with its own configuration (BENCH_SERVER=pyftpdlib for
# the tests' server). Each round times every client as a whole process
# (start-up, log-in, quit), in an order that rotates between rounds: ours
# (splice and sendfile), ours with the buffered copy, curl, and the floor.
# Before every timed run the output is deleted and synced, untimed; every copy
# is compared byte for byte. Work files live on $BENCH_TMP (default /dev/shm),
# so the disk does not take part. Prints medians and the ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

source "$here/common.sh"
transfer_bench_args "$@"
bench_workdir ftp-bench

mkdir -p "$work/root/pub" "$work/out"
echo "making a ${size_mib} MiB file..."
head -c "$((size_mib << 20))" /dev/urandom > "$work/root/pub/big.bin"
source_file=$work/root/pub/big.bin
sync # written back now, not while it is served

password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
start_bench_server "$work/root" "$password"
netrc=()
user=()
if [ "$server_name" = pyftpdlib ]; then
  mkdir -p "$work/root/upload"
  # curl reads the user's password from a netrc file, never from its arguments.
  printf 'machine 127.0.0.1 login bench password %s\n' "$password" > "$work/netrc"
  chmod 600 "$work/netrc"
  netrc=(--netrc-file "$work/netrc")
  user=(bench)
  export FTP_PASSWORD=$password
fi
floor_port=$(free_port)
# The peers run in active mode here, and so does ours.
export FTP_MODE=active

url=ftp://127.0.0.1:$port
down=$work/out/big.bin
up=$work/root/upload/up.bin
ours_get() { "$bench" get 127.0.0.1 "$port" pub/big.bin "$down" "${user[@]}" > "$work/ours.txt"; }
buffered_get() { BENCH_BUFFERED=1 "$bench" get 127.0.0.1 "$port" pub/big.bin "$down" "${user[@]}" > /dev/null; }
curl_get() { curl -sS -P - "${netrc[@]}" -o "$down" "$url/pub/big.bin"; }
ours_put() { "$bench" put 127.0.0.1 "$port" "$source_file" upload/up.bin "${user[@]}" >> "$work/ours.txt"; }
buffered_put() { BENCH_BUFFERED=1 "$bench" put 127.0.0.1 "$port" "$source_file" upload/up.bin "${user[@]}" > /dev/null; }
curl_put() { curl -sS -P - "${netrc[@]}" -T "$source_file" "$url/upload/up.bin"; }
# file -> TCP -> file with 1 MiB reads and writes; the receiver listens first.
floor_copy() {
  socat -u -b 1048576 "TCP-LISTEN:$floor_port,bind=127.0.0.1,reuseaddr" "CREATE:$1" &
  local receiver=$!
  socat -u -b 1048576 "OPEN:$source_file,rdonly" "TCP:127.0.0.1:$floor_port,retry=200,interval=0.005"
  wait "$receiver"
}
floor_get() { floor_copy "$down"; }
floor_put() { floor_copy "$up"; }

clients=(ours buffered curl floor)
declare -A times
for round in $(seq "$rounds"); do
  # Rotate the order, so no client always runs first or after the same one.
  shift_by=$(( (round - 1) % ${#clients[@]} ))
  order=("${clients[@]:shift_by}" "${clients[@]:0:shift_by}")
  for client in "${order[@]}"; do
    times[${client}_get]+="$(timed_copy "$source_file" "$down" "${client}_get") "
    times[${client}_put]+="$(timed_copy "$source_file" "$up" "${client}_put") "
  done
  echo "round $round done (${order[*]})"
done

m() { echo "${times[$1]}" | median; }
report() {
  local what=$1
  awk -v w="$what" -v o="$(m ours_$what)" -v b="$(m buffered_$what)" -v c="$(m curl_$what)" \
      -v f="$(m floor_$what)" -v s="$size_mib" 'BEGIN {
    printf "%s: ours %.3f s (%.0f MiB/s), buffered %.3f s, curl %.3f s, floor %.3f s\n", w, o, s / o, b, c, f
    printf "     ours/floor time %.2f (aim at most 1), throughput vs curl %.2fx, buffered vs curl %.2fx\n",
           o / f, c / o, c / b }'
  for client in "${clients[@]}"; do
    printf '     %-9s %s\n' "$client" "${times[${client}_$what]}"
  done
}
echo "medians of $rounds rounds, ${size_mib} MiB over 127.0.0.1, active mode, $server_name:"
report get
report put
echo "ours, last round: $(tr '\n' ';' < "$work/ours.txt")"
