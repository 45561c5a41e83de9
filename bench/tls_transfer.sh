#!/bin/bash
# 1 GiB download over TLS with TFTPSocket against `curl --ssl-reqd`, from the
# same vsftpd (data connections must resume the session) in the same run:
# ours in passive mode (the ratio, the same mode as curl) and in active mode,
# curl in passive mode (its active mode over TLS stalls against vsftpd).
# Needs root (vsftpd) and the openssl command. TLS_MAX=1.2 caps every client
# at TLS 1.2.
#
#   bench/tls_transfer.sh [BENCH_BINARY] [ROUNDS]
#
# BENCH_BINARY defaults to build-release/bench/ftp_transfer_bench. Each round
# times one download per client as a whole process (start-up, log-in, quit),
# in rotating order, into a folder in memory; every copy is compared byte
# for byte. Prints medians and the ratios to curl (above 1: faster than curl),
# then, from one more round per client, the CPU time of the client and of
# vsftpd's session processes and the suite the server logged for it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "vsftpd needs root" >&2; exit 2; }

source "$here/common.sh"
transfer_bench_args "$@"
bench_workdir tls-bench
out=$(mktemp -d /dev/shm/tls-bench.XXXXXX)
trap 'bench_cleanup; rm -rf "$out"' EXIT

chmod 755 "$work"
mkdir -p "$work/anon" "$work/empty"
echo "making a ${size_mib} MiB file..."
head -c "$((size_mib << 20))" /dev/urandom > "$work/anon/big.bin"
chmod 644 "$work/anon/big.bin"
cat "$work/anon/big.bin" > /dev/null # into the page cache

key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $key -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 \
  -subj '/CN=Bench CA' -addext basicConstraints=critical,CA:TRUE 2>/dev/null
openssl req $key -keyout "$work/server.key" -out "$work/server.csr" -subj '/CN=127.0.0.1' 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > "$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null

port=$((20000 + RANDOM % 12000))
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/anon
local_enable=NO
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
connect_from_port_20=NO
ssl_enable=YES
allow_anon_ssl=YES
force_anon_data_ssl=YES
force_anon_logins_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$work/server.pem
rsa_private_key_file=$work/server.key
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file=$work/vsftpd.log
debug_ssl=YES
CONF
/usr/sbin/vsftpd "$work/vsftpd.conf" &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

export FTP_TLS_CAFILE=$work/ca.pem
export FTP_TLS_MAX=${TLS_MAX:-}
curl_cap=$([ "$FTP_TLS_MAX" = 1.2 ] && echo "--tls-max 1.2" || true)
source_file=$work/anon/big.bin
passive_get() { FTP_MODE=passive "$bench" get 127.0.0.1 "$port" big.bin "$out/big.bin" > /dev/null; }
active_get() { FTP_MODE=active "$bench" get 127.0.0.1 "$port" big.bin "$out/big.bin" > /dev/null; }
curl_get() {
  curl -sS --ssl-reqd $curl_cap --cacert "$work/ca.pem" -o "$out/big.bin" \
    "ftp://127.0.0.1:$port/big.bin"
}

declare -A times
clients=(passive curl active)
for round in $(seq "$rounds"); do
  shift_by=$(( (round - 1) % 3 ))
  order="${clients[*]:shift_by} ${clients[*]:0:shift_by}"
  for client in $order; do
    times[$client]+="$(timed_copy "$source_file" "$out/big.bin" "${client}_get") "
  done
  echo "round $round done ($order)"
done

declare -A med
for client in "${clients[@]}"; do med[$client]=$(echo "${times[$client]}" | median); done
echo "medians of $rounds rounds, ${size_mib} MiB over 127.0.0.1, TLS${TLS_MAX:+ up to $TLS_MAX}, vsftpd, curl passive:"
for client in passive active; do
  awk -v n="$client" -v o="${med[$client]}" -v c="${med[curl]}" -v m="$size_mib" 'BEGIN {
    printf "ours %-8s %.3f s (%.0f MiB/s)   curl %.3f s (%.0f MiB/s)   ratio %.2fx\n",
           n, o, m / o, c, m / c, c / o }'
done
for client in "${clients[@]}"; do echo "  $client: ${times[$client]}"; done

# One more round per client, untimed above: vsftpd hands every 64 KiB between
# two of its processes (the file reader and the one holding the TLS state),
# which take turns, so a server CPU time near the wall time means the server
# is the limit.
echo "CPU of one more round each (client: the whole process; server: vsftpd's session processes):"
export -f passive_get active_get curl_get
export bench port out work curl_cap
for client in "${clients[@]}"; do
  fresh_output "$out/big.bin"
  logged=$(wc -l < "$work/vsftpd.log")
  figures=$(/usr/bin/python3 "$here/cpu_of_run.py" "$server_pid" bash -c "${client}_get")
  cmp -s "$source_file" "$out/big.bin" || { echo "${client}_get: copy differs" >&2; exit 1; }
  suites=$(tail -n +"$((logged + 1))" "$work/vsftpd.log" | { grep -o 'SSL cipher: [^,"]*' || true; } |
    sed 's/SSL cipher: //' | sort -u | paste -sd' ')
  awk -v n="$client" -v f="$figures" -v s="$suites" 'BEGIN {
    split(f, v, " "); printf "  %-8s wall %.3f s  client %.2f s  server %.2f s (%.0f%% of the wall time)  %s\n",
                              n, v[2], v[4], v[6], 100 * v[6] / v[2], s }'
done
