#include "platform/process.hpp"

#include "support/text.hpp"

namespace platform {

std::vector<std::string> mergeEnvironment(const std::vector<std::string>& entries) {
    // Walk from the end so the first entry seen for a name is the one that wins.
    std::vector<std::string> kept;
    std::vector<std::string> seenNames;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A leading '=' belongs to the name (Windows keeps "=C:" style entries).
        size_t equals = it->find('=', 1);
        if (equals == std::string::npos) continue;
        std::string name = support::toLowerAscii(std::string_view(*it).substr(0, equals));
        bool seen = false;
        for (const auto& other : seenNames) seen = seen || other == name;
        if (seen) continue;
        seenNames.push_back(std::move(name));
        kept.push_back(*it);
    }
    return {kept.rbegin(), kept.rend()};
}

}  // namespace platform
