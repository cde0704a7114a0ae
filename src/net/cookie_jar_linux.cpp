#include "net/cookie_jar.hpp"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "net/curl_global_linux.hpp"

namespace net {

namespace {

// One lock per kind of shared data, as libcurl asks for them.
using ShareLocks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    (*static_cast<ShareLocks*>(user))[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* user) {
    (*static_cast<ShareLocks*>(user))[data].unlock();
}

}  // namespace

// The share handle holds the cookies, the DNS cache and TLS sessions. The
// connection cache stays with each easy handle (net::Session): libcurl does
// not support one connection cache used by concurrent threads.
struct CookieJar::State {
    CURLSH* share = nullptr;
    ShareLocks locks;
};

CookieJar::CookieJar() : state_(std::make_unique<State>()) {
    detail::ensureCurlReady();
    state_->share = curl_share_init();
    if (state_->share == nullptr) return;
    curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, lockShare);
    curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, unlockShare);
    curl_share_setopt(state_->share, CURLSHOPT_USERDATA, &state_->locks);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

CookieJar::~CookieJar() {
    if (state_->share != nullptr) curl_share_cleanup(state_->share);
}

void CookieJar::clear() {
    if (state_->share == nullptr) return;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return;
    // The share's cookie store is the handle's own from here; no cookie file
    // is named, since a handle that never runs a transfer would leak its name.
    curl_easy_setopt(easy, CURLOPT_SHARE, state_->share);
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}

void* CookieJar::shareHandle() const {
    return state_->share;
}

}  // namespace net
