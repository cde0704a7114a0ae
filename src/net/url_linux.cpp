// Address parsing over libcurl's URL parser.
#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "net/detail.hpp"

namespace net {

namespace {

// Deleters for the curl handle and the texts curl hands out, so each early return in joinURLPath
// frees them.
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};

std::string failure(const std::string& base, CURLUcode code) {
    return "parse \"" + base + "\": " + curl_url_strerror(code);
}

}  // namespace

namespace detail {

Result<void> checkURL(const std::string& url) {
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed) return fail("out of memory");
    // Only whether libcurl's parser accepts the address; the parsed handle is dropped.
    if (CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0)) {
        return fail(failure(url, code));
    }
    return {};
}

}  // namespace detail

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
    std::string joined = detail::escapePath(
        detail::cleanPath(std::string(basePath.get()) + "/" + std::string(path)));
    // Only the path part is replaced, so scheme, host, port and query of the base stay as libcurl
    // parsed them.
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
