#pragma once
// Self-update from the releases of one GitHub repository: the parts that need
// no network, callable from any thread.
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace app::self_update {

// Whether version `latest` is newer than `current`. Both are split at every
// "."; position by position, the leading decimal integers of the parts are
// compared (blanks and a sign before the digits are accepted, a part that does
// not start with a number counts as 0, the rest of a part is ignored). When
// all common positions are equal, `latest` is newer exactly when it has more
// parts.
bool isNewerVersion(std::string_view latest, std::string_view current);

struct ReleaseAsset {
    std::string name;    // "name"
    std::string url;     // "browser_download_url"
    std::string sha256;  // from "digest" ("sha256:<hex>"), lower-case; empty when none
};

struct Release {
    std::string version;  // "tag_name" with one leading "v" removed
    std::vector<ReleaseAsset> assets;
};

// The release answer of GitHub's REST API. Member names match without regard
// to case, invalid UTF-8 reads as U+FFFD, absent members read as empty; a
// "digest" of another algorithm or form gives an empty sha256. Returns an
// error when the body is not a JSON object or a member it uses has another
// type.
Result<Release> parseRelease(std::string_view body);

// The first asset, in the answer's order, whose name ends with `suffix`
// (case-sensitive); nullptr when none does.
const ReleaseAsset* firstInstaller(const Release& release, std::string_view suffix);

}  // namespace app::self_update
