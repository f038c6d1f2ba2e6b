#pragma once
// The conversion of a hiredis reply into this layer's Reply and the encoding of a command
// for the wire, shared by the pooled client and the asynchronous one. For the redis layer's
// own files only.
#include <hiredis/hiredis.h>

#include "redis/redis.hpp"

namespace rds {

Reply convert_reply(const redisReply* r);

// out = the command as Redis reads it (RESP: an array of bulk strings, every argument
// binary-safe); out keeps its capacity between calls.
void encode_command(std::string& out, const std::vector<std::string>& args);

}  // namespace rds
