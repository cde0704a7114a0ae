#pragma once
// Session start: turns one launch into a running game client that can log
// itself in through the pipe server.
#include <cstdint>
#include <stop_token>
#include <string>

#include "support/result.hpp"

namespace handlers {

// Records a new session for `loginToken` and `accountName` in the session
// table, announces its identifier through the client's environment (built as
// a block of its own; this process's environment is left alone) and the
// game's uninstall key, makes sure the pipe server runs (with `context`), and
// starts "DuskvaleLauncher.exe gf LANGUAGE" from `gameFolder` without waiting.
// Every outcome is logged; nothing done is undone when a later step fails.
// Blocks on disk and process start: call it from a background thread.
void OpenDuskvale(std::stop_token context, const std::string& loginToken,
                  const std::string& accountName, const std::string& gameFolder, int64_t language);

// A random (version 4) UUID in canonical lower-case form from the system's
// cryptographic random source; an error when that source fails.
Result<std::string> generateUUID();

}  // namespace handlers
