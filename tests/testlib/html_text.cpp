/*
 * Replaces five HTML entities with their characters, one entity at a time in a fixed order.
 */
#include "testlib/html_text.hpp"

#include <utility>

namespace testing_support {

std::string unescapeHtml(std::string text) {
    const std::pair<std::string, std::string> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&#34;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : kEntities) {
        for (size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + character.size())) {
            text.replace(at, entity.size(), character);
        }
    }
    return text;
}

}  // namespace testing_support
