-- GET /brovik/c/g/get-info-tables (public, no login).
wrk.method = "GET"
wrk.path = "/brovik/c/g/get-info-tables"
