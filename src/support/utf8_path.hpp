#pragma once
// File system paths from and to UTF-8 text. Windows would otherwise read and
// write a narrow path in its ANSI code page and garble names outside it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace support {

inline std::filesystem::path utf8Path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Text(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// std::fopen for a file named in UTF-8.
inline std::FILE* openFile(std::string_view path, const char* mode) {
#ifdef _WIN32
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(utf8Path(path).c_str(), wideMode.c_str());
#else
    return std::fopen(std::string(path).c_str(), mode);
#endif
}

}  // namespace support
