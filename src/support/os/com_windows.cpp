/*
 * Starts COM for the length of a scope and undoes it only when this scope's own call succeeded.
 */
#include "support/os/com_windows.hpp"

namespace support::os {

ComScope::ComScope(DWORD model) {
    HRESULT result = CoInitializeEx(nullptr, model);
    // S_FALSE, meaning COM was already set up in this model, also counts as success, and each
    // successful CoInitializeEx needs its own CoUninitialize.
    owned_ = SUCCEEDED(result);
    ready_ = owned_ || result == RPC_E_CHANGED_MODE;
}

ComScope::~ComScope() {
    if (owned_) CoUninitialize();
}

}  // namespace support::os
