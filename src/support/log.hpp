#pragma once
// Process-wide logger: one line per message on stderr, prefixed with the local
// "YYYY/MM/DD HH:MM:SS ". Each line is written with a single write so lines
// from different threads never interleave. Callable from any thread.

namespace support {

[[gnu::format(printf, 1, 2)]] void logf(const char* format, ...);

// From now on, also writes every line to the user's log file (Linux:
// $XDG_STATE_HOME/halvora-launcher/launcher.log, rotated), with access tokens
// in addresses masked. Called once by the launcher's entry; the tests leave
// it off. Windows: no log file yet, nothing happens.
void enableLogFile();

}  // namespace support

using support::logf;
