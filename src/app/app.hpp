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
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "model/records.hpp"
#include "net/cookie_jar.hpp"
#include "net/http.hpp"
#include "shell/shell.hpp"
#include "support/background.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

using model::Account;
using model::News;
using support::Json;

// The release asset the last update check offered to the page.
struct OfferedUpdate {
    std::string url;     // download address
    std::string sha256;  // expected digest, lower-case hexadecimal
};

struct App {
    std::atomic<const shell::Window*> ctx{nullptr};

    std::mutex mu;
    std::string status = "Waiting for login......";  // under mu
    int progress = 0;                                // under mu
    std::string downloadSpeed;                       // under mu
    std::atomic<bool> loggedIn{false};
    std::string userEmail;     // under mu
    std::string gamePath;      // under mu; fixed by startup
    bool isChecking = false;   // under mu
    std::string userPassword;  // under mu
    std::atomic<int64_t> language{0};
    std::vector<News> news;                  // under mu
    std::vector<Account> linkedAccounts;     // under mu
    std::optional<Account> selectedAccount;  // under mu; a copy of the chosen entry
    net::CookieJar jar;  // the web API session cookies; safe to share between threads
    config::Config Config;
    std::string theme = "dark";   // under mu
    OfferedUpdate offeredUpdate;  // under mu

    // --- Application shell -------------------------------------------------
    // Shell start-up hook; runs on a thread of its own.
    void startup(const shell::Window& window);
    // Replaces the status record and emits "downloadProgress", in the order of the changes.
    void setStatus(const std::string& text, int percent, const std::string& speed);
    // A consistent copy of the status record. Any thread; takes `mu`.
    model::Status statusRecord();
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

    // How long DiscordLogin waits for the browser's callback; tests shorten it.
    std::chrono::milliseconds discordWaitLimit{std::chrono::minutes(5)};
    // Bound: signs in through the web site in the system browser, which comes
    // back to a loopback port of this call. Blocks the calling (worker) thread
    // until the callback, a server failure or discordWaitLimit, then for the
    // exchange. Answers {"status": "success"} or {"status": "error", "message"}.
    std::map<std::string, std::string> DiscordLogin();
    // Exchanges the callback's token and e-mail at the web API; on success the
    // user is signed in with the answer's accounts and the page reloads, and
    // nothing is saved. Answers like DiscordLogin.
    std::map<std::string, std::string> loginWithDiscordToken(const std::string& token,
                                                             const std::string& email);

    // --- Game launch ----------------------------------------------------------
    // The game login token for `accountName` from the web API, with the
    // session cookies and a 10 s limit; the error text when the request fails
    // or the web API refuses. Blocks the calling thread; any thread.
    Result<std::string> getGameLoginToken(const std::string& accountName);
    // Bound: fetches a game login token for the chosen account, then starts the
    // game client with a session on a background thread. Outcomes are toasts.
    void LaunchGame();
    // Bound: ends the game client, then the game's launcher, each with its
    // child processes, and shows the success toast.
    void KillProcesses();
    // Bound: opens the game's settings tool "DuskConfig.exe" from the game
    // folder; nothing is shown when that fails.
    void OpenSettings();

    // --- Client files ---------------------------------------------------------
    // A client-file or update download slower than this ends its run with an
    // "Error: " status; tests shorten it.
    net::LowSpeedLimit stallLimit{};
    // Bound: starts a forced RepairClient on a task of its own; returns at once.
    void Repair();
    // Checks the game folder against the server's manifest and downloads what
    // differs (app::repairClientFiles), reporting through the status record.
    // Does nothing when not signed in or while another run is active. Blocks
    // the calling thread for the whole run (bound too: a page's call answers
    // when the run ends).
    void RepairClient(bool force);
    // The two halves of RepairClient, for a caller that must know the run has
    // begun before it goes on: claims the one-run guard (false when not signed
    // in or a run is active), then runs the check and releases the guard.
    bool claimClientCheck();
    void runClaimedClientCheck(bool force);

    // --- Self-update ----------------------------------------------------------
    // Asks GitHub for the latest release; offers a newer launcher to the page
    // ("updateAvailable") and keeps it in offeredUpdate, or toasts the outcome.
    // Blocks for up to 10 seconds. Any thread.
    void CheckForUpdates();
    // Downloads the offered update in a background task, verifies it and
    // replaces the launcher, reporting through the status record; "Update
    // failed" at 0 on any failure. Ignored while another download runs.
    // Returns at once.
    void DownloadUpdate(const std::string& url);
    // Fetches `url` into the file `fileName` with the download progress in the
    // status record. With `sha256`, the content is hashed as it is written and
    // a file whose digest differs is removed ("SHA-256 mismatch: got %s,
    // expected %s"). Returns the failure (transport, "HTTP error: %d", file,
    // digest, a stall under stallLimit). Blocks without a time limit. Any thread.
    Result<void> downloadUpdateFile(const std::string& url, const std::string& fileName,
                                    const std::string& sha256 = "");
    // Starts the update script for `fileName`, whose SHA-256 digest must
    // still be `sha256`, and ends the process with 0. When the script cannot
    // be started or the file has changed, the file is removed and the
    // launcher keeps running with the status "Update failed" at 0 and returns.
    void applyUpdate(const std::string& fileName, const std::string& sha256);
    std::atomic<bool> updateRunning{false};  // a DownloadUpdate task is at work
    // The folder whose executable an update replaces; "" means the running
    // executable's folder. Set before any check runs (tests point it elsewhere).
    std::string updateFolder;
    // Whether an update can be put in place: the launcher's folder (for the
    // new executable) and the working directory (for the download and the
    // script) can both be written.
    bool updateInstallable();
    // Notices about updates that are not offered, each toasted once per
    // process (the texts carry the version). Under mu.
    std::set<std::string> toldUpdateNotices;

    // --- News -----------------------------------------------------------------
    // The web API's news list; empty on any failure. Waits up to 5 seconds.
    std::vector<News> FetchNews();

    // Background tasks of this object. Declared last, so it is destroyed first:
    // destruction waits until every task has ended.
    support::TaskGroup tasks;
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
