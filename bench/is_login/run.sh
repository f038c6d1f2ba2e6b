#!/usr/bin/env bash
# Measures is-login with a live token, and redis-benchmark GET at the same concurrency in
# the same run, at each of the given connection counts; prints both rates and their ratio.
# Usage: [WORKERS=N] [IO_THREADS=N] run.sh [build-dir] [seconds] [connections...]
# (default: 10 seconds, 32 and 64 connections, 64 workers as the configuration's default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
build=${1:-$bench_root/build}
secs=${2:-10}
shift $(( $# > 2 ? 2 : $# ))
conns_list=("$@")
[ ${#conns_list[@]} -gt 0 ] || conns_list=(32 64)
workers=${WORKERS:-64}
bench_setup bench_login
bench_start_server "$build" "$work" "$db" "$workers"
read -r BENCH_SESSION BENCH_TOKEN < <(bench_login)
export BENCH_SESSION BENCH_TOKEN
check=$(curl -s -H "brovik_session: $BENCH_SESSION" -H "Token: $BENCH_TOKEN" "http://127.0.0.1:$bench_port/brovik/c/t/g/is-login")
[ "$check" = '{"code":0,"msg":"success！","data":null}' ] || { echo "login probe failed: $check" >&2; exit 1; }

for conns in "${conns_list[@]}"; do
  wrk_out=$(wrk -t2 -c"$conns" -d"${secs}s" --latency -s "$here/is_login.lua" "http://127.0.0.1:$bench_port")
  http_rps=$(echo "$wrk_out" | awk '/Requests\/sec/ {print $2}')
  p99=$(echo "$wrk_out" | awk '$1 == "99%" {print $2}')
  redis_rps=$(redis-benchmark -p "$REDIS_PORT" -t get -c "$conns" -n $(( 20000 * secs )) -q | tr '\r' '\n' | awk '/^GET:/ {v = $2} END {print v}')
  echo "is-login:        $http_rps requests/s (p99 $p99, $conns connections, $workers workers)"
  echo "redis GET:       $redis_rps requests/s ($conns connections)"
  awk -v a="$http_rps" -v b="$redis_rps" 'BEGIN { printf "ratio:           %.1f %%\n", 100 * a / b }'
done
