/*
 * Declares, as abstract structs deriving from IUnknown, the WebView2 COM interfaces that the
 * launcher calls through vtables, plus the handler interfaces it implements and the runtime calls
 * back. Each interface carries a static constexpr `iid`, built at compile time by interfaceId, so
 * QueryInterface can be given `T::iid`. The signatures fix the order of calls. The entry point
 * named by kCreateEnvironmentEntry takes an environment completion handler, and that handler's
 * Invoke receives the environment. The environment's CreateCoreWebView2Controller in turn hands a
 * controller to a second handler, and the controller's get_CoreWebView2 yields the web view. The
 * web view takes settings, event handlers, filters and resource responses.
 */
#pragma once
// The WebView2 runtime's COM interfaces that the launcher calls or implements,
// declared from the interfaces' published binary layout: interface ids, the
// order of the methods in each vtable and their parameters. The runtime's own
// interfaces are frozen once released, so each is declared up to the last
// method the launcher calls; the handlers and the options object, which the
// launcher implements and the runtime calls, are declared whole. The launcher
// passes no environment options object, so none is declared.
//
// Slot numbers in the comments count from IUnknown's three methods (0 to 2).
// No interface has a destructor or overloads: either would shift the slots.
#include <windows.h>
// windows.h first.
#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

namespace shell::webview2 {

// An interface id from its text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
constexpr GUID interfaceId(const char (&text)[37]) {
    // Reads `digits` characters from `from` as one base-16 number. Upper- and lower-case hex
    // digits are both accepted. The parameter type `const char (&)[37]` takes exactly 36
    // characters plus the terminating null, so a literal of any other length does not compile.
    auto hex = [&](int from, int digits) {
        unsigned long long value = 0;
        for (int i = from; i < from + digits; ++i) {
            char c = text[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : c - 'A' + 10;
            // The accumulator is 64 bits wide, while the widest group read is 8 digits (32 bits),
            // so no group can overflow it.
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    };
    // Value-initialised so that every field is set before any read, as a constant expression
    // requires.
    GUID id{};
    // The groups start at 0, 9, 14, 19 and 24, skipping the hyphens at 8, 13, 18 and 23. Example:
    // "00000001-0002-0003-0405-060708090a0b" gives Data1 1, Data2 2, Data3 3 and Data4
    // {4,5,6,7,8,9,10,11}.
    id.Data1 = static_cast<unsigned long>(hex(0, 8));
    id.Data2 = static_cast<unsigned short>(hex(9, 4));
    id.Data3 = static_cast<unsigned short>(hex(14, 4));
    // The fourth group, four digits, fills only the first two bytes of Data4; the six remaining
    // bytes come from the twelve-digit last group.
    id.Data4[0] = static_cast<unsigned char>(hex(19, 2));
    id.Data4[1] = static_cast<unsigned char>(hex(21, 2));
    // Fields are set as numbers rather than bytes, so the compiler lays them out exactly as any
    // other GUID, whatever the byte order.
    for (int i = 0; i < 6; ++i) id.Data4[2 + i] = static_cast<unsigned char>(hex(24 + 2 * i, 2));
    return id;
}

// Enumerations are 32-bit integers.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
    // These values cross the binary interface as plain ints through AddWebResourceRequestedFilter
    // and get_ResourceContext, so each must keep its number.
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
};

// Read through get_State and written through put_State as plain ints; the numbers must not change.
enum COREWEBVIEW2_PERMISSION_STATE : int {
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// Later runtimes report kinds beyond these; they count as other failures.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
    // A switch over the kind reported by get_ProcessFailedKind needs a branch for values outside
    // these three.
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
    // The only reason declared, for the controller's MoveFocus at slot 11.
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
};

// Alpha first; the runtime takes only alpha 0 or 255.
struct COREWEBVIEW2_COLOR {
    // The field order is part of the layout the runtime reads, so the fields cannot be reordered.
    // shell::Colour keeps red, green, blue, alpha, so converting one means moving alpha to the
    // front: opaque white is {255, 255, 255, 255} either way, but red {255,0,0,255} becomes A 255,
    // R 255, G 0, B 0.
    BYTE A, R, G, B;
};
// The colour is passed by value to put_DefaultBackgroundColor, so any padding would change the
// argument's size.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);

// Handler types named in slots the launcher never calls.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
// These types appear only as pointer parameters, so incomplete types are enough to keep every
// later slot in its place.
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;

// Declared ahead because the interfaces name one another before their full definitions; for
// example, the environment names the controller completion handler that is defined further down.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Deferral;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

// The answer to a web resource request; the launcher only creates it.
struct ICoreWebView2WebResourceResponse : IUnknown {
    // No methods are needed: CreateWebResourceResponse makes it and put_Response hands it on, and
    // only IUnknown's AddRef and Release ever apply to it.
    static constexpr GUID iid = interfaceId("aafcc94f-fa27-48fd-97df-830ef75aaec9");
};

// Runtime objects, up to the last method used.

struct ICoreWebView2Environment : IUnknown {
    // Only two methods follow IUnknown. CreateCoreWebView2Controller returns at once and reports
    // its outcome later through the handler's Invoke.
    static constexpr GUID iid = interfaceId("b96d755e-0319-4e92-a296-23436f46a1fc");
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // The body comes as an IStream and the headers as one wide string. The response comes back
    // with a reference that the caller owns and must Release, following COM's out-parameter rule.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
        ICoreWebView2WebResourceResponse** response) = 0;  // slot 4
};

// Every method up to get_CoreWebView2 is declared in order, even if never called, because a
// virtual call goes by position; leaving one out would shift every later call onto the wrong
// method.
struct ICoreWebView2Controller : IUnknown {
    static constexpr GUID iid = interfaceId("4d00c0d1-9434-4eb6-8078-8697a560334f");
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
        ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
        ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* topLevelWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND topLevelWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;  // slot 24
    // This is the way from the controller to the web view whose methods are declared below.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;  // 25
};

// Deriving from the controller puts these two methods at slots 26 and 27. The controller handed to
// the completion handler is typed as the base, so this interface is reached through QueryInterface
// with its `iid`.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    static constexpr GUID iid = interfaceId("c979903e-d4ca-4228-92eb-47ee3fa96eab");
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};

// Each flag is a BOOL, a 32-bit Windows integer, not a C++ bool, so that the sizes match the
// runtime's. Getter and setter pairs fill slots 3 to 18.
struct ICoreWebView2Settings : IUnknown {
    static constexpr GUID iid = interfaceId("e562e4f0-d7fa-43ac-8d71-c05150499f00");
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;  // slot 18
};

// The longest interface: its slots run from 3 to 57, so every event pair in between must stay
// declared for WebResourceRequested and its filter to land at 55 and 57.
struct ICoreWebView2 : IUnknown {
    static constexpr GUID iid = interfaceId("76eceacb-0462-4d94-ac83-423a6793775e");
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    // By COM convention a returned LPWSTR is allocated by the callee and freed by the caller with
    // CoTaskMemFree; the same holds for every LPWSTR* out-parameter below.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
        ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
        ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
        ICoreWebView2HistoryChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    // The frame events reuse the top-level navigation handler types, so one handler interface
    // serves both pairs.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
        ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
        ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // Completes through the handler, which receives an id for the script; that id is what
    // RemoveScriptToExecuteOnDocumentCreated at slot 28 takes.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CapturePreview(int imageFormat, IStream* imageStream,
                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // slot 31
    // The text passed must itself be JSON; the string variant in the next slot sends raw text
    // instead.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;  // 32
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
    // The counterpart of PostWebMessageAsJson: messages from the page arrive at the handler whose
    // Invoke receives WebMessageReceived arguments.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR methodName, LPCWSTR parametersAsJson,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                           EventRegistrationToken* token) = 0;  // slot 44
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
        ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
    // Pairs with AddWebResourceRequestedFilter two slots below, which takes a URI pattern and one
    // of the resource contexts declared above.
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                             EventRegistrationToken* token) = 0;  // slot 55
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;  // slot 57
};

// Slots 3 to 8. put_Cancel at slot 8 is the last used; it takes a BOOL that stops the navigation
// when TRUE.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    static constexpr GUID iid = interfaceId("5b495469-e119-438a-9b18-7604f25f2e49");
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // slot 8
};

// get_Uri returns the whole URI as one string, so filling a shell::Request's path and query means
// splitting that text.
struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr GUID iid = interfaceId("97055cd4-512c-4264-8b5f-e3f446cea6a5");
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // slot 5
};

// GetDeferral lets the answer be given after Invoke returns; put_Response sets the answer, and
// get_ResourceContext reports it with the enum above.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr GUID iid = interfaceId("453e667f-12c7-49d4-be6d-ddbe7956f57a");
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;  // slot 7
};

// get_Source takes slot 3, so get_WebMessageAsJson must follow it to sit at slot 4.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    static constexpr GUID iid = interfaceId("0f99a40c-e962-4207-9e92-e3d542eff849");
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;  // 4
};

// put_Handled, slot 6, takes a BOOL; get_IsUserInitiated at slot 8 is the last declared.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr GUID iid = interfaceId("34acb11c-fc37-4418-9132-f9c21d1eafb9");
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;  // slot 8
};

// The kind is read as a plain int because no kind enumeration is declared; the decision is written
// back through put_State.
struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    static constexpr GUID iid = interfaceId("973ae2ef-ff18-4894-8fb2-3c758f046810");
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;  // 7
};

// A single method returns the failure kind, which may be outside the three named values.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr GUID iid = interfaceId("8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
    virtual HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;  // slot 3
};

// Objects the launcher implements, whole.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // The runtime calls Invoke with the creation's HRESULT and, on success, the environment. An
    // implementation must also supply QueryInterface, AddRef and Release, since IUnknown declares
    // them pure virtual.
    static constexpr GUID iid = interfaceId("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                             ICoreWebView2Environment* environment) = 0;
};

// Receives the controller for the window passed to CreateCoreWebView2Controller, or a failing
// HRESULT.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr GUID iid = interfaceId("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result,
                                             ICoreWebView2Controller* controller) = 0;
};

// Every event handler below shares this shape, the sender web view and its arguments; by COM
// convention the arguments are borrowed for the call and need AddRef to be kept.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr GUID iid = interfaceId("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Invoked for requests that match a filter added with AddWebResourceRequestedFilter.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr GUID iid = interfaceId("ab00b74c-15f1-4646-80e8-e76341d25d71");
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Invoked for each message posted by the page, with access to it as JSON.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr GUID iid = interfaceId("57213f19-00e6-49fa-8e07-898ea01ecbd2");
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// The arguments let the handler read the target URI and mark the request handled.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr GUID iid = interfaceId("d4c185fe-c81c-4989-97af-2d3fa7ab5651");
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The handler decides by writing a state into the arguments.
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    static constexpr GUID iid = interfaceId("15e1c6a3-c72a-4df3-91d7-d097fbec6bfd");
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

// Receives the failure kind, which may lie outside the declared enumeration.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr GUID iid = interfaceId("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Reports the outcome of AddScriptToExecuteOnDocumentCreated and the id that later removes the
// script.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr GUID iid = interfaceId("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

// The runtime library's entry point that creates an environment: `runtimeType`
// is 0 for the installed runtime, 1 for a fixed-version folder; the first
// argument is always true; the options object may be null (the defaults).
using CreateEnvironmentEntry = HRESULT(STDMETHODCALLTYPE*)(
    BOOL alwaysTrue, int runtimeType, LPCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// The narrow text suits GetProcAddress. The address found under this name is meant to be used as a
// CreateEnvironmentEntry, whose STDMETHODCALLTYPE convention has to match the export's.
constexpr const char* kCreateEnvironmentEntry = "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace shell::webview2
