#!/usr/bin/env bash
# The real `kiv` program's loopback HTTP proxy against a direct connection and against tinyproxy,
# in one run: CONNECT tunnel throughput both ways with several tunnels at once, downloads through
# a single tunnel, the round trip of small messages through one tunnel (all to the same loopback
# sink), blocked CONNECTs refused per second (Kiv handling each refusal's event in full, tinyproxy
# refusing the same host with its filter), and the latency of Kiv's DNS answers for listed names
# while several tunnels run flat out against the same without tunnels. Kiv starts fresh over a
# data folder of its own with 1,000,000 listed names as its compact host set; neither proxy is
# pinned, so each may use every core. Prints the median of a few alternating rounds and Kiv's
# ratios as Markdown tables. Run by hand, as root; installs tinyproxy's program (tinyproxy-bin),
# dnsperf, dnsutils and openssl when missing. Everything listens on 127.0.0.1 and every tunnel
# ends at the local sink: nothing leaves the PC.
#
#   bench/proxy_bench.sh          KIV_BENCH_SECONDS=10 KIV_BENCH_ROUNDS=5 bench/proxy_bench.sh
# KIV_BENCH_SECONDS: one measurement (5); KIV_BENCH_ROUNDS: alternating rounds (3);
# KIV_BENCH_CONNS: tunnels at once for throughput and for the DNS load (4); KIV_BENCH_CLIENTS:
# clients at once asking for the blocked host (16); KIV_BENCH_NAMES: listed names (1000000);
# KIV_BENCH_DNS_ASKED: distinct listed names the DNS latency asks (10000) at KIV_BENCH_DNS_QPS
# queries a second (2000); KIV_BENCH_SETTLE: seconds after the start before the first
# measurement, so the list job has run (10); KIV_BENCH_PROGRAM: the program (the bench preset's
# build/bench/kiv); KIV_BENCH_RAW=1 also prints every run's figures.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KIV_BENCH_SECONDS:-5}
rounds=${KIV_BENCH_ROUNDS:-3}
conns=${KIV_BENCH_CONNS:-4}
clients=${KIV_BENCH_CLIENTS:-16}
names=${KIV_BENCH_NAMES:-1000000}
dns_asked=${KIV_BENCH_DNS_ASKED:-10000}
dns_qps=${KIV_BENCH_DNS_QPS:-2000}
settle=${KIV_BENCH_SETTLE:-10}
kiv_dns_port=56183 kiv_port=56180 kiv_dashboard_port=56184 tinyproxy_port=56181 sink_port=56182
doh_port=56185
# A built-in tracker, so Kiv refuses it whatever its lists hold and never looks it up.
blocked=stats.g.doubleclick.net

# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
# The program alone: the full package would also start a system-wide proxy on port 8888.
need_packages tinyproxy-bin dnsperf dnsutils openssl
program=$(bench_program)
doh_serve=$(bench_tool kiv_doh_serve)
writer=$(bench_tool kiv_kivset_write)
load=$(bench_tool kiv_proxy_load)
split_cores

echo "== making a list of $names names"
make_listed_names "$names" "$writer"
listed_queries "$dns_asked" "$work/listed.queries"

# tinyproxy as a peer: CONNECT allowed to the sink's port (and 443, so the blocked host reaches
# the filter instead of the port check), the blocked host denied by its filter with a 403.
printf '^%s$\n' "${blocked//./\\.}" >"$work/filter"
cat >"$work/tinyproxy.conf" <<EOF
Port $tinyproxy_port
Listen 127.0.0.1
Timeout 60
MaxClients 1024
LogLevel Critical
ConnectPort $sink_port
ConnectPort 443
Filter "$work/filter"
FilterType ere
FilterURLs Off
FilterDefaultDeny No
DisableViaHeader Yes
EOF

echo "== starting the sink, the DoH upstream, Kiv and tinyproxy"
taskset -c "$cpus_rest" "$load" sink "$sink_port" & pids+=($!)
start_doh "$doh_port" "$doh_serve"
tinyproxy -d -c "$work/tinyproxy.conf" & pids+=($!)
tinyproxy_pid=$!
start_kiv "$program" "$kiv_dns_port" "$kiv_port" "$kiv_dashboard_port" ""
kiv_port=$kiv_proxy_port

ready() {  # port: accepts a connection
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  return 1
}
for port in "$sink_port" "$kiv_port" "$tinyproxy_port"; do ready "$port"; done
for pid in "${pids[@]}"; do  # one that found its port taken has ended; another answers
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "a server did not start: ports $sink_port, $doh_port and $tinyproxy_port must be free" >&2
    exit 1
  fi
done
first_listed=$(head -n 1 "$work/names.txt")
echo "== Kiv's proxy on port $kiv_port, DNS on $kiv_dns_port; waiting $settle s for its list job"
sleep "$settle"
blocked_after_settle=$(answers_blocked "$kiv_dns_port" "$first_listed")

# One pass over the names the latency asks, so a forwarded one is in the cache in either run.
taskset -c "$cpus_load" dnsperf -s 127.0.0.1 -p "$kiv_dns_port" -d "$work/listed.queries" -n 1 -q 60 >/dev/null

declare -A runs errors
proxy_of() { case $1 in direct) echo direct ;; kiv) echo "$kiv_port" ;; tinyproxy) echo "$tinyproxy_port" ;; esac; }
record() {  # name target output...: the figures before the last field; the last is errors
  local name=$1 target=$2
  shift 2
  local figures=("$@")
  local n=${#figures[@]}
  if [ "$n" -lt 2 ]; then  # the load ended without figures
    errors[$target]=$((${errors[$target]:-0} + 1))
    return
  fi
  runs[${name}_$target]+="${figures[*]:0:n-1}"$'\n'
  errors[$target]=$((${errors[$target]:-0} + figures[n - 1]))
}
declare -A server=([kiv]=$kiv_pid [tinyproxy]=$tinyproxy_pid)
tick=$(getconf CLK_TCK)
cpu_ticks() {  # target: CPU time of its proxy process so far, all threads; 0 for direct
  if [ -n "${server[$1]:-}" ]; then awk '{ print $14 + $15 }' "/proc/${server[$1]}/stat"; else echo 0; fi
}
cores_since() {  # name target ticks began: cores its proxy kept busy since then
  runs[${1}_$2]+="$(awk -v t="$(($(cpu_ticks "$2") - $3))" -v hz="$tick" -v a="$4" \
    -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", t / hz / (b - a) }')"$'\n'
}
dns_latency() {  # name: appends "median_ms p99_ms" of Kiv's answers to listed names to runs[name]
  taskset -c "$cpus_load" dnsperf -s 127.0.0.1 -p "$kiv_dns_port" -d "$work/listed.queries" \
    -l "$seconds" -Q "$dns_qps" -c 4 -v >"$work/latency.out"
  runs[$1]+="$(awk '/^> / { print $NF * 1000 }' "$work/latency.out" | sort -g |
    awk '{ v[NR] = $1 } END { p = int(NR * 0.99); if (p < NR * 0.99) p++
      if (NR) printf "%.3f %.3f", v[int((NR + 1) / 2)], v[p] }')"$'\n'
}
for round in $(seq 1 "$rounds"); do
  echo "== round $round of $rounds, $seconds s each"
  for target in direct kiv tinyproxy; do
    proxy=$(proxy_of "$target")
    ticks=$(cpu_ticks "$target") began=$(date +%s.%N)
    # shellcheck disable=SC2046
    record upload "$target" $("$load" upload "$proxy" "$sink_port" "$conns" "$seconds")
    # shellcheck disable=SC2046
    record download "$target" $("$load" download "$proxy" "$sink_port" "$conns" "$seconds")
    [ "$target" = direct ] || cores_since cores "$target" "$ticks" "$began"
    # shellcheck disable=SC2046
    record download1 "$target" $("$load" download "$proxy" "$sink_port" 1 "$seconds")
    # shellcheck disable=SC2046
    record rtt "$target" $("$load" rtt "$proxy" "$sink_port" "$seconds")
  done
  for target in kiv tinyproxy; do
    ticks=$(cpu_ticks "$target") began=$(date +%s.%N)
    # shellcheck disable=SC2046
    record refuse "$target" $("$load" refuse "$(proxy_of "$target")" "$blocked" "$clients" "$seconds")
    cores_since refuse_cores "$target" "$ticks" "$began"
  done
  order=(idle tunnels)
  [ $((round % 2)) -eq 0 ] && order=(tunnels idle)
  for load_kind in "${order[@]}"; do
    if [ "$load_kind" = idle ]; then
      dns_latency dns_idle
      continue
    fi
    "$load" download "$kiv_port" "$sink_port" "$conns" "$((seconds + 2))" >"$work/tunnels.out" &
    tunnels=$!
    sleep 1  # the tunnels are up and flowing before the first query
    dns_latency dns_tunnels
    wait "$tunnels"
    # shellcheck disable=SC2046
    record download_dns kiv $(cat "$work/tunnels.out")
  done
done
blocked_at_end=$(answers_blocked "$kiv_dns_port" "$first_listed")

row() {  # label name [field]
  local d k t
  d=$(median "$2_direct" "${3:-1}") k=$(median "$2_kiv" "${3:-1}") t=$(median "$2_tinyproxy" "${3:-1}")
  echo "| $1 | $d | $k | $t | $(ratio "$k" "$d") | $(ratio "$k" "$t") |"
}

echo
echo "### Proxy: Kiv against a direct copy and tinyproxy"
echo
echo "Median of $rounds rounds of $seconds s; MB = 10^6 bytes; throughput with $conns tunnels at once"
echo "unless one is named; round trips of 64 bytes on one tunnel; refusals with $clients clients at"
echo "once, Kiv recording each as an event; cores busy: the proxy's CPU time over the time of the runs"
echo "just above it; neither proxy pinned."
echo
echo "| figure | direct | Kiv | tinyproxy | Kiv/direct | Kiv/tinyproxy |"
echo "| --- | ---: | ---: | ---: | ---: | ---: |"
row "upload MB/s" upload
row "download MB/s" download
row "proxy cores busy" cores
row "download MB/s, 1 tunnel" download1
row "round trips/s" rtt 1
row "round trip us" rtt 2
row "blocked CONNECTs/s" refuse
row "proxy cores busy, refusals" refuse_cores
echo
echo "### Kiv's DNS answers to listed names, $dns_qps q/s of $dns_asked names, with and without tunnels"
echo
idle_median=$(median dns_idle 1) idle_p99=$(median dns_idle 2)
busy_median=$(median dns_tunnels 1) busy_p99=$(median dns_tunnels 2)
echo "| figure | without tunnels | with $conns tunnels flat out | ratio |"
echo "| --- | ---: | ---: | ---: |"
echo "| median ms | $idle_median | $busy_median | $(ratio "$busy_median" "$idle_median") |"
echo "| p99 ms | $idle_p99 | $busy_p99 | $(ratio "$busy_p99" "$idle_p99") |"
echo "| tunnel download MB/s meanwhile | - | $(median download_dns_kiv) | - |"
echo
echo "A listed name ($first_listed) answered as blocked: after $settle s $blocked_after_settle;" \
  "at the end $blocked_at_end."
if [ -n "${KIV_BENCH_RAW:-}" ]; then
  for key in $(printf '%s\n' "${!runs[@]}" | sort); do echo "$key:" "${runs[$key]//$'\n'/ }"; done
fi
echo "errors: direct ${errors[direct]:-0}, Kiv ${errors[kiv]:-0}, tinyproxy ${errors[tinyproxy]:-0}"
