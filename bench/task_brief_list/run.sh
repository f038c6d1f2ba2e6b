#!/usr/bin/env bash
# Measures GET /brovik/c/t/g/get-task-brief-list for one talent with 10 and with 1,000
# tasks. Needs the local MariaDB and Redis (scripts/services; their env file sourced) and a
# built server. Usage: run.sh [build-dir] [seconds] [connections]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
secs=${2:-10}
conns=${3:-16}

. "$root/bench/lib.sh"
bench_setup bench_tasks
bench_start_server "$build" "$work" "$db" 16
port=$bench_port

read -r session token < <(bench_login)
export BENCH_SESSION=$session BENCH_TOKEN=$token
for n in 10 1000; do
  "$here/generate.sh" "$n" | my "$db"
  got=$(curl -s -H "brovik_session: $session" -H "Token: $token" \
        "http://127.0.0.1:$port/brovik/c/t/g/get-task-brief-list" | grep -o '"task_id"' | wc -l)
  echo "== $n tasks (answer lists $got rows in all tabs together)"
  wrk -t"$(( conns < 2 ? 1 : 2 ))" -c"$conns" -d"${secs}s" --latency -s "$here/brief_list.lua" "http://127.0.0.1:$port" | tail -1
done
