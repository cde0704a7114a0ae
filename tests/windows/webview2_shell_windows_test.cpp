// The WebView2 backend against the stand-in runtime (webview2_standin.cpp,
// built beside this test as EmbeddedBrowserWebView.dll), installed in the Wine
// prefix as a machine-wide runtime: pages through WebResourceRequested, bound
// calls and events as web messages, the navigation policy, a failed process,
// and the window operations, which must act on the launcher's window only.
#include <winsock2.h>
// winsock2.h before windows.h.
#include <gtest/gtest.h>
#include <httplib.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/paths/paths.hpp"
#include "shell/webview2_windows.hpp"
#include "support/embedded.hpp"
#include "support/json.hpp"
#include "support/os/wide_windows.hpp"
#include "support/utf8_path.hpp"
#include "testlib/test_support.hpp"

using namespace std::chrono_literals;
using support::Json;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::waitUntil;

namespace {

// Origin the pages are served from. The .invalid name never resolves, so only the shell's request
// handler can answer for it.
constexpr const char* kOrigin = "https://app.halvora.invalid";
// Version folder name that the runtime finder reads back; it is above the minimum, so a
// release-build search accepts it.
constexpr const char* kStandInVersion = "120.0.2210.91";
constexpr const wchar_t* kRuntimeKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* kPage =
    "<!DOCTYPE html><html><head><title>Page</title></head><body>page</body></html>";

std::string programFilesX86() {
    PWSTR path = nullptr;
    SHGetKnownFolderPath(FOLDERID_ProgramFilesX86, 0, nullptr, &path);
    std::string out = support::os::narrow(path);
    CoTaskMemFree(path);
    return out;
}

// Installs the stand-in as the machine-wide runtime of the prefix (once per
// process: the library stays loaded) and registers it for the scope.
class InstalledStandIn {
public:
    // Builds the same Program Files layout and 32-bit-view registration that
    // findWebView2Runtime(false) accepts. Results of the calls are not checked here; start asserts
    // on the finder instead.
    InstalledStandIn() {
        folder = programFilesX86() + "\\Microsoft\\EdgeWebView\\Application\\" + kStandInVersion;
        library = folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
        std::error_code ignored;
        std::filesystem::create_directories(support::utf8Path(folder + "\\EBWebView\\x64"),
                                            ignored);
        // skip_existing leaves a copy from an earlier test in place, since that copy stays loaded
        // in this process.
        std::filesystem::copy_file(
            support::utf8Path(platform::executableDir() + "\\EmbeddedBrowserWebView.dll"),
            support::utf8Path(library), std::filesystem::copy_options::skip_existing, ignored);
        HKEY key = nullptr;
        // Written only in the 32-bit view of the machine hive.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRuntimeKey, 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
        std::wstring value = support::os::widen(folder);
        RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // Removes the registration only; the copied files remain for the next fixture in the process.
    ~InstalledStandIn() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRuntimeKey, KEY_WOW64_32KEY, 0); }
    std::string folder, library;
};

// The stand-in's control server, as loaded into this process.
int standInPort(const std::string& library) {
    // Loading the library into this process exposes its StandInPort export. Any failure yields 0,
    // which SetUp rejects. The module is never freed, so it stays loaded for later tests.
    HMODULE module = LoadLibraryW(support::os::widen(library).c_str());
    if (module == nullptr) return 0;
    auto port =
        reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "StandInPort")));
    return port != nullptr ? port() : 0;
}

// A failed request and an unparsable body both give null, so callers index into a null Json
// instead of getting an exception.
Json parse(const httplib::Result& answer) {
    if (!answer) return nullptr;
    return support::parseJson(answer->body).value_or(nullptr);
}

}  // namespace

// standIn_ is declared first, so the runtime is installed and registered before SetUp asks for its
// port.
class WebView2Shell : public ::testing::Test {
protected:
    // Each test talks to the control server over HTTP on localhost, with a 20-second read timeout.
    void SetUp() override {
        port_ = standInPort(standIn_.library);
        ASSERT_GT(port_, 0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(20, 0);
        // Clears what the server recorded, because the same loaded library serves every test in
        // the process.
        control("/__standin/reset");
    }

    // Runs only when start launched the UI thread.
    void TearDown() override {
        if (thread_.joinable()) {
            // allowClose_ is set before quit so that onBeforeClose lets the window close;
            // otherwise it would only hide it, and the join would wait.
            allowClose_ = true;
            window().quit();
            thread_.join();
            EXPECT_TRUE(ran_) << ranError_;
        }
    }

    // A window description with bound methods for the tests.
    shell::WindowOptions options() {
        shell::WindowOptions o;
        o.title = "Halvora Launcher";
        o.width = 1250;
        o.height = 750;
        o.resizable = false;
        o.frameless = true;
        // Alpha 1 is expected back as [255, 2, 6, 23]: alpha first, scaled to 255.
        o.background = shell::Colour{2, 6, 23, 1};
        o.icon = support::embeddedFile("static/img/Tessel_64x64.ico").value_or("");
        // A request for "/img/logo.png" reads the embedded "static/img/logo.png".
        o.files = [](const std::string& path) { return support::embeddedFile("static" + path); };
        // Only "/" is answered here, with kPage; every other path falls through to `next`, the
        // shell's own handler.
        o.assets = [](shell::Handler next) {
            return [next](const shell::Request& req, shell::Response& res) {
                if (req.path != "/") return next(req, res);
                res.headers["Content-Type"] = "text/html; charset=utf-8";
                res.write(kPage);
            };
        };
        // Echoes the first argument; BoundCallsAreAnswered shows a non-list `args` getting an
        // answer with ok false.
        o.bound["Echo"] = [](const Json& args) -> Result<Json> { return args.at(0); };
        // Runs on the UI thread; the pointer is atomic because the test thread polls it in start.
        o.onStartup = [this](const shell::Window& window) { window_ = &window; };
        // Counts every close request. Returning true keeps the window alive, only hidden;
        // returning false lets it close.
        o.onBeforeClose = [this](const shell::Window& window) {
            ++closeRequests_;
            if (allowClose_) return false;
            window.hide();
            return true;
        };
        return o;
    }

    // Runs the backend on a thread of its own, as the launcher's UI thread,
    // until the first page has been asked for.
    void start(shell::WindowOptions o, bool development = false) {
        // The runtime is always looked up with release rules, which accept the machine-wide
        // registration from InstalledStandIn. `development` only reaches the setup passed to
        // runWebView2.
        auto runtime = shell::detail::findWebView2Runtime(false);
        ASSERT_TRUE(runtime) << runtime.error();
        setup_.runtime = *runtime;
        // A fresh temporary profile per test; the first test checks that the folder gets created.
        setup_.userDataFolder = profile_.path() + "\\WebView2";
        setup_.development = development;
        options_ = std::move(o);
        // runWebView2 blocks this thread until the window is finally closed; its result is read
        // only after the join in TearDown.
        thread_ = std::thread([this] {
            auto ran = shell::detail::runWebView2(options_, setup_);
            ran_ = ran.ok();
            if (!ran) ranError_ = ran.error();
        });
        // Startup is waited for first, then for the first navigation the server recorded, so tests
        // start with the page requested.
        ASSERT_TRUE(waitUntil([&] { return window_.load() != nullptr; }, 20s));
        ASSERT_TRUE(waitUntil([&] { return state()["navigations"].size() > 0; }, 20s));
    }

    // Valid only after start has seen onStartup.
    const shell::Window& window() { return *window_.load(); }
    // The server reports the view's parent window as an integer; that is the launcher's own
    // window.
    HWND own() { return reinterpret_cast<HWND>(state()["parent"].get<uintptr_t>()); }

    Json state() { return parse(client_->Get("/__standin/state")); }
    Json control(const std::string& path, const Json& body = Json::object()) {
        return parse(client_->Post(path, support::dumpJson(body), "application/json"));
    }
    // Delivers `message` as a web message from `source`.
    void message(const Json& message, const std::string& source = std::string(kOrigin) + "/") {
        control("/__standin/message", Json{{"source", source}, {"message", message}});
    }
    std::vector<Json> posted() {
        auto list = parse(client_->Get("/__standin/posted"));
        std::vector<Json> out;
        for (const auto& entry : list["posted"]) {
            if (entry["kind"] == "message") out.push_back(entry["data"]);
        }
        return out;
    }
    // The answer to call `id`, once it arrives; null after the wait.
    Json answerTo(int64_t id, std::chrono::milliseconds wait = 10s) {
        // Every poll rescans the whole posted list. If nothing matching arrives within `wait`, the
        // result stays null, which callers test.
        Json found;
        waitUntil(
            [&] {
                for (const auto& m : posted()) {
                    if (m.contains("id") && m["id"] == id) found = m;
                }
                return !found.is_null();
            },
            wait);
        return found;
    }
    // Every window message posted before this call has been handled by the UI thread.
    void settleUi() {
        // The static counter starts at 9000, so these ids never collide with the ids the tests
        // send (1 to 5, 100 to 200).
        static int64_t next = 9000;
        int64_t id = next++;
        message(Json{{"id", id}, {"method", "Echo"}, {"args", {"settled"}}});
        ASSERT_FALSE(answerTo(id).is_null());
    }

    InstalledStandIn standIn_;
    TempDir profile_;
    int port_ = 0;
    std::unique_ptr<httplib::Client> client_;
    shell::WindowOptions options_;
    shell::detail::WebView2Setup setup_;
    std::thread thread_;
    // Written on the UI thread and read on the test thread, as are the other atomics below.
    std::atomic<const shell::Window*> window_{nullptr};
    std::atomic<bool> allowClose_{false};
    std::atomic<int> closeRequests_{0};
    std::atomic<bool> ran_{false};
    // Not atomic: it is written on the UI thread and read only after that thread is joined.
    std::string ranError_;
};

// Expects one navigation to the origin's root, one request filter for the whole origin, the listed
// settings off, and exactly one injected script: the bridge, naming the bound methods.
TEST_F(WebView2Shell, ServesPagesOnItsOwnOriginWithTheBridgeAndLockedDownSettings) {
    start(options());
    Json s = state();
    EXPECT_EQ(s["runtimeType"], 0);
    EXPECT_EQ(s["userDataFolder"], setup_.userDataFolder);
    EXPECT_TRUE(std::filesystem::is_directory(support::utf8Path(setup_.userDataFolder)));
    EXPECT_EQ(s["navigations"], Json::array({std::string(kOrigin) + "/"}));
    EXPECT_EQ(s["filters"],
              Json::array({Json{{"uri", std::string(kOrigin) + "/*"}, {"context", 0}}}));
    EXPECT_EQ(s["settings"], (Json{{"statusBar", false},
                                   {"devTools", false},
                                   {"contextMenus", false},
                                   {"hostObjects", false},
                                   {"zoomControl", false}}));
    // Expected opaque although the options give alpha 1, stored alpha first.
    EXPECT_EQ(s["background"], Json::array({255, 2, 6, 23}))
        << "opaque: the runtime takes no other alpha";
    ASSERT_EQ(s["scripts"].size(), 1u);
    std::string bridge = s["scripts"][0];
    EXPECT_NE(bridge.find("window.chrome.webview.postMessage"), std::string::npos);
    EXPECT_NE(bridge.find(R"(["Echo"])"), std::string::npos);

    // The first page, as the view asks for it: the router's document with the bridge in its head.
    auto page = client_->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // The bridge script must sit right after the opening html tag: find returns 21, the length of
    // "<!DOCTYPE html><html>".
    EXPECT_EQ(page->body.find("<head><script>" + bridge + "</script><title>"),
              std::string("<!DOCTYPE html><html>").size())
        << page->body.substr(0, 200);

    struct Resource {
        const char* target;
        const char* destination;
        int status;
        const char* type;
    };
    // The shell's own handler serves the files below the asset root (the
    // launcher's router answers "/static/..." before it).
    const Resource resources[] = {
        {"/img/logo.png", "image", 200, "image/png"},
        {"/img/logo%2Epng?v=1#top", "image", 200, "image/png"},
        {"/css/pages.css", "style", 200, "text/css"},
        {"/missing.png", "image", 404, "text/plain; charset=utf-8"},
        // A document the view would save as a download is refused.
        {"/vendor/space-grotesk/files/space-grotesk-latin-ext-400-normal.woff2", "document", 204,
         ""},
        {"/vendor/space-grotesk/files/space-grotesk-latin-ext-400-normal.woff2", "font", 200,
         "font/woff2"},
    };
    // Sec-Fetch-Dest is sent as the view would. "logo%2Epng?v=1#top" must decode %2E to '.' and
    // drop the query and fragment. The same font path is refused as a "document" but served as a
    // "font".
    for (const Resource& r : resources) {
        auto answer = client_->Get(r.target, {{"Sec-Fetch-Dest", r.destination}});
        ASSERT_TRUE(answer) << r.target;
        EXPECT_EQ(answer->status, r.status) << r.target;
        // A 204 answer carries no body, so its type is not checked.
        if (r.status != 204) {
            EXPECT_EQ(answer->get_header_value("Content-Type"), r.type) << r.target;
        }
    }
}

TEST_F(WebView2Shell, DevelopmentBuildsKeepTheDeveloperTools) {
    start(options(), true);
    Json settings = state()["settings"];
    EXPECT_EQ(settings["devTools"], true);
    EXPECT_EQ(settings["contextMenus"], true);
    EXPECT_EQ(settings["statusBar"], false);
}

// An unknown method is answered with ok false and its name in the message; a non-list `args` is
// answered with ok false.
TEST_F(WebView2Shell, BoundCallsAreAnsweredAndEventsArriveInOrder) {
    start(options());
    // Non-ASCII and markup characters must come back unchanged inside the JSON answer.
    message(Json{{"id", 1}, {"method", "Echo"}, {"args", {Json{{"a", "é<&>"}}}}});
    message(Json{{"id", 2}, {"method", "Missing"}, {"args", Json::array()}});
    message(Json{{"id", 3}, {"method", "Echo"}, {"args", "not a list"}});
    EXPECT_EQ(answerTo(1), (Json{{"id", 1}, {"ok", true}, {"value", {{"a", "é<&>"}}}}));
    EXPECT_EQ(answerTo(2), (Json{{"id", 2}, {"ok", false}, {"value", "unknown method: Missing"}}));
    EXPECT_EQ(answerTo(3)["ok"], false);

    // Emitted from the test thread; all 20 must be posted in emission order, which the index check
    // below verifies.
    for (int i = 0; i < 20; ++i) window().emit("pushToast", Json{{"n", i}});
    std::vector<Json> events;
    ASSERT_TRUE(waitUntil(
        [&] {
            events.clear();
            for (const auto& m : posted()) {
                if (m.contains("event")) events.push_back(m);
            }
            return events.size() == 20;
        },
        10s));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(events[i], (Json{{"event", "pushToast"}, {"payload", {{"n", i}}}}));
    }
}

// The sources that must be ignored are another host, a host that only begins with the origin, a
// plain http scheme, a user-info prefix, about:blank and an empty source.
TEST_F(WebView2Shell, MessagesFromAnyOtherSourceGetNoAnswer) {
    start(options());
    const char* foreign[] = {
        "https://evil.example/",
        "https://app.halvora.invalid.evil.example/",
        "http://app.halvora.invalid/",
        "https://app.halvora.invalid@evil.example/",
        "about:blank",
        "",
    };
    int64_t id = 100;
    for (const char* source : foreign) {
        message(Json{{"id", id++}, {"method", "Echo"}, {"args", {source}}}, source);
    }
    // The own origin in upper case is accepted, so scheme and host are compared without regard to
    // case.
    message(Json{{"id", 200}, {"method", "Echo"}, {"args", {"own"}}},
            "HTTPS://APP.HALVORA.INVALID/");
    ASSERT_EQ(answerTo(200)["value"], "own");
    // After the last answer arrives, a short wait lets any late answer to a foreign message show
    // up before the check.
    std::this_thread::sleep_for(300ms);
    for (const auto& m : posted()) {
        int64_t answered = m.value("id", int64_t{-1});
        // After the loop, id is 106, so any answer with an id from 100 to 105 fails the test.
        EXPECT_FALSE(answered >= 100 && answered < id) << m;
    }
}

// A copy of the helper program acts as the system browser. Each opened address must reach it as
// its only argument.
TEST_F(WebView2Shell, LeavingThePagesIsRefusedAndOnlyTheUsersLinksReachTheBrowser) {
    TempDir dir;
    std::string browser = dir.file("Browser.exe");
    std::filesystem::copy_file(
        support::utf8Path(platform::executableDir() + "\\halvora_test_helper.exe"),
        support::utf8Path(browser));
    // Points the launcher at the copied program for this test.
    ScopedEnv chosen("HALVORA_BROWSER", browser);
    start(options());

    struct Case {
        const char* path;  // the stand-in's control path
        const char* uri;
        bool user;
        bool frame;
        bool stopped;  // cancelled, or handled without a window
        bool opened;   // the system browser got the address
    };
    const Case cases[] = {
        {"/__standin/navigate", "https://app.halvora.invalid/index.html", false, false, false,
         false},
        {"/__standin/navigate", "HTTPS://App.Halvora.Invalid/", false, false, false, false},
        {"/__standin/navigate", "https://app.halvora.invalid/", false, true, false, false},
        {"/__standin/navigate", "https://halvora.example/news/1", true, false, true, true},
        {"/__standin/navigate", "mailto:support@halvora.example", true, false, true, true},
        {"/__standin/navigate", "https://halvora.example/by-script", false, false, true, false},
        {"/__standin/navigate", "https://app.halvora.invalid.evil.example/", false, false, true,
         false},
        {"/__standin/navigate", "file:///C:/windows/win.ini", true, false, true, false},
        {"/__standin/navigate", "https://ads.example/frame", false, true, true, false},
        {"/__standin/navigate", "https://ads.example/clicked-in-frame", true, true, true, true},
        {"/__standin/new-window", "https://discord.example/halvora", true, false, true, true},
        {"/__standin/new-window", "https://popup.example/", false, false, true, false},
        {"/__standin/new-window", "https://app.halvora.invalid/", true, false, true, false},
    };
    int index = 0;
    std::vector<std::pair<std::string, const Case*>> reports;
    // Own-origin navigations go ahead, in any case and in frames. User-initiated external
    // addresses are stopped and handed to the browser. Scripted, framed or file: addresses are
    // stopped and not handed on. Every new window is handled; only a user's external one is
    // opened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string report = dir.file("report-" + std::to_string(index++) + ".json");
        // Each case gets its own report file, so each opened address can be matched with its case.
        ScopedEnv reportTo("HALVORA_HELPER_REPORT", report);
        Json answer = control(c.path, Json{{"uri", c.uri}, {"user", c.user}, {"frame", c.frame}});
        // A navigation answers with "cancelled" and a new-window request with "handled"; either
        // counts as stopped.
        bool stopped = answer.contains("cancelled") ? answer["cancelled"].get<bool>()
                                                    : answer["handled"].get<bool>();
        EXPECT_EQ(stopped, c.stopped);
        // Waiting for this case's report before the variable is changed for the next case ties
        // each launch to its own file.
        if (c.opened) {
            ASSERT_TRUE(
                waitUntil([&] { return std::filesystem::exists(support::utf8Path(report)); }, 20s));
        }
        reports.emplace_back(report, &c);
    }
    // Gives any late, unexpected launch time to write its report before the absent ones are
    // checked.
    std::this_thread::sleep_for(1s);
    for (const auto& [report, c] : reports) {
        SCOPED_TRACE(c->uri);
        auto got = support::parseJson(testing_support::readFile(report));
        // A case that must not open anything must leave no readable report.
        EXPECT_EQ(got.has_value(), c->opened);
        if (got) {
            EXPECT_EQ((*got)["arguments"], Json::array({c->uri}));
        }
    }

    // Every kind asked, including the unknown 99, must get the same state, 2.
    for (int kind : {2, 4, 99}) {
        EXPECT_EQ(control("/__standin/permission", Json{{"kind", kind}})["state"], 2) << kind;
    }
}

// Kind 6 changes nothing the test counts: after kind 1 the only new navigation is the "reload",
// and the view keeps one controller.
TEST_F(WebView2Shell, AFailedProcessIsRecoveredAndCallsGoOn) {
    start(options());
    // A helper process (the GPU's) recovers by itself.
    control("/__standin/fail", Json{{"kind", 6}});
    // A renderer that ended: the runtime shows its error page in a new one; the page is
    // loaded again in the same view.
    control("/__standin/fail", Json{{"kind", 1}});
    // The "reload" entry marks the page loaded again in the same view, which is why controllers
    // stays at 1.
    ASSERT_TRUE(waitUntil([&] { return state()["navigations"].size() == 2; }, 20s));
    EXPECT_EQ(state()["navigations"][1], "reload");
    EXPECT_EQ(state()["controllers"], 1);
    // The browser process ended, closing the view: it is made anew, bridge and page with it.
    control("/__standin/fail", Json{{"kind", 0}});
    ASSERT_TRUE(waitUntil(
        [&] {
            Json s = state();
            return s["controllers"] == 2 && s["navigations"].size() == 3;
        },
        20s));
    // After the browser process failed, there is a second environment, one closed controller and a
    // second bridge script; a call afterwards is still answered.
    Json s = state();
    EXPECT_EQ(s["environments"], 2);
    EXPECT_EQ(s["closed"], 1);
    EXPECT_EQ(s["scripts"].size(), 2u) << "the new view has the bridge too";
    message(Json{{"id", 5}, {"method", "Echo"}, {"args", {"again"}}});
    EXPECT_EQ(answerTo(5)["value"], "again");
}

// The view is made anew three times (controllers 2, 3 and 4). A fourth browser-process failure is
// not recovered and shows a notice instead.
TEST_F(WebView2Shell, AViewThatKeepsFailingIsLeftAndTheUserIsTold) {
    start(options());
    // Each failure must produce its new controller before the next one is sent.
    for (int made = 2; made <= 4; ++made) {
        control("/__standin/fail", Json{{"kind", 0}});
        ASSERT_TRUE(waitUntil([&] { return state()["controllers"] == made; }, 20s)) << made;
    }
    // #32770 is the system dialog class; the notice carries the window's title.
    control("/__standin/fail", Json{{"kind", 0}});
    HWND notice = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            notice = FindWindowW(L"#32770", L"Halvora Launcher");
            return notice != nullptr;
        },
        20s));
    // The Echo round trip shows the UI thread is still answering; no fifth controller may have
    // been made.
    settleUi();
    EXPECT_EQ(state()["controllers"], 4) << "a fourth failure within minutes is not recovered";
    // Dismisses the notice so the test can end.
    PostMessageW(notice, WM_CLOSE, 0, 0);
}

// Size, position, icons and zoom, first at the starting DPI and then through two DPI changes.
TEST_F(WebView2Shell, TheWindowIsFramelessCentredScaledAndIconed) {
    start(options());
    HWND launcher = own();
    ASSERT_TRUE(IsWindow(launcher));
    wchar_t className[64] = {};
    GetClassNameW(launcher, className, 64);
    EXPECT_STREQ(className, L"HalvoraLauncherWindow");
    LONG style = GetWindowLongW(launcher, GWL_STYLE);
    // No caption, sizing frame or maximise box; the minimise box stays so the taskbar can minimise
    // the window.
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << std::hex << style;
    EXPECT_NE(style & WS_MINIMIZEBOX, 0) << "the taskbar can minimise it";
    EXPECT_TRUE(IsWindowVisible(launcher));

    UINT dpi = GetDpiForWindow(launcher);
    RECT client{}, frame{};
    GetClientRect(launcher, &client);
    GetWindowRect(launcher, &frame);
    // The client area is the option size scaled by DPI: at 144 DPI, 1250 becomes 1875 and 750
    // becomes 1125.
    EXPECT_EQ(client.right, MulDiv(1250, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(750, dpi, 96));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(launcher, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Centred in the work area to within one pixel on each axis.
    EXPECT_NEAR(frame.left - monitor.rcWork.left, monitor.rcWork.right - frame.right, 1);
    EXPECT_NEAR(frame.top - monitor.rcWork.top, monitor.rcWork.bottom - frame.bottom, 1);
    // The view fills the client area exactly.
    EXPECT_EQ(state()["bounds"], Json::array({0, 0, client.right, client.bottom}));
    EXPECT_NE(SendMessageW(launcher, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(launcher, WM_GETICON, ICON_SMALL, 0), 0);

    EXPECT_EQ(state()["zoom"], 1.0);

    // Moved to a monitor at 400 %: the window would be 5000 by 3000 pixels, larger than the
    // work area; it shrinks into it, its aspect kept, and the page is zoomed out alike.
    const RECT& work = monitor.rcWork;
    // 384 DPI is four times 96, so the suggestion is 1250 × 4 by 750 × 4, and its top is 40 pixels
    // above the work area. On a 1920 by 1040 work area, the limits are 0.384 and 0.347, so the
    // zoom is 0.347 and the window 1733 by 1040.
    RECT suggested{work.left + 10, work.top - 40, work.left + 10 + 5000, work.top - 40 + 3000};
    SendMessageW(launcher, WM_DPICHANGED, MAKEWPARAM(384, 384),
                 reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(launcher, &frame);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    EXPECT_GE(frame.left, work.left);
    EXPECT_EQ(frame.top, work.top) << "the title bar stays on the screen";
    EXPECT_LE(frame.right, work.right);
    EXPECT_LE(frame.bottom, work.bottom);
    EXPECT_TRUE(width == work.right - work.left || height == work.bottom - work.top);
    // The same factor shrinks the window and zooms the page, so width and height each equal 5000
    // or 3000 times the zoom.
    double zoom = state()["zoom"];
    EXPECT_LT(zoom, 1);
    EXPECT_NEAR(width, 5000 * zoom, 1);
    EXPECT_NEAR(height, 3000 * zoom, 1);
    EXPECT_EQ(state()["bounds"], Json::array({0, 0, width, height}));

    // Back on a monitor at 100 %, where the system suggests: full size again.
    suggested = {work.left + 5, work.top + 6, work.left + 5 + width / 4, work.top + 6 + height / 4};
    // At 96 DPI, the suggested position is taken, but the size returns to the full 1250 by 750,
    // since a frameless window's frame equals its client area.
    SendMessageW(launcher, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(launcher, &frame);
    EXPECT_EQ(frame.left, work.left + 5);
    EXPECT_EQ(frame.top, work.top + 6);
    EXPECT_EQ(frame.right - frame.left, 1250);
    EXPECT_EQ(frame.bottom - frame.top, 750);
    EXPECT_EQ(state()["zoom"], 1.0);
}

// Each pass starts and ends its own UI thread in one test.
TEST_F(WebView2Shell, ADoubleClickOnTheDragRegionMaximisesOnlyAResizableWindow) {
    for (bool resizable : {false, true}) {
        SCOPED_TRACE(resizable ? "resizable" : "fixed size");
        shell::WindowOptions o = options();
        o.resizable = resizable;
        start(std::move(o));
        // The message the page sends for a double click on the drag region.
        message(Json{{"window", "maximise"}});
        settleUi();
        EXPECT_EQ(IsZoomed(own()) != FALSE, resizable);
        // Joins the UI thread; gtest's own TearDown call afterwards finds nothing to join.
        TearDown();
        // Cleared so the next start waits for the new window, and the server is reset so its
        // navigation count starts from 0 again.
        window_ = nullptr;
        control("/__standin/reset");
    }
}

// A window of another thread, with the browser engines' class and the launcher's name in its
// title, must stay unchanged. Finding windows by class or title would hit it.
TEST_F(WebView2Shell, WindowOperationsActOnTheLaunchersOwnWindowOnly) {
    // Another program's window of the browser engines' class, its title holding the launcher's
    // name.
    std::atomic<HWND> foreign{nullptr};
    std::atomic<DWORD> foreignThread{0};
    // The window lives on its own thread with its own message loop, so it answers window messages
    // while the test runs.
    std::thread other([&] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Chrome_WidgetWin_1";
        RegisterClassExW(&windowClass);
        HWND window = CreateWindowExW(0, L"Chrome_WidgetWin_1", L"#general | Halvora - Discord",
                                      WS_OVERLAPPEDWINDOW, 20, 20, 500, 400, nullptr, nullptr,
                                      windowClass.hInstance, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        // The thread id is stored before the window handle, so once `foreign` is non-null the id
        // is set too.
        foreignThread = GetCurrentThreadId();
        foreign = window;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(window);
    });
    // foreignUntouched compares against this frame and also requires the window to exist, be
    // visible, not be minimised and not be topmost.
    ASSERT_TRUE(waitUntil([&] { return foreign.load() != nullptr; }, 10s));
    RECT foreignFrame{};
    GetWindowRect(foreign, &foreignFrame);
    // Checks that the other window still exists, is visible, is not minimised or topmost, and
    // keeps its frame.
    auto foreignUntouched = [&] {
        RECT now{};
        GetWindowRect(foreign, &now);
        return IsWindow(foreign) && IsWindowVisible(foreign) && !IsIconic(foreign) &&
               (GetWindowLongW(foreign, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0 &&
               EqualRect(&now, &foreignFrame);
    };

    start(options());
    HWND launcher = own();
    ASSERT_NE(launcher, foreign.load());
    // settleUi makes sure the operation has reached the UI thread before its effect is checked.
    auto after = [&](const std::function<void()>& op, const std::function<bool()>& expected) {
        op();
        settleUi();
        EXPECT_TRUE(expected());
        EXPECT_TRUE(foreignUntouched());
    };
    after([&] { window().minimise(); }, [&] { return IsIconic(launcher) != FALSE; });
    EXPECT_EQ(state()["visible"], false) << "a minimised window's view rests";
    after([&] { window().unminimise(); }, [&] { return !IsIconic(launcher); });
    after([&] { window().setAlwaysOnTop(true); },
          [&] { return (GetWindowLongW(launcher, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; });
    after([&] { window().setAlwaysOnTop(false); },
          [&] { return (GetWindowLongW(launcher, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0; });
    after([&] { window().hide(); }, [&] { return !IsWindowVisible(launcher); });
    EXPECT_EQ(state()["visible"], false);
    after([&] { window().show(); }, [&] { return IsWindowVisible(launcher) != FALSE; });
    EXPECT_EQ(state()["visible"], true);
    // A quit and the system's close both ask the before-close hook, which hides the window.
    after([&] { window().quit(); }, [&] { return !IsWindowVisible(launcher); });
    window().show();
    after([&] { PostMessageW(launcher, WM_CLOSE, 0, 0); },
          [&] { return IsWindow(launcher) && !IsWindowVisible(launcher); });
    // Both quit and WM_CLOSE went through onBeforeClose, and allowClose_ is still false, so each
    // only hid the window.
    EXPECT_EQ(closeRequests_.load(), 2);

    // WM_QUIT ends the other thread's GetMessageW loop; it then destroys its window on its own
    // thread before the join.
    PostThreadMessageW(foreignThread, WM_QUIT, 0, 0);
    other.join();
}
