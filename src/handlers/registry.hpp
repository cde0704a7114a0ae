#pragma once
// Registry helpers of the session start and the pipe server: the game's
// uninstall key under HKEY_LOCAL_MACHINE. Callable from any thread.
#include <string>

#include "support/result.hpp"

namespace handlers {

// The application identifier the game client receives and that names its uninstall key.
inline constexpr const char* kApplicationGUID = "d3b2a0c1-f0d0-4888-ae0b-1c5e1febdafb";

// "SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{ID}_is1".
std::string uninstallKeyPath(const std::string& applicationId);

// Creates HKLM\`path`, or opens it when it exists, and releases it again;
// logs the path first. Returns the creation's error.
Result<void> createRegistryKey(const std::string& path);
// The text value `name` of HKLM\`path`; an error when the key or the value is
// missing or the value is not a text. Logs nothing.
Result<std::string> getRegistryValue(const std::string& path, const std::string& name);
// Writes `text` as a text value into the existing key HKLM\`path` (it never
// creates the key); logs the write first. Returns the write's error.
Result<void> setRegistryValue(const std::string& path, const std::string& name,
                              const std::string& text);

}  // namespace handlers
