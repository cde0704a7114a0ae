#pragma once
// Pieces both shell backends share: the asset pipeline, the bridge script and
// the delivery of bound calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace shell::detail {

// The shell's own asset handler behind the middleware: serves what `files`
// finds for the request's path and answers everything else 404. The
// document served for "/" and "/index.html" gets the bridge script written at
// the start of its head; with `pageState`, the marker PAGE_STATE in that
// script is replaced by what the function gives, asked before the document
// is rendered.
Handler assetPipeline(const WindowOptions& options, std::string bridgeScript,
                      std::function<std::string()> pageState = {});

// Whether `path` is one of the page's document ("/", "/index.html"), the
// documents the bridge script is written into.
bool isPagePath(const std::string& path);

// Content type the shell gives a file it serves, from its extension; "" when unknown.
std::string guessContentType(const std::string& path);

// Page-side bridge: `window.app.<Method>(...)` promises, `window.events.on`,
// and the drag region. `transport` defines send(id, method, args) and
// onSubscribe(name) for the backend.
std::string bridgeScript(const BoundMethods& bound, const std::string& transport);

// One call of a bound method as the page sends it: its name and arguments.
struct CallRequest {
    std::string method;
    Json args;  // as sent; an empty list when absent
};

// A call's JSON text {"method": NAME, "args": [...]}: an error ("invalid
// request", "missing method") when it is not an object with a text method.
Result<CallRequest> decodeCallRequest(std::string_view text);

// A message of the native bridge: a drag of the window, or a call with the
// id its promise waits under. nullopt for anything else.
struct BridgeMessage {
    bool drag = false;
    int64_t id = 0;
    CallRequest call;
};
std::optional<BridgeMessage> decodeBridgeMessage(std::string_view text);

// A step of the page's start-up that its bridge reported while the start-up
// trace is on ({"trace": what, "at": milliseconds since the epoch}), logged.
// False for any other message, and for every message while the trace is off.
bool tracePageStep(std::string_view text);

enum class CallStatus { ok, unknownMethod, badArguments };
struct CallOutcome {
    CallStatus status = CallStatus::ok;
    Json value;         // the result when ok
    std::string error;  // the failure's text otherwise
};

// Runs one bound call. Never throws: an exception escaping a method is logged
// and reported as a failed call.
CallOutcome callBound(const BoundMethods& bound, const std::string& method, const Json& args);

}  // namespace shell::detail
