/*
 * Turns GitHub's release answer into a Release and compares dotted versions, all without network.
 * parseRelease strips one leading "v" from the tag and keeps a lower-cased SHA-256 only for
 * well-formed "sha256:" digests. isNewerVersion splits both versions with splitAtDots and compares
 * leadingInteger of each part. firstInstaller then picks the asset by name suffix.
 */
#include "app/self_update/release.hpp"

#include <cstdint>
#include <limits>

#include "support/json.hpp"
#include "support/text.hpp"

namespace app::self_update {

namespace {

// Always yields at least one part: "" gives one empty part, and "1..2" gives "1", "", "2".
std::vector<std::string_view> splitAtDots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.')) {
        parts.push_back(text.substr(0, dot));
        text.remove_prefix(dot + 1);
    }
    parts.push_back(text);
    return parts;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The part's leading decimal integer, 0 when it has none; saturates instead
// of overflowing.
int64_t leadingInteger(std::string_view part) {
    size_t at = 0;
    while (at < part.size() && isBlank(part[at])) ++at;
    bool negative = false;
    if (at < part.size() && (part[at] == '+' || part[at] == '-')) negative = part[at++] == '-';
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; at < part.size() && part[at] >= '0' && part[at] <= '9'; ++at) {
        int digit = part[at] - '0';
        // value > (kMax - digit) / 10 means value * 10 + digit would pass kMax, so value sticks at
        // kMax. A leading '-' then gives -kMax.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

bool isHexDigest(std::string_view text) {
    // Exactly 64 hexadecimal characters, in either case; the caller lower-cases them.
    if (text.size() != 64) return false;
    for (char c : text) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

bool isNewerVersion(std::string_view latest, std::string_view current) {
    std::vector<std::string_view> latestParts = splitAtDots(latest);
    std::vector<std::string_view> currentParts = splitAtDots(current);
    for (size_t i = 0; i < latestParts.size() && i < currentParts.size(); ++i) {
        int64_t a = leadingInteger(latestParts[i]);
        int64_t b = leadingInteger(currentParts[i]);
        // The first differing position decides: "2.0" against "1.9" compares 2 with 1, so latest
        // is newer.
        if (a != b) return a > b;
    }
    // "1.2.0" counts as newer than "1.2" even though the extra part is 0.
    return latestParts.size() > currentParts.size();
}

Result<Release> parseRelease(std::string_view body) {
    auto parsed = support::parseJson(body);
    if (!parsed || !parsed->is_object()) return fail("the release answer is not a JSON object");
    Release release;
    if (!support::readOptionalMember(*parsed, "tag_name", release.version))
        return fail("\"tag_name\" is not a text");
    // Only one "v" is removed: "v1.2" becomes "1.2", and "vv1" becomes "v1".
    if (support::startsWith(release.version, "v")) release.version.erase(0, 1);

    const support::Json* assets = support::findMemberIgnoreCase(*parsed, "assets");
    // Absent or null "assets" gives a release without assets rather than an error, so the check
    // later reports no installer.
    if (assets == nullptr || assets->is_null()) return release;
    if (!assets->is_array()) return fail("\"assets\" is not a list");
    for (const support::Json& item : *assets) {
        ReleaseAsset asset;
        std::string digest;
        if (!item.is_object() || !support::readOptionalMember(item, "name", asset.name) ||
            !support::readOptionalMember(item, "browser_download_url", asset.url) ||
            !support::readOptionalMember(item, "digest", digest)) {
            return fail("an asset of the release answer is malformed");
        }
        // Without a colon, find returns npos and npos + 1 wraps to 0, so `hex` is the whole
        // digest. The startsWith test rejects that case anyway.
        std::string_view hex = std::string_view(digest).substr(digest.find(':') + 1);
        if (support::startsWith(digest, "sha256:") && isHexDigest(hex)) {
            asset.sha256 = support::toLowerAscii(hex);
        }
        release.assets.push_back(std::move(asset));
    }
    return release;
}

// The pointer points into release.assets and is valid only while `release` lives unchanged.
const ReleaseAsset* firstInstaller(const Release& release, std::string_view suffix) {
    for (const ReleaseAsset& asset : release.assets) {
        if (support::endsWith(asset.name, suffix)) return &asset;
    }
    return nullptr;
}

}  // namespace app::self_update
