-- GET /brovik/c/t/g/is-login with a live login (BENCH_SESSION, BENCH_TOKEN).
wrk.method = "GET"
wrk.path = "/brovik/c/t/g/is-login"
wrk.headers["brovik_session"] = os.getenv("BENCH_SESSION")
wrk.headers["Token"] = os.getenv("BENCH_TOKEN")
