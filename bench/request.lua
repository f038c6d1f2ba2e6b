-- wrk script of bench/run: GET BENCH_PATH, where "{page}" stands for a random page index
-- in [0, BENCH_PAGES); with BENCH_SESSION / BENCH_TOKEN the login headers are sent. Answers
-- are not read here (bench/run checks one before the load), so that wrk spends nothing on
-- them beyond receiving. done() prints one line for bench/run to read.
local path = os.getenv("BENCH_PATH") or "/"
local pages = tonumber(os.getenv("BENCH_PAGES") or "1")
local session = os.getenv("BENCH_SESSION")
local token = os.getenv("BENCH_TOKEN")

wrk.method = "GET"
wrk.path = path
if session and session ~= "" then wrk.headers["brovik_session"] = session end
if token and token ~= "" then wrk.headers["Token"] = token end

local paged = path:find("{page}", 1, true) ~= nil

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init(args)
  math.randomseed(seed or 1)
end

if paged then
  function request()
    local p = path:gsub("{page}", tostring(math.random(0, pages - 1)))
    return wrk.format(nil, p)
  end
end

function done(summary, latency, requests)
  io.write(string.format("bench: requests %d seconds %.3f errors %d p50_ms %.2f p99_ms %.2f\n",
    summary.requests, summary.duration / 1e6,
    summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write +
    summary.errors.timeout, latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
