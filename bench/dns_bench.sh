#!/usr/bin/env bash
# dnsperf against Kiv's DNS server and, in the same run, against dnsmasq, both loaded with the
# same list of blocked names (1,000,000 by default), for blocked names and for forwarded names
# each server has answered before. Prints queries per second and average latency for both and
# Kiv's ratio to dnsmasq. Run by hand, as root; installs dnsperf and dnsmasq-base when missing.
# Everything listens on 127.0.0.1 only; nothing leaves the PC: Kiv forwards to a loopback DoH
# resolver (kiv_dns_serve doh) and dnsmasq to a second dnsmasq that answers every name.
#
#   bench/dns_bench.sh            KIV_BENCH_NAMES=100000 KIV_BENCH_SECONDS=10 bench/dns_bench.sh
# KIV_BENCH_BLOCKED_ASKED sets how many distinct listed names the blocked queries cycle through
# (10000 by default); KIV_BENCH_ROUNDS the number of alternating runs (3).
set -euo pipefail
cd "$(dirname "$0")/.."

names=${KIV_BENCH_NAMES:-1000000}
seconds=${KIV_BENCH_SECONDS:-20}
rounds=${KIV_BENCH_ROUNDS:-3}  # alternating runs; the median run of each is shown
outstanding=${KIV_BENCH_OUTSTANDING:-60}  # below the DNS server's 64 queries in flight
blocked_asked=${KIV_BENCH_BLOCKED_ASKED:-10000}  # distinct listed names the queries cycle through
kiv_port=55353 kiv_doh_port=55443 dnsmasq_port=55354 upstream_port=55355

missing=()
for p in dnsperf dnsmasq-base dnsutils openssl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
serve=$(bench_tool kiv_dns_serve)

echo "== making a list of $names names"
awk -v n="$names" 'BEGIN { for (i = 0; i < n; i++) printf "t%d.tracker%d.example\n", i, i % 997 }' >"$work/names.txt"
awk '{ print "address=/" $0 "/0.0.0.0" }' "$work/names.txt" >"$work/dnsmasq-block.conf"
awk -v n="$names" -v k="$blocked_asked" 'BEGIN { step = int(n / k); if (step < 1) step = 1 }
  NR % step == 0 { print $0 " A" }' "$work/names.txt" >"$work/blocked.queries"
awk 'BEGIN { for (i = 0; i < 200; i++) printf "site%d.forward.example A\n", i }' >"$work/forwarded.queries"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/doh.key" -out "$work/doh.pem" 2>/dev/null

echo "== starting the servers"
"$serve" doh "$kiv_doh_port" "$work/doh.pem" "$work/doh.key" & pids+=($!)
KIV_DATA="$work/kiv-data" "$serve" dns "$kiv_port" "$work/names.txt" "https://127.0.0.1:$kiv_doh_port/dns-query" "$work/doh.pem" & pids+=($!)
dnsmasq -k --conf-file=/dev/null --port="$upstream_port" --listen-address=127.0.0.1 --bind-interfaces \
  --no-resolv --no-hosts --address=/#/192.0.2.1 --pid-file= & pids+=($!)
dnsmasq -k --conf-file="$work/dnsmasq-block.conf" --port="$dnsmasq_port" --listen-address=127.0.0.1 \
  --bind-interfaces --no-resolv --no-hosts --server="127.0.0.1#$upstream_port" --cache-size=10000 \
  --pid-file= & pids+=($!)

ready() {  # port: answers a forwarded name
  for _ in $(seq 1 300); do
    if dig @127.0.0.1 -p "$1" +tries=1 +time=1 +short warm.forward.example A 2>/dev/null | grep -q 192.0.2.1; then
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
    echo "a server did not start: ports $kiv_port, $kiv_doh_port, $dnsmasq_port and $upstream_port must be free" >&2
    exit 1
  fi
done

# One pass over the forwarded names first, so both have answered them before.
for port in "$kiv_port" "$dnsmasq_port"; do
  dnsperf -s 127.0.0.1 -p "$port" -d "$work/forwarded.queries" -n 1 -q "$outstanding" >/dev/null
done

declare -A runs
measure() {  # label port queries: appends "qps latency_ms lost" to runs[label]
  local out
  out=$(dnsperf -s 127.0.0.1 -p "$2" -d "$3" -l "$seconds" -T 4 -c 8 -q "$outstanding")
  runs[$1]+="$(awk '/Queries per second:/ { q = $4 } /Average Latency \(s\):/ { l = $4 * 1000 }
    /Queries lost:/ { x = $3 } END { printf "%.0f %.3f %s", q, l, x }' <<<"$out")"$'\n'
}
for round in $(seq 1 "$rounds"); do
  for kind in blocked forwarded; do
    echo "== round $round, $kind names, $seconds s each"
    measure "kiv_$kind" "$kiv_port" "$work/$kind.queries"
    measure "dnsmasq_$kind" "$dnsmasq_port" "$work/$kind.queries"
  done
done
median() { sort -n <<<"${runs[$1]}" | sed '/^$/d' | awk '{ row[NR] = $0 } END { print row[int((NR + 1) / 2)] }'; }

echo
echo "$names listed names, $(wc -l <"$work/blocked.queries") of them asked; median of $rounds runs of" \
  "$seconds s; dnsperf -T 4 -c 8 -q $outstanding"
printf '%-10s %12s %11s %9s %13s %11s %9s %7s\n' "names" "Kiv q/s" "Kiv avg ms" "Kiv lost" \
  "dnsmasq q/s" "dnsmasq ms" "lost" "ratio"
for kind in blocked forwarded; do
  read -r kq kl kx <<<"$(median "kiv_$kind")"
  read -r dq dl dx <<<"$(median "dnsmasq_$kind")"
  ratio=$(awk -v a="$kq" -v b="$dq" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-10s %12s %11s %9s %13s %11s %9s %7s\n' "$kind" "$kq" "$kl" "$kx" "$dq" "$dl" "$dx" "$ratio"
done
