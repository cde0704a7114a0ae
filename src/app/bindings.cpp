// The table of bound methods: each page-callable App method by name, with its
// arguments decoded from the call's JSON list. Arguments that do not fit make
// the call fail, which rejects the page's promise.
#include <functional>
#include <tuple>
#include <utility>

#include "app/app.hpp"

namespace app {

namespace {

// Decodes one argument only when its JSON type matches exactly. An int64_t takes only integer
// numbers, so 2.5 or "2" gives nullopt, and a Json parameter takes any value unchanged. Any other
// parameter type fails at compile time.
template <typename T>
std::optional<T> decodeArg(const Json& value) {
    if constexpr (std::is_same_v<T, int64_t>) {
        if (value.is_number_integer()) return value.get<int64_t>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean()) return value.get<bool>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (value.is_string()) return value.get<std::string>();
        return std::nullopt;
    } else {
        static_assert(std::is_same_v<T, Json>, "unsupported bound argument type");
        return value;
    }
}

template <typename R, typename... Args, size_t... I>
Result<Json> invoke(const std::function<R(Args...)>& fn, const Json& args,
                    std::index_sequence<I...>) {
    // Every argument is decoded into its own optional first, and the function runs only once all
    // of them have decoded. For SetLanguage called with ["1"], the string fails the int64_t
    // decode, and the call fails without touching App.
    std::tuple<std::optional<std::decay_t<Args>>...> decoded{
        decodeArg<std::decay_t<Args>>(args[I])...};
    // With no parameters the fold over && is true, so methods such as AppReady always run.
    bool fits = (std::get<I>(decoded).has_value() && ...);
    if (!fits) return fail("arguments do not fit");
    // A void method answers JSON null, so the page's promise resolves with null.
    if constexpr (std::is_void_v<R>) {
        fn(std::move(*std::get<I>(decoded))...);
        return Json(nullptr);
    } else {
        return Json(fn(std::move(*std::get<I>(decoded))...));
    }
}

// Wraps a typed function as a bound method taking exactly its arguments.
template <typename R, typename... Args>
shell::BoundMethod bind(std::function<R(Args...)> fn) {
    return [fn = std::move(fn)](const Json& args) -> Result<Json> {
        // The count is checked before invoke reads args[I], so every index it reads lies within
        // the array. Login therefore takes exactly four elements.
        if (!args.is_array() || args.size() != sizeof...(Args)) return fail("wrong argument count");
        return invoke(fn, args, std::index_sequence_for<Args...>{});
    };
}

template <typename R, typename... Args>
shell::BoundMethod method(App& app, R (App::*member)(Args...)) {
    // The member is wrapped in a std::function of its own signature so that bind can deduce R and
    // Args from it. The lambda holds a reference to app, so the table is usable only while app
    // lives.
    return bind(std::function<R(Args...)>(
        [&app, member](Args... args) { return (app.*member)(std::forward<Args>(args)...); }));
}

}  // namespace

shell::BoundMethods boundMethods(App& app) {
    return {
        {"AppReady", method(app, &App::AppReady)},
        {"GetVersion", method(app, &App::GetVersion)},
        {"GetStatus", method(app, &App::GetStatus)},
        {"SetLanguage", method(app, &App::SetLanguage)},
        {"GetLanguage", method(app, &App::GetLanguage)},
        {"SetTheme", method(app, &App::SetTheme)},
        {"GetTheme", method(app, &App::GetTheme)},
        {"OpenURL", method(app, &App::OpenURL)},
        {"DragWindow", method(app, &App::DragWindow)},
        {"MinimizeWindow", method(app, &App::MinimizeWindow)},
        {"CloseWindow", method(app, &App::CloseWindow)},
        // Sign-in
        {"Login", method(app, &App::Login)},
        {"Logout", method(app, &App::Logout)},
        {"GetSavedCredentials", method(app, &App::GetSavedCredentials)},
        {"SelectAccount", method(app, &App::SelectAccount)},
        {"GetLinkedAccounts", method(app, &App::GetLinkedAccounts)},
        {"GetSelectedAccount", method(app, &App::GetSelectedAccount)},
        // Game launch
        {"LaunchGame", method(app, &App::LaunchGame)},
        {"KillProcesses", method(app, &App::KillProcesses)},
        {"OpenSettings", method(app, &App::OpenSettings)},
        // News
        {"FetchNews", method(app, &App::FetchNews)},
        // Client files
        {"Repair", method(app, &App::Repair)},
        {"RepairClient", method(app, &App::RepairClient)},
        // Self-update
        {"CheckForUpdates", method(app, &App::CheckForUpdates)},
        {"DownloadUpdate", method(app, &App::DownloadUpdate)},
        {"DiscordLogin", method(app, &App::DiscordLogin)},
    };
}

}  // namespace app
