// Answer heads as the HTTP clients read them (a raw block, line by line),
// header lookups, and cookie values from a Cookie header.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.hpp"
#include "net/http.hpp"
#include "support/text.hpp"

// The first bytes, up to 32 of them, name the cookie to look for. The rest serves both as the raw
// header block and as the Cookie header text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::string name = input.ConsumeRandomLengthString(32);
    std::string block = input.ConsumeRemainingBytesAsString();

    net::Response response;
    response.headers = net::parseHeaderBlock(block);
    for (const auto& [field, value] : response.headers) {
        fuzz::check(field.find(':') == std::string::npos, "a field name holds no colon");
        fuzz::check(value.find("\r\n") == std::string::npos, "a field value is one line");
        fuzz::check(support::trimSpace(field) == field && support::trimSpace(value) == value,
                    "names and values have no blanks around them");
        // Each field name that parseHeaderBlock produced must be found again through header(), so
        // lookups match the names the block reader returns.
        fuzz::check(response.header(field).has_value(), "every field can be looked up");
    }
    // cookieValue reads the same raw block. Its value must stop before any semicolon, and since it
    // is cut from the block it can be no longer than the block.
    std::string cookie = support::cookieValue(block, name);
    fuzz::check(cookie.find(';') == std::string::npos, "a cookie value ends at its semicolon");
    fuzz::check(cookie.size() <= block.size(), "a cookie value comes from the header");
    return 0;
}
