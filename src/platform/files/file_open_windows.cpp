/*
 * Windows has no execute bit, so this always returns false.
 */
#include "platform/files/file_open.hpp"

namespace platform {

Result<bool> markExecutableIfProgram(const std::string&, std::optional<std::string_view>) {
    return false;
}

}  // namespace platform
