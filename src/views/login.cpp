/*
 * Renders the sign-in page: Login wraps Content in the shared Layout and returns the Html's
 * result, so a missing embedded script or markup inside a start tag shows up there. Content nests
 * a themed stage holding a glow, the theme switch, a card with brand, fields and links, and the
 * version badge, then appends login.js inside the document. The markup itself holds no logic. Its
 * buttons call functions named in onclick attributes, such as loginAction, and carry ids such as
 * login-btn and otp-container by which script can find them.
 */
#include "views/login.hpp"

#include "views/icons.hpp"
#include "views/layout.hpp"
#include "views/theme_classes.hpp"

namespace views {

namespace {

void ThemeSwitch(Html& h) {
    // @click is an Alpine.js binding written as a plain attribute; toggling the theme store flips
    // the :class bindings that themeIcons wrote.
    h.el("button")
        .attr("type", "button")
        .attr("title", "Interface Phase Shift")
        .attr("aria-label", "Switch theme")
        .attr("@click", "$store.theme.toggle()")
        .themed(theme::kLoginThemeSwitch)
        .children([&] { icons::themeIcons(h); });
}

void Brand(Html& h) {
    h.el("div").attr("class", "flex flex-col items-center mb-5").children([&] {
        h.el("div")
            .attr("class", "group relative mb-3 transition-transform duration-500 hover:scale-110")
            .children([&] {
                // The halo has no content; it still gets its end tag when the temporary is
                // destroyed at the end of this statement.
                h.el("div").themed(theme::kLoginLogoHalo);
                h.voidEl("img")
                    .attr("src", "/static/img/Tessel.ico")
                    .attr("alt", "Halvora")
                    .themed(theme::kLoginLogo);
            });
        h.el("h1").themed(theme::kLoginHeading).text("Halvora");
        h.el("p").themed(theme::kLoginSubheading).text("Login");
    });
}

// The id also serves as the input's name and the label's for target, which ties each label to its
// input; every field made here is marked required.
void Field(Html& h, Fixed id, Fixed type, Fixed label, Fixed placeholder, Fixed autocomplete) {
    h.el("div").children([&] {
        h.el("label").attr("for", id.text).themed(theme::kFieldLabel).text(label.text);
        h.voidEl("input")
            .attr("type", type.text)
            .attr("id", id.text)
            .attr("name", id.text)
            .flag("required")
            .attr("placeholder", placeholder.text)
            .attr("autocomplete", autocomplete.text)
            .themed(theme::kField);
    });
}

void CodeField(Html& h) {
    // Starts hidden through the class "hidden" and, unlike Field, is not marked required.
    h.el("div").attr("id", "otp-container").attr("class", "hidden").children([&] {
        h.el("label").attr("for", "otp").themed(theme::kFieldLabel).text("2FA Code");
        h.voidEl("input")
            .attr("type", "text")
            .attr("id", "otp")
            .attr("name", "otp")
            .attr("placeholder", "000000")
            .attr("inputmode", "numeric")
            .attr("autocomplete", "one-time-code")
            .themed(theme::kCodeField);
    });
}

void RememberMe(Html& h) {
    h.el("label")
        .attr("for", "remember-me")
        .attr("class", "flex items-center gap-3 ml-1 cursor-pointer w-fit")
        .children([&] {
            // sr-only hides the checkbox from view but leaves it inside the label, so clicking the
            // label toggles it; peer lets the following box span style itself by the checkbox's
            // state.
            h.voidEl("input")
                .attr("type", "checkbox")
                .attr("id", "remember-me")
                .attr("class", "peer sr-only");
            h.el("span").themed(theme::kRememberBox).children([&] { h.raw(icons::kTick); });
            h.el("span").themed(theme::kRememberText).text("Remember me");
        });
}

void Divider(Html& h) {
    h.el("div").attr("class", "flex items-center gap-3").children([&] {
        h.el("span").themed(theme::kDividerLine);
        h.el("span").themed(theme::kDividerLabel).text("Discord Login");
        h.el("span").themed(theme::kDividerLine);
    });
}

void Fields(Html& h) {
    h.el("div").attr("id", "login-fields").attr("class", "space-y-3").children([&] {
        Field(h, "email", "email", "Email Address", "Email", "username");
        Field(h, "password", "password", "Password", "••••••••", "current-password");
        CodeField(h);
        RememberMe(h);
        h.el("button")
            .attr("type", "button")
            .attr("id", "login-btn")
            .attr("onclick", "loginAction()")
            .themed(theme::kLoginButton)
            .text("Login");
        Divider(h);
        // A plain class attribute rather than themed, so the button looks the same in both themes;
        // disabled:cursor-wait applies only while it is disabled.
        h.el("button")
            .attr("type", "button")
            .attr("id", "discord-login-btn")
            .attr("onclick", "discordLoginAction()")
            .attr("class",
                  "w-full h-11 flex items-center justify-center gap-3 rounded-xl border "
                  "border-[#5865F2]/40 bg-[#5865F2]/10 text-[#5865F2] text-sm font-bold "
                  "transition-all duration-300 hover:bg-[#5865F2]/20 active:scale-[0.98] "
                  "disabled:cursor-wait")
            .children([&] {
                h.el("span").attr("class", "block w-5 h-5").children([&] {
                    h.raw(icons::kDiscord);
                });
                h.el("span").text("Login with Discord");
            });
    });
}

void Links(Html& h, const config::Config& config) {
    h.el("div")
        .attr("class", "mt-4 flex flex-col items-center gap-1.5 text-xs font-bold")
        .children([&] {
            // call quotes the address as a script string before escaping it, so for a WebsiteURL
            // of W the attribute holds window.app.OpenURL(&#34;W/forgot-password&#34;) and any
            // character in W stays inside the string.
            h.el("button")
                .attr("type", "button")
                .call("onclick", "window.app.OpenURL", {config.WebsiteURL + "/forgot-password"})
                .themed(theme::kForgotPasswordLink)
                .text("Forgot password?");
            h.el("button")
                .attr("type", "button")
                .call("onclick", "window.app.OpenURL", {config.WebsiteURL + "/register"})
                .themed(theme::kRegisterLink)
                .text("Create one");
        });
}

void VersionBadge(Html& h) {
    h.el("button")
        .attr("type", "button")
        .attr("id", "version-display")
        .attr("title", "Protocol Update Check")
        .attr("onclick", "window.app.CheckForUpdates()")
        .themed(theme::kVersionBadge)
        .children([&] {
            // "SYSTEM V1.0.0" is only the text written into the span whose id is version-text.
            h.el("span")
                .attr("id", "version-text")
                .themed(theme::kVersionText)
                .text("SYSTEM V1.0.0");
            // A plain class attribute, so the pulsing dot is the same in both themes.
            h.el("span").attr("class",
                              "w-1.5 h-1.5 rounded-full bg-emerald-500 animate-pulse "
                              "shadow-[0_0_8px_rgba(16,185,129,0.8)] transition-transform "
                              "duration-300 group-hover:scale-125");
        });
}

void Content(Html& h, const config::Config& config) {
    h.el("div").themed(theme::kLoginStage).children([&] {
        h.el("div").themed(theme::kLoginGlow);
        ThemeSwitch(h);
        // Key events bubble, so Enter pressed in any field of the card calls loginAction.
        h.el("div")
            .attr("onkeydown", "if (event.key === 'Enter') loginAction()")
            .themed(theme::kLoginCard)
            .children([&] {
                Brand(h);
                Fields(h);
                Links(h, config);
            });
        VersionBadge(h);
    });
    // Written after the stage, inside Layout's main element, before Alpine.js, which Layout writes
    // last in the body.
    h.script("static/js/login.js");
}

}  // namespace

Result<void> Login(std::string& out, const std::string& theme, const config::Config& config) {
    Html h(out, theme);
    // The lambda's page is the same Html as h, passed back by Layout.
    Layout(h, "Login - Halvora", [&config](Html& page) { Content(page, config); });
    return h.result();
}

}  // namespace views
