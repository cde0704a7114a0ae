#include "platform/files/file_open.hpp"

namespace platform {

Result<bool> markExecutableIfProgram(const std::string&) {
    return false;
}

}  // namespace platform
