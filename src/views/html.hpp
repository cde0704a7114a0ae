#pragma once
// Writing HTML safely: every text from outside goes through an escaping function.
#include <string>
#include <string_view>

namespace views {

// Text escaped for HTML element content and quoted attribute values.
std::string escapeHtml(std::string_view text);

}  // namespace views
