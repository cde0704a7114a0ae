#pragma once
// A fixed text kept XOR-masked in the binary and assembled only when shown,
// so it cannot be read from the executable as plain text.
#include <cstddef>
#include <string>

namespace support {

template <size_t N>
struct MaskedText {
    unsigned char bytes[N - 1] = {};

    consteval MaskedText(const char (&text)[N]) {
        for (size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<unsigned char>(text[i]) ^ key(i);
    }
    static constexpr unsigned char key(size_t i) {
        return static_cast<unsigned char>(0xa7 + 29 * i);
    }

    std::string reveal() const {
        std::string out(N - 1, '\0');
        // Volatile reads keep the compiler from folding the text back into the binary.
        const volatile unsigned char* masked = bytes;
        for (size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<char>(masked[i] ^ key(i));
        return out;
    }
};

}  // namespace support
