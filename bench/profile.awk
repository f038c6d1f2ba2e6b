# Groups the lines of `perf report --no-children --sort dso,symbol -g none --stdio` by what
# the time was spent on, and prints each group's share of the samples, largest first.
# A symbol of the server goes to the first group whose pattern it matches. With
# -v per_request_us=N (the server's CPU time per request) each group's share is also
# shown in microseconds per request.
/^ *[0-9.]+%/ {
  pct = $1; sub(/%/, "", pct)
  dso = $2
  sym = $0; sub(/^ *[0-9.]+% +[^ ]+ +\[[^]]*\] +/, "", sym)
  if (dso ~ /kernel/) g = "kernel: system calls, scheduling, TCP"
  else if (dso ~ /libmariadb/) g = "MariaDB client library: protocol, fetch"
  else if (dso ~ /jemalloc/ || sym ~ /^(malloc|free|operator new|operator delete)/) g = "allocator"
  else if (sym ~ /mem(move|cpy|set)/) g = "copies (memmove, memcpy)"
  else if (dso ~ /libboost_json/ || sym ~ /boost::json::/) g = "JSON tree (Boost.JSON values)"
  else if (sym ~ /write_string|append_json|serialize|write_double|escape|line_needs|member_key|to_chars/) g = "JSON and line writing"
  else if (sym ~ /Sink|fill|from_cell|from_value|cell_|Value::|RowSet|parse_decimal|fetch_rows|bind_results|load_relation|realloc_insert|model::|_Hashtable|collation_key/) g = "row mapping, records, lookups"
  else if (sym ~ /basic_string/) g = "std::string appends and copies"
  else if (sym ~ /db::/) g = "statement path (query, pool, binding)"
  else if (dso ~ /libc/) g = "C library (system call wrappers, strtod, ...)"
  else if (dso ~ /talent-server/ && sym ~ /asio|beast|frame::/) g = "HTTP frame (Beast, Asio, router)"
  else g = "other"
  share[g] += pct
}
END {
  n = 0
  for (g in share) order[++n] = g
  for (i = 1; i <= n; i++)
    for (j = i + 1; j <= n; j++)
      if (share[order[j]] > share[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
  for (i = 1; i <= n; i++) {
    if (per_request_us > 0) printf "%6.1f%% %7.0f µs  %s\n", share[order[i]], share[order[i]] * per_request_us / 100, order[i]
    else printf "%6.1f%%  %s\n", share[order[i]], order[i]
  }
}
