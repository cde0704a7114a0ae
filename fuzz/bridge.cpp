// Messages from page script: the native bridge's messages and the browser
// shell's call bodies.
#include "check.hpp"
#include "shell/common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::text(data, size);
    auto call = shell::detail::decodeCallRequest(text);
    auto message = shell::detail::decodeBridgeMessage(text);
    if (call) fuzz::check(fuzz::validUtf8(call->method), "a method name is valid UTF-8");
    if (message && !message->drag) {
        fuzz::check(call.ok(), "a bridge call is a call");
        fuzz::check(message->call.method == call->method && message->call.args == call->args,
                    "both decoders read the same call");
    }
    // Unknown methods and arguments that do not fit are outcomes, never faults.
    if (call) {
        shell::BoundMethods bound;
        bound["Echo"] = [](const shell::Json& args) -> Result<shell::Json> { return args; };
        auto outcome = shell::detail::callBound(bound, call->method, call->args);
        fuzz::check(call->method == "Echo" || outcome.status != shell::detail::CallStatus::ok,
                    "only a bound method answers");
    }
    return 0;
}
