#!/usr/bin/env bash
# Kiv's loopback HTTP proxy against a direct connection and against tinyproxy, in one run:
# CONNECT tunnel throughput both ways with several tunnels at once, downloads through a single
# tunnel, the round trip of small messages through one tunnel (all to the same loopback sink),
# and blocked CONNECTs refused per second. Prints the median of a few alternating rounds and
# Kiv's ratios. Run by hand, as root; installs tinyproxy's program (tinyproxy-bin) when
# missing. Everything listens on 127.0.0.1 and every tunnel ends at the local sink: nothing
# leaves the PC.
#
#   bench/proxy_bench.sh          KIV_BENCH_SECONDS=10 KIV_BENCH_ROUNDS=5 bench/proxy_bench.sh
# KIV_BENCH_SECONDS is the length of each measurement (2), KIV_BENCH_ROUNDS the number of
# alternating rounds (3), KIV_BENCH_CONNS the tunnels at once for throughput (4) and
# KIV_BENCH_CLIENTS the clients at once asking for the blocked host (16); KIV_BENCH_RAW=1 also
# prints every run's figures.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KIV_BENCH_SECONDS:-2}
rounds=${KIV_BENCH_ROUNDS:-3}
conns=${KIV_BENCH_CONNS:-4}
clients=${KIV_BENCH_CLIENTS:-16}
kiv_port=56180 tinyproxy_port=56181 sink_port=56182
blocked=tracker.bench.example

if ! command -v tinyproxy >/dev/null; then
  # The program alone: the full package would also start a system-wide proxy on port 8888.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends tinyproxy-bin
fi

# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
load=$(bench_tool kiv_proxy_load)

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

echo "== starting the sink, Kiv's proxy and tinyproxy"
"$load" sink "$sink_port" & pids+=($!)
KIV_DATA="$work/kiv-data" "$load" serve "$kiv_port" "$blocked" & pids+=($!)
tinyproxy -d -c "$work/tinyproxy.conf" & pids+=($!)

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
    echo "a server did not start: ports $sink_port, $kiv_port and $tinyproxy_port must be free" >&2
    exit 1
  fi
done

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
declare -A server=([kiv]=${pids[1]} [tinyproxy]=${pids[2]})
tick=$(getconf CLK_TCK)
cpu_ticks() {  # target: CPU time of its proxy process so far, all threads; 0 for direct
  if [ -n "${server[$1]:-}" ]; then awk '{ print $14 + $15 }' "/proc/${server[$1]}/stat"; else echo 0; fi
}
cores_since() {  # name target ticks began: cores its proxy kept busy since then
  runs[${1}_$2]+="$(awk -v t="$(($(cpu_ticks "$2") - $3))" -v hz="$tick" -v a="$4" \
    -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", t / hz / (b - a) }')"$'\n'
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
done

median() {  # name_target [field]: that field of the median run, sorted by the first
  sort -n <<<"${runs[$1]:-}" | sed '/^$/d' |
    awk -v f="${2:-1}" '{ row[NR] = $f } END { print (NR ? row[int((NR + 1) / 2)] : "-") }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
row() {  # label name [field]
  local d k t
  d=$(median "$2_direct" "${3:-1}") k=$(median "$2_kiv" "${3:-1}") t=$(median "$2_tinyproxy" "${3:-1}")
  printf '%-24s %10s %10s %10s %11s %14s\n' "$1" "$d" "$k" "$t" "$(ratio "$k" "$d")" "$(ratio "$k" "$t")"
}

echo
echo "median of $rounds rounds of $seconds s; MB = 10^6 bytes; throughput with $conns tunnels at once"
echo "unless one is named; round trips of 64 bytes on one tunnel; refusals with $clients clients at"
echo "once; cores busy: the proxy's CPU time over the time of the runs just above it"
printf '%-24s %10s %10s %10s %11s %14s\n' "figure" "direct" "Kiv" "tinyproxy" "Kiv/direct" "Kiv/tinyproxy"
row "upload MB/s" upload
row "download MB/s" download
row "  proxy cores busy" cores
row "download MB/s, 1 tunnel" download1
row "round trips/s" rtt 1
row "round trip us" rtt 2
row "blocked CONNECTs/s" refuse
row "  proxy cores busy" refuse_cores
if [ -n "${KIV_BENCH_RAW:-}" ]; then
  for key in $(printf '%s\n' "${!runs[@]}" | sort); do echo "$key:" "${runs[$key]//$'\n'/ }"; done
fi
echo "errors: direct ${errors[direct]:-0}, Kiv ${errors[kiv]:-0}, tinyproxy ${errors[tinyproxy]:-0}"
