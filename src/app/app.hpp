#pragma once
// The application object: all state that outlives a call, the status record,
// and the methods bound to the pages.
//
// Locking: `mu` guards the status record, `isChecking`, `news`, the offered
// update and the other text and list fields marked "under mu". It is held only
// while fields are copied in or out, never across I/O, shell calls or calls
// into another area. `loggedIn` and `language` are atomics; the window
// context is published once through an atomic pointer.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "net/cookie_jar.hpp"
#include "platform/shell.hpp"
#include "support/json.hpp"

using support::Json;

// One game account linked to the signed-in user.
struct Account {
    int64_t Id = 0;           // "id"
    std::string Name;         // "name": login name sent for the game token
    std::string DisplayName;  // "displayName": shown in the account list
};
void to_json(Json& out, const Account& account);

// One news item, shown as received.
struct News {
    int64_t ID = 0;         // "id"
    std::string Title;      // "title"
    std::string Image;      // "image", may be empty
    std::string CreatedAt;  // "created_at"
};
void to_json(Json& out, const News& news);

// The release asset the last update check offered to the page.
struct OfferedUpdate {
    std::string url;     // download address
    std::string sha256;  // expected digest, lower-case hexadecimal
};

struct App {
    std::atomic<const shell::Window*> ctx{nullptr};

    std::mutex mu;
    std::string status = "Waiting for login......";  // under mu
    int progress = 0;                                 // under mu
    std::string downloadSpeed;                        // under mu
    std::atomic<bool> loggedIn{false};
    std::string userEmail;  // under mu
    std::string gamePath;   // under mu; fixed by startup
    bool isChecking = false;  // under mu
    std::string userPassword;  // under mu
    std::atomic<int64_t> language{0};
    std::vector<News> news;                 // under mu
    std::vector<Account> linkedAccounts;    // under mu
    std::optional<Account> selectedAccount;  // under mu; a copy of the chosen entry
    net::CookieJar jar;  // the web API session cookies; safe to share between threads
    config::Config Config;
    std::string theme = "dark";   // under mu
    OfferedUpdate offeredUpdate;  // under mu

    // --- Application shell -------------------------------------------------
    // Shell start-up hook; runs on a thread of its own.
    void startup(const shell::Window& window);
    // Replaces the status record and emits "downloadProgress" from its own task.
    void setStatus(const std::string& text, int percent, const std::string& speed);
    // Reloads the page so the router renders what fits the current state.
    void updateUI();
    // The window context, or nullptr before startup.
    const shell::Window* window() const { return ctx.load(std::memory_order_acquire); }

    void AppReady();
    std::string GetVersion();
    Json GetStatus();
    void SetLanguage(int64_t number);
    int64_t GetLanguage();
    void SetTheme(const std::string& name);
    std::string GetTheme();
    void OpenURL(const std::string& url);
    void DragWindow();
    void MinimizeWindow();
    void CloseWindow();

    // --- Persisted settings --------------------------------------------------
    // Reads language, theme and remembered credentials; once, before the window opens.
    void loadConfig();
    // Writes all four settings back; called whenever one of them changes.
    void saveConfig();

    // --- Sign-in ------------------------------------------------------------
    // Limit for the whole exchange of a password or automatic sign-in request.
    std::chrono::milliseconds signInTimeLimit{std::chrono::seconds(10)};

    // Device identity and public addresses; each computed anew on every call,
    // blocking the calling thread. Callable from any thread.
    // The device identity: 64 lower-case hexadecimal characters, never empty.
    std::string getHWID();
    // The addresses the echo services report, trimmed; "" on any failure (5 s limit).
    std::string getPublicIPv4();
    std::string getPublicIPv6();

    // Sign-in methods may be called from any thread, the bound ones on the
    // shell's workers; Login and autoLogin block for the network (identity,
    // two address lookups, then the request within signInTimeLimit).
    // Bound: signs in with the web API. Answers {"status", "message"}; every
    // failure is such an answer ("error", "Connection error" when nothing came
    // back). On "success" the user is signed in, the accounts and remembered
    // credentials are replaced, the settings are saved and the page reloads.
    std::map<std::string, std::string> Login(const std::string& email, const std::string& password,
                                             const std::string& otp, bool rememberMe);
    // Signs in with the remembered credentials; true when the web API accepted
    // them (the accounts are then replaced), false on any failure. Sets no other state.
    bool autoLogin();
    // The start-up sign-in task: autoLogin, then signed in, or the remembered
    // credentials forgotten; reloads the page either way. Runs on its own thread.
    void runAutomaticSignIn();
    // Bound: signs out locally, forgets the credentials and the session cookies, reloads.
    void Logout();
    // Bound: {"email", "password"} as remembered; empty texts when nothing is.
    std::map<std::string, std::string> GetSavedCredentials();
    // Bound: chooses the linked account with this id and reloads; false when none has it.
    bool SelectAccount(int64_t id);
    // Bound: the linked accounts in the web API's order.
    std::vector<Account> GetLinkedAccounts();
    // Bound: the chosen account, or null.
    Json GetSelectedAccount();

    // --- Game launch ----------------------------------------------------------

    // --- Client files ---------------------------------------------------------

    // --- Self-update ----------------------------------------------------------

    // --- News -----------------------------------------------------------------
};

// A new App with its configuration loaded and the status "Waiting for login......".
std::unique_ptr<App> NewApp();

// Copies a field out, or replaces it, under the App's lock.
template <typename T>
T readLocked(App& app, const T& field) {
    std::lock_guard lock(app.mu);
    return field;
}
template <typename T>
void writeLocked(App& app, T& field, T value) {
    std::lock_guard lock(app.mu);
    field = std::move(value);
}

// The table of bound methods: every page-callable method of `app` by name.
shell::BoundMethods boundMethods(App& app);
