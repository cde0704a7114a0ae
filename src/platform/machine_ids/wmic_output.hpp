#pragma once
// Reading the output of the Windows management tool ("wmic csproduct get uuid",
// "wmic diskdrive get serialnumber"): a heading line, then one value per line,
// lines ended by CR LF. The same identifiers read from WMI directly go through
// the value rules here, so a device keeps its identity whichever way it was
// read. Pure functions, used by the Windows identifiers.
#include <string>
#include <string_view>

namespace platform {

// The text a tool wrote: UTF-16 (little-endian, as wmic writes into a pipe;
// recognised by its byte-order mark, or by a zero high byte in every
// character of an even-length output) becomes UTF-8; anything else is taken
// as it is.
std::string textFromToolOutput(std::string_view bytes);

// The product UUID: the second line, by uuidFromValue; empty when there is none.
std::string uuidFromWmicOutput(std::string_view output);

// The first drive's serial: the second line, by serialFromValue; empty when
// there is none.
std::string serialFromWmicOutput(std::string_view output);

// A product UUID as wmic prints it, read back: trimmed of white space, and
// empty when it is the heading "UUID" itself.
std::string uuidFromValue(std::string_view value);

// A drive's serial as wmic prints it, read back: trimmed of white space.
std::string serialFromValue(std::string_view value);

}  // namespace platform
