#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>
#include <vector>

namespace net {

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

// Resolves "." and "..", merges repeated "/" and drops a trailing "/" of a
// rooted path; ".." at the root stays at the root.
std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

// Percent-escapes every byte a path segment may not carry as it is; "/" stays.
std::string escapePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') ||
                     std::string_view("-._~$&+,/:;=@").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

std::string failure(const std::string& base, CURLUcode code) {
    return "parse \"" + base + "\": " + curl_url_strerror(code);
}

}  // namespace

Result<std::string> joinURLPath(const std::string& base, std::string_view path) {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url) return fail("out of memory");
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0)) {
        return fail(failure(base, code));
    }
    char* rawPath = nullptr;
    if (CURLUcode code = curl_url_get(url.get(), CURLUPART_PATH, &rawPath, CURLU_URLDECODE)) {
        return fail(failure(base, code));
    }
    std::unique_ptr<char, TextFree> basePath(rawPath);
    std::string joined =
        escapePath(cleanPath(std::string(basePath.get()) + "/" + std::string(path)));
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_PATH, joined.c_str(), 0)) {
        return fail(failure(base, code));
    }
    char* rawOut = nullptr;
    if (CURLUcode code = curl_url_get(url.get(), CURLUPART_URL, &rawOut, 0)) {
        return fail(failure(base, code));
    }
    std::unique_ptr<char, TextFree> out(rawOut);
    return std::string(out.get());
}

}  // namespace net
