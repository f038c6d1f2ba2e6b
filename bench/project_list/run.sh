#!/usr/bin/env bash
# Measures GET /brovik/c/g/get-project-list over a catalogue of N projects (default 10,000,
# three tiers each): a random page of 10 without filters, with platform and name filters,
# and with the fee-form filter. Needs the local MariaDB and Redis (scripts/services; their
# env file sourced) and a built server. Usage: run.sh [build-dir] [seconds] [connections] [projects]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
secs=${2:-10}
conns=${3:-16}
projects=${4:-10000}
. "$root/bench/lib.sh"

bench_setup bench_projects
"$here/generate.sh" "$projects" | my "$db"
bench_start_server "$build" "$work" "$db" 16

listed=$(my -N "$db" -e "SELECT COUNT(*) FROM project_info WHERE project_status >= 4 AND fail_reason <> 2 AND project_type = 1")
pages=$(( listed / 10 ))
echo "== $projects projects, $listed listed ($pages pages of 10)"

round() {
  local name=$1 filter=$2 sample
  sample=$(curl -s -g "http://127.0.0.1:$bench_port/brovik/c/g/get-project-list?idx=0&cnt=10$filter")
  echo "-- $name: ${sample:0:60}..."
  BENCH_FILTER=$filter BENCH_PAGES=$3 wrk -t"$(( conns < 2 ? 1 : 2 ))" -c"$conns" -d"${secs}s" --latency -s "$here/project_list.lua" \
    "http://127.0.0.1:$bench_port" | tail -1
}
round "no filter, random page" "" "$pages"
round "platforms 1,2 and name" "&platform[]=1&platform[]=2&searchvalue=%E9%9D%A2%E9%9C%9C" 20
round "fee forms 1 and 2" "&feeform[]=1&feeform[]=2" 20
