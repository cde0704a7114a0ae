#pragma once
// Process-wide logger: one line per message on stderr, prefixed with the local
// "YYYY/MM/DD HH:MM:SS ". Each line is written with a single write so lines
// from different threads never interleave. Callable from any thread.
#include <string>
#include <string_view>

namespace support {

// Every message goes through escapeControls, so text from outside (a query,
// a pipe request, a file name) can neither break a line nor forge another.
[[gnu::format(printf, 1, 2)]] void logf(const char* format, ...);

// `text` with its control characters written out: CR, LF and tab as \r, \n
// and \t, the other C0 controls and DEL as \xHH, the C1 controls (U+0080 to
// U+009F) as \u00HH. Everything else, backslashes included, stays as it is.
std::string escapeControls(std::string_view text);

// From now on, also writes every line to the user's log file (Linux:
// $XDG_STATE_HOME/halvora-launcher/launcher.log, rotated), with access tokens
// in addresses masked. Called once by the launcher's entry; the tests leave
// it off. Windows: no log file yet, nothing happens.
void enableLogFile();

}  // namespace support

using support::logf;
