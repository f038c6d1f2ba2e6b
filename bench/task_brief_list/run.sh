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
db=bench_tasks_$$
work=$(mktemp -d)
bench_server_pid=
cleanup() {
  [ -n "$bench_server_pid" ] && kill "$bench_server_pid" 2>/dev/null && wait "$bench_server_pid" 2>/dev/null || true
  my -e "DROP DATABASE IF EXISTS $db" || true
  rm -rf "$work"
}
trap cleanup EXIT

my -e "CREATE DATABASE $db CHARACTER SET utf8mb4"
my "$db" < "$root/db/schema.sql"
my "$db" < "$root/db/dictionaries.sql"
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
