#!/usr/bin/env bash
# dnsperf against the real `kiv` program's DNS server and, in the same run, against dnsmasq, both
# holding the same listed names (1,000,000 by default): Kiv started fresh with them as the compact
# host set of its data folder, its list job and event flow running (every blocked answer is an
# event). Samples Kiv's resident memory over a flood of listed names, then measures blocked
# answers for several counts of distinct listed names asked, and forwarded names each server has
# answered before, in alternating rounds with each server pinned to cores of its own. Prints
# Markdown tables with Kiv's ratios to dnsmasq. Run by hand, as root; installs dnsperf,
# dnsmasq-base, dnsutils and openssl when missing. Everything listens on 127.0.0.1; nothing
# leaves the PC: Kiv forwards to a loopback DoH resolver (kiv_doh_serve) and dnsmasq to a second
# dnsmasq that answers every name.
#
#   bench/dns_bench.sh            KIV_BENCH_SECONDS=20 KIV_BENCH_ROUNDS=5 bench/dns_bench.sh
# KIV_BENCH_NAMES: listed names (1000000); KIV_BENCH_BLOCKED_ASKED: the counts of distinct listed
# names asked ("200000 10000 500"); KIV_BENCH_SECONDS: one measurement (10); KIV_BENCH_ROUNDS:
# alternating rounds, the median shown (3); KIV_BENCH_SETTLE: seconds after the start before the
# first measurement, so the list job has run (10); KIV_BENCH_FLOOD_SECONDS: the memory flood (60,
# sampled every 10 s), KIV_BENCH_FLOOD_ASKED its distinct names (the first count asked);
# KIV_BENCH_PROGRAM: the program (the bench preset's build/bench/kiv); KIV_BENCH_KIV_CPUS,
# KIV_BENCH_PEER_CPUS, KIV_BENCH_LOAD_CPUS: taskset lists for Kiv, dnsmasq and dnsperf (a quarter
# of the cores each by default, the rest for the upstreams).
set -euo pipefail
cd "$(dirname "$0")/.."

names=${KIV_BENCH_NAMES:-1000000}
read -r -a asked_counts <<<"${KIV_BENCH_BLOCKED_ASKED:-200000 10000 500}"
seconds=${KIV_BENCH_SECONDS:-10}
rounds=${KIV_BENCH_ROUNDS:-3}
settle=${KIV_BENCH_SETTLE:-10}
flood_seconds=${KIV_BENCH_FLOOD_SECONDS:-60}
flood_asked=${KIV_BENCH_FLOOD_ASKED:-${asked_counts[0]}}
outstanding=${KIV_BENCH_OUTSTANDING:-60}  # below the DNS server's 64 forwards in flight
kiv_port=55353 kiv_proxy_port=55356 kiv_dashboard_port=55357 doh_port=55443
dnsmasq_port=55354 upstream_port=55355

# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
need_packages dnsperf dnsmasq-base dnsutils openssl
program=$(bench_program)
doh_serve=$(bench_tool kiv_doh_serve)
writer=$(bench_tool kiv_kivset_write)
split_cores

echo "== making a list of $names names"
make_listed_names "$names" "$writer"
awk '{ print "address=/" $0 "/0.0.0.0" }' "$work/names.txt" >"$work/dnsmasq-block.conf"
kinds=()
for k in "${asked_counts[@]}" "$flood_asked"; do
  [ -f "$work/blocked$k.queries" ] || listed_queries "$k" "$work/blocked$k.queries"
done
for k in "${asked_counts[@]}"; do kinds+=("blocked$k"); done
kinds+=(forwarded)
awk 'BEGIN { for (i = 0; i < 200; i++) printf "site%d.forward.example A\n", i }' >"$work/forwarded.queries"

echo "== starting the servers: Kiv on cores $cpus_kiv, dnsmasq on $cpus_peer, dnsperf on $cpus_load"
start_doh "$doh_port" "$doh_serve"
taskset -c "$cpus_rest" dnsmasq -k --conf-file=/dev/null --port="$upstream_port" --listen-address=127.0.0.1 \
  --bind-interfaces --no-resolv --no-hosts --address=/#/192.0.2.1 --pid-file= & pids+=($!)
taskset -c "$cpus_peer" dnsmasq -k --conf-file="$work/dnsmasq-block.conf" --port="$dnsmasq_port" \
  --listen-address=127.0.0.1 --bind-interfaces --no-resolv --no-hosts --server="127.0.0.1#$upstream_port" \
  --cache-size=10000 --pid-file= & pids+=($!)
start_kiv "$program" "$kiv_port" "$kiv_proxy_port" "$kiv_dashboard_port" "$cpus_kiv"
kiv_port=$kiv_dns_port

ready() {  # port: answers a forwarded name
  for _ in $(seq 1 300); do
    if [[ $(dig @127.0.0.1 -p "$1" +tries=1 +time=1 +short warm.forward.example A 2>/dev/null) == *192.0.2.1* ]]; then
      return 0
    fi
    sleep 1
  done
  echo "server on port $1 did not come up" >&2
  return 1
}
ready "$kiv_port"
ready "$dnsmasq_port"
for pid in "${pids[@]}"; do  # a server that found its port taken has ended; another answers
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "a server did not start: ports $doh_port, $dnsmasq_port and $upstream_port must be free" >&2
    exit 1
  fi
done
first_listed=$(head -n 1 "$work/names.txt")
blocked_at_start=$(answers_blocked "$kiv_port" "$first_listed")
rss_at_ready=$(rss_mb "$kiv_pid")
echo "== Kiv on port $kiv_port (pid $kiv_pid, $rss_at_ready MB); waiting $settle s for its list job"
sleep "$settle"
blocked_after_settle=$(answers_blocked "$kiv_port" "$first_listed")

echo "== flooding Kiv for $flood_seconds s with $flood_asked distinct listed names"
rss=("$(rss_mb "$kiv_pid")")
taskset -c "$cpus_load" dnsperf -s 127.0.0.1 -p "$kiv_port" -d "$work/blocked$flood_asked.queries" \
  -l "$flood_seconds" -T 4 -c 8 -q "$outstanding" >"$work/flood.out" &
flood=$!
for _ in $(seq 10 10 "$flood_seconds"); do
  sleep 10
  rss+=("$(rss_mb "$kiv_pid")")
done
wait "$flood"
rss+=("$(rss_mb "$kiv_pid")")
flood_qps=$(awk '/Queries per second:/ { printf "%.0f", $4 }' "$work/flood.out")

# One pass over the forwarded names before the rounds, so both have answered them before.
for port in "$kiv_port" "$dnsmasq_port"; do
  taskset -c "$cpus_load" dnsperf -s 127.0.0.1 -p "$port" -d "$work/forwarded.queries" -n 1 -q "$outstanding" >/dev/null
done

declare -A runs
measure() {  # label port queries: appends "qps latency_ms lost" to runs[label]
  local out
  out=$(taskset -c "$cpus_load" dnsperf -s 127.0.0.1 -p "$2" -d "$3" -l "$seconds" -T 4 -c 8 -q "$outstanding")
  runs[$1]+="$(awk '/Queries per second:/ { q = $4 } /Average Latency \(s\):/ { l = $4 * 1000 }
    /Queries lost:/ { x = $3 } END { printf "%.0f %.3f %s", q, l, x }' <<<"$out")"$'\n'
}
for round in $(seq 1 "$rounds"); do
  order=(kiv dnsmasq)
  [ $((round % 2)) -eq 0 ] && order=(dnsmasq kiv)
  for kind in "${kinds[@]}"; do
    echo "== round $round of $rounds, $kind, $seconds s each, ${order[*]}"
    for server in "${order[@]}"; do
      if [ "$server" = kiv ]; then port=$kiv_port; else port=$dnsmasq_port; fi
      measure "${server}_$kind" "$port" "$work/$kind.queries"
    done
  done
done

blocked_at_end=$(answers_blocked "$kiv_port" "$first_listed")
rss_at_end=$(rss_mb "$kiv_pid")
events_mb=$(du -cm "$work/kiv-data"/events.db* 2>/dev/null | awk 'END { print $1 }')

echo
echo "### DNS: Kiv against dnsmasq"
echo
echo "$names listed names; median of $rounds alternating rounds of $seconds s; dnsperf -T 4 -c 8 -q $outstanding;"
echo "Kiv on cores $cpus_kiv, dnsmasq on $cpus_peer, dnsperf on $cpus_load; Kiv's event log on."
echo
echo "| names asked | Kiv q/s | dnsmasq q/s | Kiv/dnsmasq | Kiv avg ms | dnsmasq avg ms | Kiv lost | dnsmasq lost |"
echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
for kind in "${kinds[@]}"; do
  read -r kq kl kx <<<"$(median "kiv_$kind" 1) $(median "kiv_$kind" 2) $(median "kiv_$kind" 3)"
  read -r dq dl dx <<<"$(median "dnsmasq_$kind" 1) $(median "dnsmasq_$kind" 2) $(median "dnsmasq_$kind" 3)"
  if [ "$kind" = forwarded ]; then label="200 forwarded, answered before"; else label="${kind#blocked} listed"; fi
  echo "| $label | $kq | $dq | $(ratio "$kq" "$dq") | $kl | $dl | $kx | $dx |"
done
echo
echo "### Kiv's resident memory over a $flood_seconds s flood of $flood_asked listed names ($flood_qps q/s), before the rounds"
echo
header="| VmRSS MB |" rule="| --- |" row="| Kiv |"
for i in "${!rss[@]}"; do
  if [ "$i" -eq $((${#rss[@]} - 1)) ]; then header+=" end |"; else header+=" $((i * 10)) s |"; fi
  rule+=" ---: |" row+=" ${rss[$i]} |"
done
echo "$header growth |"
echo "$rule ---: |"
echo "$row $(awk -v a="${rss[0]}" -v b="${rss[${#rss[@]} - 1]}" 'BEGIN { printf "%+.1f", b - a }') |"
echo
echo "A listed name ($first_listed) answered as blocked: at start $blocked_at_start; after $settle s" \
  "$blocked_after_settle; at the end $blocked_at_end. Kiv's VmRSS when it was ready $rss_at_ready MB, after" \
  "the rounds $rss_at_end MB; its event log on disk at the end: ${events_mb:-0} MB."
