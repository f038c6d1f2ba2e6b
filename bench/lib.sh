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
  [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"  # BENCH_KEEP=1 keeps the folder (server.out, logs)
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
  bench_base=http://127.0.0.1:$bench_port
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

# The talent whose tasks and sales tasks the list figures read.
bench_talent=299990001

# bench_load_lists [talent] -> the data of the list figures in $db: 1,000 tasks of the
# talent, 1,100 selections (1,000 published), 200 sales tasks of the talent
bench_load_lists() {
  local talent=${1:-$bench_talent}
  echo "== data: 1,000 tasks of one talent, 1,100 selections (1,000 published), 200 sales tasks"
  {
    "$bench_root/bench/task_brief_list/generate.sh" 1000 "$talent"
    "$bench_root/bench/selection_list/generate.sh" 1000
    "$bench_root/bench/sec_task_list/generate.sh" 200 "$talent"
  } | my "$db"
  my "$db" -e "ANALYZE TABLE brovik_task_info, project_info, brovvik_selection_info, brovvik_sec_task_info" >/dev/null
}

# bench_figure NAME -> the figure's label, target, path ("{page}" for a random page among
# pages), auth (auth: sends the login), floor_mode (db_bare's mode; none: redis-benchmark),
# floor_stmts (the statements of a floor round when they are not the server's), every_round
# (the target holds in every round) and want (the start of a right answer); exits on an
# unknown name
bench_figure() {
  pages=1 auth= floor_mode= floor_stmts= every_round=
  case $1 in
    task-brief-list)
      label="get-task-brief-list (1,000 tasks) / bare SELECT * of the task rows (text protocol)"
      target=1.00 path=/brovik/c/t/g/get-task-brief-list auth=auth floor_mode=task-rows floor_stmts=1
      want='{"code":0,"msg":"success","data":{' ;;
    info-tables)
      label="get-info-tables / the 8 dictionary SELECTs, bare"
      target=0.85 path=/brovik/c/g/get-info-tables floor_mode=info-tables floor_stmts=8
      want='{"code":0,"msg":"success","data":{"ProductType":[' ;;
    is-login)
      label="is-login / Redis GET (redis-benchmark), ${LOGIN_CONNS:-32} connections"
      target=0.50 path=/brovik/c/t/g/is-login auth=auth every_round=1
      want='{"code":0,"msg":"success！","data":null}' ;;
    selection-list)
      label="get-selection-list (cnt 50 of 1,000 published) / the same statements, bare"
      target=0.80 path='/brovik/c/g/get-selection-list?idx={page}&cnt=50' pages=20 floor_mode=selection-list
      want='{"code":0,"msg":"success","data":{"count":1000,"max_page":20,"SelectionDetail":[' ;;
    sec-task-list)
      label="sales-task List (200 tasks) / the same statements, bare"
      target=0.80 path='/brovik/c/api/t/secTask/list?task_stage=1' auth=auth floor_mode=sec-task-list
      want='{"code":1,"message":"ok","data":{"count":200,"sec_task":[' ;;
    *) echo "unknown figure $1 (task-brief-list info-tables is-login selection-list sec-task-list)" >&2; exit 2 ;;
  esac
}

# CPU time of a process in clock ticks (user and system; 0 when there is none), and
# us_per TICKS N: those ticks in microseconds per one of N ("-" when N is 0).
ticks_of() { [ -n "$1" ] && [ -r "/proc/$1/stat" ] && awk '{print $14 + $15}' "/proc/$1/stat" || echo 0; }
us_per() {
  awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v n="$2" 'BEGIN { if (n > 0) printf "%.0f", t / hz / n * 1e6; else print "-" }'
}

# Prepared statements the database has run (all its clients: nothing else runs meanwhile).
bench_executed() { my -N -e "SHOW GLOBAL STATUS LIKE 'Com_stmt_execute'" | awk '{print $2}'; }

# bench_probe PATH EXPECT_PREFIX [auth] -> checks one answer of the running server and
# prints the statements it cost
bench_probe() {
  local path=$1 want=$2 hdrs=() out e0 e1
  [ "${3:-}" = auth ] && hdrs=(-H "brovik_session: $BENCH_SESSION" -H "Token: $BENCH_TOKEN")
  e0=$(bench_executed)
  out=$(curl -s "${hdrs[@]}" "$bench_base$path")
  e1=$(bench_executed)
  [ "${out:0:${#want}}" = "$want" ] || { echo "probe $path answered: ${out:0:200}" >&2; exit 1; }
  echo $((e1 - e0))
}
