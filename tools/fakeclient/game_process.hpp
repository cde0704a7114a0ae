#pragma once
// The stand-in game's process work, per OS: starting and waiting for the game
// client, idling as the client, and (Linux) watching several children.
#include <functional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace fakeclient {

// Starts `program` under the name `name` (its argv[0]), reports its process id
// through `started` and waits until it ends.
Result<void> runAndWait(const std::string& program, const std::string& name,
                        const std::function<void(long pid)>& started);

// This process's id.
long processId();

// Runs until the process is ended from outside.
[[noreturn]] void idle();

// "--parent-of PROGRAM...": see fakeclient.cpp. Returns the exit status.
int runAsParentOf(const std::vector<std::string>& programs);

}  // namespace fakeclient
