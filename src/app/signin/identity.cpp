// Device identity, public addresses and the request signature.
#include "app/signin/identity.hpp"

#include <chrono>

#include "config/config.hpp"
#include "net/web_api.hpp"
#include "platform/machine_ids/machine_ids.hpp"
#include "support/hash.hpp"
#include "support/log.hpp"
#include "support/log_detail.hpp"
#include "support/text.hpp"

namespace app::signin {

std::string deviceIdentity(std::string_view uuid, std::string_view machineGuid,
                           std::string_view diskSerial, std::string_view salt) {
    std::string input;
    input.append(uuid).append(machineGuid).append(diskSerial).append(salt);
    return support::sha256Hex(input);
}

std::string rfc3339Timestamp(std::time_t when) {
    std::tm local = support::detail::localTime(when);
    char text[40];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::string stamp(text, length);
    // The offset from UTC: the local calendar time read as if it were UTC,
    // less the instant itself.
    using namespace std::chrono;
    sys_days day = year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
    long long localAsUtc = duration_cast<seconds>(day.time_since_epoch()).count() +
                           local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    long offset = static_cast<long>(localAsUtc - static_cast<long long>(when));
    if (offset == 0) return stamp + "Z";
    char sign = offset < 0 ? '-' : '+';
    long minutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
    return stamp + text;
}

std::string requestSignature(std::string_view secret, std::string_view timestamp,
                             std::string_view body) {
    std::string message;
    message.append(timestamp).append(body);
    return support::hmacSha256Hex(secret, message);
}

namespace {

// GET of an echo service that answers with the caller's address as text. The
// status is not examined. Failures give "" and, when `logAs` is set, one log
// line naming that address family.
std::string lookUpAddress(const std::string& url, const char* logAs) {
    auto request = net::newApiRequest(
        {.url = url, .timeLimit = std::chrono::seconds(5), .bodyLimit = net::kEchoBodyLimit});
    if (!request) {
        if (logAs)
            logf("[IP] Error creating request for public %s: %s", logAs, request.error().c_str());
        return "";
    }
    auto response = net::send(*request);
    if (!response) {
        if (logAs) logf("[IP] Error fetching public %s: %s", logAs, response.error().c_str());
        return "";
    }
    if (!response->bodyError.empty()) {
        if (logAs)
            logf("[IP] Error reading public %s response: %s", logAs, response->bodyError.c_str());
        return "";
    }
    return std::string(support::trimSpace(response->body));
}

}  // namespace

std::string getHWID() {
    std::string uuid = platform::getUUID();
    std::string machineGuid = platform::getMachineGuid();
    std::string diskSerial = platform::getDiskSerial();
    return deviceIdentity(uuid, machineGuid, diskSerial, config::deviceIdentitySalt());
}

std::string getPublicIPv4(const config::Config& config) {
    return lookUpAddress(config.IPv4EchoURL, "IPv4");
}

std::string getPublicIPv6(const config::Config& config) {
    return lookUpAddress(config.IPv6EchoURL, nullptr);
}

}  // namespace app::signin
