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
work=$(mktemp -d)
db=bench_info_$$
cleanup() {
  [ -n "${bench_server_pid:-}" ] && kill "$bench_server_pid" 2>/dev/null && wait "$bench_server_pid" 2>/dev/null || true
  my -e "DROP DATABASE IF EXISTS $db" || true
  rm -rf "$work"
}
trap cleanup EXIT
my -e "CREATE DATABASE $db CHARACTER SET utf8mb4"
my "$db" < "$bench_root/db/schema.sql"
my "$db" < "$bench_root/db/dictionaries.sql"
bench_start_server "$build" "$work" "$db" "$conns"
[ "$(curl -s "http://127.0.0.1:$bench_port/brovik/c/g/get-info-tables" | head -c 22)" = '{"code":0,"msg":"succe' ] ||
  { echo "get-info-tables does not answer code 0" >&2; exit 1; }

wrk_out=$(wrk -t2 -c"$conns" -d"${secs}s" --latency -s "$here/info_tables.lua" "http://127.0.0.1:$bench_port")
http_rps=$(echo "$wrk_out" | awk '/Requests\/sec/ {print $2}')
p99=$(echo "$wrk_out" | awk '$1 == "99%" {print $2}')
kill "$bench_server_pid"; wait "$bench_server_pid" 2>/dev/null || true; bench_server_pid=
bare=$("$build/bench/db_bare" --db "$db" --concurrency "$conns" --seconds "$secs")
bare_rounds=$(echo "$bare" | sed -n 's/.* \([0-9.]*\) rounds\/s.*/\1/p')
echo "get-info-tables: $http_rps requests/s (p99 $p99, $conns connections)"
echo "bare loop:       $bare_rounds rounds of 8 SELECTs/s ($conns threads)"
awk -v a="$http_rps" -v b="$bare_rounds" 'BEGIN { printf "ratio:           %.1f %%\n", 100 * a / b }'
