#pragma once
// File system paths from UTF-8 text. Windows would otherwise read a narrow
// path in its ANSI code page and garble names outside it.
#include <filesystem>
#include <string>
#include <string_view>

namespace support {

inline std::filesystem::path utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace support
