// The names of the client manifest as download addresses and as paths in the
// game folder: a name can neither change the server, query or fragment of its
// address nor leave the game folder.
#include "app/client_files/client_files.hpp"
#include "check.hpp"

namespace {

constexpr std::string_view kPrefix = "https://api.halvora.example:8443/";

bool plainPathByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && c != '?' && c != '#' && c != '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view name = fuzz::text(data, size);
    config::Config config;
    config.BaseURL = "https://api.halvora.example:8443/base/";
    auto url = app::client_files::clientFileURL(config, name);
    fuzz::check(url.ok(), "every name gives an address");
    fuzz::check(url->starts_with(kPrefix), "the server stays");
    for (char c : std::string_view(*url).substr(kPrefix.size())) {
        fuzz::check(plainPathByte(c), "the path is escaped and ends the address");
    }

    const std::string folder = "/opt/halvora/client";
    if (auto path = app::client_files::resolveInGameFolder(folder, name)) {
        fuzz::check(*path == folder || path->starts_with(folder + "/"),
                    "a name stays in the game folder");
        fuzz::check(path->find("/../") == std::string::npos && !path->ends_with("/.."),
                    "a resolved path holds no \"..\" part");
    }
    return 0;
}
