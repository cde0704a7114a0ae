#pragma once
// The two OS services of the logger, for support/log.cpp; the request
// timestamp (app/signin/identity.cpp) uses the local time too.
#include <ctime>
#include <string_view>

namespace support::detail {

// `when` as local calendar time.
std::tm localTime(std::time_t when);

// Writes `line` to the standard error stream with a single write, so lines
// from different threads never interleave. Failures are dropped.
void writeErrorLine(std::string_view line);

}  // namespace support::detail
