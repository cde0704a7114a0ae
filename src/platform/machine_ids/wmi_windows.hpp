#pragma once
// Asking Windows Management Instrumentation through COM, as wmic does. Windows
// only; any thread (COM is initialised on the calling thread for the call).
#include <string_view>

#include "support/result.hpp"

namespace platform {

// The property `property` of the first instance of `wmiClass` in
// ROOT\CIMV2, in the order WMI lists them (the row wmic prints first), as
// UTF-8: "" when there is no instance or the value is null. An error when WMI
// cannot be asked or does not answer within 30 seconds.
Result<std::string> wmiFirstValue(std::wstring_view wmiClass, std::wstring_view property);

}  // namespace platform
