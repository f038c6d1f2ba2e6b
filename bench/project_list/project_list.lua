-- wrk script: GET /brovik/c/g/get-project-list (no login), a random page each time.
-- BENCH_FILTER is appended to the query string as is (for example
-- "&platform[]=1&platform[]=2&searchvalue=面霜" or "&feeform[]=1&feeform[]=2");
-- BENCH_PAGES is the number of pages to draw from (default 50); BENCH_CNT the page size.
local filter = os.getenv("BENCH_FILTER") or ""
local pages = tonumber(os.getenv("BENCH_PAGES") or "50")
local cnt = tonumber(os.getenv("BENCH_CNT") or "10")

function setup(thread)
  thread:set("id", math.random(1, 1000000))
end

function init(args)
  math.randomseed(id)
end

function request()
  local idx = math.random(0, pages - 1)
  return wrk.format("GET", "/brovik/c/g/get-project-list?idx=" .. idx .. "&cnt=" .. cnt .. filter)
end

local bad = 0
function response(status, headers, body)
  if status ~= 200 or not body:find('"code":0', 1, true) then bad = bad + 1 end
end

function done(summary, latency, requests)
  io.write(string.format("requests/s %.1f  p50 %.2f ms  p99 %.2f ms  errors %d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, summary.errors.status + summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.timeout))
end
