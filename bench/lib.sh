# Shared pieces of the bench runners (sourced). Needs MYSQL_PORT, MYSQL_USER,
# MYSQL_PASSWORD and REDIS_PORT (source the env file written by scripts/services).
: "${MYSQL_PORT:?source the services env file first}" "${REDIS_PORT:?}" "${MYSQL_USER:?}" "${MYSQL_PASSWORD:?}"
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
my() { mariadb -h127.0.0.1 -P"$MYSQL_PORT" -u"$MYSQL_USER" -p"$MYSQL_PASSWORD" "$@"; }

# bench_setup NAME -> sets work (a temporary folder) and db (a fresh database
# brovik_NAME_<pid> holding the schema and the dictionaries); both go at exit, with the
# server if started.
bench_setup() {
  work=$(mktemp -d)
  db=brovik_$1_$$
  bench_server_pid=
  trap bench_cleanup EXIT
  my -e "CREATE DATABASE $db CHARACTER SET utf8mb4"
  my "$db" < "$bench_root/db/schema.sql"
  my "$db" < "$bench_root/db/dictionaries.sql"
}

bench_stop_server() {
  if [ -n "${bench_server_pid:-}" ]; then
    kill "$bench_server_pid" 2>/dev/null && wait "$bench_server_pid" 2>/dev/null || true
  fi
  bench_server_pid=
}

bench_cleanup() {
  bench_stop_server
  if [ -n "${bench_fakes_pid:-}" ]; then kill "$bench_fakes_pid" 2>/dev/null || true; fi
  my -e "DROP DATABASE IF EXISTS $db" || true
  [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"
}

# bench_start_server BUILD_DIR WORK_DIR DB_NAME WORKERS -> sets bench_port, bench_server_pid
bench_start_server() {
  local build=$1 work=$2 db=$3 workers=${4:-16}
  bench_port=$(( 20000 + RANDOM % 20000 ))
  "$bench_root/scripts/make-config" - > "$work/config.toml" <<TOML
[server]
address = "127.0.0.1:$bench_port"
session_id_name = "brovik_session"
workers = $workers
io_threads = ${IO_THREADS:-1}
[admin]
address = ""
[database.default]
port = $MYSQL_PORT
user = "$MYSQL_USER"
password = "$MYSQL_PASSWORD"
name = "$db"
pool_size = $workers
[redis.default]
port = $REDIS_PORT
pool_size = $workers
[logger]
path = "$work/logs"
level = "warn"
[kuaidi100]
connect_timeout_ms = 2000
total_timeout_ms = 5000
[kuaishou]
app_id = "ks-bench-app"
app_secret = "ks-bench-secret"
sign_secret = "ks-bench-sign"
open_base = "${BENCH_FAKES_URL:-http://127.0.0.1:9}"
shop_base = "${BENCH_FAKES_URL:-http://127.0.0.1:9}"
auth_base = "${BENCH_FAKES_URL:-http://127.0.0.1:9}"
redirect_uri = "http://127.0.0.1:$bench_port/kuaishouauth"
[browser]
path = "/usr/lib/chromium/chromium-headless-shell"
max_open = ${BENCH_BROWSERS:-8}
lifetime = 300
TOML
  "$build/talent-server" --config "$work/config.toml" > "$work/server.out" 2>&1 &
  bench_server_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$bench_port/brovik/c/t/g/is-login" && return 0
    sleep 0.1
  done
  echo "server did not start; see $work/server.out" >&2
  return 1
}

# bench_start_fakes BUILD_DIR WORK_DIR -> starts talent-fakes (Kuaishou credentials of the
# bench configuration), sets BENCH_FAKES_URL and bench_fakes_pid; stopped at exit
bench_start_fakes() {
  local build=$1 work=$2 port=$(( 40000 + RANDOM % 20000 ))
  "$build/talent-fakes" --port "$port" --ks-app-id ks-bench-app --ks-app-secret ks-bench-secret \
    --ks-sign-secret ks-bench-sign > "$work/fakes.out" 2>&1 &
  bench_fakes_pid=$!
  BENCH_FAKES_URL=http://127.0.0.1:$port
  for _ in $(seq 300); do
    curl -s -o /dev/null "$BENCH_FAKES_URL/__fake/count?path=/" && return 0
    sleep 0.1
  done
  echo "talent-fakes did not start" >&2
  return 1
}

# bench_login [talent_id] -> prints "SESSION TOKEN" after writing a login entry into Redis
bench_login() {
  local talent=${1:-299990001} session token
  session=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  token=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  redis-cli -p "$REDIS_PORT" SETEX "$session" 86400 \
    "{\"$token\":{\"talentId\":\"$talent\",\"wxOpenId\":\"bench-openid\",\"wxSessionKey\":\"bench-key\"}}" >/dev/null
  echo "$session $token"
}
