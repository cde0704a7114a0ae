/*
 * Issues and spends one-time page tickets, and sorts each request into forbidden, files or
 * trusted. judgeRequest checks Host and Origin first, then the X-Shell-Token field, then, for a
 * page GET only, a token or ticket in the query; an accepted ticket is spent and cannot open a
 * page twice.
 */
#include "shell/browser_access.hpp"

#include "shell/common.hpp"
#include "support/hash.hpp"
#include "support/random.hpp"

namespace shell::detail {

namespace {

constexpr size_t kMaxLiveTickets = 64;

}  // namespace

std::string PageTickets::issue() {
    auto ticket = support::randomHex(16);
    if (!ticket) return "";
    std::lock_guard lock(mu_);
    live_.push_back(*ticket);
    // The 65th live ticket pushes out the oldest unused one, which redeem then refuses.
    if (live_.size() > kMaxLiveTickets) live_.pop_front();
    return *ticket;
}

bool PageTickets::redeem(std::string_view ticket) {
    std::lock_guard lock(mu_);
    // Every live ticket is compared in full, wherever a match lies.
    auto match = live_.end();
    for (auto it = live_.begin(); it != live_.end(); ++it) {
        if (support::sameSecret(*it, ticket)) match = it;
    }
    if (match == live_.end()) return false;
    live_.erase(match);
    return true;
}

Access judgeRequest(const net::HttpHead& head, std::string_view token, int port,
                    PageTickets& tickets) {
    std::string host = head.field("Host");
    std::string ownPort = ":" + std::to_string(port);
    if (host != "127.0.0.1" + ownPort && host != "localhost" + ownPort) return Access::forbidden;
    // Browsers name the calling page's origin on calls and streams; only the
    // launcher's own pages may use them.
    std::string origin = head.field("Origin");
    if (!origin.empty() && origin != "http://" + host) return Access::forbidden;

    if (support::sameSecret(head.field("X-Shell-Token"), token)) return Access::trusted;
    bool page = isPagePath(head.path);
    if (page && head.method == "GET") {
        auto query = net::parseQuery(head.query);
        if (support::sameSecret(net::firstValue(query, "token"), token)) return Access::trusted;
        std::string ticket = net::firstValue(query, "ticket");
        if (!ticket.empty() && tickets.redeem(ticket)) return Access::trusted;
    }
    bool shellPath = head.path.rfind("/__shell/", 0) == 0;
    // Pages and /__shell/ paths stay forbidden without the token; only other paths fall back to
    // files.
    return page || shellPath ? Access::forbidden : Access::files;
}

}  // namespace shell::detail
