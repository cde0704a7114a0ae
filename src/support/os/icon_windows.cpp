/*
 * Reads an .ico file in place. It checks the six-byte header (reserved 0, type 1, image count),
 * walks the 16-byte directory entries and keeps the entry whose width is nearest the wanted size.
 * Windows then builds the icon from that image's bytes at the requested size.
 */
#include "support/os/icon_windows.hpp"

#include <cstdint>
#include <cstring>

namespace support::os {

HICON iconFromFile(std::string_view file, int size) {
    struct Entry {
        uint8_t width, height, colours, reserved;
        uint16_t planes, bitCount;
        uint32_t bytes, offset;
    };
    static_assert(sizeof(Entry) == 16);
    if (file.size() < 6) return nullptr;
    uint16_t header[3];
    std::memcpy(header, file.data(), sizeof header);
    uint16_t count = header[2];
    // Checking the size before the loop makes every directory entry readable; for example, a count
    // of 3 needs at least 6 + 48 = 54 bytes.
    if (header[0] != 0 || header[1] != 1 || count == 0 || file.size() < 6 + 16u * count)
        return nullptr;
    Entry best{};
    int bestDistance = -1;
    for (uint16_t i = 0; i < count; ++i) {
        Entry entry;
        std::memcpy(&entry, file.data() + 6 + 16 * i, sizeof entry);
        // An entry whose image would run past the end of the bytes is skipped. The second test
        // subtracts instead of adding offset and size, so the sum cannot wrap.
        if (entry.offset > file.size() || entry.bytes > file.size() - entry.offset) continue;
        // A width byte of 0 stands for 256 pixels. For size 48, entries of widths 32 and 64 both
        // have distance 16, and the earlier one stays, since only a strictly smaller distance
        // replaces the kept entry.
        int width = entry.width == 0 ? 256 : entry.width;
        int distance = width > size ? width - size : size - width;
        if (bestDistance < 0 || distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    // Still -1 here means that no entry's image fitted inside the bytes.
    if (bestDistance < 0) return nullptr;
    auto* bits = reinterpret_cast<BYTE*>(const_cast<char*>(file.data() + best.offset));
    return CreateIconFromResourceEx(bits, best.bytes, TRUE, 0x00030000, size, size,
                                    LR_DEFAULTCOLOR);
}

}  // namespace support::os
