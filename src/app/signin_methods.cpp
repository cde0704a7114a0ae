// App's sign-in methods: adapters over app::signin that keep what a sign-in
// leaves behind, and the account choice.
#include <algorithm>

#include "app/app.hpp"
#include "app/page_events.hpp"

namespace app {

std::map<std::string, std::string> App::Login(const std::string& email, const std::string& password,
                                              const std::string& otp, bool rememberMe) {
    signin::LoginOutcome outcome =
        signin::login(webApi(), options.signInTimeLimit, email, password, otp);
    if (outcome.status == "success") {
        enterSignedIn({.email = rememberMe ? email : "",
                       .password = rememberMe ? password : "",
                       .accounts = std::move(outcome.accounts),
                       .saveSettings = true});
    }
    return {{"status", outcome.status}, {"message", outcome.message}};
}

bool App::autoLogin() {
    settings::Settings remembered = settings();
    auto accounts = signin::autoLogin(webApi(), options.signInTimeLimit, remembered.userEmail,
                                      remembered.userPassword);
    if (accounts) replaceAccounts(std::move(*accounts));
    return accounts.has_value();
}

void App::runAutomaticSignIn() {
    if (autoLogin()) {
        markLoggedIn();
        // The page switches to the home page only once the client check has ended.
        RepairClient(false);
    } else {
        // Whatever the cause, the remembered credentials are forgotten.
        rememberCredentials("", "");
        saveConfig();
    }
    updateUI();
}

void App::Logout() {
    {
        std::lock_guard lock(mu);
        state.loggedIn = false;
    }
    rememberCredentials("", "");
    // The session ends locally too: its cookies cannot authorise a later request.
    jar.clear();
    saveConfig();
    updateUI();
}

std::map<std::string, std::string> App::GetSavedCredentials() {
    std::lock_guard lock(mu);
    return {{"email", state.settings.userEmail}, {"password", state.settings.userPassword}};
}

bool App::SelectAccount(int64_t id) {
    {
        std::lock_guard lock(mu);
        const std::vector<Account>& accounts = state.linkedAccounts;
        auto match = std::find_if(accounts.begin(), accounts.end(),
                                  [id](const Account& account) { return account.Id == id; });
        if (match == accounts.end()) return false;
        state.selectedAccount = *match;
    }
    updateUI();
    return true;
}

std::vector<Account> App::GetLinkedAccounts() {
    std::lock_guard lock(mu);
    return state.linkedAccounts;
}

Json App::GetSelectedAccount() {
    std::optional<Account> chosen = selectedAccount();
    return chosen ? Json(*chosen) : Json(nullptr);
}

std::optional<Account> App::selectedAccount() const {
    std::lock_guard lock(mu);
    return state.selectedAccount;
}

void App::replaceAccounts(std::vector<Account> accounts) {
    std::lock_guard lock(mu);
    state.selectedAccount.reset();
    if (!accounts.empty()) state.selectedAccount = accounts.front();
    state.linkedAccounts = std::move(accounts);
}

bool App::loggedIn() const {
    std::lock_guard lock(mu);
    return state.loggedIn;
}

void App::markLoggedIn() {
    std::lock_guard lock(mu);
    state.loggedIn = true;
}

void App::enterSignedIn(signin::SignedIn signedIn) {
    markLoggedIn();
    rememberCredentials(std::move(signedIn.email), std::move(signedIn.password));
    replaceAccounts(std::move(signedIn.accounts));
    if (signedIn.saveSettings) saveConfig();
    // The check has begun (its guard is taken) before the reload, so the page
    // that the reload renders already belongs to a running check.
    if (claimClientCheck()) {
        tasks.run(
            "[REPAIR] Client check", [this] { runClaimedClientCheck(false); },
            [this] { endClientCheck(); });
    }
    updateUI();
}

// --- Discord ---------------------------------------------------------------------

std::map<std::string, std::string> App::DiscordLogin() {
    return finishDiscordSignIn(
        signin::discordLogin(webApi(), options.discordWaitLimit,
                             [this](const std::string& url) { openInBrowser(window(), url); }));
}

std::map<std::string, std::string> App::loginWithDiscordToken(const std::string& token,
                                                              const std::string& email) {
    return finishDiscordSignIn(signin::loginWithDiscordToken(webApi(), token, email));
}

std::map<std::string, std::string> App::finishDiscordSignIn(Result<signin::DiscordSignIn> outcome) {
    if (!outcome) return {{"status", "error"}, {"message", outcome.error()}};
    // Without an "accounts" array the linked accounts stay, and the first is chosen again.
    std::vector<Account> accounts =
        outcome->accounts ? std::move(*outcome->accounts) : GetLinkedAccounts();
    // Nothing is saved now: the next save of the settings writes the address.
    enterSignedIn({.email = outcome->email, .password = "", .accounts = std::move(accounts)});
    return {{"status", "success"}};
}

}  // namespace app
