#!/usr/bin/env bash
# One display-qrcode after another, each for a talent of its own (so no call closes another's
# browser): the time from request to answer (launching the headless shell, loading the
# authorisation page of the Kuaishou fake, finding the QR code), and the memory of the open
# browser (PSS summed over its processes, which counts shared pages once) and of the server.
# The first browser's PSS carries the pages its successors share with it.
# Usage: run.sh [build-dir] [calls]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
build=${1:-$bench_root/build}
calls=${2:-5}
bench_setup bench_qrcode
bench_start_fakes "$build" "$work"
BENCH_BROWSERS=$(( calls + 1 )) bench_start_server "$build" "$work" "$db" 4

# Kilobytes of PSS of every process below pid $1.
tree_pss() {
  local root=$1 total=0 p kids
  kids=$(ps -o pid= --ppid "$root" | tr -d ' ' || true)
  for p in $kids; do
    total=$(( total + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0) + $(tree_pss "$p") ))
  done
  echo "$total"
}
count_tree() {
  local root=$1 n=0 p
  for p in $(ps -o pid= --ppid "$root" | tr -d ' ' || true); do n=$(( n + 1 + $(count_tree "$p") )); done
  echo "$n"
}

times=()
for i in $(seq "$calls"); do
  read -r session token < <(bench_login "29999$(printf %04d "$i")")
  before=$(tree_pss "$bench_server_pid")
  procs_before=$(count_tree "$bench_server_pid")
  t=$(curl -s -o "$work/qr.json" -w '%{time_total}' -H "brovik_session: $session" -H "Token: $token" \
      "http://127.0.0.1:$bench_port/brovik/c/t/g/display-qrcode")
  grep -q '"code":0' "$work/qr.json" || { echo "display-qrcode failed: $(cat "$work/qr.json")" >&2; exit 1; }
  sleep 0.5  # let the renderer settle before measuring
  after=$(tree_pss "$bench_server_pid")
  procs=$(( $(count_tree "$bench_server_pid") - procs_before ))
  times+=("$t")
  printf 'call %d: %.3f s, browser %d processes, PSS %d MiB\n' "$i" "$t" "$procs" $(( (after - before) / 1024 ))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
server_rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$bench_server_pid/status")
echo "display-qrcode:  median $median s over $calls calls (load $(cut -d' ' -f1 /proc/loadavg))"
echo "browsers PSS:    $(( $(tree_pss "$bench_server_pid") / 1024 )) MiB for the $calls open browsers together (the first pays for the shared pages)"
echo "server RSS:      $(( server_rss / 1024 )) MiB with $calls browsers open"
