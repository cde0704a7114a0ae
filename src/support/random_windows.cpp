/*
 * Fills the requested number of bytes from the system-preferred BCrypt random generator, piece by
 * piece.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>

#include "support/random.hpp"

namespace support {

Result<std::string> randomBytes(size_t count) {
    std::string bytes(count, '\0');
    for (size_t done = 0; done < count;) {
        // BCryptGenRandom takes a ULONG length, so a request is split into pieces of at most 1 <<
        // 30 bytes.
        ULONG piece = static_cast<ULONG>(std::min<size_t>(count - done, 1u << 30));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + done),
                                            piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return fail("random source failed");
        }
        done += piece;
    }
    return bytes;
}

}  // namespace support
