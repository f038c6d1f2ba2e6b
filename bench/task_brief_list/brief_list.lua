-- wrk script: GET the task list with a live login (BENCH_SESSION, BENCH_TOKEN from the
-- environment). run.sh checks one answer before the load; here only HTTP-level errors are
-- counted, so that reading the answers does not cost wrk more than receiving them.
local session = os.getenv("BENCH_SESSION") or ""
local token = os.getenv("BENCH_TOKEN") or ""

wrk.method = "GET"
wrk.path = "/brovik/c/t/g/get-task-brief-list"
wrk.headers["brovik_session"] = session
wrk.headers["Token"] = token

function done(summary, latency, requests)
  io.write(string.format("requests/s %.1f  p50 %.2f ms  p99 %.2f ms  errors %d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, summary.errors.status + summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.timeout))
end
