#pragma once
// The Linux settings store's key file format (described in registry.hpp):
// the bytes of a key's values and back. Pure functions, callable from any thread.
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.hpp"

namespace platform::registry {

// The key file holding `values`, in their order.
std::string encodeKeyFile(const std::vector<NamedValue>& values);

// The values of a key file; the error "registry key file is corrupt" when the
// bytes do not follow the format exactly.
Result<std::vector<NamedValue>> decodeKeyFile(std::string_view bytes);

}  // namespace platform::registry
