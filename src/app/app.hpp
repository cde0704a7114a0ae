#pragma once
// The application object: all state that outlives a call, the status record,
// and the methods bound to the pages. The features live in the folders below
// and know nothing of App; its methods are the adapters that hand them what
// they need and keep what they report.
//
// Locking: `mu` guards `state`, every field of it; it is held only while
// fields are copied in or out, never across I/O, shell calls or calls into a
// feature. `saveMu` makes each copy of the settings and its write one step,
// so the store always ends with the newest values; it is taken before `mu`
// and held across the store's I/O, never while waiting for anything else.
// The window context is published once through an atomic pointer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/router/router.hpp"
#include "app/self_update/self_update.hpp"
#include "app/settings/settings.hpp"
#include "app/signin/discord.hpp"
#include "app/signin/signin.hpp"
#include "config/config.hpp"
#include "model/records.hpp"
#include "net/cookie_jar.hpp"
#include "net/http.hpp"
#include "shell/shell.hpp"
#include "support/background.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace app {

using model::Account;
using model::News;
using support::Json;

// What an App is made with: its configuration, and what the tests shorten or
// point elsewhere. Every member has an initializer, so a designated
// initializer names only what it sets.
struct Options {
    config::Config config = config::Load();
    // The game folder; "" lets startup choose it.
    std::string gamePath{};
    // Limit for the whole exchange of a password or automatic sign-in request.
    std::chrono::milliseconds signInTimeLimit{std::chrono::seconds(10)};
    // How long DiscordLogin waits for the browser's callback.
    std::chrono::milliseconds discordWaitLimit{std::chrono::minutes(5)};
    // A client-file or update download slower than this ends its run with an error.
    net::LowSpeedLimit stallLimit{};
    // The folder whose executable an update replaces; "" is the running executable's.
    std::string updateFolder{};
};

class App {
    // First, so that Config can refer to it.
    const Options options;

public:
    explicit App(Options options);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The build configuration; read-only.
    const config::Config& Config;

    // --- Window and status -----------------------------------------------------
    // Shell start-up hook; runs on a thread of its own.
    void startup(const shell::Window& window);
    // Publishes the window context, startup's first step: until then window
    // operations and events are skipped.
    void useWindow(const shell::Window& window);
    // The window context, or nullptr before startup.
    const shell::Window* window() const { return ctx.load(std::memory_order_acquire); }
    // Replaces the status record and emits "downloadProgress", in the order of the changes.
    void setStatus(const std::string& text, int percent, const std::string& speed);
    // A consistent copy of the status record.
    model::Status statusRecord() const;
    // Reloads the page so the router renders what fits the current state.
    void updateUI();
    // What the router renders for "/" now.
    router::Page pageState() const;
    // The game folder; "" until startup fixes it.
    std::string gamePath() const;
    // The news the start-up fetched; empty until then.
    std::vector<News> news() const;
    // The web API session's cookies; the store is safe to share between threads.
    net::CookieJar& cookieJar() { return jar; }

    // Bound: window, version, status, language and theme.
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

    // --- Persisted settings ------------------------------------------------------
    // Reads language, theme and remembered credentials; once, before the window opens.
    void loadConfig();
    // Writes all four settings back; called whenever one of them changes.
    void saveConfig();
    // Replaces the remembered credentials (not saved yet): what a sign-in or
    // sign-out leaves, or what a test starts from. A stored password that did
    // not open at start is given up for them.
    void rememberCredentials(std::string email, std::string password);

    // --- Sign-in -----------------------------------------------------------------
    // Sign-in methods may be called from any thread, the bound ones on the
    // shell's workers; they block for the network (identity, two address
    // lookups, then the request).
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
    // The chosen account, or nullopt.
    std::optional<Account> selectedAccount() const;
    // Replaces the linked accounts and chooses the first. An empty list clears
    // the choice, so that it never names an account of an earlier sign-in.
    void replaceAccounts(std::vector<Account> accounts);
    // Whether a user is signed in; the router shows the home page then.
    bool loggedIn() const;
    // Marks a user signed in, touching nothing else: the step the automatic
    // sign-in takes once the web API accepted the remembered credentials.
    void markLoggedIn();
    // Bound: signs in through the web site in the system browser, which comes
    // back to a loopback port of this call. Blocks the calling (worker) thread
    // until the callback, a server failure or the wait limit, then for the
    // exchange. Answers {"status": "success"} or {"status": "error", "message"}.
    std::map<std::string, std::string> DiscordLogin();
    // Exchanges the callback's token and e-mail at the web API; on success the
    // user is signed in with the answer's accounts and the page reloads, and
    // nothing is saved. Answers like DiscordLogin.
    std::map<std::string, std::string> loginWithDiscordToken(const std::string& token,
                                                             const std::string& email);

    // --- Game launch -------------------------------------------------------------
    // Bound: fetches a game login token for the chosen account, then starts the
    // game client with a session on a background thread. Outcomes are toasts.
    void LaunchGame();
    // Bound: ends the game client, then the game's launcher, and shows the success toast.
    void KillProcesses();
    // Bound: opens the game's settings tool; nothing is shown when that fails.
    void OpenSettings();

    // --- Client files ------------------------------------------------------------
    // Bound: starts a forced RepairClient on a task of its own; returns at once.
    void Repair();
    // Checks the game folder against the server's manifest and downloads what
    // differs (client_files::repairClientFiles), reporting through the status
    // record. Does nothing when not signed in or while another run is active.
    // Blocks the calling thread for the whole run (bound too: a page's call
    // answers when the run ends).
    void RepairClient(bool force);
    // Whether a client check runs now.
    bool clientCheckRunning() const;

    // --- Self-update -------------------------------------------------------------
    // Bound: asks GitHub for the latest release; offers a newer launcher to the
    // page ("updateAvailable") and keeps the offer, or toasts the outcome.
    // Blocks for up to 10 seconds. Any thread.
    void CheckForUpdates();
    // Bound: downloads the offered update in a background task, verifies it and
    // replaces the launcher, reporting through the status record; "Update
    // failed" at 0 on any failure. Ignored while another download runs.
    // Returns at once.
    void DownloadUpdate(const std::string& url);
    // The update the last check offered; empty when it offered none.
    self_update::Offer offeredUpdate() const;
    // Keeps `offer` as the offered update, as a check does.
    void setOfferedUpdate(self_update::Offer offer);
    // Whether a DownloadUpdate task is at work.
    bool updateDownloadRunning() const { return updateRunning.load(); }

    // --- News --------------------------------------------------------------------
    // Bound: the web API's news list; empty on any failure. Waits up to 5 seconds.
    std::vector<News> FetchNews();

private:
    // Everything that changes after construction, under `mu`.
    struct State {
        model::Status status{"Waiting for login......", 0, ""};
        bool loggedIn = false;
        std::string gamePath;  // fixed by startup
        bool isChecking = false;
        settings::Settings settings;  // language, theme, remembered credentials
        std::vector<News> news;
        std::vector<Account> linkedAccounts;
        std::optional<Account> selectedAccount;  // a copy of the chosen entry
        self_update::Offer offeredUpdate;
        // Notices about updates that are not offered, each toasted once per
        // process (the texts carry the version).
        std::set<std::string> toldUpdateNotices;
    };

    settings::Settings settings() const;
    // The one step into the signed-in state, in this order: signed in; the
    // remembered credentials and the linked accounts replaced (the first
    // chosen); the settings saved when asked; the unforced client check
    // started in the background; the page reloaded.
    void enterSignedIn(signin::SignedIn signedIn);
    std::map<std::string, std::string> finishDiscordSignIn(Result<signin::DiscordSignIn> outcome);
    signin::WebApi webApi() { return {Config, jar}; }
    // Where the features report statuses: the status record.
    std::function<void(const model::Status&)> statusReport();
    // The two halves of RepairClient, for a caller that must know the run has
    // begun before it goes on: claims the one-run guard (false when not signed
    // in or a run is active), then runs the check and releases the guard.
    bool claimClientCheck();
    void runClaimedClientCheck(bool force);
    void endClientCheck();
    // Whether the update notice `text` is new to this process (and now told).
    bool firstUpdateNotice(const std::string& text);

    std::atomic<const shell::Window*> ctx{nullptr};
    mutable std::mutex mu;
    State state;  // under mu
    std::mutex saveMu;
    std::atomic<bool> updateRunning{false};
    net::CookieJar jar;
    // Background tasks of this object. Declared last, so it is destroyed first:
    // destruction waits until every task has ended.
    support::TaskGroup tasks;
};

// A new App with the options' configuration and the status "Waiting for login......".
std::unique_ptr<App> NewApp(Options options = {});

// The table of bound methods: every page-callable method of `app` by name.
shell::BoundMethods boundMethods(App& app);

}  // namespace app
