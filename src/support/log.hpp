#pragma once
// Process-wide logger: one line per message on stderr, prefixed with the local
// "YYYY/MM/DD HH:MM:SS ". Each line is written with a single write so lines
// from different threads never interleave. Callable from any thread.

namespace support {

[[gnu::format(printf, 1, 2)]] void logf(const char* format, ...);

}  // namespace support

using support::logf;
