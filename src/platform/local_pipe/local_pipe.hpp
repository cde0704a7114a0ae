#pragma once
// A local byte-stream pipe for clients of the same user: a named pipe whose
// access list grants the launcher's account and the system.
//
// Windows: the named pipe itself, byte mode, local clients only, any number of
// instances, with an access list of full access for the launcher's user and
// SYSTEM and nothing for anyone else.
//
// Linux: a pipe named "\\.\pipe\Name" is a Unix stream socket "Name" (the last
// component of the pipe name) in $XDG_RUNTIME_DIR, or else in the 0700
// folder /tmp/halvora-launcher-UID. The socket is 0600, and every peer's uid
// is checked against the launcher's own uid and root; other peers are closed
// at once. Any number of connections may be open at a time.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace platform {

// The socket path that stands for `pipeName` (Windows: the name itself);
// creates the fallback folder when $XDG_RUNTIME_DIR is unset. An error when
// that folder is not a private folder of this user or the path is too long for
// a socket address.
Result<std::string> localPipePath(std::string_view pipeName);

// One open connection; closes it when destroyed. Reads and writes may
// come from different threads, but one thread reads at a time.
class PipeConnection {
public:
    struct State;  // the OS's connection, defined per OS
    explicit PipeConnection(std::unique_ptr<State> state);
    ~PipeConnection();
    PipeConnection(PipeConnection&& other) noexcept;
    PipeConnection& operator=(PipeConnection&& other) noexcept;
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of
    // the stream, or the read's error.
    Result<size_t> read(char* buffer, size_t size);
    // Writes all of `bytes`, or returns the write's error.
    Result<void> write(std::string_view bytes);

private:
    std::unique_ptr<State> state_;
};

// The listening end. accept() runs on one thread; wake() may be called from
// any other thread while it waits.
class PipeListener {
public:
    // Creates the listening socket for `pipeName`. A socket left by a process
    // that no longer listens is replaced; one that a live process serves makes
    // this fail, as a pipe name in use does (Windows: the first instance
    // cannot be created). The failure names the process that holds the name
    // when its id can be read.
    static Result<PipeListener> listen(std::string_view pipeName);
    ~PipeListener();  // closes the socket and removes its file if still ours
    PipeListener(PipeListener&& other) noexcept;
    PipeListener& operator=(PipeListener&&) = delete;
    PipeListener(const PipeListener&) = delete;
    PipeListener& operator=(const PipeListener&) = delete;

    // Waits for the next connection of an allowed peer; peers of other users
    // are closed without a word. An error when accepting fails or wake() was
    // called.
    Result<PipeConnection> accept();
    // Makes the current and every later accept() return an error.
    void wake();
    // What it listens on: the socket file (Windows: the pipe name).
    const std::string& path() const;

    struct State;  // the OS's listening end, defined per OS
    explicit PipeListener(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

// Connects to the pipe `pipeName` as a client. Fails when nobody listens or
// the listening end belongs to another user (root excepted).
Result<PipeConnection> connectLocalPipe(std::string_view pipeName);

// The id of the process that serves the pipe `pipeName` (Linux: listens on its
// socket), when one does and its id can be read. Windows asks through a
// client connection of its own that does not let the server act under this
// process's identity; the server sees one connection come and go.
std::optional<int> pipeServerProcess(std::string_view pipeName);

}  // namespace platform
