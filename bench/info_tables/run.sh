#!/usr/bin/env bash
# Measures get-info-tables over HTTP and the same eight SELECTs issued from a bare
# Connector/C loop (bench/db_bare.cpp) at the same concurrency; prints both rates (one
# endpoint call = one round of eight SELECTs) and their ratio.
# Usage: run.sh [build-dir] [seconds] [concurrency]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
build=${1:-$bench_root/build}
secs=${2:-10}
conns=${3:-16}
bench_setup bench_info
bench_start_server "$build" "$work" "$db" "$conns"
[ "$(curl -s "http://127.0.0.1:$bench_port/brovik/c/g/get-info-tables" | head -c 22)" = '{"code":0,"msg":"succe' ] ||
  { echo "get-info-tables does not answer code 0" >&2; exit 1; }

wrk_out=$(wrk -t2 -c"$conns" -d"${secs}s" --latency -s "$here/info_tables.lua" "http://127.0.0.1:$bench_port")
http_rps=$(echo "$wrk_out" | awk '/Requests\/sec/ {print $2}')
p99=$(echo "$wrk_out" | awk '$1 == "99%" {print $2}')
bench_stop_server
bare=$("$build/bench/db_bare" --db "$db" --concurrency "$conns" --seconds "$secs")
bare_rounds=$(echo "$bare" | sed -n 's/.* \([0-9.]*\) rounds\/s.*/\1/p')
echo "get-info-tables: $http_rps requests/s (p99 $p99, $conns connections)"
echo "bare loop:       $bare_rounds rounds of 8 SELECTs/s ($conns threads)"
awk -v a="$http_rps" -v b="$bare_rounds" 'BEGIN { printf "ratio:           %.1f %%\n", 100 * a / b }'
