// The client manifest ("/downloads/info.json"): decoded texts are valid UTF-8,
// and what was decoded reads back the same when written as a manifest.
#include "app/client_files/client_files.hpp"
#include "check.hpp"
#include "support/json.hpp"

// Input that decodeManifest refuses ends the run; only decoded entry lists are checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto entries = app::client_files::decodeManifest(fuzz::text(data, size));
    if (!entries) return 0;
    support::Json written = support::Json::array();
    for (const app::client_files::FileEntry& entry : *entries) {
        fuzz::check(fuzz::validUtf8(entry.Name) && fuzz::validUtf8(entry.Hash),
                    "manifest texts are valid UTF-8");
        // Each entry is written back under the keys "name", "BYTES" and "Hash", so the round trip
        // below holds only if decodeManifest reads those spellings.
        written.push_back({{"name", entry.Name}, {"BYTES", entry.Bytes}, {"Hash", entry.Hash}});
    }
    // Rebuilt as a JSON array, the text must decode to the same number of entries. Index by index,
    // each must have the same name, size and hash, so decoding keeps order and drops nothing.
    auto again = app::client_files::decodeManifest(support::dumpJson(written));
    fuzz::check(again && again->size() == entries->size(), "a written manifest reads back");
    for (size_t i = 0; i < entries->size(); ++i) {
        const app::client_files::FileEntry& a = (*entries)[i];
        const app::client_files::FileEntry& b = (*again)[i];
        fuzz::check(a.Name == b.Name && a.Bytes == b.Bytes && a.Hash == b.Hash,
                    "a written manifest reads back the same entries");
    }
    return 0;
}
