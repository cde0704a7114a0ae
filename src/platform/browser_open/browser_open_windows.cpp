// The system browser on Windows. The launcher runs elevated, and a browser
// it started itself would run as administrator too; so the address goes to
// the desktop's own shell (Explorer, running as the logged-in user without
// elevation), which opens it through IShellDispatch2::ShellExecute. When the
// desktop's shell cannot be reached (no Explorer, another shell), the
// launcher's own ShellExecuteW opens it, and says so in the log.
#include <windows.h>
// windows.h first.
#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include "platform/browser_open/browser_open.hpp"
#include "support/com_windows.hpp"
#include "support/log.hpp"
#include "support/os/com_windows.hpp"
#include "support/os/wide_windows.hpp"

namespace platform::detail {

namespace {

namespace com = support::com;

// A BSTR or an integer for a call through IDispatch-style interfaces.
struct Variant {
    VARIANT value;
    Variant() { VariantInit(&value); }
    explicit Variant(const std::wstring& text) : Variant() {
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(text.c_str());
    }
    explicit Variant(int number) : Variant() {
        value.vt = VT_I4;
        value.lVal = number;
    }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// The desktop shell's automation object, through its desktop window's view.
Result<com::Ref<IShellDispatch2>> desktopShell() {
    com::Ref<IShellWindows> windows;
    HRESULT result = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                      IID_IShellWindows, reinterpret_cast<void**>(windows.put()));
    if (FAILED(result)) {
        return fail(support::os::errorText("no shell windows", static_cast<DWORD>(result)));
    }
    Variant desktop(CSIDL_DESKTOP);
    Variant none;
    long handle = 0;
    com::Ref<IDispatch> found;
    result = windows->FindWindowSW(&desktop.value, &none.value, SWC_DESKTOP, &handle,
                                   SWFO_NEEDDISPATCH, found.put());
    if (result != S_OK || !found) return fail("the desktop has no shell window");
    com::Ref<IShellBrowser> browser;
    auto provider = found.query<IServiceProvider>();
    if (!provider || FAILED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                                   reinterpret_cast<void**>(browser.put())))) {
        return fail("the desktop's shell window has no browser");
    }
    com::Ref<IShellView> view;
    com::Ref<IDispatch> background;
    if (FAILED(browser->QueryActiveShellView(view.put())) || !view ||
        FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch,
                                   reinterpret_cast<void**>(background.put())))) {
        return fail("the desktop has no shell view");
    }
    auto folderView = background.query<IShellFolderViewDual>();
    com::Ref<IDispatch> application;
    if (!folderView || FAILED(folderView->get_Application(application.put()))) {
        return fail("the desktop's view has no shell application");
    }
    auto shell = application.query<IShellDispatch2>();
    if (!shell) return fail("the desktop's shell application cannot run programs");
    return shell;
}

Result<void> openThroughDesktopShell(const std::string& url) {
    auto shell = desktopShell();
    if (!shell) return fail(shell.error());
    BSTR file = SysAllocString(support::os::widen(url).c_str());
    Variant none;
    Variant operation(std::wstring(L"open"));
    Variant show(SW_SHOWNORMAL);
    HRESULT result =
        (*shell)->ShellExecute(file, none.value, none.value, operation.value, show.value);
    SysFreeString(file);
    if (FAILED(result)) {
        return fail(support::os::errorText("the desktop's shell did not open it",
                                           static_cast<DWORD>(result)));
    }
    return {};
}

}  // namespace

Result<void> openWithDesktop(const std::string& url) {
    // Both ways want COM on the calling thread.
    support::os::ComScope scope(support::os::kShellApartment);
    auto opened = openThroughDesktopShell(url);
    if (opened) return {};
    logf("[Shell] Opening the address with the launcher's own rights: %s", opened.error().c_str());
    auto code = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", support::os::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (code > 32) return {};
    return fail("ShellExecute failed with code " + std::to_string(code));
}

}  // namespace platform::detail
