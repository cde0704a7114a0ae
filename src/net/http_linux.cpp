// The HTTP transport over libcurl.
#include "net/http.hpp"

#include <curl/curl.h>

#include "net/curl_global_linux.hpp"
#include "net/detail.hpp"
#include "support/text.hpp"

namespace net {

namespace {

constexpr const char* kAborted = "aborted by the receiver";

// What the callbacks of one exchange share.
struct Exchange {
    const BodySink* sink = nullptr;
    Response response;       // status and headers of the latest head block
    bool finalHead = false;  // the head of the answer that is not followed further is complete
    bool headDelivered = false;
    bool aborted = false;
};

// Collects the head blocks; every block starts with a status line. A block of
// an interim (1xx) answer or of a redirect that is followed is not final.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    size_t length = size * count;
    std::string_view line = support::trimSpace(std::string_view(data, length));
    Response& response = exchange.response;
    if (support::startsWith(line, "HTTP/")) {
        auto space = line.find(' ');
        response.status = space == std::string_view::npos
                              ? 0
                              : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        response.headers.clear();
        exchange.finalHead = false;
    } else if (line.empty()) {
        bool interim = response.status < 200;
        bool redirected = response.status >= 300 && response.status < 400 &&
                          response.header("Location").has_value();
        exchange.finalHead = !interim && !redirected;
    } else if (!exchange.finalHead) {
        if (auto field = parseHeaderLine(line)) response.headers.push_back(std::move(*field));
    }
    return length;
}

// Hands the head to the sink once; false when the sink refused it.
bool deliverHead(Exchange& exchange) {
    if (exchange.headDelivered) return true;
    exchange.headDelivered = true;
    return !exchange.sink->onHead || exchange.sink->onHead(exchange.response);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    size_t length = size * count;
    if (exchange.sink == nullptr) {
        exchange.response.body.append(data, length);
        return length;
    }
    try {
        if (deliverHead(exchange) &&
            (!exchange.sink->onChunk || exchange.sink->onChunk(std::string_view(data, length)))) {
            return length;
        }
    } catch (...) {
    }
    exchange.aborted = true;
    return CURL_WRITEFUNC_ERROR;
}

}  // namespace

struct Session::State {
    CURL* easy = nullptr;
    // libcurl may write an error text whenever it works on the handle, so the
    // buffer lives as long as the handle.
    char errorText[CURL_ERROR_SIZE] = "";
};

Session::Session() : state_(std::make_unique<State>()) {
    detail::ensureCurlReady();
    state_->easy = curl_easy_init();
}

Session::~Session() {
    if (state_->easy != nullptr) curl_easy_cleanup(state_->easy);
}

Result<Response> Session::send(const Request& request, const BodySink& sink) {
    if (auto checked = detail::checkRequest(request); !checked) return fail(checked.error());
    CURL* easy = state_->easy;
    if (easy == nullptr) return fail("cannot create an HTTP handle");

    // Reset keeps open connections and caches, but not the previous options.
    curl_easy_reset(easy);
    char* errorText = state_->errorText;
    errorText[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    if (request.timeLimit) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         std::max<long>(1, static_cast<long>(request.timeLimit->count())));
    }

    if (request.lowSpeed) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                         static_cast<long>(std::max<int64_t>(1, request.lowSpeed->bytesPerSecond)));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<int64_t>(1, request.lowSpeed->period.count())));
    }

    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "GET" && request.method != "POST" && request.method != "HEAD") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET" && !request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
    }

    curl_slist* headers = curl_slist_append(nullptr, "Expect:");  // no 100-continue round trip
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    if (request.jar != nullptr && request.jar->shareHandle() != nullptr) {
        curl_easy_setopt(easy, CURLOPT_SHARE, request.jar->shareHandle());
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // turns the cookie engine on
    }

    Exchange exchange;
    exchange.sink = (sink.onHead || sink.onChunk) ? &sink : nullptr;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);

    CURLcode code = curl_easy_perform(easy);
    // Nothing of this request may outlive it: its header list, and its jar,
    // which may be destroyed before the session.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (request.jar != nullptr) {
        // Drops the cookie file list, which a reset of the handle would leak;
        // with the share still attached, the shared cookies stay.
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);

    Response& response = exchange.response;
    if (code == CURLE_OK) {
        if (exchange.sink != nullptr) {
            bool accepted = false;
            try {
                accepted = deliverHead(exchange);
            } catch (...) {
            }
            if (!accepted) response.bodyError = kAborted;
        }
        return std::move(response);
    }
    std::string reason = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    // The low-speed check and the overall time limit share one code; only the
    // former words its text this way.
    if (code == CURLE_OPERATION_TIMEDOUT && request.lowSpeed &&
        support::startsWith(reason, "Operation too slow")) {
        reason = stalledError(*request.lowSpeed);
    }
    if (exchange.aborted) {
        response.bodyError = kAborted;
        return std::move(response);
    }
    if (exchange.finalHead) {
        response.bodyError = reason;
        return std::move(response);
    }
    return fail(reason);
}

}  // namespace net
