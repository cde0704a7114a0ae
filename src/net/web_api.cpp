/*
 * Builds the launcher's outgoing requests: newApiRequest makes one through newRequest, adds
 * setHeaders' common set and then the ApiRequest's own settings, and apiURL forms the web API
 * addresses they go to.
 */
#include "net/web_api.hpp"

namespace net {

void setHeaders(Request& request) {
    setHeader(request, "User-Agent",
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Safari/537.36");
    setHeader(request, "Accept", "application/json, text/plain, */*");
    setHeader(request, "Accept-Language", "fr-FR,fr;q=0.9,en-US;q=0.8,en;q=0.7");
    setHeader(request, "Connection", "keep-alive");
    setHeader(request, "Cache-Control", "no-cache");
    setHeader(request, "Pragma", "no-cache");
}

Result<Request> newApiRequest(ApiRequest spec) {
    auto request = newRequest(std::move(spec.method), std::move(spec.url), std::move(spec.body));
    // A request that cannot be built returns newRequest's failure unchanged, with no headers set.
    if (!request) return request;
    setHeaders(*request);
    if (spec.jsonBody) setHeader(*request, "Content-Type", "application/json");
    request->timeLimit = spec.timeLimit;
    request->jar = spec.jar;
    request->bodyLimit = spec.bodyLimit;
    return request;
}

std::string apiURL(const config::Config& config, std::string_view path) {
    return config::trimBaseURL(config.BaseURL) + std::string(path);
}

}  // namespace net
