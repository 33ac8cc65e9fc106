# shellcheck shell=bash disable=SC2034  # its variables are read by the scripts that source it
# Shared by the bench scripts (sourced, from the project's root): the packages they need, a
# scratch folder and the background processes (both cleaned up at exit), the build of the
# program and of the bench tools, and the real `kiv` started fresh over a data folder of its own
# with a compact host set, its upstream a loopback DoH resolver. Nothing leaves the PC.

# Installs the Debian packages named that are missing.
need_packages() {
  local missing=() p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = 'install ok installed' ] || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Builds a tool of the bench preset and prints its path.
bench_tool() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target "$1" >/dev/null
  echo "build/bench/bench/$1"
}

# The program under measure: KIV_BENCH_PROGRAM when set (build/normal/kiv, say), else the bench
# preset's release build of `kiv`.
bench_program() {
  if [ -n "${KIV_BENCH_PROGRAM:-}" ]; then
    echo "$KIV_BENCH_PROGRAM"
    return
  fi
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target kiv >/dev/null
  echo "build/bench/kiv"
}

# The cores of this machine in four runs: the program, its peer, the load and the helpers
# (upstreams, sink). Sets cpus_kiv, cpus_peer, cpus_load and cpus_rest as taskset lists.
split_cores() {
  local n k
  n=$(nproc)
  k=$((n / 4 > 0 ? n / 4 : 1))
  if [ "$n" -lt 4 ]; then
    cpus_kiv=0-$((n - 1)) cpus_peer=$cpus_kiv cpus_load=$cpus_kiv cpus_rest=$cpus_kiv
    return
  fi
  cpus_kiv=${KIV_BENCH_KIV_CPUS:-0-$((k - 1))}
  cpus_peer=${KIV_BENCH_PEER_CPUS:-$k-$((2 * k - 1))}
  cpus_load=${KIV_BENCH_LOAD_CPUS:-$((2 * k))-$((3 * k - 1))}
  cpus_rest=$((3 * k))-$((n - 1))
}

# The listed names: `count` synthetic tracker names, one a line, in names.txt, and the same as
# the program's compact set, kiv-data/compact.kivset, written by the bench tool `writer`.
make_listed_names() {  # count writer
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "t%d.tracker%d.example\n", i, i % 997 }' \
    >"$work/names.txt"
  mkdir -p "$work/kiv-data"
  "$2" "$work/names.txt" "$work/kiv-data/compact.kivset"
}

# Every `step`-th listed name as a dnsperf query, `count` of them.
listed_queries() {  # count file
  awk -v k="$1" 'NR == FNR { n++; next } FNR == 1 { step = int(n / k); if (step < 1) step = 1 }
    FNR % step == 0 && asked < k { print $0 " A"; asked++ }' "$work/names.txt" "$work/names.txt" >"$2"
}

# The loopback DoH upstream, answering every name with 192.0.2.1 under a certificate made now.
start_doh() {  # port doh_serve
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/doh.key" -out "$work/doh.pem" 2>/dev/null
  taskset -c "$cpus_rest" "$2" "$1" "$work/doh.pem" "$work/doh.key" & pids+=($!)
  doh_url="https://127.0.0.1:$1/dns-query"
}

# Starts the program over kiv-data with its own settings file (DNS and proxy preferred on the
# ports given, every upstream the loopback DoH, no browser protection turned on, the proxy
# allowed to reach 127.0.0.1) on `cpus` (empty: any core) and waits until it runs. Sets kiv_pid,
# kiv_dns_port and kiv_proxy_port (the ports it took) and kiv_log.
start_kiv() {  # program dns_port proxy_port dashboard_port cpus
  kiv_log=$work/kiv.log
  cat >"$work/settings.yaml" <<EOF
dns_port: $2
proxy_port: $3
dashboard_port: $4
block_page_port: 0
upstream_doh: "$doh_url"
upstream_doh_fallbacks: ["$doh_url"]
doh_extra_ca_file: "$work/doh.pem"
proxy_allowed_targets: ["127.0.0.1"]
browser_protection:
  auto_enable: false
EOF
  if [ -n "$5" ]; then
    KIV_DATA="$work/kiv-data" KIV_CONFIG="$work/settings.yaml" taskset -c "$5" "$1" >"$kiv_log" 2>&1 &
  else
    KIV_DATA="$work/kiv-data" KIV_CONFIG="$work/settings.yaml" "$1" >"$kiv_log" 2>&1 &
  fi
  kiv_pid=$!
  pids+=("$kiv_pid")
  local ports=""
  for _ in $(seq 1 600); do
    ports=$(sed -n 's/.*DNS on \([0-9]*\), proxy on \([0-9]*\) .*/\1 \2/p' "$kiv_log")
    if [ -n "$ports" ] && grep -q 'Kiv is running' "$kiv_log"; then break; fi
    if ! kill -0 "$kiv_pid" 2>/dev/null; then break; fi
    sleep 0.2
  done
  if [ -z "$ports" ] || ! kill -0 "$kiv_pid" 2>/dev/null; then
    echo "kiv did not start:" >&2
    cat "$kiv_log" >&2
    return 1
  fi
  read -r kiv_dns_port kiv_proxy_port <<<"$ports"
}

# Resident memory of a process in MB.
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# "yes" when the DNS server on `port` answers `name` otherwise than the upstream (192.0.2.1).
answers_blocked() {  # port name
  local answer
  answer=$(dig @127.0.0.1 -p "$1" +tries=2 +time=2 +short "$2" A 2>/dev/null || true)
  if [ "$answer" = 192.0.2.1 ]; then echo "no (forwarded)"; else echo "yes (${answer:-no address})"; fi
}

# Quotient of two figures with two decimals; "-" when either is missing or the divisor is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }

# The median of one field (the first by default) over the lines appended to one entry of
# `runs`, an associative array of the caller; "-" when there is none.
median() {  # key [field]
  awk -v f="${2:-1}" 'NF { print $f }' <<<"${runs[$1]:-}" | sort -g |
    awk '{ row[NR] = $0 } END { print (NR ? row[int((NR + 1) / 2)] : "-") }'
}
