#pragma once
// The device identity, the public addresses and the signature of the signed
// sign-in requests. Callable from any thread.
#include <ctime>
#include <string>
#include <string_view>

#include "config/config.hpp"

namespace app::signin {

// The device identity: lower-case hexadecimal SHA-256 of the product UUID,
// machine GUID, disk serial and salt joined in that order (64 characters).
std::string deviceIdentity(std::string_view uuid, std::string_view machineGuid,
                           std::string_view diskSerial, std::string_view salt);

// This machine's device identity, computed anew on every call; never empty.
// Blocks for the machine's identifiers.
std::string getHWID();

// The addresses the echo services of `config` report, trimmed; "" on any
// failure. Each blocks for up to 5 seconds.
std::string getPublicIPv4(const config::Config& config);
std::string getPublicIPv6(const config::Config& config);

// `when` in local time as RFC 3339 with whole seconds and the UTC offset,
// e.g. "2025-03-01T14:05:09+01:00"; a zero offset is written "Z".
std::string rfc3339Timestamp(std::time_t when);

// The "X-Launcher-Signature" value: lower-case hexadecimal HMAC-SHA-256 keyed
// with `secret` over the timestamp immediately followed by the body.
std::string requestSignature(std::string_view secret, std::string_view timestamp,
                             std::string_view body);

}  // namespace app::signin
