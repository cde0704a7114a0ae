#pragma once
// Session start: turns one launch into a running game client that can log
// itself in through the pipe server.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "handlers/pipe.hpp"
#include "support/result.hpp"

namespace handlers {

// Makes sure this process's pipe server runs; CreatePipe, or a stand-in in tests.
using PipeStart = std::function<Result<void>(std::stop_token)>;

// Makes sure the pipe server runs (`startPipe` with `context`) first: when
// the pipe is not this launcher's (another process holds its name, or it
// cannot be created), the game could hand its session to whoever holds it,
// so nothing else is done and the reason is returned. Otherwise records a new
// session for `loginToken` and `accountName` in the session table, announces
// its identifier through the client's environment (built as a block of its
// own; this process's environment is left alone) and the game's uninstall
// key, and starts "DuskvaleLauncher.exe gf LANGUAGE" from `gameFolder`
// without waiting. Every outcome is logged; failures after the pipe's are
// not returned, and nothing done is undone when a later step fails. Blocks on
// disk and process start: call it from a background thread.
Result<void> OpenDuskvale(std::stop_token context, const std::string& loginToken,
                          const std::string& accountName, const std::string& gameFolder,
                          int64_t language, const PipeStart& startPipe = CreatePipe);

// A random (version 4) UUID in canonical lower-case form from the system's
// cryptographic random source; an error when that source fails.
Result<std::string> generateUUID();

}  // namespace handlers
