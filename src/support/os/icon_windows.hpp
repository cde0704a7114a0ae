#pragma once
// Icons from the bytes of an .ico file. Callable from any thread.
#include <windows.h>

#include <string_view>

namespace support::os {

// The file's image closest to `size` pixels square, scaled to that size; null
// when the bytes are not an icon file. The caller destroys it (DestroyIcon).
HICON iconFromFile(std::string_view file, int size);

}  // namespace support::os
