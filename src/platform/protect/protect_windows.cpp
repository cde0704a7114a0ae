// Data protection through DPAPI for the current user: no extra entropy, no
// prompt, a blob that opens only for the same Windows user.
#include <windows.h>
// windows.h first: dpapi.h needs its types.
#include <dpapi.h>

#include <climits>

#include "platform/protect/protect.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

namespace {

// Runs CryptProtectData or CryptUnprotectData over `input`.
Result<std::string> transform(std::string_view input, bool protect, const char* what) {
    if (input.size() > ULONG_MAX) return fail(std::string(what) + ": input too large");
    DATA_BLOB in{static_cast<DWORD>(input.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(input.data()))};
    DATA_BLOB out{};
    BOOL done = protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                           CRYPTPROTECT_UI_FORBIDDEN, &out)
                        : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                             CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!done) return fail(support::os::errorText(what, GetLastError()));
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

}  // namespace

Result<std::string> protectData(std::string_view plain) {
    return transform(plain, true, "cannot protect data");
}

Result<std::string> unprotectData(std::string_view blob) {
    return transform(blob, false, "protected data does not open for this user");
}

}  // namespace platform
