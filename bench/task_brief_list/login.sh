#!/usr/bin/env bash
# Writes a login entry for the talent into a new session in Redis, the way the logins
# store it, and prints "SESSION TOKEN". Usage: login.sh REDIS_PORT [talent_id]
set -euo pipefail
port=${1:?redis port}
talent=${2:-299990001}
session=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
token=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
redis-cli -p "$port" SETEX "$session" 86400 \
  "{\"$token\":{\"talentId\":\"$talent\",\"wxOpenId\":\"bench-openid\",\"wxSessionKey\":\"bench-key\"}}" >/dev/null
echo "$session $token"
