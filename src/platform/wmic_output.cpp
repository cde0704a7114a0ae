#include "platform/wmic_output.hpp"

#include "support/text.hpp"

namespace platform {

namespace {

// The second line (after the first line feed), trimmed; "" when the output
// has fewer than two lines.
std::string secondLine(std::string_view output) {
    auto first = output.find('\n');
    if (first == std::string_view::npos) return "";
    std::string_view rest = output.substr(first + 1);
    return std::string(support::trimSpace(rest.substr(0, rest.find('\n'))));
}

}  // namespace

std::string uuidFromWmicOutput(std::string_view output) {
    std::string line = secondLine(output);
    return line == "UUID" ? "" : line;
}

std::string serialFromWmicOutput(std::string_view output) {
    return secondLine(output);
}

}  // namespace platform
