#!/usr/bin/env bash
# The local API under load against the real `kiv` program, and what that load costs its DNS
# answers: Kiv started fresh over a data folder of its own with the listed names as its compact
# host set (100,000 by default), its event log filled by a flood of blocked names first. Then
# kiv_api_load asks GET /api/events?limit=100 and a light route (/api/health, or /api/stats
# while /api/health is not built) over keep-alive connections with the API token, giving
# requests per second and the size of an answer; and dnsperf asks listed names one at a time, giving the latency of a
# blocked answer, alone and while the API is under each load, in alternating rounds. Prints a
# Markdown table with the latency under load against the latency alone (the target: at most
# 1.10). Run by hand, as root; installs dnsperf, dnsutils, curl and openssl when missing.
# Everything listens on 127.0.0.1; Kiv forwards to a loopback DoH resolver (kiv_doh_serve).
#
#   bench/api_bench.sh            KIV_BENCH_SECONDS=20 KIV_BENCH_ROUNDS=5 bench/api_bench.sh
# KIV_BENCH_NAMES: listed names (100000); KIV_BENCH_SECONDS: one measurement (10);
# KIV_BENCH_ROUNDS: alternating rounds, the median shown (3); KIV_BENCH_CONNECTIONS: the API's
# keep-alive clients (4); KIV_BENCH_FILL_SECONDS: the flood that fills the event log (20);
# KIV_BENCH_PROGRAM: the program (the bench preset's build/bench/kiv; build/normal/kiv works
# too); KIV_BENCH_KIV_CPUS, KIV_BENCH_PEER_CPUS, KIV_BENCH_LOAD_CPUS: taskset lists for Kiv,
# dnsperf and the API load (a quarter of the cores each by default, the rest for the upstream).
set -euo pipefail
cd "$(dirname "$0")/.."

names=${KIV_BENCH_NAMES:-100000}
seconds=${KIV_BENCH_SECONDS:-10}
rounds=${KIV_BENCH_ROUNDS:-3}
connections=${KIV_BENCH_CONNECTIONS:-4}
fill_seconds=${KIV_BENCH_FILL_SECONDS:-20}
kiv_port=55363 kiv_proxy_port=55366 api_port=55367 doh_port=55463
slowdown_target=1.10

# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
need_packages dnsperf dnsutils curl openssl
program=$(bench_program)
doh_serve=$(bench_tool kiv_doh_serve)
writer=$(bench_tool kiv_kivset_write)
api_load=$(bench_tool kiv_api_load)
split_cores

echo "== making a list of $names names"
make_listed_names "$names" "$writer"
listed_queries 10000 "$work/listed.queries"

echo "== starting Kiv on cores $cpus_kiv (dnsperf on $cpus_peer, the API load on $cpus_load)"
start_doh "$doh_port" "$doh_serve"
start_kiv "$program" "$kiv_port" "$kiv_proxy_port" "$api_port" "$cpus_kiv"
kiv_port=$kiv_dns_port

# The status of GET path on the API, without the token ("000" when nothing answers).
api_status() { curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$api_port$1" || true; }
for _ in $(seq 1 150); do
  [ "$(api_status /api/health)" != 000 ] && break
  sleep 0.2
done
if [ "$(api_status /api/health)" = 000 ]; then
  echo "the local API does not answer on 127.0.0.1:$api_port (is it part of this build?):" >&2
  grep -iE 'api|dashboard' "$kiv_log" >&2 || cat "$kiv_log" >&2
  exit 1
fi
light=/api/health
[ "$(api_status /api/health)" = 404 ] && light=/api/stats
routes=("/api/events?limit=100" "$light")

echo "== filling the event log: $fill_seconds s of listed names"
taskset -c "$cpus_peer" dnsperf -s 127.0.0.1 -p "$kiv_port" -d "$work/listed.queries" -l "$fill_seconds" \
  -T 2 -c 4 -q 32 >/dev/null

declare -A runs
dns_latency() {  # label: appends "average_ms qps lost" for one listed name at a time
  runs[$1]+="$(taskset -c "$cpus_peer" dnsperf -s 127.0.0.1 -p "$kiv_port" -d "$work/listed.queries" \
    -l "$seconds" -T 1 -c 1 -q 1 | awk '/Average Latency \(s\):/ { l = $4 * 1000 }
    /Queries per second:/ { q = $4 } /Queries lost:/ { x = $3 } END { printf "%.3f %.0f %s", l, q, x }')"$'\n'
}
for round in $(seq 1 "$rounds"); do
  for route in "${routes[@]}"; do
    echo "== round $round of $rounds: DNS alone, then with $connections clients on $route, $seconds s each"
    dns_latency "alone_$route"
    KIV_DATA="$work/kiv-data" taskset -c "$cpus_load" "$api_load" "$api_port" "$route" "$connections" \
      "$seconds" >"$work/api.out" &
    load=$!
    pids+=("$load")
    dns_latency "loaded_$route"
    wait "$load"
    runs[api_$route]+="$(cat "$work/api.out")"$'\n'
  done
done

echo
echo "### Local API: requests per second, and DNS answers for a listed name alone and under that load"
echo
echo "$names listed names; median of $rounds rounds of $seconds s; the API asked by $connections keep-alive"
echo "clients with the token; DNS asked by dnsperf one query at a time (-c 1 -q 1). Kiv on cores $cpus_kiv,"
echo "dnsperf on $cpus_peer, the API load on $cpus_load."
echo
echo "| API route | requests/s | API avg ms | API errors | answer bytes | DNS avg ms alone | DNS avg ms under load | under load/alone | target | met |"
echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |"
for route in "${routes[@]}"; do
  read -r rps api_ms api_errors bytes <<<"$(for f in 1 2 3 4; do median "api_$route" "$f"; done | xargs)"
  alone=$(median "alone_$route" 1)
  loaded=$(median "loaded_$route" 1)
  slowdown=$(ratio "$loaded" "$alone")
  met=$(awk -v v="$slowdown" -v t="$slowdown_target" 'BEGIN { print (v != "-" && v + 0 <= t ? "yes" : "no") }')
  echo "| $route | $rps | $api_ms | $api_errors | $bytes | $alone | $loaded | $slowdown | $slowdown_target | $met |"
done
echo
echo "DNS answers lost (median), alone / under load: $(for route in "${routes[@]}"; do
  printf '%s %s / %s; ' "$route" "$(median "alone_$route" 3)" "$(median "loaded_$route" 3)"; done)"
echo "The event log was filled by $fill_seconds s of listed names before the rounds; answer bytes: the last answer's body."
