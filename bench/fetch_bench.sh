#!/usr/bin/env bash
# The guarded page fetch against a loopback HTTPS server (kiv_fetch_load serve, a throw-away CA
# made here with openssl): fetches per second through the engine, one after another, each a new
# name check, connection and TLS handshake as in real use (kiv_fetch_load fetch), beside the
# same number of plain `curl` runs against the same server (one process per fetch, pinned with
# --connect-to as the engine pins its connections, trusting the same roots); then the peak resident memory that eight
# fetches in flight at once add to the process (kiv_fetch_load inflight, each held 500 ms by the
# server). Each measured KIV_BENCH_ROUNDS times, the median shown, as a Markdown table. Run by
# hand; nothing leaves the PC. Installs curl and openssl when missing.
#
#   bench/fetch_bench.sh            KIV_BENCH_FETCHES=200 KIV_BENCH_ROUNDS=5 bench/fetch_bench.sh
# KIV_BENCH_FETCHES: fetches per run (300); KIV_BENCH_ROUNDS: runs of each (3);
# KIV_BENCH_TOOL: a kiv_fetch_load already built (else the bench preset's).
set -euo pipefail
cd "$(dirname "$0")/.."

count=${KIV_BENCH_FETCHES:-300}
rounds=${KIV_BENCH_ROUNDS:-3}

# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
need_packages curl openssl
tool=${KIV_BENCH_TOOL:-$(bench_tool kiv_fetch_load)}

echo "== a throw-away CA and a certificate for shop.bench.test"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 \
  -subj /CN=kiv-bench-ca 2>/dev/null
openssl req "${ec[@]}" -keyout "$work/server.key" -out "$work/server.csr" \
  -subj /CN=shop.bench.test 2>/dev/null
printf 'subjectAltName=DNS:shop.bench.test\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null

# curl trusts what the engine trusts: the system's roots and the bench CA, so both load the
# same store for every handshake.
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" >"$work/roots.pem"

"$tool" serve "$work/server.pem" "$work/server.key" >"$work/port" &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(cat "$work/port")
[ -n "$port" ] || { echo "the loopback server did not start" >&2; exit 1; }

# The value of a key from the key=value line kiv_fetch_load printed.
figure() { tr ' ' '\n' <"$1" | sed -n "s/^$2=//p"; }
ms_now() { echo $(($(date +%s%N) / 1000000)); }

declare -A runs
for round in $(seq 1 "$rounds"); do
  echo "== round $round of $rounds: $count fetches through the engine"
  "$tool" fetch "$port" "$work/ca.pem" "$count" >"$work/engine.figures"
  runs[engine]+="$(figure "$work/engine.figures" fetches_per_s) $(figure "$work/engine.figures" mean_ms)"$'\n'

  echo "== round $round of $rounds: $count plain curl runs"
  started=$(ms_now)
  for _ in $(seq 1 "$count"); do
    curl -sS -o /dev/null --noproxy '*' --cacert "$work/roots.pem" \
      --connect-to "shop.bench.test:443:127.0.0.1:$port" https://shop.bench.test/
  done
  took=$(($(ms_now) - started))
  runs[curl]+="$(awk -v n="$count" -v ms="$took" 'BEGIN { printf "%.1f %.2f", n * 1000 / ms, ms / n }')"$'\n'

  echo "== round $round of $rounds: eight fetches in flight"
  "$tool" inflight "$port" "$work/ca.pem" >"$work/inflight.figures"
  runs[inflight]+="$(figure "$work/inflight.figures" peak_rss_delta_kb) $(figure "$work/inflight.figures" wall_ms)"$'\n'
done

read -r engine_rate engine_ms <<<"$(median engine 1) $(median engine 2)"
read -r curl_rate curl_ms <<<"$(median curl 1) $(median curl 2)"
read -r inflight_kb inflight_ms <<<"$(median inflight 1) $(median inflight 2)"

echo
echo "### Guarded page fetch against a loopback HTTPS server"
echo
echo "Median of $rounds runs of $count fetches of a 16 KiB page; every fetch a new connection"
echo "and TLS handshake (ECDSA P-256)."
echo
echo "| run | fetches/s | ms per fetch |"
echo "|---|---|---|"
echo "| Kiv's engine, one after another in one process | $engine_rate | $engine_ms |"
echo "| plain curl, one process per fetch | $curl_rate | $curl_ms |"
echo
echo "Eight fetches in flight at once: the process's peak resident memory grew by $inflight_kb KiB"
echo "(about $(awk -v kb="$inflight_kb" 'BEGIN { printf "%.0f", kb / 8 }') KiB a fetch); all eight took $inflight_ms ms."
