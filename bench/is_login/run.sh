#!/usr/bin/env bash
# Measures is-login with a live token, and redis-benchmark GET at the same concurrency in
# the same run, at each of the given connection counts; prints both rates and their ratio,
# and the server's CPU time per request (user + system, read from /proc: far less affected
# by other load on the machine than the rates). Each connection count is measured ROUNDS
# times, the two kinds of load taking turns, and the median ratio is printed after them.
# Usage: [WORKERS=N] [IO_THREADS=N] [ROUNDS=N] run.sh [build-dir] [seconds] [connections...]
# (default: 10 seconds, 32 and 64 connections, 64 workers as the configuration's default,
# 3 rounds)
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

rounds=${ROUNDS:-3}
tick=$(getconf CLK_TCK)
server_ticks() { awk '{print $14 + $15}' "/proc/$bench_server_pid/stat"; }
for conns in "${conns_list[@]}"; do
  ratios=()
  for round in $(seq "$rounds"); do
    t0=$(server_ticks)
    wrk_out=$(wrk -t2 -c"$conns" -d"${secs}s" --latency -s "$here/is_login.lua" "http://127.0.0.1:$bench_port")
    t1=$(server_ticks)
    http_rps=$(echo "$wrk_out" | awk '/Requests\/sec/ {print $2}')
    served=$(echo "$wrk_out" | awk '/requests in/ {print $1}')
    p99=$(echo "$wrk_out" | awk '$1 == "99%" {print $2}')
    redis_rps=$(redis-benchmark -p "$REDIS_PORT" -t get -c "$conns" -n $(( 20000 * secs )) -q | tr '\r' '\n' | awk '/^GET:/ {v = $2} END {print v}')
    ratio=$(awk -v a="$http_rps" -v b="$redis_rps" 'BEGIN { printf "%.1f", 100 * a / b }')
    ratios+=("$ratio")
    cpu=$(awk -v t=$(( t1 - t0 )) -v hz="$tick" -v n="$served" 'BEGIN { printf "%.1f", t / hz / n * 1e6 }')
    echo "round $round, $conns connections ($workers workers):"
    echo "  is-login:      $http_rps requests/s (p99 $p99; server CPU $cpu µs per request)"
    echo "  redis GET:     $redis_rps requests/s"
    echo "  ratio:         $ratio %"
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
  echo "median ratio at $conns connections: $median % (rounds: ${ratios[*]})"
done
