/*
 * Helpers that every route area shares: the fixed demo users, reading a whole file into memory,
 * JSON replies, and the address the client used to reach this server.
 */
#include "state.hpp"

#include <fstream>

#include "support/json.hpp"

namespace devserver {

std::vector<DemoUser> demoUsers() {
    // There are two users, each given as e-mail, password, one-time code, user id and accounts;
    // the first asks for no code and has three accounts, the second must give "246810".
    return {
        {"demo@halvora.test",
         "demo-password",
         "",
         "1",
         {{1001, "demo_knight", "Demo Knight"},
          {1002, "demo_mage", "Demo Mage"},
          {1003, "demo_rogue", "Demo Rogue"}}},
        {"otp@halvora.test", "otp-password", "246810", "2", {{2001, "otp_ranger", "OTP Ranger"}}},
    };
}

Result<std::string> readFileBytes(const std::string& path) {
    // Opening at the end (ate) makes tellg report the file's size; a failed open leaves the size
    // at -1, which becomes an error.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size < 0) return fail("cannot read " + path);
    std::string bytes(static_cast<size_t>(size), '\0');
    // The read position goes back to the start before the bytes are read into the buffer, which is
    // already sized.
    file.seekg(0);
    if (!file.read(bytes.data(), size)) return fail("cannot read " + path);
    return bytes;
}

void replyJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(support::dumpJson(body), "application/json");
}

std::string origin(const httplib::Request& req) {
    return "http://" + req.get_header_value("Host");
}

}  // namespace devserver
