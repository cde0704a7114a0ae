// Native shell backend on Windows: one Win32 window holding a WebView2 view.
// Pages come from the asset pipeline through WebResourceRequested on the
// launcher's own origin; page script reaches bound methods through web
// messages and gets answers and events as web messages. Only the UI thread
// (the one running the message loop) touches the window and the view; other
// threads post work to it.
#include "shell/webview2_windows.hpp"

#include <windows.h>
// windows.h first.
#include <shlwapi.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>

#include "net/url.hpp"
#include "platform/browser_open/browser_open.hpp"
#include "platform/termination/termination.hpp"
#include "shell/common.hpp"
#include "shell/window_fit.hpp"
#include "support/background.hpp"
#include "support/com_windows.hpp"
#include "support/log.hpp"
#include "support/os/icon_windows.hpp"
#include "support/os/wide_windows.hpp"
#include "support/text.hpp"
#include "support/utf8_path.hpp"

namespace shell::detail {

namespace {

using namespace webview2;
namespace com = support::com;
using support::os::widen;

constexpr const wchar_t* kWindowClass = L"HalvoraLauncherWindow";
constexpr UINT kRunMessage = WM_APP + 1;  // work posted to the UI thread
// The launcher's own origin: no such host exists, every request to it is
// answered by the launcher.
constexpr std::string_view kOrigin = "https://app.halvora.invalid";
constexpr const wchar_t* kStartAddress = L"https://app.halvora.invalid/";
constexpr const wchar_t* kResourceFilter = L"https://app.halvora.invalid/*";
// A view that fails more often than this within kRecoveryPeriod is left as it
// is: the runtime keeps failing, and the user is told.
constexpr size_t kMaxRecoveries = 3;
constexpr auto kRecoveryPeriod = std::chrono::minutes(5);
constexpr const wchar_t* kFailureNotice =
    L"The launcher's window stopped working because the WebView2 runtime keeps failing.\n\n"
    L"Close the launcher from its tray icon and start it again. If this happens again, "
    L"repair the WebView2 runtime in Windows' installed apps.";

// Calls go out and answers and events come back as web messages: {"id",
// "ok", "value"} settles a call, {"event", "payload"} delivers an event.
constexpr const char* kWebView2Transport = R"JS({
    send(id, method, args) { window.chrome.webview.postMessage({ id, method, args }); },
    onSubscribe() {},
    drag() { window.chrome.webview.postMessage({ window: 'drag' }); },
    maximise() { window.chrome.webview.postMessage({ window: 'maximise' }); },
    listening: window.chrome.webview.addEventListener('message', (e) => {
      const m = e.data;
      if (!m || typeof m !== 'object') return;
      if ('event' in m) window.__halvora.deliver(m.event, m.payload);
      else window.__halvora.settle(m.id, m.ok, m.value);
    }),
  })JS";

struct WebViewShell {
    WindowOptions options;
    WebView2Setup setup;
    Window handle;
    Handler assets;
    std::wstring bridge;
    HWND window = nullptr;  // set once as it is created, before any other thread sees the shell
    HBRUSH background = nullptr;
    // UI thread only.
    com::Ref<ICoreWebView2Environment> environment;
    com::Ref<ICoreWebView2Controller> controller;
    com::Ref<ICoreWebView2> view;
    // The page's zoom: below 1 when the window shrank to fit its monitor, so
    // that the page is laid out at its own size all the same.
    double zoom = 1;
    bool started = false;                                          // the start-up hook has run
    std::deque<std::chrono::steady_clock::time_point> recoveries;  // within kRecoveryPeriod
    bool gaveUp = false;  // the view failed too often to be recovered again
    bool shuttingDown = false;
    std::string failure;  // why the first view could not be made
    // Work posted to the UI thread.
    std::mutex mu;
    std::deque<std::function<void()>> work;  // under mu
};

void runOnUi(WebViewShell* shell, std::function<void()> task) {
    {
        std::lock_guard lock(shell->mu);
        shell->work.push_back(std::move(task));
    }
    PostMessageW(shell->window, kRunMessage, 0, 0);
}

void runPosted(WebViewShell* shell) {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(shell->mu);
        tasks.swap(shell->work);
    }
    for (const auto& task : tasks) support::runGuarded("[Shell] UI task", task);
}

// Whether `uri` is one of the launcher's own documents: the launcher's
// origin, its scheme and host compared without regard to case.
bool isOwnAddress(std::string_view uri) {
    return uri.size() >= kOrigin.size() &&
           support::equalsIgnoreCase(uri.substr(0, kOrigin.size()), kOrigin) &&
           (uri.size() == kOrigin.size() || uri[kOrigin.size()] == '/');
}

void post(WebViewShell* shell, const Json& message) {
    if (shell->view) shell->view->PostWebMessageAsJson(widen(support::dumpJson(message)).c_str());
}

// Sizes the view to the window and shows it only while the window shows.
void fitView(WebViewShell* shell, bool visible) {
    if (!shell->controller) return;
    RECT client{};
    GetClientRect(shell->window, &client);
    shell->controller->put_Bounds(client);
    shell->controller->put_ZoomFactor(shell->zoom);
    shell->controller->put_IsVisible(visible ? TRUE : FALSE);
}

void shutDown(WebViewShell* shell) {
    if (shell->shuttingDown) return;
    shell->shuttingDown = true;
    if (shell->options.onShutdown) shell->options.onShutdown(shell->handle);
    if (shell->controller) shell->controller->Close();
    shell->view.reset();
    shell->controller.reset();
    shell->environment.reset();
    DestroyWindow(shell->window);
}

// A close request: the before-close hook may refuse it.
void requestClose(WebViewShell* shell) {
    if (shell->options.onBeforeClose && shell->options.onBeforeClose(shell->handle)) return;
    shutDown(shell);
}

void showWindow(WebViewShell* shell) {
    ShowWindow(shell->window, IsIconic(shell->window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(shell->window);
}

// The drag region: a press there moves the window as its caption would.
void beginDrag(WebViewShell* shell) {
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    // Posted: the move loop runs from the message loop, not inside the view's callback.
    PostMessageW(shell->window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

// A double click on the drag region maximises or restores a resizable window.
void toggleMaximised(WebViewShell* shell) {
    if (!shell->options.resizable) return;
    ShowWindow(shell->window, IsZoomed(shell->window) ? SW_RESTORE : SW_MAXIMIZE);
}

// Leaving the launcher's pages: an http, https or mailto address the user
// followed goes to the system browser; anything else is only refused.
void leavePages(WebViewShell* shell, const std::string& uri, BOOL userInitiated) {
    if (userInitiated && !isOwnAddress(uri) && platform::isOpenableURL(uri)) {
        shell->handle.openInBrowser(uri);
    } else {
        // The address is not logged: it may carry anything the page put there.
        logf("[Shell] Refused a navigation away from the launcher's pages");
    }
}

HRESULT onNavigationStarting(WebViewShell* shell, ICoreWebView2NavigationStartingEventArgs* args) {
    std::string uri = com::readString([&](LPWSTR* out) { return args->get_Uri(out); });
    if (isOwnAddress(uri)) return S_OK;
    args->put_Cancel(TRUE);
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    leavePages(shell, uri, user);
    return S_OK;
}

HRESULT onNewWindow(WebViewShell* shell, ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled without a window: the launcher has one window only.
    args->put_Handled(TRUE);
    std::string uri = com::readString([&](LPWSTR* out) { return args->get_Uri(out); });
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    leavePages(shell, uri, user);
    return S_OK;
}

HRESULT onPermission(ICoreWebView2PermissionRequestedEventArgs* args) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    logf("[Shell] Refused a permission the page asked for");
    return S_OK;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        default:
            return "";
    }
}

// Whether the view shows a document of this type rather than saving it as a download.
bool shownAsDocument(const Response& response) {
    auto type = response.headers.find("Content-Type");
    if (type == response.headers.end()) return false;
    std::string lower = support::toLowerAscii(type->second);
    return support::startsWith(lower, "text/") || support::startsWith(lower, "image/") ||
           support::startsWith(lower, "application/javascript") ||
           support::startsWith(lower, "application/json");
}

// The launcher's answer to a request of the view, or 403 outside its origin.
Response answerRequest(WebViewShell* shell, const std::string& uri, const std::string& method,
                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (!isOwnAddress(uri)) return Response{403, {}, "Forbidden"};
    std::string target = uri.substr(kOrigin.size());
    target = target.substr(0, target.find('#'));
    auto mark = target.find('?');
    Request request;
    request.method = method.empty() ? "GET" : method;
    request.path = net::decodePath(target.substr(0, mark));
    if (request.path.empty()) request.path = "/";
    if (mark != std::string::npos) request.query = target.substr(mark + 1);
    Response response;
    shell->assets(request, response);
    // A document the view would save instead of showing is refused: the
    // launcher's window takes no downloads.
    if (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT && response.status == 200 &&
        !shownAsDocument(response)) {
        logf("[Shell] Refused a download");
        return Response{204, {}, ""};
    }
    return response;
}

HRESULT onResourceRequested(WebViewShell* shell, ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!shell->environment) return S_OK;  // a view being replaced
    com::Ref<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    std::string uri = com::readString([&](LPWSTR* out) { return request->get_Uri(out); });
    std::string method = com::readString([&](LPWSTR* out) { return request->get_Method(out); });
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    args->get_ResourceContext(&context);
    Response response = answerRequest(shell, uri, method, context);

    std::string headers;
    for (const auto& [name, value] : response.headers) {
        headers += (headers.empty() ? "" : "\r\n") + name + ": " + value;
    }
    auto content = com::Ref<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                          static_cast<UINT>(response.body.size())));
    com::Ref<ICoreWebView2WebResourceResponse> answer;
    if (content && SUCCEEDED(shell->environment->CreateWebResourceResponse(
                       content.get(), response.status, widen(reasonPhrase(response.status)).c_str(),
                       widen(headers).c_str(), answer.put()))) {
        args->put_Response(answer.get());
    }
    return S_OK;
}

void settle(WebViewShell* shell, int64_t id, const CallOutcome& outcome) {
    bool ok = outcome.status == CallStatus::ok;
    post(shell, Json{{"id", id}, {"ok", ok}, {"value", ok ? outcome.value : Json(outcome.error)}});
}

HRESULT onWebMessage(WebViewShell* shell, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Only the launcher's own document may call (the view's top document:
    // frames have messages of their own, which nothing here listens to).
    std::string source = com::readString([&](LPWSTR* out) { return args->get_Source(out); });
    if (!isOwnAddress(source)) {
        logf("[Shell] Ignored a bridge message from a page that is not the launcher's");
        return S_OK;
    }
    std::string text =
        com::readString([&](LPWSTR* out) { return args->get_WebMessageAsJson(out); });
    auto message = support::parseJson(text);
    if (!message || !message->is_object()) return S_OK;
    if (auto windowOp = support::stringMember(*message, "window")) {
        if (*windowOp == "drag") beginDrag(shell);
        if (*windowOp == "maximise") toggleMaximised(shell);
        return S_OK;
    }
    auto id = support::integerMember(*message, "id");
    auto method = support::stringMember(*message, "method");
    if (!id || !method) return S_OK;
    Json callArgs = message->contains("args") ? (*message)["args"] : Json::array();
    // Bound calls run on worker threads, several at a time.
    support::runInBackground(
        "[Shell] Bound call", [shell, id = *id, method = *method, callArgs = std::move(callArgs)] {
            CallOutcome outcome = callBound(shell->options.bound, method, callArgs);
            runOnUi(shell, [shell, id, outcome] { settle(shell, id, outcome); });
        });
    return S_OK;
}

void createView(WebViewShell* shell);

// Whether one more recovery of the view is within the budget; counts it if so.
bool mayRecover(WebViewShell* shell) {
    auto now = std::chrono::steady_clock::now();
    while (!shell->recoveries.empty() && now - shell->recoveries.front() > kRecoveryPeriod) {
        shell->recoveries.pop_front();
    }
    if (shell->recoveries.size() >= kMaxRecoveries) return false;
    shell->recoveries.push_back(now);
    return true;
}

// The view cannot be recovered: the window stays as it is, and a message box
// tells the user how to go on (on a thread of its own, so that the window
// keeps answering meanwhile).
void giveUp(WebViewShell* shell, const std::string& why) {
    if (shell->gaveUp) return;
    shell->gaveUp = true;
    logf("[Shell] The web view is not recovered: %s", why.c_str());
    support::runInBackground("[Shell] Failure notice", [title = widen(shell->options.title)] {
        MessageBoxW(nullptr, kFailureNotice, title.c_str(),
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    });
}

// The view could not be made: before the start-up hook, the window closes and
// the backend reports why; later, the user is told.
void viewFailed(WebViewShell* shell, const std::string& reason) {
    if (shell->started) {
        giveUp(shell, "cannot recreate the web view: " + reason);
        return;
    }
    shell->failure = reason;
    shell->shuttingDown = true;
    DestroyWindow(shell->window);
}

// A crashed browser process leaves the view closed: it is made anew, which
// loads the page again. A crashed or hung renderer is replaced by the runtime
// with its error page: the page is loaded again. Failures of helper processes
// (GPU, utilities) are recovered by the runtime itself.
HRESULT onProcessFailed(WebViewShell* shell, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    args->get_ProcessFailedKind(&kind);
    bool browserGone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!browserGone && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        logf("[Shell] A helper process of the web view failed (kind %d)", static_cast<int>(kind));
        return S_OK;
    }
    logf("[Shell] The web view's process failed (kind %d); %s", static_cast<int>(kind),
         browserGone ? "recreating the view" : "reloading the page");
    // Not from inside the failing view's own callback, and once for a view
    // that reports twice before the first recovery runs.
    ICoreWebView2Controller* failed = shell->controller.get();
    runOnUi(shell, [shell, failed, browserGone] {
        if (shell->shuttingDown || shell->gaveUp || shell->controller.get() != failed) return;
        if (!mayRecover(shell)) {
            giveUp(shell, "it failed more than " + std::to_string(kMaxRecoveries) +
                              " times within " + std::to_string(kRecoveryPeriod.count()) +
                              " minutes");
            return;
        }
        if (!browserGone) {
            if (shell->view) shell->view->Reload();
            return;
        }
        if (shell->controller) shell->controller->Close();
        shell->view.reset();
        shell->controller.reset();
        shell->environment.reset();
        createView(shell);
    });
    return S_OK;
}

void applySettings(WebViewShell* shell) {
    com::Ref<ICoreWebView2Settings> settings;
    if (FAILED(shell->view->get_Settings(settings.put())) || !settings) return;
    BOOL development = shell->setup.development ? TRUE : FALSE;
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(development);
    settings->put_AreDefaultContextMenusEnabled(development);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
}

template <typename Interface, typename Run>
com::Ref<Interface> handler(Run&& run) {
    return com::makeHandler<Interface>(std::forward<Run>(run));
}

// Runs `run(args)` for each of the view's events that `add` subscribes to,
// for as long as the view lives.
template <typename EventHandler, typename Run>
void subscribe(ICoreWebView2* view,
               HRESULT (ICoreWebView2::*add)(EventHandler*, EventRegistrationToken*), Run run) {
    EventRegistrationToken token{};
    (view->*add)(
        handler<EventHandler>([run](ICoreWebView2*, auto* args) { return run(args); }).get(),
        &token);
}

void listen(WebViewShell* shell) {
    ICoreWebView2* view = shell->view.get();
    auto navigation = [shell](auto* args) { return onNavigationStarting(shell, args); };
    subscribe(view, &ICoreWebView2::add_NavigationStarting, navigation);
    subscribe(view, &ICoreWebView2::add_FrameNavigationStarting, navigation);
    subscribe(view, &ICoreWebView2::add_NewWindowRequested,
              [shell](auto* args) { return onNewWindow(shell, args); });
    subscribe(view, &ICoreWebView2::add_PermissionRequested, onPermission);
    subscribe(view, &ICoreWebView2::add_ProcessFailed,
              [shell](auto* args) { return onProcessFailed(shell, args); });
    subscribe(view, &ICoreWebView2::add_WebMessageReceived,
              [shell](auto* args) { return onWebMessage(shell, args); });
    view->AddWebResourceRequestedFilter(kResourceFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    subscribe(view, &ICoreWebView2::add_WebResourceRequested,
              [shell](auto* args) { return onResourceRequested(shell, args); });
}

// The runtime takes an opaque or a transparent background only.
void paintViewBackground(WebViewShell* shell) {
    auto controller2 = shell->controller.query<ICoreWebView2Controller2>();
    if (!controller2) return;
    const Colour& c = shell->options.background;
    controller2->put_DefaultBackgroundColor(
        COREWEBVIEW2_COLOR{static_cast<BYTE>(c.alpha == 0 ? 0 : 255), c.red, c.green, c.blue});
}

HRESULT onController(WebViewShell* shell, HRESULT result, ICoreWebView2Controller* created) {
    if (FAILED(result) || created == nullptr) {
        viewFailed(shell, support::os::errorText("the WebView2 runtime made no view",
                                                 static_cast<DWORD>(result)));
        return S_OK;
    }
    if (shell->shuttingDown) {
        created->Close();
        return S_OK;
    }
    shell->controller = com::Ref<ICoreWebView2Controller>::share(created);
    if (FAILED(created->get_CoreWebView2(shell->view.put())) || !shell->view) {
        viewFailed(shell, "the WebView2 runtime's view has no page");
        return S_OK;
    }
    applySettings(shell);
    listen(shell);
    paintViewBackground(shell);
    fitView(shell, IsWindowVisible(shell->window) && !IsIconic(shell->window));
    // The bridge runs in every document before the document's own scripts
    // (the document served for "/" carries it as well, as with every shell);
    // the first page is asked for once the script is in place.
    HRESULT asked = shell->view->AddScriptToExecuteOnDocumentCreated(
        shell->bridge.c_str(),
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([shell](
                                                                                      HRESULT added,
                                                                                      LPCWSTR) {
            if (FAILED(added)) logf("[Shell] The bridge script could not be added");
            if (shell->view) shell->view->Navigate(kStartAddress);
            return S_OK;
        }).get());
    if (FAILED(asked)) {
        logf("[Shell] The bridge script could not be added");
        shell->view->Navigate(kStartAddress);
    }
    if (!shell->started) {
        shell->started = true;
        if (shell->options.onStartup) {
            support::runInBackground("[Shell] startup",
                                     [shell] { shell->options.onStartup(shell->handle); });
        }
    }
    return S_OK;
}

HRESULT onEnvironment(WebViewShell* shell, HRESULT result, ICoreWebView2Environment* created) {
    if (FAILED(result) || created == nullptr) {
        viewFailed(shell, support::os::errorText("the WebView2 runtime made no environment",
                                                 static_cast<DWORD>(result)));
        return S_OK;
    }
    shell->environment =
        com::Ref<ICoreWebView2Environment>::share(created).query<ICoreWebView2Environment>();
    if (!shell->environment) {
        viewFailed(shell, "the WebView2 runtime's environment has an unknown interface");
        return S_OK;
    }
    HRESULT asked = shell->environment->CreateCoreWebView2Controller(
        shell->window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                           [shell](HRESULT made, ICoreWebView2Controller* controller) {
                               return onController(shell, made, controller);
                           })
                           .get());
    if (FAILED(asked)) {
        viewFailed(shell, support::os::errorText("the WebView2 runtime made no view",
                                                 static_cast<DWORD>(asked)));
    }
    return S_OK;
}

void createView(WebViewShell* shell) {
    auto completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [shell](HRESULT result, ICoreWebView2Environment* environment) {
            return onEnvironment(shell, result, environment);
        });
    auto started = startWebView2Environment(shell->setup.runtime, shell->setup.userDataFolder,
                                            completed.get());
    if (!started) viewFailed(shell, started.error());
}

Window makeHandle(WebViewShell* shell) {
    auto onUi = [shell](void (*act)(WebViewShell*)) {
        return [shell, act] { runOnUi(shell, [shell, act] { act(shell); }); };
    };
    Window h;
    h.show = onUi(showWindow);
    h.hide = onUi([](WebViewShell* s) { ShowWindow(s->window, SW_HIDE); });
    h.minimise = onUi([](WebViewShell* s) { ShowWindow(s->window, SW_MINIMIZE); });
    h.unminimise = onUi([](WebViewShell* s) {
        if (IsIconic(s->window)) ShowWindow(s->window, SW_RESTORE);
    });
    h.setAlwaysOnTop = [shell](bool on) {
        runOnUi(shell, [shell, on] {
            SetWindowPos(shell->window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        });
    };
    h.reload = onUi([](WebViewShell* s) {
        if (s->view) s->view->Reload();
    });
    h.quit = onUi(requestClose);
    // On a thread of its own: the desktop's shell may take a moment to answer.
    h.openInBrowser = [](const std::string& url) {
        support::runInBackground("[Shell] Open in browser", [url] {
            auto opened = platform::openInSystemBrowser(url);
            if (!opened) logf("[Shell] could not open %s: %s", url.c_str(), opened.error().c_str());
        });
    };
    h.emit = [shell](const std::string& name, const Json& payload) {
        Json message{{"event", name}, {"payload", payload}};
        runOnUi(shell, [shell, message] { post(shell, message); });
    };
    h.dispatch = [shell](std::function<void()> task) { runOnUi(shell, std::move(task)); };
    h.desktopWindow = true;
    return h;
}

void placeWindow(WebViewShell* shell, UINT dpi, const RECT* suggested);

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* owner =
            static_cast<WebViewShell*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        owner->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    }
    auto* shell = reinterpret_cast<WebViewShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shell == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case kRunMessage:
            runPosted(shell);
            return 0;
        case WM_CLOSE:
            requestClose(shell);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            fitView(shell, wParam != SIZE_MINIMIZED && IsWindowVisible(window));
            return 0;
        case WM_SHOWWINDOW:
            fitView(shell, wParam != FALSE && !IsIconic(window));
            return 0;
        case WM_MOVE:
            if (shell->controller) shell->controller->NotifyParentWindowPositionChanged();
            return 0;
        case WM_SETFOCUS:
            if (shell->controller) {
                shell->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            }
            return 0;
        case WM_DPICHANGED:
            placeWindow(shell, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, shell->background);
            return 1;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

DWORD windowStyle(const WindowOptions& options) {
    DWORD style = WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    style |= options.frameless ? WS_POPUP : WS_OVERLAPPED | WS_CAPTION;
    if (options.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    return style;
}

// Sizes the window for a monitor's scale (`width` by `height` logical pixels
// of client area, shrunk to fit the monitor's work area, the page zoomed out
// alike) and places it in that work area: centred, or as near as it fits to
// where the system suggests after a change of scale. The launcher's manifest
// makes it per-monitor DPI aware: sizes are physical pixels, and
// WM_DPICHANGED brings a new scale when the window changes monitor.
void placeWindow(WebViewShell* shell, UINT dpi, const RECT* suggested) {
    HWND window = shell->window;
    const WindowOptions& options = shell->options;
    if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
    RECT frame{0, 0, MulDiv(options.width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
               MulDiv(options.height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
    AdjustWindowRectExForDpi(&frame, windowStyle(options), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(suggested != nullptr ? MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)
                                         : MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY),
                    &monitor);
    const RECT& w = monitor.rcWork;
    Rect work{w.left, w.top, w.right, w.bottom};
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    Fit fit = suggested != nullptr
                  ? fitInWorkArea(width, height, suggested->left, suggested->top, work)
                  : centreInWorkArea(width, height, work);
    shell->zoom = fit.scale;
    const Rect& b = fit.bounds;
    SetWindowPos(window, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void setIcons(HWND window, std::string_view icon) {
    if (icon.empty()) return;
    UINT dpi = GetDpiForWindow(window);
    for (auto [which, metric] :
         {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        HICON image = support::os::iconFromFile(icon, GetSystemMetricsForDpi(metric, dpi));
        if (image != nullptr)
            SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(image));
    }
}

Result<void> createWindow(WebViewShell* shell) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered

    const WindowOptions& options = shell->options;
    const Colour& c = options.background;
    shell->background = CreateSolidBrush(RGB(c.red, c.green, c.blue));
    DWORD extended = WS_EX_APPWINDOW | (options.alwaysOnTop ? WS_EX_TOPMOST : 0);
    // Made on the primary monitor, then sized for that monitor's scale.
    MONITORINFO primary{};
    primary.cbSize = sizeof primary;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
    HWND window = CreateWindowExW(extended, kWindowClass, widen(options.title).c_str(),
                                  windowStyle(options), primary.rcWork.left, primary.rcWork.top, 1,
                                  1, nullptr, nullptr, instance, shell);
    if (window == nullptr) {
        return fail(support::os::errorText("cannot create the window", GetLastError()));
    }
    placeWindow(shell, GetDpiForWindow(window), nullptr);
    setIcons(window, options.icon);
    return {};
}

}  // namespace

Result<void> runWebView2(const WindowOptions& options, const WebView2Setup& setup) {
    HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(apartment)) {
        return fail(support::os::errorText("the UI thread cannot host a web view",
                                           static_cast<DWORD>(apartment)));
    }
    std::error_code ignored;
    std::filesystem::create_directories(support::utf8Path(setup.userDataFolder), ignored);

    // Lives until the process ends: worker threads may still hold it.
    auto* shell = new WebViewShell{};
    shell->options = options;
    shell->setup = setup;
    shell->handle = makeHandle(shell);
    std::string bridge = bridgeScript(shell->options.bound, kWebView2Transport);
    shell->bridge = widen(bridge);
    shell->assets = assetPipeline(shell->options, bridge);
    if (auto created = createWindow(shell); !created) return created;
    if (!shell->options.startHidden) ShowWindow(shell->window, SW_SHOWNORMAL);
    // A request to end the process takes the shell's shutdown path.
    platform::onTerminationRequest([shell] { runOnUi(shell, [shell] { shutDown(shell); }); });
    createView(shell);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!shell->started) return fail(shell->failure);
    return {};
}

}  // namespace shell::detail
