// Request heads of the loopback servers (the sign-in callback, the browser
// shell): the request line, header fields, query and declared body length.
#include "check.hpp"
#include "net/loopback_http.hpp"

// Heads that parseHttpHead refuses end the run at once, so every check below is a rule the parser
// keeps whenever it accepts a head.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto head = net::parseHttpHead(fuzz::text(data, size));
    if (!head) return 0;
    // A method must be one non-empty word with no blank, carriage return or line feed, which would
    // let it run into the target or into a following line.
    fuzz::check(!head->method.empty() && head->method.find_first_of(" \r\n") == std::string::npos,
                "the method is one word");
    // The target must begin with "/", so an accepted head always names a path.
    fuzz::check(!head->target.empty() && head->target.front() == '/', "the target is a path");
    fuzz::check(head->target.find_first_of(" \n") == std::string::npos,
                "the target has no blank or line end");
    for (const auto& [name, value] : head->fields) {
        fuzz::check(!name.empty() && name.find_first_of(" \t\r\n:") == std::string::npos,
                    "a field name is a token");
        fuzz::check(value.find('\n') == std::string::npos, "a field value is one line");
        // Only plain blanks are tested at the two ends of a value, and an empty value passes.
        fuzz::check(value.empty() || (value.front() != ' ' && value.back() != ' '),
                    "a field value has no blanks around it");
    }
    auto query = net::parseQuery(head->query);
    for (const auto& [name, value] : query) {
        // Each name is looked up again with firstValue, and its decoded value may not be longer
        // than the raw query text, so decoding never makes a value grow.
        fuzz::check(net::firstValue(query, name).size() <= head->query.size(),
                    "a decoded value is no longer than the query");
    }
    // The cap passed is 16 KiB (16384 bytes). Whenever a length comes back, it must be within that
    // cap: a declared length of 20000 must give either no length or one of at most 16384.
    if (auto length = net::declaredBodyLength(*head, 16 * 1024)) {
        fuzz::check(*length <= 16 * 1024, "a body length stays within its cap");
    }
    return 0;
}
