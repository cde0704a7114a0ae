/*
 * Keeps an unreadable store file by renaming it beside itself under a unique name, logs the move,
 * and returns the new name.
 */
#include "platform/files/move_aside.hpp"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "support/log.hpp"
#include "support/random.hpp"
#include "support/utf8_path.hpp"

namespace platform {

Result<std::string> moveAside(const std::string& path, const std::string& reason) {
    auto suffix = support::randomHex(4);
    if (!suffix) return fail(suffix.error());
    // The seconds order the kept files, and the random part separates two moves within the same
    // second.
    std::string aside = path + ".damaged-" + std::to_string(std::time(nullptr)) + "-" + *suffix;
    std::error_code error;
    std::filesystem::rename(support::utf8Path(path), support::utf8Path(aside), error);
    if (error) return fail("cannot move " + path + " aside: " + error.message());
    logf("[Settings] %s cannot be read (%s); moved aside to %s and written anew", path.c_str(),
         reason.c_str(), aside.c_str());
    return aside;
}

}  // namespace platform
