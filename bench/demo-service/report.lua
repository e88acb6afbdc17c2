-- wrk script: sends the bearer token from $SELMORA_BENCH_TOKEN (and, for a write, the method, body
-- and step-up token from $SELMORA_BENCH_METHOD, $SELMORA_BENCH_BODY, $SELMORA_BENCH_STEP_UP) and
-- prints one machine-readable line.
local token = os.getenv("SELMORA_BENCH_TOKEN")
if token and token ~= "" then
  wrk.headers["Authorization"] = "Bearer " .. token
end
local method = os.getenv("SELMORA_BENCH_METHOD")
if method and method ~= "" then
  wrk.method = method
  wrk.body = os.getenv("SELMORA_BENCH_BODY")
  wrk.headers["Content-Type"] = "application/json"
  wrk.headers["X-Step-Up"] = os.getenv("SELMORA_BENCH_STEP_UP")
end

function done(summary, latency, requests)
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write
      + summary.errors.status + summary.errors.timeout
  local seconds = summary.duration / 1e6
  io.write(string.format("RESULT requests=%d rps=%.0f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f errors=%d non2xx=%d\n",
    summary.requests, summary.requests / seconds, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000, latency.max / 1000, errors, summary.errors.status))
end
