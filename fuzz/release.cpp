// GitHub's release answer, the choice of the installer and the version
// comparison.
#include "app/self_update/release.hpp"
#include "check.hpp"

// A release answer that parseRelease refuses ends the run; only parsed releases are checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto release = app::self_update::parseRelease(fuzz::text(data, size));
    if (!release) return 0;
    fuzz::check(fuzz::validUtf8(release->version), "the version is valid UTF-8");
    for (const app::self_update::ReleaseAsset& asset : release->assets) {
        fuzz::check(fuzz::validUtf8(asset.name) && fuzz::validUtf8(asset.url),
                    "asset texts are valid UTF-8");
        // A digest is either empty or exactly 64 characters drawn from 0-9 and a-f, so upper-case
        // hexadecimal fails.
        fuzz::check(asset.sha256.empty() ||
                        (asset.sha256.size() == 64 &&
                         asset.sha256.find_first_not_of("0123456789abcdef") == std::string::npos),
                    "a digest is 64 lower-case hexadecimal digits");
    }
    (void)app::self_update::firstInstaller(*release, ".exe");
    const std::string& v = release->version;
    // Measured against the fixed version "1.1.5", isNewerVersion may never hold in both directions
    // at once.
    fuzz::check(!(app::self_update::isNewerVersion(v, "1.1.5") &&
                  app::self_update::isNewerVersion("1.1.5", v)),
                "no two versions are each newer than the other");
    fuzz::check(!app::self_update::isNewerVersion(v, v), "no version is newer than itself");
    return 0;
}
