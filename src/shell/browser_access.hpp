#pragma once
// Who may use the browser shell's server. Any local program can reach it:
// only requests that name the server itself (Host) from no other site
// (Origin) are served at all, and only those with the run's token see a page,
// call a method or read the events. Cookies count for nothing: the cookies of
// 127.0.0.1 reach every port of it, so another program's server would get
// them. Any thread.
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "net/loopback_http.hpp"

namespace shell::detail {

// One-time keys that open a page in place of the token, so that no address a
// browser keeps (its history, a command line) holds the token: a page
// window's start address carries one, and each served page one for its own
// reload.
class PageTickets {
public:
    // A new ticket, or "" when no random bytes could be had. Of more than 64
    // unused tickets the oldest lapses.
    std::string issue();
    // Whether `ticket` is live; a live ticket is spent by this call.
    bool redeem(std::string_view ticket);

private:
    std::mutex mu_;
    std::deque<std::string> live_;  // under mu_; oldest first
};

enum class Access {
    forbidden,  // 403
    files,      // the files behind the pages only, by GET: no page, call or event stream
    trusted,    // everything
};

// What a request with `head` may do on the server at 127.0.0.1:`port`:
// forbidden unless its Host names 127.0.0.1 or localhost with the port and
// its Origin, when it has one, is that same address; then trusted with
// `token` in the X-Shell-Token field or, for a page, in the query ("token")
// or a live ticket there ("ticket", spent now); else files, or forbidden for
// a page, a call or the event stream.
Access judgeRequest(const net::HttpHead& head, std::string_view token, int port,
                    PageTickets& tickets);

}  // namespace shell::detail
