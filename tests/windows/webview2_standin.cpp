// A stand-in WebView2 runtime library (built as EmbeddedBrowserWebView.dll):
// it exports the runtime's entry point and implements the environment, the
// controller, the view, its settings and the event arguments far enough to
// drive the launcher's WebView2 backend. It records what the backend does
// (settings, filters, scripts, navigations, bounds, posted web messages) and
// serves a control and relay server on 127.0.0.1:
//
//   tests drive the view:   GET  /__standin/state          what was recorded
//                           POST /__standin/reset          forget it
//                           POST /__standin/message        {source, message} as a web message
//                           GET  /__standin/posted?from=N  messages the backend posted
//                           POST /__standin/call           {method, args}: a bound call, answered
//                           POST /__standin/navigate       {uri, user, frame} -> {cancelled}
//                           POST /__standin/new-window     {uri, user} -> {handled}
//                           POST /__standin/permission     {kind} -> {state}
//                           POST /__standin/fail           {kind}: the view's process fails
//   a real browser shows    GET  any other path            the launcher's answer through
//   the pages:                                             WebResourceRequested
//                           POST /__standin/post           a web message of the page
//                           GET  /__standin/outbox?from=N  posted messages and reloads (SSE)
//
// Documents handed to the browser carry, first in their head, a script that
// gives the page `chrome.webview` over the relay and then runs the scripts
// added at document creation, so the real pages run as in the runtime. The
// server's port goes to the file named by HALVORA_WEBVIEW2_STANDIN_PORT_FILE
// and is given by the export StandInPort. Runtime objects are touched only
// on the thread that created the environment (the backend's UI thread); the
// server's threads reach it through a hidden window of that thread.
#include <winsock2.h>
// winsock2.h before windows.h.
#include <httplib.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/webview2_abi_windows.hpp"
#include "support/com_windows.hpp"
#include "support/os/wide_windows.hpp"

using namespace shell::webview2;
using nlohmann::json;
using support::os::narrow;
using support::os::widen;
namespace com = support::com;

namespace {

constexpr const char* kOrigin = "https://app.halvora.invalid";
// Both messages carry a pointer to a std::function in lParam. uiProc treats them differently by
// ownership: the sent one belongs to the caller that is still waiting, while the posted one is
// heap-allocated and must be deleted after it runs.
constexpr UINT kSendMessage = WM_APP + 1;  // run a function now (SendMessage)
constexpr UINT kPostMessage = WM_APP + 2;  // run a function later (PostMessage)
// Ids of the calls the relay makes itself, far above any page's.
constexpr int64_t kFirstRelayCall = 1'000'000'000'000;

// Widens to UTF-16 and returns the buffer from com::allocString, which is what every get_ string
// property here hands back as its out-parameter.
LPWSTR copyOut(const std::string& text) {
    return com::allocString(widen(text));
}

using com::Object;

// Gives each interface method the backend is not expected to call a body that only returns
// E_NOTIMPL. The variadic part is the parameter list, written as types without names.
#define STANDIN_UNUSED(name, ...)                          \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
        return E_NOTIMPL;                                  \
    }

// ---- Event arguments -------------------------------------------------------

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    // Arguments for both NavigationStarting and FrameNavigationStarting. Every handler sees the
    // same object, so a Cancel put by one handler is visible to later handlers, and
    // navigationCancelled reads `cancelled` once all of them have run.
    NavigationArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
    // Public so the raiser can read the last value any handler put. A later handler may overwrite
    // an earlier handler's choice.
    bool cancelled = false;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = copyOut(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_;
        return S_OK;
    }
    STANDIN_UNUSED(get_IsRedirected, BOOL*)
    STANDIN_UNUSED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancelled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        // Normalises any nonzero BOOL to true, so get_Cancel returns TRUE rather than the raw
        // value that was put.
        cancelled = cancel != FALSE;
        return S_OK;
    }

private:
    std::string uri_;
    bool user_;
};

// The request handed out by ResourceArgs::get_Request. Only Uri and Method are readable, and
// put_Uri is refused.
class ResourceRequest final : public Object<ICoreWebView2WebResourceRequest> {
public:
    ResourceRequest(std::string uri, std::string method)
        : uri_(std::move(uri)), method_(std::move(method)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = copyOut(uri_);
        return S_OK;
    }
    STANDIN_UNUSED(put_Uri, LPCWSTR)
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        *method = copyOut(method_);
        return S_OK;
    }

private:
    std::string uri_, method_;
};

// The answer the backend made with CreateWebResourceResponse.
class ResourceResponse final : public Object<ICoreWebView2WebResourceResponse> {
public:
    // Takes its own reference to the stream, so the body can still be read after the backend
    // releases its reference. requestResource checks `content` before reading it.
    ResourceResponse(IStream* content, int status, std::string headers)
        : content(com::Ref<IStream>::share(content)), status(status), headers(std::move(headers)) {}
    com::Ref<IStream> content;
    int status;
    // The raw header block as the backend passed it: "Name: value" lines separated by CRLF.
    // requestResource splits it into pairs.
    std::string headers;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // One object per request. The request object is built once and shared through get_Request. If
    // several handlers call put_Response, the last one wins.
    ResourceArgs(std::string uri, std::string method, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : request_(com::Ref<ICoreWebView2WebResourceRequest>::adopt(
              new ResourceRequest(std::move(uri), std::move(method)))),
          context_(context) {}
    // Stays empty when no handler answers. In that case requestResource returns its default 404.
    com::Ref<ICoreWebView2WebResourceResponse> response;
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        // AddRef before handing out the pointer, because a COM out-parameter carries an owned
        // reference while request_ keeps its own.
        request_->AddRef();
        *request = request_.get();
        return S_OK;
    }
    STANDIN_UNUSED(get_Response, ICoreWebView2WebResourceResponse**)
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* answer) override {
        response = com::Ref<ICoreWebView2WebResourceResponse>::share(answer);
        return S_OK;
    }
    STANDIN_UNUSED(GetDeferral, ICoreWebView2Deferral**)
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = context_;
        return S_OK;
    }

private:
    com::Ref<ICoreWebView2WebResourceRequest> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // get_WebMessageAsJson returns message_ unchanged, so it must already be JSON text. Both
    // callers of deliverMessage pass either a dumped json value or a page body made by
    // JSON.stringify.
    MessageArgs(std::string source, std::string message)
        : source_(std::move(source)), message_(std::move(message)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = copyOut(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* message) override {
        *message = copyOut(message_);
        return S_OK;
    }

private:
    std::string source_, message_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    // The new-window endpoint reads `handled` after every handler has run. put_NewWindow is not
    // implemented, so the only effect a handler can have is marking the request handled.
    NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
    bool handled = false;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = copyOut(uri_);
        return S_OK;
    }
    STANDIN_UNUSED(put_NewWindow, ICoreWebView2*)
    STANDIN_UNUSED(get_NewWindow, ICoreWebView2**)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_;
        return S_OK;
    }

private:
    std::string uri_;
    bool user_;
};

class PermissionArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs> {
public:
    // Every permission request claims to come from the origin's root page. The state starts at
    // DEFAULT, and the permission endpoint returns the last value a handler put, as its integer.
    explicit PermissionArgs(int kind) : kind_(kind) {}
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = copyOut(std::string(kOrigin) + "/");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) override {
        *kind = kind_;
        return S_OK;
    }
    STANDIN_UNUSED(get_IsUserInitiated, BOOL*)
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
        *value = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state = value;
        return S_OK;
    }

private:
    int kind_;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    // Carries whatever integer the test sent. The fail endpoint uses 1 when the body has no kind.
    explicit ProcessFailedArgs(int kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
        return S_OK;
    }

private:
    int kind_;
};

// ---- What the stand-in records --------------------------------------------

class View;

// The DLL's single shared state. Fields under mu are read by server threads and written from the
// UI thread. `changed` wakes awaitAnswer and every event stream whenever `state` or `posted`
// changes.
struct Record {
    std::mutex mu;
    std::condition_variable changed;
    // Under mu.
    json state = json::object();
    // Besides message and reload, Navigate adds {"kind":"navigate","uri"} entries. The list only
    // grows until a reset. An entry's index is the cursor that clients pass as from=N.
    std::vector<json> posted;  // {"kind": "message", "data"} or {"kind": "reload"}
    // Taken and incremented under mu, so concurrent /__standin/call requests always get distinct
    // ids.
    int64_t nextCall = kFirstRelayCall;
    // UI thread only.
    HWND uiWindow = nullptr;  // on the thread that made the last environment
    DWORD uiThread = 0;
    // A raw pointer, because the Controller owns the view. Controller::Close clears it only while
    // it still points at the closing view.
    View* view = nullptr;  // the live view, until its controller closes
};

Record record;

// Called with mu held, from startServer and the reset endpoint. Counters go back to zero and lists
// empty. Keys recorded later, such as parent, bounds, visible or zoom, are dropped until they are
// set again. The live view's own filters and handlers are untouched.
void resetState() {
    record.state = json{{"environments", 0},
                        {"controllers", 0},
                        {"closed", 0},
                        {"settings", json::object()},
                        {"scripts", json::array()},
                        {"filters", json::array()},
                        {"navigations", json::array()},
                        {"handlers", json::object()}};
}

// Changes the record under its lock and wakes whoever waits on it.
void note(const std::function<void(json&)>& change) {
    std::lock_guard lock(record.mu);
    // `change` runs while the lock is held, so it must not call note or addPosted itself, because
    // std::mutex is not recursive.
    change(record.state);
    // Notifies while still holding the lock. Waiters re-check their predicates once they reacquire
    // it.
    record.changed.notify_all();
}

void addPosted(json entry) {
    // Each appended entry wakes both awaitAnswer, which looks for a reply id, and every outbox
    // stream waiting for new entries.
    std::lock_guard lock(record.mu);
    record.posted.push_back(std::move(entry));
    record.changed.notify_all();
}

// ---- The UI thread ---------------------------------------------------------

LRESULT CALLBACK uiProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Sent work: lParam points at the std::function on onUi's stack. It stays alive until
    // SendMessageW returns, so it is not deleted here.
    if (message == kSendMessage) {
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return 0;
    }
    if (message == kPostMessage) {
        // Posted work was allocated with new in `later`, and is freed here once it has run.
        auto* work = reinterpret_cast<std::function<void()>*>(lParam);
        (*work)();
        delete work;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The hidden window of the calling thread, which is the UI thread from now on.
void makeUiWindow() {
    // Builds the window once per thread. An environment created on another thread moves the UI
    // thread there and creates a new window. The earlier window is left as it is.
    if (record.uiWindow != nullptr && record.uiThread == GetCurrentThreadId()) return;
    record.uiThread = GetCurrentThreadId();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = uiProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"HalvoraWebView2StandIn";
    // A repeated registration fails because the class already exists. The earlier registration
    // stays usable by CreateWindowExW, so the result is not checked.
    RegisterClassExW(&windowClass);
    // HWND_MESSAGE makes a message-only window: it is never shown and only receives sent and
    // posted messages. Posted work therefore runs only when this thread pumps messages.
    record.uiWindow = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
}

// Runs `work` on the UI thread and waits for it (the server's threads).
void onUi(std::function<void()> work) {
    // SendMessageW from another thread blocks until uiProc returns on the UI thread. That keeps
    // `work`, and everything its lambda captured by reference, alive for the whole call. Called on
    // the UI thread itself, it runs the work directly.
    SendMessageW(record.uiWindow, kSendMessage, 0, reinterpret_cast<LPARAM>(&work));
}

// Runs `work` on the UI thread later, as the runtime's completions do.
void later(std::function<void()> work) {
    // Moved to the heap because PostMessageW returns at once. The work runs only after the current
    // call has returned and the thread pumps messages. This way completion handlers are invoked
    // after the method that scheduled them has returned.
    PostMessageW(record.uiWindow, kPostMessage, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

// ---- Runtime objects -------------------------------------------------------

class Settings final : public Object<ICoreWebView2Settings> {
public:
    // Write-only: each put records its value under state["settings"], and every getter returns
    // E_NOTIMPL. The object holds nothing, so a fresh one per get_Settings is enough.
    STANDIN_UNUSED(get_IsScriptEnabled, BOOL*)
    STANDIN_UNUSED(put_IsScriptEnabled, BOOL)
    STANDIN_UNUSED(get_IsWebMessageEnabled, BOOL*)
    STANDIN_UNUSED(put_IsWebMessageEnabled, BOOL)
    STANDIN_UNUSED(get_AreDefaultScriptDialogsEnabled, BOOL*)
    STANDIN_UNUSED(put_AreDefaultScriptDialogsEnabled, BOOL)
    STANDIN_UNUSED(get_IsStatusBarEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override {
        return set("statusBar", on);
    }
    STANDIN_UNUSED(get_AreDevToolsEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
        return set("devTools", on);
    }
    STANDIN_UNUSED(get_AreDefaultContextMenusEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
        return set("contextMenus", on);
    }
    STANDIN_UNUSED(get_AreHostObjectsAllowed, BOOL*)
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) override {
        return set("hostObjects", on);
    }
    STANDIN_UNUSED(get_IsZoomControlEnabled, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override {
        return set("zoomControl", on);
    }

private:
    // The BOOL is normalised to a JSON bool under the short name. For example,
    // put_AreDevToolsEnabled(FALSE) records settings.devTools = false.
    static HRESULT set(const char* name, BOOL on) {
        note([&](json& state) { state["settings"][name] = on != FALSE; });
        return S_OK;
    }
};

// One reference per registered handler. remove_ methods are not implemented, so handlers stay
// until View::close clears the list.
template <typename Handler>
using Handlers = std::vector<com::Ref<Handler>>;

template <typename Handler>
HRESULT addHandler(Handlers<Handler>& list, const char* name, Handler* handler,
                   EventRegistrationToken* token) {
    list.push_back(com::Ref<Handler>::share(handler));
    // The token is the list's new size, so the first handler gets 1 and the second gets 2.
    token->value = static_cast<INT64>(list.size());
    // Counts registrations per event name. For example, two add_WebMessageReceived calls give
    // handlers.webMessageReceived = 2.
    note([&](json& state) { state["handlers"][name] = state["handlers"].value(name, 0) + 1; });
    return S_OK;
}

// Owned by its Controller. Server endpoints reach the view through record.view, always on the UI
// thread, and raise events by walking its handler lists.
class View final : public Object<ICoreWebView2> {
public:
    explicit View(ICoreWebView2Environment* environment)
        : environment(com::Ref<ICoreWebView2Environment>::share(environment)) {}

    // Keeps the environment alive for as long as the view is open. close releases it.
    com::Ref<ICoreWebView2Environment> environment;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigationStarting,
        frameNavigationStarting;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permissionRequested;
    Handlers<ICoreWebView2ProcessFailedEventHandler> processFailed;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested;
    // Exact URIs, or prefixes ending in '*', checked by requestResource. The context given with
    // each filter is recorded but plays no part in matching.
    std::vector<std::string> filters;
    // The current URI, set by an uncancelled Navigate and by each document the browser loads
    // through serveResource. Reload raises NavigationStarting with it.
    std::string source;

    // Drops every handler reference and the environment. filters and source remain. Called from
    // Controller::Close.
    void close() {
        navigationStarting.clear();
        frameNavigationStarting.clear();
        permissionRequested.clear();
        processFailed.clear();
        webMessageReceived.clear();
        newWindowRequested.clear();
        webResourceRequested.clear();
        environment.reset();
    }

    // Raises NavigationStarting (or FrameNavigationStarting); true when cancelled.
    bool navigationCancelled(const std::string& uri, bool user, bool frame) {
        // A single args object for all handlers, so the result reflects the cancel state left by
        // the last handler that set it.
        auto args = com::Ref<NavigationArgs>::adopt(new NavigationArgs(uri, user));
        for (const auto& handler : frame ? frameNavigationStarting : navigationStarting) {
            handler->Invoke(this, args.get());
        }
        return args->cancelled;
    }

    // A new object starts with one reference, as the adopt(new ...) calls elsewhere rely on. Here
    // that reference passes to the caller.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = new Settings();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = copyOut(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        std::string address = narrow(uri);
        // Every request is recorded, including one that a handler then cancels.
        note([&](json& state) { state["navigations"].push_back(address); });
        // Navigations from the backend are never user-initiated. When not cancelled, the
        // "navigate" entry makes every open page reload through its outbox stream.
        if (!navigationCancelled(address, false, false)) {
            source = address;
            addPosted(json{{"kind", "navigate"}, {"uri", address}});
        }
        return S_OK;
    }
    STANDIN_UNUSED(NavigateToString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                           EventRegistrationToken* token) override {
        return addHandler(navigationStarting, "navigationStarting", handler, token);
    }
    STANDIN_UNUSED(remove_NavigationStarting, EventRegistrationToken)
    STANDIN_UNUSED(add_ContentLoading, ICoreWebView2ContentLoadingEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_ContentLoading, EventRegistrationToken)
    STANDIN_UNUSED(add_SourceChanged, ICoreWebView2SourceChangedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_SourceChanged, EventRegistrationToken)
    STANDIN_UNUSED(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_HistoryChanged, EventRegistrationToken)
    STANDIN_UNUSED(add_NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_NavigationCompleted, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE
    add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                EventRegistrationToken* token) override {
        return addHandler(frameNavigationStarting, "frameNavigationStarting", handler, token);
    }
    STANDIN_UNUSED(remove_FrameNavigationStarting, EventRegistrationToken)
    STANDIN_UNUSED(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_FrameNavigationCompleted, EventRegistrationToken)
    STANDIN_UNUSED(add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_ScriptDialogOpening, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE
    add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                            EventRegistrationToken* token) override {
        return addHandler(permissionRequested, "permissionRequested", handler, token);
    }
    STANDIN_UNUSED(remove_PermissionRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        return addHandler(processFailed, "processFailed", handler, token);
    }
    STANDIN_UNUSED(remove_ProcessFailed, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        std::string text = narrow(script);
        // The id is the script's 1-based position in state["scripts"], read under the same lock as
        // the push. For example, the third script added completes with "3".
        int id = 0;
        note([&](json& state) {
            state["scripts"].push_back(text);
            id = static_cast<int>(state["scripts"].size());
        });
        auto done =
            com::Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(
                handler);
        // Completes on a later turn of the message loop, not inside this call. The widened
        // temporary lives until Invoke returns.
        later([done, id] { done->Invoke(S_OK, widen(std::to_string(id)).c_str()); });
        return S_OK;
    }
    STANDIN_UNUSED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    STANDIN_UNUSED(ExecuteScript, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*)
    STANDIN_UNUSED(CapturePreview, int, IStream*, ICoreWebView2CapturePreviewCompletedHandler*)
    HRESULT STDMETHODCALLTYPE Reload() override {
        // Recorded as "reload" even when cancelled. NavigationStarting gets the current source and
        // is not user-initiated.
        note([&](json& state) { state["navigations"].push_back("reload"); });
        if (!navigationCancelled(source, false, false)) addPosted(json{{"kind", "reload"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
        // Parses without throwing. Invalid JSON posts nothing and returns E_INVALIDARG. The data
        // is kept parsed, so awaitAnswer can read its id.
        json data = json::parse(narrow(message), nullptr, false);
        if (data.is_discarded()) return E_INVALIDARG;
        addPosted(json{{"kind", "message"}, {"data", data}});
        return S_OK;
    }
    STANDIN_UNUSED(PostWebMessageAsString, LPCWSTR)
    HRESULT STDMETHODCALLTYPE
    add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                           EventRegistrationToken* token) override {
        return addHandler(webMessageReceived, "webMessageReceived", handler, token);
    }
    STANDIN_UNUSED(remove_WebMessageReceived, EventRegistrationToken)
    STANDIN_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                   ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
    STANDIN_UNUSED(get_BrowserProcessId, UINT32*)
    STANDIN_UNUSED(get_CanGoBack, BOOL*)
    STANDIN_UNUSED(get_CanGoForward, BOOL*)
    STANDIN_UNUSED(GoBack)
    STANDIN_UNUSED(GoForward)
    STANDIN_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR,
                   ICoreWebView2DevToolsProtocolEventReceiver**)
    STANDIN_UNUSED(Stop)
    HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
        return addHandler(newWindowRequested, "newWindowRequested", handler, token);
    }
    STANDIN_UNUSED(remove_NewWindowRequested, EventRegistrationToken)
    STANDIN_UNUSED(add_DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_DocumentTitleChanged, EventRegistrationToken)
    STANDIN_UNUSED(get_DocumentTitle, LPWSTR*)
    STANDIN_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    STANDIN_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
    STANDIN_UNUSED(OpenDevToolsWindow)
    STANDIN_UNUSED(add_ContainsFullScreenElementChanged,
                   ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
    STANDIN_UNUSED(get_ContainsFullScreenElement, BOOL*)
    HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                             EventRegistrationToken* token) override {
        return addHandler(webResourceRequested, "webResourceRequested", handler, token);
    }
    STANDIN_UNUSED(remove_WebResourceRequested, EventRegistrationToken)
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        std::string filter = narrow(uri);
        // Duplicates are kept. Any matching entry is enough for requestResource.
        filters.push_back(filter);
        note([&](json& state) {
            state["filters"].push_back(json{{"uri", filter}, {"context", context}});
        });
        return S_OK;
    }
};

// Implements both controller interfaces. Each construction records the parent HWND as an integer
// and counts one more controller.
class Controller final : public Object<ICoreWebView2Controller2, ICoreWebView2Controller> {
public:
    // Adopts the single reference the environment's completion created. record.view keeps only a
    // raw pointer to the same view.
    Controller(HWND parent, View* view) : view_(com::Ref<View>::adopt(view)) {
        note([&](json& state) {
            state["parent"] = reinterpret_cast<uintptr_t>(parent);
            state["controllers"] = state["controllers"].get<int>() + 1;
        });
    }
    STANDIN_UNUSED(get_IsVisible, BOOL*)
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        note([&](json& state) { state["visible"] = visible != FALSE; });
        return S_OK;
    }
    STANDIN_UNUSED(get_Bounds, RECT*)
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        note([&](json& state) {
            // Recorded as [left, top, right, bottom]. For example, RECT{0, 0, 800, 600} becomes
            // [0, 0, 800, 600].
            state["bounds"] = {bounds.left, bounds.top, bounds.right, bounds.bottom};
        });
        return S_OK;
    }
    STANDIN_UNUSED(get_ZoomFactor, double*)
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        note([&](json& state) { state["zoom"] = zoom; });
        return S_OK;
    }
    STANDIN_UNUSED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_ZoomFactorChanged, EventRegistrationToken)
    STANDIN_UNUSED(SetBoundsAndZoomFactor, RECT, double)
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    STANDIN_UNUSED(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_MoveFocusRequested, EventRegistrationToken)
    STANDIN_UNUSED(add_GotFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    STANDIN_UNUSED(remove_GotFocus, EventRegistrationToken)
    STANDIN_UNUSED(add_LostFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
    STANDIN_UNUSED(remove_LostFocus, EventRegistrationToken)
    STANDIN_UNUSED(add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler*,
                   EventRegistrationToken*)
    STANDIN_UNUSED(remove_AcceleratorKeyPressed, EventRegistrationToken)
    STANDIN_UNUSED(get_ParentWindow, HWND*)
    STANDIN_UNUSED(put_ParentWindow, HWND)
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        // A second Close finds view_ empty and returns S_OK without counting again.
        if (!view_) return S_OK;
        // Cleared first, so endpoints stop reaching the view before its handlers and environment
        // go away.
        if (record.view == view_.get()) record.view = nullptr;
        view_->close();
        view_.reset();
        note([&](json& state) { state["closed"] = state["closed"].get<int>() + 1; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        // After Close the view is gone, and callers get E_FAIL with nothing written to `view`.
        if (!view_) return E_FAIL;
        view_->AddRef();
        *view = view_.get();
        return S_OK;
    }
    STANDIN_UNUSED(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
        // Recorded as [A, R, G, B].
        note([&](json& state) { state["background"] = {color.A, color.R, color.G, color.B}; });
        return S_OK;
    }

private:
    com::Ref<View> view_;
};

class Environment final : public Object<ICoreWebView2Environment> {
public:
    // Each controller creates a new view that becomes record.view. That view replaces any earlier
    // one as the target of every endpoint, even while the earlier controller is still open.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        auto done =
            com::Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
        // Captured so the environment lives at least until the posted completion has built the
        // view that references it.
        auto environment = com::Ref<ICoreWebView2Environment>::share(this);
        later([done, environment, parent] {
            auto* view = new View(environment.get());
            // Set before Invoke, so the view is already reachable by endpoints while the backend's
            // completion handler runs.
            record.view = view;
            auto controller =
                com::Ref<ICoreWebView2Controller>::adopt(new Controller(parent, view));
            done->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        *response = new ResourceResponse(content, status, narrow(headers));
        return S_OK;
    }
};

// ---- Driving the view (UI thread) -----------------------------------------

struct Answer {
    // The default 404 covers three cases: no live view, no matching filter, and no handler putting
    // a response.
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

std::string readAll(IStream* stream) {
    std::string out;
    LARGE_INTEGER start{};
    // Rewinds first, so the whole content is read whatever position the stream was left at.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[16384];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
    return out;
}

bool matchesFilter(const std::string& filter, const std::string& uri) {
    if (!filter.empty() && filter.back() == '*') {
        return uri.compare(0, filter.size() - 1, filter, 0, filter.size() - 1) == 0;
    }
    return uri == filter;
}

// Asks the view's resource handlers for `uri`, as the runtime does for a request.
Answer requestResource(const std::string& uri, const std::string& method,
                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    // Runs on the UI thread, called only from serveResource through onUi.
    Answer answer;
    View* view = record.view;
    if (view == nullptr) return answer;
    bool filtered = false;
    // Requests that no filter covers return 404 without raising WebResourceRequested, as the
    // runtime only raises it for filtered requests.
    for (const auto& filter : view->filters) filtered = filtered || matchesFilter(filter, uri);
    if (!filtered) return answer;
    auto args = com::Ref<ResourceArgs>::adopt(new ResourceArgs(uri, method, context));
    for (const auto& handler : view->webResourceRequested) handler->Invoke(view, args.get());
    // The response can only have come from Environment::CreateWebResourceResponse, which is why
    // the static_cast to ResourceResponse is used.
    auto* response = static_cast<ResourceResponse*>(args->response.get());
    if (response == nullptr) return answer;
    answer.status = response->status;
    answer.body = response->content ? readAll(response->content.get()) : "";
    size_t from = 0;
    // For example, "Content-Type: text/html\r\nX-A: 1" gives two pairs. A line without ": " is
    // skipped, and a last line without CRLF runs to the end.
    while (from < response->headers.size()) {
        size_t end = response->headers.find("\r\n", from);
        std::string line =
            response->headers.substr(from, end == std::string::npos ? end : end - from);
        auto colon = line.find(": ");
        if (colon != std::string::npos) {
            answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
        if (end == std::string::npos) break;
        from = end + 2;
    }
    return answer;
}

void deliverMessage(const std::string& source, const std::string& message) {
    View* view = record.view;
    // With no live view the message is dropped and the endpoint still answers with an empty
    // object.
    if (view == nullptr) return;
    auto args = com::Ref<MessageArgs>::adopt(new MessageArgs(source, message));
    for (const auto& handler : view->webMessageReceived) handler->Invoke(view, args.get());
}

// ---- The server ------------------------------------------------------------

// Runs first in every document handed to a browser: chrome.webview over the
// relay, then the scripts the backend added at document creation.
constexpr const char* kPageShim = R"JS((() => {
  const listeners = [];
  const outbox = new EventSource('/__standin/outbox?from=FROM');
  outbox.onmessage = (e) => {
    const entry = JSON.parse(e.data);
    if (entry.kind === 'reload' || entry.kind === 'navigate') { outbox.close(); location.reload(); return; }
    const event = new MessageEvent('message', { data: entry.data });
    for (const fn of [...listeners]) fn(event);
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) {
      fetch('/__standin/post', { method: 'POST', headers: { 'X-Source': location.pathname + location.search },
                                 body: JSON.stringify(message) });
    },
    addEventListener(type, fn) { if (type === 'message') listeners.push(fn); },
    removeEventListener(type, fn) { const at = listeners.indexOf(fn); if (at >= 0) listeners.splice(at, 1); },
  };
})();
)JS";

// Maps the browser's Sec-Fetch-Dest name to the context the backend's filters and handlers
// receive. document and iframe share a value, and any unlisted destination, such as a page's
// fetch, gets 16.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT contextOf(const std::string& destination) {
    static const std::pair<const char*, int> kContexts[] = {
        {"document", 1}, {"iframe", 1}, {"style", 2}, {"image", 3},
        {"font", 5},     {"script", 6}, {"empty", 8},
    };
    for (const auto& [name, context] : kContexts) {
        if (destination == name) return static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(context);
    }
    return static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(16);
}

std::string pageShim() {
    // Under the lock so that FROM and the scripts are read consistently. For example, with 5
    // entries already posted, the page opens outbox?from=5 and sees only later entries.
    std::lock_guard lock(record.mu);
    std::string shim = kPageShim;
    shim.replace(shim.find("FROM"), 4, std::to_string(record.posted.size()));
    // Scripts added at document creation follow the shim in the order they were added, inside the
    // same script element.
    for (const auto& script : record.state["scripts"]) shim += script.get<std::string>() + "\n";
    return "<script>" + shim + "</script>";
}

// A document for the browser: the shim goes first in its head.
void handToBrowser(Answer& answer) {
    // Searches only the first 4096 bytes, lowercased so that any spelling of <head> is found. The
    // shim goes right after the tag's '>', or at the very start when there is no head tag.
    std::string lower = answer.body.substr(0, 4096);
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    auto head = lower.find("<head");
    size_t at = head == std::string::npos ? 0 : lower.find('>', head) + 1;
    answer.body.insert(at, pageShim());
}

// Runs on a server thread. The target keeps its query, so the backend sees kOrigin plus the path
// and query.
void serveResource(const httplib::Request& req, httplib::Response& res) {
    std::string uri = kOrigin + req.target;
    std::string destination = req.get_header_value("Sec-Fetch-Dest");
    bool document = destination == "document";
    Answer answer;
    onUi([&] {
        // Only document loads raise NavigationStarting. A cancelled load gets 204 with an empty
        // body, and source stays unchanged.
        if (document && record.view != nullptr &&
            record.view->navigationCancelled(uri, false, false)) {
            answer.status = 204;
            return;
        }
        if (document && record.view != nullptr) record.view->source = uri;
        answer = requestResource(uri, req.method, contextOf(destination));
    });
    // Content-Type is pulled out of the headers because set_content sets it. Without one, the body
    // goes out as octet-stream.
    std::string type = "application/octet-stream";
    for (const auto& [name, value] : answer.headers) {
        if (name == "Content-Type") {
            type = value;
        } else {
            res.set_header(name.c_str(), value);
        }
    }
    // Matches by prefix, so "text/html; charset=utf-8" also gets the shim. Other documents pass
    // through unchanged.
    if (document && type.find("text/html") == 0) handToBrowser(answer);
    res.status = answer.status;
    res.set_content(answer.body, type);
}

json readBody(const httplib::Request& req) {
    // An empty or invalid body becomes an empty object, so every later value() lookup falls back
    // to its default.
    json body = json::parse(req.body, nullptr, false);
    return body.is_discarded() ? json::object() : body;
}

void answerJson(httplib::Response& res, const json& body) {
    res.set_content(body.dump(), "application/json");
}

// Waits for the backend's answer to relay call `id`; null after ten seconds.
json awaitAnswer(int64_t id) {
    std::unique_lock lock(record.mu);
    json found;
    // Every wake rescans all of posted. Entries without an id compare as 0, which never matches,
    // because relay ids start at kFirstRelayCall.
    record.changed.wait_for(lock, std::chrono::seconds(10), [&] {
        for (const auto& entry : record.posted) {
            if (entry["kind"] == "message" && entry["data"].value("id", int64_t{0}) == id) {
                found = entry["data"];
                return true;
            }
        }
        return false;
    });
    return found;
}

void route(httplib::Server& server) {
    server.Get("/__standin/state", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(record.mu);
        answerJson(res, record.state);
    });
    server.Post("/__standin/reset", [](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(record.mu);
        resetState();
        record.posted.clear();
        answerJson(res, json::object());
    });
    server.Post("/__standin/message", [](const httplib::Request& req, httplib::Response& res) {
        json body = readBody(req);
        // The message is dumped back to JSON text. A body without "message" sends "null".
        onUi([&] { deliverMessage(body.value("source", ""), body["message"].dump()); });
        answerJson(res, json::object());
    });
    server.Post("/__standin/post", [](const httplib::Request& req, httplib::Response& res) {
        // X-Source holds the page's path and query, so the backend sees the page's full address
        // under kOrigin.
        std::string source = kOrigin + req.get_header_value("X-Source");
        onUi([&] { deliverMessage(source, req.body); });
        answerJson(res, json::object());
    });
    server.Get("/__standin/posted", [](const httplib::Request& req, httplib::Response& res) {
        size_t from = req.has_param("from") ? std::stoul(req.get_param_value("from")) : 0;
        std::lock_guard lock(record.mu);
        json list = json::array();
        for (size_t i = from; i < record.posted.size(); ++i) list.push_back(record.posted[i]);
        // "next" is the current size, so a test can poll again with from=next and receive only new
        // entries.
        answerJson(res, json{{"posted", list}, {"next", record.posted.size()}});
    });
    server.Post("/__standin/call", [](const httplib::Request& req, httplib::Response& res) {
        json body = readBody(req);
        int64_t id = 0;
        {
            std::lock_guard lock(record.mu);
            id = record.nextCall++;
        }
        json message{{"id", id},
                     {"method", body.value("method", "")},
                     {"args", body.value("args", json::array())}};
        // Sent as if from the origin's root page. The backend's reply is recognised by the id
        // inside the data it posts with PostWebMessageAsJson.
        onUi([&] { deliverMessage(std::string(kOrigin) + "/", message.dump()); });
        json answer = awaitAnswer(id);
        // No matching answer within ten seconds gives 504 with a null body.
        if (answer.is_null()) res.status = 504;
        answerJson(res, answer);
    });
    server.Post("/__standin/navigate", [](const httplib::Request& req, httplib::Response& res) {
        json body = readBody(req);
        bool cancelled = false;
        onUi([&] {
            // Only raises the event: nothing is recorded in navigations and source is not changed.
            // Without a view the answer is cancelled false.
            if (record.view == nullptr) return;
            cancelled = record.view->navigationCancelled(
                body.value("uri", ""), body.value("user", false), body.value("frame", false));
        });
        answerJson(res, json{{"cancelled", cancelled}});
    });
    server.Post("/__standin/new-window", [](const httplib::Request& req, httplib::Response& res) {
        json body = readBody(req);
        bool handled = false;
        onUi([&] {
            View* view = record.view;
            if (view == nullptr) return;
            auto args = com::Ref<NewWindowArgs>::adopt(
                new NewWindowArgs(body.value("uri", ""), body.value("user", false)));
            for (const auto& handler : view->newWindowRequested) handler->Invoke(view, args.get());
            handled = args->handled;
        });
        answerJson(res, json{{"handled", handled}});
    });
    server.Post("/__standin/permission", [](const httplib::Request& req, httplib::Response& res) {
        json body = readBody(req);
        // Stays -1 when there is no live view, which tells that case apart from every real state
        // value.
        int state = -1;
        onUi([&] {
            View* view = record.view;
            if (view == nullptr) return;
            auto args = com::Ref<PermissionArgs>::adopt(new PermissionArgs(body.value("kind", 0)));
            for (const auto& handler : view->permissionRequested) {
                handler->Invoke(view, args.get());
            }
            state = args->state;
        });
        answerJson(res, json{{"state", state}});
    });
    server.Post("/__standin/fail", [](const httplib::Request& req, httplib::Response& res) {
        json body = readBody(req);
        onUi([&] {
            View* view = record.view;
            if (view == nullptr) return;
            auto args =
                com::Ref<ProcessFailedArgs>::adopt(new ProcessFailedArgs(body.value("kind", 1)));
            // Copied: a handler may close the view, which clears the list.
            auto handlers = view->processFailed;
            for (const auto& handler : handlers) handler->Invoke(view, args.get());
        });
        answerJson(res, json::object());
    });
    server.Get("/__standin/outbox", [](const httplib::Request& req, httplib::Response& res) {
        // The cursor is shared because httplib copies the provider and calls it repeatedly. It
        // advances past each entry sent.
        auto next = std::make_shared<size_t>(
            req.has_param("from") ? std::stoul(req.get_param_value("from")) : 0);
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream", [next](size_t, httplib::DataSink& sink) {
                std::string frames;
                {
                    std::unique_lock lock(record.mu);
                    // Waits up to five seconds per call for entries beyond the cursor, holding one
                    // pool thread the whole time.
                    record.changed.wait_for(lock, std::chrono::seconds(5),
                                            [&] { return record.posted.size() > *next; });
                    for (; *next < record.posted.size(); ++*next) {
                        frames += "data: " + record.posted[*next].dump() + "\n\n";
                    }
                }
                // An SSE comment line keeps the connection open when nothing new arrived. A failed
                // write ends the stream.
                if (frames.empty()) frames = ": keep-alive\n\n";
                return sink.write(frames.data(), frames.size());
            });
    });
    // Registered last, so the /__standin routes above take precedence over the catch-all for any
    // request they match.
    server.Get(".*", serveResource);
    server.Post(".*", serveResource);
}

std::once_flag serverStarted;
int serverPort = 0;

void startServer() {
    std::call_once(serverStarted, [] {
        {
            std::lock_guard lock(record.mu);
            resetState();
        }
        auto* server = new httplib::Server();  // lives as long as the process
        // Event streams hold a thread each while they wait.
        server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        route(*server);
        // Binds an ephemeral loopback port before listening, so the port is known before this call
        // returns. Listening then continues on a detached thread.
        serverPort = server->bind_to_any_port("127.0.0.1");
        std::thread([server] { server->listen_after_bind(); }).detach();
        // Written once, when the server first starts, and only if the variable is set.
        if (const wchar_t* file = _wgetenv(L"HALVORA_WEBVIEW2_STANDIN_PORT_FILE")) {
            std::ofstream(file) << serverPort;
        }
    });
}

}  // namespace

extern "C" {

// Starts the server on first use and makes the calling thread the UI thread. The environment is
// delivered to the handler on a later turn of that thread's message loop. The BOOL and the options
// are ignored.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL, int runtimeType, LPCWSTR userDataFolder, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    startServer();
    makeUiWindow();
    note([&](json& state) {
        state["environments"] = state["environments"].get<int>() + 1;
        state["runtimeType"] = runtimeType;
        state["userDataFolder"] = userDataFolder != nullptr ? narrow(userDataFolder) : "";
    });
    auto done =
        com::Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
    later([done] {
        auto environment = com::Ref<ICoreWebView2Environment>::adopt(new Environment());
        done->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    // S_FALSE keeps the DLL loaded, since the server's threads and the shared record live in it.
    return S_FALSE;
}

// The control server's port, starting it when needed.
__declspec(dllexport) int StandInPort() {
    startServer();
    return serverPort;
}

}  // extern "C"
