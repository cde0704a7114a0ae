#include "platform/process/process.hpp"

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

std::vector<std::string> processEnvironmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> out = processEnvironment();
    std::erase_if(out, [&](const std::string& entry) {
        std::string_view name = std::string_view(entry).substr(0, entry.find('=', 1));
        for (const auto& cleared : names) {
            if (support::equalsIgnoreCase(name, cleared)) return true;
        }
        return false;
    });
    return out;
}

std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args) {
    // The program name ends at the first blank, or at its closing quote.
    bool quoteProgram = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
    std::string line = quoteProgram ? "\"" + std::string(program) + "\"" : std::string(program);
    for (const std::string& arg : args) {
        line += ' ';
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += arg;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled.
        line += '"';
        size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            line += c;
            backslashes = 0;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

}  // namespace platform
