#!/usr/bin/env bash
# The block-list load over about 1,000,000 entries from cached feed files in the four formats
# (hosts, "||host^" rules, the Disconnect JSON, IP lines), written fresh by kiv_lists_feeds so
# nothing is downloaded: the loader's load_all in one process (kiv_lists_load: wall time, the
# time until a reader thread sees every set swapped in, peak resident memory, and the reader's
# slowest is_blocked call during the load), then the real `kiv --compile-lists` over the same
# data folder under /usr/bin/time, then dnsmasq reading the same names as one hosts file, its
# time to ready being the time until dig gets the listed answer for the file's last name. Each
# measured KIV_BENCH_ROUNDS times, the median shown. Prints a Markdown table with Kiv's figures,
# their targets and their ratios to dnsmasq's. Run by hand, as root (the Kiv runs then get a
# network namespace of their own, so no feed can be fetched; the logs are checked for downloads
# either way); installs dnsmasq-base, dnsutils and time when missing.
#
#   bench/lists_bench.sh            KIV_BENCH_NAMES=200000 KIV_BENCH_ROUNDS=5 bench/lists_bench.sh
# KIV_BENCH_NAMES: entries over all feeds (1000000); KIV_BENCH_ROUNDS: runs of each, the median
# shown (3); KIV_BENCH_PROGRAM: the program (the bench preset's build/bench/kiv);
# KIV_BENCH_KIV_CPUS, KIV_BENCH_PEER_CPUS, KIV_BENCH_LOAD_CPUS: taskset lists for Kiv, dnsmasq
# and dig (a quarter of the cores each by default).
set -euo pipefail
cd "$(dirname "$0")/.."

names=${KIV_BENCH_NAMES:-1000000}
rounds=${KIV_BENCH_ROUNDS:-3}
dnsmasq_port=55364
swap_target_ms=1500 rss_target_mb=200

# shellcheck source=bench/bench_common.sh
. bench/bench_common.sh
need_packages dnsmasq-base dnsutils time
program=$(bench_program)
feeds=$(bench_tool kiv_lists_feeds)
loader=$(bench_tool kiv_lists_load)
split_cores

offline=() where="with the network of the machine"
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  offline=(unshare -n) where="in a network namespace of its own"
fi

data=$work/kiv-data
mkdir -p "$data/blocklists"
echo "== writing $names entries as cached feeds"
"$feeds" "$data/blocklists" "$work/settings.yaml" "$work/hosts" "$names"
probe=$(tail -n 1 "$work/hosts" | awk '{ print $2 }')

# The data folder as before a first load: no compact set nor last good copies, every cache
# file just written.
fresh_data() {
  rm -f "$data"/compact.kivset* "$data"/kivset_edits.log "$data/blocklists/last_good.json"
  touch "$data"/blocklists/*
}

# Stops the bench when a Kiv run reached for a feed instead of its cache.
no_fetch() {  # log
  if grep -E 'Downloaded|Failed to download|Feed URL blocked|Using stale cache' "$1" >&2; then
    echo "a feed was fetched instead of read from its cache (see above)" >&2
    exit 1
  fi
}

# The values of the keys named from the key=value line kiv_lists_load printed.
figures() {  # file key...
  local file=$1
  shift
  awk -v keys="$*" 'END { n = split(keys, k, " "); for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    for (i = 1; i <= n; i++) printf "%s%s", v[k[i]], (i < n ? " " : "\n") }' "$file"
}

ms_now() { echo $(($(date +%s%N) / 1000000)); }

declare -A runs
load_keys="load_all_ms tracker_swap_ms malware_swap_ms peak_rss_mb reader_max_us reader_over_1ms reader_max_at_ms"
for round in $(seq 1 "$rounds"); do
  echo "== round $round of $rounds: load_all in kiv_lists_load on cores $cpus_kiv"
  fresh_data
  if ! KIV_DATA="$data" KIV_CONFIG="$work/settings.yaml" "${offline[@]}" taskset -c "$cpus_kiv" \
    "$loader" "$work/hosts" >"$work/load.log" 2>"$work/load.figures"; then
    cat "$work/load.log" "$work/load.figures" >&2
    exit 1
  fi
  no_fetch "$work/load.log"
  runs[load]+="$(figures "$work/load.figures" "$load_keys")"$'\n'
  cp "$work/load.figures" "$work/load.last"

  echo "== round $round of $rounds: kiv --compile-lists on cores $cpus_kiv"
  fresh_data
  if ! KIV_DATA="$data" KIV_CONFIG="$work/settings.yaml" "${offline[@]}" /usr/bin/time -v -o "$work/compile.time" \
    taskset -c "$cpus_kiv" "$program" --compile-lists >"$work/compile.log" 2>&1; then
    cat "$work/compile.log" >&2
    exit 1
  fi
  no_fetch "$work/compile.log"
  [ -s "$data/compact.kivset" ] || { echo "--compile-lists wrote no compact.kivset" >&2; exit 1; }
  runs[compile]+="$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; w = s * 1000 }
    /Maximum resident set size/ { r = $2 / 1024 } END { printf "%.0f %.1f", w, r }' "$work/compile.time")"$'\n'

  echo "== round $round of $rounds: dnsmasq on cores $cpus_peer, reading the hosts file"
  started=$(ms_now)
  # As root: the hosts file sits in the scratch folder, which only root may read.
  taskset -c "$cpus_peer" dnsmasq -k --conf-file=/dev/null --port="$dnsmasq_port" --listen-address=127.0.0.1 \
    --bind-interfaces --no-resolv --no-hosts --addn-hosts="$work/hosts" --pid-file= --log-facility=- --user=root \
    2>"$work/dnsmasq.log" &
  dnsmasq_pid=$!
  pids+=("$dnsmasq_pid")
  ready_ms=-
  while kill -0 "$dnsmasq_pid" 2>/dev/null; do
    if taskset -c "$cpus_load" dig @127.0.0.1 -p "$dnsmasq_port" +tries=1 +time=1 +short "$probe" A 2>/dev/null |
      grep -qx 0.0.0.0; then
      ready_ms=$(($(ms_now) - started))
      break
    fi
    [ $(($(ms_now) - started)) -lt 120000 ] || break
  done
  if [ "$ready_ms" = - ]; then
    echo "dnsmasq did not answer $probe from the hosts file (port $dnsmasq_port must be free):" >&2
    cat "$work/dnsmasq.log" >&2
    exit 1
  fi
  runs[dnsmasq]+="$ready_ms $(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$dnsmasq_pid/status")"$'\n'
  kill "$dnsmasq_pid"
  wait "$dnsmasq_pid" 2>/dev/null || true
done

read -r load_ms tracker_ms malware_ms load_rss <<<"$(for f in 1 2 3 4; do median load "$f"; done | xargs)"
# The reader's slowest call over every run, when it came and the swaps of that run.
read -r reader_us reader_at run_tracker_ms run_malware_ms <<<"$(awk 'NF && $5 + 0 >= worst {
  worst = $5 + 0; row = $5 " " $7 " " $2 " " $3 } END { print row }' <<<"${runs[load]}")"
slow_calls=$(awk 'NF { n += $6 } END { print n + 0 }' <<<"${runs[load]}")
swap_ms=$(awk -v a="$tracker_ms" -v b="$malware_ms" 'BEGIN { print (a > b ? a : b) }')
read -r compile_ms compile_rss <<<"$(median compile 1) $(median compile 2)"
read -r dnsmasq_ms dnsmasq_rss <<<"$(median dnsmasq 1) $(median dnsmasq 2)"
read -r trackers malware <<<"$(figures "$work/load.last" tracker_domains malware_domains)"
meets() { awk -v v="$1" -v t="$2" 'BEGIN { print (v != "-" && v + 0 <= t ? "yes" : "no") }'; }
dnsmasq_names=$(sed -n 's/.*read .* - \([0-9]*\) names.*/\1/p' "$work/dnsmasq.log" | tail -n 1)

echo
echo "### Block lists: loading $names cached entries, Kiv against dnsmasq"
echo
echo "Median of $rounds runs. Kiv on cores $cpus_kiv ($where), dnsmasq on"
echo "$cpus_peer, dig on $cpus_load. Kiv's sets: $trackers tracker/ad and $malware malware names; dnsmasq read"
echo "${dnsmasq_names:-?} names. Kiv's times run from the call of load_all (reading the cache files included);"
echo "dnsmasq's from its start to dig's first listed answer (dig waits 1 s for an answer it does not get)."
echo
echo "| figure | Kiv | target | met | dnsmasq | Kiv/dnsmasq |"
echo "| --- | ---: | ---: | --- | ---: | ---: |"
echo "| load_all: every set swapped in, ms (time to ready) | $swap_ms | $swap_target_ms | $(meets "$swap_ms" "$swap_target_ms") | $dnsmasq_ms | $(ratio "$swap_ms" "$dnsmasq_ms") |"
echo "| load_all: tracker set / malware set swapped in, ms | $tracker_ms / $malware_ms | | | | |"
echo "| load_all: whole call with the compact-set save, ms | $load_ms | | | $dnsmasq_ms | $(ratio "$load_ms" "$dnsmasq_ms") |"
echo "| load_all: peak resident memory, MB | $load_rss | $rss_target_mb | $(meets "$load_rss" "$rss_target_mb") | $dnsmasq_rss | $(ratio "$load_rss" "$dnsmasq_rss") |"
echo "| load_all: slowest is_blocked during any load, µs (at $reader_at ms; that run's swaps at $run_tracker_ms / $run_malware_ms ms) | $reader_us | | | | |"
echo "| load_all: is_blocked calls over 1 ms, all runs | $slow_calls | | | | |"
echo "| kiv --compile-lists: wall time, ms | $compile_ms | | | $dnsmasq_ms | $(ratio "$compile_ms" "$dnsmasq_ms") |"
echo "| kiv --compile-lists: peak resident memory, MB | $compile_rss | $rss_target_mb | $(meets "$compile_rss" "$rss_target_mb") | $dnsmasq_rss | $(ratio "$compile_rss" "$dnsmasq_rss") |"
