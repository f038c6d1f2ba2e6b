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
: "${MYSQL_PORT:?source the services env file first}" "${REDIS_PORT:?}" "${MYSQL_USER:?}" "${MYSQL_PASSWORD:?}"

db=bench_tasks_$$
work=$(mktemp -d)
my() { mariadb -h127.0.0.1 -P"$MYSQL_PORT" -u"$MYSQL_USER" -p"$MYSQL_PASSWORD" "$@"; }
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  my -e "DROP DATABASE IF EXISTS $db" || true
  rm -rf "$work"
}
trap cleanup EXIT

my -e "CREATE DATABASE $db CHARACTER SET utf8mb4"
my "$db" < "$root/db/schema.sql"
my "$db" < "$root/db/dictionaries.sql"

port=$(( 20000 + RANDOM % 20000 ))
cat > "$work/config.toml" <<TOML
[server]
address = "127.0.0.1:$port"
session_id_name = "brovik_session"
workers = 16
[database.default]
host = "127.0.0.1"
port = $MYSQL_PORT
user = "$MYSQL_USER"
password = "$MYSQL_PASSWORD"
name = "$db"
pool_size = 16
[redis.default]
host = "127.0.0.1"
port = $REDIS_PORT
pool_size = 16
[logger]
path = "$work/logs"
level = "warn"
[miniapp]
appid = "bench"
appsecret = "bench"
TOML
"$build/talent-server" --config "$work/config.toml" > "$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/brovik/c/t/g/is-login" && break
  sleep 0.2
done

read -r session token < <("$here/login.sh" "$REDIS_PORT")
export BENCH_SESSION=$session BENCH_TOKEN=$token
for n in 10 1000; do
  "$here/generate.sh" "$n" | my "$db"
  got=$(curl -s -H "brovik_session: $session" -H "Token: $token" \
        "http://127.0.0.1:$port/brovik/c/t/g/get-task-brief-list" | grep -o '"task_id"' | wc -l)
  echo "== $n tasks (answer lists $got rows in all tabs together)"
  wrk -t"$(( conns < 2 ? 1 : 2 ))" -c"$conns" -d"${secs}s" --latency -s "$here/brief_list.lua" "http://127.0.0.1:$port" | tail -1
done
