#pragma once
// The conversion of a hiredis reply into this layer's Reply, shared by the pooled client
// and the asynchronous one. For the redis layer's own files only.
#include <hiredis/hiredis.h>

#include "redis/redis.hpp"

namespace rds {

Reply convert_reply(const redisReply* r);

}  // namespace rds
