#pragma once
// Files embedded in the executable at build time (static/ and the page
// libraries), looked up by their name such as "static/img/logo.png".
#include <optional>
#include <string_view>

namespace support {

// The file's bytes, or nullopt when no embedded file has exactly that name
// (folders and names with ".." elements never match).
std::optional<std::string_view> embeddedFile(std::string_view name);

}  // namespace support
