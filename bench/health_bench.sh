#!/usr/bin/env bash
# What a watcher polling the health answer costs the real `kiv` program's DNS answers: Kiv
# started fresh over a data folder of its own with the listed names as its compact host set
# (100,000 by default); dnsperf asks listed names as fast as Kiv answers, giving the answer rate,
# alone and while GET /api/health is polled 20 times a second without the token, in alternating
# rounds; then the health answer's own rate when asked back to back. Prints a Markdown table with
# the rate under the poll against the rate alone (the target: at least 0.90). Run by hand, as
# root; installs dnsperf, dnsutils, curl and openssl when missing. Everything listens on
# 127.0.0.1; Kiv forwards to a loopback DoH resolver (kiv_doh_serve).
#
#   bench/health_bench.sh            KIV_BENCH_SECONDS=20 KIV_BENCH_ROUNDS=5 bench/health_bench.sh
# KIV_BENCH_NAMES: listed names (100000); KIV_BENCH_SECONDS: one measurement (10);
# KIV_BENCH_ROUNDS: alternating rounds, the median shown (3); KIV_BENCH_POLL_PER_SECOND: the
# watcher's polls a second (20); KIV_BENCH_PROGRAM, KIV_BENCH_KIV_CPUS, KIV_BENCH_PEER_CPUS,
# KIV_BENCH_LOAD_CPUS as in bench/api_bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

names=${KIV_BENCH_NAMES:-100000}
seconds=${KIV_BENCH_SECONDS:-10}
rounds=${KIV_BENCH_ROUNDS:-3}
per_second=${KIV_BENCH_POLL_PER_SECOND:-20}
kiv_port=55373 kiv_proxy_port=55376 api_port=55377 doh_port=55473
rate_target=0.90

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

echo "== starting Kiv on cores $cpus_kiv (dnsperf on $cpus_peer, the watcher on $cpus_load)"
start_doh "$doh_port" "$doh_serve"
start_kiv "$program" "$kiv_port" "$kiv_proxy_port" "$api_port" "$cpus_kiv"
kiv_port=$kiv_dns_port
health="http://127.0.0.1:$api_port/api/health"
for _ in $(seq 1 150); do
  [ "$(curl -s -o /dev/null -w '%{http_code}' "$health" || true)" = 200 ] && break
  sleep 0.2
done

declare -A runs
dns_rate() {  # label: appends "qps lost" at full speed
  runs[$1]+="$(taskset -c "$cpus_peer" dnsperf -s 127.0.0.1 -p "$kiv_port" -d "$work/listed.queries" \
    -l "$seconds" -T 2 -c 4 -q 64 | awk '/Queries per second:/ { q = $4 } /Queries lost:/ { x = $3 }
    END { printf "%.0f %s", q, x }')"$'\n'
}
# The watcher: one keep-alive curl a second asking the health answer `per_second` times, paced
# by the clock; prints the polls made and those not answered 200.
poll_health() {
  local until=$((SECONDS + seconds)) made=0 failed=0 urls i code
  while [ "$SECONDS" -lt "$until" ]; do
    urls=()
    for i in $(seq 1 "$per_second"); do urls+=(-o /dev/null -w '%{http_code}\n' "$health"); done
    while read -r code; do
      made=$((made + 1))
      [ "$code" = 200 ] || failed=$((failed + 1))
    done < <(taskset -c "$cpus_load" curl -s --rate "$per_second/s" "${urls[@]}" || true)
  done
  echo "$made $failed"
}
for round in $(seq 1 "$rounds"); do
  echo "== round $round of $rounds: DNS alone, then while /api/health is polled $per_second/s, $seconds s each"
  dns_rate alone
  poll_health >"$work/poll.out" &
  poller=$!
  pids+=("$poller")
  dns_rate polled
  wait "$poller"
  runs[poll]+="$(cat "$work/poll.out")"$'\n'
done
echo "== the health answer back to back, 4 keep-alive clients, $seconds s"
KIV_DATA="$work/kiv-data" taskset -c "$cpus_load" "$api_load" "$api_port" /api/health 4 "$seconds" \
  >"$work/api.out"

alone=$(median alone 1)
polled=$(median polled 1)
kept=$(ratio "$polled" "$alone")
met=$(awk -v v="$kept" -v t="$rate_target" 'BEGIN { print (v != "-" && v + 0 >= t ? "yes" : "no") }')
read -r made failed <<<"$(median poll 1) $(median poll 2)"
read -r rps api_ms api_errors bytes <<<"$(cat "$work/api.out")"
echo
echo "### DNS answers for listed names while a watcher polls the health answer"
echo
echo "$names listed names; median of $rounds rounds of $seconds s; dnsperf at full speed (-c 4 -q 64)."
echo "Kiv on cores $cpus_kiv, dnsperf on $cpus_peer, the watcher on $cpus_load."
echo
echo "| DNS answers/s alone | DNS answers/s while polled $per_second/s | polled/alone | target | met | polls made | polls not 200 | /api/health back to back, requests/s | avg ms | errors | answer bytes |"
echo "| ---: | ---: | ---: | ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: |"
echo "| $alone | $polled | $kept | $rate_target | $met | $made | $failed | $rps | $api_ms | $api_errors | $bytes |"
echo
echo "DNS answers lost (median), alone / polled: $(median alone 2) / $(median polled 2)."
