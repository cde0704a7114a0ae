#pragma once
// Small text helpers shared across the code base.
#include <string>
#include <string_view>

namespace support {

bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string toLowerAscii(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
// `text` without ASCII white space (blank, tab, CR, LF, VT, FF) at both ends.
std::string_view trimSpace(std::string_view text);
// The value of cookie `name` in a Cookie header ("a=1; b=2"), or "".
std::string cookieValue(std::string_view header, std::string_view name);

}  // namespace support
