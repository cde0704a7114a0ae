#pragma once
// The game launch's part that needs no network: reading the token reply.
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace app {

// The game login token of a 200 reply, read as a stream decoder reads it: the
// first JSON value, an object or null (what follows it is ignored); `token`
// matched without regard to case, "" when absent or null. An error when the
// body does not start with such a value or `token` is not a text.
Result<std::string> readTokenReply(std::string_view body);

}  // namespace app
