/*
 * Reads one property of the first WMI instance of a class through COM: a locator connects to
 * ROOT\CIMV2, a WQL SELECT is run, and the first row's value is read as a string. Held and Text
 * release the COM interfaces and BSTRs on every return path, in reverse order of creation, so the
 * services outlive the rows taken from them.
 */
#include "platform/machine_ids/wmi_windows.hpp"

#include <windows.h>
// windows.h first: wbemidl.h needs its types.
#include <wbemidl.h>

#include <cstdio>
#include <string>

#include "support/os/com_windows.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

namespace {

// Passed to Next, so the first row is awaited up to 30 seconds.
constexpr long kAnswerWaitMs = 30000;

// An interface pointer released at the end of its scope.
template <typename Interface>
struct Held {
    Interface* pointer = nullptr;
    ~Held() {
        if (pointer != nullptr) pointer->Release();
    }
    Interface* operator->() const { return pointer; }
    // Hands the pointer's address to COM as an out-parameter; each Held is filled only once.
    void** slot() { return reinterpret_cast<void**>(&pointer); }
};

// A BSTR freed at the end of its scope.
struct Text {
    BSTR value;
    explicit Text(const std::wstring& text) : value(SysAllocString(text.c_str())) {}
    ~Text() { SysFreeString(value); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
};

std::string failure(const char* what, HRESULT result) {
    // Sixteen bytes hold "0x", eight hex digits and the terminator.
    char code[16];
    snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
    return std::string(what) + " (" + code + ")";
}

}  // namespace

Result<std::string> wmiFirstValue(std::wstring_view wmiClass, std::wstring_view property) {
    support::os::ComScope com(COINIT_MULTITHREADED);
    if (!com.ready()) return fail("COM cannot be used on this thread");
    Held<IWbemLocator> locator;
    HRESULT result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWbemLocator, locator.slot());
    if (FAILED(result)) return fail(failure("WMI is not available", result));
    Held<IWbemServices> services;
    Text space(L"ROOT\\CIMV2");
    result = locator->ConnectServer(space.value, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    reinterpret_cast<IWbemServices**>(services.slot()));
    if (FAILED(result)) return fail(failure("cannot connect to WMI", result));
    // The calls go out with the caller's identity, as wmic's do.
    CoSetProxyBlanket(services.pointer, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                      RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

    Text language(L"WQL");
    // For example SELECT UUID FROM Win32_ComputerSystemProduct; only the one property is asked
    // for.
    Text query(L"SELECT " + std::wstring(property) + L" FROM " + std::wstring(wmiClass));
    Held<IEnumWbemClassObject> rows;
    result = services->ExecQuery(language.value, query.value,
                                 WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                 reinterpret_cast<IEnumWbemClassObject**>(rows.slot()));
    if (FAILED(result)) return fail(failure("WMI refused the query", result));
    Held<IWbemClassObject> row;
    ULONG count = 0;
    result = rows->Next(kAnswerWaitMs, 1, reinterpret_cast<IWbemClassObject**>(row.slot()), &count);
    // WBEM_S_TIMEDOUT is a success code, so FAILED would let it through; it is checked first.
    if (result == WBEM_S_TIMEDOUT) return fail("WMI did not answer in time");
    if (FAILED(result)) return fail(failure("WMI could not list the instances", result));
    // No instance at all gives an empty value, not an error.
    if (count == 0) return std::string();

    VARIANT value;
    VariantInit(&value);
    std::wstring name(property);
    result = row->Get(name.c_str(), 0, &value, nullptr, nullptr);
    if (FAILED(result)) return fail(failure("WMI has no such property", result));
    // Any type other than a string, VT_NULL among them, gives an empty value; SysStringLen keeps
    // the whole BSTR, not just up to a zero.
    std::string text =
        value.vt == VT_BSTR
            ? support::os::narrow(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)))
            : "";
    VariantClear(&value);
    return text;
}

}  // namespace platform
