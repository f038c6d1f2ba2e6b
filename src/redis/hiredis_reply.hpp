#pragma once
// The conversion of a hiredis reply into this layer's Reply, and what a reply says of its
// server, shared by the pooled client and the asynchronous one. For the redis layer's own files only.
#include <hiredis/hiredis.h>

#include "redis/redis.hpp"

namespace rds {

Reply convert_reply(const redisReply* r);

// A write refused with READONLY: the server has become a replica (a fail-over).
bool is_readonly(const redisReply* r);

}  // namespace rds
